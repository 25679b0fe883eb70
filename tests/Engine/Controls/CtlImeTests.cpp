// The edit control with the input method: device commands at focus changes, the candidate
// and reading windows it hangs at its caret, the runs it draws under the composition; and
// the two windows on their own.
#include "CtlTest.h"

#include "Base/Os/Ime/Ime.h"
#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrText.h"
#include "Support/Fatal.h"
#include "fakes/FakeIme.h"

#include <string>

namespace CtlImeTests_cpp {

namespace {

// Input-method commands go through the frame system's device to the recording back end.
class CtlImeTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // Drops what the base SetUp recorded, so Commands() counts from the test's first own step.
        m_fake.Clear();
    }
    // The input-method commands sent so far: {command, arg1, arg2}.
    std::vector<std::array<uint32_t, 3>> Commands() const {
        std::vector<std::array<uint32_t, 3>> out;
        // The fake keeps records of many kinds, so the list is filtered to DDI_CMD_IME and copied
        // out word by word; the order of sending is kept, and the tests compare whole sequences.
        for (const FakeGrRecord& r : m_fake.Records(DDI_CMD_IME)) {
            DdiCmdIme cmd = r.As<DdiCmdIme>();
            out.push_back({cmd.command, cmd.arg1, cmd.arg2});
        }
        return out;
    }
    // Leaves the arguments out, for tests where the order of commands matters and not their
    // operands.
    std::vector<uint32_t> CommandIds() const {
        std::vector<uint32_t> out;
        for (const auto& c : Commands())
            out.push_back(c[0]);
        return out;
    }
    // Goes straight to the frame with a null result, so it suits messages whose answer nobody
    // reads.
    static void Send(FrameId f, uint32_t msgId, void* data) { FrMsgSend(FrameFromId(f), msgId, data, nullptr); }
    // The tests call this after giving the edit the focus and before Compose().
    static void Open(FrameId e) {
        uint32_t state[2] = {0, 1};
        Send(e, FRAME_MSG_IME_STATE, state);
    }
    // Takes clauses as a flat list of triples: first character, end character (exclusive),
    // attribute. The count sent is the size divided by 3, so {2, 3, 1, 3, 4, 0} is two clauses,
    // characters 2 and 3. The term passed by the callers equals the text length. The message
    // borrows the pointers of text and clauses, which live until the send returns.
    static void Compose(FrameId e, const std::u16string& text, uint32_t cursor, uint32_t term,
                        std::vector<uint32_t> clauses) {
        FrameImeCompositionMsg msg{{cursor, term, 0, 1, 0}, text.c_str(), static_cast<uint32_t>(text.size()),
                                   clauses.data(), static_cast<uint32_t>(clauses.size() / 3)};
        Send(e, FRAME_MSG_IME_COMPOSITION, &msg);
    }
};

// A candidate record: the header words, then the page's strings.
struct Candidates {
    FrameImeCandidatesMsg msg{};
    std::u16string strings;
    // The message points into the strings member, so the object has to outlive the send and must
    // not be copied: a copy's msg.data would still point at the first object's buffer. A selected
    // of -1, stored as an unsigned word, stands for no selection.
    Candidates(uint32_t vertical, uint32_t count, int32_t selected, uint32_t pageStart, uint32_t pageSize,
               uint32_t curPageSize) {
        msg.header[0] = vertical;
        msg.header[1] = count;
        msg.header[2] = 1;
        msg.header[3] = static_cast<uint32_t>(selected);
        msg.header[4] = pageStart;
        msg.header[5] = pageSize;
        msg.header[6] = curPageSize;
        // Character by character: gcc 12 at -O3 takes `u"c" + std::u16string&&` for an
        // overlapping copy (-Wrestrict, a false positive).
        for (uint32_t i = 0; i < curPageSize; ++i) {
            // Candidate n is 'c' and the letter n % 26, then a terminator. With pageStart 9 and
            // three entries the buffer holds "cj", "ck" and "cl", three characters apiece, so a
            // test can tell from the text which candidate landed in a slot.
            strings += u'c';
            strings += static_cast<char16_t>(u'a' + (pageStart + i) % 26);
            strings += u'\0';
        }
        // Taken after the loop, because appending may move the buffer.
        msg.data = strings.c_str();
    }
};

