// The text-service side of the input-method bridge: a text store that mirrors the
// focused edit box for text services (the modern input methods), and the records their
// compositions, candidate lists, reading strings, open states and selection changes
// become. Records are the same as the composition side's (Ime.h); they are posted into
// the input queue as the private messages 0x8004-0x800A and come back through
// ImeTranslatePosted.
// The text service reaches the store through the CtfStore* calls, and the store reaches
// the service through CtfServiceOps (the service's sink, its candidate and reading
// elements, its compartments).
// Policies:
// - Single-threaded: every call arrives on the game window's thread; the store is
//   guarded only by its own lock flags.
// - Nothing is posted once shutdown has begun.
#pragma once

#include "Base/Os/OsInput.h"

#include <cstdint>

// Store results.
inline constexpr uint32_t CTF_S_OK = 0;
inline constexpr uint32_t CTF_S_ASYNC = 0x00040300;
inline constexpr uint32_t CTF_E_FAIL = 0x80004005;
inline constexpr uint32_t CTF_E_INVALIDARG = 0x80070057;
inline constexpr uint32_t CTF_E_UNEXPECTED = 0x8000FFFF;
inline constexpr uint32_t CTF_E_INVALIDPOS = 0x80040200;
inline constexpr uint32_t CTF_E_NOLOCK = 0x80040201;
inline constexpr uint32_t CTF_E_SYNCHRONOUS = 0x80040205;
// Lock flags.
inline constexpr uint32_t CTF_LF_SYNC = 1;
inline constexpr uint32_t CTF_LF_READ = 2;
inline constexpr uint32_t CTF_LF_READWRITE = 6;
// Selections.
inline constexpr uint32_t CTF_DEFAULT_SELECTION = 0xFFFFFFFFu;
inline constexpr uint32_t CTF_AE_NONE = 0;
inline constexpr uint32_t CTF_AE_START = 1;
inline constexpr uint32_t CTF_AE_END = 2;
// InsertTextAtSelection flags.
inline constexpr uint32_t CTF_IAS_NOQUERY = 1;
inline constexpr uint32_t CTF_IAS_QUERYONLY = 2;

struct CtfSelection {
    int32_t start;
    int32_t end;
    uint32_t activeEnd;  // CTF_AE_*
    bool interim;
};

struct CtfTextChange {
    int32_t start;
    int32_t oldEnd;
    int32_t newEnd;
};

// One range of the display-attribute property after an edit session: attr is the
// attribute the service reports (-1 when the range has no usable value).
struct CtfAttrRange {
    int32_t start;
    int32_t end;
    int32_t attr;
};

// What the store takes from the text services. Any entry may be null.
struct CtfServiceOps {
    // Starts the services; 1 when ready.
    int (*start)();
    void (*attach)(OsWindowHandle window);
    void (*shutdown)();
    // Focuses the game's document (true) or the empty document (false).
    void (*setFocus)(bool gameDocument);
    // The advised sink: the lock is granted (the service reads and edits the store now).
    void (*onLockGranted)(uint32_t flags);
    void (*onLayoutChange)();
    // The current input language id (false when it cannot be read).
    bool (*getLanguage)(uint16_t* languageId);
    // The open/close compartment and the Korean one; false when the read failed.
    bool (*readOpenClose)(uint32_t* value);
    bool (*readKoreanOpen)(uint32_t* value);
    void (*terminateComposition)();
    // The shown candidate list element.
    bool (*candidateCount)(uint32_t* count);
    bool (*candidateSelection)(uint32_t* selection);
    bool (*candidatePages)(uint32_t* current, uint32_t* starts, uint32_t capacity, uint32_t* pages);
    bool (*candidateSetPages)(const uint32_t* starts, uint32_t pages);
    bool (*candidateString)(uint32_t index, char16_t* text, uint32_t capacity);
    void (*candidateAbort)();
    void (*candidateSelect)(uint32_t index);
    // The shown reading element.
    bool (*reading)(char16_t* text, uint32_t capacity, uint32_t* count, bool* vertical, int32_t* errorIndex);
};

// Called by the composition side (Ime.cpp).
int CtfInitialize(const CtfServiceOps* ops);
void CtfAttachWindow(OsWindowHandle window);
void CtfShutdown();
void CtfEnable();
void CtfDisable();
void CtfOnSetFocus();
void CtfSelectCandidate(uint32_t index);
void CtfCloseCandidates();
// Ends the composition (composing cleared) and asks the service to terminate it.
void CtfTerminateComposition();
// The services draw their own windows (true) or leave them to the game.
void CtfSetSystemUi(bool systemUi);
void CtfSetText(const char16_t* text, uint32_t count);
void CtfSetSelection(uint32_t cursor, uint32_t start, uint32_t end);
void CtfSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Posts the open state of a language (the Korean compartment for Korean).
void CtfPostProfileState(uint16_t languageId);

// The text store, as the text service calls it.
uint32_t CtfStoreRequestLock(uint32_t flags, uint32_t* sessionResult);
uint32_t CtfStoreGetSelection(uint32_t index, uint32_t count, CtfSelection* selection, uint32_t* fetched);
uint32_t CtfStoreSetSelection(uint32_t count, const CtfSelection* selection);
uint32_t CtfStoreGetText(int32_t start, int32_t end, char16_t* buffer, uint32_t chars, uint32_t* copied,
                         int32_t* next);
uint32_t CtfStoreSetText(uint32_t flags, int32_t start, int32_t end, const char16_t* text, uint32_t count);
uint32_t CtfStoreInsertTextAtSelection(uint32_t flags, const char16_t* text, uint32_t count, int32_t* start,
                                       int32_t* end, CtfTextChange* change);
uint32_t CtfStoreQueryInsert(int32_t start, int32_t end, int32_t* resultStart, int32_t* resultEnd);
uint32_t CtfStoreGetEndAcp(int32_t* end);
// The mirrored text (with terminator) and whether a lock is held (tests, diagnostics).
const char16_t* CtfStoreText();
bool CtfStoreIsLocked();

// Composition tracking (the store as the context's composition owner).
void CtfOnStartComposition();
void CtfOnUpdateComposition(int32_t oldStart, int32_t oldEnd, int32_t newStart, int32_t newEnd);
void CtfOnEndComposition(int32_t start, int32_t end);
// After an edit session: the ranges whose display attribute changed; posts the
// composition record.
void CtfOnEndEdit(const CtfAttrRange* ranges, uint32_t count);

// User-interface elements. Begin answers whether the service should show its own.
bool CtfBeginCandidates(bool pinyinElement);
void CtfUpdateCandidates(bool pageIndexChanged);
void CtfEndCandidates();
bool CtfBeginReading();
void CtfUpdateReading();
void CtfEndReading();
// A compartment changed (korean: the Korean one).
void CtfOnCompartmentChange(bool korean);
// A keyboard text service was activated: a keyboard layout (language 0) or an input
// processor of the language; numberingOff for the profile that numbers no candidates.
void CtfOnProfileActivated(bool keyboardLayout, uint16_t languageId, bool numberingOff);
// Re-pages the shown candidate list to pages of 9 (10 when a page held more than 9).
bool CtfRepageCandidates();
