// The party search, a floating dialog of the game view: the parties listed in the district's
// party search (grouped by category, parties with join requests first, foreign languages
// hidden in region 2 unless the player asks for them), the own party's listing with its
// description and category, join requests both ways, whispers and votes about a listed
// leader, and the heroes and henchmen the leader adds to or removes from the party.
// Policies:
// - Nothing of the game is kept: every refresh re-reads the party and character clients;
//   the window keeps only the selected id of each list and the list shown (the last list
//   shown survives in the game-UI context).
// - Descriptions and leader names are player text: shown as literal, quoted text (never
//   mark-up), passed through the chat filter at the player's level.
// - A request or change message naming an entry the party client does not hold, a category
//   outside 0..4 or a count that would go below zero is logged and ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Frame/FrApi.h"

// The lists, one page each.
enum : uint32_t {
    PT_SEARCH_LIST_PARTIES = 0,
    PT_SEARCH_LIST_HEROES = 1,
    PT_SEARCH_LIST_HENCHMEN = 2,
    PT_SEARCH_LISTS = 3,
};

// Children of the window.
enum : int32_t {
    PT_SEARCH_CHILD_ACCEPT = 0,
    PT_SEARCH_CHILD_ADD_HERO = 1,
    PT_SEARCH_CHILD_ADD_HENCHMAN = 2,
    PT_SEARCH_CHILD_DECLINE = 3,
    PT_SEARCH_CHILD_CLOSE = 4,
    PT_SEARCH_CHILD_ASK = 5,
    PT_SEARCH_CHILD_REMOVE = 6,
    PT_SEARCH_CHILD_WITHDRAW = 7,
    PT_SEARCH_CHILD_WHISPER = 8,
    PT_SEARCH_CHILD_VOTE = 9,
    PT_SEARCH_CHILD_FILTER = 10,
    PT_SEARCH_CHILD_LIST_MINE = 11,
    PT_SEARCH_CHILD_DESCRIPTION = 12,
    PT_SEARCH_CHILD_PAGES = 13,
    PT_SEARCH_CHILD_HEADER = 14,
};

// ---- The description control -----------------------------------------------------------

inline constexpr uint32_t PT_SEARCH_DESCRIPTION_CHARS = 32;
enum : int32_t {
    PT_SEARCH_DESCRIPTION_CHILD_EDIT = 0,
    PT_SEARCH_DESCRIPTION_CHILD_CATEGORY = 1,
};
enum : uint32_t {
    PT_SEARCH_DESCRIPTION_MSG_GET_TEXT = 84,      // data: maximum characters; result: char16_t buffer
    PT_SEARCH_DESCRIPTION_MSG_GET_LENGTH = 85,    // result: uintptr_t
    PT_SEARCH_DESCRIPTION_MSG_GET_CATEGORY = 86,  // result: uintptr_t
    PT_SEARCH_DESCRIPTION_MSG_RELOAD = 87,        // data: the reset flag
};
enum : uint32_t {
    PT_SEARCH_DESCRIPTION_NOTIFY_ENTER = 7,
    PT_SEARCH_DESCRIPTION_NOTIFY_CATEGORY = 8,  // data: the category
};

// ---- The pages ---------------------------------------------------------------------------

enum : uint32_t {
    PT_SEARCH_PAGE_MSG_GET_SELECTION = 84,  // result: uintptr_t, the selected id (0: none)
    PT_SEARCH_PAGE_MSG_OWN_SIZE = 85,       // data: the own party's search size
    PT_SEARCH_PAGE_MSG_REFILTER = 86,
};
enum : uint32_t {
    PT_SEARCH_PAGE_NOTIFY_ACTIVATE = 7,
    PT_SEARCH_PAGE_NOTIFY_SELECTION = 8,  // data: the selected id (0: none)
};
// Children of the party list page, of the hero and henchman pages, of a category.
enum : int32_t {
    PT_SEARCH_LIST_CHILD_HEADER = 0,
    PT_SEARCH_LIST_CHILD_CATEGORIES = 1,  // a scroll view; its page's items are the categories
};
enum : int32_t {
    PT_SEARCH_MEMBERS_CHILD_VIEW = 0,  // a scroll view; its page's items are the rows
};
enum : int32_t {
    PT_SEARCH_CATEGORY_CHILD_HEADER = 0,
    PT_SEARCH_CATEGORY_CHILD_ENTRIES = 1,  // item code = search id
};

