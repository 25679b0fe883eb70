// The edit control's editing model: capacity and the maximum, the style filters, word
// movement, deletion, the clipboard (kept in the process without a display), the hint
// and the password's refusals.
#include "CtlEditTest.h"

#include "Base/Os/OsClipboard.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Text/TextApi.h"
#include "Support/Fatal.h"

#include <string>

namespace CtlEditTests_cpp {

namespace {

TEST_F(CtlEditTest, TheMaximumBoundsTypingPastingAndCutsAtOnce) {
    FrameId e = Edit();
    CtlEditSetText(e, std::u16string(70000, u'x').c_str());
    EXPECT_EQ(CtlEditGetTextLength(e), 65534u);  // the default maximum counts the terminator

    CtlEditSetText(e, u"abc");
    OsClipboardSetText(std::u16string(100000, u'p').c_str());
    Press(KEY_V, CTL_MOD_CTRL);
    EXPECT_EQ(CtlEditGetTextLength(e), 65534u);  // only the remaining capacity was taken
    EXPECT_EQ(Text(e).substr(0, 4), u"abcp");

    CtlEditSetText(e, u"hello");
    CtlEditSetMaxChars(e, 4);  // three characters left, caret clamped to the new end
    EXPECT_EQ(Text(e), u"hel");
    Type(u"z");  // no room
    EXPECT_EQ(Text(e), u"hel");
    Press(KEY_BACKSPACE);
    EXPECT_EQ(Text(e), u"he");

    CtlEditSetMaxChars(e, 1);
    EXPECT_EQ(Text(e), u"");
    Type(u"q");
    Press(KEY_V, CTL_MOD_CTRL);
    EXPECT_EQ(Text(e), u"");
    EXPECT_FATAL(CtlEditSetMaxChars(e, 0), "charCount >= 1");
}

TEST_F(CtlEditTest, StyleFiltersShapeTypedAndPastedText) {
    struct Case {
        uint32_t styles;
        const char16_t* typed;
        const char16_t* pasted;
        const char16_t* stored;
        const char16_t* reported;
        uint32_t length;
    } cases[] = {
        {CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA, u"ab  cd", nullptr, u"ab cd", u"ab cd", 5},
        {CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA, u" ab ", nullptr, u"ab ", u"ab", 2},
        {CTL_EDIT_STYLE_NUMERIC, nullptr, u"a1 b2", u"12", u"12", 2},
        {CTL_EDIT_STYLE_UPPERCASE | CTL_EDIT_STYLE_LOWERCASE, u"hello WORLD", nullptr, u"Hello World",
         u"Hello World", 11},
        {CTL_EDIT_STYLE_UPPERCASE, u"mixed Case", nullptr, u"MIXED CASE", u"MIXED CASE", 10},
        {CTL_EDIT_STYLE_LOWERCASE, u"MiXeD", nullptr, u"mixed", u"mixed", 5},
        {CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC, u"a-1 \u00e9", nullptr, u"a1\u00e9", u"a1\u00e9", 3},
        {CTL_EDIT_STYLE_NO_WHITESPACE, u"a b\tc", nullptr, u"abc", u"abc", 3},
        {0, u"a\tb", nullptr, u"a b", u"a b", 3},  // a control character becomes a space
        {CTL_EDIT_STYLE_NO_NEWLINE, nullptr, u"a\nb", u"a b", u"a b", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.styles);
        FrameId e = Edit(c.styles);
        if (c.typed)
            Type(c.typed);
        if (c.pasted) {
            OsClipboardSetText(c.pasted);
            Press(KEY_V, CTL_MOD_CTRL);
        }
        EXPECT_EQ(Text(e), c.reported);
        EXPECT_EQ(CtlEditGetTextLength(e), c.length);
        // What is stored shows in a plain copy of everything.
        Press(KEY_A, CTL_MOD_CTRL);
        Press(KEY_C, CTL_MOD_CTRL);
        EXPECT_EQ(Clipboard(), c.stored);
        if (c.pasted) {
            Press(KEY_END);
            EXPECT_EQ(Caret(e), std::u16string(c.stored).size());
        }
        FrameDestroy(e);
    }
}

TEST_F(CtlEditTest, KeysMoveByCharacterAndWordAndSelect) {
    FrameId e = Edit();
    CtlEditSetText(e, u"one two");
    CtlEditSetSelection(e, 1, 1);
    Press(CTL_KEY_RIGHT, CTL_MOD_CTRL);
    EXPECT_EQ(Caret(e), 4u);
    Press(CTL_KEY_LEFT, CTL_MOD_CTRL);
    EXPECT_EQ(Caret(e), 0u);
    Press(CTL_KEY_LEFT);  // stays at 0
    EXPECT_EQ(Caret(e), 0u);
    Press(KEY_END);
    Press(CTL_KEY_LEFT, CTL_MOD_SHIFT);
    Press(CTL_KEY_LEFT, CTL_MOD_SHIFT);
    Press(KEY_C, CTL_MOD_CTRL);
    EXPECT_EQ(Clipboard(), u"wo");
    Press(CTL_KEY_LEFT);  // collapses to the smaller end
    EXPECT_EQ(Caret(e), 5u);
    Press(KEY_HOME, CTL_MOD_SHIFT);
    Press(KEY_X, CTL_MOD_CTRL);
    EXPECT_EQ(Clipboard(), u"one t");
    EXPECT_EQ(Text(e), u"wo");
    Press(KEY_DELETE);
    EXPECT_EQ(Text(e), u"o");
    Press(CTL_KEY_RIGHT);
    Press(KEY_DELETE);  // nothing at the end
    EXPECT_EQ(Text(e), u"o");
    Press(CTL_KEY_RIGHT, CTL_MOD_ALT);  // Alt does nothing
    EXPECT_EQ(Caret(e), 1u);
    EXPECT_FATAL(CtlEditSetSelection(e, 2, 0), "selection.cursorIndex < m_text.Count()");
    EXPECT_FATAL(CtlEditSetSelection(e, 0, 2), "selection.selectionTermIndex < m_text.Count()");
}

TEST_F(CtlEditTest, BackspaceAtTheStartStillAnnouncesAChangeAndKeysNotify) {
    FrameId e = Edit();
    CtlEditSetText(e, u"ab");
    CtlEditSetSelection(e, 0, 0);
    m_notices.clear();
    Press(KEY_BACKSPACE);
    EXPECT_EQ(Text(e), u"ab");
    EXPECT_EQ(Changes(e), 1u);
    m_notices.clear();
    Press(CTL_KEY_ENTER);
    Press(CTL_KEY_ESCAPE);
    Press(CTL_KEY_TAB);
    std::vector<uint32_t> ids;
    for (const CtlNotice& n : Notices(e))
        if (n.notifyId >= CTL_EDIT_NOTIFY_ENTER && n.notifyId <= CTL_EDIT_NOTIFY_TAB)
            ids.push_back(n.notifyId);
    EXPECT_EQ(ids, (std::vector<uint32_t>{CTL_EDIT_NOTIFY_ENTER, CTL_EDIT_NOTIFY_ESCAPE, CTL_EDIT_NOTIFY_TAB}));

    FrameId lines = Edit(CTL_EDIT_STYLE_MULTILINE);
    CtlEditSetText(lines, u"ab");  // a multi-line control starts at 0
    Press(CTL_KEY_ENTER);
    EXPECT_EQ(Text(lines), u"\nab");
    FrameId single = Edit(CTL_EDIT_STYLE_NO_NEWLINE | CTL_EDIT_STYLE_MULTILINE);
    Press(CTL_KEY_ENTER);  // refused, still announced
    EXPECT_EQ(Text(single), u"");
    EXPECT_EQ(Notices(single).back().notifyId, CTL_EDIT_NOTIFY_ENTER);

    FrameSetFocus(e);
    CtlEditSetReadOnly(e, true);
    m_notices.clear();
    Type(u"x");
    Press(KEY_BACKSPACE);
    Press(KEY_V, CTL_MOD_CTRL);
    EXPECT_EQ(Text(e), u"ab");
    EXPECT_EQ(Changes(e), 0u);
}

TEST_F(CtlEditTest, APasswordNeverReachesTheClipboardAndAHintIsCopiedFromAnEmptyControl) {
    FrameId p = Edit(CTL_EDIT_STYLE_PASSWORD);
    Type(u"secret");
    OsClipboardSetText(u"before");
    Press(KEY_A, CTL_MOD_CTRL);
    Press(KEY_C, CTL_MOD_CTRL);
    Press(KEY_X, CTL_MOD_CTRL);
    EXPECT_EQ(Clipboard(), u"before");
    EXPECT_EQ(Text(p), u"secret");
    Tick();
    EXPECT_EQ(Strings(p), (std::vector<std::u16string>{u"******"}));

    FrameId h = Edit();
    CtlEditSetHint(h, TextEncodeId(4));
    ServeTexts();
    Tick();
    EXPECT_EQ(Strings(h), (std::vector<std::u16string>{u"Second"}));
    Press(KEY_C, CTL_MOD_CTRL);
    EXPECT_EQ(Clipboard(), u"Second");
    Type(u"x");
    Tick();
    EXPECT_EQ(Strings(h), (std::vector<std::u16string>{u"x"}));
    CtlEditSetHint(h, nullptr);
    Press(KEY_BACKSPACE);
    Tick();
    EXPECT_TRUE(Strings(h).empty());
}

TEST_F(CtlEditTest, RefusedStyleCombinationsAreFatalAtCreation) {
    struct Case {
        uint32_t styles;
        const char* message;
    } cases[] = {
        {CTL_EDIT_STYLE_ENABLE_IME | CTL_EDIT_STYLE_PASSWORD,
         "!( (*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & CTL_EDIT_STYLE_PASSWORD) )"},
        {CTL_EDIT_STYLE_MULTIWORD,
         "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && !(*msg.styles & (CTL_EDIT_STYLE_ALPHA | "
         "CTL_EDIT_STYLE_NUMERIC)) )"},
        {CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NO_WHITESPACE,
         "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & CTL_EDIT_STYLE_NO_WHITESPACE) )"},
    };
    for (Case c : cases) {
        FrameProc base = nullptr;
        uint32_t baseFlags = 0;
        void* baseParam = nullptr;
        FrameClassCreateMsg msg{0, &c.styles, nullptr, &base, &baseFlags, &baseParam};
        FrameMsgHdr hdr{0, FRAME_MSG_CLASS_CREATE, nullptr, c.styles, 0, 0};
        EXPECT_FATAL(CtlEditProc(&hdr, &msg, nullptr), c.message);
    }
    uint32_t fine = CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_NUMERIC;  // a class made with these works
    FrameId e = Make(CtlEditProc, nullptr, fine, {0, 0}, {10, 10});
    CtlEditSetText(e, u"1 2");
    EXPECT_EQ(CtlEditGetTextLength(e), 3u);
}

}  // namespace

namespace {

// The frame side: scrolling, drawing of the hint and selection, the mouse and focus. The
// test font is 10 units a character; the control's inner area is its size less 4 a side.
class CtlEditFrameTest : public CtlEditTest {
protected:
    static constexpr float kLeft = 10, kTop = 10, kInset = 4;
    FrameId Wide(float innerWidth, uint32_t styles = 0) {
        return Make(CtlEditProc, nullptr, styles, {kLeft, kTop}, {innerWidth + 2 * kInset, 28});
    }
    static float TextLeft(FrameId e) {
        std::vector<CtlTestText> texts = Texts(e);
        return texts.empty() ? -9999 : texts[0].rect.x0;
    }
    // A point on the text line, x from the inner left edge.
    static void ClickAt(float x, uint32_t doubleClick = 0) {
        Down(kLeft + kInset + x, kTop + 14, 0, 1, doubleClick);
        Up(kLeft + kInset + x, kTop + 14);
    }
};

TEST_F(CtlEditFrameTest, ALongTextScrollsByStepsSoItsEndMeetsTheRightEdgeAndHomeScrollsBack) {
    FrameId e = Wide(200);
    FrameSetFocus(e);
    CtlEditSetText(e, std::u16string(50, u'w').c_str());  // 500 units, caret at the end
    Tick();
    const float atStart = [&] {
        FrameId probe = Wide(200);
        CtlEditSetText(probe, u"w");
        Tick();
        float left = TextLeft(probe);
        FrameDestroy(probe);
        return left;
    }();
    // Stepped left by 320 (four steps of 80), then held so the end meets the right edge.
    EXPECT_FLOAT_EQ(TextLeft(e) - atStart, 200 - 500);
    Press(KEY_HOME);
    Tick();
    EXPECT_FLOAT_EQ(TextLeft(e), atStart);
    // Moving right inside the visible part does not scroll.
    for (int i = 0; i < 15; ++i)
        Press(CTL_KEY_RIGHT);
    Tick();
    EXPECT_FLOAT_EQ(TextLeft(e), atStart);
    for (int i = 0; i < 6; ++i)
        Press(CTL_KEY_RIGHT);  // caret at 210: one step of 80
    Tick();
    EXPECT_FLOAT_EQ(TextLeft(e) - atStart, -80);
}

TEST_F(CtlEditFrameTest, AFocusedEmptyControlShowsItsHintSelectedAndPlainWithoutFocus) {
    FrameId e = Wide(200);
    CtlEditSetHint(e, TextEncodeId(4));  // "Second", 60 units
    ServeTexts();
    Tick();
    EXPECT_EQ(Strings(e), (std::vector<std::u16string>{u"Second"}));
    EXPECT_TRUE(Models(e, 8).empty());
    FrameSetFocus(e);
    Tick();
    ASSERT_EQ(Models(e, 8).size(), 1u);
    EXPECT_TRUE(IsSolid(Models(e, 8)[0], 0x60A096DC));
    Quad sel = QuadOf(Models(e, 8)[0]);
    EXPECT_FLOAT_EQ(sel.rect.x1 - sel.rect.x0, 60);
    FrameSetFocus(0);
    Tick();
    EXPECT_TRUE(Models(e, 8).empty());
}

TEST_F(CtlEditFrameTest, ClicksPlaceTheCaretByCharacterMiddlesAndADoubleClickSelectsAWord) {
    FrameId e = Wide(200, CTL_EDIT_STYLE_KEEP_SELECTION);
    CtlEditSetText(e, u"one two");
    FrameSetFocus(e);
    Tick();
    struct Case {
        float x;
        uint32_t caret;
    } cases[] = {{150, 7}, {16, 2}, {14, 1}, {-2, 0}, {69, 7}, {61, 6}};
    for (const Case& c : cases) {
        ClickAt(c.x);
        EXPECT_EQ(Caret(e), c.caret) << c.x;
    }
    ClickAt(12);
    ClickAt(12, 1);
    Press(KEY_C, CTL_MOD_CTRL);
    EXPECT_EQ(Clipboard(), u"one ");
    Press(CTL_KEY_RIGHT, CTL_MOD_SHIFT);  // the caret stands after the space, the other end at 0
    Press(KEY_C, CTL_MOD_CTRL);
    EXPECT_EQ(Clipboard(), u"one t");
}

TEST_F(CtlEditFrameTest, FocusSelectsAllAndItsLossCollapsesTheSelectionAndNotifies) {
    FrameId e = Wide(200);
    CtlEditSetText(e, u"abc");
    FrameSetFocus(e);
    Press(KEY_C, CTL_MOD_CTRL);
    EXPECT_EQ(Clipboard(), u"abc");
    FrameSetFocus(0);
    std::vector<uint32_t> ids;
    for (const CtlNotice& n : Notices(e))
        ids.push_back(n.notifyId);
    EXPECT_EQ(ids, (std::vector<uint32_t>{CTL_EDIT_NOTIFY_FOCUS, CTL_EDIT_NOTIFY_BLUR}));
    FrameSetFocus(e);
    Tick();
    EXPECT_FALSE(Models(e, 8).empty());
}

}  // namespace

namespace {

// An input-method composition replaces the text while the input method is open; the
// maximum counts the text less the part being composed.
TEST_F(CtlEditTest, ACompositionReplacesTheTextOnlyWhileTheInputMethodIsOpen) {
    FrameId e = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    CtlEditSetMaxChars(e, 5);
    auto compose = [&](const std::u16string& text, uint32_t cursor, uint32_t term, uint32_t composing) {
        uint32_t clause[3] = {cursor, term, 1};
        FrameImeCompositionMsg msg{{cursor, term, 0, composing, 0}, text.c_str(), static_cast<uint32_t>(text.size()),
                                   clause, 1};
        FrMsgSend(FrameFromId(e), FRAME_MSG_IME_COMPOSITION, &msg, nullptr);
    };
    compose(u"ab", 2, 2, 1);  // closed: ignored
    EXPECT_EQ(Text(e), u"");
    EXPECT_TRUE(Notices(e).size() == 1u);  // the focus only
    uint32_t state[2] = {0, 1};
    FrMsgSend(FrameFromId(e), FRAME_MSG_IME_STATE, state, nullptr);
    compose(u"abc\u304b\u306a", 3, 5, 1);  // six characters with the terminator, two being composed
    EXPECT_EQ(Text(e), u"abc\u304b\u306a");
    EXPECT_EQ(Changes(e), 1u);
    compose(u"abcdef\u304b\u306a", 6, 8, 1);  // seven without the composition: cut to four
    EXPECT_EQ(Text(e), u"abcd");
    compose(u"abcd\u304b", 5, 4, 1);
    CtlEditSetText(e, u"x");  // ends the composition before the shorter text replaces it
    EXPECT_EQ(Text(e), u"x");
    compose(u"ab", 9, 7, 0);  // indices past the text are clamped
    Type(u"z");
    EXPECT_EQ(Text(e), u"abz");
    CtlEditSetReadOnly(e, true);
    compose(u"q", 1, 1, 1);
    EXPECT_EQ(Text(e), u"abz");
}

}  // namespace

namespace {

struct OskProvider {
    OsInputProvider base;
    std::vector<int> calls;  // 1 shown, 0 hidden
};
const OsInputProviderOps kOskOps = {
    [](OsInputProvider*, OsInputPostProc, void*) {},
    [](OsInputProvider*) { return true; },
    [](OsInputProvider* p, const int32_t*) {
        reinterpret_cast<OskProvider*>(p)->calls.push_back(1);
        return true;
    },
    [](OsInputProvider* p) { reinterpret_cast<OskProvider*>(p)->calls.push_back(0); },
};

TEST_F(CtlEditTest, TheOnScreenKeyboardShowsOnlyAfterTheFirstLayoutAndHidesOnFocusLoss) {
    OskProvider provider{{&kOskOps}, {}};
    OsInputRegisterProvider(&provider.base, 0);
    Edit();  // the flag is off: nothing is asked
    Tick();
    FrameSetFocus(0);
    EXPECT_TRUE(provider.calls.empty());
    CtlEditEnableOnScreenKeyboard(true);
    FrameId e = Edit();  // focused before its first layout
    EXPECT_TRUE(provider.calls.empty());
    Tick();
    EXPECT_EQ(provider.calls, (std::vector<int>{1}));
    FrameSetFocus(0);
    EXPECT_EQ(provider.calls, (std::vector<int>{1, 0}));
    FrameSetFocus(e);  // laid out now: at once
    EXPECT_EQ(provider.calls, (std::vector<int>{1, 0, 1}));
    // The pad's accept action asks for it too and is taken when it shows.
    FrameSetFocus(0);
    FrameGamepadNavMsg nav{0, 1, 0};
    uint32_t taken = 0;
    FrMsgSend(FrameFromId(e), FRAME_MSG_GAMEPAD_NAV, &nav, &taken);
    EXPECT_EQ(taken, 1u);
    EXPECT_EQ(provider.calls, (std::vector<int>{1, 0, 1, 0, 1}));
    FrameDestroy(e);  // a shown keyboard goes with the control
    EXPECT_EQ(provider.calls, (std::vector<int>{1, 0, 1, 0, 1, 0}));
    CtlEditEnableOnScreenKeyboard(false);
    OsInputUnregisterProvider(&provider.base);
}

}  // namespace

}  // namespace CtlEditTests_cpp
