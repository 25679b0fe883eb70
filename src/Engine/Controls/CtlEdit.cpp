// The edit control's editing model: see CtlEdit.h.
#include "Engine/Controls/CtlEdit.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsClipboard.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/CharClass.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t KEY_CAPS_LOCK = 5;
constexpr uint32_t KEY_BACKSPACE = 18;
constexpr uint32_t KEY_DELETE = 19;
constexpr uint32_t KEY_END = 23;
constexpr uint32_t KEY_HOME = 24;
// The letter keys carry the codes of the capital ASCII letters (65 is 'A', 88 is 'X'). KeyDown
// acts on them only with Ctrl held; plain letters arrive as FRAME_MSG_CHAR.
constexpr uint32_t KEY_A = 65;
constexpr uint32_t KEY_C = 67;
constexpr uint32_t KEY_V = 86;
constexpr uint32_t KEY_X = 88;
constexpr uint32_t TEXT_LAYER = 6;
// The maximum counts the terminating zero, as Count() does, so 65535 leaves room for 65534
// characters.
constexpr uint32_t DEFAULT_MAX_CHARS = 65535;
constexpr float SCROLL_STEP = 80;
constexpr uint32_t ELEMENT_BACKGROUND = 0;
constexpr uint32_t ELEMENT_CARET = 1;
constexpr uint32_t ELEMENT_CLASS_FIRST = 2;   // 2 + class
constexpr uint32_t ELEMENT_CLAUSE_FIRST = 5;  // 5 + attribute
constexpr uint32_t ELEMENT_IME_INDICATOR = 12;
constexpr uint32_t ELEMENT_SELECTION = 13;
// Layer numbers are bit positions in FramePaintMsg::layerMask; a paint adds an element only when
// the bit of its layer is set. TEXT_LAYER is 6, and the selection takes 7 or 8 depending on the
// composition.
constexpr uint32_t CLASS_LAYER = 4;
constexpr uint32_t CARET_LAYER = 7;
constexpr uint32_t INDICATOR_LAYER = 9;
constexpr uint32_t COLOR_CLASS_1 = 0x80FA3232;
// Indexed by clause attribute, 0 to 6. AddClassesAndClauses checks attributes against this size,
// which also keeps ELEMENT_CLAUSE_FIRST + attribute below ELEMENT_IME_INDICATOR: 5 + 6 is 11, and
// the indicator is 12.
constexpr uint32_t kClauseColors[7] = {0x80C8C832, 0xFF64C864, 0x8064C864, 0xFF32C8C8,
                                       0x80FA3232, 0x4032C8C8, 0x40C8C832};
// The indicator's room is a multiple of the font height: a font 20 high reserves 24 at the left of
// the text.
constexpr float INDICATOR_LINES = 1.2f;
constexpr float INDICATOR_MIN_PIXELS = 16;
// Input-method device commands.
constexpr uint32_t IME_CMD_OFF = 0;
constexpr uint32_t IME_CMD_ON = 1;
constexpr uint32_t IME_CMD_CLOSE_CANDIDATES = 2;
constexpr uint32_t IME_CMD_CANCEL = 5;
constexpr uint32_t IME_CMD_COMPLETE = 6;
constexpr uint32_t IME_STATE_ACTIVE = 5;
constexpr uint32_t IME_WINDOW_STYLES = 0x120;
constexpr uint32_t COLOR_BACKGROUND_FOCUSED = 0xFF555555;
constexpr uint32_t COLOR_BACKGROUND = 0xFF464646;
constexpr uint32_t COLOR_CARET = 0xFFF0F0F0;
constexpr uint32_t COLOR_SELECTION = 0x60A096DC;
constexpr float CAPS_FADE_SECONDS = 0.15f;
constexpr float CAPS_WARNING_WIDTH = 200;
constexpr float CAPS_WARNING_INSET = 16;

// One switch for all edit controls, read when a control asks for the keyboard. Turning it off does
// not hide a keyboard that is already up; HideOsk still does that.
bool s_onScreenKeyboard = false;
// The edit that has the focus, the one the input method composes for.
FrameId s_imeEdit = 0;

void ImeCommand(uint32_t command) {
    CtlImeCommand(command, 0, 0);
}

void SetLastImeState(uint32_t mode, uint32_t flags) {
    const uint32_t record[3] = {0, mode, flags};
    EvtSetImeState(record);
}

// A frame rectangle as whole screen pixels from the top-left of the root.
void ScreenPixels(FrameId frameId, const FrameRect& rect, int32_t out[4]) {
    // Two opposite corners are mapped, and the rectangle is built from them. Frame coordinates
    // grow upwards, so lo is the bottom left corner and hi the top right one.
    Coord2f lo{}, hi{};
    FrameMapPoint(&lo, frameId, Coord2f{rect.x0, rect.y0}, 0);
    FrameMapPoint(&hi, frameId, Coord2f{rect.x1, rect.y1}, 0);
    // The y axis is turned over here. With a pixel size of 1, a root 600 high and a rectangle from
    // y 100 to y 120, the top comes out as 600 - 120 = 480 and the bottom as 500.
    const float pixel = FrameGetPixelSize(), rootHeight = FrameGetScreenSize().y;
    out[0] = static_cast<int32_t>(lo.x / pixel);
    out[1] = static_cast<int32_t>((rootHeight - hi.y) / pixel);
    out[2] = static_cast<int32_t>(hi.x / pixel);
    // The bottom edge is rounded to the nearest pixel, while the other three edges are cut to
    // whole pixels by the cast.
    out[3] = static_cast<int32_t>((rootHeight - lo.y) / pixel + 0.5f);
}

// Covers tab to carriage return (9 to 13) and the space. Zero is not whitespace, so the zero that
// At() gives past the end stops a scan over whitespace.
bool IsWhitespace(char16_t ch) {
    return (ch >= 9 && ch <= 13) || ch == 32;
}

// One edit control's state and behaviour. The text is m_text, and m_cursor and m_term are the two
// ends of the selection, equal when there is none. An edit changes the text, lets Normalize
// restore the rules on content, length and indices, then redraws and notifies the parent. The
// parent may destroy the frame inside a notification, and the instance goes with it, so code that
// runs on afterwards has to check the frame first.
class CCtlEdit {
public:
    explicit CCtlEdit(FrameId frameId) : m_frameId(frameId) {}
    virtual ~CCtlEdit() {
        // The keyboard this control raised must not outlive it, and the hint is released while the
        // frame id it was stored under is still at hand.
        HideOsk();
        CtlTextClear(&m_hint, m_frameId);
    }

    // Asks for the on-screen keyboard over the control; before the first layout the
    // control has no place yet, so the request waits for it.
    void RequestOsk() {
        // Asked for on gaining the focus, on a click into the focused control and on the gamepad's
        // accept action.
        if (!s_onScreenKeyboard)
            return;
        if (!m_laidOut) {
            m_oskPending = true;
            return;
        }
        int32_t rect[4];
        ScreenPixels(m_frameId, FrameRect{0, 0, m_width, m_height}, rect);
        // Set only when the system reports the keyboard as shown. HideOsk and the gamepad handling
        // rely on this flag, not on the request.
        if (OsInputOskShow(rect))
            m_oskShown = true;
    }

    // Acts only when this control raised the keyboard, so an edit that did not show it leaves
    // another one's keyboard alone.
    void HideOsk() {
        if (m_oskShown) {
            OsInputOskHide();
            m_oskShown = false;
        }
    }

    // Takes the new size and then places everything that depends on it. The size and m_laidOut
    // must be set before the pending keyboard request runs: RequestOsk reads the size for its
    // rectangle and would queue itself again without the flag.
    void LaidOut(const FrameLayoutMsg& layout) {
        m_width = layout.width;
        m_height = layout.height;
        m_laidOut = true;
        PlaceCapsWarning(layout);
        PlaceImeWindows();
        if (m_oskPending) {
            m_oskPending = false;
            RequestOsk();
        }
    }

    // With several bits in style, true when at least one of them is set; Filter and RefilterOnEdit
    // pass such masks.
    bool Has(uint32_t style) const { return FrameTestStyles(m_frameId, style) != 0; }
    uint32_t Length() const { return static_cast<uint32_t>(m_text.size()); }
    // The length with the terminating zero, the unit in which m_maxCharCount is given.
    uint32_t Count() const { return Length() + 1; }
    // Reading past the end gives zero, so callers can look at a neighbour of the last character
    // without a range check.
    char16_t At(uint32_t index) const { return index < Length() ? m_text[index] : u'\0'; }
    // The cursor may stand on either side of m_term, as after a drag to the left. Code that needs
    // an ordered span takes SelMin and SelMax.
    uint32_t SelMin() const { return std::min(m_cursor, m_term); }
    uint32_t SelMax() const { return std::max(m_cursor, m_term); }
    // How many characters can still be inserted, counting the selection as free because an
    // insertion replaces it. With a maximum of 10, 9 characters (Count 10) and 2 of them selected,
    // the room is 12 and the answer is 2; without the selection it is 0.
    uint32_t Capacity() const {
        const uint32_t room = SelMax() - SelMin() + m_maxCharCount;
        // Compared before subtracting, since the unsigned difference would wrap when the text
        // already exceeds the room.
        return room > Count() ? room - Count() : 0;
    }
    const char16_t* DecodedHint() const {
        // Null as soon as there is text or a composition, so callers use it both to fetch the hint
        // and to ask whether the hint is what the control shows.
        return m_text.empty() && !m_composing ? CtlTextReadable(m_hint) : nullptr;
    }

    // The character to store for ch between prev and next, 0 when refused.
    char16_t Filter(char16_t ch, char16_t prev, char16_t next) const {
        // Control characters turn into spaces and are not dropped, so a pasted tab still separates
        // words. A line feed survives only in a multi-line control; a carriage return becomes a
        // space there too.
        if ((ch < 32 || ch == 127) && !(ch == 10 && Has(CTL_EDIT_STYLE_MULTILINE)))
            ch = 32;
        // Both case styles together mean a capital at each word's start and small letters after
        // it: "jOHN smith" becomes "John Smith". Only the ASCII letters change case; 32 is the
        // distance between the two cases.
        const bool lower = Has(CTL_EDIT_STYLE_LOWERCASE), upper = Has(CTL_EDIT_STYLE_UPPERCASE);
        if (lower && upper) {
            if (prev == 0 || IsWhitespace(prev)) {
                if (ch >= u'a' && ch <= u'z')
                    ch = static_cast<char16_t>(ch - 32);
            } else if (ch >= u'A' && ch <= u'Z') {
                ch = static_cast<char16_t>(ch + 32);
            }
        } else if (lower && ch >= u'A' && ch <= u'Z') {
            ch = static_cast<char16_t>(ch + 32);
        } else if (upper && ch >= u'a' && ch <= u'z') {
            ch = static_cast<char16_t>(ch - 32);
        }
        // None of the remaining rules applies without one of these styles, so the character is
        // accepted as it stands.
        if (!Has(CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_NO_NEWLINE |
                 CTL_EDIT_STYLE_NO_WHITESPACE | CTL_EDIT_STYLE_NUMERIC))
            return ch;
        if (Has(CTL_EDIT_STYLE_NO_NEWLINE) && ch == 10)
            return 0;
        if (Has(CTL_EDIT_STYLE_NO_WHITESPACE) && IsWhitespace(ch))
            return 0;
        // Keeps one space between words. Whitespace is refused at the start, after whitespace and
        // before whitespace: in "a  b" the first space is refused because another follows, the
        // second is kept. A single space at the very end passes, because the next word may still
        // be typed. This must come before the letter and digit tests, which would refuse the
        // space.
        if (Has(CTL_EDIT_STYLE_MULTIWORD) && IsWhitespace(ch)) {
            if (prev == 0 || IsWhitespace(prev) || IsWhitespace(next))
                return 0;
            return u' ';
        }
        if (!Has(CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC))
            return ch;
        // The letter and digit styles add up: with both set, a character needs to satisfy just one
        // of them.
        if (Has(CTL_EDIT_STYLE_ALPHA) && CharIsNameLetter(ch))
            return ch;
        if (Has(CTL_EDIT_STYLE_NUMERIC) && ch >= u'0' && ch <= u'9')
            return ch;
        return 0;
    }

