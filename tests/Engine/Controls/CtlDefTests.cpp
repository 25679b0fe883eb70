// Control conventions: Tab walks and focus inside dialogs, dialog enabling, the wheel
// accumulator, the instance accessor and the decoded-text record.
#include "CtlTest.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Text/TextApi.h"
#include "Support/Fatal.h"

#include <ostream>
#include <string>
#include <vector>

namespace CtlDefTests_cpp {

namespace {

constexpr uint32_t TAB = CTL_KEY_TAB;

class CtlDefTest : public CtlTest {
protected:
    FrameId Dialog(FrameId parent = 0) { return Make(CtlDefDlgProc, nullptr, 0, {0, 0}, {400, 400}, parent); }
    FrameId Control(FrameId parent, uint32_t styles = CTL_STYLE_TAB_STOP) {
        return Make(CtlDefProc, nullptr, styles, {10, 10}, {20, 20}, parent);
    }
    static FrameId TabFrom(FrameId focus, uint32_t modifiers = 0) {
        FrameSetFocus(focus);
        Press(TAB, modifiers);
        return FrameGetFocus();
    }
};

TEST_F(CtlDefTest, TabWithTheOnlyTabStopFocusedComesBackToIt) {
    FrameId dialog = Dialog();
    FrameId only = Control(dialog);
    Control(dialog, 0);  // offered but no tab stop
    EXPECT_EQ(TabFrom(only), only);
    EXPECT_EQ(TabFrom(only, CTL_MOD_SHIFT), only);
}

TEST_F(CtlDefTest, WithoutADialogAncestorTabDoesNotNavigate) {
    FrameId a = Control(0), b = Control(0);
    EXPECT_EQ(TabFrom(a), a);
    EXPECT_TRUE(FrameHasFocus(a));
    EXPECT_EQ(TabFrom(b), b);
}

TEST_F(CtlDefTest, TheWalkSkipsHiddenDisabledAndPlainControlsAndWrapsInsideTheDialog) {
    FrameId dialog = Dialog();
    FrameId a = Control(dialog);
    FrameId disabled = Control(dialog);
    FrameEnable(disabled, 0);
    FrameId hidden = Control(dialog);
    FrameShow(hidden, 0);
    Control(dialog, 0);
    // A group that is no tab stop itself: its descendants come before it.
    FrameId group = Control(dialog, 0);
    FrameId inner = Control(group);
    // A tab stop inside a disabled group is skipped too.
    FrameId off = Control(dialog, 0);
    Control(off);
    FrameEnable(off, 0);
    FrameId last = Control(dialog);
    struct Case {
        const char* name;
        FrameId from;
        uint32_t modifiers;
        FrameId want;
    };
    const Case cases[] = {
        {"forward into a group", a, 0, inner},
        {"out of the group", inner, 0, last},
        {"wraps to the first", last, 0, a},
        {"Shift+Tab walks back and wraps", a, CTL_MOD_SHIFT, last},
        {"Shift+Tab into the group", last, CTL_MOD_SHIFT, inner},
        {"Ctrl+Tab never navigates", a, CTL_MOD_CTRL, a},
        {"Alt+Tab never navigates", a, CTL_MOD_ALT, a},
        {"Ctrl+Shift+Tab never navigates", a, CTL_MOD_CTRL | CTL_MOD_SHIFT, a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TabFrom(c.from, c.modifiers), c.want);
    }
}

TEST_F(CtlDefTest, TheWalkNeverLeavesANestedDialog) {
    FrameId outer = Dialog();
    FrameId before = Control(outer);
    FrameId inner = Dialog(outer);
    FrameId x = Control(inner), y = Control(inner);
    FrameId after = Control(outer);
    // Inside the inner dialog the walk wraps there; from outside it enters the dialog's
    // children like any sibling's.
    EXPECT_EQ(TabFrom(y), x);
    EXPECT_EQ(TabFrom(x, CTL_MOD_SHIFT), y);
    EXPECT_EQ(TabFrom(before), x);
    EXPECT_EQ(TabFrom(after, CTL_MOD_SHIFT), y);
    EXPECT_EQ(TabFrom(after), before);
}

TEST_F(CtlDefTest, DisablingADialogSparesItsPopupChildren) {
    FrameId dialog = Dialog();
    FrameId child = Control(dialog);
    FrameId grandchild = Control(child);
    FrameId popup = Make(CtlDefProc, nullptr, FRAME_STYLE_POPUP, {0, 0}, {50, 50}, dialog);
    FrameId insidePopup = Control(popup);
    FrameEnable(dialog, 0);
    EXPECT_FALSE(FrameIsEnabled(child));
    EXPECT_FALSE(FrameIsEnabled(grandchild));
    EXPECT_TRUE(FrameIsEnabled(popup));
    EXPECT_TRUE(FrameIsEnabled(insidePopup));
    FrameEnable(dialog, 1);
    EXPECT_TRUE(FrameIsEnabled(child));
    EXPECT_TRUE(FrameIsEnabled(grandchild));
}

TEST_F(CtlDefTest, ADialogPassesTheFocusToItsFirstTabStopOrClearsIt) {
    FrameId dialog = Dialog();
    Control(dialog, 0);
    FrameId stop = Control(dialog);
    FrameSetFocus(dialog);
    EXPECT_EQ(FrameGetFocus(), stop);
    FrameId empty = Dialog();
    Control(empty, 0);
    FrameSetFocus(empty);
    EXPECT_EQ(FrameGetFocus(), 0u);
    FrameDestroy(empty);
    // A press in a dialog whose focus lies outside it focuses its first tab stop.
    FrameId other = Control(0);
    FrameSetFocus(other);
    Tick();
    Click(200, 300);
    EXPECT_EQ(FrameGetFocus(), stop);
}

TEST_F(CtlDefTest, ALeftPressFocusesATabStop) {
    FrameId stop = Make(CtlDefProc, nullptr, CTL_STYLE_TAB_STOP, {100, 100}, {50, 50});
    FrameId plain = Make(CtlDefProc, nullptr, 0, {300, 100}, {50, 50});
    Tick();
    Click(320, 120);
    EXPECT_EQ(FrameGetFocus(), 0u);
    Down(120, 120, 2, 4);  // the right button
    Up(120, 120, 2, 0);
    EXPECT_EQ(FrameGetFocus(), 0u);
    Click(120, 120);
    EXPECT_EQ(FrameGetFocus(), stop);
    (void)plain;
}

TEST(CtlWheelAccumTest, WholeNotchesComeOutAndTheRestStays) {
    struct Case {
        float adds[2];
        float want[2];
        float kept;
    };
    const Case cases[] = {
        {{60, 60}, {0, 120}, 0},
        {{60, -60}, {0, 0}, -60},  // the turn resets what was kept
        {{250, 0}, {240, 0}, 10},
        {{-250, 0}, {-240, 0}, -10},
    };
    for (const Case& c : cases) {
        CtlWheelAccum accum;
        CtlWheelAccumInit(&accum, -120, CTL_WHEEL_RESET_ON_TURN);
        EXPECT_EQ(accum.notch, 120);
        EXPECT_EQ(CtlWheelAccumAdd(&accum, c.adds[0]), c.want[0]);
        EXPECT_EQ(CtlWheelAccumAdd(&accum, c.adds[1]), c.want[1]);
        EXPECT_EQ(accum.amount, c.kept);
    }
    // Without the reset flag a turn nets against what was kept.
    CtlWheelAccum plain;
    CtlWheelAccumInit(&plain, 120, 0);
    CtlWheelAccumAdd(&plain, 100);
    EXPECT_EQ(CtlWheelAccumAdd(&plain, -40), 0);
    EXPECT_EQ(plain.amount, 60);
}

TEST(CtlInstanceTest, TheAccessorNamesWhatIsMissing) {
    FrameMsgHdr hdr{1, FRAME_MSG_PAINT, nullptr, 0, 0, 0};
    EXPECT_FATAL(CtlInstanceGet(&hdr), "hdr.param");
    void* slot = nullptr;
    hdr.param = &slot;
    EXPECT_FATAL(CtlInstanceGet(&hdr), "*hdr.param");
    int record = 0;
    slot = &record;
    EXPECT_EQ(CtlInstanceGet<int>(&hdr), &record);
}

TEST(CtlDecodedTextTest, LiteralCodedAndDecodedPartsShareOneArray) {
    CtlDecodedText text;
    EXPECT_EQ(CtlTextReadable(text), nullptr);
    CtlTextStoreLiteral(&text, 0, u"abcdef", 3);
    EXPECT_EQ(std::u16string(CtlTextReadable(text)), u"abc");
    EXPECT_EQ(text.decodedIndex, 0);
    // A coded text waiting for its display text, then the display text after it.
    text.chars.Assign(u"\x0101\x0000", 2);
    text.decodedIndex = -1;
    EXPECT_EQ(CtlTextReadable(text), nullptr);
    CtlTextStoreDecoded(&text, u"shown");
    EXPECT_EQ(text.decodedIndex, 2);
    EXPECT_EQ(std::u16string(CtlTextReadable(text)), u"shown");
    EXPECT_EQ(std::u16string(CtlTextStored(text)), u"\x0101");
    CtlTextClear(&text, 0);
    EXPECT_EQ(CtlTextStored(text), nullptr);
    EXPECT_EQ(text.decodedIndex, -1);
}

// The controls that keep their text in the decoded-text record, each told to show a literal
// text (or none: null) in place of a coded one.
struct ReplacedText {
    const char* name;
    FrameProc proc;
    void (*setCoded)(FrameId, const char16_t*);
    void (*setLiteral)(FrameId, const char16_t*);
    const char16_t* literal;
};
void PrintTo(const ReplacedText& c, std::ostream* out) {
    *out << c.name;
}
void SelectableCoded(FrameId id, const char16_t* coded) {
    FrameSendMsg(id, CTL_TEXTSEL_MSG_SET_CODED_TEXT, const_cast<char16_t*>(coded), nullptr);
}
void SelectableLiteral(FrameId id, const char16_t* text) {
    FrameSendMsg(id, CTL_TEXTSEL_MSG_SET_TEXT, const_cast<char16_t*>(text), nullptr);
}
void TextBtnLiteral(FrameId id, const char16_t* text) {
    CtlTextBtnSetText(id, text, 100);
}
const ReplacedText kReplacedTexts[] = {
    {"StaticText", CtlTextProc, CtlTextSetCodedText, CtlTextSetText, u"plain"},
    {"StaticTextEmptied", CtlTextProc, CtlTextSetCodedText, CtlTextSetText, u""},
    {"Button", CtlBtnProc, CtlBtnSetCodedText, CtlBtnSetText, u"plain"},
    {"TextButton", CtlTextBtnProc, CtlTextBtnSetCodedText, TextBtnLiteral, u"plain"},
    {"SelectableText", CtlTextSelectableProc, SelectableCoded, SelectableLiteral, u"plain"},
    {"SelectableTextCleared", CtlTextSelectableProc, SelectableCoded, SelectableLiteral, nullptr},
};

// Each case in a fixture of its own: its string file has not been read yet.
class CtlReplacedTextTest : public CtlTest, public ::testing::WithParamInterface<ReplacedText> {};

// Strings come from files: a coded text set first may still be decoding when the control is
// given a literal text (or none). Its display text, arriving later, must not replace the
// newer text: what the control shows and measures would depend on which came first.
TEST_P(CtlReplacedTextTest, ALiteralTextStaysWhenTheCodedTextItReplacedDecodesLater) {
    const ReplacedText& c = GetParam();
    const FrameId id = Make(c.proc, nullptr, 0, {10, 10}, {200, 20});
    c.setCoded(id, TextEncodeId(4));
    Tick();
    EXPECT_TRUE(Strings(id).empty());  // still decoding
    c.setLiteral(id, c.literal);
    Tick();
    Coord2f before;
    FrameMeasure(&before, id, Coord2f{0, 0});
    ServeTexts();
    Tick();
    const std::vector<std::u16string> shown =
        c.literal && *c.literal ? std::vector<std::u16string>{c.literal} : std::vector<std::u16string>{};
    EXPECT_EQ(Strings(id), shown);
    Coord2f after;
    FrameMeasure(&after, id, Coord2f{0, 0});
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    // A coded text set again still decodes (the string is read now: at once).
    c.setCoded(id, TextEncodeId(5));
    Tick();
    EXPECT_EQ(Strings(id), std::vector<std::u16string>{u"item"});
}

INSTANTIATE_TEST_SUITE_P(Controls, CtlReplacedTextTest, ::testing::ValuesIn(kReplacedTexts),
                         [](const ::testing::TestParamInfo<ReplacedText>& info) { return info.param.name; });

}  // namespace

}  // namespace CtlDefTests_cpp