// The reading message with its cells: one character and a terminator per reading, so "ab" becomes
// 'a', 0, 'b', 0. The count in the header is that of the readings (2), not the length of the
// buffer (4). As with Candidates, msg.data points into the object itself.
struct Readings {
    FrameImeReadingMsg msg{};
    std::u16string cells;
    Readings(uint32_t horizontal, const std::u16string& readings, int32_t selected) {
        msg.header[0] = horizontal;
        msg.header[1] = static_cast<uint32_t>(readings.size());
        msg.header[2] = static_cast<uint32_t>(selected);
        for (char16_t ch : readings) {
            cells += ch;
            cells += u'\0';
        }
        msg.data = cells.c_str();
    }
};

TEST_F(CtlImeTest, LosingFocusMidCompositionCancelsItClosesBothWindowsAndNotifies) {
    FakeImeReset();
    // The fake back end records the text rectangles read through FakeIme() further down. It goes
    // in before the focus change and is taken out at the end, so later tests don't run against it.
    ImeSetBackend(FakeImeBackend(false));
    FrameId e = Make(CtlEditProc, nullptr, CTL_EDIT_STYLE_ENABLE_IME, {10, 100}, {400, 28});
    FrameSetFocus(e);
    EXPECT_EQ(CommandIds(), (std::vector<uint32_t>{1}));  // switched on
    Open(e);
    // Three characters with the cursor at 2; the one clause covers character 2 alone.
    Compose(e, u"ab\u304b", 2, 3, {2, 3, 1});
    Candidates cands(0, 3, 0, 0, 3, 3);
    Send(e, FRAME_MSG_IME_CANDIDATES_OPEN, &cands.msg);
    Readings reading(1, u"ab", 0);
    Send(e, FRAME_MSG_IME_READING, &reading.msg);
    Tick();
    FrameId cand = FrameGetChild(e, CTL_EDIT_CHILD_IME_CANDIDATES);
    FrameId read = FrameGetChild(e, CTL_EDIT_CHILD_IME_READING);
    ASSERT_TRUE(cand && read);
    // Both hang under the caret (after "ab\u304b", 30 units in), the reading first, then
    // the candidates at its right; the input method hears where the caret stands.
    Coord2f readPos{}, readSize{}, candPos{}, candSize{};
    FrameGetPlacement(read, &readPos, &readSize, nullptr, nullptr);
    FrameGetPlacement(cand, &candPos, &candSize, nullptr, nullptr);
    // y grows upwards, so position plus height is a window's top edge, and 0 puts that edge at the
    // bottom of the edit.
    EXPECT_FLOAT_EQ(readPos.y + readSize.y, 0);
    EXPECT_FLOAT_EQ(candPos.y + candSize.y, 0);
    EXPECT_FLOAT_EQ(candPos.x, readPos.x + readSize.x);
    ASSERT_FALSE(FakeIme().textRects.empty());
    const auto rect = FakeIme().textRects.back();
    // Pixels from the top of the root: the edit's inner area runs from 104 to 124 up.
    const float screen = FrameGetScreenSize().y;
    // The rectangle counts y downwards, so the values are flipped against the screen height: word
    // 3 is the lower edge (104 up) and word 1 the upper one (124 up). Words 0 and 2 are left and
    // right, 2 apart.
    EXPECT_EQ(rect[3], static_cast<int32_t>(screen - 104 + 0.5f));
    EXPECT_EQ(rect[1], static_cast<int32_t>(screen - 124));
    EXPECT_EQ(rect[2] - rect[0], 2);

    // Forgets the notices of the set-up steps, so the list compared below holds those of the focus
    // loss alone.
    m_notices.clear();
    FrameSetFocus(0);
    // The 1 is from gaining the focus; losing it adds 5, 2 and 0, in that order. The 0 is the
    // switch-off that destruction also sends at the end, where no composition is open and neither
    // 5 nor 2 comes before it.
    EXPECT_EQ(CommandIds(), (std::vector<uint32_t>{1, 5, 2, 0}));
    EXPECT_FALSE(FrameGetChild(e, CTL_EDIT_CHILD_IME_CANDIDATES));
    EXPECT_FALSE(FrameGetChild(e, CTL_EDIT_CHILD_IME_READING));
    std::vector<uint32_t> ids;
    for (const CtlNotice& n : Notices(e))
        ids.push_back(n.notifyId);
    // The change is told before the blur, so a parent that reads the text on blur has already
    // heard of it.
    EXPECT_EQ(ids, (std::vector<uint32_t>{CTL_EDIT_NOTIFY_CHANGED, CTL_EDIT_NOTIFY_BLUR}));
    // Without the input method a composition is ignored; a new focus switches it on again.
    Compose(e, u"zz", 2, 2, {});
    // The three characters of the first composition are still in the text after the focus loss;
    // "zz" would have made the length differ.
    EXPECT_EQ(CtlEditGetTextLength(e), 3u);
    FrameSetFocus(e);
    FrameDestroy(e);  // destruction switches it off without notifying
    EXPECT_EQ(CommandIds(), (std::vector<uint32_t>{1, 5, 2, 0, 1, 0}));
    ImeSetBackend(nullptr);
    FakeImeReset();
}

