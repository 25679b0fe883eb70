/*
 * Keeps the preferences in static tables, one per kind: flags, enums, values, strings, key
 * bindings and windows. The setters check their arguments and go through the PrefStore functions,
 * which drop a store that changes nothing, write the table and, when their mark argument is true,
 * schedule a save; defaults are stored with mark false, so they schedule none. PrefMarkDirty keeps
 * one timer per save location, and PrefFlushTimerProc writes that location out when it fires.
 * Changes to flags, enums, values and windows are broadcast to the frames, while key changes go to
 * the frame layer as a new remap table. PrefInitialize must run before the checked getters and
 * setters.
 */
#include "Pref/PrApi.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrDev.h"
#include "Param/Param.h"
#include "Pref/PrData.h"

#include <cstring>

namespace {

// Capacity of each stored string in char16_t units, terminator included.
constexpr uint32_t STRING_CHARS = 256;
// The largest uint32_t, so that in PrefMarkDirty any computed delay is smaller and replaces it.
constexpr uint32_t NO_DELAY = 0xFFFFFFFF;
// Device metrics the graphics defaults read beside the capability word and video memory.
constexpr uint32_t METRIC_LEVEL_A = 20;
constexpr uint32_t METRIC_LEVEL_B = 21;

// A value whose code differs from the value itself, by the row's key.
struct Override {
    uint32_t key;
    uint32_t code;
};

bool s_initialized;
// Holds indices into each row's table, not the values themselves; PrefGetEnum does the lookup.
uint32_t s_enums[PREF_ENUMS];
uint32_t s_flags[PREF_FLAGS];
uint32_t s_keys[KEYS];
char16_t s_strings[PREF_STRINGS][STRING_CHARS];
uint32_t s_values[PREF_VALUES];
PrefWindow s_windows[PREF_WINDOWS];
// Sorted by key, which the binary search in FindOverride relies on. An entry exists only while the
// mapped code differs from the stored value.
TArray<Override> s_overrides(32);

// Save scheduling per location: a save is pending (dirty) / a first-dirty time is recorded
// (started); the pending timer's delay.
struct DirtyFlags {
    uint32_t dirty;
    uint32_t started;
};
DirtyFlags s_dirtyFlags;
uint32_t s_firstDirty[PREF_LOCATION_COUNT];
uint32_t s_flushDelay[PREF_LOCATION_COUNT];
// Longest wait before a save, indexed by volatility: 0 for flags, enums, values, strings and keys,
// 1 for windows.
constexpr const uint32_t (&s_delay)[2] = PREF_SAVE_DELAY_MS;

void CheckInit() {
    ASSERTMSG(s_initialized, "s_initialized");
}

void Announce(uint32_t msgId, uint32_t pref, uint32_t value) {
    UiMsgPrefChanged msg{pref, value};
    FrameBroadcast(msgId, &msg, nullptr);
}

// The message carries a pointer to the live record rather than a copy, so the table must be
// updated before this is called.
void AnnounceWindow(uint32_t pref) {
    UiMsgPrefWindowChanged msg{pref, &s_windows[pref]};
    FrameBroadcast(UI_MSG_PREF_WINDOW_CHANGED, &msg, nullptr);
}

// The row's code table; fatal when the row has none or it is empty.
void GetMapping(const PrefValueInfo& info, uint32_t pref, const PrefCodePair** table, uint32_t* tableSize) {
    ASSERTMSG(info.getMappingProc, "info.getMappingProc");
    info.getMappingProc(pref, table, tableSize);
}

// Lower-bound search: index receives the first entry whose key is not below the one sought, which
// is also the insertion point when null is returned. With keys 4, 9, 15, looking for 9 gives index
// 1 and the entry; looking for 10 gives index 2 and null.
Override* FindOverride(uint32_t key, uint32_t* index) {
    uint32_t lo = 0, hi = s_overrides.Count();
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (s_overrides[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    *index = lo;
    return lo < s_overrides.Count() && s_overrides[lo].key == key ? &s_overrides[lo] : nullptr;
}

// Puts a location back to having nothing to save. The time written here is only a filler: with the
// started bit clear, the next PrefMarkDirty records its own. A timer that is already running is
// not touched, so PrefResetAccount destroys it separately.
void ResetLocationSchedule(uint32_t location) {
    uint32_t bit = 1u << location;
    s_flushDelay[location] = NO_DELAY;
    s_firstDirty[location] = TimeGetMs();
    s_dirtyFlags.dirty &= ~bit;
    s_dirtyFlags.started &= ~bit;
}

void PrefResetAllWindows() {
    for (uint32_t i = 0; i < PREF_WINDOWS; ++i)
        s_windows[i] = PrefGetWindowDefault(i);
}

// Passing mark as false suppresses only the save; a flag that really changes is still broadcast.
// Mapped values take the first row of their code table instead of a number from the default
// record.
void PrefResetAccountDefaults() {
    for (uint32_t i = 0; i < PREF_STRINGS; ++i)
        if (PrefGetStringDefault(i).kind == PREF_DEF_ACCT)
            PrefStoreString(i, u"", false);
    for (uint32_t i = 0; i < PREF_FLAGS; ++i) {
        PrefDefault def = PrefGetFlagDefault(i);
        if (def.kind == PREF_DEF_ACCT)
            PrefStoreFlag(i, def.value, false);
    }
    for (uint32_t i = 0; i < PREF_VALUES; ++i) {
        PrefDefault def = PrefGetValueDefault(i);
        if (def.kind == PREF_DEF_MAP)
            PrefResetValue(i, false);
        else if (def.kind == PREF_DEF_ACCT)
            PrefStoreValue(i, def.value, false);
    }
    // The keys are copied directly instead of through PrefStoreKeys, so the remap table is handed
    // over even when the bindings were already the defaults.
    std::memcpy(s_keys, ConstKeyGetDefaultMap(), sizeof(s_keys));
    FrameSetKeyRemapTable(KEYS, s_keys);
}

void PrefResetCharDefaults() {
    for (uint32_t i = 0; i < PREF_FLAGS; ++i) {
        PrefDefault def = PrefGetFlagDefault(i);
        if (def.kind == PREF_DEF_CHAR)
            PrefStoreFlag(i, def.value, false);
    }
}

// For rows of the detected kind, the default's value is not the setting but an index into the
// words filled by PrefDetectGraphicsDefaults. Detection therefore runs once, before the three
// loops that read it.
void PrefResetLocalDefaults() {
    for (uint32_t i = 0; i < PREF_VALUES; ++i)
        if (PrefGetValueDefault(i).kind == PREF_DEF_LANG)
            PrefStoreValue(i, OsGetDefaultLanguage(), false);
    PrefGraphicsDefaults detected;
    PrefDetectGraphicsDefaults(false, &detected);
    for (uint32_t i = 0; i < PREF_FLAGS; ++i) {
        PrefDefault def = PrefGetFlagDefault(i);
        if (def.kind == PREF_DEF_DETECT)
            PrefStoreFlag(i, detected.words[def.value], false);
        else if (def.kind == PREF_DEF_LOCAL)
            PrefStoreFlag(i, def.value, false);
    }
    for (uint32_t i = 0; i < PREF_ENUMS; ++i) {
        PrefDefault def = PrefGetEnumDefault(i);
        if (def.kind == PREF_DEF_DETECT)
            PrefStoreEnum(i, static_cast<int32_t>(detected.words[def.value]), false);
        else if (def.kind == PREF_DEF_LOCAL)
            PrefStoreEnum(i, static_cast<int32_t>(def.value), false);
    }
    for (uint32_t i = 0; i < PREF_VALUES; ++i) {
        PrefDefault def = PrefGetValueDefault(i);
        if (def.kind == PREF_DEF_DETECT)
            PrefStoreValue(i, detected.words[def.value], false);
        else if (def.kind == PREF_DEF_LOCAL)
            PrefStoreValue(i, def.value, false);
    }
}

// Without the exact flag the comparison ignores case, so changing "Abc" to "ABC" counts as no
// change and the old spelling stays stored.
bool StringDiffers(const PrefStringInfo& info, const char16_t* a, const char16_t* b) {
    if (info.flags & PREF_STRING_FLAG_EXACT)
        return StrCmp(a, b, STRING_CHARS) != 0;
    return StrCmpI(a, b, STRING_CHARS) != 0;
}

}  // namespace

// ---- Getters ------------------------------------------------------------------------

uint32_t PrefGetFlag(uint32_t pref) {
    CheckInit();
    ASSERTMSG(pref < PREF_FLAGS, "pref < PREF_FLAGS");
    return s_flags[pref];
}

uint32_t PrefGetValue(uint32_t pref) {
    CheckInit();
    ASSERTMSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    return s_values[pref];
}

// Returns the mapped code where it differs from the stored value, else the value itself. If a row
// maps value 3 to code 7, PrefGetValue gives 3 and this gives 7; for a pair with equal value and
// code there is no override entry and both give the same number.
uint32_t PrefGetValueOverride(uint32_t pref) {
    ASSERTMSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    const PrefValueInfo& info = PrefGetValueInfo(pref);
    if (info.getMappingProc) {
        uint32_t index;
        if (const Override* found = FindOverride(info.key, &index))
            return found->code;
    }
    return s_values[pref];
}

// The pointer leads into the table itself, so its text changes with the next store to the same
// preference.
const char16_t* PrefGetString(uint32_t pref) {
    CheckInit();
    ASSERTMSG(pref < PREF_STRINGS, "pref < PREF_STRINGS");
    return s_strings[pref];
}

int32_t PrefGetEnum(uint32_t pref) {
    CheckInit();
    ASSERTMSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    return PrefGetEnumInfo(pref).table[s_enums[pref]];
}

uint32_t PrefGetEnumIndex(uint32_t pref) {
    ASSERTMSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    return s_enums[pref];
}

const uint32_t* PrefGetKeys() {
    CheckInit();
    return s_keys;
}

void PrefGetWindow(uint32_t pref, PrefWindow* window) {
    CheckInit();
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    ASSERTMSG(window, "window");
    *window = s_windows[pref];
}

bool PrefIsWindowVisible(uint32_t pref) {
    CheckInit();
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    return (s_windows[pref].flags & PREF_WINDOW_SHOWN) != 0;
}

bool PrefIsWindowToggled(uint32_t pref) {
    CheckInit();
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    return (s_windows[pref].flags & PREF_WINDOW_TOGGLED) != 0;
}

bool PrefIsWindowDefault(uint32_t pref) {
    CheckInit();
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    return PrefWindowEqual(s_windows[pref], PrefGetWindowDefault(pref));
}

// Regions 5 and 6 force level 3 whatever the flags say; with no region hook the region is -1 and
// the flags decide. Flag 2 wins over flag 3: flag 2 set gives 2, only flag 3 set gives 0, neither
// gives 1.
uint32_t PrefGetChatFilterLevel() {
    CheckInit();
    const PrefOwnerOps* ops = PrefGetOwnerOps();
    int32_t region = ops->getAccountRegion ? ops->getAccountRegion() : -1;
    if (region == 5 || region == 6)
        return 3;
    if (s_flags[2])
        return 2;
    return s_flags[3] ? 0 : 1;
}

uint32_t PrefGetPostProcFlags() {
    CheckInit();
    // These bits are on whatever the settings; the three flags only add to them. Bloom and FXAA
    // without SSAO give 0x1D | 0x02 | 0x20 = 0x3F.
    uint32_t flags = 0x1D;
    if (s_flags[PREF_FLAG_POST_PROC_BLOOM_HD])
        flags |= 0x02;
    if (s_flags[PREF_FLAG_POST_PROC_FXAA])
        flags |= 0x20;
    if (s_flags[PREF_FLAG_POST_PROC_SSAO])
        flags |= 0x40;
    return flags;
}

// ---- Setters ------------------------------------------------------------------------

void PrefSetFlag(uint32_t pref, uint32_t value) {
    CheckInit();
    ASSERTMSG(pref < PREF_FLAGS, "pref < PREF_FLAGS");
    PrefStoreFlag(pref, value, true);
}

void PrefSetValue(uint32_t pref, uint32_t value) {
    CheckInit();
    ASSERTMSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    const PrefValueInfo& info = PrefGetValueInfo(pref);
    // A strict row treats an out-of-range value as a caller's error and stops here. For other rows
    // PrefStoreValue clamps silently.
    if ((info.flags & PREF_VALUE_FLAG_STRICT) && info.clampProc) {
        uint32_t clampedValue = info.clampProc(pref, value);
        if (clampedValue != value) {
            LogMsg(LOG_TYPE_ERROR, u"Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", pref, value,
                   clampedValue);
            FATAL("clampedValue == clientValue");
        }
    }
    PrefStoreValue(pref, value, true);
    // PrefStoreValue sends no message, so the broadcast is made here, even when the value did not
    // change. It reads the table again because the stored number may be the clamped one.
    Announce(UI_MSG_PREF_VALUE_CHANGED, pref, s_values[pref]);
}

void PrefSetString(uint32_t pref, const char16_t* text) {
    CheckInit();
    ASSERTMSG(pref < PREF_STRINGS, "pref < PREF_STRINGS");
    ASSERTMSG(text, "string");
    PrefStoreString(pref, text, true);
}

void PrefSetEnum(uint32_t pref, int32_t value) {
    CheckInit();
    ASSERTMSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    PrefStoreEnum(pref, value, true);
}

void PrefSetKeys(uint32_t count, const uint32_t* keys) {
    CheckInit();
    ASSERTMSG(count == KEYS, "count == KEYS");
    PrefStoreKeys(count, keys, true);
}

void PrefSetWindow(uint32_t pref, const PrefWindow& window) {
    CheckInit();
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    PrefStoreWindow(pref, window, true);
}

void PrefSetWindowVisible(uint32_t pref, bool shown) {
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    PrefWindow& window = s_windows[pref];
    if (((window.flags & PREF_WINDOW_SHOWN) != 0) == shown)
        return;
    // Toggling the bit is enough, since the test above has established that it differs from the
    // wanted state.
    window.flags ^= PREF_WINDOW_SHOWN;
    PrefMarkDirty(PrefGetWindowInfo(pref).location, 1);
    AnnounceWindow(pref);
}

void PrefResetWindow(uint32_t pref) {
    CheckInit();
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    PrefStoreWindowDefault(pref, true);
}

// Inverse of PrefGetChatFilterLevel for levels 0 to 2: 2 stores flags (1, 0), 1 stores (0, 0) and
// 0 stores (0, 1). Level 3 comes from the region and cannot be set; it stores (0, 0) like level 1.
// The flags are broadcast one after the other, so going from 2 to 0 passes through a state that
// reads as 1.
void PrefSetChatFilterLevel(uint32_t level) {
    PrefSetFlag(2, level == 2);
    PrefSetFlag(3, level == 0);
}

// ---- Internal stores ----------------------------------------------------------------

void PrefStoreFlag(uint32_t pref, uint32_t value, bool mark) {
    ASSERTMSG(pref < PREF_FLAGS, "pref < arrsize(s_flags)");
    // Only the truth of the flag is compared, so storing 2 over 1 leaves 1 in place and sends
    // nothing.
    if ((s_flags[pref] != 0) == (value != 0))
        return;
    s_flags[pref] = value;
    if (mark)
        PrefMarkDirty(PrefGetFlagInfo(pref).location, 0);
    Announce(UI_MSG_PREF_FLAG_CHANGED, pref, value);
}

void PrefStoreEnumIndex(uint32_t pref, uint32_t index, bool mark) {
    const PrefEnumInfo& info = PrefGetEnumInfo(pref);
    ASSERTMSG(index < info.tableCount, "index < info.tableCount");
    if (s_enums[pref] == index)
        return;
    s_enums[pref] = index;
    if (mark)
        PrefMarkDirty(info.location, 0);
    Announce(UI_MSG_PREF_ENUM_CHANGED, pref, index);
}

// Translates a value to its table index, falling back to index 0 when the table lacks it. With a
// table of 10, 20, 30, the value 20 stores index 1 and 99 stores index 0.
void PrefStoreEnum(uint32_t pref, int32_t value, bool mark) {
    const PrefEnumInfo& info = PrefGetEnumInfo(pref);
    ASSERTMSG(info.tableCount, "tableCount");
    uint32_t index = 0;
    for (uint32_t i = 0; i < info.tableCount; ++i) {
        if (info.table[i] == value) {
            index = i;
            break;
        }
    }
    PrefStoreEnumIndex(pref, index, mark);
}

void PrefStoreValue(uint32_t pref, uint32_t value, bool mark) {
    const PrefValueInfo& info = PrefGetValueInfo(pref);
    // Clamping comes before the comparison, so an out-of-range value that clamps to the current
    // one is no change.
    if (info.clampProc)
        value = info.clampProc(pref, value);
    if (s_values[pref] == value)
        return;
    s_values[pref] = value;
    if (info.getMappingProc) {
        const PrefCodePair* mappingPtr = nullptr;
        uint32_t tableSize = 0;
        GetMapping(info, pref, &mappingPtr, &tableSize);
        ASSERTMSG(mappingPtr, "mappingPtr");
        ASSERTMSG(tableSize, "tableSize");
        const PrefCodePair* mappingTerm = mappingPtr + tableSize;
        const PrefCodePair* pair = mappingPtr;
        // Every value that can be stored in a mapped row must appear in its table; the assertion
        // after the loop enforces this.
        while (pair != mappingTerm && pair->value != value)
            ++pair;
        ASSERTMSG(pair != mappingTerm, "mappingPtr != mappingTerm");
        uint32_t index;
        Override* found = FindOverride(info.key, &index);
        // The override list is brought in line with the new value. A differing code updates or
        // inserts the entry, and an equal code removes it, so that PrefGetValueOverride falls back
        // to the value.
        if (pair->code != value) {
            if (found) {
                found->code = pair->code;
            } else {
                // Appending first makes room for one more entry; the pointer is taken afterwards
                // because growing may move the storage. The entries from index on then shift up by
                // one to keep the key order: inserting at 2 into three entries makes the count 4
                // and moves 4 - 1 - 2 = 1 entry.
                s_overrides.Append(Override{});
                Override* at = s_overrides.Ptr() + index;
                std::memmove(at + 1, at, (s_overrides.Count() - 1 - index) * sizeof(Override));
                *at = Override{info.key, pair->code};
            }
        } else if (found) {
            // Closes the gap over the removed entry. The count is still the old one here, so
            // removing index 1 of three moves one entry.
            std::memmove(found, found + 1, (s_overrides.Count() - 1 - index) * sizeof(Override));
            s_overrides.SetCount(s_overrides.Alloc(), s_overrides.Count() - 1);
        }
    }
    if (mark)
        PrefMarkDirty(info.location, 0);
}

// Takes a code and stores the value it stands for, the reverse of the lookup in PrefStoreValue; a
// row without a table takes the code as the value. With a pair of value 3 and code 7, passing 7
// stores 3.
void PrefStoreValueMapped(uint32_t pref, uint32_t code, bool mark) {
    const PrefValueInfo& info = PrefGetValueInfo(pref);
    uint32_t value = code;
    if (info.getMappingProc) {
        const PrefCodePair* table = nullptr;
        uint32_t tableSize = 0;
        GetMapping(info, pref, &table, &tableSize);
        ASSERTMSG(table, "table");
        ASSERTMSG(tableSize, "tableSize");
        value = table[0].value;  // a code missing from the table gives the default
        for (uint32_t i = 0; i < tableSize; ++i) {
            if (table[i].code == code) {
                value = table[i].value;
                break;
            }
        }
    }
    PrefStoreValue(pref, value, mark);
}

// Works only for rows with a code table, whose first pair holds the default; GetMapping asserts on
// others.
void PrefResetValue(uint32_t pref, bool mark) {
    const PrefValueInfo& info = PrefGetValueInfo(pref);
    const PrefCodePair* table = nullptr;
    uint32_t tableSize = 0;
    GetMapping(info, pref, &table, &tableSize);
    ASSERTMSG(table, "table");
    ASSERTMSG(tableSize, "tableSize");
    PrefStoreValue(pref, table[0].value, mark);
}

void PrefStoreString(uint32_t pref, const char16_t* text, bool mark) {
    const PrefStringInfo& info = PrefGetStringInfo(pref);
    // The filter may return text that lies in this buffer, so the result must be compared and
    // copied before the function returns.
    char16_t scratch[STRING_CHARS];
    if (info.filterProc)
        text = info.filterProc(text, STRING_CHARS, scratch);
    if (!StringDiffers(info, s_strings[pref], text))
        return;
    StrCopy(s_strings[pref], text, STRING_CHARS);
    if (mark)
        PrefMarkDirty(info.location, 0);
}

// A count below KEYS replaces only the leading entries and leaves the rest, while the frame layer
// is always given the whole table. The public setter insists on the full count.
void PrefStoreKeys(uint32_t count, const uint32_t* keys, bool mark) {
    ASSERT(count <= KEYS);
    if (std::memcmp(s_keys, keys, count * sizeof(uint32_t)) == 0)
        return;
    std::memcpy(s_keys, keys, count * sizeof(uint32_t));
    if (mark)
        PrefMarkDirty(PREF_LOCATION_ACCT, 0);
    FrameSetKeyRemapTable(KEYS, s_keys);
}

void PrefStoreWindow(uint32_t pref, const PrefWindow& window, bool mark) {
    ASSERTMSG(pref < PREF_WINDOWS, "pref < arrsize(s_windows)");
    if (PrefWindowEqual(s_windows[pref], window))
        return;
    s_windows[pref] = window;
    if (mark)
        PrefMarkDirty(PrefGetWindowInfo(pref).location, 1);
    AnnounceWindow(pref);
}

void PrefStoreWindowDefault(uint32_t pref, bool mark) {
    PrefStoreWindow(pref, PrefGetWindowDefault(pref), mark);
}

// Edges are compared after rounding to whole units, so a move of left from 10.2 to 10.4 is no
// change and PrefStoreWindow neither stores nor announces it. Flags must match exactly.
bool PrefWindowEqual(const PrefWindow& a, const PrefWindow& b) {
    return a.flags == b.flags && MathRoundToInt(a.left) == MathRoundToInt(b.left) &&
           MathRoundToInt(a.bottom) == MathRoundToInt(b.bottom) &&
           MathRoundToInt(a.right) == MathRoundToInt(b.right) && MathRoundToInt(a.top) == MathRoundToInt(b.top);
}

PrefWindow PrefGetWindowDefault(uint32_t pref) {
    bool visible = (PrefGetWindowInfo(pref).flags & PREF_WINDOW_FLAG_VISIBLE) != 0;
    return PrefWindow{visible ? PREF_WINDOW_SHOWN | PREF_WINDOW_PLACED : PREF_WINDOW_PLACED, 0, 0, 0, 0};
}

// ---- Frame placements ---------------------------------------------------------------

namespace {

// Window flag and frame anchor flag pairs. The record's "top" is the frame's start edge
// of the y axis (sy, FRAME_ANCHOR_BOTTOM) and its "bottom" the end edge: the pairing is
// fixed by stored data.
constexpr uint32_t kFlagMap[][2] = {
    {PREF_WINDOW_PLACED, FRAME_ANCHOR_FORM},          {PREF_WINDOW_ANCHOR_LEFT, FRAME_ANCHOR_LEFT},
    {PREF_WINDOW_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP},    {PREF_WINDOW_ANCHOR_RIGHT, FRAME_ANCHOR_RIGHT},
    {PREF_WINDOW_ANCHOR_TOP, FRAME_ANCHOR_BOTTOM},    {PREF_WINDOW_TOGGLED, FRAME_ANCHOR_TOGGLED},
};

}  // namespace

// The shown bit has no counterpart in the flag map and is not carried over; visibility has to be
// applied separately.
void PrefWindowToFramePosition(const PrefWindow& window, FramePosition* position) {
    ASSERTMSG(position, "position");
    *position = FramePosition{};
    for (const auto& pair : kFlagMap)
        if (window.flags & pair[0])
            position->anchorFlags |= pair[1];
    position->sx = window.left;
    position->sy = window.top;
    position->ex = window.right;
    position->ey = window.bottom;
}

// Builds a record from a frame's position without storing it; the caller passes it on to
// PrefSetWindow or the like.
void PrefGetWindowForFrame(uint32_t pref, const FramePosition& position, PrefWindow* window) {
    ASSERTMSG(window, "window");
    CheckInit();
    ASSERTMSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    *window = s_windows[pref];
    // Only the shown bit survives from the stored record, because a frame position has none.
    // Clearing the others keeps old anchors from mixing with those of the frame.
    window->flags &= PREF_WINDOW_SHOWN;
    for (const auto& pair : kFlagMap)
        if (position.anchorFlags & pair[1])
            window->flags |= pair[0];
    window->left = position.sx;
    window->bottom = position.ey;
    window->right = position.ex;
    window->top = position.sy;
}

void PrefWindowFromFrame(uint32_t pref, uint32_t frameId, PrefWindow* window) {
    FramePosition position{};
    FrameGetPosition(frameId, &position);
    PrefGetWindowForFrame(pref, position, window);
}

// ---- Lifecycle ----------------------------------------------------------------------

bool PrefIsInitialized() {
    return s_initialized;
}

void PrefInitialize() {
    if (s_initialized)
        return;
    s_initialized = true;
    for (uint32_t location = 0; location < PREF_LOCATION_COUNT; ++location)
        ResetLocationSchedule(location);
    // Defaults go in before the local load, so that they stand for whatever the load does not set.
    PrefResetAllWindows();
    PrefResetAccountDefaults();
    PrefResetCharDefaults();
    PrefResetLocalDefaults();
    if (!ParamGetFlag(PARAM_FLAG_PREFRESETLOCAL))
        PrefLocalLoad();
    // Applied after the load so that the parameter wins over saved sizes, and unmarked so that it
    // does not itself schedule a save.
    if (ParamGetFlag(PARAM_FLAG_UISIZENORMAL)) {
        PrefStoreEnum(PREF_ENUM_UI_SCALE, 0, false);
        PrefStoreValue(PREF_VALUE_MOBILE_UI_SCALE, 3, false);
    }
}

void PrefResetAccount() {
    CheckInit();
    // Pending saves of both locations are cancelled before the defaults go in, so no old timer
    // writes the reset tables out. The local location keeps its schedule, and its flags, enums and
    // values are not reset.
    for (uint32_t location : {PREF_LOCATION_ACCT, PREF_LOCATION_CHAR}) {
        ResetLocationSchedule(location);
        EvtTimerDestroy(PrefFlushTimerProc, location);
    }
    PrefResetAllWindows();
    PrefResetAccountDefaults();
    PrefResetCharDefaults();
}

void PrefSetAccountData(uint32_t bytes, const void* data) {
    ASSERTMSG(bytes || !data, "bytes || !data");
    PrefDataLoad(PREF_LOCATION_ACCT, bytes, data);
    // Hands the bindings over again after the load, whether or not they changed.
    FrameSetKeyRemapTable(KEYS, s_keys);
}

void PrefSetCharData(uint32_t bytes, const void* data) {
    ASSERTMSG(bytes || !data, "bytes || !data");
    constexpr uint32_t kCharWindow = 96;
    // Hides this window before the character's data is loaded. The store announces the change but
    // schedules no save.
    if (s_windows[kCharWindow].flags & PREF_WINDOW_SHOWN) {
        PrefWindow hidden = s_windows[kCharWindow];
        hidden.flags &= ~PREF_WINDOW_SHOWN;
        PrefStoreWindow(kCharWindow, hidden, false);
    }
    PrefDataLoad(PREF_LOCATION_CHAR, bytes, data);
}

// Writes pending local changes at once instead of waiting for the timer; it does nothing when none
// are pending or during event playback.
void PrefFlushLocal() {
    if (s_initialized && (s_dirtyFlags.dirty & (1u << PREF_LOCATION_LOCAL)) && !EvtIsPlayback())
        PrefLocalSave();
}

// Schedules a save so that repeated changes share one write without putting it off forever. The
// wait is measured from the first unsaved change: if the limit were 5000 ms, a change at 0 would
// set a delay of 5000, and another of the same volatility at 2000 would replace the timer with one
// of 3000, still due at 5000. During event playback nothing is scheduled.
void PrefMarkDirty(uint32_t location, uint32_t volatility) {
    ASSERTMSG(location < PREF_LOCATION_COUNT, "location < PREF_LOCATION_COUNT");
    if (EvtIsPlayback())
        return;
    uint32_t bit = 1u << location;
    uint32_t now = TimeGetMs();
    int32_t elapsed = 0;
    if (s_dirtyFlags.started & bit) {
        // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFF00 to
        // 0x100 gives 0x200, or 512 ms.
        elapsed = static_cast<int32_t>(now - s_firstDirty[location]);
    } else {
        s_dirtyFlags.started |= bit;
        s_firstDirty[location] = now;
    }
    ASSERTMSG(volatility < 2, "volatility < arrsize(s_delay)");
    int32_t remaining = static_cast<int32_t>(s_delay[volatility]) - elapsed;
    if (remaining < 0)
        remaining = 0;
    // Takes the smaller of the delay last set and the time left, so a change with a longer limit
    // does not lengthen the delay of a shorter one.
    uint32_t delay = s_flushDelay[location] < uint32_t(remaining) ? s_flushDelay[location] : uint32_t(remaining);
    EvtTimerDestroy(PrefFlushTimerProc, location);
    EvtTimerCreate(static_cast<float>(delay) / 1000.0f, PrefFlushTimerProc, location);
    s_flushDelay[location] = delay;
    s_dirtyFlags.dirty |= bit;
}

void PrefFlushTimerProc(const EvtMsgHdr*, const void* data) {
    uint32_t location;
    // The timer's data is the location number given to EvtTimerCreate; copying the bytes makes no
    // demand on the pointer's alignment.
    std::memcpy(&location, data, sizeof(location));
    ASSERTMSG(s_dirtyFlags.dirty != 0, "s_dirtyFlags != 0");
    if (location >= PREF_LOCATION_COUNT)
        FATAL_SWITCH(location);
    if (s_dirtyFlags.dirty & (1u << location)) {
        if (location == PREF_LOCATION_LOCAL)
            PrefLocalSave();
        else
            PrefDataSave(location);
    }
    // Returns the location to its idle state, so the next change starts a new waiting period.
    s_flushDelay[location] = NO_DELAY;
    s_firstDirty[location] = TimeGetMs();
    s_dirtyFlags.dirty &= ~(1u << location);
    s_dirtyFlags.started &= ~(1u << location);
}

// Rates the graphics device into words, which PrefResetLocalDefaults picks from by index. Zero
// capabilities and memory give the lowest ratings: 0 for words 0 to 3, 1 for words 4 and 5, and 2
// for word 6.
void PrefDetectGraphicsDefaults(bool useCurrentDevice, PrefGraphicsDefaults* out) {
    ASSERT(out);
    uint32_t caps = 0, memory = 0;
    // The adapter query does not supply these two levels, so they stay 1 on that path; words 0 and
    // 2, which need a level of 2, are then always 0 and word 3 is either 0 or 2.
    int32_t a = 1, b = 1;
    if (useCurrentDevice) {
        caps = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS));
        memory = static_cast<uint32_t>(GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY));
        a = GrDeviceGetMetric(nullptr, METRIC_LEVEL_A);
        b = GrDeviceGetMetric(nullptr, METRIC_LEVEL_B);
    } else {
        GrDeviceQueryAdapter(0, 0, 0, nullptr, &caps, &memory);
    }
    // Dividing by 2^20 turns bytes into whole megabytes, rounding down.
    uint32_t mb = memory >> 20;
    bool shaders = (caps & 0x100) != 0;
    bool caps8000 = (caps & 0x8000) != 0;
    bool caps2000000 = (caps & 0x2000000) != 0;
    uint32_t* w = out->words;
    // With 64 MB, the bits 0x100, 0x8000 and 0x2000000 set and both levels 1, the results are w[3]
    // = 2, w[5] = 3, w[4] = 2, w[1] = 1, w[2] = 0 (under 128 MB), w[0] = 0 and w[6] = 0. The
    // limits differ at the edge: exactly 32 MB is enough for w[3] but not for the higher ratings
    // of w[5] and w[4].
    w[3] = shaders && mb >= 32 ? (b < 1 ? 1 : b >= 2 ? 3 : 2) : 0;
    w[5] = !shaders || mb < 16 || (a == 0 && b == 0) ? 1 : mb > 32 && caps8000 ? 3 : 2;
    w[4] = mb > 32 && b >= 1 ? 2 : 1;
    w[1] = caps8000 && mb >= 64 && caps2000000 && a >= 1 ? 1 : 0;
    // Builds on w[1], so that word must be computed first.
    w[2] = w[1] && mb >= 128 && (caps & 0x40000) && (caps & 0x400000) && a >= 2 ? 1 : 0;
    w[0] = caps8000 && caps2000000 && a >= 2 ? 1 : 0;
    w[6] = mb <= 8 ? 2 : mb <= 16 ? 1 : 0;
}

// Clears the tables without saving; pending local changes have to be written with PrefFlushLocal
// beforehand, since it does nothing once the initialized flag is off.
void PrefShutdown() {
    s_initialized = false;
    std::memset(s_enums, 0, sizeof(s_enums));
    std::memset(s_flags, 0, sizeof(s_flags));
    std::memset(s_keys, 0, sizeof(s_keys));
    std::memset(s_strings, 0, sizeof(s_strings));
    std::memset(s_values, 0, sizeof(s_values));
    std::memset(s_windows, 0, sizeof(s_windows));
    s_overrides.Release();
    s_dirtyFlags = {};
    for (uint32_t location = 0; location < PREF_LOCATION_COUNT; ++location) {
        s_firstDirty[location] = 0;
        s_flushDelay[location] = NO_DELAY;
    }
}

