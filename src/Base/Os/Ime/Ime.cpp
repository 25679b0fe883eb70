// Input-method composition: the composition state, the record blocks, candidate
// paging, attributes, the message filter and translation, and the edit-box and device
// requests. The back end (ImeBackendOps) stands for the system's input-method calls.
#include "Base/Os/Ime/Ime.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Ime/ImeTextStore.h"
#include "Base/Rtl/Array.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Result and composition strings: at most 510 bytes.
constexpr uint32_t kMaxStringChars = 255;

// Settings shared by the whole module: the back end, the layout and what follows from it, and
// which side handles input. The composition itself is kept apart in s_state and s_text, which
// exist only between ImeInitialize and ImeShutdown.
struct ImeModule {
    const ImeBackendOps* ops = nullptr;
    bool tsfAvailable = false;
    // While set, the message filter returns at once and edit-box and device requests go to the Ctf
    // functions instead of the back end. ImeInitialize works it out from the layout; later
    // FollowLayoutMode changes it.
    bool tsfMode = false;
    // The last ImeEnable or ImeDisable, remembered so that FollowLayoutMode can apply it again to
    // the side that takes over.
    bool enabled = false;
    bool attached = false;  // the back end's private context exists
    OsWindowHandle window = 0;
    uint32_t layout = 0;
    uint32_t curLang = IME_LANG_NONE;
    uint32_t vertical = 1;
    uint32_t numbering = 1;
    bool candidateShown = false;
};

ImeModule s_ime;
// Null outside ImeInitialize and ImeShutdown, which the message path and the text setters test
// before use. Its compStart, compEnd and cursor are character positions in s_text, not in the
// composition string.
ImeCompositionState* s_state = nullptr;
// The edit box's text as mirrored here, with its terminating zero counted: an empty text has Count
// 1, a released one Count 0.
TArray<char16_t> s_text(256);

// The back end may leave an entry null, so callers test each entry before calling it and fall back
// to a neutral result.
const ImeBackendOps* Ops() { return s_ime.ops ? s_ime.ops : ImeNullBackend(); }

// Takes the low 13 bits of the layout's upper word: 0xE0040804 gives 0xE004 & 0x1FFF = 4.
uint32_t DeviceNumber(uint32_t layout) { return (layout >> 16) & 0x1FFF; }

uint32_t TextLength() { return s_text.Count() ? s_text.Count() - 1 : 0; }

// Replaces [start, end) of the mirrored text by n characters; the rest moves.
void ReplaceRange(uint32_t start, uint32_t end, const char16_t* chars, uint32_t n) {
    // Clamps start first and end against it, so positions that outlived a shorter text, or an end
    // before start, still give a valid range. Nothing is cut out when both end up equal; the
    // characters are then inserted.
    uint32_t length = TextLength();
    start = std::min(start, length);
    end = std::clamp(end, start, length);
    // The extra 1 is the terminator: replacing [1, 3) of a 4-character text by 3 characters gives
    // 4 - 2 + 3 + 1 = 6 elements.
    uint32_t newCount = length - (end - start) + n + 1;
    TArray<char16_t> text(256);
    text.Grow(newCount, newCount);
    char16_t* out = text.Ptr();
    const char16_t* old = s_text.Ptr();
    if (start)
        memcpy(out, old, start * sizeof(char16_t));
    if (n)
        memcpy(out + start, chars, n * sizeof(char16_t));
    if (length > end)
        memcpy(out + start + n, old + end, (length - end) * sizeof(char16_t));
    out[newCount - 1] = 0;
    s_text = static_cast<TArray<char16_t>&&>(text);
}

// Reads a string part of the composition; the character count (0 when none).
uint32_t ReadString(uint32_t part, char16_t* buffer) {
    const ImeBackendOps* ops = Ops();
    if (!ops->getString)
        return 0;
    // Asks for 510 bytes at most, so a buffer of kMaxStringChars + 1 characters keeps room for the
    // zero written below.
    int32_t bytes = ops->getString(part, buffer, kMaxStringChars * 2);
    // An error or an empty string returns before the terminator is written, so callers must go by
    // the count and not read the buffer as a string.
    if (bytes <= 0)
        return 0;
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(bytes) / 2, kMaxStringChars);
    buffer[n] = 0;
    return n;
}

// False when the back end cannot report key states, so every test for a held key then fails.
bool KeyDown(uint32_t vk) { return Ops()->getKeyState && (Ops()->getKeyState(vk) & IME_KEY_DOWN); }

// Clears both outputs first: a caller that ignores the result sees a closed input method with no
// conversion mode.
bool GetStatus(uint32_t* open, uint32_t* conversion) {
    *open = 0;
    *conversion = 0;
    return Ops()->getStatus && Ops()->getStatus(open, conversion);
}

OsInputEvent Record(uint32_t type, uint32_t w1, uint32_t w3, uint32_t w4, void* block) {
    return OsInputEvent{type, static_cast<int32_t>(w1), 0, w3, w4, block};
}

