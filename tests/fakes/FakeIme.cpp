/*
 * Plays both the input method back end and the optional text service from a single script object.
 * Queries read their answers from the script, while notifications and commands are appended to its
 * lists or counted, so a test sets fields, runs the code and then inspects the same object. The
 * two back-end tables share these functions and differ only in whether they carry the service.
 */
#include "fakes/FakeIme.h"

#include <algorithm>
#include <cstring>

namespace {

FakeImeScript s_script;

// Returns the bytes that fit, not the bytes available: 6 bytes of text with a capacity of 4 give
// 4, and a capacity of 0 gives 0. With a null buffer nothing is copied but the count is still
// returned.
int32_t CopyBytes(void* buffer, uint32_t capacity, const void* data, uint32_t bytes) {
    uint32_t n = std::min(capacity, bytes);
    if (buffer && n)
        memcpy(buffer, data, n);
    return static_cast<int32_t>(n);
}

bool Attach(OsWindowHandle) { return s_script.attached = true; }
void Detach(OsWindowHandle) { s_script.attached = false; }
void Associate(bool enable) { s_script.associations.push_back(enable); }
uint32_t GetLayout() { return s_script.layout; }
// Without a context both outputs are left unwritten.
bool GetStatus(uint32_t* open, uint32_t* conversion) {
    if (!s_script.hasContext)
        return false;
    *open = s_script.open;
    *conversion = s_script.conversion;
    return true;
}
// Sizes are in bytes, hence 2 for each character of text and 4 for each clause entry. The cursor
// position is returned as the value itself and leaves the buffer alone; an unknown part gives -1.
int32_t GetString(uint32_t part, void* buffer, uint32_t bytes) {
    switch (part) {
    case IME_GCS_COMPSTR: return CopyBytes(buffer, bytes, s_script.comp.data(), s_script.comp.size() * 2);
    case IME_GCS_RESULTSTR: return CopyBytes(buffer, bytes, s_script.result.data(), s_script.result.size() * 2);
    case IME_GCS_CURSORPOS: return s_script.cursor;
    case IME_GCS_COMPATTR: return CopyBytes(buffer, bytes, s_script.attrs.data(), s_script.attrs.size());
    case IME_GCS_COMPCLAUSE: return CopyBytes(buffer, bytes, s_script.clauses.data(), s_script.clauses.size() * 4);
    default: return -1;
    }
}
bool GetCandidates(ImeCandidateList* list) {
    if (!s_script.hasCandidates)
        return false;
    // The list handed out points into this vector and into the script's own strings, so it holds
    // until the next call or until the script's candidates change.
    static std::vector<const char16_t*> pointers;
    pointers.clear();
    for (const std::u16string& s : s_script.candidates)
        pointers.push_back(s.c_str());
    *list = {static_cast<uint32_t>(pointers.size()), s_script.selection, s_script.pageStart, s_script.pageSize,
             pointers.data()};
    return true;
}
void Notify(uint32_t action, uint32_t index, uint32_t value) { s_script.notifies.push_back({action, index, value}); }
uint32_t GetVirtualKey() { return s_script.virtualKey; }
uint32_t GetKeyState(uint32_t vk) {
    uint32_t state = s_script.keysDown.count(vk) ? IME_KEY_DOWN : 0;
    // Only key 0x14 can report the toggled bit; it may be combined with the down bit from
    // keysDown.
    if (vk == 0x14 && s_script.capsToggled)
        state |= IME_KEY_TOGGLED;
    return state;
}
bool IsPopup(OsWindowHandle) { return s_script.popup; }

// The text service.
int Start() { return s_script.startResult; }
void Shutdown() { ++s_script.shutdowns; }
void SetFocus(bool game) { s_script.focus.push_back(game); }
// The grant is recorded before the callback runs, so onLock already finds its own flags at the end
// of grants.
void OnLockGranted(uint32_t flags) {
    s_script.grants.push_back(flags);
    if (s_script.onLock)
        s_script.onLock(flags);
}
void OnLayoutChange() { ++s_script.layoutChanges; }
// The output is written even when the scripted result is failure; ReadOpenClose, ReadKorean and
// CandidateSelection do the same.
bool GetLanguage(uint16_t* lang) {
    *lang = s_script.language;
    return s_script.languageOk;
}
bool ReadOpenClose(uint32_t* v) {
    *v = s_script.openClose;
    return s_script.openCloseOk;
}
bool ReadKorean(uint32_t* v) {
    *v = s_script.koreanOpen;
    return s_script.koreanOk;
}
void Terminate() { ++s_script.terminations; }
bool CandidateCount(uint32_t* n) {
    *n = static_cast<uint32_t>(s_script.tsCandidates.size());
    return true;
}
bool CandidateSelection(uint32_t* sel) {
    *sel = s_script.tsSelection;
    return s_script.tsSelectionOk;
}
// Reports the number of starts copied, not the number that exist: three scripted pages with a
// capacity of 2 give 2. starts needs room for that many.
bool CandidatePages(uint32_t* current, uint32_t* starts, uint32_t capacity, uint32_t* pages) {
    *current = s_script.currentPage;
    *pages = std::min<uint32_t>(capacity, s_script.pageStarts.size());
    std::copy_n(s_script.pageStarts.begin(), *pages, starts);
    return true;
}
// Replaces the scripted page starts, so a later CandidatePages reports what was set here.
bool CandidateSetPages(const uint32_t* starts, uint32_t pages) {
    s_script.pageStarts.assign(starts, starts + pages);
    return true;
}
bool CandidateString(uint32_t index, char16_t* text, uint32_t capacity) {
    if (index >= s_script.tsCandidates.size())
        return false;
    const std::u16string& s = s_script.tsCandidates[index];
    // One place is kept for the terminator: "hello" with a capacity of 4 becomes "hel". The
    // capacity must be at least 1, since 0 would wrap round in the subtraction.
    uint32_t n = std::min<uint32_t>(capacity - 1, s.size());
    std::copy_n(s.data(), n, text);
    text[n] = 0;
    return true;
}
void CandidateAbort() { ++s_script.aborts; }
void CandidateSelect(uint32_t index) { s_script.selected.push_back(index); }
// The text gets no terminator; the caller must go by count, which is capped at capacity.
bool Reading(char16_t* text, uint32_t capacity, uint32_t* count, bool* vertical, int32_t* errorIndex) {
    *count = std::min<uint32_t>(capacity, s_script.reading.size());
    std::copy_n(s_script.reading.data(), *count, text);
    *vertical = s_script.readingVertical;
    *errorIndex = s_script.readingError;
    return true;
}

// Filled by position, so the null second entry must stay in place or the functions after it would
// shift to the wrong fields.
constexpr CtfServiceOps kService = {
    Start, nullptr, Shutdown, SetFocus, OnLockGranted, OnLayoutChange, GetLanguage, ReadOpenClose, ReadKorean,
    Terminate, CandidateCount, CandidateSelection, CandidatePages, CandidateSetPages, CandidateString,
    CandidateAbort, CandidateSelect, Reading,
};

void SetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    s_script.textRects.push_back({left, top, right, bottom});
}

constexpr ImeBackendOps kBackend = {
    Attach, Detach, Associate, GetLayout, GetStatus, GetString, GetCandidates, Notify, GetVirtualKey, GetKeyState,
    IsPopup, nullptr, SetTextRect,
};
constexpr ImeBackendOps kBackendWithService = {
    Attach, Detach, Associate, GetLayout, GetStatus, GetString, GetCandidates, Notify, GetVirtualKey, GetKeyState,
    IsPopup, &kService, SetTextRect,
};

}  // namespace

FakeImeScript& FakeIme() { return s_script; }
// Assigns over the same object, so a reference obtained from FakeIme earlier stays valid and sees
// the defaults.
void FakeImeReset() { s_script = FakeImeScript{}; }
const ImeBackendOps* FakeImeBackend(bool withTextService) { return withTextService ? &kBackendWithService : &kBackend; }