TEST_F(CtlImeTest, AClickDuringACompositionCompletesItAndReadOnlyToo) {
    FrameId e = Make(CtlEditProc, nullptr, CTL_EDIT_STYLE_ENABLE_IME, {10, 100}, {200, 28});
    FrameSetFocus(e);
    Open(e);
    Compose(e, u"\u304b", 0, 1, {0, 1, 0});
    Tick();
    // The point lies inside the edit, which covers 10 to 210 across and 100 to 128 up.
    Click(60, 114);
    EXPECT_EQ(CommandIds(), (std::vector<uint32_t>{1, 6}));
    // The test sends no message that ends the composition after the click, and going read-only
    // issues 6 a second time.
    CtlEditSetReadOnly(e, true);
    EXPECT_EQ(CommandIds(), (std::vector<uint32_t>{1, 6, 6}));
    CtlEditSetReadOnly(e, false);  // nothing left to complete
    EXPECT_EQ(CommandIds(), (std::vector<uint32_t>{1, 6, 6}));
}

// Runs of classes 1 and 2 and the clauses of each attribute are quads on layer 4 in their
// colours (class 2 draws nothing by default); setting the same classes again changes nothing.
TEST_F(CtlImeTest, CharacterClassesAndClausesDrawRunsUnderTheText) {
    FrameId e = Make(CtlEditProc, nullptr, CTL_EDIT_STYLE_ENABLE_IME, {10, 100}, {208, 28});
    CtlEditSetText(e, u"abcdef");
    // One class per character: b and c are class 1, d is class 2, f is class 1. As class 2 draws
    // nothing, two runs remain: "bc", 20 wide at 10 units a character, and "f", 10 wide.
    const uint32_t classes[6] = {0, 1, 1, 2, 0, 1};
    CtlSendMsg87Pair(e, 6, reinterpret_cast<uintptr_t>(classes));
    Tick();
    struct Run {
        uint32_t color;
        float x0, x1;
    };
    // Picks from layer 4 the quads in one of the three run colours and skips quads of other
    // colours. The horizontal extent is kept because the checks compare widths and distances,
    // which do not depend on where the text begins.
    auto runs = [&] {
        std::vector<Run> out;
        for (HGrModel m : Models(e, 4)) {
            Quad q = QuadOf(m);
            for (uint32_t color : {0x80FA3232u, 0xFF64C864u, 0x80C8C832u})
                if (IsSolid(m, color))
                    out.push_back({color, q.rect.x0, q.rect.x1});
        }
        return out;
    };
    std::vector<Run> got = runs();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FLOAT_EQ(got[0].x1 - got[0].x0, 20);  // "bc"
    EXPECT_FLOAT_EQ(got[1].x0 - got[0].x0, 40);  // "f", 4 characters further
    EXPECT_FLOAT_EQ(got[1].x1 - got[1].x0, 10);
    // A count of 0 with no array takes the classes away, so the two runs counted next come from
    // the clauses.
    CtlSendMsg87Pair(e, 0, 0);
    FrameSetFocus(e);
    Open(e);
    // Two one-character clauses side by side, characters 2 and 3, which is why the second run
    // starts 10 units after the first. Their attributes, 1 and 0, give them different colours.
    Compose(e, u"xy\u304b\u306a", 2, 4, {2, 3, 1, 3, 4, 0});
    Tick();
    got = runs();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].color, 0xFF64C864u);  // the target clause
    EXPECT_EQ(got[1].color, 0x80C8C832u);  // input
    EXPECT_FLOAT_EQ(got[1].x0 - got[0].x0, 10);
    EXPECT_FATAL(FrameAddElement(e, 2, 0, FrameRect{0, 0, 1, 1}, 4, nullptr), "kind != 2");
}

