// The character doll with its backdrop, in µs: one update and render tick of a 256 x 384
// doll showing the tests' placeholder character in front of the scrolling drum, the drum
// drawn in the model's pass ("GmDollBackdropFrame") or in a pass of its own
// ("GmDollBackdropPassFrame"), on the counting device. Read beside "AppearanceFrame4x16"
// (sixty-four portrait dolls without a drum), which runs in the same program.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/UiChFake.h"
#include "fuzz/FuzzUi.h"

namespace {

void DollFrame(benchmark::State& state, uint32_t styles) {
    BenchFrameDevice device(FuzzUiStartPregame);
    UiChFakeStart();
    const FrameId doll = FrameCreate(0, DOLL_STYLE_BACKGROUND | styles, 0, GmDollProc, nullptr, nullptr);
    FrameSetRect(doll, Coord2f{0, 0}, Coord2f{256, 384});
    FrameSendMsg(doll, GMDOLL_MSG_APPEARANCE, reinterpret_cast<void*>(uintptr_t{0x10}), nullptr);
    GmDollColour colour{0xFF4060A0, 1};
    FrameSendMsg(doll, GMDOLL_MSG_BACKDROP_COLOUR, &colour, nullptr);
    uint32_t rendered = 0;
    for (int pass = 0; pass < 60; ++pass) {  // the composite made, the camera and the drum's blend settled
        FrTickUpdate(33);
        FrTickRender(&rendered);
    }
    BenchCheck(GmDollGetAppearance(doll) == 0x10, "the doll does not show the appearance");
    BenchTickFrames(state);
    FrameDestroy(doll);
    UiChFakeStop();
}
const bool s_registered = [] {
    BenchRegister("GmDollBackdropFrame", DollFrame, 0u)->Unit(benchmark::kMicrosecond);
    BenchRegister("GmDollBackdropPassFrame", DollFrame, uint32_t{DOLL_STYLE_BACKDROP_PASS})
        ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
