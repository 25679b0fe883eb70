// The message box: buttons by style and their keys, answers and closing, staying open, the
// check box, anchors in the body, derived classes and the measured size.
#include "Engine/Controls/CtlTest.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextApi.h"
#include "Support/Fatal.h"

#include <string>

namespace DlgMsgTests_cpp {

namespace {

// Counts the frames created through SkinProc. It is a global that the fixture doesn't reset, so a
// test has to zero it before making a box.
uint32_t g_skinned;

// Only counts creations and passes every message on, so the skinned child behaves just like an
// unskinned one.
uintptr_t SkinProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        ++g_skinned;
    return FrameCallBaseProc(hdr, data, result);
}

// A derived box that skins its buttons and body.
uintptr_t SkinnedBoxProc(const FrameMsgHdr* hdr, void* data, void* result) {
    // Names DlgMsgProc as the base procedure; that is what makes FrameCallBaseProc at the end
    // reach the message box's own behaviour.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *static_cast<FrameClassCreateMsg*>(data)->baseProc = DlgMsgProc;
        return 0;
    }
    // Answers with the procedures for the buttons and for the body and returns without calling the
    // base, so the base's own answer can't replace them.
    if (hdr->msgId == DLG_MSG_MSG_GET_PROCS) {
        *static_cast<DlgMsgProcs*>(result) = DlgMsgProcs{SkinProc, SkinProc};
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class DlgMsgTest : public CtlTest {
protected:
    // Makes a box, delivers its texts and lets it lay out. Notices are cleared last, so a test
    // sees only the answers it provokes itself.
    FrameId Box(uint32_t styles, const char16_t* text = nullptr, FrameProc proc = DlgMsgProc) {
        FrameId id = Make(proc, text, styles, {100, 100}, {400, 200});
        ServeTexts();
        Tick();
        m_notices.clear();
        return id;
    }
    static float Left(FrameId box, int32_t code) {
        FrameRect r;
        FrameGetOuterRect(FrameGetChild(box, code), &r);
        return r.x0;
    }
};

TEST_F(DlgMsgTest, OkAloneIsClickedByEnterAndEscapeAndClosesTheBox) {
    // With OK as the only button, both keys must give the OK answer. Each key needs a new box,
    // because the answer destroys the box.
    for (uint32_t key : {CTL_KEY_ENTER, CTL_KEY_ESCAPE}) {
        FrameId box = Box(DLG_MSG_STYLE_BTN_OK);
        EXPECT_TRUE(FrameTestStyles(box, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP));
        EXPECT_NE(FrameGetChild(box, DLG_MSG_CHILD_OK), 0u);
        EXPECT_EQ(FrameGetChild(box, DLG_MSG_CHILD_CANCEL), 0u);
        Press(key);
        EXPECT_EQ(m_notices, (std::vector<CtlNotice>{{box, DLG_MSG_NOTIFY_OK, 0, 0}})) << key;
        EXPECT_FALSE(FrameIsValid(box));
        m_notices.clear();
    }
}

TEST_F(DlgMsgTest, ButtonsByStyleArePlacedRightToLeft) {
    struct Case {
        uint32_t styles;
        std::vector<int32_t> leftToRight;
        uint32_t escapeAnswer;
    };
    // Escape answers Cancel where that button exists and No where only Yes and No do. A box
    // without any button style still gets a Cancel button, so it can be dismissed.
    const Case cases[] = {
        {DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO | DLG_MSG_STYLE_BTN_CANCEL,
         {DLG_MSG_CHILD_YES, DLG_MSG_CHILD_NO, DLG_MSG_CHILD_CANCEL}, DLG_MSG_NOTIFY_CANCEL},
        {DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO, {DLG_MSG_CHILD_YES, DLG_MSG_CHILD_NO}, DLG_MSG_NOTIFY_NO},
        {DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_BTN_CANCEL, {DLG_MSG_CHILD_OK, DLG_MSG_CHILD_CANCEL},
         DLG_MSG_NOTIFY_CANCEL},
        {0, {DLG_MSG_CHILD_CANCEL}, DLG_MSG_NOTIFY_CANCEL},
    };
    for (const Case& c : cases) {
        FrameId box = Box(c.styles);
        // Compares neighbours from the second button on, so the case with a single button compares
        // nothing here.
        for (size_t i = 1; i < c.leftToRight.size(); ++i)
            EXPECT_LT(Left(box, c.leftToRight[i - 1]), Left(box, c.leftToRight[i])) << c.styles;
        FrameRect r, boxRect;
        FrameGetOuterRect(box, &boxRect);
        FrameGetOuterRect(FrameGetChild(box, c.leftToRight.back()), &r);
        // The row ends flush with the right edge of the box, and its last button is at least 120
        // wide.
        EXPECT_EQ(r.x1, boxRect.x1) << c.styles;
        EXPECT_GE(r.x1 - r.x0, 120) << c.styles;
        Press(CTL_KEY_ESCAPE);
        EXPECT_EQ(m_notices, (std::vector<CtlNotice>{{box, c.escapeAnswer, 0, 0}})) << c.styles;
        // The Escape above also closed the box, so clearing the notices is enough for the next
        // case to start fresh.
        m_notices.clear();
    }
}

TEST_F(DlgMsgTest, AStayOpenBoxAnswersTwiceAndItsCheckBoxReportsWithoutClosing) {
    FrameId box = Box(DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_STAY_OPEN | DLG_MSG_STYLE_BTN_CHECK);
    FrameId check = FrameGetChild(box, DLG_MSG_CHILD_CHECK);
    ASSERT_NE(check, 0u);
    FrameRect r, boxRect;
    FrameGetOuterRect(box, &boxRect);
    FrameGetOuterRect(check, &r);
    EXPECT_EQ(r.x0, boxRect.x0);
    Click(r.x0 + 3, r.y0 + 3);
    // The notice carries the new state of the check box, 1, and message 85 then reads the same
    // state from the box.
    EXPECT_EQ(m_notices, (std::vector<CtlNotice>{{box, DLG_MSG_NOTIFY_CHECK, 1, 0}}));
    EXPECT_EQ(CtlSendMsg85Get(box), 1u);
    Press(CTL_KEY_ENTER);
    Press(CTL_KEY_ENTER);
    // One check notice and two OK notices: the box still answers after its first OK, since staying
    // open doesn't disable the button.
    EXPECT_EQ(m_notices.size(), 3u);
    EXPECT_EQ(m_notices[2], (CtlNotice{box, DLG_MSG_NOTIFY_OK, 0, 0}));
    EXPECT_TRUE(FrameIsValid(box));
    // Message 88 sets the check box from code. Reading the state of a box made without the check
    // style is a fatal error, as the plain box shows.
    CtlSendMsg88Arg(box, 0);
    EXPECT_EQ(CtlSendMsg85Get(box), 0u);
    FrameId plain = Box(DLG_MSG_STYLE_BTN_OK);
    EXPECT_FATAL(CtlSendMsg85Get(plain), "FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
    CtlSendMsg87Arg(plain, reinterpret_cast<uintptr_t>(TextEncodeId(2)));  // no button 2: nothing
}

TEST_F(DlgMsgTest, AnAnchorInTheBodyAnswersAndDerivedClassesSkinTheChildren) {
    g_skinned = 0;
    // The coded text joins string 0 with a literal piece; the terminator closes that piece, so the
    // anchor markup belongs to the literal.
    std::u16string text = std::u16string(TextEncodeId(0)) + CONCAT_LITERAL + u" <a=6>go</a>" + TERM_INTERMEDIATE;
    FrameId box = Box(DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO, text.c_str(), SkinnedBoxProc);
    EXPECT_EQ(g_skinned, 3u);  // yes, no and the body
    // The body is a scrolling view and the anchor is a child of its page, so the lookup goes
    // through the view and not straight from the box.
    FrameId page = CtlViewGetPage(FrameGetChild(box, DLG_MSG_CHILD_BODY));
    FrameId anchor = FrameGetChild(page, CTL_TEXTML_CHILD_ANCHOR);
    ASSERT_NE(anchor, 0u);
    FrameRect r;
    FrameGetOuterRect(anchor, &r);
    Click(r.x0 + 2, r.y0 + 2);
    // The number in the anchor's markup, 6, comes back as the notice's value. Without the
    // stay-open style an anchor closes the box just as a button does.
    EXPECT_EQ(m_notices, (std::vector<CtlNotice>{{box, DLG_MSG_NOTIFY_ANCHOR, 6, 0}}));
    EXPECT_FALSE(FrameIsValid(box));
}

TEST_F(DlgMsgTest, TheMeasuredSizeHasAMinimumAndTheWideIconContentWidth) {
    FrameId small = Box(DLG_MSG_STYLE_BTN_OK, TextEncodeId(0));
    Coord2f size{};
    FrameMeasure(&size, small, {1000, 1000});
    // A short text doesn't shrink the box below 330 by 130, although the limit given is much
    // larger.
    EXPECT_EQ(size.x, 330);
    EXPECT_EQ(size.y, 130);
    std::u16string longText = std::u16string(TextEncodeId(0)) + CONCAT_LITERAL;
    // Adds 400 characters in short words, enough to wrap in both the wide and the narrow box.
    for (int i = 0; i < 40; ++i)
        longText += u"word word ";
    longText += TERM_INTERMEDIATE;
    FrameId wide = Box(DLG_MSG_STYLE_BTN_OK | DLG_MSG_STYLE_WIDE | DLG_MSG_STYLE_ICON_1, longText.c_str());
    EXPECT_NE(FrameGetChild(wide, DLG_MSG_CHILD_ICON), 0u);
    // Lines wrap at words within 600 less the icon column and its gap.
    FrameMeasure(&size, wide, {1000, 1000});
    // The size is a range because lines break at words: the longest line may end a little short of
    // the available width.
    EXPECT_GT(size.x, 560);
    EXPECT_LE(size.x, 600);
    EXPECT_GT(size.y, 130);
    FrameId narrow = Box(DLG_MSG_STYLE_BTN_OK, longText.c_str());
    FrameMeasure(&size, narrow, {1000, 1000});
    // Without the wide style and the icon, the same text stays within 360 but still needs more
    // than the minimum of 330.
    EXPECT_GT(size.x, 330);
    EXPECT_LE(size.x, 360);
}

}  // namespace

}  // namespace DlgMsgTests_cpp
