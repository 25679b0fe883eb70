// The wait dialog and the error dialogs: when the wait shows, the answers each error
// dialog passes to its owner, the restart, the help links and the frame styles.
#include "UiTest.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextApi.h"
#include "Support/Fatal.h"
#include "Ui/Account/ActDlgAuth.h"
#include "Ui/Controls/DlgNetCancel.h"
#include "Ui/Controls/GmMsgBox.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/UiError.h"

#include <vector>

namespace UiDialogTests_cpp {

namespace {

// The helpers serve two layouts. An error frame holds its message box as child 0, so its buttons
// are reached through Box(), while the wait dialog holds its buttons directly and is passed to
// ClickButton itself.
class UiDialogTest : public UiFrameTest {
protected:
    // The notification ids the error frame raised to the test's parent.
    std::vector<uint32_t> Raised(FrameId frame) {
        std::vector<uint32_t> ids;
        for (const CtlNotice& n : Notices(frame))
            ids.push_back(n.notifyId);
        return ids;
    }
    static FrameId Box(FrameId errorFrame) { return FrameGetChild(errorFrame, 0); }
    static void ClickButton(FrameId box, int32_t code) {
        FrameId button = FrameGetChild(box, code);
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller's
        // later expectations still run and may fail as well.
        ASSERT_NE(button, 0u) << "button " << code;
        CtlSendMsg84(button);
    }
};

}  // namespace

TEST_F(UiDialogTest, AShortWaitNeverShows) {
    FrameId wait = Make(DlgNetCancelProc, nullptr, 0, {100, 100}, {300, 150});
    EXPECT_TRUE(FrameHasClass(wait, UiCtlDlgProc));
    // 29 ticks of 100 ms make 2900 ms, just short of the 3000 ms at which the wait shows.
    for (int i = 0; i < 29; ++i) {
        Tick(100);
        ASSERT_FALSE(FrameIsShown(wait)) << i;
    }
    FrameDestroy(wait);
    // This would carry the total to 3900 ms, past the showing time, so it proves that a destroyed
    // wait raises nothing later.
    Tick(1000);
    EXPECT_TRUE(Notices(wait).empty());
}

TEST_F(UiDialogTest, ALongWaitShowsAfterThreeSecondsAndTakesTheKeys) {
    FrameId wait = Make(DlgNetCancelProc, nullptr, 0, {100, 100}, {300, 150});
    Tick(2000);
    EXPECT_FALSE(FrameIsShown(wait));
    Press(CTL_KEY_ESCAPE);  // a hidden wait takes no keys
    EXPECT_TRUE(Notices(wait).empty());
    // 2000 + 1000 reaches the three seconds exactly, and that is already enough to show the
    // dialog.
    Tick(1000);
    EXPECT_TRUE(FrameIsShown(wait));
    Press(CTL_KEY_ESCAPE);
    EXPECT_EQ(Raised(wait), (std::vector<uint32_t>{DLG_MSG_NOTIFY_CANCEL}));
}

TEST_F(UiDialogTest, TheShowAtOnceFlagShowsItAtTheFirstTickAndCancelRaisesEight) {
    // The flag travels as the value of the creation pointer itself; it isn't an address to read
    // from.
    FrameId wait = Make(DlgNetCancelProc, reinterpret_cast<void*>(DLG_NET_CANCEL_SHOW_AT_ONCE), 0, {100, 100},
                        {300, 150});
    Tick(16);
    EXPECT_TRUE(FrameIsShown(wait));
    ClickButton(wait, DLG_MSG_CHILD_CANCEL);
    EXPECT_EQ(Raised(wait), (std::vector<uint32_t>{DLG_MSG_NOTIFY_CANCEL}));
    EXPECT_TRUE(FrameIsValid(wait));  // the owner ends the wait
}

// Each option changes its own bits. On the frame, wide adds 4096 and second adds 8192 to the base
// of 160, so both give 160 + 4096 + 8192 = 12448. On the box, wide clears 0x80000 and second sets
// 0x400000, which turns 0x188000 into 0x508000 when both are on.
TEST_F(UiDialogTest, ThePlainDialogStylesFollowTheErrorFrame) {
    const struct {
        bool wide, second;
        uint32_t frameStyles, boxStyles;
    } cases[] = {
        {false, false, 160, 0x188000},
        {true, false, 4256, 0x108000},
        {false, true, 8352, 0x588000},
        {true, true, 12448, 0x508000},
    };
    for (const auto& c : cases) {
        FrameId frame = UiErrorCreateDialog(m_parent, 4, TextEncodeId(1262), c.wide, c.second);
        EXPECT_EQ(FrameTestStyles(frame, 0xFFFFFFFF), c.frameStyles);
        // The mask covers bits 12 to 27, so the remaining style bits of the box are not pinned
        // here.
        EXPECT_EQ(FrameTestStyles(Box(frame), 0xFFFF000), c.boxStyles);
        EXPECT_TRUE(FrameHasClass(Box(frame), GmMsgBoxProc));
        EXPECT_TRUE(FrameHasClass(Box(frame), UiCtlDlgProc));
        FrameDestroy(frame);
    }
}

// The raised 7 is an answer, not the error code: codes 104 and 58 raise it too. With code 104 the
// OK button raises 8 and the cancel button 7. Accepting the restart of code 58 raises nothing to
// the owner; it restarts and quits instead.
TEST_F(UiDialogTest, EachDialogAnswersItsOwnerOnceAndEnds) {
    const struct {
        const char* name;
        uint32_t code;
        int32_t button;
        std::vector<uint32_t> raised;
        uint32_t restarts, quits;
    } cases[] = {
        {"plain ok", 7, DLG_MSG_CHILD_OK, {7}, 0, 0},
        {"two buttons, first", 104, DLG_MSG_CHILD_OK, {8}, 0, 0},
        {"two buttons, second", 104, DLG_MSG_CHILD_CANCEL, {7}, 0, 0},
        {"restart", 58, DLG_MSG_CHILD_OK, {}, 1, 1},
        {"restart declined", 58, DLG_MSG_CHILD_CANCEL, {7}, 0, 0},
    };
    for (const auto& c : cases) {
        // The log and the notices add up over time, so both are cleared for each row. Otherwise
        // the declined restart would still see the restart and quit of the row before it.
        g_uiOps = UiTestOpsLog{};
        m_notices.clear();
        FrameId frame = UiErrorShowCode(m_parent, 4, c.code);
        EXPECT_EQ(FrameTestStyles(frame, 0xFFFFFFFF), 160u) << c.name;
        ClickButton(Box(frame), c.button);
        EXPECT_FALSE(FrameIsValid(frame)) << c.name;
        // The notices are kept by the test, so they can still be read by frame id after the frame
        // has ended.
        EXPECT_EQ(Raised(frame), c.raised) << c.name;
        EXPECT_EQ(g_uiOps.restarts, c.restarts) << c.name;
        EXPECT_EQ(g_uiOps.quits, c.quits) << c.name;
    }
}

// The restart is tried once and the dialog still closes, but the quit depends on the restart
// having started. Compare the restart row above, which counts one of each.
TEST_F(UiDialogTest, ARestartThatFailsDoesNotQuit) {
    g_uiOps.restartStarts = false;
    FrameId frame = UiErrorShowCode(m_parent, 4, 58);
    ClickButton(Box(frame), DLG_MSG_CHILD_OK);
    EXPECT_EQ(g_uiOps.restarts, 1u);
    EXPECT_EQ(g_uiOps.quits, 0u);
    EXPECT_FALSE(FrameIsValid(frame));
}

TEST_F(UiDialogTest, HelpTopicsOpenTheirLinks) {
    FrameId frame = UiErrorShowCode(m_parent, 4, 12);
    // The topic number is sent as the pointer value, from the box to the error frame. Eleven
    // topics yield nine links, so two of them open nothing, and none of them ends the dialog or
    // reaches the owner.
    for (uintptr_t topic = 0; topic <= 10; ++topic)
        FrameNotifyParent(Box(frame), DLG_MSG_NOTIFY_ANCHOR, reinterpret_cast<void*>(topic), nullptr);
    EXPECT_EQ(g_uiOps.urls, (std::vector<uint32_t>{17, 8, 37, 13, 14, 16, 18, 11, 12}));
    EXPECT_TRUE(FrameIsValid(frame));
    EXPECT_TRUE(Raised(frame).empty());
}

TEST_F(UiDialogTest, TheReauthenticationDialogSwapsItsAnswers) {
    const struct {
        uint32_t answer, raised;
    } cases[] = {{7, 8}, {8, 7}};
    for (const auto& c : cases) {
        m_notices.clear();
        FrameId frame = UiErrorShowCode(m_parent, 4, 14);
        EXPECT_EQ(FrameTestStyles(frame, 0xFFFFFFFF), 128u);
        ASSERT_TRUE(FrameHasClass(Box(frame), ActDlgAuthProc));
        EXPECT_TRUE(FrameHasClass(Box(frame), UiCtlDlgProc));
        // The answer is sent as the box's own notification instead of through a button. The error
        // frame turns 7 into 8 and 8 into 7 before passing it on.
        FrameNotifyParent(Box(frame), c.answer, nullptr, nullptr);
        EXPECT_FALSE(FrameIsValid(frame));
        EXPECT_EQ(Raised(frame), (std::vector<uint32_t>{c.raised}));
    }
}

TEST_F(UiDialogTest, Code227HasItsOwnFrameStyleAndNetResultsUseTheirEvent) {
    FrameId frame = UiErrorShowCode(m_parent, 4, 227);
    // This is the same style value that a plain dialog gets with second set and wide clear.
    EXPECT_EQ(FrameTestStyles(frame, 0xFFFFFFFF), 8352u);
    FrameDestroy(frame);

    // The first word is the result and the second its sub code, which together select the text for
    // event 55.
    const uint32_t record[2] = {175, 1072};
    frame = UiErrorShowNetResult(m_parent, 4, 55, record, sizeof record);
    EXPECT_EQ(FrameTestStyles(frame, 0xFFFFFFFF), 160u);
    ClickButton(Box(frame), DLG_MSG_CHILD_OK);
    EXPECT_EQ(Raised(frame), (std::vector<uint32_t>{7}));
}

TEST_F(UiDialogTest, AWaitTimerOtherThanZeroIsFatal) {
    FrameId wait = Make(DlgNetCancelProc, nullptr, 0, {100, 100}, {300, 150});
    // The procedure is called directly with a hand-built timer message, because the dialog's own
    // timer would not deliver the code 5 that breaks the condition.
    FrameMsgHdr hdr{wait, FRAME_MSG_TIMER, nullptr, 0, 0, 0};
    FrameTimerMsg timer{5, 0};
    EXPECT_FATAL(DlgNetCancelProc(&hdr, &timer, nullptr), "((FrameMsgTimer const *)msg)->code == 0");
}

}  // namespace UiDialogTests_cpp
