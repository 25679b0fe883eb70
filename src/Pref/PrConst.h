// Preference definitions: the five constant tables (enumerations, flags, strings, values,
// windows) that drive the store and the stored forms, the value checks and the accessors.
// Rows come from the row lists of PrIds.h. The definitions hold no state but the table of
// operations the modules above the store register (the UI shell's code tables, the
// account connection, the character client).
// Policies: an id out of range given to an accessor is fatal; a key that no row has is an
// ordinary miss (stored data may name retired keys).
#pragma once

#include "Pref/PrIds.h"

#include <cstdint>

// A (value, code) pair of a coded value: stored data holds the code.
struct PrefCodePair {
    uint32_t value;
    uint32_t code;
};

// Value check: (preference id, value) → the value to store.
using PrefClampProc = uint32_t (*)(uint32_t pref, uint32_t value);
// Code table of a value: (preference id) → pairs and their count; zero for other ids.
using PrefMappingProc = void (*)(uint32_t pref, const PrefCodePair** table, uint32_t* tableSize);
// String filter: (text, buffer characters 256, 512-byte scratch) → the text to store.
using PrefStringFilterProc = const char16_t* (*)(const char16_t* text, uint32_t chars, char16_t* scratch);

inline constexpr uint32_t PREF_STRING_FLAG_EXACT = 0x1;   // change detected by exact comparison
inline constexpr uint32_t PREF_VALUE_FLAG_STRICT = 0x1;   // setters must pass an unchanged value
inline constexpr uint32_t PREF_WINDOW_FLAG_VISIBLE = 0x1;  // shown by default

struct PrefEnumInfo {
    const char16_t* name;
    uint32_t tableCount;
    const int32_t* table;
    uint32_t key;
    uint32_t location;
};
struct PrefFlagInfo {
    const char16_t* name;  // null for account and character rows
    uint32_t key;
    uint32_t location;
};
struct PrefStringInfo {
    const char16_t* name;
    uint32_t flags;
    PrefStringFilterProc filterProc;
    uint32_t key;
    uint32_t location;
};
struct PrefValueInfo {
    const char16_t* name;
    uint32_t flags;
    uint32_t key;
    uint32_t location;
    PrefClampProc clampProc;
    PrefMappingProc getMappingProc;
};
struct PrefWindowInfo {
    const char16_t* name;  // always null
    uint32_t key;
    uint32_t location;
    uint32_t flags;
};

// A row's default: a PREF_DEF_ kind and its value (PrIds.h).
struct PrefDefault {
    uint32_t kind;
    uint32_t value;
};

// What the preferences take from the modules above them; the client start-up registers
// it before PrefInitialize (tests register their own).
struct PrefOwnerOps {
    // The UI shell's dispatcher of code tables (AutoTournPartySort, the skill-list values,
    // LastLoginMethod).
    PrefMappingProc getMapping;
    // The account's region from the sign-in reply (-1 when unknown).
    int32_t (*getAccountRegion)();
    // The account connection's account-data call; false when it sent nothing.
    bool (*setAuthData)(uint32_t bytes, const void* data);
    // The character client's preference upload (game-channel message 69).
    void (*sendCharData)(uint32_t bytes, const void* data);
};
void PrefSetOwnerOps(const PrefOwnerOps* ops);
// The registered operations (never null: an empty table until one is registered).
const PrefOwnerOps* PrefGetOwnerOps();

// Rows by id (fatal "pref < arrsize(s_...Info)").
const PrefEnumInfo& PrefGetEnumInfo(uint32_t pref);
const PrefFlagInfo& PrefGetFlagInfo(uint32_t pref);
const PrefStringInfo& PrefGetStringInfo(uint32_t pref);
const PrefValueInfo& PrefGetValueInfo(uint32_t pref);
const PrefWindowInfo& PrefGetWindowInfo(uint32_t pref);

// Defaults by id (the caller checks the id).
PrefDefault PrefGetEnumDefault(uint32_t pref);
PrefDefault PrefGetFlagDefault(uint32_t pref);
PrefDefault PrefGetStringDefault(uint32_t pref);
PrefDefault PrefGetValueDefault(uint32_t pref);

// Lookups by key: true with the id and a copy of the row; false with *pref = row count.
bool PrefFindFlagByKey(uint32_t key, uint32_t* pref, PrefFlagInfo* info);
bool PrefFindValueByKey(uint32_t key, uint32_t* pref, PrefValueInfo* info);
bool PrefFindWindowByKey(uint32_t key, uint32_t* pref, PrefWindowInfo* info);

// From *pos on, the first row of location: *pos becomes its id, the row is copied; false
// past the last row. Callers step *pos by one after each hit.
bool PrefEnumNextInLocation(uint32_t location, uint32_t* pos, PrefEnumInfo* info);
bool PrefFlagNextInLocation(uint32_t location, uint32_t* pos, PrefFlagInfo* info);
bool PrefStringNextInLocation(uint32_t location, uint32_t* pos, PrefStringInfo* info);
bool PrefValueNextInLocation(uint32_t location, uint32_t* pos, PrefValueInfo* info);
bool PrefWindowNextInLocation(uint32_t location, uint32_t* pos, PrefWindowInfo* info);

// Value checks.
// Unchanged within the row's unsigned range, else the range's lower bound.
uint32_t PrefClampValueRange(uint32_t pref, uint32_t value);
// 17 and 0..10 pass, anything else becomes the system language; 0 when not selectable.
uint32_t PrefClampLanguage(uint32_t pref, uint32_t value);
// Unchanged when it may be the second language, else the system language's fallback.
uint32_t PrefClampLanguageAudio(uint32_t pref, uint32_t value);
// Signed -1..2 pass, anything else becomes 2.
uint32_t PrefClampUiScale(uint32_t pref, uint32_t value);
