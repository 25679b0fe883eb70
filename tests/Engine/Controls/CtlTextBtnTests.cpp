// Text button and selectable text: clicks on release, held keys, text limits, selection
// requests and activation, highlight drawing, and the numeric compare.
#include "CtlTest.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Frame/FrText.h"
#include "fakes/TestFont.h"

namespace CtlTextBtnTests_cpp {

namespace {

// Puts clickable text and selectable items through pointer, key and message input and checks their
// notices, drawn colours and measured sizes. Link and Item create a control, set its text and run
// a tick, so it is painted before a test acts. A link reports its clicks, while an item only asks
// to be selected and changes state when a message tells it to. The closing tests compare texts
// with numbers in them, first through the bare function and then through two items.
constexpr float X = 150, Y = 110;  // inside a control made at {100, 100} of {100, 20}
constexpr float OUT_X = 400;

class CtlTextBtnTest : public CtlTest {
protected:
    FrameId Link(uint32_t styles = 0) {
        FrameId id = Make(CtlTextBtnProc, nullptr, styles, {100, 100}, {100, 20});
        CtlTextBtnSetText(id, u"link", 100);
        Tick();
        return id;
    }
    FrameId Item(uint32_t styles, const char16_t* text, Coord2f pos = {100, 100}) {
        FrameId id = Make(CtlTextSelectableProc, nullptr, styles, pos, {100, 20});
        FrameSendMsg(id, CTL_TEXTSEL_MSG_SET_TEXT, const_cast<char16_t*>(text), nullptr);
        Tick();
        return id;
    }
    std::vector<uint32_t> Ids(FrameId child) {
        std::vector<uint32_t> ids;
        for (const CtlNotice& n : Notices(child))
            ids.push_back(n.notifyId);
        return ids;
    }
};

TEST_F(CtlTextBtnTest, ALinkClicksOnReleaseOverItOnly) {
    FrameId link = Link();
    Move(X, Y);
    Down(X, Y);
    Move(OUT_X, Y, 1);
    Up(OUT_X, Y);
    // Hovering may or may not have been reported, so both outcomes pass; a click notice would fail
    // either way.
    EXPECT_TRUE(Ids(link).empty() || Ids(link) == std::vector<uint32_t>{CTL_TEXTBTN_NOTIFY_HOVER});
    m_notices.clear();
    Move(X, Y);
    Down(X, Y, 0, 1, 1);
    Up(X, Y);
    // The press was flagged as a double click, yet the click sent on release carries 0 in its
    // result field.
    EXPECT_EQ(Notices(link).back(), (CtlNotice{link, CTL_TEXTBTN_NOTIFY_CLICKED, 0, 0}));
    // With NOTIFY_ON_PRESS the press clicks, carrying its double-click flag.
    m_notices.clear();
    FrameId early = Make(CtlTextBtnProc, nullptr, CTL_TEXTBTN_STYLE_NOTIFY_ON_PRESS, {100, 200}, {100, 20});
    CtlTextBtnSetText(early, u"now", 100);
    Tick();
    Move(X, 210);
    Down(X, 210, 0, 1, 1);
    Up(X, 210);
    // Hover notices are filtered out. Exactly one click must remain, which shows that the release
    // adds no second one.
    std::vector<CtlNotice> clicks;
    for (const CtlNotice& n : Notices(early))
        if (n.notifyId == CTL_TEXTBTN_NOTIFY_CLICKED)
            clicks.push_back(n);
    EXPECT_EQ(clicks, (std::vector<CtlNotice>{{early, CTL_TEXTBTN_NOTIFY_CLICKED, 0, 1}}));
}

TEST_F(CtlTextBtnTest, AHeldEnterClicksOnceOnRelease) {
    FrameId link = Link(CTL_STYLE_TAB_STOP);
    FrameSetFocus(link);
    Key(CTL_KEY_ENTER);
    Key(CTL_KEY_ENTER, 0, 1);
    Key(CTL_KEY_ENTER, 0, 1);
    // Neither the first key press nor its repeats notify; the click waits for the key to come up.
    EXPECT_TRUE(Notices(link).empty());
    KeyUp(CTL_KEY_ENTER);
    EXPECT_EQ(Ids(link), (std::vector<uint32_t>{CTL_TEXTBTN_NOTIFY_CLICKED}));
    // The click message is ignored while the key holds the link down.
    Key(CTL_KEY_SPACE);
    CtlSendMsgNone(link, CTL_TEXTBTN_MSG_CLICK);
    EXPECT_EQ(Ids(link).size(), 1u);
    KeyUp(CTL_KEY_SPACE);
    CtlSendMsgNone(link, CTL_TEXTBTN_MSG_CLICK);
    // One click from Enter, one from releasing Space and one from the message sent after that make
    // three.
    EXPECT_EQ(Ids(link).size(), 3u);
}

TEST_F(CtlTextBtnTest, TextIsCutToItsMaximumAndDrawnInTheHoverColour) {
    FrameId link = Link();
    CtlTextBtnSetText(link, u"abcde", 3);
    EXPECT_EQ(CtlSendMsg88Get(link), 3u);
    char16_t buffer[8];
    CtlTextBtnGetText(link, buffer, 8);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    CtlTextBtnGetText(link, buffer, 3);  // the buffer holds two and the terminator
    EXPECT_EQ(std::u16string(buffer), u"ab");
    Tick();
    EXPECT_EQ(Texts(link).at(0).color, 0xFF64BEEBu);
    // The hover notice comes with the move, but the new colour is only drawn by the following
    // Tick.
    Move(X, Y);
    Tick();
    EXPECT_EQ(Texts(link).at(0).color, 0xFF78D2FFu);
    EXPECT_EQ(Ids(link), (std::vector<uint32_t>{CTL_TEXTBTN_NOTIFY_HOVER}));
}

TEST_F(CtlTextBtnTest, ASelectableItemAsksToBeSelectedAndActivates) {
    FrameId item = Item(0, u"line");
    Click(X, Y);
    EXPECT_EQ(Ids(item), (std::vector<uint32_t>{CTL_TEXTSEL_NOTIFY_SELECT_REQUEST, CTL_TEXTSEL_NOTIFY_ACTIVATE}));
    EXPECT_EQ(CtlSendMsg88GetOr0(item), 0u);  // it never selects itself
    // Selection is the owner's decision: the request changed nothing, and this message is what
    // selects the item. The pointer still rests on it after the click, so the highlight is the
    // hovered one.
    CtlSendMsgNone(item, CTL_TEXTSEL_MSG_SELECT);
    Tick();
    ASSERT_EQ(Models(item, 0).size(), 1u);
    EXPECT_TRUE(IsSolid(Models(item, 0)[0], 0xFF969696));  // selected and hovered
    Move(OUT_X, Y);
    Tick();
    EXPECT_TRUE(IsSolid(Models(item, 0).at(0), 0xFF808080));
    m_notices.clear();
    Click(X, Y);
    // An item that is already selected sends no further request and only activates.
    EXPECT_EQ(Ids(item), (std::vector<uint32_t>{CTL_TEXTSEL_NOTIFY_ACTIVATE}));
    // Disabling the selected item asks its list to deselect it; text turns grey.
    m_notices.clear();
    FrameEnable(item, 0);
    EXPECT_EQ(Ids(item), (std::vector<uint32_t>{CTL_TEXTSEL_NOTIFY_DESELECT_REQUEST}));
    Tick();
    EXPECT_EQ(Texts(item).at(0).color, 0xFF808080u);
}

TEST_F(CtlTextBtnTest, AnUnselectableItemIgnoresPressesAndDrawsNoHighlight) {
    FrameId item = Item(CTL_TEXTSEL_STYLE_ACTIVATE_ON_RELEASE, u"line");
    CtlSendMsg91Arg(item, 0);
    Move(X, Y);
    // Painting while the pointer is over the item matters: a hover highlight would show up in
    // layer 0 now.
    Tick();
    Click(X, Y);
    EXPECT_TRUE(Notices(item).empty());
    EXPECT_TRUE(Models(item, 0).empty());
    // Selectable again: the press only asks for selection, the release activates.
    CtlSendMsg91Arg(item, 1);
    // No move is needed, since the earlier click left the pointer over the item.
    Down(X, Y);
    EXPECT_EQ(Ids(item), (std::vector<uint32_t>{CTL_TEXTSEL_NOTIFY_SELECT_REQUEST}));
    Up(X, Y);
    EXPECT_EQ(Ids(item).back(), uint32_t{CTL_TEXTSEL_NOTIFY_ACTIVATE});
}

TEST_F(CtlTextBtnTest, TheSameTextDoesNotRedrawAndTheNumberColumnComesFirst) {
    FrameId item = Item(CTL_TEXTSEL_STYLE_SINGLE_LINE, u"name");
    // The font's log counts the models built so far. Setting an equal text must leave the count
    // unchanged after a Tick, so nothing was laid out again.
    const size_t built = TestFontGetLog().models.size();
    FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_TEXT, const_cast<char16_t*>(u"name"), nullptr);
    Tick();
    EXPECT_EQ(TestFontGetLog().models.size(), built);
    CtlTextSelectableSetNumber(item, 12, 30);
    Tick();
    std::vector<CtlTestText> texts = Texts(item);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, u"12");
    EXPECT_EQ(texts[1].text, u"name");
    EXPECT_EQ(texts[1].rect.x0, texts[0].rect.x0 + 30);
    Coord2f size;
    FrameMeasure(&size, item, Coord2f{0, 0});
    // The four letters of "name" take 40, that is 10 each in the test font.
    EXPECT_EQ(size.x, 30 + 40 + 2);  // column, text, insets 1 + 1
    TArray<char16_t> text;
    CtlTextSelectableGetText(item, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"name");
    // Without text a single-line item still measures one line.
    FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_TEXT, nullptr, nullptr);
    // Number -1 with width 0 takes the column away again, leaving only the line height and the
    // insets of 1 above and below.
    CtlTextSelectableSetNumber(item, -1, 0);
    FrameMeasure(&size, item, Coord2f{0, 0});
    EXPECT_EQ(size.y, FrameGetFontHeight(item) + 2);
}