// The state record: an input method open outside native conversion counts as closed
// for Korean and both Chinese languages.
OsInputEvent StateRecord() {
    uint32_t open, conversion;
    GetStatus(&open, &conversion);
    uint32_t lang = s_ime.curLang;
    if (open && !(conversion & IME_CMODE_NATIVE) &&
        (lang == IME_LANG_KOREAN || lang == IME_LANG_CHT || lang == IME_LANG_CHS))
        open = 0;
    // 0 means closed; 1 in the low word means open, with the indicator in the upper word for the
    // Chinese languages. A simplified Chinese input method with code 33 has indicator 7 and gives
    // 0x70001.
    uint32_t w3 = 0;
    if (open) {
        uint32_t code = 0;
        ImeGetImeId(s_ime.layout, &code);
        if (lang == IME_LANG_CHT)
            w3 = 1 + (ImeChtIndicator(DeviceNumber(s_ime.layout)) << 16);
        else if (lang == IME_LANG_CHS)
            w3 = 1 + (ImeChsIndicator(code) << 16);
        else
            w3 = 1;
    }
    return Record(OS_INPUT_IME_STATE, 0, w3, lang, nullptr);
}

// A new layout: language, orientation and numbering follow it.
void OnLanguageChange(uint32_t layout) {
    // An unchanged layout keeps the values worked out before; ImeInitialize stores a differing
    // layout first to get past this test.
    if (layout == s_ime.layout)
        return;
    s_ime.layout = layout;
    s_ime.numbering = 1;
    uint16_t langId = static_cast<uint16_t>(layout & 0xFFFF);
    // The low 10 bits of a language id are the primary language, the 6 above them the sublanguage;
    // ImeGetLanguage needs both to tell the Chinese variants apart.
    uint32_t primary = langId & 0x3FF;
    if (primary == 0x04) {
        s_ime.vertical = 1;
        s_ime.curLang = ImeGetLanguage(langId);
        if (s_ime.curLang == IME_LANG_CHT && DeviceNumber(layout) == 6)
            s_ime.numbering = 0;
        uint32_t code;
        if (s_ime.curLang == IME_LANG_CHS && ImeGetImeId(layout, &code))
            s_ime.vertical = 0;
    } else if (primary == 0x11) {
        s_ime.curLang = IME_LANG_JAPANESE;
        s_ime.vertical = 1;
    } else if (primary == 0x12) {
        s_ime.curLang = IME_LANG_KOREAN;
        s_ime.vertical = 0;
    } else {
        s_ime.curLang = IME_LANG_NONE;
    }
}

// Japanese clause attributes, moved into absolute positions.
void BuildAttributes(uint32_t compLength) {
    // One attribute byte per composition character, while the clause array holds the character
    // offsets at which clauses start, closed by the length of the string. compStart must already
    // be final, since the entries are shifted by it at the end.
    uint8_t attrs[256];
    uint32_t clauses[256];
    const ImeBackendOps* ops = Ops();
    s_state->attrCount = 0;
    if (!ops->getString)
        return;
    int32_t attrBytes = ops->getString(IME_GCS_COMPATTR, attrs, sizeof attrs);
    int32_t clauseBytes = ops->getString(IME_GCS_COMPCLAUSE, clauses, sizeof clauses);
    if (attrBytes <= 0 || clauseBytes < 4)
        return;
    uint32_t attrLeft = std::min<uint32_t>(static_cast<uint32_t>(attrBytes), sizeof attrs);
    // Clause offsets are 4 bytes each: 12 bytes returned make 3 offsets, which describe 2 clauses.
    uint32_t nClauses = std::min<uint32_t>(static_cast<uint32_t>(clauseBytes) / 4, 256);
    uint32_t attrPos = 0;
    for (uint32_t i = 0; i < nClauses && s_state->attrCount < 256; ++i) {
        uint32_t c = clauses[i];
        // The closing offset equals the string length and ends the loop; running out of attribute
        // bytes ends it too.
        if (c == compLength || attrPos >= attrLeft)
            break;
        ImeAttrEntry& e = s_state->attrs[s_state->attrCount++];
        if (i + 1 < nClauses) {
            // A clause takes the attribute of its first character, with values above 5 folded into
            // 6. Offsets 0, 2, 5 with attributes 1, 1, 2, 2, 2 give {0, 2, 1} and {2, 5, 2}; the
            // offset 5 then stops the loop.
            uint32_t d = clauses[i + 1];
            uint32_t a = attrs[attrPos];
            e = {c, d, a <= 5 ? a : 6u};
            attrPos += d - c;
        } else {
            // A last offset with no successor runs to the end of the string and gets attribute 0.
            e = {c, compLength, 0};
        }
    }
    // Until here the entries count from the start of the composition string; with compStart 10 the
    // clause {0, 2} becomes {10, 12}.
    for (uint32_t i = 0; i < s_state->attrCount; ++i) {
        s_state->attrs[i].start += s_state->compStart;
        s_state->attrs[i].end += s_state->compStart;
    }
}

// The block travels with the message and belongs to it until a translate function takes it off.
void PostBlock(uint32_t message, void* block) {
    OsInputQueuePush(OsInputMsg{s_ime.window, message, 0, 0, block});
}

