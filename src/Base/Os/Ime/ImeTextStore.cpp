// The text-service side: the text store mirroring the edit box, its locks, composition
// tracking, candidate and reading elements, open states, and the records they post.
#include "Base/Os/Ime/ImeTextStore.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Ime/Ime.h"
#include "Base/Rtl/Array.h"

#include <algorithm>
#include <cstring>

namespace {

// Mirrors the focused edit box's text and selection for a text service, which reads and edits the
// copy under a lock and reports compositions, candidates and readings through callbacks. Most
// state sits in one static record that CtfInitialize resets; the text has its own array. Edits and
// selection moves happen while a lock is held, and work that cannot be done then is remembered and
// run on release. Results leave as messages pushed on the input queue, most of them carrying a
// heap block. CtfInitialize must run before the other calls, because they use the service table
// without checking it.
constexpr uint32_t kMaxComposition = 255;
constexpr uint32_t kAttrOther = 6;

struct CtfStore {
    const CtfServiceOps* ops = nullptr;
    OsWindowHandle window = 0;
    bool sink = false;  // the service's sink is advised (attached)
    bool enabled = false;
    bool systemUi = false;
    bool shuttingDown = false;
    uint32_t numbering = 1;
    // Locks.
    bool locked = false;
    // Meaningful only while locked is true; it decides whether a nested read-write request can be
    // deferred or must fail.
    uint32_t lockType = 0;
    // Set when read-write access is asked for inside a read lock; one flag is enough because
    // several such requests collapse into one later grant.
    bool pendingReadWrite = false;
    // Raised by insertions, which run under a lock, and delivered to the service by GrantPending
    // once the lock is free.
    bool layoutChanged = false;
    // Selection.
    uint32_t selStart = 0, selEnd = 0, cursor = 0;
    bool interim = false;
    int32_t rect[4] = {};
    // Composition.
    bool composing = false;
    // Last composition text seen, kept so that an update with the same text can be recognised; the
    // extra element holds the terminator.
    char16_t copy[kMaxComposition + 1] = {};
    // Positions in the whole text, with compEnd equal to compStart + compLength once an update has
    // been recorded.
    uint32_t compLength = 0, compStart = 0, compEnd = 0;
    bool attrPresent = false;
    // Indexed by absolute text position, not by offset into the composition, so attributes at
    // position 256 and beyond are not kept.
    uint8_t attrs[256] = {};
    // Elements.
    bool candidateShown = false;
    // Candidate elements begun and not yet ended; the close message goes out only when this
    // returns to zero.
    uint32_t openCandidates = 0;
    uint32_t vertical = 0;
    bool readingShown = false;
};

CtfStore s_ctf;
// Holds the text with its terminator, so an empty text is one element; a count of zero occurs only
// once the array is released.
TArray<char16_t> s_text(256);

// The zero check keeps the subtraction from wrapping to a huge length when the array has been
// released.
uint32_t Length() { return s_text.Count() ? s_text.Count() - 1 : 0; }
const char16_t* Text() { return s_text.Count() ? s_text.Ptr() : u""; }

// The count includes the terminator, and the last element is overwritten with zero, so the mirror
// is terminated whatever the caller passed. Null or empty input becomes a lone terminator.
void SetText(const char16_t* text, uint32_t count) {
    char16_t zero = 0;
    if (!text || !count) {
        s_text.Assign(&zero, 1);
        return;
    }
    s_text.Assign(text, count);
    s_text[count - 1] = 0;
}

// Replaces [start, end) by n characters; the rest of the text moves.
void Replace(uint32_t start, uint32_t end, const char16_t* chars, uint32_t n) {
    uint32_t length = Length();
    TArray<char16_t> text(256);
    // For 5 characters with [1, 3) replaced by 3 new ones: 5 - 2 + 3 + 1 = 7, which is 6
    // characters and the terminator.
    uint32_t count = length - (end - start) + n + 1;
    text.Grow(count, count);
    memcpy(text.Ptr(), Text(), start * 2);
    if (n)
        memcpy(text.Ptr() + start, chars, n * 2);
    memcpy(text.Ptr() + start + n, Text() + end, (length - end) * 2);
    text[count - 1] = 0;
    s_text = static_cast<TArray<char16_t>&&>(text);
}

void Post(uint32_t message, void* block) {
    OsInputQueuePush(OsInputMsg{s_ctf.window, message, 0, 0, block});
}

void PostRecord(const OsInputEvent& record) {
    // The record is copied to the heap because the message is taken from the queue after the
    // caller's temporary is gone.
    Post(OS_MSG_IME_RECORD, MemAllocCopy(&record, sizeof record, 0, __FILE__, __LINE__));
}

// Dropped unless the service is enabled, so callers that want the state seen must set enabled
// first.
void PostState(uint32_t open, uint16_t languageId) {
    if (!s_ctf.enabled || s_ctf.shuttingDown)
        return;
    PostRecord(OsInputEvent{OS_INPUT_IME_STATE, 1, 0, open, ImeGetLanguage(languageId), nullptr});
}

bool ReadValue(bool (*read)(uint32_t*), uint32_t* value) {
    *value = 0;
    return read && read(value);
}

// After the store's own lock: a remembered read-write request is granted now, and a
// layout change made meanwhile is reported once.
void GrantPending() {
    // The flag is cleared before the request because CtfStoreRequestLock ends by calling this
    // function again; left set, it would recurse without end. That inner call may also deliver and
    // clear layoutChanged, so the test below then finds nothing to report.
    if (s_ctf.pendingReadWrite) {
        s_ctf.pendingReadWrite = false;
        uint32_t hr;
        CtfStoreRequestLock(CTF_LF_READWRITE, &hr);
    }
    if (s_ctf.layoutChanged) {
        s_ctf.layoutChanged = false;
        if (s_ctf.ops->onLayoutChange)
            s_ctf.ops->onLayoutChange();
    }
}

// Brings a service position into 0..Length(): with 5 characters, -3 becomes 0 and 9 becomes 5.
uint32_t Clamp(int32_t position) { return static_cast<uint32_t>(std::clamp<int32_t>(position, 0, Length())); }

}  // namespace