TEST_F(CtlImeTest, ChildProcsComeFromTheControlsOwnAnswer) {
    // Static, because the member functions of a local class cannot reach the automatic variables
    // of the test around it.
    static int s_made = 0;
    struct Sub {
        // Fills in the reading window's proc and leaves the other members alone, then passes the
        // message on like any other.
        static uintptr_t Proc(const FrameMsgHdr* hdr, void* data, void* result) {
            if (hdr->msgId == CTL_EDIT_MSG_GET_CHILD_PROCS)
                static_cast<CtlEditChildProcs*>(result)->readingProc = Reading;
            return FrameCallBaseProc(hdr, data, result);
        }
        // A thin layer over the standard reading window: on creation it counts itself and names
        // CtlImeReadingProc as its base, so later messages reach the standard behaviour through
        // FrameCallBaseProc.
        static uintptr_t Reading(const FrameMsgHdr* hdr, void* data, void* result) {
            if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
                ++s_made;
                *static_cast<FrameClassCreateMsg*>(data)->baseProc = CtlImeReadingProc;
                return 0;
            }
            return FrameCallBaseProc(hdr, data, result);
        }
    };
    FrameId e = Make(CtlEditProc, nullptr, CTL_EDIT_STYLE_ENABLE_IME, {10, 100}, {200, 28});
    // The class has to be on the edit before the reading message, since that message makes the
    // window and the edit needs the answer by then.
    FrameAddClass(e, Sub::Proc, 0);
    FrameSetFocus(e);
    Readings reading(0, u"x", -1);
    Send(e, FRAME_MSG_IME_READING, &reading.msg);
    EXPECT_EQ(s_made, 1);
    Send(e, FRAME_MSG_IME_READING_CLOSE, nullptr);
    EXPECT_FALSE(FrameGetChild(e, CTL_EDIT_CHILD_IME_READING));
}

// ---- The candidate window ------------------------------------------------------------

class CtlImeCandTest : public CtlImeTest {
protected:
    // The window stands alone without an edit, so the tests hand it lists directly and play the
    // part of its children by sending their notifications.
    FrameId Window() { return Make(CtlImeCandProc, nullptr, 0x120, {10, 100}, {300, 200}); }
    // An array with no elements gives an empty string, as there would be no terminator to stop at.
    static std::u16string PageText(FrameId w) {
        TArray<char16_t> text;
        CtlTextGetDecodedText(FrameGetChild(w, CTL_IME_CAND_CHILD_PAGE_TEXT), &text);
        return text.Count() ? std::u16string(text.begin()) : std::u16string();
    }
    // Entries have consecutive child codes from the first one, slot 0 to 9.
    static FrameId Entry(FrameId w, uint32_t slot) {
        return FrameGetChild(w, CTL_IME_CAND_CHILD_CANDIDATE_FIRST + static_cast<int32_t>(slot));
    }
    static std::u16string EntryText(FrameId entry) {
        TArray<char16_t> text;
        CtlTextSelectableGetText(entry, &text);
        return text.Count() ? std::u16string(text.begin()) : std::u16string();
    }
};