void OnComposition(uint32_t flags) {
    char16_t buffer[kMaxStringChars + 1];
    // The result is handled before the new composition because one message may carry both. It
    // replaces the old composition and leaves an empty range behind it, so the new string lands
    // after the committed text: a composition at [3, 5) with a 2-character result gives [5, 5),
    // and one new character then gives [5, 6).
    if (flags & IME_GCS_RESULTSTR) {
        uint32_t n = ReadString(IME_GCS_RESULTSTR, buffer);
        uint32_t start = std::min(s_state->compStart, TextLength());
        ReplaceRange(start, s_state->compEnd, buffer, n);
        s_state->compStart = s_state->compEnd = start + n;
        s_state->composing = 0;
    }
    if (!(flags & IME_GCS_COMPSTR))
        return;
    uint32_t code;
    if (s_ime.curLang == IME_LANG_CHT && !ImeGetImeId(s_ime.layout, &code)) {
        // Such input methods compose the reading itself: show it as one.
        uint32_t n = ReadString(IME_GCS_COMPSTR, buffer);
        // The reading goes out as a message of its own, laid out horizontally and with no error
        // position (-1). The mirrored text, range and cursor stay as they were.
        PostBlock(OS_MSG_IME_READING_FROM_COMPOSITION, ImeReadingBlockMake(buffer, n, true, -1));
        return;
    }
    uint32_t n = ReadString(IME_GCS_COMPSTR, buffer);
    // The cursor is relative to the composition string. The clamp below turns a negative value
    // into the string's start and one past the end into its end, before compStart makes it a text
    // position.
    int32_t cursor = Ops()->getString ? Ops()->getString(IME_GCS_CURSORPOS, nullptr, 0) : 0;
    s_state->compStart = std::min(s_state->compStart, TextLength());
    // compEnd still marks the previous composition, or the selection when none is under way, so
    // this replaces either one. An empty string deletes it.
    ReplaceRange(s_state->compStart, s_state->compEnd, buffer, n);
    s_state->compEnd = s_state->compStart + n;
    s_state->cursor = s_state->compStart + static_cast<uint32_t>(std::clamp<int32_t>(cursor, 0, static_cast<int32_t>(n)));
    s_state->interim = s_ime.curLang == IME_LANG_KOREAN ? 1 : 0;
    s_state->composing = 1;
    // Cleared for every language, so clauses of an earlier composition are not sent with this one;
    // only Japanese fills them again.
    s_state->attrCount = 0;
    if (s_ime.curLang == IME_LANG_JAPANESE)
        BuildAttributes(n);
}

ImeCompositionBlock* BuildCompositionBlock(uint32_t rangeStart, uint32_t rangeEnd, uint32_t cursor, uint32_t composing,
                                           uint32_t interim, const char16_t* text, uint32_t textChars,
                                           const ImeAttrEntry* attrs, uint32_t attrCount) {
    // One allocation holds the header, the text with its terminator and then the attributes, so
    // the receiver frees a single block. Three characters make 8 text bytes, and the attributes
    // start 8 bytes after the header.
    uint32_t textBytes = (textChars + 1) * 2;
    uint32_t attrBytes = attrCount * sizeof(ImeAttrEntry);
    auto* block = static_cast<ImeCompositionBlock*>(
        MEMALLOC(sizeof(ImeCompositionBlock) + textBytes + attrBytes, MEM_FLAG_ZERO));
    *block = {rangeStart, rangeEnd, cursor, composing, interim, attrCount, textBytes, attrBytes};
    auto* bytes = reinterpret_cast<uint8_t*>(block + 1);
    // The terminator is not copied; it is the zero left by the zeroed allocation.
    if (textChars)
        memcpy(bytes, text, textChars * 2);
    if (attrBytes)
        memcpy(bytes + textBytes, attrs, attrBytes);
    return block;
}

// Copies the whole mirrored text, not just the composed part, because the range and cursor are
// positions in it. The copy keeps the record independent of later changes to the state.
ImeCompositionBlock* CompositionRecordBlock() {
    const ImeCompositionState& s = *s_state;
    return BuildCompositionBlock(s.compStart, s.compEnd, s.cursor, s.composing, s.interim, s_text.Ptr(), TextLength(),
                                 s.attrs, s.attrCount);
}

// Pages cut by text length: a page ends where the running length passes 9 after the
// selection; the page is the one holding the selection.
void PageByLength(const ImeCandidateList& list, uint32_t* first, uint32_t* end) {
    // With four strings of 4 characters the third brings the sum to 12, so it opens a new page:
    // selection 1 gives the page [0, 2), selection 2 gives [2, 4).
    uint32_t sum = 0, start = 0, stop = list.count;
    for (uint32_t i = 0; i < list.count; ++i) {
        uint32_t length = 0;
        while (list.strings[i][length])
            ++length;
        sum += length;
        if (sum > 9) {
            if (list.selection < i) {
                stop = i;
                break;
            }
            // The string that went over the limit belongs to the next page, whose sum starts with
            // its length. A string longer than 9 characters can therefore still stand on a page.
            start = i;
            sum = length;
        }
    }
    *first = start;
    *end = stop;
}