TEST(CtlTextCompareNumericTest, DigitRunsCompareByValueWhereTheTextsAgree) {
    struct Case {
        const char16_t *a, *b;
        int want;
    };
    // Plain text order would put "item10" before "item9"; by value 9 is below 10, so the first
    // case gives -1. The text around the numbers counts for more: "a2b" against "a10a" gives 1
    // because b follows a, although 2 is below 10. Numbers are capped at 4294967295, so 4294967296
    // compares equal to it.
    const Case cases[] = {
        {u"item9", u"item10", -1}, {u"item10", u"item9", 1}, {u"a2", u"a02", 0},   {u"a2b", u"a10a", 1},
        {u"abc", u"abd", -1},      {u"", u"", 0},            {u"a", u"", 1},       {u"x0x10", u"x0x9", 1},
        {u"v08", u"v8", 1},  // "08" reads as octal 0, leaving its 8 against the end
        {u"n999999999", u"n1000000000", -1}, {u"n123456789x", u"n123456789y", -1},
        {u"n4294967296", u"n4294967295", 0},  // past 32 bits a number reads as the largest
        {u"n10000000000", u"n9999999999", 0},
    };
    for (const Case& c : cases) {
        // Copies for the failure message only: each character is narrowed to a char, which is
        // enough for these ASCII texts.
        std::u16string a(c.a), b(c.b);
        EXPECT_EQ(CtlTextCompareNumeric(c.a, c.b), c.want) << std::string(a.begin(), a.end()) << " "
                                                           << std::string(b.begin(), b.end());
    }
}

TEST_F(CtlTextBtnTest, ItemsSortByTheirTexts) {
    FrameId a = Item(0, u"item10"), b = Item(0, u"item9", {100, 200});
    // The answer depends on the argument order: true for item10 against item9, false when they are
    // swapped.
    EXPECT_TRUE(CtlTextSelectableCompare(a, b));
    EXPECT_FALSE(CtlTextSelectableCompare(b, a));
}

}  // namespace

}  // namespace CtlTextBtnTests_cpp