    void Announce() const {
        // Only the focused control may describe its text to the input method; another edit's text
        // would replace the one being worked on.
        if (!Has(CTL_EDIT_STYLE_ENABLE_IME) || FrameGetFocus() != m_frameId)
            return;
        OsImeSetText(m_text.c_str(), Count());
        OsImeSetSelection(m_cursor, m_cursor, m_term);
    }

    // Restores the control's rules after a change: filtered content, a text within the maximum and
    // both indices inside the text. refilter runs every character through Filter again; announce
    // tells the input method even when nothing had to be corrected here.
    void Normalize(bool refilter, bool announce) {
        bool changed = false;
        // A running composition is left unfiltered: dropping characters would shift the text under
        // the clause indices.
        if (refilter && !m_composing) {
            std::u16string kept;
            kept.reserve(m_text.size());
            // The shifted indices are kept apart, because the loop compares the original ones with
            // positions in the original text.
            uint32_t cursor = m_cursor, term = m_term;
            for (uint32_t i = 0; i < Length(); ++i) {
                // The previous character comes from the text kept so far and the next one from the
                // old text, so a refused character does not count as a neighbour of what follows
                // it.
                char16_t ch = Filter(m_text[i], kept.empty() ? u'\0' : kept.back(), At(i + 1));
                if (ch) {
                    kept.push_back(ch);
                    continue;
                }
                // Each refused character in front of an index moves it back by one. With "ab  c"
                // and the cursor at 4, the space at 2 is refused, the cursor becomes 3 and still
                // stands before the 'c'.
                cursor -= m_cursor > i ? 1 : 0;
                term -= m_term > i ? 1 : 0;
            }
            if (kept != m_text) {
                m_text.swap(kept);
                changed = true;
            }
            m_cursor = cursor;
            m_term = term;
        }
        // While composing, the span between cursor and term does not count against the maximum.
        // With 12 characters, a span of 5 and a maximum of 10, the effective count is 13 - 5 = 8
        // and nothing is cut.
        uint32_t effective = Count() - (m_composing ? SelMax() - SelMin() : 0);
        if (effective > m_maxCharCount) {
            // One place is left for the terminating zero. The maximum is at least 1, which
            // SetMaxChars asserts, so the subtraction cannot wrap.
            m_text.resize(m_maxCharCount - 1);
            m_cursor = std::min(m_cursor, Length());
            m_term = std::min(m_term, Length());
            changed = true;
        }
        ASSERTMSG(m_cursor <= Length() && m_term <= Length(), "selLength < m_text.Count()");
        if (changed || announce)
            Announce();
    }

    bool RefilterOnEdit() const {
        // These are the styles under which an edit can change what a neighbouring character should
        // be. With both case styles, deleting the space of "John Smith" joins the words, and the
        // second pass makes it "Johnsmith".
        return Has(CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE);
    }

    // Asks for a repaint and a layout update together, because the size the control reports in
    // FRAME_MSG_MEASURE depends on its text.
    void Redraw() const {
        FrameInvalidate(m_frameId);
        FrameUpdateLayout(m_frameId);
    }

    // The input method's composition replaces the whole text, the indices and the clauses.
    void Composition(const FrameImeCompositionMsg& msg) {
        // A read-only control keeps its text, and messages that arrive after the input method was
        // closed are ignored.
        if (m_readOnly || !m_imeOpen)
            return;
        // A null text counts as an empty one. The next line then cuts the text at its first zero,
        // so that m_text holds no embedded terminator.
        m_text.assign(msg.text ? msg.text : u"", msg.text ? msg.length : 0);
        m_text.resize(std::char_traits<char16_t>::length(m_text.c_str()));
        // The input method is outside input: indices past the text are clamped.
        m_cursor = std::min(msg.values[0], Length());
        m_term = std::min(msg.values[1], Length());
        // Any nonzero value marks a running composition; zero makes this text the final one.
        m_composing = msg.values[3];
        m_caretAtStart = msg.values[4];
        m_clauses.SetCount(0, 0);
        // Each clause is three words: its start, its end and its attribute.
        if (msg.attributes && m_composing)
            m_clauses.AppendRun(static_cast<const uint32_t*>(msg.attributes), msg.attributeCount * 3);
        // Announcing is not asked for, since the text came from the input method itself; Normalize
        // still announces if it had to cut the text.
        Normalize(RefilterOnEdit(), false);
        for (uint32_t& index : m_clauses)
            index = std::min(index, Length());
        Redraw();
        // Comes last because the parent may destroy the frame in answer; CtlEditProc checks the
        // frame before it goes on.
        Notify(CTL_EDIT_NOTIFY_CHANGED);
    }

    void ImeSelection(const uint32_t values[3]) {
        // The record carries the cursor and two ends of a span. The term is the end that differs
        // from the cursor: {3, 3, 7} gives 3 and 7, and {7, 3, 7} gives 7 and 3. The change is not
        // announced back to the input method it came from.
        m_cursor = std::min(values[0], Length());
        m_term = std::min(values[2] == values[0] ? values[1] : values[2], Length());
        Redraw();
    }

    void Notify(uint32_t notifyId) const { FrameNotifyParent(m_frameId, notifyId, nullptr, nullptr); }

