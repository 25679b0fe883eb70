// The preference store: the current value of every preference row (PrConst.h), the
// getters the whole interface reads, the setters that apply changes, announce them to the
// interface (UI messages through FrameBroadcast; key bindings through the frame system's
// key remap table) and schedule delayed saves of each storage location.
// Policies:
// - Single-threaded: everything runs on the interactive event context's thread; the save
//   timers are timers of the current event context.
// - Saves are coalesced: the first change of a location opens a window of 3 s (30 s for
//   window placements) counted from that change; later changes only shorten the wait.
//   Nothing is scheduled while a recorded event log plays back.
// - Public getters and setters before PrefInitialize, ids out of range, null texts and
//   records are programming errors (fatal). The internal stores (PrefStore...) serve the
//   defaults and the readers of stored data: they check values silently and mark a
//   location dirty only when asked.
#pragma once

#include "Pref/PrConst.h"

#include <cstdint>

struct EvtMsgHdr;
struct FramePosition;

// A window's placement: flags, then four coordinates (left, bottom, right, top).
struct PrefWindow {
    uint32_t flags;
    float left, bottom, right, top;
};
static_assert(sizeof(PrefWindow) == 20);

enum : uint32_t {
    PREF_WINDOW_SHOWN = 0x01,
    PREF_WINDOW_PLACED = 0x02,  // placement flag; default records have it
    PREF_WINDOW_ANCHOR_LEFT = 0x04,
    PREF_WINDOW_ANCHOR_BOTTOM = 0x08,
    PREF_WINDOW_ANCHOR_RIGHT = 0x10,
    PREF_WINDOW_ANCHOR_TOP = 0x20,
    PREF_WINDOW_TOGGLED = 0x40,
};

// Records of the UI_MSG_PREF_ messages (Engine/Frame/FrMsgIds.h).
struct UiMsgPrefChanged {
    uint32_t pref;
    uint32_t value;  // new index, new flag value, or the value now stored
};
struct UiMsgPrefWindowChanged {
    uint32_t pref;
    const PrefWindow* window;  // the stored record, valid until that window changes again
};

// The seven words of the detected graphics defaults: 0 effects level, 1 post-processing,
// 2 post-processing level, 3 reflections, 4 shadow quality, 5 terrain quality, 6 texture detail.
struct PrefGraphicsDefaults {
    uint32_t words[7];
};

// Save delays by volatility (0: settings, 1: window placements), ms.
inline constexpr uint32_t PREF_SAVE_DELAY_MS[2] = {3000, 30000};

// ---- Getters ----
uint32_t PrefGetFlag(uint32_t pref);
uint32_t PrefGetValue(uint32_t pref);
// The stored (coded) form of a value: its code when its row has a code table.
uint32_t PrefGetValueOverride(uint32_t pref);
const char16_t* PrefGetString(uint32_t pref);
// The value at the stored index of the row's list.
int32_t PrefGetEnum(uint32_t pref);
uint32_t PrefGetEnumIndex(uint32_t pref);
// The KEYS entries: entry n is the key that engine key n acts as.
const uint32_t* PrefGetKeys();
void PrefGetWindow(uint32_t pref, PrefWindow* window);
bool PrefIsWindowVisible(uint32_t pref);
bool PrefIsWindowToggled(uint32_t pref);
bool PrefIsWindowDefault(uint32_t pref);
// 0..2 from two account flags; 3 for accounts of regions 5 and 6.
uint32_t PrefGetChatFilterLevel();
// The post-processing flags word: 0x1D plus the optional effects.
uint32_t PrefGetPostProcFlags();

// ---- Setters (mark the row's location dirty when they change something) ----
// Stores the value as given when its truth value differs.
void PrefSetFlag(uint32_t pref, uint32_t value);
// Strict rows require a value their check leaves unchanged; always announced.
void PrefSetValue(uint32_t pref, uint32_t value);
void PrefSetString(uint32_t pref, const char16_t* text);
// The first position of value in the row's list (0 when absent).
void PrefSetEnum(uint32_t pref, int32_t value);
// count must be KEYS.
void PrefSetKeys(uint32_t count, const uint32_t* keys);
void PrefSetWindow(uint32_t pref, const PrefWindow& window);
void PrefSetWindowVisible(uint32_t pref, bool shown);
void PrefResetWindow(uint32_t pref);
void PrefSetChatFilterLevel(uint32_t level);

// ---- Internal stores (no initialisation check; mark: schedule a save) ----
void PrefStoreFlag(uint32_t pref, uint32_t value, bool mark);
void PrefStoreEnumIndex(uint32_t pref, uint32_t index, bool mark);
void PrefStoreEnum(uint32_t pref, int32_t value, bool mark);
void PrefStoreValue(uint32_t pref, uint32_t value, bool mark);
// Maps a stored code back to its value, then PrefStoreValue.
void PrefStoreValueMapped(uint32_t pref, uint32_t code, bool mark);
// The first value of the row's code table.
void PrefResetValue(uint32_t pref, bool mark);
void PrefStoreString(uint32_t pref, const char16_t* text, bool mark);
void PrefStoreKeys(uint32_t count, const uint32_t* keys, bool mark);
void PrefStoreWindow(uint32_t pref, const PrefWindow& window, bool mark);
void PrefStoreWindowDefault(uint32_t pref, bool mark);
// Equal flags and coordinates that round to the same integers.
bool PrefWindowEqual(const PrefWindow& a, const PrefWindow& b);
// The default record of a window (flags 3 or 2, coordinates 0).
PrefWindow PrefGetWindowDefault(uint32_t pref);

// ---- Frame placements ----
void PrefWindowToFramePosition(const PrefWindow& window, FramePosition* position);
// The stored record with its placement replaced by the frame's.
void PrefGetWindowForFrame(uint32_t pref, const FramePosition& position, PrefWindow* window);
// The same with the placement the frame has now.
void PrefWindowFromFrame(uint32_t pref, uint32_t frameId, PrefWindow* window);

// ---- Lifecycle ----
// Once, at start-up: defaults, then the local file (unless prefresetlocal).
void PrefInitialize();
// Whether the store is between PrefInitialize and PrefShutdown.
bool PrefIsInitialized();
// At sign-in: drops pending account and character saves and applies their defaults again.
void PrefResetAccount();
// The account's and the character's data from the servers (unmarked).
void PrefSetAccountData(uint32_t bytes, const void* data);
void PrefSetCharData(uint32_t bytes, const void* data);
// At quit: writes the local file now when it has unsaved changes.
void PrefFlushLocal();
// Schedules the save of a location (volatility 0 or 1).
void PrefMarkDirty(uint32_t location, uint32_t volatility);
// The save timer's handler: data {location, seconds}; writes the location when dirty.
void PrefFlushTimerProc(const EvtMsgHdr* hdr, const void* data);
// Detected graphics defaults: of the current device, or of the default adapter.
void PrefDetectGraphicsDefaults(bool useCurrentDevice, PrefGraphicsDefaults* out);
// Forgets everything, as at process start (tests start each case afresh).
void PrefShutdown();
