// Golden pictures of the developer tools on the OpenGL ES 3 device: the text-style dialog
// and the performance monitor's line.
#include "Ui/UiGoldenFixture.h"

#include "Ui/Dialog/DlgDevText.h"
#include "Ui/Game/GmPerf.h"

namespace DevGoldenTest_cpp {

namespace {

class DevGoldenTest : public UiGoldenFixture {};

// The figures a monitor shows, fixed; the timer and the graph stay out.
const GmPerfOps kFixedFigures = {
    .timerCreate = [](float, EvtHandler) {},
    .timerDestroy = [](EvtHandler) {},
    .graphCreate = [](const char16_t*, uint32_t, const char16_t* const*, const uint32_t*, const float*) -> HandleRec* {
        return nullptr;
    },
    .graphUpdate = [](HandleRec*, const float*) {},
    .graphClose = [](HandleRec*) {},
    .rendererCounter = [](uint32_t counter, uint32_t) { return counter == 12 ? 60u : 48213u; },
    .netRate = [](uint32_t counter) { return counter ? 1520u : 880u; },
    .soundValue = [](uint32_t) { return 0u; },
};

}  // namespace

TEST_F(DevGoldenTest, TheTextStyleDialogMatchesItsGolden) {
    const FrameId ground = StartGround();
    const FrameId dialog = Make(ground, DlgDevTextProc, nullptr, 0, {20, 20}, {420, 440});
    Settle();
    Check("Ui/DevText", SteadyPicture());
    FrameDestroy(dialog);
}

TEST_F(DevGoldenTest, ThePerformanceLineMatchesItsGolden) {
    GmPerfSetOps(&kFixedFigures);
    const FrameId ground = StartGround();
    const FrameId monitor = Make(ground, GmPerfProc, nullptr, 0, {20, 20}, {360, 24});
    GmPerfUpdateText(nullptr, nullptr);
    Settle();
    Check("Ui/DevPerf", SteadyPicture());
    FrameDestroy(monitor);
    GmPerfSetOps(nullptr);
}

}  // namespace DevGoldenTest_cpp
