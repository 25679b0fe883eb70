// The district chooser: a game drop list that shows the district the player is in (a map,
// its territory, its district language and its number) and the other districts on offer,
// with a "more" entry that opens a selection dialog of region, language and number. With
// UI_CTL_DISTRICT_STYLE_TRAVEL it travels by itself after a confirmation; otherwise it only
// tells its parent the chosen district. Population counts come from the district counts
// service; a list about to open with stale counts asks the server first and opens again
// when the answer comes.
// Policies:
// - The list is disabled while a count query, the dialog, the confirmation or a travel is
//   pending, and while the chooser frame is disabled.
// - Numbers and languages come from the server: an instance above 4095 does not fit an
//   entry and is clamped (and a district then missing from the list is logged, the first
//   entry shown instead); a language the counts table does not hold counts as unknown.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t UI_DISTRICT_MISSIONS = 877;  // no map
inline constexpr int32_t UI_DISTRICT_TERRITORIES = 7;  // no territory
inline constexpr int32_t UI_DISTRICT_INTERNATIONAL = -2;
inline constexpr int32_t UI_DISTRICT_LANGUAGES_NONE = 18;
inline constexpr uint32_t UI_DISTRICT_REGIONS = 6;     // territory groups; 6: none
inline constexpr uint32_t UI_DISTRICT_INSTANCE_MAX = 0xfff;

inline constexpr uint32_t UI_CTL_DISTRICT_STYLE_FULL_WIDTH = 0x1000;
inline constexpr uint32_t UI_CTL_DISTRICT_STYLE_TRAVEL = 0x2000;

// A district; instance 0 is any district, -1 none.
struct UiCtlDistrictRecord {
    uint32_t mission;
    int32_t territory;
    int32_t language;
    int32_t instance;
    bool operator==(const UiCtlDistrictRecord&) const = default;
};

enum : int32_t {
    UI_CTL_DISTRICT_CHILD_LIST = 0,
    UI_CTL_DISTRICT_CHILD_DIALOG = 1,
    UI_CTL_DISTRICT_CHILD_CONFIRM = 2,
};
enum : int32_t {
    UI_CTL_DISTRICT_DLG_CHILD_OK = 0,
    UI_CTL_DISTRICT_DLG_CHILD_CANCEL = 1,
    UI_CTL_DISTRICT_DLG_CHILD_NUMBER = 2,
    UI_CTL_DISTRICT_DLG_CHILD_LANGUAGE = 3,
    UI_CTL_DISTRICT_DLG_CHILD_REGION = 4,
};
// Control message of both: data is a UiCtlDistrictRecord (the chooser: where the player is;
// the dialog: the destination so far).
inline constexpr uint32_t UI_CTL_DISTRICT_MSG_SET_DISTRICT = 84;
// Notifications: the chooser's chosen district; the dialog's accept, cancel and preview.
inline constexpr uint32_t UI_CTL_DISTRICT_NOTIFY_CHOSEN = 7;
inline constexpr uint32_t UI_CTL_DISTRICT_DLG_NOTIFY_ACCEPT = 84;
inline constexpr uint32_t UI_CTL_DISTRICT_DLG_NOTIFY_CANCEL = 85;
inline constexpr uint32_t UI_CTL_DISTRICT_DLG_NOTIFY_PREVIEW = 86;

// Entry kinds of the list's data words.
enum : uint32_t {
    DISTRICT_ENTRY_ANY = 0,
    DISTRICT_ENTRY_PICK = 1,
    DISTRICT_ENTRY_MORE = 2,
    DISTRICT_ENTRY_INSTANCE = 3,
    DISTRICT_ENTRY_NONE = 4,  // an empty selection
};
// An entry's data word: territory and language (signed bytes), kind and a 12-bit instance.
uint32_t UiCtlDistrictEntryPack(int32_t territory, int32_t language, uint32_t kind, uint32_t instance);
void UiCtlDistrictEntryUnpack(uint32_t word, int32_t* territory, int32_t* language, uint32_t* kind,
                              uint32_t* instance);
// The territory group of a territory (UI_DISTRICT_REGIONS for none), and the language a
// territory's name and language list use in place of the stored one.
uint32_t UiCtlDistrictGroup(int32_t territory);
int32_t UiCtlDistrictFixedLanguage(int32_t territory, int32_t language);
// The territory a dialog region and list language stand for (UI_DISTRICT_TERRITORIES: none).
int32_t UiCtlDistrictTerritoryOf(uint32_t region, int32_t listLanguage);

uintptr_t UiCtlDistrictProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t UiCtlDistrictDlgProc(const FrameMsgHdr* hdr, void* data, void* result);
