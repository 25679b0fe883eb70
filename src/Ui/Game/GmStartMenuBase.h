// The start menu's item table: the 17 items of the HUD's launcher (inventory, attributes,
// friends, guild, map, quest log, ...), each with its text, key action, icon group, the
// window preference that holds its HUD shortcut, and the flags that decide when it is
// listed and when it can be chosen. The game view, its key commands and the shortcuts ask
// these queries; the item's action is the game view's (GmViewStartMenuActivate).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t START_MENU_ITEM_COUNT = 17;  // START_MENU_ITEMS
inline constexpr uint32_t START_MENU_NO_KEY = 117;     // KEYS: no key bound

enum : uint32_t {
    START_MENU_ITEM_INV_AGGREGATE = 0,
    START_MENU_ITEM_ATTRIBUTES = 1,
    START_MENU_ITEM_DECK = 2,
    START_MENU_ITEM_GAME_MENU = 3,
    START_MENU_ITEM_FRIENDS = 4,
    START_MENU_ITEM_GUILD = 5,
    START_MENU_ITEM_HELP = 6,
    START_MENU_ITEM_INVENTORY = 7,
    START_MENU_ITEM_WORLD_MAP = 8,
    START_MENU_ITEM_MAP = 9,
    START_MENU_ITEM_OBSERVE = 10,
    START_MENU_ITEM_LEAVE_OBSERVE = 11,
    START_MENU_ITEM_OPTIONS = 12,
    START_MENU_ITEM_PARTY = 13,
    START_MENU_ITEM_PARTY_SEARCH = 14,
    START_MENU_ITEM_QUEST = 15,
    START_MENU_ITEM_SCORE = 16,
};

// The coded text of an item.
const char16_t* GmStartMenuGetItemText(uint32_t item);
// The window preference of an item's shortcut (38..53).
uint32_t GmStartMenuGetWindowPref(uint32_t item);
// The item's icon group in the icon art.
uint32_t GmStartMenuGetItemIcon(uint32_t item);
// Listed in the menu (and allowed a shortcut) now; choosable now.
bool GmStartMenuIsItemShown(uint32_t item);
bool GmStartMenuIsItemEnabled(uint32_t item);
// Listed and enabled; the party search also needs a party.
bool GmStartMenuIsItemAvailable(uint32_t item);
// The item's key action and the first key bound to it (START_MENU_NO_KEY when none); either
// output may be null.
void GmStartMenuGetItemKey(uint32_t item, uint32_t* keyAction, uint32_t* keyCode);
// The next item bound to a key action from *index on (advancing it); 17 when none is left.
uint32_t GmStartMenuEnumItemsForKeyAction(uint32_t keyAction, uint32_t* index);

// HUD shortcuts: the item's window preference says placed and not hidden.
bool GmStartMenuIsShortcutShown(uint32_t item);
// Makes the shortcut child (replacing one with that code) where its preference places it.
FrameId GmStartMenuCreateShortcut(uint32_t item, FrameId view, int32_t childCode);
// Makes it at a dropped point (view coordinates), anchored to the nearest edges, and
// stores that placement.
FrameId GmStartMenuPlaceShortcut(uint32_t item, FrameId view, int32_t childCode, Coord2f point);
// Destroys the shortcut and stores its preference as placed and hidden.
void GmStartMenuRemoveShortcut(uint32_t item, FrameId view, int32_t childCode);
