// Input-method composition: the bridge between the system's input methods and the
// game's own edit boxes, candidate windows and reading windows.
// The game draws its own edit boxes and candidate lists, so this module keeps the
// composition state (the focused edit box's text with the composition inside it), reads
// what the input method reports through a back end (ImeBackendOps), and hands each
// change to the input queue (OsInput.h) as an input record: an OsInputEvent whose type
// is one of the OS_INPUT_IME_* kinds, whose words x, y, value, flag are w1-w4, and
// whose block (when the kind carries one) is a heap block the event layer frees.
// Two sides produce records: the composition side here (messages of the input-method
// back end, filtered as they are queued and translated as they are taken), and the
// text-service side (ImeTextStore.h), which posts ready records as private messages.
// Policies:
// - Single-threaded: everything runs on the thread that pumps the game window.
// - Strings are limited to 255 characters, candidate blocks to 5152 bytes.
// - The null back end is the default: no composition, and state records say closed.
#pragma once

#include "Base/Os/OsInput.h"

#include <cstdint>

// Input-method languages.
enum : uint32_t {
    IME_LANG_NONE = 0,
    IME_LANG_KOREAN = 1,
    IME_LANG_CHT = 2,  // Traditional Chinese
    IME_LANG_CHS = 3,  // Simplified Chinese
    IME_LANG_JAPANESE = 4,
};

// Input record kinds (OsInputEvent::type) the input method produces.
enum : uint32_t {
    OS_INPUT_IME_CANDIDATES_CHANGE = 5,  // block ImeCandidateBlock
    OS_INPUT_IME_CANDIDATES_OPEN = 6,    // block ImeCandidateBlock
    OS_INPUT_IME_CANDIDATES_CLOSE = 7,   // no data
    OS_INPUT_IME_CHAR = 8,               // value = character, flag = key was down
    OS_INPUT_IME_STATE = 9,              // value = 0 closed, else 1 + (indicator << 16); flag = language
    OS_INPUT_IME_READING = 10,           // block ImeReadingBlock
    OS_INPUT_IME_READING_CLOSE = 11,     // no data
    OS_INPUT_IME_SELECTION = 12,         // x = cursor, value = selection start, flag = selection end
    OS_INPUT_IME_COMPOSITION = 13,       // block ImeCompositionBlock
};

// Window messages of the input method (the back end queues them through
// OsInputQueueMessage, numbered as the program always numbered them).
inline constexpr uint32_t OS_MSG_INPUTLANGCHANGE = 0x0051;      // lParam = the new layout
inline constexpr uint32_t OS_MSG_IME_STARTCOMPOSITION = 0x010D;
inline constexpr uint32_t OS_MSG_IME_ENDCOMPOSITION = 0x010E;
inline constexpr uint32_t OS_MSG_IME_COMPOSITION = 0x010F;      // lParam = IME_GCS_* flags
inline constexpr uint32_t OS_MSG_IME_SETCONTEXT = 0x0281;
inline constexpr uint32_t OS_MSG_IME_NOTIFY = 0x0282;           // wParam = IME_IMN_*, lParam = list bits
// Private messages: a reading made from a composition, and the text-service side's posts.
inline constexpr uint32_t OS_MSG_IME_READING_FROM_COMPOSITION = 0x8002;
inline constexpr uint32_t OS_MSG_IME_RECORD = 0x8004;  // block: a heap copy of a whole record
inline constexpr uint32_t OS_MSG_IME_COMPOSITION_POSTED = 0x8005;
inline constexpr uint32_t OS_MSG_IME_CANDIDATES_OPEN = 0x8006;
inline constexpr uint32_t OS_MSG_IME_CANDIDATES_CHANGE = 0x8007;
inline constexpr uint32_t OS_MSG_IME_CANDIDATES_CLOSE = 0x8008;
inline constexpr uint32_t OS_MSG_IME_READING = 0x8009;
inline constexpr uint32_t OS_MSG_IME_READING_CLOSE = 0x800A;