// ---- Called by the composition side -------------------------------------------------

int CtfInitialize(const CtfServiceOps* ops) {
    // Assigning a fresh record drops locks, composition and element counts left from an earlier
    // run.
    s_ctf = CtfStore{};
    s_ctf.ops = ops;
    SetText(nullptr, 0);
    // Attribute 6 means "any other value", so positions the service never describes are not
    // mistaken for 0, plain input.
    memset(s_ctf.attrs, kAttrOther, sizeof s_ctf.attrs);
    return ops && ops->start ? ops->start() : 0;
}

void CtfAttachWindow(OsWindowHandle window) {
    s_ctf.window = window;
    if (s_ctf.ops->attach)
        s_ctf.ops->attach(window);
    // Until this is set, CtfStoreRequestLock refuses every request, including one made from inside
    // the attach call above.
    s_ctf.sink = true;
}

void CtfShutdown() {
    // Set before the service is shut down, so callbacks it makes while stopping post no messages;
    // clearing sink also turns away new locks.
    s_ctf.shuttingDown = true;
    s_ctf.sink = false;
    if (s_ctf.ops && s_ctf.ops->shutdown)
        s_ctf.ops->shutdown();
    s_text.Release();
}

void CtfEnable() {
    if (s_ctf.ops->setFocus)
        s_ctf.ops->setFocus(true);
    // Must precede CtfPostProfileState, whose record is discarded while enabled is false.
    s_ctf.enabled = true;
    uint16_t lang = 0;
    if (s_ctf.ops->getLanguage)
        s_ctf.ops->getLanguage(&lang);
    CtfPostProfileState(lang);
}

void CtfDisable() {
    if (s_ctf.ops->setFocus)
        s_ctf.ops->setFocus(false);
    s_ctf.enabled = false;
}

void CtfOnSetFocus() {
    if (s_ctf.ops->setFocus)
        s_ctf.ops->setFocus(s_ctf.enabled);
}

void CtfSelectCandidate(uint32_t index) {
    if (s_ctf.ops->candidateSelect)
        s_ctf.ops->candidateSelect(index);
}

void CtfCloseCandidates() {
    // candidateShown becomes true only after a candidate block was posted, so a list the game has
    // not been given is not aborted here.
    if (s_ctf.candidateShown && s_ctf.ops->candidateAbort)
        s_ctf.ops->candidateAbort();
}

