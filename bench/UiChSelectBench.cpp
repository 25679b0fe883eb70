// The character selection's per-frame and per-rebuild work, in µs: "ChSelectListRebuild"
// builds, slots and sorts an account of 8 characters into 10 slots by the saved order (the
// list work of a Rebuild); "CardSelectPoses" places 8 cards on the carousel's path (the
// path evaluation and card axes of one prepare pass); "CardSelectPreparePass" runs the
// carousel frame's whole prepare pass (springs, edge scrolling, poses, highlights) over 8
// cards on a counting device, the cards flipped in.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrDev.h"
#include "Ui/Pregame/PgOps.h"
#include "Ui/Char/UiChSelectList.h"
#include "Ui/UiChSelectAccount.h"
#include "Ui/UiCardSelect.h"

namespace {

std::vector<GcCharacterEntry>& s_account = UiChSelectTestAccount();
constexpr auto GetCharacter = UiChSelectTestGetCharacter;

void ChSelectListRebuild(benchmark::State& state) {
    s_account.clear();
    const char16_t* names[] = {u"Wren", u"Ayla", u"Brun", u"Tova", u"Cato", u"Mira", u"Dax", u"Oren"};
    for (const char16_t* name : names) {
        GcCharacterEntry e{};
        StrCopy(e.name, name, GC_CHAR_NAME_CHARS);
        s_account.push_back(e);
    }
    // Bytes 3, 1, 2, 5, 4, 7, 6, 9: a valid custom order.
    const std::u16string saved = {char16_t(0x0103), char16_t(0x0502), char16_t(0x0704), char16_t(0x0906)};
    for (auto _ : state) {
        UiChSelectList list;
        UiChSelectBuildList(&list, 10, GetCharacter);
        std::u16string order = saved;
        bool rewrite = false;
        UiChSelectSort(&list, CHSELECT_SORT_CUSTOM, &order, &rewrite);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCH_CASE(ChSelectListRebuild)->Unit(benchmark::kMicrosecond);

void CardSelectPoses(benchmark::State& state) {
    const UiCardSelectParams params = {0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};
    std::vector<Coord3f> path;
    float fov = 0, halfWidth = 0;
    UiCardSelectBuildPath(params, 1280, 1024, &path, &fov, &halfWidth);
    for (auto _ : state) {
        for (int32_t i = 0; i < 8; ++i) {
            const float t = UiCardSelectCardT(8, 8, i, 0.0f);
            Coord3f position{}, tangent{};
            UiCardSelectEvalPath(path, t, &position, &tangent);
            const Coord3f axis = UiCardSelectCardAxis(tangent);
            benchmark::DoNotOptimize(axis);
            benchmark::DoNotOptimize(position);
        }
    }
}
BENCH_CASE(CardSelectPoses)->Unit(benchmark::kMicrosecond);

// The carousel's sounds go nowhere.
const PgOps kQuiet = {
    [](uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](const Coord3f&, const Coord3f&) {},
    [](uint32_t, const uint32_t*, uint32_t) {},
    [](uint32_t) { return false; },
};

void CardSelectPreparePass(benchmark::State& state) {
    PgSetOps(&kQuiet);
    BenchFrameDevice device;
    static const UiCardSelectParams params = {0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};
    const FrameId carousel = FrameCreate(0, 0, 1, UiCardSelectProc, const_cast<UiCardSelectParams*>(&params), nullptr);
    FrameSetRect(carousel, Coord2f{0, 0}, Coord2f{1280, 1024});
    for (uint32_t i = 0; i < 8; ++i) {
        UiCardSelectAdd add{1, nullptr, {0, 0, 1, 1}};
        FrameSendMsg(carousel, CARDSELECT_MSG_ADD_CARD, &add, nullptr);
    }
    FrameSendMsg(carousel, CARDSELECT_MSG_SET_CURRENT, nullptr, nullptr);
    uint32_t rendered = 0;  // one tick lays the carousel out
    FrTickUpdate(16);
    FrTickRender(&rendered);
    float dt = 0.1f;
    for (int pass = 0; pass < 20; ++pass)  // every card flipped in and the springs settled
        FrMsgBroadcast(FRAME_MSG_PREPARE, &dt, nullptr);
    std::vector<UiCardSelectCard> cards;
    BenchCheck(UiCardSelectGetCards(carousel, &cards) == 8, "the carousel lost cards");
    // Every card flipped in; those the path holds are placed (the rest lie past its end).
    uint32_t placed = 0;
    for (const UiCardSelectCard& card : cards) {
        BenchCheck(card.flags & CARD_FLAG_APPEARED, "a card never came in");
        placed += (card.flags & CARD_FLAG_PLACED) ? 1 : 0;
    }
    BenchCheck(placed > 0, "no card on the path");
    dt = 1.0f / 60;
    for (auto _ : state)
        FrMsgBroadcast(FRAME_MSG_PREPARE, &dt, nullptr);
    PgSetOps(nullptr);  // the carousel plays nothing as it goes
}
BENCH_CASE(CardSelectPreparePass)->Unit(benchmark::kMicrosecond);

}  // namespace
