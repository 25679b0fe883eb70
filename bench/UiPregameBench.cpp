// The pre-game scene's frame with ten characters on the stage, in µs: "PregameFrame10Slots"
// runs one update and render tick of the scene as the game frame makes it (the camera's
// springs and the slots' poses in the prepare pass, then the stage and every slot drawn)
// on a counting device. The characters are the tests' placeholder composites, each of
// its own height, all dressed; one is focused.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcTrans.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSelect.h"
#include "Ui/UiDnStat.h"
#include "Ui/UiOps.h"
#include "Ui/UiPregame.h"
#include "Ui/UiChFake.h"
#include "fuzz/FuzzUi.h"

namespace {

constexpr uint32_t kSlots = 10;

GcCharacterEntry Character(uint32_t i) {
    GcCharacterEntry entry{};
    const std::u16string name = u"Slot " + std::u16string(1, char16_t(u'A' + i));
    StrCopy(entry.name, name.c_str(), GC_CHAR_NAME_CHARS);
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    words[0] = i * 0x01010101u;  // appearance: a body size of its own
    TArray<uint8_t> packed;
    CharSummaryPack(words, &packed);
    std::memcpy(entry.summary, packed.Ptr(), packed.Count());
    entry.summaryBytes = packed.Count();
    return entry;
}

void PregameFrame10Slots(benchmark::State& state) {
    BenchFrameDevice device(FuzzUiStartPregame);
    UiChFakeStart();
    GcAcctReset();
    GcAcct().characters.push_back(Character(0));  // an account with a character keeps the selection
    const FrameId scene = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, UiPregameProc, nullptr, nullptr);
    FrameSetRect(scene, Coord2f{0, 0}, Coord2f{1280, 1024});
    uint32_t rendered = 0;
    FrTickUpdate(16);
    FrTickRender(&rendered);
    const FrameId select = FrameGetChild(scene, UI_PREGAME_CHILD_SELECT);
    BenchCheck(select != 0, "no selection screen");
    FrameNotifyParent(select, CHSELECT_NOTIFY_LIST_CLEARED, nullptr, nullptr);
    for (uint32_t i = 0; i < kSlots; ++i) {
        const GcCharacterEntry entry = Character(i);
        UiChModel* model = UiChModel::Create();
        UiChSelectPrepare prepare{&entry, model};
        FrameNotifyParent(select, CHSELECT_NOTIFY_PREPARE_MODEL, &prepare, nullptr);
        model->Release();
    }
    const GcCharacterEntry focused = Character(3);
    FrameNotifyParent(select, CHSELECT_NOTIFY_SELECTED, const_cast<char16_t*>(focused.name), nullptr);
    UiPregameView view{};
    BenchCheck(UiPregameGetView(&view) && view.slotCount >= kSlots, "the stage lacks slots");
    for (uint32_t i = 0; i < kSlots; ++i)
        BenchCheck(UiPregameGetSlotModel(i) != nullptr, "a slot stayed empty");
    for (int pass = 0; pass < 10; ++pass) {  // the springs settle
        FrTickUpdate(16);
        FrTickRender(&rendered);
    }
    BenchTickFrames(state);
    FrameDestroy(scene);
    UiChFakeStop();
    GcAcctReset();
    UiSetOps(nullptr);
    UiDnStatSetOps(nullptr);
}
BENCH_CASE(PregameFrame10Slots)->Unit(benchmark::kMicrosecond);

}  // namespace