    // Starts from the default procedures and lets a derived control overwrite them by answering
    // the message; without an answer the defaults stand.
    CtlEditChildProcs ChildProcs() const {
        CtlEditChildProcs procs{CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
        FrameSendMsg(m_frameId, CTL_EDIT_MSG_GET_CHILD_PROCS, nullptr, &procs);
        return procs;
    }

    // Hands an input-method record to a candidate or reading window, making it first
    // when create is set and it is absent.
    void ForwardToImeWindow(int32_t code, void* data, bool create) {
        FrameId child = FrameGetChild(m_frameId, code);
        if (!child && create) {
            const CtlEditChildProcs procs = ChildProcs();
            FrameProc proc = code == CTL_EDIT_CHILD_IME_CANDIDATES ? procs.candidateProc : procs.readingProc;
            child = FrameCreate(m_frameId, IME_WINDOW_STYLES, code, proc, nullptr, nullptr);
        }
        // Without a window and without create the record is dropped: an update alone does not open
        // a window.
        if (!child)
            return;
        const uint32_t msgId = code == CTL_EDIT_CHILD_IME_CANDIDATES ? uint32_t{CTL_IME_CAND_MSG_SET_LIST}
                                                                      : uint32_t{CTL_IME_READING_MSG_SET_READINGS};
        FrameSendMsg(child, msgId, data, nullptr);
        // The window's size may change with its contents, and the layout pass places it again
        // through LaidOut.
        FrameInvalidateLayout(m_frameId);
    }

    void CloseImeWindow(int32_t code) {
        if (FrameId child = FrameGetChild(m_frameId, code))
            FrameDestroy(child);
    }

    // The reading window and then the candidate window, side by side from the caret point
    // with their tops on it; the input method is told where the caret stands.
    void PlaceImeWindows() {
        // Starts at the caret point that the last paint with an open input method stored.
        float x = m_caretPoint.x;
        for (int32_t code : {CTL_EDIT_CHILD_IME_READING, CTL_EDIT_CHILD_IME_CANDIDATES}) {
            FrameId child = FrameGetChild(m_frameId, code);
            if (!child)
                continue;
            Coord2f size{};
            FrameMeasure(&size, child, Coord2f{0, 0});
            // The right limit is applied first and zero last, so a window wider than the control
            // begins at its left edge. In a control 200 wide, a 60 wide window asked for at 190 is
            // placed at 140.
            const float left = std::max(0.0f, std::min(x, ContentWidth() - size.x));
            FrameSetRect(child, Coord2f{left, m_caretPoint.y - size.y}, size);
            x = left + size.x;
        }
        // The system is given the caret rectangle by the focused edit alone, in screen pixels, so
        // that its own windows can keep near the caret.
        if (s_imeEdit == m_frameId && Has(CTL_EDIT_STYLE_ENABLE_IME)) {
            int32_t rect[4];
            ScreenPixels(m_frameId, m_caretRect, rect);
            OsImeSetTextRect(rect[0], rect[1], rect[2], rect[3]);
        }
    }

    // The inner width of the last paint or layout.
    float ContentWidth() const { return m_width; }

    // Ends the input method's work for this control: cancels a composition, closes its
    // windows and switches it off. notify: the text may have changed (a focus loss).
    void SwitchImeOff(bool notify) {
        // Nothing to undo unless this control switched the input method on, which also makes a
        // second call harmless.
        if (!m_imeActive)
            return;
        // While the frame is being destroyed its children are left to that teardown, and there is
        // no redraw or notification; the input method itself is still told to stop.
        const bool destroying = FrameIsDestroying(m_frameId);
        if (m_composing) {
            m_composing = 0;
            m_clauses.SetCount(0, 0);
            ImeCommand(IME_CMD_CANCEL);
        }
        if (FrameId child = FrameGetChild(m_frameId, CTL_EDIT_CHILD_IME_CANDIDATES)) {
            if (!destroying)
                FrameDestroy(child);
            ImeCommand(IME_CMD_CLOSE_CANDIDATES);
        }
        if (!destroying)
            CloseImeWindow(CTL_EDIT_CHILD_IME_READING);
        m_imeActive = false;
        ImeCommand(IME_CMD_OFF);
        SetLastImeState(m_imeMode, 0);
        // With this cleared, Composition ignores messages that still arrive, and the next paint
        // gives the indicator's room back to the text.
        m_imeOpen = 0;
        if (destroying)
            return;
        Redraw();
        if (notify)
            Notify(CTL_EDIT_NOTIFY_CHANGED);
    }

    // Completes a running composition of the edit the input method composes for.
    void CompleteImeComposition() {
        if (s_imeEdit == m_frameId && m_composing) {
            // Both sides end the composition: the input method is told to finish, and the control
            // drops its own composing state.
            ImeCommand(IME_CMD_COMPLETE);
            CompleteComposition();
        }
    }

    // One class per character, replacing the earlier list. Edits do not shift the classes along
    // with the text, so a caller that colours by content sends a new list after a change. An
    // unchanged list costs no redraw.
    void SetCharClasses(uint32_t count, const uint32_t* classes) {
        if (count && !classes)
            count = 0;
        if (count == m_charClasses.Count() && std::equal(classes, classes + count, m_charClasses.begin()))
            return;
        m_charClasses.SetCount(0, 0);
        if (count)
            m_charClasses.AppendRun(classes, count);
        Redraw();
    }

    // Ends a running composition, keeping its text.
    void CompleteComposition() {
        if (!m_composing)
            return;
        // Cleared before Normalize, which would otherwise still leave the composed span out of the
        // count.
        m_composing = 0;
        m_clauses.SetCount(0, 0);
        // Without the composition the whole text counts against the maximum.
        Normalize(false, false);
    }

    // Removes the selected characters and leaves the cursor where they began. False when nothing
    // was selected, so that KeyDown then deletes a single character.
    bool DeleteSelection() {
        if (m_cursor == m_term)
            return false;
        uint32_t lo = SelMin(), hi = SelMax();
        ASSERTMSG(lo <= hi, "clip.min <= clip.max");
        ASSERTMSG(hi <= Length(), "clip.max <= length");
        m_text.erase(lo, hi - lo);
        // Both indices move before Normalize runs, since the old ones may lie past the shortened
        // text and would fail its assertion.
        m_cursor = m_term = lo;
        Normalize(RefilterOnEdit(), true);
        return true;
    }

    // Inserts one typed character in place of the selection. It is refused without any change when
    // the control is read-only or full, or when the filter rejects it.
    void Type(char16_t ch) {
        if (m_readOnly)
            return;
        if (Has(CTL_EDIT_STYLE_PASSWORD))
            HideCapsWarning();
        if (Capacity() == 0)
            return;
        // The filter runs before the composition ends and the selection is deleted, so a refused
        // character leaves both as they were.
        ch = Filter(ch, m_cursor ? At(m_cursor - 1) : u'\0', At(m_cursor));
        if (!ch)
            return;
        CompleteComposition();
        DeleteSelection();
        ASSERTMSG(Length() + 1 < m_maxCharCount, "(sourceLen + 1) < maxCharCount");
        ASSERTMSG(m_cursor <= Length(), "index <= sourceLen");
        m_text.insert(m_text.begin() + m_cursor, ch);
        // Both ends go behind the new character: the cursor moves on and no selection remains.
        m_term = ++m_cursor;
        Normalize(RefilterOnEdit(), true);
        Redraw();
        Notify(CTL_EDIT_NOTIFY_CHANGED);
    }

    void Copy() const {
        // A password is not put on the clipboard, neither by copying nor by cutting.
        if (Has(CTL_EDIT_STYLE_PASSWORD))
            return;
        if (const char16_t* hint = DecodedHint()) {
            OsClipboardSetText(hint);
        } else if (m_cursor != m_term) {
            OsClipboardSetText(m_text.substr(SelMin(), SelMax() - SelMin()).c_str());
        }
    }

    // True when the text changed (notification 7 follows).
    bool Cut() {
        if (m_readOnly || Has(CTL_EDIT_STYLE_PASSWORD))
            return false;
        if (const char16_t* hint = DecodedHint()) {
            OsClipboardSetText(hint);
            return true;
        }
        if (m_cursor == m_term)
            return false;
        OsClipboardSetText(m_text.substr(SelMin(), SelMax() - SelMin()).c_str());
        // The clipboard text was taken before this, while the selection's indices still matched
        // the text.
        DeleteSelection();
        Redraw();
        return true;
    }

    bool Paste() {
        if (m_readOnly || Has(CTL_EDIT_STYLE_NO_PASTE))
            return false;
        // Ended first, because the composed span may start to count against the maximum, which
        // changes the capacity read next.
        CompleteComposition();
        uint32_t capacity = Capacity();
        if (capacity == 0)
            return false;
        TArray<char16_t> clip;
        // One more than the capacity is asked for, to leave a place for the terminating zero.
        const char16_t* text = OsClipboardGetText(capacity + 1, &clip);
        // A longer clipboard text is cut to what fits. With a maximum of 10, "abcdef" in the
        // control and 2 characters selected, the capacity is 2 + 10 - 7 = 5; the paste then ends
        // with 9 characters and the zero.
        uint32_t insertLen = std::min(StrLen(text), capacity);
        // An empty clipboard leaves the selection in place, since the deletion comes after this
        // test.
        if (!insertLen)
            return false;
        DeleteSelection();
        ASSERTMSG(Length() + insertLen < m_maxCharCount, "(sourceLen + insertLen) < maxCharCount");
        m_text.insert(m_cursor, text, insertLen);
        m_cursor += insertLen;
        m_term = m_cursor;
        // The pasted characters have not passed the filter yet, so the whole text is filtered now,
        // and the cursor moves back for each one refused in front of it.
        Normalize(true, true);
        Redraw();
        return true;
    }

    // Replaces the whole text for the program. Unlike typing and pasting it sends no change
    // notification, so a parent can call it while handling one.
    void SetText(const char16_t* text) {
        ASSERTMSG(text, "text");
        // The composition ends over the old text, whose indices it still uses.
        CompleteComposition();
        m_text.assign(text);
        // The indices are put inside the new text before Normalize asserts them, and set again
        // afterwards because the text may have been filtered or cut. A multi-line text starts at
        // its top, a single line at its end.
        m_cursor = m_term = Has(CTL_EDIT_STYLE_MULTILINE) ? 0 : Length();
        Normalize(true, true);
        m_cursor = m_term = Has(CTL_EDIT_STYLE_MULTILINE) ? 0 : Length();
        Redraw();
    }

    // charCount includes the terminating zero: 5 allows 4 characters, and 1 allows an empty text
    // only. A longer text is cut at once, without a notification.
    void SetMaxChars(uint32_t charCount) {
        ASSERTMSG(charCount >= 1, "charCount >= 1");
        m_maxCharCount = charCount;
        Normalize(false, false);
        FrameInvalidate(m_frameId);
    }

    void SetSelection(const CtlEditSelection& selection) {
        // Count() is one more than the length, so the position behind the last character is a
        // valid index.
        ASSERTMSG(selection.cursorIndex < Count(), "selection.cursorIndex < m_text.Count()");
        ASSERTMSG(selection.selectionTermIndex < Count(), "selection.selectionTermIndex < m_text.Count()");
        m_cursor = selection.cursorIndex;
        m_term = selection.selectionTermIndex;
        FrameInvalidate(m_frameId);
        Announce();
    }

    void SetHint(const char16_t* coded) {
        // A null or empty coded text removes the hint.
        if (!coded || !*coded) {
            CtlTextClear(&m_hint, m_frameId);
        } else {
            // A change of the font set makes the control decode its hint again, and the broadcast
            // has to be registered to hear of it. The decoded text itself comes later with
            // FRAME_MSG_TEXT_DECODED.
            FrameRegisterBroadcast(m_frameId, FRAME_MSG_FONT_SET_CHANGED);
            CtlTextStoreCoded(&m_hint, m_frameId, coded);
        }
        FrameInvalidate(m_frameId);
    }

    // Leaves out the one space that the multi-word filter allows at the end, so "John " is
    // reported as 4, in step with what GetText delivers.
    uint32_t ReportedLength() const {
        uint32_t len = Length();
        if (len && Has(CTL_EDIT_STYLE_MULTIWORD) && IsWhitespace(m_text.back()))
            --len;
        return len;
    }

    void GetText(uint32_t maxChars, char16_t* buffer) const {
        ASSERTMSG(buffer, "text");
        if (!maxChars)
            return;
        // maxChars includes the terminating zero; with a maximum of 0 nothing is written at all.
        uint32_t n = std::min(Length(), maxChars - 1);
        std::copy_n(m_text.data(), n, buffer);
        // Tests the last copied character, not the last of the text, so a cut right after a space
        // loses that space too: "John Smith" with room for 6 gives "John".
        if (n && Has(CTL_EDIT_STYLE_MULTIWORD) && IsWhitespace(buffer[n - 1]))
            --n;
        buffer[n] = 0;
    }

    // Goes over the rest of the word and the whitespace behind it to the start of the next word,
    // or to the end of the text: in "foo  bar", index 1 gives 5.
    uint32_t WordRight(uint32_t i) const {
        while (i < Length() && !IsWhitespace(m_text[i]))
            ++i;
        while (i < Length() && IsWhitespace(m_text[i]))
            ++i;
        return i;
    }

    // Goes back over whitespace at i and then to the start of the word found: in "foo  bar", 6
    // gives 5 and 4 gives 0. Whitespace reaching back to the text's start gives 0. i may equal the
    // length, where At() yields zero and no whitespace is skipped.
    uint32_t WordLeft(uint32_t i) const {
        if (i == 0)
            return 0;
        while (IsWhitespace(At(i))) {
            if (i == 0)
                return 0;
            --i;
        }
        while (i > 0 && !IsWhitespace(m_text[i - 1]))
            --i;
        return i;
    }

    // The display text: the decoded hint of an empty control, stars for a password.
    std::u16string DisplayText() const {
        if (const char16_t* hint = DecodedHint())
            return hint;
        // One star per character keeps the display text the same length as the text, so cursor and
        // selection indices serve for both.
        if (Has(CTL_EDIT_STYLE_PASSWORD))
            return std::u16string(Length(), u'*');
        return m_text;
    }

    // Handles a key; false when the frame died meanwhile.
    virtual void KeyDown(const FrameKeyMsg& key) {
        if (key.modifiers & CTL_MOD_ALT)
            return;
        const bool ctrl = key.modifiers & CTL_MOD_CTRL, shift = key.modifiers & CTL_MOD_SHIFT;
        // Remembered to tell at the end whether the selection moved and has to be announced.
        const uint32_t oldCursor = m_cursor, oldTerm = m_term;
        bool changed = false, moved = false;
        // Ends a cursor move: with Shift the term stays behind as the fixed end and a selection
        // grows, without it the selection collapses onto the cursor.
        auto extend = [&] {
            if (!shift)
                m_term = m_cursor;
            moved = true;
        };
        switch (key.key) {
            case KEY_CAPS_LOCK:
                if (Has(CTL_EDIT_STYLE_PASSWORD)) {
                    // The lock's present state is asked for; the key press alone does not tell
                    // whether it went on or off.
                    if (OsInputIsCapsLockOn(OS_KEY_CAPS_LOCK))
                        ShowCapsWarning();
                    else
                        HideCapsWarning();
                }
                return;
            case CTL_KEY_ESCAPE: Notify(CTL_EDIT_NOTIFY_ESCAPE); return;
            case CTL_KEY_ENTER:
            case CTL_KEY_PAD_ENTER:
                // A multi-line control takes the line break as if it had been typed.
                if (Has(CTL_EDIT_STYLE_MULTILINE)) {
                    Type(u'\n');
                    if (!FrameIsValid(m_frameId))
                        return;
                }
                Notify(CTL_EDIT_NOTIFY_ENTER);
                return;
            case CTL_KEY_TAB: Notify(CTL_EDIT_NOTIFY_TAB); return;
            case KEY_BACKSPACE:
            case KEY_DELETE:
                // Only the deleting keys stop here; a read-only control still moves its cursor,
                // selects and copies.
                if (m_readOnly)
                    return;
                // A selection is deleted whole by either key; the single character before or after
                // the cursor goes only when there was none.
                if (!DeleteSelection()) {
                    if (key.key == KEY_BACKSPACE && m_cursor > 0) {
                        m_text.erase(--m_cursor, 1);
                        m_term = m_cursor;
                    } else if (key.key == KEY_DELETE && m_cursor < Length()) {
                        m_text.erase(m_cursor, 1);
                    }
                    Normalize(RefilterOnEdit(), true);
                }
                changed = true;
                break;
            case KEY_END: m_cursor = Length(); extend(); break;
            case KEY_HOME: m_cursor = 0; extend(); break;
            case CTL_KEY_LEFT:
                if (ctrl) {
                    if (m_cursor > 0)
                        m_cursor = WordLeft(m_cursor - 1);
                    extend();
                } else if (m_cursor == m_term || shift) {
                    m_cursor -= m_cursor > 0 ? 1 : 0;
                    extend();
                } else {
                    // Without Shift, an arrow key drops a selection by going to its edge on that
                    // side instead of moving one character: with 3 to 7 selected, Left goes to 3
                    // and Right to 7.
                    m_cursor = m_term = SelMin();
                    moved = true;
                }
                break;
            case CTL_KEY_RIGHT:
                if (ctrl) {
                    if (m_cursor < Length())
                        m_cursor = WordRight(m_cursor + 1);
                    extend();
                } else if (m_cursor == m_term || shift) {
                    m_cursor += m_cursor < Length() ? 1 : 0;
                    extend();
                } else {
                    m_cursor = m_term = SelMax();
                    moved = true;
                }
                break;
            case KEY_A:
                // Without Ctrl the letter is left to the character message, which inserts it.
                if (!ctrl)
                    return;
                // The cursor goes to the end and the term to the start, so everything is selected
                // and Shift with an arrow shortens the selection from its end.
                m_cursor = Length();
                m_term = 0;
                moved = true;
                break;
            case KEY_C:
                if (ctrl)
                    Copy();
                return;
            case KEY_V:
                if (!ctrl)
                    return;
                changed = Paste();
                break;
            case KEY_X:
                if (!ctrl)
                    return;
                changed = Cut();
                break;
            default: return;
        }
        // Copied to a local, because the parent may destroy the frame in the notification and this
        // object with it; after that no member may be read.
        const FrameId self = m_frameId;
        if (changed) {
            Notify(CTL_EDIT_NOTIFY_CHANGED);
            if (!FrameIsValid(self))
                return;
        }
        if (changed || moved)
            Redraw();
        // Covers plain cursor moves, which do not pass through Normalize. An edit that ran
        // Normalize with announce set has already reported its text.
        if (m_cursor != oldCursor || m_term != oldTerm)
            Announce();
    }

    void ShowCapsWarning() {
        // The warning is made when it is first needed. A derived control supplies its text through
        // the message; without a text there is no warning.
        if (FrameGetChild(m_frameId, CTL_EDIT_CHILD_CAPS_WARNING) == 0) {
            CtlEditCapsWarning warning{};
            FrameSendMsg(m_frameId, CTL_EDIT_MSG_GET_CAPS_WARNING, nullptr, &warning);
            if (!warning.codedText)
                return;
            FrameId child = FrameCreate(m_frameId, 0x120, CTL_EDIT_CHILD_CAPS_WARNING, CtlTextProc,
                                        const_cast<char16_t**>(&warning.codedText), nullptr);
            if (warning.extraProc)
                FrameAddClass(child, warning.extraProc, 0);
            // Starts out invisible, so that the fade below does not follow a flash at full
            // opacity.
            FrameSetOpacity(child, 0);
        }
        FrameFadeOpacity(FrameGetChild(m_frameId, CTL_EDIT_CHILD_CAPS_WARNING), 0, 1, CAPS_FADE_SECONDS, 0);
    }

    void HideCapsWarning() {
        if (FrameId child = FrameGetChild(m_frameId, CTL_EDIT_CHILD_CAPS_WARNING))
            FrameFadeOpacity(child, 1, 0, CAPS_FADE_SECONDS, 1);
    }

    void PlaceCapsWarning(const FrameLayoutMsg& layout) {
        FrameId child = FrameGetChild(m_frameId, CTL_EDIT_CHILD_CAPS_WARNING);
        if (!child)
            return;
        Coord2f size{};
        FrameMeasure(&size, child, Coord2f{CAPS_WARNING_WIDTH, 0});
        // The warning hangs from the right edge: in a control 300 wide, one 120 wide starts at 300
        // - 16 - 120 = 164.
        float right = layout.width - CAPS_WARNING_INSET;
        FrameSetRect(child, Coord2f{right - size.x, 0}, size);
    }

    // The width of the display text's first count characters on one line.
    float PrefixWidth(const std::u16string& display, uint32_t count) const {
        if (!count)
            return 0;
        // Measured in a practically endless rectangle, so the frame's width has no effect on the
        // result.
        return FrameMeasureText(m_frameId, display.c_str(), count, FrameRect{0, 0, 1e9f, FrameGetFontHeight(m_frameId)},
                                FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr)
            .x;
    }

    // What a paint shows of the cursor: the two points to scroll into view, the span to highlight
    // (empty when cursorIndex equals selectionIndex) and whether a caret is drawn.
    struct VisualFocus {
        uint32_t primary, secondary, cursorIndex, selectionIndex;
        bool blinkSelection, showCaret;
    };

    VisualFocus Focus() const {
        // The normal case: the caret shows only in an editable control without a selection;
        // otherwise the highlight stands for it.
        VisualFocus f{m_cursor, m_cursor, m_cursor, m_term, false, !m_readOnly && m_cursor == m_term};
        // Here the composition's own cursor is at the term, so the two ends change places, and the
        // highlight moves to the other layer with the caret hidden.
        if (m_composing && m_caretAtStart) {
            f.cursorIndex = m_term;
            f.selectionIndex = m_cursor;
            f.primary = f.cursorIndex;
            f.secondary = f.selectionIndex;
            f.blinkSelection = true;
            f.showCaret = false;
        } else if (m_composing) {
            // The target clauses: the part the input method is converting.
            bool found = false;
            // Walks the triples of start, end and attribute. The span runs from the start of the
            // first target clause to the end of the last: {0,2,0}, {2,5,1}, {5,6,1} gives 2 to 6.
            // Without a target clause the cursor and term stand.
            for (uint32_t c = 0; c + 2 < m_clauses.Count(); c += 3) {
                if (m_clauses[c + 2] != 1 && m_clauses[c + 2] != 3)
                    continue;
                if (!found)
                    f.cursorIndex = m_clauses[c];
                f.selectionIndex = m_clauses[c + 1];
                found = true;
            }
            f.primary = f.cursorIndex;
            f.secondary = f.selectionIndex;
        }
        if (FrameHasFocus(m_frameId) && !m_composing) {
            if (const char16_t* hint = DecodedHint()) {
                // In a focused empty control the whole hint is highlighted, while the caret and
                // the scrolling stay at its start.
                f.primary = f.secondary = 0;
                f.cursorIndex = StrLen(hint);
                f.selectionIndex = 0;
            }
        }
        return f;
    }

    // Brings the focus points into view by steps of 80 and keeps the text's end at the
    // right edge when the text is wider than the control.
    // indicator: the room the input-method indicator takes at the left.
    void Scroll(const std::u16string& display, const VisualFocus& focus, float width, float indicator) {
        const float textWidth = PrefixWidth(display, Length32(display));
        float& o = m_scroll;
        // A text that fits is not scrolled; it begins right after the indicator's room.
        if (textWidth < width - indicator) {
            o = indicator;
            return;
        }
        // The offset moves in whole steps of 80, so typing at the edge does not shift the text
        // with each character. With a width of 100, an offset of 0 and a focus at 130, the excess
        // of 30 takes one step, to -80. The secondary point comes last and so has the final say
        // when both cannot be in view.
        for (uint32_t index : {focus.primary, focus.secondary}) {
            float x = PrefixWidth(display, index);
            if (o + x > width)
                o -= std::ceil((o + x - width) / SCROLL_STEP) * SCROLL_STEP;
            else if (o + x < indicator)
                o += std::ceil((indicator - (o + x)) / SCROLL_STEP) * SCROLL_STEP;
        }
        // Corrects a step that went too far. In that example, a text 130 wide allows no less than
        // 100 - 130 = -30, which puts its end at the right edge.
        o = std::min(std::max(o, width - textWidth), indicator);
    }

    float IndicatorWidth() const { return m_imeOpen ? INDICATOR_LINES * FrameGetFontHeight(m_frameId) : 0; }

    void AddIndicator(const FramePaintMsg& paint, float top) {
        if (!m_imeOpen || !(paint.layerMask & (1u << INDICATOR_LAYER)))
            return;
        // A square as high as the font but at least 16 pixels, converted to frame units.
        const float side = std::max(INDICATOR_MIN_PIXELS * FrameGetPixelSize(), FrameGetFontHeight(m_frameId));
        const float left = paint.outer.x0 + 1;
        // A negative top centres the square in the frame's height, as the single line does;
        // otherwise it hangs down from top.
        const float bottom = top < 0 ? (paint.height - side) / 2 : top - side;
        FrameAddElement(m_frameId, ELEMENT_IME_INDICATOR, 0, FrameRect{left, bottom, left + side, bottom + side},
                        INDICATOR_LAYER, nullptr);
    }

    // Runs of character classes and the composition's clauses over display characters
    // first..term of one line whose first character starts at x0, bottom to top.
    void AddClassesAndClauses(const FramePaintMsg& paint, const std::u16string& display, uint32_t lineStart,
                              uint32_t lineEnd, float x0, float bottom, float top) {
        if (!(paint.layerMask & (1u << CLASS_LAYER)))
            return;
        // Cuts the span to the line being drawn and adds nothing when no part remains, so the
        // multi-line control can pass each shown line in turn.
        auto add = [&](uint32_t kind, uint32_t a, uint32_t b) {
            a = std::max(a, lineStart);
            b = std::min(b, lineEnd);
            if (a >= b)
                return;
            const float left = x0 + Width(display, lineStart, a), right = x0 + Width(display, lineStart, b);
            FrameAddElement(m_frameId, kind, 0, FrameRect{left, bottom, right, top}, CLASS_LAYER, nullptr);
        };
        // The class list may be longer or shorter than the text shown; only characters present in
        // both count.
        const uint32_t classed = std::min(m_charClasses.Count(), Length32(display));
        for (uint32_t i = 0; i < classed;) {
            // Neighbours of one class share one element: classes {1, 1, 0, 2} give kind 3 over 0
            // to 2 and kind 4 over 3 to 4.
            uint32_t j = i + 1;
            while (j < classed && m_charClasses[j] == m_charClasses[i])
                ++j;
            // Kinds past class 2 belong to the clauses: other classes draw nothing.
            if (m_charClasses[i] >= 1 && m_charClasses[i] <= 2)
                add(ELEMENT_CLASS_FIRST + m_charClasses[i], i, j);
            i = j;
        }
        if (m_composing)
            for (uint32_t c = 0; c + 2 < m_clauses.Count(); c += 3)
                if (m_clauses[c + 2] < std::size(kClauseColors))
                    add(ELEMENT_CLAUSE_FIRST + m_clauses[c + 2], m_clauses[c], m_clauses[c + 1]);
    }

    // The width of display characters from..to on one line.
    float Width(const std::u16string& display, uint32_t from, uint32_t to) const {
        // Also guards the unsigned subtraction below against a reversed span.
        if (to <= from)
            return 0;
        return FrameMeasureText(m_frameId, display.c_str() + from, to - from,
                                FrameRect{0, 0, 1e9f, FrameGetFontHeight(m_frameId)}, FRAME_TEXT_SINGLE_LINE,
                                FRAME_TEXT_STYLE_DEFAULT, 0, nullptr)
            .x;
    }

    // Draws the single line. The scroll offset is settled first, since text, highlight, caret,
    // input-method windows and classes are all placed from it, and HitTest uses the same offset
    // until the next paint.
    virtual void Paint(const FramePaintMsg& paint) {
        const float W = paint.width, H = paint.height;
        m_width = W;
        const std::u16string display = DisplayText();
        const VisualFocus focus = Focus();
        Scroll(display, focus, W, IndicatorWidth());
        const float o = m_scroll;
        if (paint.layerMask & (1u << TEXT_LAYER)) {
            FrameTextRecord record{display.c_str(), Length32(display), {o, 0, W, H}, 20, 0, 0, nullptr, nullptr};
            // Sent to the control itself, so that a derived control can draw the text its own way;
            // CtlEditProc holds the default.
            FrameSendMsg(m_frameId, CTL_EDIT_MSG_DRAW_TEXT, &record, nullptr);
        }
        if (focus.cursorIndex != focus.selectionIndex) {
            float a = PrefixWidth(display, std::min(focus.cursorIndex, focus.selectionIndex)) + o;
            float b = PrefixWidth(display, std::max(focus.cursorIndex, focus.selectionIndex)) + o;
            // The composition's highlight shares layer 7 with the caret, which is hidden in that
            // state; an ordinary selection goes on layer 8.
            uint32_t layer = focus.blinkSelection ? 7 : 8;
            if (paint.layerMask & (1u << layer))
                FrameAddElement(m_frameId, ELEMENT_SELECTION, 0,
                                FrameRect{std::clamp(a, 0.0f, W), 0, std::clamp(b, 0.0f, W), H}, layer, nullptr);
        }
        const float caretX = o + PrefixWidth(display, focus.primary);
        if (focus.showCaret && (paint.layerMask & (1u << CARET_LAYER))) {
            // The caret is two units wide, so its centre keeps one unit from either edge and it is
            // not cut in half.
            float x = std::clamp(caretX, 1.0f, W - 1);
            FrameAddElement(m_frameId, ELEMENT_CARET, 0, FrameRect{x - 1, 0, x + 1, H}, CARET_LAYER, nullptr);
        }
        if (m_imeOpen) {
            AddIndicator(paint, -1);
            // Stored for placing the windows again when a layout comes without a paint. The y of 0
            // is the bottom of the line, so the windows hang below the control.
            m_caretPoint = Coord2f{caretX, 0};
            m_caretRect = FrameRect{caretX - 1, 0, caretX + 1, H};
            PlaceImeWindows();
        }
        AddClassesAndClauses(paint, display, 0, Length32(display), o, 0, H);
    }

    // Places the cursor index at a point of the frame; false when it could not be placed.
    virtual bool HitTest(float px, float /*py*/) {
        if (DecodedHint()) {
            m_cursor = 0;
            return true;
        }
        const std::u16string display = DisplayText();
        // Takes the scroll offset out, which makes x a distance from the text's beginning.
        const float x = px - m_scroll;
        if (x <= 0) {
            m_cursor = 0;
            return true;
        }
        uint32_t index = 0;
        float left = 0;
        while (index < Length32(display)) {
            float right = PrefixWidth(display, index + 1);
            if (x < right) {
                // Takes the nearer edge of the character hit. For one from 10 to 20, an x of 16
                // goes behind it, and 14 or exactly 15 in front of it.
                m_cursor = x - left > right - x ? index + 1 : index;
                return true;
            }
            left = right;
            ++index;
        }
        m_cursor = Length();
        return true;
    }

    void MouseDown(const FrameMouseMsg& mouse) {
        // A click during a composition asks the input method to finish and does not move the
        // cursor, whose indices belong to the composition.
        if (m_composing) {
            if (s_imeEdit == m_frameId && m_imeActive)
                ImeCommand(IME_CMD_COMPLETE);
            return;
        }
        if (mouse.button != 0)
            return;
        // The press position, which MouseDrag compares with.
        m_lastMouse = Coord2f{mouse.x, mouse.y};
        if (mouse.flags & 1) {
            // With this flag the word around the cursor is selected. The term is worked out first,
            // while m_cursor still holds the clicked position. The whitespace behind the word is
            // included: in "foo bar" with the cursor at 1, the span is 0 to 4.
            m_term = WordLeft(m_cursor);
            m_cursor = WordRight(m_cursor);
        } else {
            if (!HitTest(mouse.x, mouse.y))
                return;
            // With Shift the term stays, so the click extends the selection to the clicked place.
            if (!(mouse.modifiers & CTL_MOD_SHIFT))
                m_term = m_cursor;
            // Brings the keyboard back on a click into a control that already has the focus;
            // gaining the focus asks for it in FocusChanged.
            if (FrameHasFocus(m_frameId))
                RequestOsk();
        }
        Redraw();
        Announce();
    }

    void MouseDrag(const FrameMouseMsg& mouse) {
        if (m_composing || !(mouse.buttonState & 1))
            return;
        float dx = mouse.x - m_lastMouse.x, dy = mouse.y - m_lastMouse.y;
        // Moves that are still at the press position are ignored, so a mouse message without
        // movement does not disturb a word selection. The cursor then follows the mouse and the
        // term stays at the fixed end.
        if (dx * dx + dy * dy <= 1.1920929e-7f || !HitTest(mouse.x, mouse.y))
            return;
        Redraw();
        Announce();
    }

    // On gaining the focus the control becomes the input method's edit, selects its text, switches
    // the input method on and asks for the keyboard; losing it undoes these steps. self is a local
    // copy because both paths notify the parent, which may destroy the frame.
    void FocusChanged(bool gained) {
        const FrameId self = m_frameId;
        if (gained) {
            s_imeEdit = self;
            if (Has(CTL_EDIT_STYLE_PASSWORD) && OsInputIsCapsLockOn(OS_KEY_CAPS_LOCK))
                ShowCapsWarning();
            // The whole text is selected so that typing replaces it, unless the style asks for the
            // earlier selection to be kept.
            if (!m_readOnly && !Has(CTL_EDIT_STYLE_KEEP_SELECTION)) {
                m_term = 0;
                m_cursor = Length();
            }
            Redraw();
            Notify(CTL_EDIT_NOTIFY_FOCUS);
            if (!FrameIsValid(self))
                return;
            // Switched on after the notification and the validity check, so no input method is
            // left running for a frame that has gone. m_imeActive records that SwitchImeOff has
            // something to undo.
            if (Has(CTL_EDIT_STYLE_ENABLE_IME) && !m_imeActive) {
                m_imeActive = true;
                ImeCommand(IME_CMD_ON);
                SetLastImeState(m_imeMode, IME_STATE_ACTIVE);
            }
            Announce();
            RequestOsk();
            return;
        }
        if (s_imeEdit == self)
            s_imeEdit = 0;
        if (Has(CTL_EDIT_STYLE_PASSWORD))
            HideCapsWarning();
        // May send the change notification itself, so the frame is checked again before any member
        // is used.
        SwitchImeOff(true);
        if (!FrameIsValid(self))
            return;
        HideOsk();
        if (!Has(CTL_EDIT_STYLE_KEEP_SELECTION))
            m_term = m_cursor;
        Redraw();
        Notify(CTL_EDIT_NOTIFY_BLUR);
    }

    static uint32_t Length32(const std::u16string& s) { return static_cast<uint32_t>(s.size()); }

    // The index between display characters from..to nearest to x (x from the first one's left).
    uint32_t NearestIndex(const std::u16string& display, uint32_t from, uint32_t to, float x) const {
        float left = 0;
        for (uint32_t index = from; index < to; ++index) {
            const float right = Width(display, from, index + 1);
            if (x < right)
                return x - left > right - x ? index + 1 : index;
            left = right;
        }
        return to;
    }

    // The single line does not scroll by wheel or bar. These empty versions let CtlEditProc call
    // them without knowing which class it has.
    virtual void Wheel(float) {}
    virtual void ScrollBarNotify(const FrameNotifyMsg&) {}

    FrameId m_frameId;
    // An index from 0 to Length(), the moving end of the selection; Normalize asserts the range.
    uint32_t m_cursor = 0;
    // The fixed end of the selection, equal to m_cursor when nothing is selected.
    uint32_t m_term = 0;
    // Triples of start, end and attribute; emptied whenever the composition ends.
    TArray<uint32_t> m_clauses{21};
    uint32_t m_composing = 0;
    uint32_t m_caretAtStart = 0;
    // The mode and open state last reported by FRAME_MSG_IME_STATE. m_imeActive differs: it says
    // whether this control switched the input method on.
    uint32_t m_imeMode = 0;
    uint32_t m_imeOpen = 0;
    // Counts the terminating zero and is at least 1.
    uint32_t m_maxCharCount = DEFAULT_MAX_CHARS;
    int32_t m_readOnly = 0;
    std::u16string m_text;
    CtlDecodedText m_hint;
    TArray<uint32_t> m_charClasses{64};
    // The x of the text's first character in the frame, negative once the text is scrolled to the
    // left. Worked out in Scroll and reused by HitTest.
    float m_scroll = 0;
    float m_width = 0;
    float m_height = 0;
    bool m_laidOut = false;
    bool m_oskPending = false;
    bool m_oskShown = false;
    Coord2f m_lastMouse{};
    bool m_imeActive = false;
    Coord2f m_caretPoint{};   // where the input-method windows hang from
    FrameRect m_caretRect{};  // the caret handed to the input method
};

// The multi-line control: the text laid out in lines within the text area, a window of
// whole lines shown, a scroll bar over the lines and keys that move by lines.
class CCtlEditMultiline : public CCtlEdit {
public:
    // A half-open span of display characters: max is not part of it, so an empty range holds no
    // index.
    struct Range {
        uint32_t min, max;
        bool operator==(const Range&) const = default;
        bool Holds(uint32_t index) const { return min <= index && index < max; }
    };
    // A laid-out line: its place in the display text and its edges in the text area of
    // the last paint (shown lines) or in layout space.
    struct Line {
        // consumed counts all characters the line takes up, its line feed included. y grows
        // upwards, so top is greater than bottom.
        uint32_t start, consumed;
        float x, top, bottom;
        uint32_t End() const { return start + consumed; }
    };