// Messages of a category.
enum : uint32_t {
    PT_SEARCH_CATEGORY_MSG_ADD = 84,          // data: const PartyCliSearchEntry*
    PT_SEARCH_CATEGORY_MSG_FILL = 85,         // the same without the header update
    PT_SEARCH_CATEGORY_MSG_RESET = 86,
    PT_SEARCH_CATEGORY_MSG_OWN_SIZE = 87,
    PT_SEARCH_CATEGORY_MSG_SORT = 88,
    PT_SEARCH_CATEGORY_MSG_GET_SHOWN = 89,    // result: uintptr_t, the unfiltered count
    PT_SEARCH_CATEGORY_MSG_REMOVE = 90,       // data: the search id; result: uintptr_t, removed
    PT_SEARCH_CATEGORY_MSG_SELECT_FIRST = 91, // result: uintptr_t, the id (0: none); optional
    PT_SEARCH_CATEGORY_MSG_REQUEST = 92,      // data: const PtSearchRequestBits*
    PT_SEARCH_CATEGORY_MSG_SELECT = 93,       // data: the search id or 0
    PT_SEARCH_CATEGORY_MSG_CHANGE_ALL = 94,   // data: the change mask
    PT_SEARCH_CATEGORY_MSG_REFILTER = 95,
    PT_SEARCH_CATEGORY_MSG_CHANGE = 96,       // data: const PtSearchChange*; result: uintptr_t, held
};

// Messages of a party row (and its tip).
enum : uint32_t {
    PT_SEARCH_PARTY_MSG_DESELECT = 84,
    PT_SEARCH_PARTY_MSG_SELECT = 85,
    PT_SEARCH_PARTY_MSG_SIZE = 86,
    PT_SEARCH_PARTY_MSG_REFRESH = 88,
    PT_SEARCH_PARTY_MSG_REQUEST = 89,  // data: const PtSearchRequestBits*
    PT_SEARCH_PARTY_MSG_CHANGE = 90,   // data: the change mask (1 size, 2 description, 0 all)
};
// Request bits of a row: 1 the listed party asked to join the own party, 2 the other way.
inline constexpr uint32_t PT_SEARCH_REQUEST_IN = 1;
inline constexpr uint32_t PT_SEARCH_REQUEST_OUT = 2;
struct PtSearchRequestBits {
    uint32_t searchId;
    uint32_t flag;
    uint32_t setBits;
    uint32_t clearMask;
};
struct PtSearchChange {
    uint32_t searchId;
    uint32_t mask;
};
// The tip form of the party row.
inline constexpr uint32_t PT_SEARCH_PARTY_STYLE_TIP = 0x1000;
enum : int32_t {
    PT_SEARCH_PARTY_CHILD_ICON = 0,
    PT_SEARCH_PARTY_CHILD_LEADER = 1,
    PT_SEARCH_PARTY_CHILD_REQUESTS = 2,
    PT_SEARCH_PARTY_CHILD_SIZE = 3,
    PT_SEARCH_PARTY_CHILD_DISTRICT = 4,
    PT_SEARCH_PARTY_CHILD_DESCRIPTION = 5,
    PT_SEARCH_PARTY_CHILD_SELECTION = 6,
};

// Messages and children of the hero and henchman rows.
enum : uint32_t {
    PT_SEARCH_MEMBER_MSG_DESELECT = 84,
    PT_SEARCH_MEMBER_MSG_SELECT = 85,
    PT_SEARCH_MEMBER_MSG_IN_PARTY = 87,  // data: the flag
};
enum : int32_t {
    PT_SEARCH_MEMBER_CHILD_NAME = 0,
    PT_SEARCH_MEMBER_CHILD_MARKER = 1,
    PT_SEARCH_MEMBER_CHILD_SELECTION = 2,
};

// Collapsed categories are flag preferences: 39..42 for categories 0..3, 38 for category 4.
uint32_t PtSearchCategoryPref(uint32_t category);
// Whether the language filter hides the entry's row now.
bool PtSearchPartyIsFiltered(uint32_t searchId);
// The rows' sort: true when a goes after b (requests both ways first, then outgoing only,
// incoming only, none; within a group by the entry's sort value, ascending).
bool PtSearchPartyAfter(uint32_t searchIdA, uint32_t searchIdB);
bool PtSearchPartyCompare(FrameId a, FrameId b);

uintptr_t PartySearchProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t PtSearchDescriptionProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t PtSearchPartyListProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t PtSearchPartyHeaderProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the category itself.
uintptr_t PtSearchPartyCategoryProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: a pointer whose first word is the search id.
uintptr_t PtSearchPartyProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t PtSearchHeroListProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t PtSearchHenchmanListProc(const FrameMsgHdr* hdr, void* data, void* result);
// Create parameter: the hero id / the agent id itself.
uintptr_t PtSearchHeroProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t PtSearchHenchmanProc(const FrameMsgHdr* hdr, void* data, void* result);

// Player text of a fixed-size record field as a literal parameter: cut at its terminator or
// at the field's end, the units a coded text cannot carry dropped.
std::u16string PtSearchCarried(const char16_t* text, size_t chars);
// Literal text for a mark-up control, quoted so that its characters stay characters.
std::u16string PtSearchQuoted(const std::u16string& text);
