// The credits dialog drawn on the OpenGL ES 3 device with the interface's own art and texts:
// the chapter drop list over the second chapter's first entries (heading, sub-heading,
// centred names, two columns, a lone column name centred).
#include "Ui/UiGoldenFixture.h"

#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Credits/CreditsCategory.h"

namespace CreditsGoldenTest_cpp {

namespace {

class CreditsGoldenTest : public UiGoldenFixture {};

TEST_F(CreditsGoldenTest, TheCreditsDialogMatchesItsGolden) {
    const FrameId ground = StartGround();
    const FrameId dialog = Make(ground, CreditsProc, nullptr, CREDITS_STYLE_BROWSE, {10, 10}, {300, 220});
    FrameSendMsg(dialog, CREDITS_MSG_FILL, reinterpret_cast<void*>(uintptr_t{2}), nullptr);
    Settle();
    Check("Ui/CreditsDialog", SteadyPicture());
    FrameShutdown();
}

}  // namespace

}  // namespace CreditsGoldenTest_cpp
