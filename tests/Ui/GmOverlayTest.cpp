// The screen colour flash over the game view: made at half opacity, gone after a quarter
// second, and never in the way of the mouse.
#include "GmHudTest.h"

#include "AgentView/AvChar.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Ui/Game/GmView.h"

namespace GmOverlayTest_cpp {

namespace {

class GmOverlayTest : public GmHudTest {
protected:
    static void Flash() {
        AvUiCharValue record{0xffff8080, 1};
        FrameBroadcast(UI_MSG_AV_CHAR_UNSEEN_LOSS, &record, nullptr);
    }
    size_t Overlays() const {
        size_t n = 0;
        for (const int32_t code : Codes(View()))
            n += code == GM_VIEW_CHILD_OVERLAY;
        return n;
    }
};

}  // namespace

TEST_F(GmOverlayTest, FlashFadesFromHalfAndGoesLettingClicksThrough) {
    FrameRect view{};
    FrameGetOuterRect(View(), &view);
    const float x = (view.x0 + view.x1) / 2, y = (view.y0 + view.y1) / 2;
    Move(x, y);
    Tick();
    const FrameId beneath = FrameGetHovered();
    ASSERT_NE(beneath, 0u);

    Flash();
    const FrameId overlay = ViewChild(GM_VIEW_CHILD_OVERLAY);
    ASSERT_NE(overlay, 0u);
    EXPECT_FLOAT_EQ(FrameGetOpacity(overlay), 0.5f);
    Move(x + 1, y);
    Tick(50);
    // It covers the view, yet the pointer still finds what lies beneath.
    FrameRect covered{};
    FrameGetOuterRect(overlay, &covered);
    EXPECT_EQ(covered.x1 - covered.x0, view.x1 - view.x0);
    EXPECT_EQ(covered.y1 - covered.y0, view.y1 - view.y0);
    EXPECT_EQ(FrameGetHovered(), beneath);
    EXPECT_EQ(FrMouseFlagsOf(FrameFromId(overlay)), 0u);
    EXPECT_GT(FrameGetOpacity(overlay), 0);
    EXPECT_LT(FrameGetOpacity(overlay), 0.5f);
    // A second flash is an overlay of its own.
    Flash();
    EXPECT_EQ(Overlays(), 2u);
    Run(0.35f);
    EXPECT_EQ(Overlays(), 0u);
}

}  // namespace GmOverlayTest_cpp