void CtfTerminateComposition() {
    // Cleared before the call, so a selection the service sets from inside it is posted as a
    // selection record instead of being held back.
    s_ctf.composing = false;
    if (s_ctf.ops->terminateComposition)
        s_ctf.ops->terminateComposition();
}

void CtfSetSystemUi(bool systemUi) {
    if (systemUi == s_ctf.systemUi)
        return;
    // Runs while the old mode is still in force, so elements the service ends during the call are
    // handled as they were begun. Switching first would make CtfEndCandidates skip its decrement
    // and leave openCandidates too high.
    CtfTerminateComposition();
    s_ctf.systemUi = systemUi;
}

void CtfSetText(const char16_t* text, uint32_t count) {
    // The edit box's text is not taken while a lock is held, so positions the service has read
    // within that lock stay valid.
    if (s_ctf.locked)
        return;
    s_ctf.locked = true;
    s_ctf.lockType = CTF_LF_READWRITE;
    SetText(text, count);
    s_ctf.locked = false;
    GrantPending();
}

// Start and end may come in either order, and cursor tells which end is active. Nothing is posted,
// so the edit box does not get its own change back as a record.
void CtfSetSelection(uint32_t cursor, uint32_t start, uint32_t end) {
    if (s_ctf.locked)
        return;
    s_ctf.cursor = cursor;
    s_ctf.selStart = std::min(start, end);
    s_ctf.selEnd = std::max(start, end);
    GrantPending();
}

void CtfSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    s_ctf.rect[0] = left;
    s_ctf.rect[1] = top;
    s_ctf.rect[2] = right;
    s_ctf.rect[3] = bottom;
}

// Korean (primary language 0x12) has its own open value, which counts as open only when it equals
// 1; other languages pass on their open/close value as read. A failed read reports closed.
void CtfPostProfileState(uint16_t languageId) {
    uint32_t value;
    uint32_t open;
    if ((languageId & 0x3FF) == 0x12)
        open = ReadValue(s_ctf.ops->readKoreanOpen, &value) && value == 1;
    else
        open = ReadValue(s_ctf.ops->readOpenClose, &value) ? value : 0;
    PostState(open, languageId);
}

// ---- The store ----------------------------------------------------------------------

uint32_t CtfStoreRequestLock(uint32_t flags, uint32_t* sessionResult) {
    if (!s_ctf.sink)
        return CTF_E_UNEXPECTED;
    if (!sessionResult)
        return CTF_E_INVALIDARG;
    if (s_ctf.locked) {
        // A synchronous request cannot wait for the current holder to finish, so it is refused
        // through sessionResult while the call itself succeeds.
        if (flags & CTF_LF_SYNC) {
            *sessionResult = CTF_E_SYNCHRONOUS;
        } else if (s_ctf.lockType == CTF_LF_READ && (flags & CTF_LF_READWRITE) == CTF_LF_READWRITE) {
            // Only an upgrade from read to read-write is deferred; GrantPending repeats it after
            // the outer lock ends. Other nested requests fail.
            s_ctf.pendingReadWrite = true;
            *sessionResult = CTF_S_ASYNC;
        } else {
            *sessionResult = CTF_E_FAIL;
            return CTF_E_FAIL;
        }
        return CTF_S_OK;
    }
    s_ctf.locked = true;
    // All bits of the read-write mask must be present; anything less is treated as a read lock.
    s_ctf.lockType = (flags & CTF_LF_READWRITE) == CTF_LF_READWRITE ? CTF_LF_READWRITE : CTF_LF_READ;
    *sessionResult = CTF_S_OK;
    // The service does its reading and editing inside this call, and the lock lasts exactly as
    // long as it does.
    if (s_ctf.ops->onLockGranted)
        s_ctf.ops->onLockGranted(flags & ~CTF_LF_SYNC);
    s_ctf.locked = false;
    s_ctf.lockType = 0;
    // Must follow the release, otherwise the deferred request would meet the held lock again.
    GrantPending();
    return CTF_S_OK;
}