// Builds the candidate block of list 0 into the message; 1 when one was built.
intptr_t BuildCandidates(OsInputMsg* msg) {
    ImeCandidateList list{};
    if (!Ops()->getCandidates || !Ops()->getCandidates(&list))
        return 0;
    ImeCandidateBlock* block = ImeCandidateBlockAlloc();
    uint32_t code = 0;
    bool known = ImeGetImeId(s_ime.layout, &code) != 0;
    uint32_t first, end, pageSize;
    if (s_ime.curLang == IME_LANG_CHS && (known || code == 4)) {
        PageByLength(list, &first, &end);
        pageSize = end - first;
    } else {
        // For Japanese the page start is recomputed from the selection, rounded down to a whole
        // page: selection 23 with 9 per page gives 23 - 5 = 18. The other languages keep the page
        // start the list reports.
        pageSize = std::min<uint32_t>(list.pageSize, 10);
        first = list.pageStart;
        // A list that reports no page size would divide by zero: keep its page start.
        if (s_ime.curLang == IME_LANG_JAPANESE && list.selection != list.pageStart && pageSize)
            first = list.selection - list.selection % pageSize;
        end = std::min(list.count, first + pageSize);
    }
    // An index into the whole list, not into the page; -1 tells the receiver that there is no
    // selection to show.
    int32_t selection = static_cast<int32_t>(list.selection);
    if (s_ime.curLang == IME_LANG_KOREAN || ((s_ime.curLang == IME_LANG_CHT || s_ime.curLang == IME_LANG_CHS) && !known))
        selection = -1;
    *block = ImeCandidateBlock{};
    block->vertical = s_ime.vertical;
    block->count = list.count;
    block->numbering = s_ime.numbering;
    block->selection = selection;
    block->first = first;
    block->pageSize = pageSize;
    // Strings that do not fit the block are skipped, while count and pageSize keep the list's own
    // numbers.
    for (uint32_t i = first; i < end && i < list.count; ++i)
        ImeCandidateBlockAdd(block, list.strings[i]);
    // The message owns one block at a time, so an earlier one is freed before the new one takes
    // its place. ImeTranslateMessage later moves it into the record.
    MemFree(msg->block);
    msg->block = block;
    return 1;
}

// Decides whether a typed character is also posted as an input-method character. It takes an
// input-method layout with a code other than 33 and 34, no Shift, none of the keypad cases below,
// and an open input method.
bool ChsCharFromIme(uint32_t ch) {
    uint32_t code = 0;
    if (!(s_ime.layout & IME_LAYOUT_IMM) || ImeGetImeId(s_ime.layout, &code) || code == 33 || code == 34 ||
        KeyDown(0x10))
        return false;
    // The characters * to / (0x2A to 0x2F) plus 0x40 are the key codes of the keypad operators
    // (0x6A to 0x6F), and the digits plus 0x30 those of the keypad digits: '5' (0x35) gives 0x65.
    // A held keypad key means the character was typed there.
    bool op = ch >= '*' && ch <= '/';
    if (code == 4) {
        if (op && KeyDown(ch + 0x40))
            return false;
        // With Caps Lock on, code 4 accepts the character without looking at the open status or
        // the remaining keypad keys.
        if (Ops()->getKeyState && (Ops()->getKeyState(0x14) & IME_KEY_TOGGLED))
            return true;
    }
    if (code == 5 && ((op && KeyDown(ch + 0x40)) || (ch >= '0' && ch <= '9' && KeyDown(ch + 0x30))))
        return false;
    // Here a held keypad operator rejects any character, not just its own.
    if (code == 4 || code == 5)
        for (uint32_t vk = 0x6A; vk <= 0x6F; ++vk)
            if (KeyDown(vk))
                return false;
    uint32_t open, conversion;
    GetStatus(&open, &conversion);
    return open && conversion != IME_CMODE_NOCONVERSION_SYMBOL;
}

intptr_t PopupResult(OsWindowHandle window) { return Ops()->isPopup && Ops()->isPopup(window) ? 1 : 0; }

// Leaves or enters the text-service side when the layout changes.
bool FollowLayoutMode(uint32_t layout) {
    // Returns true when the input-method side keeps the input, so that the caller goes on to make
    // a state record, and false once the text-service side has it.
    const ImeBackendOps* ops = Ops();
    if ((layout & IME_LAYOUT_IMM) == IME_LAYOUT_IMM) {
        s_ime.tsfMode = false;
        if (!s_ime.attached && ops->attach)
            s_ime.attached = ops->attach(s_ime.window);
        // Requests made in text-service mode changed only the flag and the Ctf side, so the flag
        // is applied to the back end now.
        if (ops->associate)
            ops->associate(s_ime.enabled);
        return true;
    }
    // The back end gives up its context before the text-service side takes over; clearing attached
    // lets the next switch back attach again.
    if (s_ime.attached && ops->detach)
        ops->detach(s_ime.window);
    s_ime.attached = false;
    s_ime.tsfMode = true;
    if (s_ime.enabled)
        CtfEnable();
    else
        CtfDisable();
    return false;
}

}  // namespace

// ---- Blocks -------------------------------------------------------------------------

const char16_t* ImeCompositionText(const ImeCompositionBlock* block) {
    return reinterpret_cast<const char16_t*>(block + 1);
}

// textBytes includes the text's terminator, so this lands exactly where BuildCompositionBlock put
// the entries.
const ImeAttrEntry* ImeCompositionAttrs(const ImeCompositionBlock* block) {
    return reinterpret_cast<const ImeAttrEntry*>(reinterpret_cast<const uint8_t*>(block + 1) + block->textBytes);
}