    explicit CCtlEditMultiline(FrameId frameId) : CCtlEdit(frameId) { CtlWheelAccumInit(&m_wheel, 120, CTL_WHEEL_RESET_ON_TURN); }

    // The first line whose end lies after index; the last line when none does.
    uint32_t LineOf(uint32_t index) const {
        for (uint32_t i = 0; i < m_lines.size(); ++i)
            if (m_lines[i].End() > index)
                return i;
        return m_lines.empty() ? 0 : static_cast<uint32_t>(m_lines.size() - 1);
    }
    // A line number past the last gives the text length, so a window of lines can be closed
    // without treating the end apart.
    uint32_t Start(uint32_t line, uint32_t textLength) const {
        return line < m_lines.size() ? m_lines[line].start : textLength;
    }
    // One character into a line, so that the line holding the index is that line (a line
    // of one character is held at its start).
    uint32_t Into(uint32_t line) const { return m_lines[line].start + (m_lines[line].consumed > 1 ? 1 : 0); }
    // Whether lines a..b-1 fit the text area's height together.
    bool Fits(uint32_t a, uint32_t b, float height) const {
        if (b <= a)
            return true;
        // Only a difference of heights is used, so it works in layout space and after the shift to
        // the text area alike. The small tolerance absorbs rounding when the lines fill the height
        // exactly.
        return m_lines[a].top - m_lines[b - 1].bottom <= height + 0.01f;
    }
    // The caret's line and its neighbours (its own at either end). Keys between two paints
    // move over the lines of the last one.
    void CaretLines(uint32_t cursorIndex) {
        const uint32_t c = LineOf(cursorIndex), n = static_cast<uint32_t>(m_lines.size());
        m_caretLine = LineRange(c);
        m_prevLine = c > 0 ? LineRange(c - 1) : m_caretLine;
        m_nextLine = c + 1 < n ? LineRange(c + 1) : m_caretLine;
    }