uint32_t CtfStoreGetSelection(uint32_t index, uint32_t count, CtfSelection* selection, uint32_t* fetched) {
    if (!s_ctf.locked)
        return CTF_E_NOLOCK;
    if (index != CTF_DEFAULT_SELECTION && index > 1)
        return CTF_E_INVALIDARG;
    *fetched = 0;
    if (!count)
        return CTF_S_OK;
    // An interim selection has no active end. Otherwise the cursor position decides, so an empty
    // selection with the cursor on it reports the start.
    uint32_t active = s_ctf.interim ? CTF_AE_NONE : s_ctf.cursor == s_ctf.selStart ? CTF_AE_START : CTF_AE_END;
    *selection = {static_cast<int32_t>(s_ctf.selStart), static_cast<int32_t>(s_ctf.selEnd), active, s_ctf.interim};
    *fetched = 1;
    return CTF_S_OK;
}

uint32_t CtfStoreSetSelection(uint32_t count, const CtfSelection* selection) {
    if (count > 1 || !selection)
        return CTF_E_INVALIDARG;
    if (!s_ctf.locked)
        return CTF_E_NOLOCK;
    s_ctf.selStart = Clamp(selection->start);
    s_ctf.selEnd = Clamp(selection->end);
    s_ctf.interim = selection->interim;
    // An interim selection puts the cursor at its end whatever active end was given.
    s_ctf.cursor = s_ctf.interim || selection->activeEnd != CTF_AE_START ? s_ctf.selEnd : s_ctf.selStart;
    // During a composition no selection record is sent, because the composition block posted by
    // CtfOnEndEdit carries the selection and cursor.
    if (!s_ctf.composing && s_ctf.enabled && !s_ctf.shuttingDown)
        PostRecord(OsInputEvent{OS_INPUT_IME_SELECTION, static_cast<int32_t>(s_ctf.cursor), 0, s_ctf.selStart,
                                s_ctf.selEnd, nullptr});
    return CTF_S_OK;
}

uint32_t CtfStoreGetText(int32_t start, int32_t end, char16_t* buffer, uint32_t chars, uint32_t* copied,
                         int32_t* next) {
    if (!s_ctf.locked)
        return CTF_E_NOLOCK;
    int32_t length = static_cast<int32_t>(Length());
    if (start < 0 || start > length)
        return CTF_E_INVALIDPOS;
    // An end before start, such as -1, means up to the end of the text. With 10 characters, start
    // 4, end -1 and room for 3, stop is 10, n drops from 6 to 3 and next becomes 7.
    int32_t stop = end < start ? length : std::min(end, length);
    uint32_t n = static_cast<uint32_t>(stop - start);
    if (chars)
        n = std::min(n, chars);
    if (n && buffer)
        memcpy(buffer, Text() + start, n * 2);
    *copied = n;
    *next = start + static_cast<int32_t>(n);
    return CTF_S_OK;
}

uint32_t CtfStoreSetText(uint32_t flags, int32_t start, int32_t end, const char16_t* text, uint32_t count) {
    (void)flags;
    if (!s_ctf.locked)
        return CTF_E_NOLOCK;
    // Replacing a range is done by selecting it and inserting over it, so the selection ends up
    // around the new text. The no-query flag leaves a and b unwritten, and the change description
    // is discarded.
    s_ctf.selStart = Clamp(start);
    s_ctf.selEnd = std::max(s_ctf.selStart, Clamp(end));
    s_ctf.interim = false;
    int32_t a, b;
    CtfTextChange change;
    return CtfStoreInsertTextAtSelection(CTF_IAS_NOQUERY, text ? text : u"", count, &a, &b, &change);
}