// Notification codes of OS_MSG_IME_NOTIFY.
inline constexpr uint32_t IME_IMN_CLOSESTATUSWINDOW = 1;
inline constexpr uint32_t IME_IMN_OPENSTATUSWINDOW = 2;
inline constexpr uint32_t IME_IMN_CHANGECANDIDATE = 3;
inline constexpr uint32_t IME_IMN_CLOSECANDIDATE = 4;
inline constexpr uint32_t IME_IMN_OPENCANDIDATE = 5;
inline constexpr uint32_t IME_IMN_SETCONVERSIONMODE = 6;
inline constexpr uint32_t IME_IMN_SETOPENSTATUS = 8;
inline constexpr uint32_t IME_IMN_PRIVATE = 14;
// Parts of a composition (OS_MSG_IME_COMPOSITION's lParam, ImeBackendOps::getString).
inline constexpr uint32_t IME_GCS_COMPSTR = 0x0008;
inline constexpr uint32_t IME_GCS_COMPATTR = 0x0010;
inline constexpr uint32_t IME_GCS_COMPCLAUSE = 0x0020;
inline constexpr uint32_t IME_GCS_CURSORPOS = 0x0080;
inline constexpr uint32_t IME_GCS_RESULTSTR = 0x0800;
// Conversion mode bits.
inline constexpr uint32_t IME_CMODE_NATIVE = 0x0001;
inline constexpr uint32_t IME_CMODE_NOCONVERSION_SYMBOL = 0x0500;
// Requests to the input method (ImeBackendOps::notify).
inline constexpr uint32_t IME_NI_CLOSECANDIDATE = 0x0011;
inline constexpr uint32_t IME_NI_SELECTCANDIDATESTR = 0x0012;
inline constexpr uint32_t IME_NI_COMPOSITIONSTR = 0x0015;
inline constexpr uint32_t IME_NI_SETCANDIDATE_PAGESTART = 0x0016;
inline constexpr uint32_t IME_CPS_COMPLETE = 0x0001;
inline constexpr uint32_t IME_CPS_CANCEL = 0x0004;
// Keyboard layout bits: a layout with any of the top three set is a classic input
// method served by the back end's composition side.
inline constexpr uint32_t IME_LAYOUT_IMM = 0xE0000000u;
// Key-state bits of ImeBackendOps::getKeyState.
inline constexpr uint32_t IME_KEY_DOWN = 0x8000;
inline constexpr uint32_t IME_KEY_TOGGLED = 0x0001;

// One attribute run in absolute text positions.
struct ImeAttrEntry {
    uint32_t start;
    uint32_t end;
    uint32_t attr;  // 0 input, 1 target converted, 2 converted, 3 target not converted,
                    // 4 input error, 5 fixed converted, 6 any other value
};
static_assert(sizeof(ImeAttrEntry) == 12);

// Composition record block: this header, then the whole text (UTF-16 with terminator),
// then attrCount ImeAttrEntry.
struct ImeCompositionBlock {
    uint32_t rangeStart;  // the composition range (the text store's selection on the text-service side)
    uint32_t rangeEnd;
    uint32_t cursor;
    uint32_t composing;
    uint32_t interim;
    uint32_t attrCount;
    uint32_t textBytes;  // characters with the terminator, times 2
    uint32_t attrBytes;  // entries times 12
};
static_assert(sizeof(ImeCompositionBlock) == 32);
const char16_t* ImeCompositionText(const ImeCompositionBlock* block);
const ImeAttrEntry* ImeCompositionAttrs(const ImeCompositionBlock* block);

// Candidate record block (zero-filled): one page of candidates, each string with the
// characters at or below 32 removed, zero-terminated, packed one after another.
inline constexpr uint32_t IME_CANDIDATE_BLOCK_BYTES = 5152;
struct ImeCandidateBlock {
    uint32_t vertical;
    uint32_t count;
    uint32_t numbering;
    int32_t selection;  // -1 when not reported
    uint32_t first;
    uint32_t pageSize;
    uint32_t stringCount;
    uint32_t stringBytes;
    char16_t strings[(IME_CANDIDATE_BLOCK_BYTES - 32) / 2];
};
static_assert(sizeof(ImeCandidateBlock) == IME_CANDIDATE_BLOCK_BYTES);
// A new zero-filled candidate block.
ImeCandidateBlock* ImeCandidateBlockAlloc();
// Appends one candidate (compacted) to the block's strings; false when it is full.
bool ImeCandidateBlockAdd(ImeCandidateBlock* block, const char16_t* text);

// Reading record block: this header, then one 4-byte cell per character (the
// character and a zero 16-bit word).
struct ImeReadingBlock {
    uint32_t horizontal;
    uint32_t count;
    int32_t errorIndex;  // -1 for none
    uint32_t cellBytes;
};
static_assert(sizeof(ImeReadingBlock) == 16);
const uint32_t* ImeReadingCells(const ImeReadingBlock* block);
// A reading block of count characters.
ImeReadingBlock* ImeReadingBlockMake(const char16_t* text, uint32_t count, bool horizontal, int32_t errorIndex);

// The composition state: the focused edit box's text with the composition in it.
struct ImeCompositionState {
    uint32_t compStart;
    uint32_t compEnd;
    uint32_t cursor;
    uint32_t composing;
    uint32_t interim;
    uint32_t attrCount;
    ImeAttrEntry attrs[256];
};

// A candidate list as the input method reports it.
struct ImeCandidateList {
    uint32_t count;
    uint32_t selection;
    uint32_t pageStart;
    uint32_t pageSize;
    const char16_t* const* strings;  // count zero-terminated strings
};

struct CtfServiceOps;