    Range LineRange(uint32_t line) const {
        if (m_lines.empty())
            return Range{0, 0};
        return Range{m_lines[line].start, m_lines[line].End()};
    }

    // Lays out the text, picks the lines to show and draws them. On the way it stores the windows
    // that the keys, the wheel and the scroll bar will switch to and the line positions that
    // HitTest reads; input between two paints works with these stored values.
    void Paint(const FramePaintMsg& paint) override {
        const float W = paint.width, H = paint.height, lineHeight = FrameGetFontHeight(m_frameId);
        const std::u16string display = DisplayText();
        const uint32_t length = Length32(display);
        const VisualFocus focus = Focus();
        m_width = W;

        const FrameId bar = FrameGetChild(m_frameId, CTL_EDIT_CHILD_SCROLL);
        ASSERTMSG(bar, "scrollFrameId");
        FrameRect area{0, 0, W, H};
        if (m_imeOpen)
            area.x0 += INDICATOR_LINES * lineHeight;
        // A visible bar takes its width and a gap of a quarter line from the right. With a width
        // of 200, a bar of 16 and a line height of 20, the area ends at 200 - 16 - 5 = 179; it
        // does not end left of its start.
        if (FrameIsShown(bar)) {
            Coord2f barSize{};
            FrameGetPlacement(bar, nullptr, &barSize, nullptr, nullptr);
            area.x1 = std::max(area.x0, W - barSize.x - 0.25f * lineHeight);
        }
        m_textArea = area;
        const float areaHeight = area.y1 - area.y0;

        // Lay the whole text out in lines within the area's width.
        std::vector<TextLineData> data;
        if (length) {
            FrameTextParams params{FRAME_TEXT_PARAM_LINE_DATA, nullptr, nullptr, &data, nullptr};
            // The layout gets the area's width but a great height, so that lines outside the
            // visible part are reported too.
            FrameMeasureText(m_frameId, display.c_str(), length, FrameRect{0, 0, area.x1 - area.x0, LAYOUT_HEIGHT}, 0,
                             FRAME_TEXT_STYLE_DEFAULT, 0, &params);
        }
        m_lines.clear();
        for (const TextLineData& d : data) {
            // The layout points into display, so the difference of the pointers is the line's
            // index; display must not change while these are read.
            ASSERTMSG(d.start >= display.c_str() && d.start <= display.c_str() + length,
                      "lineDataPtr->text <= markupTextTerm");
            m_lines.push_back(Line{static_cast<uint32_t>(d.start - display.c_str()), d.consumed, d.x0, d.y1, d.y0});
        }
        const uint32_t n = static_cast<uint32_t>(m_lines.size());
        const Range whole{0, length};
        uint32_t first = 0, term = n;
        if (n == 0 || Fits(0, n, areaHeight)) {
            CtlSendMsgArg(bar, CTL_SCROLL_MSG_SET_PAGE_SIZE, n);
            CtlScrollRange range{0, n ? static_cast<int32_t>(n - 1) : 0};
            FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
            // Everything is visible: all windows are the whole text, so Show finds no change and a
            // scroll request leads nowhere.
            m_displayed = m_lineUp = m_lineDown = m_pageUp = m_pageDown = m_caretWindow = whole;
            m_pendingFirstLine = -1;
        } else {
            uint32_t last = n - 1;
            while (last > 0 && Fits(last - 1, n, areaHeight))
                --last;
            CtlSendMsgArg(bar, CTL_SCROLL_MSG_SET_PAGE_SIZE, 1);
            CtlScrollRange range{0, static_cast<int32_t>(last)};
            FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
            // A position from the scroll bar comes first; otherwise the shown window's first
            // character decides, which keeps the place when the text is wrapped anew.
            first = m_pendingFirstLine >= 0 ? static_cast<uint32_t>(m_pendingFirstLine) : LineOf(m_displayed.min);
            m_pendingFirstLine = -1;
            first = std::min(first, last);
            CtlSendMsgArg(bar, CTL_SCROLL_MSG_SET_POS, first);
            // One line is shown even when it is higher than the area, so the window is not empty.
            term = first + 1;
            while (term < n && Fits(first, term + 1, areaHeight))
                ++term;
            ASSERTMSG(first < term, "displayedLinesFirst < displayedLinesTerm");
            m_displayed = Range{Start(first, length), Start(term, length)};
            m_lineUp = first > 0 ? Range{Into(first - 1), Start(term - 1, length)} : m_displayed;
            m_lineDown = term < n ? Range{Into(first + 1), Start(term + 1, length)} : m_displayed;
            if (first > 0) {
                // The page above ends where the shown lines begin, and takes in as many lines as
                // fit.
                uint32_t p = first - 1;
                while (p > 0 && Fits(p - 1, first, areaHeight))
                    --p;
                m_pageUp = Range{Into(p), Start(first, length)};
            } else {
                m_pageUp = m_displayed;
            }
            if (term < n) {
                uint32_t e = term + 1;
                while (e < n && Fits(term, e + 1, areaHeight))
                    ++e;
                m_pageDown = Range{Into(term), Start(e, length)};
            } else {
                m_pageDown = m_displayed;
            }
            // A window around the caret's line, growing by one line on both sides while they fit.
            // It is what the keys fall back on when the cursor leaves the shown lines by more than
            // one line.
            const uint32_t c = LineOf(focus.cursorIndex);
            uint32_t a = c, b = c + 1;
            while (a > 0 && b < n && Fits(a - 1, b + 1, areaHeight)) {
                --a;
                ++b;
            }
            m_caretWindow = Range{Start(a, length), Start(b, length)};
        }
        ASSERTMSG(m_displayed.min <= m_displayed.max, "m_displayed.min <= m_displayed.max");
        ASSERTMSG(m_displayed.max <= length, "m_displayedChars.max <= displayText.Count()");
        CaretLines(focus.cursorIndex);

        // Shown lines move into the text area's coordinates, the first at its top.
        const float shift = n ? area.y1 - m_lines[first].top : 0;
        // All lines are shifted, also those outside the area; m_firstShown and m_termShown say
        // which are drawn and can be clicked.
        for (Line& line : m_lines) {
            line.top += shift;
            line.bottom += shift;
            line.x += area.x0;
        }
        m_firstShown = first;
        m_termShown = std::min(term, n);

        if ((paint.layerMask & (1u << TEXT_LAYER)) && m_displayed.max > m_displayed.min) {
            // Only the shown characters are handed on, so record.text begins in the middle of the
            // display text and its length ends the run, not a terminating zero.
            FrameTextRecord record{display.c_str() + m_displayed.min, m_displayed.max - m_displayed.min,
                                   {area.x0, area.y0, area.x1, area.y1}, 0, 0, 0, nullptr, nullptr};
            FrameSendMsg(m_frameId, CTL_EDIT_MSG_DRAW_TEXT, &record, nullptr);
        }
        const uint32_t selLo = std::min(focus.cursorIndex, focus.selectionIndex);
        const uint32_t selHi = std::max(focus.cursorIndex, focus.selectionIndex);
        const uint32_t selLayer = focus.blinkSelection ? 7 : 8;
        // A selection over several lines needs one rectangle for each shown line, cut to that
        // line's characters.
        for (uint32_t k = m_firstShown; k < m_termShown; ++k) {
            const Line& line = m_lines[k];
            const uint32_t a = std::max(selLo, line.start), b = std::min(selHi, line.End());
            if (a < b && (paint.layerMask & (1u << selLayer)))
                FrameAddElement(m_frameId, ELEMENT_SELECTION, 0,
                                FrameRect{line.x + Width(display, line.start, a), line.bottom,
                                          line.x + Width(display, line.start, b), line.top},
                                selLayer, nullptr);
            AddClassesAndClauses(paint, display, line.start, line.End(), line.x, line.bottom, line.top);
        }
        const uint32_t caretLine = LineOf(focus.primary);
        // Without any line, the point is the foot of a first line at the area's top left, where
        // the input-method windows then go.
        Coord2f caret{area.x0, area.y1 - lineHeight};
        if (caretLine < m_lines.size()) {
            const Line& line = m_lines[caretLine];
            caret = Coord2f{line.x + Width(display, line.start, focus.primary), line.bottom};
            if (focus.showCaret && caretLine >= m_firstShown && caretLine < m_termShown && (paint.layerMask & (1u << CARET_LAYER)))
                FrameAddElement(m_frameId, ELEMENT_CARET, 0, FrameRect{caret.x - 1, line.bottom, caret.x + 1, line.top},
                                CARET_LAYER, nullptr);
        }
        if (m_imeOpen) {
            AddIndicator(paint, paint.height);
            m_caretPoint = caret;
            m_caretRect = FrameRect{caret.x - 1, caret.y, caret.x + 1, caret.y + lineHeight};
            PlaceImeWindows();
        }
        // Taken here because the caret's x is known only after the layout. Up and down do not set
        // the flag, so the column survives a short line on the way.
        if (m_takeCaretX) {
            m_rememberedX = caretLine < m_lines.size() ? caret.x - m_lines[caretLine].x : 0;
            m_takeCaretX = false;
        }
    }