ImeCandidateBlock* ImeCandidateBlockAlloc() {
    return static_cast<ImeCandidateBlock*>(MEMALLOC(sizeof(ImeCandidateBlock), MEM_FLAG_ZERO));
}

// Appends a copy without spaces and control characters (codes up to 32), each string with its own
// zero: "a b" is stored as "ab" in 6 bytes. At most 255 characters are read. When the string does
// not fit, the block is unchanged and the result is false.
bool ImeCandidateBlockAdd(ImeCandidateBlock* block, const char16_t* text) {
    char16_t compact[kMaxStringChars + 1];
    uint32_t n = 0;
    for (uint32_t i = 0; i < kMaxStringChars && text[i]; ++i)
        if (text[i] > 32)
            compact[n++] = text[i];
    compact[n++] = 0;
    // stringBytes counts bytes and the array holds 16-bit characters, so the offset of the next
    // string is half of it.
    uint32_t used = block->stringBytes / 2;
    if (used + n > std::size(block->strings))
        return false;
    memcpy(block->strings + used, compact, n * 2);
    block->stringBytes += n * 2;
    ++block->stringCount;
    return true;
}

const uint32_t* ImeReadingCells(const ImeReadingBlock* block) { return reinterpret_cast<const uint32_t*>(block + 1); }

// Widens each character to a 32-bit cell after the header, with no terminator: 3 characters make
// 12 bytes of cells. The caller owns the block.
ImeReadingBlock* ImeReadingBlockMake(const char16_t* text, uint32_t count, bool horizontal, int32_t errorIndex) {
    auto* block = static_cast<ImeReadingBlock*>(MEMALLOC(sizeof(ImeReadingBlock) + count * 4, MEM_FLAG_ZERO));
    *block = {horizontal ? 1u : 0u, count, errorIndex, count * 4};
    auto* cells = reinterpret_cast<uint32_t*>(block + 1);
    for (uint32_t i = 0; i < count; ++i)
        cells[i] = text[i];
    return block;
}

// ---- Languages and identity ---------------------------------------------------------

uint32_t ImeGetLanguage(uint16_t languageId) {
    switch (languageId & 0x3FF) {
    case 0x04:
        // Sublanguage 1 (0x0404) is traditional; sublanguage 2 covers 0x0800 to 0x0BFF (0x0804)
        // and is simplified. Others, such as 0x0C04, count as no input-method language.
        if ((languageId >> 10) == 1)
            return IME_LANG_CHT;
        if (languageId >= 0x0800 && languageId <= 0x0BFF)
            return IME_LANG_CHS;
        return IME_LANG_NONE;
    case 0x11: return IME_LANG_JAPANESE;
    case 0x12: return IME_LANG_KOREAN;
    default: return IME_LANG_NONE;
    }
}

// Codes 1 to 5 are their own indicator, and code 16 shares indicator 4 with code 4. An unknown
// code gives 0, which leaves the upper word of the state record empty.
uint32_t ImeChsIndicator(uint32_t code) {
    if (code >= 1 && code <= 5)
        return code;
    switch (code) {
    case 14: return 6;
    case 16: return 4;
    case 33: return 7;
    case 34: return 8;
    default: return 0;
    }
}

uint32_t ImeChtIndicator(uint32_t deviceNumber) {
    if (deviceNumber >= 1 && deviceNumber <= 9)
        return deviceNumber;
    if (deviceNumber == 31)
        return 10;
    if (deviceNumber == 32)
        return 11;
    return 0;
}

// Stores the device number for the layouts of languages 0x0404 and 0x0804 and 0 for the rest. The
// return value is 0 for every layout, so callers that test it treat the input method as not
// recognised and can go only by the code.
uint32_t ImeGetImeId(uint32_t layout, uint32_t* code) {
    uint32_t langId = layout & 0xFFFF;
    *code = (langId == 0x0404 || langId == 0x0804) ? DeviceNumber(layout) : 0;
    return 0;
}

// ---- Lifecycle ----------------------------------------------------------------------

void ImeSetBackend(const ImeBackendOps* ops) { s_ime.ops = ops; }
const ImeBackendOps* ImeGetBackend() { return Ops(); }

// Reads the text service and the layout from the back end, so ImeSetBackend comes first. The
// returned state stays the module's own and is valid until ImeShutdown.
ImeCompositionState* ImeInitialize() {
    const ImeBackendOps* ops = Ops();
    s_ime.tsfAvailable = ops->textService && CtfInitialize(ops->textService) == 1;
    uint32_t layout = ops->getLayout ? ops->getLayout() : 0;
    s_ime.tsfMode = s_ime.tsfAvailable && !(layout & IME_LAYOUT_IMM);
    s_ime.enabled = false;
    s_ime.candidateShown = false;
    s_ime.layout = ~layout;  // differs, so the language is worked out now
    OnLanguageChange(layout);
    // A repeated call reuses the allocation and only resets its contents, so a pointer returned
    // earlier stays valid.
    if (!s_state)
        s_state = static_cast<ImeCompositionState*>(MEMALLOC(sizeof(ImeCompositionState), MEM_FLAG_ZERO));
    *s_state = ImeCompositionState{};
    char16_t zero = 0;
    s_text.Assign(&zero, 1);
    return s_state;
}

