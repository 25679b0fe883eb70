// The body of the observer browser: a scrolled list of collapsible categories of observable
// games (one entry per game of the mission client's observe table) and, below it, a card of
// the selected game: its teams with their colours and emblems, the map and how long the game
// has been running.
// Policies:
// - Categories follow the game type (and, for type 0, the event); each mapped category
//   remembers being closed in its flag preference, the others are always open.
// - A game type outside the known ones gets a category of its own named by text 3, and a
//   colour id outside 1..7 draws as colour 7; both are logged, neither stops the program.
// - Games are read from the mission client when they are added or shown; a key the mission
//   client no longer lists shows nothing on the card.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Frame/FrApi.h"
#include "Mission/Msn/MsnApi.h"

// The observe record's words under the names the browser uses: the map, the minutes the
// game had run when listed, the game type and the event number. Team records: the colour
// id (value), the emblem flag (flag1), the emblem and the coded name.
inline uint32_t ObGameMap(const MsnObserveGame& g) {
    return g.valueA;
}
inline uint32_t ObGameMinutes(const MsnObserveGame& g) {
    return g.valueB;
}
inline uint32_t ObGameType(const MsnObserveGame& g) {
    return g.valueC;
}
inline uint32_t ObGameEvent(const MsnObserveGame& g) {
    return g.valueD;
}

inline constexpr uint32_t OB_CATEGORY_CODE_UNKNOWN = 13;  // game types 10 and above
inline constexpr uint32_t OB_COLOR_DEFAULT = 7;           // grey: teams without a colour

// The category of a game, its preference (0: none, always open) and the icon index of its
// entry (OB_ENTRY_ICON_NONE: none).
uint32_t ObGameCategoryCode(const MsnObserveGame& game);
uint32_t ObGameCategoryPref(uint32_t code);
inline constexpr uint32_t OB_ENTRY_ICON_NONE = ~0u;
uint32_t ObGameEntryIcon(const MsnObserveGame& game);
// The entries' shared icons: 24 x 24 images cut from a 256 x 128 art, by ObGameEntryIcon.
inline constexpr uint32_t OB_ENTRY_ICON_ART = 277158;
inline constexpr uint32_t OB_ENTRY_ICONS = 31;
// A team colour id held to 1..7 (0 and unknown ids: 7).
uint32_t ObColorId(uint32_t colorId);

// What key collection (list message 86) gathers.
enum : uint32_t {
    OB_KEYS_CLOSED = 1,
    OB_KEYS_OPEN = 2,
    OB_KEYS_ALL = 3,
};
struct ObKeysMsg {
    uint32_t mode;
    std::vector<uint32_t>* keys;
};

// List: children, control messages and notifications to its owner.
enum : int32_t {
    OB_LIST_CHILD_VIEW = 0,
    OB_LIST_CHILD_CARD = 1,
};
enum : uint32_t {
    OB_LIST_MSG_ADD = 84,           // data: const MsnObserveGame*
    OB_LIST_MSG_CLEAR = 85,
    OB_LIST_MSG_KEYS = 86,          // data: ObKeysMsg*
    OB_LIST_MSG_REMOVE = 87,        // data: the key
    OB_LIST_MSG_SELECT_FIRST = 88,  // result: uintptr_t, the key or 0
};
enum : uint32_t {
    OB_LIST_NOTIFY_TOGGLED = 7,
    OB_LIST_NOTIFY_ACTIVATED = 8,
    OB_LIST_NOTIFY_SELECTED = 9,  // data: the key, 0 when the selection went away
};

// Category: children and control messages.
enum : int32_t {
    OB_CATEGORY_CHILD_HEADER = 0,
    OB_CATEGORY_CHILD_ENTRIES = 1,
};
enum : uint32_t {
    OB_CATEGORY_MSG_CLEAR_SELECTION = 84,
    OB_CATEGORY_MSG_ADD = 86,           // data: const MsnObserveGame*
    OB_CATEGORY_MSG_KEYS = 87,          // data: ObKeysMsg*
    OB_CATEGORY_MSG_IS_EMPTY = 88,      // result: uintptr_t
    OB_CATEGORY_MSG_SELECTED_KEY = 90,  // result: uintptr_t
    OB_CATEGORY_MSG_REMOVE = 91,        // data: the key
    OB_CATEGORY_MSG_SELECT_FIRST = 92,  // result: uintptr_t, the key or 0
};
enum : uint32_t {
    OB_CATEGORY_NOTIFY_TOGGLED = 10,
    OB_CATEGORY_NOTIFY_SELECTED = 12,  // data: the key
    OB_CATEGORY_NOTIFY_ACTIVATED = 13,
};
// Create parameter of a category.
struct ObCategoryCreate {
    uint32_t code;
    const char16_t* name;  // coded
};

// Entry: named children (form "ObGameEntry", "ObGameEntry-SpecialEvent") and messages.
enum : int32_t {
    OB_ENTRY_CHILD_ICON = 0,
    OB_ENTRY_CHILD_SELECT = 1,
    OB_ENTRY_CHILD_EVENT = 2,
    OB_ENTRY_CHILD_TITLE = 3,
};
enum : uint32_t {
    OB_ENTRY_MSG_UNSELECTED = 84,
    OB_ENTRY_MSG_SELECTED = 85,
};
enum : uint32_t {
    OB_ENTRY_NOTIFY_SELECT = 8,
    OB_ENTRY_NOTIFY_ACTIVATE = 9,
};
inline constexpr uint32_t OB_ENTRY_COLOR = 0xFFF0F0F0;
inline constexpr uint32_t OB_ENTRY_COLOR_SELECTED = 0xFFFFEAB8;

// Card: named children (form "ObGameCard") and its message.
enum : int32_t {
    OB_CARD_CHILD_TEAM1 = 0,
    OB_CARD_CHILD_TEAM2 = 1,
    OB_CARD_CHILD_VERSUS = 2,
    OB_CARD_CHILD_TABARD1 = 3,
    OB_CARD_CHILD_TABARD2 = 4,
    OB_CARD_CHILD_MISSION = 5,
    OB_CARD_CHILD_TIME = 6,
    OB_CARD_CHILD_IMAGE = 7,  // "ImgMission", the map's picture
};
inline constexpr uint32_t OB_CARD_MSG_SHOW = 85;  // data: the key or 0
inline constexpr uint32_t OB_CARD_TIMER = 0;

uintptr_t ObGameListProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t ObGameCategoryProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t ObGameEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t ObGameCardProc(const FrameMsgHdr* hdr, void* data, void* result);
// The card's clock (ms); null restores TimeGetMs.
void ObGameCardSetClock(uint32_t (*nowMs)());

