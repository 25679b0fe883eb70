// The row highlight: its art follows hover and selection, and only a change repaints it; the
// focus-releasing edit box gives up the focus on the end notifications its class does not keep.
#include "UiTest.h"

#include "Ui/Game/Controls/GmCtlSelection.h"

namespace GmCtlSelectionTest_cpp {

namespace {

class GmCtlSelectionTest : public UiFrameTest {
protected:
    // The highlight's models on its layer after the next frame.
    std::vector<HGrModel> After(FrameId frame, uint32_t msgId, bool on) {
        FrameSendMsg(frame, msgId, reinterpret_cast<void*>(uintptr_t{on}), nullptr);
        Tick();
        return Models(frame, 0);
    }
};

}  // namespace

TEST_F(GmCtlSelectionTest, TheHighlightFollowsHoverAndSelectionAndRepaintsOnlyOnAChange) {
    const FrameId frame = Make(GmCtlSelectionProc, nullptr, 0, {0, 0}, {200, 24});
    Tick();
    EXPECT_TRUE(Models(frame, 0).empty());
    // Hovered, then also selected (state 3), then left while selected (state 2): lit each time.
    const auto hovered = After(frame, GM_CTL_SELECTION_MSG_HOVER, true);
    ASSERT_EQ(hovered.size(), 1u);
    const auto both = After(frame, GM_CTL_SELECTION_MSG_SELECT, true);
    ASSERT_EQ(both.size(), 1u);
    EXPECT_NE(both[0], hovered[0]);
    // The same state again keeps the art as it is.
    EXPECT_EQ(After(frame, GM_CTL_SELECTION_MSG_HOVER, true), both);
    EXPECT_EQ(After(frame, GM_CTL_SELECTION_MSG_SELECT, true), both);
    const auto selected = After(frame, GM_CTL_SELECTION_MSG_HOVER, false);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_NE(selected[0], both[0]);
    EXPECT_TRUE(After(frame, GM_CTL_SELECTION_MSG_SELECT, false).empty());
    FrameDestroy(frame);
}

TEST_F(GmCtlSelectionTest, TheEditBoxGivesUpTheFocusOnTheNotificationsItsClassDoesNotKeep) {
    const FrameId parent = Make(nullptr, nullptr, 0, {0, 0}, {300, 100});
    const struct {
        uint32_t notifyId;
        bool keeps;
    } cases[] = {{10, false}, {11, true}, {12, false}, {9, true}};
    for (const auto& c : cases) {
        const FrameId edit = FrameCreate(parent, 0, 1, UiCtlEditBoxReleaseFocusProc, nullptr, nullptr);
        FrameSetClassFlags(edit, UiCtlEditBoxReleaseFocusProc, EDIT_BOX_KEEP_FOCUS_11, 0);
        FrameSetFocus(edit);
        ASSERT_TRUE(FrameHasFocus(edit));
        FrameNotifyParent(edit, c.notifyId, nullptr, nullptr);
        EXPECT_EQ(FrameHasFocus(edit), c.keeps) << c.notifyId;
        FrameDestroy(edit);
    }
    FrameDestroy(parent);
}

}  // namespace GmCtlSelectionTest_cpp