uint32_t CtfStoreInsertTextAtSelection(uint32_t flags, const char16_t* text, uint32_t count, int32_t* start,
                                       int32_t* end, CtfTextChange* change) {
    if (((flags & CTF_IAS_NOQUERY) && !text) ||
        (flags & (CTF_IAS_NOQUERY | CTF_IAS_QUERYONLY)) == (CTF_IAS_NOQUERY | CTF_IAS_QUERYONLY))
        return CTF_E_INVALIDARG;
    if (!s_ctf.locked)
        return CTF_E_NOLOCK;
    // The stored selection may be older than the current text, so both ends are limited again
    // before Replace relies on them.
    uint32_t from = std::min(s_ctf.selStart, Length());
    uint32_t to = std::clamp(s_ctf.selEnd, from, Length());
    // A query answers with the range that would be replaced and changes nothing.
    if (flags & CTF_IAS_QUERYONLY) {
        *start = static_cast<int32_t>(from);
        *end = static_cast<int32_t>(to);
        return CTF_S_OK;
    }
    // Null text counts as zero characters, which simply deletes the selection.
    Replace(from, to, text, text ? count : 0);
    s_ctf.selStart = from;
    s_ctf.selEnd = from + (text ? count : 0);
    if (!(flags & CTF_IAS_NOQUERY)) {
        *start = static_cast<int32_t>(s_ctf.selStart);
        *end = static_cast<int32_t>(s_ctf.selEnd);
    }
    // With [2, 4) selected and 3 characters inserted, the change reads 2, 4, 5 and the new
    // selection is [2, 5).
    if (change)
        *change = {static_cast<int32_t>(from), static_cast<int32_t>(to), static_cast<int32_t>(s_ctf.selEnd)};
    s_ctf.layoutChanged = true;
    return CTF_S_OK;
}

// Needs no lock, and allows the whole requested range to be replaced without adjusting it.
uint32_t CtfStoreQueryInsert(int32_t start, int32_t end, int32_t* resultStart, int32_t* resultEnd) {
    if (end < start || end > static_cast<int32_t>(Length()))
        return CTF_E_INVALIDARG;
    *resultStart = start;
    *resultEnd = end;
    return CTF_S_OK;
}

uint32_t CtfStoreGetEndAcp(int32_t* end) {
    if (!s_ctf.locked)
        return CTF_E_NOLOCK;
    *end = static_cast<int32_t>(Length());
    return CTF_S_OK;
}

const char16_t* CtfStoreText() { return Text(); }
bool CtfStoreIsLocked() { return s_ctf.locked; }

// ---- Composition tracking -----------------------------------------------------------

void CtfOnStartComposition() {
    // A second start during a composition is ignored, so it cannot discard the attributes already
    // gathered.
    if (s_ctf.composing)
        return;
    s_ctf.composing = true;
    s_ctf.attrPresent = false;
    s_ctf.interim = false;
}

void CtfOnUpdateComposition(int32_t oldStart, int32_t oldEnd, int32_t newStart, int32_t newEnd) {
    uint32_t start = Clamp(newStart);
    uint32_t length = Clamp(newEnd) > start ? Clamp(newEnd) - start : 0;
    // The composition's front was given up and the rest got shorter, so the cursor must not stay
    // behind the new start. Going from [2, 8) to [5, 8), a cursor at 3 moves to 5.
    if (oldStart < newStart && oldEnd - oldStart > newEnd - newStart)
        s_ctf.cursor = std::max(s_ctf.cursor, start);
    // The copy holds at most 255 characters; a longer composition is tracked by its first 255
    // only.
    uint32_t kept = std::min(length, kMaxComposition);
    if (length == s_ctf.compLength && !memcmp(Text() + start, s_ctf.copy, kept * 2))
        return;
    memcpy(s_ctf.copy, Text() + start, kept * 2);
    s_ctf.copy[kept] = 0;
    s_ctf.compLength = kept;
    s_ctf.compStart = start;
    s_ctf.compEnd = start + kept;
}

void CtfOnEndComposition(int32_t start, int32_t end) {
    if (end > start)
        s_ctf.cursor = s_ctf.selEnd;
    s_ctf.composing = false;
    s_ctf.compLength = 0;
    s_ctf.copy[0] = 0;
    s_ctf.attrPresent = false;
    s_ctf.interim = false;
    // Collapses the range to an empty one at the end of the finished text.
    s_ctf.compStart = s_ctf.compEnd = Clamp(end);
}