// Must follow ImeInitialize, which decides whether there is a text service and which side is
// active. The window is kept for posted blocks and for a later attach or detach on a layout
// change.
void ImeAttachWindow(OsWindowHandle window) {
    s_ime.window = window;
    if (s_ime.tsfAvailable)
        CtfAttachWindow(window);
    if (!s_ime.tsfMode && Ops()->attach)
        s_ime.attached = Ops()->attach(window);
}

void ImeShutdown(OsWindowHandle window) {
    if (s_ime.attached && Ops()->detach)
        Ops()->detach(window);
    s_ime.attached = false;
    if (s_ime.tsfAvailable)
        CtfShutdown();
    s_ime.tsfAvailable = s_ime.tsfMode = false;
    // With the state gone, the message filter and the text setters do nothing until the next
    // ImeInitialize.
    MemFree(s_state);
    s_state = nullptr;
    s_text.Release();
    s_ime.window = 0;
    s_ime.enabled = false;
}

bool ImeIsTsfMode() { return s_ime.tsfMode; }
uint32_t ImeGetCurrentLanguage() { return s_ime.curLang; }
const char16_t* ImeGetText() { return s_text.Count() ? s_text.Ptr() : u""; }
const ImeCompositionState* ImeGetState() { return s_state; }

// ---- Message path -------------------------------------------------------------------

intptr_t ImeFilterMessage(OsInputMsg* msg) {
    // The first of two steps: it updates the state or hangs a block on the message, and
    // ImeTranslateMessage then builds the record from that. Translating a composition message
    // without this step would send the old state.
    if (s_ime.tsfMode || !s_state)
        return 0;
    switch (msg->message) {
    case OS_MSG_INPUTLANGCHANGE:
    case OS_MSG_IME_STARTCOMPOSITION:
    case OS_MSG_IME_ENDCOMPOSITION: return 1;
    case OS_MSG_IME_COMPOSITION:
        OnComposition(static_cast<uint32_t>(msg->lParam));
        return 1;
    case OS_MSG_CHAR:
        // Posts an additional message; the original character goes on with result 0 like any
        // other.
        if (s_ime.curLang == IME_LANG_CHS && ChsCharFromIme(msg->wParam & 0xFFFF))
            OsInputQueuePush(OsInputMsg{msg->window, OS_MSG_IME_CHAR, msg->wParam, msg->lParam, nullptr});
        return 0;
    case OS_MSG_IME_SETCONTEXT: return PopupResult(msg->window);
    case OS_MSG_IME_NOTIFY:
        switch (msg->wParam) {
        case IME_IMN_CLOSESTATUSWINDOW:
        case IME_IMN_OPENSTATUSWINDOW:
        case IME_IMN_SETCONVERSIONMODE:
        case IME_IMN_SETOPENSTATUS: return PopupResult(msg->window);
        case IME_IMN_CHANGECANDIDATE:
        case IME_IMN_OPENCANDIDATE:
            // lParam is a bit mask of candidate lists, so 1 means list 0 alone, the one list
            // handled here.
            if (msg->lParam != 1)
                return 0;
            s_ime.candidateShown = true;
            return BuildCandidates(msg);
        case IME_IMN_CLOSECANDIDATE: {
            if (msg->lParam != 1)
                return 0;
            s_ime.candidateShown = false;
            uint32_t code;
            ImeGetImeId(s_ime.layout, &code);
            return s_ime.curLang == IME_LANG_CHS && code == 16 ? 0 : 1;
        }
        case IME_IMN_PRIVATE: {
            // Private readings come only from input methods recognised by name.
            uint32_t code;
            return ImeGetImeId(s_ime.layout, &code);
        }
        default: return 1;
        }
    default: return 0;
    }
}

bool ImeIsImeMessage(uint32_t message) {
    switch (message) {
    case OS_MSG_INPUTLANGCHANGE:
    case OS_MSG_IME_STARTCOMPOSITION:
    case OS_MSG_IME_ENDCOMPOSITION:
    case OS_MSG_IME_COMPOSITION:
    case OS_MSG_IME_SETCONTEXT:
    case OS_MSG_IME_NOTIFY:
    case OS_MSG_IME_READING_FROM_COMPOSITION: return true;
    // The range test relies on the numbering of the message constants: a message added to
    // ImeTranslatePosted must lie in this range to be recognised.
    default: return message >= OS_MSG_IME_RECORD && message <= OS_MSG_IME_READING_CLOSE;
    }
}