TEST_F(CtlImeCandTest, AHorizontalListShowsItsPageLabelHighlightAndPagingButtons) {
    FrameId w = Window();
    // With a selection the label is its one-based position over the candidate count: 12 gives
    // "13/23" and lights slot 12 - 9 = 3. Without one it is the page over the page count: 9 / 9 +
    // 1 = 2 of 3 pages (23 candidates by 9), and the paging buttons are hidden.
    struct Case {
        int32_t selected;
        const char16_t* label;
        bool buttons;
        int32_t lit;  // the highlighted slot
    } cases[] = {{-1, u"2/3", false, -1}, {12, u"13/23", true, 3}, {9, u"10/23", true, 0}};
    // The same window takes the lists in turn, so the third case also shows that slot 3 loses the
    // highlight it got in the second.
    for (const Case& c : cases) {
        Candidates list(0, 23, c.selected, 9, 9, 9);
        FrameSendMsg(w, CTL_IME_CAND_MSG_SET_LIST, &list.msg, nullptr);
        EXPECT_EQ(PageText(w), c.label);
        EXPECT_TRUE(FrameIsShown(FrameGetChild(w, CTL_IME_CAND_CHILD_PAGE_TEXT)));
        EXPECT_FALSE(FrameIsShown(FrameGetChild(w, CTL_IME_CAND_CHILD_SCROLL)));
        for (int32_t code : {CTL_IME_CAND_CHILD_NEXT, CTL_IME_CAND_CHILD_PREV}) {
            EXPECT_EQ(FrameIsShown(FrameGetChild(w, code)), c.buttons) << c.selected;
            if (c.buttons) {
                EXPECT_TRUE(FrameIsEnabled(FrameGetChild(w, code)));  // 9 + 9 < 23 and 9 > 0
            }
        }
        // Runs one slot past the page of 9, so a highlight on the unused tenth entry would be
        // caught.
        for (uint32_t slot = 0; slot < 10; ++slot)
            EXPECT_EQ(CtlSendMsgGet(Entry(w, slot), CTL_TEXTSEL_MSG_GET_SELECTED),
                      static_cast<int32_t>(slot) == c.lit ? 1u : 0u)
                << c.selected << " " << slot;
    }
    // The last page: nothing follows.
    Candidates last(0, 23, 20, 18, 9, 5);
    // The page holds 18 to 22, the end of the 23, so going on is disabled while going back stays
    // possible.
    FrameSendMsg(w, CTL_IME_CAND_MSG_SET_LIST, &last.msg, nullptr);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(w, CTL_IME_CAND_CHILD_NEXT)));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(w, CTL_IME_CAND_CHILD_PREV)));
}

TEST_F(CtlImeCandTest, AShortPageShowsEmptyDisabledEntriesAndLabelsWrapToZero) {
    FrameId w = Window();
    // The page has room for 9 but holds 5 candidates: slots 0 to 4 have text, 5 to 8 are shown
    // empty and disabled, and slot 9 is hidden. The list thus keeps its size on a short last page.
    Candidates list(0, 14, -1, 9, 9, 5);
    FrameSendMsg(w, CTL_IME_CAND_MSG_SET_LIST, &list.msg, nullptr);
    for (uint32_t slot = 0; slot < 10; ++slot) {
        FrameId entry = Entry(w, slot);
        EXPECT_EQ(FrameIsShown(entry), slot < 9) << slot;
        if (slot >= 9)
            continue;
        EXPECT_EQ(FrameIsEnabled(entry), slot < 5) << slot;
        EXPECT_EQ(EntryText(entry).empty(), slot >= 5) << slot;
    }
    EXPECT_EQ(EntryText(Entry(w, 0)), u"cj");  // candidate 9
    // Labels are (slot + 1) % 10, so the tenth entry reads 0.
    Candidates ten(1, 10, -1, 0, 10, 10);
    FrameSendMsg(w, CTL_IME_CAND_MSG_SET_LIST, &ten.msg, nullptr);
    std::vector<int32_t> labels;
    for (uint32_t slot = 0; slot < 10; ++slot) {
        CtlTextSelNumber number{};
        CtlSendMsgOut(Entry(w, slot), CTL_TEXTSEL_MSG_GET_NUMBER, &number);
        labels.push_back(number.number);
        EXPECT_FLOAT_EQ(number.columnWidth, 24);  // vertical lists have the wider column
    }
    EXPECT_EQ(labels, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
    // Eleven entries would run past the ten child codes set aside for candidates, and the window
    // stops instead of using other codes.
    Candidates tooMany(0, 11, -1, 0, 11, 11);
    EXPECT_FATAL(FrameSendMsg(w, CTL_IME_CAND_MSG_SET_LIST, &tooMany.msg, nullptr),
                 "(CHILD_CANDIDATE_FIRST + candidates.curPageSize) <= CHILD_CANDIDATE_TERM");
}

TEST_F(CtlImeCandTest, ChoicesAndScrollingGoBackToTheInputMethod) {
    FrameId w = Window();
    // A vertical list has the scroll bar in place of the page label, and the bar starts at the
    // page start, 9.
    Candidates list(1, 23, 0, 9, 9, 9);
    FrameSendMsg(w, CTL_IME_CAND_MSG_SET_LIST, &list.msg, nullptr);
    FrameId bar = FrameGetChild(w, CTL_IME_CAND_CHILD_SCROLL);
    EXPECT_TRUE(FrameIsShown(bar));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(w, CTL_IME_CAND_CHILD_PAGE_TEXT)));
    EXPECT_EQ(CtlSendMsgGet(bar, CTL_SCROLL_MSG_GET_POS), 9u);
    // The thumb dragged to 18: the bar's clamped position goes to the input method.
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_POSITION, reinterpret_cast<void*>(uintptr_t{18}), nullptr);
    // Read back instead of assumed to be 18, because the bar limits the position to its range; the
    // same value is then expected in the command.
    const uint32_t pos = static_cast<uint32_t>(CtlSendMsgGet(bar, CTL_SCROLL_MSG_GET_POS));
    EXPECT_LE(pos, 18u);
    EXPECT_GT(pos, 9u);
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_LINE_DOWN, nullptr, nullptr);  // from the page start, 9
    // Slot 2 of a page that starts at 9 is candidate 11, and the command carries that index, not
    // the slot.
    FrameNotifyParent(Entry(w, 2), CTL_TEXTSEL_NOTIFY_ACTIVATE, nullptr, nullptr);
    // The line step asks for 10 and not pos + 1: the window counts from the page start of the last
    // list it was given, and no new list has come since the drag.
    EXPECT_EQ(Commands(), (std::vector<std::array<uint32_t, 3>>{{4, 0, pos}, {4, 0, 10}, {3, 0, 11}, {2, 0, 0}}));
}