// Merges the reported attributes into the stored ones, then posts the complete text, selection and
// attribute runs as one block, so the receiver needs no earlier message to interpret it.
void CtfOnEndEdit(const CtfAttrRange* ranges, uint32_t count) {
    uint32_t previous = kAttrOther;
    for (uint32_t i = 0; i < count; ++i) {
        const CtfAttrRange& r = ranges[i];
        // A negative attribute repeats the one from the range before it, and values above 5 become
        // 6. The value is remembered even when the range itself is skipped below.
        uint32_t attr = r.attr < 0 ? previous : r.attr <= 5 ? static_cast<uint32_t>(r.attr) : kAttrOther;
        previous = attr;
        // Ranges reaching past the tracked composition are not stored.
        if (r.end > static_cast<int32_t>(s_ctf.compEnd))
            continue;
        for (int32_t p = std::max(r.start, 0); p < r.end && p < 256; ++p)
            s_ctf.attrs[p] = static_cast<uint8_t>(attr);
        s_ctf.attrPresent = true;
    }
    if (s_ctf.shuttingDown)
        return;
    ImeAttrEntry runs[256];
    uint32_t runCount = 0;
    if (s_ctf.attrPresent) {
        // Stopping at 256 keeps both the attribute index and the number of runs within their
        // arrays, even if every position starts a new run.
        uint32_t stop = std::min<uint32_t>(s_ctf.compStart + s_ctf.compLength, 256);
        for (uint32_t p = s_ctf.compStart; p < stop; ++p) {
            // Neighbouring positions with equal attributes share a run. A composition at 2 with
            // attributes 0, 0, 1, 1 gives {2, 4, 0} and {4, 6, 1}.
            if (runCount && runs[runCount - 1].end == p && runs[runCount - 1].attr == s_ctf.attrs[p])
                runs[runCount - 1].end = p + 1;
            else
                runs[runCount++] = {p, p + 1, s_ctf.attrs[p]};
        }
    }
    uint32_t textBytes = (Length() + 1) * 2;
    uint32_t runBytes = runCount * sizeof(ImeAttrEntry);
    // One allocation holds header, text and runs in that order, with textBytes telling where the
    // runs begin.
    auto* block = static_cast<ImeCompositionBlock*>(
        MEMALLOC(sizeof(ImeCompositionBlock) + textBytes + runBytes, MEM_FLAG_ZERO));
    *block = {s_ctf.selStart, s_ctf.selEnd,           s_ctf.cursor, s_ctf.composing ? 1u : 0u,
              s_ctf.interim ? 1u : 0u, runCount, textBytes, runBytes};
    auto* bytes = reinterpret_cast<uint8_t*>(block + 1);
    memcpy(bytes, Text(), textBytes);
    if (runBytes)
        memcpy(bytes + textBytes, runs, runBytes);
    Post(OS_MSG_IME_COMPOSITION_POSTED, block);
}

// ---- User-interface elements --------------------------------------------------------

bool CtfBeginCandidates(bool pinyinElement) {
    if (s_ctf.systemUi)
        return true;
    ++s_ctf.openCandidates;
    uint16_t lang = 0;
    // Without a language the list is horizontal. Japanese (0x11) is vertical, as is Chinese (0x04)
    // outside 0x0800-0x0BFF, such as 0x0404; inside it, such as 0x0804, only the pinyin element is
    // horizontal.
    if (!s_ctf.ops->getLanguage || !s_ctf.ops->getLanguage(&lang))
        s_ctf.vertical = 0;
    else if ((lang & 0x3FF) != 0x04)
        s_ctf.vertical = (lang & 0x3FF) == 0x11 ? 1 : 0;
    else if (lang < 0x0800 || lang > 0x0BFF)
        s_ctf.vertical = 1;
    else
        s_ctf.vertical = pinyinElement ? 0 : 1;
    return false;
}

bool CtfRepageCandidates() {
    const CtfServiceOps* ops = s_ctf.ops;
    uint32_t count, current, pages;
    uint32_t starts[256];
    if (!ops->candidateCount || !ops->candidateCount(&count) || !ops->candidatePages ||
        !ops->candidatePages(&current, starts, 256, &pages) || !ops->candidateSetPages)
        return false;
    // Pages are rebuilt with 9 entries, or 10 if the service already has a page larger than 9.
    // With 23 candidates and starts 0, 10, 20 the size is 10 and the starts stay the same.
    uint32_t size = 9;
    for (uint32_t i = 0; i < pages; ++i) {
        uint32_t end = i + 1 < pages ? starts[i + 1] : count;
        if (end > starts[i] && end - starts[i] > 9)
            size = 10;
    }
    uint32_t fresh[256];
    uint32_t n = 0;
    for (uint32_t start = 0; start < count && n < 256; start += size)
        fresh[n++] = start;
    return ops->candidateSetPages(fresh, n);
}

