// The multi-line edit: lines within the text area, the scroll bar over them, the window
// of shown lines moved by the wheel, the bar and the keys. The test font's lines step by
// 16 units; the control's inner area (52 high) holds three.
#include "CtlEditTest.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrFrame.h"
#include "Support/Fatal.h"

#include <string>

namespace CtlEditMultilineTests_cpp {

namespace {

class CtlEditMultilineTest : public CtlEditTest {
protected:
    static constexpr float kLeft = 10, kBottom = 100, kInset = 4, kHeight = 60;
    FrameId Edit(const char16_t* text, uint32_t styles = 0) {
        FrameId e = Make(CtlEditProc, nullptr, CTL_EDIT_STYLE_MULTILINE | styles, {kLeft, kBottom}, {208, kHeight});
        CtlEditSetText(e, text);
        Tick();
        return e;
    }
    static FrameId Bar(FrameId e) { return FrameGetChild(e, CTL_EDIT_CHILD_SCROLL); }
    static std::vector<std::u16string> Lines(FrameId e) {
        std::vector<std::u16string> out;
        for (std::u16string s : Strings(e)) {
            while (!s.empty() && s.back() == u'\n')
                s.pop_back();
            out.push_back(s);
        }
        return out;
    }
    // A point on line k (from the top) at x units into the text area.
    static Coord2f On(uint32_t line, float x) {
        return Coord2f{kLeft + kInset + x, kBottom + kHeight - kInset - 8 - 16 * static_cast<float>(line)};
    }
};

TEST_F(CtlEditMultilineTest, TheBarCoversTheLinesThatDoNotFit) {
    struct Case {
        const char16_t* text;
        uint32_t page;
        CtlScrollRange range;
    } cases[] = {
        {u"a\nb\nc", 3, {0, 2}},            // all fit: the page is every line
        {u"a\nb\nc\nd", 1, {0, 1}},         // one line more: a page of one line
        {u"a\nb\nc\nd\ne\nf", 1, {0, 3}},
        {u"", 1, {0, 0}},                   // no lines: the bar takes a page of 0 as 1
    };
    for (const Case& c : cases) {
        FrameId e = Edit(c.text);
        CtlScrollRange range{};
        CtlSendMsgOut(Bar(e), CTL_SCROLL_MSG_GET_RANGE, &range);
        EXPECT_EQ(CtlSendMsgGet(Bar(e), CTL_SCROLL_MSG_GET_PAGE_SIZE), c.page) << c.page;
        EXPECT_EQ(range.min, c.range.min);
        EXPECT_EQ(range.max, c.range.max);
        FrameDestroy(e);
    }
    FrameId hidden = Edit(u"a", CTL_EDIT_STYLE_NO_SCROLLBAR);
    EXPECT_FALSE(FrameIsShown(Bar(hidden)));
}

TEST_F(CtlEditMultilineTest, TheWheelAndTheBarMoveTheShownLines) {
    FrameId e = Edit(u"a\nb\nc\nd\ne\nf");
    EXPECT_EQ(Lines(e), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    const Coord2f over = On(1, 20);
    struct Step {
        float wheel;       // a wheel turn, or
        uint32_t notify;   // a bar notification
        uintptr_t data;
        std::vector<std::u16string> lines;
    } steps[] = {
        {-120, 0, 0, {u"b", u"c", u"d"}},
        {-240, 0, 0, {u"c", u"d", u"e"}},  // one line per event however many notches
        {120, 0, 0, {u"b", u"c", u"d"}},
        {0, CTL_SCROLL_NOTIFY_POSITION, 3, {u"d", u"e", u"f"}},
        {0, CTL_SCROLL_NOTIFY_LINE_DOWN, 0, {u"d", u"e", u"f"}},  // nothing below
        {0, CTL_SCROLL_NOTIFY_LINE_UP, 0, {u"c", u"d", u"e"}},
        {0, CTL_SCROLL_NOTIFY_PAGE_UP, 0, {u"a", u"b", u"c"}},
        {0, CTL_SCROLL_NOTIFY_PAGE_DOWN, 0, {u"d", u"e", u"f"}},
        {0, CTL_SCROLL_NOTIFY_POSITION, 9, {u"d", u"e", u"f"}},  // past the last first line
    };
    for (const Step& s : steps) {
        if (s.wheel != 0)
            Wheel(over.x, over.y, s.wheel);
        else
            FrameNotifyParent(Bar(e), s.notify, reinterpret_cast<void*>(s.data), nullptr);
        Tick();
        EXPECT_EQ(Lines(e), s.lines) << s.wheel << " " << s.notify;
    }
    EXPECT_EQ(CtlSendMsgGet(Bar(e), CTL_SCROLL_MSG_GET_POS), 3u);
    EXPECT_FATAL(FrameNotifyParent(Bar(e), CTL_SCROLL_NOTIFY_POSITION, reinterpret_cast<void*>(intptr_t{-1}), nullptr),
                 "0<=(int)msg.notifyData");
}

TEST_F(CtlEditMultilineTest, UpAndDownKeepTheColumnAndHomeAndEndStayOnTheLine) {
    FrameId e = Edit(u"abcdef\nab\nabcdefgh\nx\ny", CTL_EDIT_STYLE_KEEP_SELECTION);
    FrameSetFocus(e);
    const Coord2f at = On(0, 50);  // after "abcde"
    Click(at.x, at.y);
    Tick();
    Press(CTL_KEY_DOWN);  // "ab" is shorter: its end
    Press(CTL_KEY_DOWN);  // back to the column
    Tick();
    Type(u"|");
    EXPECT_EQ(Text(e), u"abcdef\nab\nabcde|fgh\nx\ny");
    Press(KEY_HOME);
    Type(u"<");
    Tick();  // lines are laid out at the paint
    Press(KEY_END);
    Type(u">");
    EXPECT_EQ(Text(e), u"abcdef\nab\n<abcde|fgh>\nx\ny");
    // Down past the shown lines scrolls one line.
    Press(CTL_KEY_DOWN);
    Tick();
    EXPECT_EQ(Lines(e), (std::vector<std::u16string>{u"ab", u"<abcde|fgh>", u"x"}));
    Press(CTL_KEY_PAGE_UP);
    Tick();
    EXPECT_EQ(Lines(e).front(), u"abcdef");
}

}  // namespace

}  // namespace CtlEditMultilineTests_cpp