// ---- The reading window --------------------------------------------------------------

TEST_F(CtlImeTest, ReadingWindowSizesAndDrawsItsReadings) {
    FrameId w = Make(CtlImeReadingProc, nullptr, 0x120, {10, 100}, {100, 100});
    const float line = FrameGetFontHeight(w);
    // Vertical cells stack with 2 units between them and room for at least four: one reading needs
    // 4 lines + 3 x 2 = 6, five need 5 lines + 4 x 2 = 8. Horizontal cells are 12 wide here, so
    // three make 36, one line high.
    struct Case {
        uint32_t horizontal;
        std::u16string readings;
        Coord2f size;
    } cases[] = {
        {0, u"a", {line, 4 * line + 6}},
        {0, u"abcde", {line, 5 * line + 8}},
        {1, u"abc", {36, line}},
    };
    for (const Case& c : cases) {
        Readings r(c.horizontal, c.readings, 1);
        FrameSendMsg(w, CTL_IME_READING_MSG_SET_READINGS, &r.msg, nullptr);
        Coord2f size{};
        FrameMeasureMsg measure{0, 0, &size};
        FrMsgSend(FrameFromId(w), FRAME_MSG_MEASURE, &measure, nullptr);
        // The expected width never goes below 10, even when the font's line is narrower.
        EXPECT_FLOAT_EQ(size.x, std::max(c.size.x, 10.0f)) << c.horizontal;
        EXPECT_FLOAT_EQ(size.y, c.size.y) << c.horizontal;
    }
    Readings r(0, u"xyz", 1);
    FrameSendMsg(w, CTL_IME_READING_MSG_SET_READINGS, &r.msg, nullptr);
    Tick();
    EXPECT_EQ(Strings(w), (std::vector<std::u16string>{u"x", u"y", u"z"}));
    // Three readings but one quad: the selected reading alone gets a background.
    ASSERT_EQ(Models(w, 4).size(), 1u);
    EXPECT_TRUE(IsSolid(Models(w, 4)[0], 0xC8C83232));
    // 25 readings go in and 20 strings are drawn; the rest is cut off.
    std::u16string many(25, u'r');
    Readings cut(1, many, -1);
    FrameSendMsg(w, CTL_IME_READING_MSG_SET_READINGS, &cut.msg, nullptr);
    Tick();
    EXPECT_EQ(Strings(w).size(), 20u);
}

}  // namespace

}  // namespace CtlImeTests_cpp