    bool HitTest(float px, float py) override {
        if (DecodedHint()) {
            m_cursor = 0;
            m_takeCaretX = true;
            return true;
        }
        if (m_firstShown >= m_termShown)
            return false;
        uint32_t k = m_firstShown;
        // y grows upwards, so the search goes down while the point lies below the line. A point
        // above the first shown line takes the first, one below the last takes the last.
        while (k + 1 < m_termShown && py < m_lines[k].bottom)
            ++k;
        const std::u16string display = DisplayText();
        const Line& line = m_lines[k];
        // Uses the end before the line feed; the position behind it belongs to the next line, and
        // a click right of the text would land there.
        m_cursor = std::min(NearestIndex(display, line.start, LineEnd(display, k), px - line.x), Length());
        m_takeCaretX = true;
        return true;
    }

    // A line's end before its line feed.
    uint32_t LineEnd(const std::u16string& display, uint32_t k) const {
        const uint32_t end = std::min(m_lines[k].End(), Length32(display));
        return end > m_lines[k].start && display[end - 1] == u'\n' ? end - 1 : end;
    }

    // Applies a display window; false when it is the one shown.
    bool Show(const Range& window) {
        if (window == m_displayed)
            return false;
        m_displayed = window;
        return true;
    }

    // Moves to the line at the remembered x; window: the one-line window that way.
    void MoveToLine(const Range& target, const Range& window, bool shift) {
        if (m_lines.empty())
            return;
        const std::u16string display = DisplayText();
        // The target was stored as characters, so its line is looked up again from its beginning.
        const uint32_t k = LineOf(target.min);
        m_cursor = std::min(NearestIndex(display, m_lines[k].start, LineEnd(display, k), m_rememberedX), Length());
        // The window changes only when the cursor left it: by one line if that brings the cursor
        // into view, otherwise to the lines around the caret.
        if (!m_displayed.Holds(m_cursor))
            m_displayed = window.Holds(m_cursor) ? window : m_caretWindow;
        if (!shift)
            m_term = m_cursor;
    }

