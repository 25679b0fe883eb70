// The appearance step of character creation, in µs: "AppearanceFrame4x16" runs one update
// and render tick of the appearance page with its four pickers of sixteen portraits each
// (every portrait a doll with its own composite, camera and lights, sixty-four in all, all
// shown; the active picker's faded in) on a counting device. The composites are the tests'
// placeholder characters.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "Base/Rtl/Handle.h"
#include "Char/CharData.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/Game/CharCreate/CrAppearance.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/UiChFake.h"
#include "fuzz/FuzzUi.h"

namespace {

void AppearanceFrame4x16(benchmark::State& state) {
    BenchFrameDevice device(FuzzUiStartPregame);
    UiChFakeStart();
    for (uint32_t field : {CHAR_APPEARANCE_FACE, CHAR_APPEARANCE_HAIR_COLOR, CHAR_APPEARANCE_HAIR_STYLE,
                           CHAR_APPEARANCE_SKIN_COLOR})
        g_chWorld.choiceCounts[field] = CR_PICKER_CHOICES;
    CrContextSetOps(UiChFakeCreationOps());
    {
        CrContext context(0);
        const FrameId page = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, CrAppearanceProc, &context, nullptr);
        FrameSetRect(page, Coord2f{0, 0}, Coord2f{1280, 1024});
        context.SetStep(3);
        uint32_t rendered = 0;
        for (int pass = 0; pass < 60; ++pass) {  // every portrait loaded, the fades and springs settled
            FrTickUpdate(33);
            FrTickRender(&rendered);
        }
        uint32_t shown = 0;
        for (int32_t picker = 0; picker < static_cast<int32_t>(CR_PICKERS); ++picker)
            for (uint32_t i = 0; i < CR_PICKER_CHOICES; ++i)
                shown += FrameIsShown(FrameGetChild(FrameGetChild(page, picker), CR_PICKER_CHILD_PORTRAIT +
                                                                                     static_cast<int32_t>(i)));
        BenchCheck(shown == CR_PICKERS * CR_PICKER_CHOICES, "a portrait is not shown");
        BenchTickFrames(state);
        FrameDestroy(page);
    }
    CrContextSetOps(nullptr);
    UiChFakeStop();
}
BENCH_CASE(AppearanceFrame4x16)->Unit(benchmark::kMicrosecond);

}  // namespace
