// The automated tournaments window (floating dialog "AutoTourn"), opened for a character who
// offers tournaments: a tournament page (the scheduled tournaments and the selected one's
// details) and a parties view of one tournament instance (its parties grouped by the
// tournament's state, in pairs of opponents or as a plain list).
// Policies:
// - While a tournament is viewed its instance's parties are asked for every 5 seconds (the
//   mission client paces the server requests); the chosen instance per tournament is
//   remembered in the game-UI context.
// - While the window stands, the mission status display's tournament button is disabled.
// - Every handler re-reads the mission client; a tournament the server removed sends the
//   view back to the list (or closes the window when it was opened on that tournament).
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Frame/FrApi.h"
#include "Ui/Game/AutoTourn/AtnContext.h"
#include "Ui/Game/GmMissionStatus.h"

// The window's own UI messages (the mission status display's query and state messages).
inline constexpr uint32_t UI_MSG_AUTO_TOURN_IS_OPEN = UI_MSG_TOURNAMENT_BUTTON_QUERY;  // result: uintptr_t 1
inline constexpr uint32_t UI_MSG_AUTO_TOURN_OPENED = UI_MSG_TOURNAMENT_BUTTON_STATE;   // data: 1 opened, 0 closed

// Flag preferences of the collapsed party groups 1 and 2.
inline constexpr uint32_t PREF_FLAG_AUTO_TOURN_COLLAPSE_1 = 0;
inline constexpr uint32_t PREF_FLAG_AUTO_TOURN_COLLAPSE_2 = 1;

inline constexpr uint32_t ATN_TIMER = 0;
inline constexpr float ATN_POLL_SECONDS = 5;

// Window: message 84 {tournament id} opens that tournament's parties directly.
inline constexpr uint32_t ATN_MSG_OPEN_TOURNAMENT = 84;
enum : int32_t {
    ATN_CHILD_VIEW = 0,
    ATN_CHILD_PAGE = 1,
};
enum : uint32_t {
    ATN_MODE_PARTIES = 0,
    ATN_MODE_LIST = 1,
    ATN_MODE_NONE = 2,
};

// Tournament page.
enum : int32_t {
    ATN_PAGE_CHILD_CLOSE = 0,
    ATN_PAGE_CHILD_VIEW = 1,
    ATN_PAGE_CHILD_TEXT = 2,
    ATN_PAGE_CHILD_LIST = 3,
};
enum : uint32_t {
    ATN_PAGE_MSG_REFILL = 84,
    ATN_PAGE_MSG_MARK = 85,
};
enum : uint32_t {
    ATN_PAGE_NOTIFY_CLOSE = 7,
    ATN_PAGE_NOTIFY_VIEW = 8,  // data: the tournament id
};

// Tournament list panel and its items (item code = tournament id).
enum : int32_t {
    ATN_LIST_CHILD_LIST = 0,
    ATN_LIST_CHILD_DETAIL = 1,
};
enum : uint32_t {
    ATN_LIST_MSG_REFILL = 84,
    ATN_LIST_MSG_MARK = 85,
};
enum : uint32_t {
    ATN_LIST_NOTIFY_ACTIVATE = 7,
    ATN_LIST_NOTIFY_SELECTION = 8,  // data: the tournament id, 0 none
};
enum : int32_t {
    ATN_ITEM_CHILD_SELECTION = 0,
    ATN_ITEM_CHILD_TEXT = 1,
    ATN_ITEM_CHILD_MARK = 2,
};
enum : uint32_t {
    ATN_ITEM_MSG_FILL = 103,  // data: const AtnTournament*
    ATN_ITEM_MSG_MARK = 104,  // data: the flag
};
inline constexpr float ATN_ITEM_HEIGHT = 32;

// Tournament detail.
enum : int32_t {
    ATN_DETAIL_CHILD_DESCRIPTION = 0,
    ATN_DETAIL_CHILD_EXTRA = 1,
    ATN_DETAIL_CHILD_TICKETS = 2,
    ATN_DETAIL_CHILD_NAME = 3,
    ATN_DETAIL_CHILD_NUMBERS = 4,
    ATN_DETAIL_CHILD_SCHEDULE = 5,
};
enum : uint32_t {
    ATN_DETAIL_MSG_REFRESH = 84,
    ATN_DETAIL_MSG_SET = 85,  // data: the tournament id
};