    // Handles the keys that move by lines and pages and passes the rest, including everything with
    // Alt, to the single-line control; afterwards it brings the cursor back into view.
    void KeyDown(const FrameKeyMsg& key) override {
        const bool ctrl = key.modifiers & CTL_MOD_CTRL, shift = key.modifiers & CTL_MOD_SHIFT;
        const bool alt = key.modifiers & CTL_MOD_ALT;
        const uint32_t oldCursor = m_cursor, oldTerm = m_term;
        bool handled = !alt;
        if (handled) {
            switch (key.key) {
                case KEY_END:
                case KEY_HOME:
                    // With Ctrl, Home and End mean the whole text, which the base class does.
                    if (ctrl || m_lines.empty()) {
                        handled = false;
                        break;
                    }
                    if (key.key == KEY_END) {
                        m_cursor = std::min(LineEnd(DisplayText(), LineOf(m_caretLine.min)), Length());
                        // The full area width as the remembered x makes later moves up and down go
                        // to the end of each line; Home stores 0 for the beginnings.
                        m_rememberedX = m_textArea.x1 - m_textArea.x0;
                    } else {
                        m_cursor = std::min(m_caretLine.min, Length());
                        m_rememberedX = 0;
                    }
                    break;
                case CTL_KEY_PAGE_DOWN:
                    m_cursor = std::min(m_pageDown.min, Length());
                    m_displayed = m_pageDown;
                    break;
                case CTL_KEY_PAGE_UP:
                    if (m_cursor == 0)
                        return;
                    m_cursor = std::min(m_pageUp.min, Length());
                    m_displayed = m_pageUp;
                    break;
                // Passes true for shift so that MoveToLine leaves the term alone; the shared code
                // below the switch collapses the selection by the real key state.
                case CTL_KEY_DOWN: MoveToLine(m_nextLine, m_lineDown, true); break;
                case CTL_KEY_UP:
                    if (m_prevLine == m_caretLine && m_cursor == 0)
                        return;
                    MoveToLine(m_prevLine, m_lineUp, true);
                    break;
                default: handled = false; break;
            }
        }
        if (handled) {
            if (!shift)
                m_term = m_cursor;
            // Worked out now, without waiting for the paint, so that a second key pressed before
            // it moves on from the new line.
            CaretLines(m_cursor);
            Redraw();
            if (m_cursor != oldCursor || m_term != oldTerm)
                Announce();
            return;
        }
        const FrameId self = m_frameId;
        CCtlEdit::KeyDown(key);
        if (!FrameIsValid(self))
            return;
        // The window's max is not part of it, so a cursor at the very end of the text counts as
        // visible when the window reaches that end.
        if (!m_displayed.Holds(m_cursor) && !(m_cursor == m_displayed.max && m_cursor == Length())) {
            // Typing past the last shown line needs just one line of scrolling; a larger jump goes
            // to the caret's surroundings.
            m_displayed = m_lineDown.Holds(m_cursor) ? m_lineDown : m_caretWindow;
            Redraw();
        } else {
            m_takeCaretX = true;
        }
    }

    void Wheel(float amount) override {
        const float notches = CtlWheelAccumAdd(&m_wheel, amount);
        // A turn moves the window by one line, whatever the number of notches gathered; at either
        // end of the text the window is unchanged and nothing is redrawn.
        if (notches != 0 && Show(notches > 0 ? m_lineUp : m_lineDown))
            Redraw();
    }

    void ScrollBarNotify(const FrameNotifyMsg& n) override {
        bool changed = false;
        switch (n.notifyId) {
            case CTL_SCROLL_NOTIFY_LINE_DOWN: changed = Show(m_lineDown); break;
            case CTL_SCROLL_NOTIFY_LINE_UP: changed = Show(m_lineUp); break;
            case CTL_SCROLL_NOTIFY_PAGE_DOWN: changed = Show(m_pageDown); break;
            case CTL_SCROLL_NOTIFY_PAGE_UP: changed = Show(m_pageUp); break;
            case CTL_SCROLL_NOTIFY_POSITION: {
                const auto line = static_cast<int32_t>(reinterpret_cast<intptr_t>(n.data));
                ASSERTMSG(0 <= line, "0<=(int)msg.notifyData");
                // Kept as a line number for the next paint, which has the fresh lines and limits
                // it to the last possible first line.
                m_pendingFirstLine = line;
                changed = true;
                break;
            }
            default: break;
        }
        if (changed)
            Redraw();
    }

    static constexpr float LAYOUT_HEIGHT = 65536;

    // Windows of display characters, not of lines, so they keep their meaning when the text is
    // wrapped at another width.
    Range m_displayed{}, m_lineUp{}, m_lineDown{}, m_pageUp{}, m_pageDown{}, m_caretWindow{};
    Range m_caretLine{}, m_prevLine{}, m_nextLine{};
    // The first line asked for by the scroll bar, or -1 when there is no request; a paint uses it
    // up.
    int32_t m_pendingFirstLine = -1;
    // Measured from the line's left edge: the column that moves up and down aim for.
    float m_rememberedX = 0;
    bool m_takeCaretX = false;
    FrameRect m_textArea{};
    CtlWheelAccum m_wheel{};
    std::vector<Line> m_lines;
    uint32_t m_firstShown = 0, m_termShown = 0;  // the shown lines
};

}  // namespace

