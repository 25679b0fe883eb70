// The character selection's per-frame and per-rebuild work, in µs: "ChSelectListRebuild"
// builds, slots and sorts an account of 8 characters into 10 slots by the saved order (the
// list work of a Rebuild); "CardSelectPoses" places 8 cards on the carousel's path (the
// path evaluation and card axes of one prepare pass).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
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
BENCHMARK(ChSelectListRebuild)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(CardSelectPoses)->Unit(benchmark::kMicrosecond);

}  // namespace