// What the composition side takes from an input-method back end. Any entry may be null
// (the call is then skipped and its record not produced).
struct ImeBackendOps {
    // Detaches the window's own input context and makes the private one; false when
    // the back end has none.
    bool (*attach)(OsWindowHandle window);
    // Gives the window its own context back and destroys the private one.
    void (*detach)(OsWindowHandle window);
    // Associates the private context with the window (true) or none (false).
    void (*associate)(bool enable);
    // The current keyboard layout: language id in bits 0-15, device number in 16-28.
    uint32_t (*getLayout)();
    // Open status and conversion mode; false when there is no context.
    bool (*getStatus)(uint32_t* open, uint32_t* conversion);
    // A part of the composition (IME_GCS_*): bytes copied (strings UTF-16, attributes
    // one byte per character, clauses 32-bit boundaries); the cursor position is the
    // result for IME_GCS_CURSORPOS. Negative when not available.
    int32_t (*getString)(uint32_t part, void* buffer, uint32_t bytes);
    // Candidate list 0; false when there is none.
    bool (*getCandidates)(ImeCandidateList* list);
    // A request to the input method (IME_NI_*).
    void (*notify)(uint32_t action, uint32_t index, uint32_t value);
    // The real key behind a key the input method processed.
    uint32_t (*getVirtualKey)();
    // State of a virtual key (IME_KEY_DOWN, IME_KEY_TOGGLED).
    uint32_t (*getKeyState)(uint32_t virtualKey);
    // Whether the window has the popup style.
    bool (*isPopup)(OsWindowHandle window);
    // The text-service side; null when the back end offers none.
    const CtfServiceOps* textService;
    // Where the focused edit box's caret stands, in the window's pixels from its top-left,
    // so that the input method's own windows open beside it.
    void (*setTextRect)(int32_t left, int32_t top, int32_t right, int32_t bottom);
};
// Chooses the back end before ImeInitialize; null selects the null back end.
void ImeSetBackend(const ImeBackendOps* ops);
const ImeBackendOps* ImeGetBackend();
// The default back end: no composition, state records say closed (src/Platform/Ime).
const ImeBackendOps* ImeNullBackend();

// The input-method language of a language id.
uint32_t ImeGetLanguage(uint16_t languageId);
// Indicators of the state record.
uint32_t ImeChsIndicator(uint32_t code);
uint32_t ImeChtIndicator(uint32_t deviceNumber);
// Identifies the input method of a layout: code = the device number for Chinese
// layouts (0 for others). Recognising particular input-method programs is not done
// here, so the answer (whether its reading can be read privately) is always 0.
uint32_t ImeGetImeId(uint32_t layout, uint32_t* code);

// Window lifecycle: before the window exists, right after, and when it is destroyed.
ImeCompositionState* ImeInitialize();
void ImeAttachWindow(OsWindowHandle window);
void ImeShutdown(OsWindowHandle window);
bool ImeIsTsfMode();
uint32_t ImeGetCurrentLanguage();

// Called for every window message as it is queued: does the composition, candidate and
// reading work (storing a block in the message) and answers 1 when the window
// procedure must skip default processing.
intptr_t ImeFilterMessage(OsInputMsg* msg);
// Translates a queued input-method message into a record; true when it filled one.
// A block that gives no record is freed.
bool ImeTranslateMessage(OsInputMsg* msg, OsInputEvent* record);
// Translates a private message of the text-service side (0x8004-0x800A).
bool ImeTranslatePosted(OsInputMsg* msg, OsInputEvent* record);
// True for messages ImeTranslateMessage or ImeTranslatePosted handle.
bool ImeIsImeMessage(uint32_t message);
// A key the input method processed (OS_VK_PROCESSKEY) whose real key and Ctrl and
// Shift states are one of the combinations the game must not see: such a message is
// neither translated nor dispatched.
bool ImeIsDroppedKey(const OsInputMsg& msg);
// Focus changes of the game window.
void ImeOnSetFocus(OsWindowHandle window);
void ImeOnKillFocus(OsWindowHandle window);

// Edit-box requests.
void ImeSetText(const char16_t* text, uint32_t count);  // count includes the terminator
void ImeSetSelection(uint32_t cursor, uint32_t start, uint32_t end);
void ImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
void ImeCandidatePageDown();
void ImeCandidatePageUp();
// The mirrored text (with terminator) and the composition state (tests, diagnostics).
const char16_t* ImeGetText();
const ImeCompositionState* ImeGetState();

// Device input-method commands (sub-commands 0-6 of the graphics device's command).
void ImeDisable();
void ImeEnable();
void ImeCloseCandidates(uint32_t list);
void ImeSelectCandidate(uint32_t list, uint32_t index);
void ImeSelectCandidatePage(uint32_t list, uint32_t index);
void ImeCancelComposition();
void ImeCompleteComposition();
void ImeDeviceCommand(uint32_t command, uint32_t arg1, uint32_t arg2);
// Called by the device back ends; acts only on the text-service side.
void ImeSetEnabled(bool enable);