bool ImeTranslateMessage(OsInputMsg* msg, OsInputEvent* record) {
    // Takes the block off the message first. A path that puts it in the record sets the local
    // pointer to null, so the free at the end releases only a block nobody took. The record is
    // written only when the result is true.
    void* block = msg->block;
    msg->block = nullptr;
    bool made = false;
    if (!s_ime.tsfMode && s_state) {
        switch (msg->message) {
        case OS_MSG_INPUTLANGCHANGE: {
            uint32_t layout = static_cast<uint32_t>(msg->lParam);
            // A switch to the text-service side makes no state record and leaves the stored layout
            // and language as they are.
            if (s_ime.tsfAvailable && !FollowLayoutMode(layout))
                break;
            OnLanguageChange(layout);
            *record = StateRecord();
            made = true;
            break;
        }
        case OS_MSG_IME_SETCONTEXT:
            if (msg->wParam) {
                *record = StateRecord();
                made = true;
            }
            break;
        case OS_MSG_IME_ENDCOMPOSITION:
            // The composed text stays in the mirror; collapsing the range to its end makes the
            // next composition insert after it instead of replacing it. The fall-through then
            // reports the ended composition.
            s_state->compStart = s_state->compEnd;
            s_state->cursor = s_state->composing = s_state->interim = s_state->attrCount = 0;
            [[fallthrough]];
        case OS_MSG_IME_COMPOSITION:
            *record = Record(OS_INPUT_IME_COMPOSITION, 0, 0, 0, CompositionRecordBlock());
            made = true;
            break;
        case OS_MSG_IME_NOTIFY:
            switch (msg->wParam) {
            case IME_IMN_CHANGECANDIDATE:
            case IME_IMN_OPENCANDIDATE:
                if (block) {
                    uint32_t type = msg->wParam == IME_IMN_OPENCANDIDATE ? OS_INPUT_IME_CANDIDATES_OPEN
                                                                          : OS_INPUT_IME_CANDIDATES_CHANGE;
                    *record = Record(type, 0, 0, 0, block);
                    block = nullptr;
                    made = true;
                }
                break;
            case IME_IMN_CLOSECANDIDATE:
                *record = Record(OS_INPUT_IME_CANDIDATES_CLOSE, 0, 0, 0, nullptr);
                made = true;
                break;
            case IME_IMN_SETCONVERSIONMODE:
            case IME_IMN_SETOPENSTATUS:
                *record = StateRecord();
                made = true;
                break;
            case IME_IMN_PRIVATE:
                if (block) {
                    *record = Record(OS_INPUT_IME_READING, 0, 0, 0, block);
                    block = nullptr;
                    made = true;
                }
                break;
            default: break;
            }
            break;
        case OS_MSG_IME_READING_FROM_COMPOSITION:
            if (block) {
                *record = Record(OS_INPUT_IME_READING, 0, 0, 0, block);
                block = nullptr;
                made = true;
            }
            break;
        default: break;
        }
    }
    MemFree(block);
    return made;
}

// Turns messages that already carry finished data into records. Unlike ImeTranslateMessage it
// looks at neither the mode nor the state, so it works on both sides. A block put in the record
// belongs to the record's receiver.
bool ImeTranslatePosted(OsInputMsg* msg, OsInputEvent* record) {
    void* block = msg->block;
    msg->block = nullptr;
    switch (msg->message) {
    case OS_MSG_IME_RECORD:
        if (!block)
            return false;
        // The block is itself a complete record. Only this outer copy is freed; a block the record
        // points to passes on with it.
        memcpy(record, block, sizeof(OsInputEvent));
        MemFree(block);
        return true;
    case OS_MSG_IME_COMPOSITION_POSTED: *record = Record(OS_INPUT_IME_COMPOSITION, 0, 0, 0, block); return true;
    case OS_MSG_IME_CANDIDATES_OPEN: *record = Record(OS_INPUT_IME_CANDIDATES_OPEN, 0, 0, 0, block); return true;
    case OS_MSG_IME_CANDIDATES_CHANGE: *record = Record(OS_INPUT_IME_CANDIDATES_CHANGE, 0, 0, 0, block); return true;
    case OS_MSG_IME_READING: *record = Record(OS_INPUT_IME_READING, 0, 0, 0, block); return true;
    case OS_MSG_IME_CANDIDATES_CLOSE:
        // A close record carries no data, so a block that came along is freed here.
        MemFree(block);
        *record = Record(OS_INPUT_IME_CANDIDATES_CLOSE, 0, 0, 0, nullptr);
        return true;
    case OS_MSG_IME_READING_CLOSE:
        MemFree(block);
        *record = Record(OS_INPUT_IME_READING_CLOSE, 0, 0, 0, nullptr);
        return true;
    default: MemFree(block); return false;
    }
}

bool ImeIsDroppedKey(const OsInputMsg& msg) {
    // Concerns only key presses the input method has claimed, which arrive with a placeholder key
    // code; the back end supplies the real key.
    if ((msg.message != OS_MSG_KEYDOWN && msg.message != OS_MSG_SYSKEYDOWN) || msg.wParam != OS_VK_PROCESSKEY ||
        s_ime.tsfMode || !Ops()->getVirtualKey)
        return false;
    struct Combo {
        bool ctrl, shift;
        uint8_t vk;
    };
    // Ctrl and Shift must match exactly, so Ctrl+Backspace (0x08) is listed but
    // Ctrl+Shift+Backspace passes. 0x5D is the menu key, and 0x71 to 0x7B are F2 to F12.
    static constexpr Combo kDropped[] = {
        {true, false, 0x08}, {true, false, '8'},  {true, false, 'Y'},  {true, false, 0x20}, {true, false, 0x2E},
        {false, false, 0x5D}, {false, false, 0x71}, {false, false, 0x72}, {false, false, 0x73}, {false, false, 0x74},
        {false, true, 0x75}, {true, false, 0x76}, {false, true, 0x76}, {false, true, 0x77}, {true, false, 0x78},
        {true, false, 0x79}, {true, true, 0x79},  {true, false, 0x7A}, {true, false, 0x7B},
    };
    uint32_t vk = Ops()->getVirtualKey();
    bool ctrl = KeyDown(0x11), shift = KeyDown(0x10);
    for (const Combo& c : kDropped)
        if (c.ctrl == ctrl && c.shift == shift && c.vk == vk)
            return true;
    return false;
}