void CtfUpdateCandidates(bool pageIndexChanged) {
    if (s_ctf.systemUi)
        return;
    // Repaging comes first so that the page starts read below are the new ones.
    if (pageIndexChanged && !CtfRepageCandidates())
        return;
    const CtfServiceOps* ops = s_ctf.ops;
    uint32_t count, selection, current, pages;
    uint32_t starts[256];
    if (!ops->candidateCount || !ops->candidateCount(&count) || !ops->candidatePages ||
        !ops->candidatePages(&current, starts, 256, &pages) || current >= pages)
        return;
    if (!ops->candidateSelection || !ops->candidateSelection(&selection))
        selection = UINT32_MAX;
    uint32_t first = starts[current];
    uint32_t end = current + 1 < pages ? starts[current + 1] : count;
    // At most 10 strings are sent, however large the service's page is.
    end = std::min(end, first + 10);
    if (s_ctf.shuttingDown)
        return;
    ImeCandidateBlock* block = ImeCandidateBlockAlloc();
    uint32_t n = end > first ? end - first : 0;
    block->vertical = s_ctf.vertical;
    block->count = count;
    block->numbering = s_ctf.numbering;
    block->selection = static_cast<int32_t>(selection);
    block->first = first;
    // A short last page still reports 9, so pageSize is not the number of strings present.
    block->pageSize = std::max<uint32_t>(n, 9);
    char16_t text[256];
    for (uint32_t i = first; i < end; ++i) {
        if (!ops->candidateString || !ops->candidateString(i, text, 256))
            break;
        text[255] = 0;
        ImeCandidateBlockAdd(block, text);
    }
    // The first block after a close opens the list and later ones change it.
    Post(s_ctf.candidateShown ? OS_MSG_IME_CANDIDATES_CHANGE : OS_MSG_IME_CANDIDATES_OPEN, block);
    s_ctf.candidateShown = true;
}

void CtfEndCandidates() {
    // The count is tested before the decrement because an unmatched end would wrap the unsigned
    // value.
    if (s_ctf.systemUi || !s_ctf.openCandidates)
        return;
    if (--s_ctf.openCandidates)
        return;
    s_ctf.candidateShown = false;
    if (!s_ctf.shuttingDown)
        Post(OS_MSG_IME_CANDIDATES_CLOSE, nullptr);
}

bool CtfBeginReading() { return s_ctf.systemUi; }

void CtfUpdateReading() {
    if (s_ctf.systemUi || !s_ctf.ops->reading)
        return;
    char16_t text[256];
    uint32_t count = 0;
    bool vertical = false;
    int32_t errorIndex = -1;
    if (!s_ctf.ops->reading(text, 256, &count, &vertical, &errorIndex))
        return;
    s_ctf.readingShown = true;
    // The service reports vertical while the block stores horizontal, hence the negation.
    if (!s_ctf.shuttingDown)
        Post(OS_MSG_IME_READING, ImeReadingBlockMake(text, std::min<uint32_t>(count, 256), !vertical, errorIndex));
}

void CtfEndReading() {
    if (s_ctf.systemUi)
        return;
    s_ctf.readingShown = false;
    if (!s_ctf.shuttingDown)
        Post(OS_MSG_IME_READING_CLOSE, nullptr);
}

// ---- Open states --------------------------------------------------------------------

void CtfOnCompartmentChange(bool korean) {
    uint16_t lang = 0;
    if (s_ctf.ops->getLanguage)
        s_ctf.ops->getLanguage(&lang);
    uint32_t value;
    if ((lang & 0x3FF) == 0x12) {
        // Under a Korean layout only a change of the Korean value matters; a change of the general
        // open/close value is ignored.
        if (!korean)
            return;
        PostState(ReadValue(s_ctf.ops->readKoreanOpen, &value) && value == 1, lang);
        return;
    }
    PostState(ReadValue(s_ctf.ops->readOpenClose, &value) ? value : 0, lang);
}

void CtfOnProfileActivated(bool keyboardLayout, uint16_t languageId, bool numberingOff) {
    if (keyboardLayout) {
        // A plain keyboard layout is reported with language 0, and the candidate numbering keeps
        // its earlier setting.
        CtfPostProfileState(0);
        return;
    }
    CtfPostProfileState(languageId);
    s_ctf.numbering = numberingOff ? 0 : 1;
}
