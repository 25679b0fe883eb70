// The mark-up text control: decoding, drawing plain runs, anchors as text-button children
// (split over lines, queried, clicked), reported anchors, images and their clicks, the
// filter and re-decoding.
#include "CtlTest.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "fakes/TestFont.h"

#include <string>

namespace CtlTextMlCtlTests_cpp {

namespace {

// A coded string: test string 4 ("Second"), then the mark-up as a literal run from the next line.
std::u16string Literal(const std::u16string& text) {
    // The break separates the text of string 4 from the mark-up, so Literal(u"secret") decodes to
    // "Second<br>secret". The tests therefore find a "Second" run ahead of their own runs, and the
    // mark-up starts on the second line.
    return std::u16string(TextEncodeId(4)) + std::u16string(1, CONCAT_LITERAL) + u"<br>" + text +
           std::u16string(1, TERM_INTERMEDIATE);
}

// Reads the array as a zero-terminated string, so the getter has to leave at least a terminator in
// it, even for a text that is not decoded yet.
std::u16string Decoded(FrameId id) {
    TArray<char16_t> text;
    CtlTextMlGetDecodedText(id, &text);
    return text.Ptr();
}

// Keeps the sibling order of the frame tree. The tests depend on that order when they index the
// pieces of a wrapped anchor.
std::vector<FrameId> Children(FrameId id, int32_t code) {
    std::vector<FrameId> out;
    for (FrameId c = FrameGetRelative(id, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(id, FRAME_RELATION_CHILD_NEXT, c))
        if (FrameGetChildCode(c) == code)
            out.push_back(c);
    return out;
}

std::u16string ButtonText(FrameId button) {
    char16_t text[64];
    CtlTextBtnGetText(button, text, 64);
    return text;
}

// Globals, because MlParent is a bare frame procedure and gets no fixture. They outlive a test, so
// a test clears or sets what it depends on before it creates frames.
bool g_empty;
std::vector<std::pair<int32_t, std::u16string>> g_anchors;

// Lists reported anchors and empties the decoded text it is offered while g_empty.
uintptr_t MlParent(const FrameMsgHdr* hdr, void* data, void* result) {
    // Child notifications end here with 0 whether or not they were of interest; the other messages
    // go on to the base procedure.
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId == CTL_TEXTML_NOTIFY_ANCHORS) {
            // One message can carry several anchors. Their texts are copied into strings, so the
            // list does not depend on the message's memory after the call.
            const auto& msg = *static_cast<const CtlTextMlAnchorsMsg*>(n.data);
            for (uint32_t i = 0; i < msg.count; ++i)
                g_anchors.emplace_back(msg.texts[i].anchorId, msg.texts[i].text);
        }
        if (n.notifyId == CTL_TEXTML_NOTIFY_FILTER && g_empty) {
            // The notification hands over the decoded text itself for editing in place. After the
            // reset a lone terminator is appended, so that the array still reads as a valid empty
            // string.
            auto* text = static_cast<TArray<char16_t>*>(n.result);
            text->Grow(0, 0);
            text->Append(u'\0');
        }
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

class CtlTextMlCtlTest : public CtlTest {
protected:
    // Returns a control that is already decoded and laid out: the text is served first, then a
    // tick lets the control act on it. The coded string is kept in a member so that the pointer
    // given to Make stays valid for the whole test.
    FrameId Ml(const std::u16string& markup, Coord2f size = {200, 100}, uint32_t styles = 0) {
        m_coded = Literal(markup);
        FrameId id = Make(CtlTextMlProc, m_coded.c_str(), styles, {10, 300}, size);
        ServeTexts();
        Tick();
        return id;
    }
    void TearDown() override {
        // Waits for file work to go idle before the base class takes the frames down, so that no
        // load is still running at that point.
        EXPECT_TRUE(WaitFilesIdle());
        CtlTest::TearDown();
    }
    std::u16string m_coded;
};

TEST_F(CtlTextMlCtlTest, ATextStillDecodingMeasuresNothingAndShowsNothing) {
    FrameId id = Make(CtlTextMlProc, TextEncodeId(4), 0, {10, 10}, {200, 40});
    Tick();
    // Starts at 1 by 1, so that the zeros below prove that the measuring wrote its result.
    Coord2f size{1, 1};
    FrameMeasure(&size, id, Coord2f{200, 100});
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 0);
    EXPECT_EQ(Decoded(id), u"");
    EXPECT_TRUE(Strings(id).empty());
    ServeTexts();
    Tick();
    EXPECT_EQ(Decoded(id), u"Second");
    EXPECT_EQ(Notices(id), (std::vector<CtlNotice>{{id, CTL_TEXTML_NOTIFY_DECODED, 0, 0}}));
    FrameMeasure(&size, id, Coord2f{200, 100});
    // Six characters at 10 units each.
    EXPECT_EQ(size.x, 60);
}

TEST_F(CtlTextMlCtlTest, PlainRunsAreDrawnWithTheirStyleAndAnchorsBecomeButtons) {
    // At 100 wide, "one two" takes 70 units, and adding " three" would make 130, so the anchor has
    // to break before its last word.
    FrameId id = Ml(u"ab <b>cd</b> <c=#102030>ef</c><br><a=3 text=go there>one two three</a>", {100, 100});
    std::vector<CtlTestText> texts = Texts(id);
    // The five are "Second", the run before the bold one, "cd", the run between the tags, and
    // "ef". The anchor's words are missing because they belong to the child buttons.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0].text, u"Second");
    EXPECT_EQ(texts[2].text, u"cd");
    EXPECT_EQ(texts[4].text, u"ef");
    EXPECT_EQ(texts[4].color, 0xFF102030u);
    // The anchor wraps: two buttons with one id, the text query joins them.
    std::vector<FrameId> buttons = Children(id, CTL_TEXTML_CHILD_ANCHOR);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(ButtonText(buttons[0]), u"one two");
    EXPECT_EQ(ButtonText(buttons[1]), u"three");
    // The mark-up names no colour for this anchor, so the button shows the default anchor colour.
    EXPECT_EQ(CtlSendMsg85Get(buttons[0]), 0xFF64BEEBu);
    char16_t text[64] = u"untouched";
    CtlTextMlGetAnchorText(id, 3, text, 64);
    // The space at the wrap belongs to neither piece, so joining "one two" and "three" leaves no
    // gap between them.
    EXPECT_EQ(std::u16string(text), u"one twothree");
    // The size counts the terminator: a buffer of 10 receives nine characters.
    CtlTextMlGetAnchorText(id, 3, text, 10);
    EXPECT_EQ(std::u16string(text), u"one twoth");
    CtlTextMlGetAnchorParam(id, 3, text, 64);
    EXPECT_EQ(std::u16string(text), u"go there");
    std::u16string before = u"kept";
    std::copy(before.begin(), before.end() + 1, text);
    // No anchor has the id 9, and the query then leaves the caller's buffer as it was.
    CtlTextMlGetAnchorParam(id, 9, text, 64);
    EXPECT_EQ(std::u16string(text), u"kept");
    // Clicking either piece reports the anchor.
    m_notices.clear();
    FrameRect r;
    FrameGetOuterRect(buttons[1], &r);
    Click(r.x0 + 5, r.y0 + 3);
    EXPECT_EQ(Notices(id), (std::vector<CtlNotice>{{id, CTL_TEXTML_NOTIFY_ANCHOR_CLICKED, 3, 0}}));
    // A new colour lays the control out again with new buttons.
    uint32_t color = 0xFF010203;
    CtlSendMsg89Arg(id, reinterpret_cast<uintptr_t>(&color));
    Tick();
    // The buttons are queried again because the new layout replaced them; the ids fetched earlier
    // must not be used any more.
    buttons = Children(id, CTL_TEXTML_CHILD_ANCHOR);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(CtlSendMsg85Get(buttons[1]), 0xFF010203u);
}

TEST_F(CtlTextMlCtlTest, ReportedAnchorsMakeNoButtonsAndAreListedOnce) {
    g_anchors.clear();
    FrameId parent = FrameCreate(m_parent, 0, 5, MlParent, nullptr, nullptr);
    FrameSetRect(parent, {0, 0}, {400, 400});
    FrameId id = FrameCreate(parent, CTL_TEXTML_STYLE_REPORT_ANCHORS, 0, CtlTextMlProc, nullptr, nullptr);
    FrameSetRect(id, {0, 0}, {300, 100});
    // The text is set after creation, with the parent already in place to receive the anchor
    // report.
    CtlTextMlSetCodedText(id, Literal(u"x <a=1>first</a> y <a=2>second one</a>").c_str());
    ServeTexts();
    Tick();
    EXPECT_TRUE(Children(id, CTL_TEXTML_CHILD_ANCHOR).empty());
    // "second one" arrives as a single entry although it has two words, and the entries follow the
    // order of the text.
    EXPECT_EQ(g_anchors, (std::vector<std::pair<int32_t, std::u16string>>{{1, u"first"}, {2, u"second one"}}));
    // The control draws only the text around reported anchors; "first" and "second one" are
    // missing from its own strings.
    EXPECT_EQ(Strings(id), (std::vector<std::u16string>{u"Second", u"x ", u" y "}));
}

TEST_F(CtlTextMlCtlTest, ImagesBecomeChildrenAndAnImageInAnAnchorClicksIt) {
    const char16_t* names[2] = {u"ml-a.tga", u"ml-b.tga"};
    std::u16string coded = Literal(u"<img=0 size=(16,16)>text<a=4><img=1 size=(20,10) halign=center></a>");
    // Created without a text, because the message below delivers the coded text together with the
    // image names that its indexes refer to.
    FrameId id = Make(CtlTextMlProc, nullptr, 0, {10, 300}, {200, 100});
    CtlTextMlImagesMsg msg{coded.c_str(), 2, names};
    FrameSendMsg(id, CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES, &msg, nullptr);
    ServeTexts();
    Tick();
    ASSERT_EQ(Children(id, CTL_TEXTML_CHILD_IMAGE).size(), 1u);
    std::vector<FrameId> inAnchor = Children(id, CTL_TEXTML_CHILD_ANCHOR_IMAGE);
    ASSERT_EQ(inAnchor.size(), 1u);
    // The image child carries the id of its enclosing anchor, which is how a click on it can be
    // reported as anchor 4.
    EXPECT_EQ(FrameGetUserData(inAnchor[0]), 4u);
    FrameRect r;
    FrameGetOuterRect(inAnchor[0], &r);
    EXPECT_EQ(r.x1 - r.x0, 20);
    m_notices.clear();
    // The pointer is moved over the image before the press, and press and release are sent at the
    // same spot.
    Move(r.x0 + 5, r.y0 + 5);
    Down(r.x0 + 5, r.y0 + 5);
    Up(r.x0 + 5, r.y0 + 5);
    EXPECT_EQ(Notices(id), (std::vector<CtlNotice>{{id, CTL_TEXTML_NOTIFY_ANCHOR_CLICKED, 4, 0}}));
    // A text without images releases the materials: the index now has nothing to show.
    CLogCapture log;
    // This call passes no image names, unlike the message above, so index 0 is out of range.
    CtlTextMlSetCodedText(id, Literal(u"<img=0 size=(16,16)>").c_str());
    Tick();
    EXPECT_TRUE(Children(id, CTL_TEXTML_CHILD_IMAGE).empty());
    std::vector<std::string> errors = log.Take(2);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find("is 0, but only 0 image filenames"), std::string::npos);
}

TEST_F(CtlTextMlCtlTest, AFilterThatEmptiesTheTextLeavesItEmptyAndRedecodingFiltersAgain) {
    g_empty = true;
    FrameId parent = FrameCreate(m_parent, 0, 5, MlParent, nullptr, nullptr);
    FrameSetRect(parent, {0, 0}, {400, 400});
    FrameId id = FrameCreate(parent, 0, 0, CtlTextMlProc, nullptr, nullptr);
    FrameSetRect(id, {0, 0}, {200, 100});
    CtlSendMsg93Arg(id, 1);
    CtlTextMlSetCodedText(id, Literal(u"secret").c_str());
    ServeTexts();
    Tick();
    EXPECT_EQ(Decoded(id), u"");
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(id, &coded);
    // Filtering changes only the decoded text. The coded text stays complete, and re-decoding
    // below can start from it.
    EXPECT_EQ(std::u16string(coded.Ptr()), Literal(u"secret"));
    // 84 decodes and filters again: a parent that now lets it through shows it.
    g_empty = false;
    CtlSendMsg84(id);
    // There is no tick between the message and this check, so the decoding and filtering are
    // finished when the call returns.
    EXPECT_EQ(Decoded(id), u"Second<br>secret");
}

}  // namespace

}  // namespace CtlTextMlCtlTests_cpp