void ImeOnSetFocus(OsWindowHandle window) {
    (void)window;
    if (s_ime.tsfMode)
        CtfOnSetFocus();
}

void ImeOnKillFocus(OsWindowHandle window) { (void)window; }

// ---- Edit-box requests --------------------------------------------------------------

void ImeSetText(const char16_t* text, uint32_t count) {
    // count includes the terminator: "abc" comes with 4, and the last element is set to zero
    // whatever it held. The composition range is not adjusted; OnComposition clamps it when it is
    // next used.
    if (s_ime.tsfMode) {
        CtfSetText(text, count);
        return;
    }
    if (!s_state)
        return;
    char16_t zero = 0;
    if (!count || !text) {
        s_text.Assign(&zero, 1);
        return;
    }
    s_text.Assign(text, count);
    s_text[count - 1] = 0;
}

void ImeSetSelection(uint32_t cursor, uint32_t start, uint32_t end) {
    if (s_ime.tsfMode) {
        CtfSetSelection(cursor, start, end);
        return;
    }
    if (!s_state)
        return;
    // Stored unchecked. The selection becomes the composition range, so the first composed string
    // replaces the selected text.
    s_state->cursor = cursor;
    s_state->compStart = start;
    s_state->compEnd = end;
}

void ImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (s_ime.tsfMode)
        CtfSetTextRect(left, top, right, bottom);
    else if (Ops()->setTextRect)
        Ops()->setTextRect(left, top, right, bottom);
}

void ImeCandidatePageDown() { OsInputPressPageDown(); }
void ImeCandidatePageUp() { OsInputPressPageUp(); }

// ---- Device commands ----------------------------------------------------------------

void ImeDisable() {
    // Remembered as well as passed on, because only the active side hears of it now.
    s_ime.enabled = false;
    if (s_ime.tsfMode)
        CtfDisable();
    else if (Ops()->associate)
        Ops()->associate(false);
}

void ImeEnable() {
    s_ime.enabled = true;
    if (s_ime.tsfMode)
        CtfEnable();
    else if (Ops()->associate)
        Ops()->associate(true);
}

void ImeCloseCandidates(uint32_t list) {
    if (s_ime.tsfMode)
        CtfCloseCandidates();
    else if (Ops()->notify)
        Ops()->notify(IME_NI_CLOSECANDIDATE, list, 0);
}

void ImeSelectCandidate(uint32_t list, uint32_t index) {
    if (s_ime.tsfMode)
        CtfSelectCandidate(index);
    else if (Ops()->notify)
        Ops()->notify(IME_NI_SELECTCANDIDATESTR, list, index);
}

// Moves the selection and the page start to the same index. Nothing happens on the text-service
// side.
void ImeSelectCandidatePage(uint32_t list, uint32_t index) {
    if (s_ime.tsfMode || !Ops()->notify)
        return;
    Ops()->notify(IME_NI_SELECTCANDIDATESTR, list, index);
    Ops()->notify(IME_NI_SETCANDIDATE_PAGESTART, list, index);
}

// Cancelling and completing differ only in the back end's request; on the text-service side both
// terminate the composition.
void ImeCancelComposition() {
    if (s_ime.tsfMode)
        CtfTerminateComposition();
    else if (Ops()->notify)
        Ops()->notify(IME_NI_COMPOSITIONSTR, IME_CPS_CANCEL, 0);
}

void ImeCompleteComposition() {
    if (s_ime.tsfMode)
        CtfTerminateComposition();
    else if (Ops()->notify)
        Ops()->notify(IME_NI_COMPOSITIONSTR, IME_CPS_COMPLETE, 0);
}

// Commands 0 to 6 are fixed numbers; 2 takes the list in arg1, 3 and 4 also an index in arg2, and
// the others ignore both. Any other number is fatal.
void ImeDeviceCommand(uint32_t command, uint32_t arg1, uint32_t arg2) {
    switch (command) {
    case 0: ImeDisable(); break;
    case 1: ImeEnable(); break;
    case 2: ImeCloseCandidates(arg1); break;
    case 3: ImeSelectCandidate(arg1, arg2); break;
    case 4: ImeSelectCandidatePage(arg1, arg2); break;
    case 5: ImeCancelComposition(); break;
    case 6: ImeCompleteComposition(); break;
    default: FATAL_SWITCH(command);
    }
}

// Passes the inverse on: enabling turns the system's own interface off. Unlike ImeEnable it leaves
// the enabled flag alone, and it has no effect outside text-service mode.
void ImeSetEnabled(bool enable) {
    if (s_ime.tsfMode)
        CtfSetSystemUi(!enable);
}