// Parties view.
enum : int32_t {
    ATN_VIEW_CHILD_DETAIL = 0,
    ATN_VIEW_CHILD_BACK = 1,
    ATN_VIEW_CHILD_CLOSE = 2,
    ATN_VIEW_CHILD_HEADING = 3,
    ATN_VIEW_CHILD_INSTANCE = 4,
    ATN_VIEW_CHILD_MODE = 5,
    ATN_VIEW_CHILD_PARTIES = 6,
};
enum : uint32_t {
    ATN_VIEW_MSG_SHOW_BACK = 84,   // data: the flag
    ATN_VIEW_MSG_REFRESH = 85,
    ATN_VIEW_MSG_INSTANCE = 86,    // data: the instance (not 0)
    ATN_VIEW_MSG_MODE = 87,        // data: the view mode
    ATN_VIEW_MSG_CHANGED = 88,
    ATN_VIEW_MSG_TOURNAMENT = 89,  // data: the tournament id
};
enum : uint32_t {
    ATN_VIEW_NOTIFY_BACK = 7,
    ATN_VIEW_NOTIFY_CLOSE = 8,
    ATN_VIEW_NOTIFY_INSTANCE = 9,  // data: the instance
    ATN_VIEW_NOTIFY_MODE = 10,     // data: the view mode
};
enum : uint32_t {
    ATN_VIEW_MODE_PAIRS = 0,
    ATN_VIEW_MODE_LIST = 1,
};

// Party list: the categories (item code = group) in a scroll view, or the empty text.
enum : int32_t {
    ATN_PARTIES_CHILD_VIEW = 0,
    ATN_PARTIES_CHILD_EMPTY = 1,
};
enum : uint32_t {
    ATN_PARTIES_MSG_REFILL = 84,
    ATN_PARTIES_MSG_SET = 85,   // data: const AtnPartyListSet*
    ATN_PARTIES_MSG_MODE = 86,  // data: the view mode
};
struct AtnPartyListSet {
    uint32_t tournId;
    uint32_t instance;
};

// Party category (item code = group) and its entries.
enum : int32_t {
    ATN_CATEGORY_CHILD_HEADER = 0,
    ATN_CATEGORY_CHILD_ENTRIES = 1,
};
enum : uint32_t {
    ATN_CATEGORY_MSG_ADD = 85,    // data: const AtnEntryData*
    ATN_CATEGORY_MSG_CLEAR = 86,
    ATN_CATEGORY_MSG_SETUP = 87,  // data: const AtnEntryData* (group and state)
};
// Entry positions: 0 or 2 first of a pair, 1 or 3 second, 4 alone.
inline constexpr uint32_t ATN_POSITION_ALONE = 4;
struct AtnEntryData {
    uint32_t group;
    uint32_t state;
    uint32_t position;
    const AtnParty* party;
};
enum : int32_t {
    ATN_ENTRY_CHILD_NAME = 0,
    ATN_ENTRY_CHILD_RATING = 1,
    ATN_ENTRY_CHILD_RECORD = 2,
    ATN_ENTRY_CHILD_POINTS = 3,
    ATN_ENTRY_CHILD_STATUS = 4,
};
inline constexpr uint32_t ATN_ENTRY_MSG_FILL = 84;  // data: const AtnEntryData*
inline constexpr float ATN_ENTRY_HEIGHT = 32;
inline constexpr uint32_t ATN_BAND_FIRST = 0x40FFFFFF, ATN_BAND_SECOND = 0x20FFFFFF;

// One placement of a party in a group: its index and its position.
struct AtnPlacement {
    uint32_t index;
    uint32_t position;
};
// The placements of a group of an instance's parties: in index order for a plain group,
// else mutual opponents in pairs (bands alternate 0, 2, 0 ...) and then the rest alone.
// Group 1 leaves out parties without the active flag. A pair never names a party twice, and
// a missing opponent or one naming another party leaves the party alone.
std::vector<AtnPlacement> AtnPartyPlace(const std::vector<AtnParty>& parties, uint32_t group, bool pairs);

uintptr_t AutoTournProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t AtnTournamentPageProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t AtnTournamentListProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t AtnTournamentItemProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t AtnTournamentDetailProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t AtnViewPartiesProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t AtnViewModeButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t AtnPartyListProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t AtnPartyListHeaderProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t AtnPartyCategoryProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t AtnPartyEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