// The control's message procedure. The first switch deals with creation and destruction, when
// there is no instance or it is about to go; the second forwards to the instance. Cases that
// answer a message fully return 0, the others end in the base procedure.
uintptr_t CtlEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    const FrameId self = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            auto& msg = *static_cast<FrameClassCreateMsg*>(data);
            // Rejects style combinations the code cannot serve together: an input method with a
            // password, several words without letters or digits, and several words without
            // whitespace.
            ASSERTMSG(!((*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & CTL_EDIT_STYLE_PASSWORD)),
                      "!( (*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & CTL_EDIT_STYLE_PASSWORD) )");
            ASSERTMSG(!((*msg.styles & CTL_EDIT_STYLE_MULTIWORD) &&
                        !(*msg.styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC))),
                      "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && !(*msg.styles & (CTL_EDIT_STYLE_ALPHA | "
                      "CTL_EDIT_STYLE_NUMERIC)) )");
            ASSERTMSG(!((*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & CTL_EDIT_STYLE_NO_WHITESPACE)),
                      "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & CTL_EDIT_STYLE_NO_WHITESPACE) )");
            *msg.styles |= CTL_STYLE_TAB_STOP;
            *msg.baseProc = CtlDefProc;
            return 0;
        }
        case FRAME_MSG_CREATE:
            ASSERTMSG(hdr->param && !*hdr->param, "!obj");
            if (hdr->styles & CTL_EDIT_STYLE_MULTILINE)
                *hdr->param = new CCtlEditMultiline(self);
            else
                *hdr->param = new CCtlEdit(self);
            // The instance is stored in the frame before the base procedure runs, so messages sent
            // from there already find it.
            return FrameCallBaseProc(hdr, data, result);
        case FRAME_MSG_DESTROY: {
            auto* inst = CtlInstanceGet<CCtlEdit>(hdr);
            // Runs while the instance and its frame still exist; without a notification, since the
            // parent should not act on a control that is going away.
            inst->SwitchImeOff(false);
            if (s_imeEdit == self)
                s_imeEdit = 0;
            delete inst;
            *hdr->param = nullptr;
            return FrameCallBaseProc(hdr, data, result);
        }
        default: break;
    }
    // Messages that come before the instance exists or after it was deleted go to the base
    // procedure alone.
    if (!hdr->param || !*hdr->param)
        return FrameCallBaseProc(hdr, data, result);
    auto* inst = CtlInstanceGet<CCtlEdit>(hdr);
    // Small arguments travel in the data pointer's own bits; the setters with a single number read
    // them from here.
    const uintptr_t word = reinterpret_cast<uintptr_t>(data);
    switch (hdr->msgId) {
        case CTL_EDIT_MSG_GET_READ_ONLY:
            ASSERTMSG(result, "readOnly");
            *static_cast<uintptr_t*>(result) = static_cast<uintptr_t>(inst->m_readOnly);
            return 0;
        case CTL_EDIT_MSG_GET_TEXT:
            inst->GetText(static_cast<uint32_t>(word), static_cast<char16_t*>(result));
            return 0;
        case CTL_EDIT_MSG_GET_TEXT_LENGTH:
            ASSERTMSG(result, "textLen");
            *static_cast<uintptr_t*>(result) = inst->ReportedLength();
            return 0;
        case CTL_EDIT_MSG_SET_MAX_CHARS:
            inst->SetMaxChars(static_cast<uint32_t>(word));
            return 0;
        case CTL_EDIT_MSG_SET_CHAR_CLASSES: {
            const auto* pair = static_cast<const uintptr_t*>(data);
            inst->SetCharClasses(static_cast<uint32_t>(pair[0]), reinterpret_cast<const uint32_t*>(pair[1]));
            return 0;
        }
        case CTL_EDIT_MSG_SET_READ_ONLY:
            // Set before the composition is completed, so a composition message that follows from
            // it is ignored and the text stays as it is now.
            inst->m_readOnly = word != 0;
            inst->CompleteImeComposition();
            inst->Redraw();
            return 0;
        case CTL_EDIT_MSG_SET_HINT:
            inst->SetHint(static_cast<const char16_t*>(data));
            return 0;
        case CTL_EDIT_MSG_SET_SELECTION:
            inst->SetSelection(*static_cast<const CtlEditSelection*>(data));
            return 0;
        case CTL_EDIT_MSG_SET_TEXT:
            inst->SetText(static_cast<const char16_t*>(data));
            return 0;
        case CTL_EDIT_MSG_DRAW_TEXT: {
            const auto& record = *static_cast<const FrameTextRecord*>(data);
            // The default drawing, used when no derived control handled the message; the record's
            // rectangle and flags come from Paint.
            FrameAddContentText(self, record.text, record.length,
                                FrameRect{record.rect[0], record.rect[1], record.rect[2], record.rect[3]},
                                record.layoutFlags, FRAME_TEXT_STYLE_DEFAULT, record.effects, 0, record.params,
                                record.models, TEXT_LAYER);
            return 0;
        }
        case FRAME_MSG_CHAR:
            inst->Type(static_cast<const FrameCharMsg*>(data)->character);
            // Returns at once, because Type may have notified a parent that destroyed the frame;
            // neither the instance nor the base procedure is touched after it.
            return 0;
        case FRAME_MSG_KEY_DOWN:
            inst->KeyDown(*static_cast<const FrameKeyMsg*>(data));
            // The key may have led to the frame's destruction; only a living frame passes the
            // message on.
            if (!FrameIsValid(self))
                return 0;
            break;
        case FRAME_MSG_FOCUS:
            inst->FocusChanged(word == 1);
            if (!FrameIsValid(self))
                return 0;
            break;
        case FRAME_MSG_MOUSE_DOWN:
            inst->MouseDown(*static_cast<const FrameMouseMsg*>(data));
            break;
        case FRAME_MSG_MOUSE_MOVE:
            inst->MouseDrag(*static_cast<const FrameMouseMsg*>(data));
            break;
        case FRAME_MSG_CREATED:
            if (inst->Has(CTL_EDIT_STYLE_MULTILINE)) {
                // The bar is made even with the style that forbids it and is then hidden, because
                // Paint asserts that it exists and keeps its range up to date.
                FrameId bar = FrameCreate(self, 0, CTL_EDIT_CHILD_SCROLL, inst->ChildProcs().scrollProc, nullptr, nullptr);
                if (inst->Has(CTL_EDIT_STYLE_NO_SCROLLBAR))
                    FrameShow(bar, 0);
                FrameAddLayoutItem(self, CTL_EDIT_CHILD_SCROLL, FRAME_LAYOUT_RIGHT | FRAME_LAYOUT_IN_PARENT, -1);
                FrameSetMouseFlags(self, FRAME_MOUSE_WHEEL, 0);
            }
            FrameSetScrollOffset(self, Coord2f{0, 0});
            FrameSetGamepadFlags(self, 57, ~57u);
            break;
        case FRAME_MSG_GAMEPAD_NAV:
            // The pad's accept action opens the on-screen keyboard over the control.
            if (static_cast<const FrameGamepadNavMsg*>(data)->action == 1) {
                inst->RequestOsk();
                // The action counts as handled only when the keyboard really came up; otherwise it
                // goes on to the base procedure.
                if (inst->m_oskShown && result) {
                    *static_cast<uint32_t*>(result) = 1;
                    return 0;
                }
            }
            break;
        case FRAME_MSG_MOUSE_WHEEL: {
            float amount = 0;
            // The message data is a plain float, copied out byte by byte so that no alignment is
            // assumed.
            std::memcpy(&amount, data, sizeof amount);
            inst->Wheel(amount);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.childCode == CTL_EDIT_CHILD_SCROLL && inst->Has(CTL_EDIT_STYLE_MULTILINE))
                inst->ScrollBarNotify(n);
            break;
        }
        case FRAME_MSG_GET_INSETS:
            ASSERTMSG(result, "param");
            std::fill_n(static_cast<float*>(result), 4, 4.0f);
            return 0;
        case FRAME_MSG_TEXT_STYLE:
            inst->Redraw();
            break;
        case FRAME_MSG_MEASURE: {
            const auto& m = *static_cast<const FrameMeasureMsg*>(data);
            const std::u16string display = inst->DisplayText();
            // An empty display is given a square of the font's height, so a control without text
            // or hint does not shrink to nothing.
            const float line = FrameGetFontHeight(self);
            *m.size = display.empty() ? Coord2f{line, line}
                                      : FrameMeasureText(self, display.c_str(), static_cast<uint32_t>(display.size()),
                                                         FrameRect{0, 0, m.width, m.height}, FRAME_TEXT_SINGLE_LINE,
                                                         FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
            return 0;
        }
        case FRAME_MSG_ADD_ELEMENT: {
            const auto& add = *static_cast<const FrameAddElementMsg*>(data);
            uint32_t color = 0;
            FrameRect r = add.rect;
            switch (add.kind) {
                case ELEMENT_BACKGROUND:
                    // The brighter ground marks a focused control that accepts typing; a read-only
                    // one keeps the plain ground even with the focus.
                    color = FrameHasFocus(self) && !inst->m_readOnly ? COLOR_BACKGROUND_FOCUSED : COLOR_BACKGROUND;
                    // One unit on each side is left free around the ground.
                    r = FrameRect{r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1};
                    break;
                case ELEMENT_CARET: color = COLOR_CARET; break;
                case ELEMENT_SELECTION: color = COLOR_SELECTION; break;
                // Class 0 means no marking, and AddClassesAndClauses adds no element for it, so
                // this kind arriving here is a programming error.
                case ELEMENT_CLASS_FIRST: FATAL("kind != 2");
                case ELEMENT_CLASS_FIRST + 1: color = COLOR_CLASS_1; break;
                // Class 2 and the indicator have no default look and draw nothing here.
                case ELEMENT_CLASS_FIRST + 2:
                case ELEMENT_IME_INDICATOR: return 0;
                case ELEMENT_CLAUSE_FIRST + 0:
                case ELEMENT_CLAUSE_FIRST + 1:
                case ELEMENT_CLAUSE_FIRST + 2:
                case ELEMENT_CLAUSE_FIRST + 3:
                case ELEMENT_CLAUSE_FIRST + 4:
                case ELEMENT_CLAUSE_FIRST + 5:
                case ELEMENT_CLAUSE_FIRST + 6: color = kClauseColors[add.kind - ELEMENT_CLAUSE_FIRST]; break;
                default: return FrameCallBaseProc(hdr, data, result);
            }
            if (color)
                CtlDrawSolidQuad(self, r, color, add.layer, add.outModel);
            return 0;
        }
        case FRAME_MSG_IME_COMPOSITION:
            inst->Composition(*static_cast<const FrameImeCompositionMsg*>(data));
            if (!FrameIsValid(self))
                return 0;
            break;
        case FRAME_MSG_IME_STATE: {
            const auto* values = static_cast<const uint32_t*>(data);
            // Redraws only on a change, since opening or closing moves the text by the indicator's
            // width.
            if (values[0] != inst->m_imeMode || values[1] != inst->m_imeOpen) {
                inst->m_imeMode = values[0];
                inst->m_imeOpen = values[1];
                inst->Redraw();
            }
            break;
        }
        case FRAME_MSG_IME_NOTIFY:
            inst->ImeSelection(static_cast<const uint32_t*>(data));
            break;
        case FRAME_MSG_IME_CANDIDATES_OPEN:
        case FRAME_MSG_IME_CANDIDATES_CHANGE:
            // Opening makes the candidate window; a change alone only updates one that is there.
            inst->ForwardToImeWindow(CTL_EDIT_CHILD_IME_CANDIDATES, data,
                                     hdr->msgId == FRAME_MSG_IME_CANDIDATES_OPEN);
            break;
        case FRAME_MSG_IME_CANDIDATES_CLOSE:
            inst->CloseImeWindow(CTL_EDIT_CHILD_IME_CANDIDATES);
            break;
        case FRAME_MSG_IME_READING:
            inst->ForwardToImeWindow(CTL_EDIT_CHILD_IME_READING, data, true);
            break;
        case FRAME_MSG_IME_READING_CLOSE:
            inst->CloseImeWindow(CTL_EDIT_CHILD_IME_READING);
            break;
        case FRAME_MSG_LAYOUT:
            inst->LaidOut(*static_cast<const FrameLayoutMsg*>(data));
            break;
        case FRAME_MSG_PAINT:
            inst->Paint(*static_cast<const FramePaintMsg*>(data));
            break;
        case FRAME_MSG_TEXT_DECODED: {
            const auto& decoded = *static_cast<const FrameTextDecodedMsg*>(data);
            // The hint is the text with key 0. The second test ignores a decoding that arrives
            // after the hint was removed.
            if (decoded.key == 0 && CtlTextStored(inst->m_hint)) {
                CtlTextStoreDecoded(&inst->m_hint, decoded.text);
                // With text in the control the hint is not visible, so no repaint is needed.
                if (inst->m_text.empty())
                    FrameInvalidate(self);
            }
            return 0;
        }
        case FRAME_MSG_FONT_SET_CHANGED:
            if (CtlTextStored(inst->m_hint))
                CtlTextRedecode(&inst->m_hint, self, 0);
            break;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

void CtlEditGetText(FrameId frameId, uint32_t maxChars, char16_t* buffer) {
    ASSERTMSG(buffer, "text");
    // maxChars counts the terminating zero and travels in the data pointer; the buffer is passed
    // as the result.
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_TEXT, reinterpret_cast<void*>(uintptr_t{maxChars}), buffer);
}

void CtlEditSetText(FrameId frameId, const char16_t* text) {
    ASSERTMSG(text, "text");
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(text), nullptr);
}

uint32_t CtlEditGetTextLength(FrameId frameId) {
    return static_cast<uint32_t>(CtlSendMsgGet(frameId, CTL_EDIT_MSG_GET_TEXT_LENGTH));
}

// Both indices may be anything from 0 to the text length, in either order; equal ones place the
// cursor without a selection.
void CtlEditSetSelection(FrameId frameId, uint32_t cursorIndex, uint32_t selectionTermIndex) {
    CtlEditSelection selection{cursorIndex, selectionTermIndex};
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_SELECTION, &selection, nullptr);
}

void CtlEditSetMaxChars(FrameId frameId, uint32_t charCount) {
    CtlSendMsgArg(frameId, CTL_EDIT_MSG_SET_MAX_CHARS, charCount);
}

// A composition running in the focused control is ended and its text kept.
void CtlEditSetReadOnly(FrameId frameId, bool readOnly) {
    CtlSendMsgArg(frameId, CTL_EDIT_MSG_SET_READ_ONLY, readOnly ? 1 : 0);
}

void CtlEditSetHint(FrameId frameId, const char16_t* codedHint) {
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_HINT, const_cast<char16_t*>(codedHint), nullptr);
}

void CtlEditEnableOnScreenKeyboard(bool enable) {
    s_onScreenKeyboard = enable;
}
