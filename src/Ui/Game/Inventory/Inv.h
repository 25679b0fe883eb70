// The inventory window, the game view's floating dialog "Inventory": the page of one carried
// bag, the bags bar with the trash, the equipment control, a divider and the hero selector. One page is open at a time;
// the last one opened is remembered in a preference. While the aggregate inventory window
// (bag slots 0 to 3 together) is open, the window only opens the page of bag slot 4.
// Create parameter: non-zero on a handheld platform (the aggregate window opens with it).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : int32_t {
    INV_CHILD_FIRST_PAGE = 0,  // the page of bag slot n is child n (0 to 4)
    INV_CHILD_BAGS = 6,
    INV_CHILD_EQUIPMENT = 7,
    INV_CHILD_DIVIDER = 8,  // the line between the equipment and the hero selector
    INV_CHILD_HEROES = 9,  // the posse roster: whose equipment shows
};
inline constexpr uint32_t INV_NO_BAG = 21;  // no page open
inline constexpr uint32_t INV_BAG_SLOT_EQUIPMENT_PACK = 4;

// Messages of the window (the game view sends them).
enum : uint32_t {
    INV_MSG_SHOW_EQUIPMENT_PACK = 84,
    INV_MSG_RESTORE_PAGE = 85,
    INV_MSG_SHOW_BAG = 86,    // data: the bag slot
    INV_MSG_TOGGLE_BAG = 87,  // data: the bag slot
};
// Notifications to the game view.
enum : uint32_t {
    INV_NOTIFY_PAGE_OPENED = 7,          // data: the bag slot
    INV_NOTIFY_CLOSE_AGGREGATE = 8,
    INV_NOTIFY_IS_AGGREGATE_OPEN = 9,    // data: uint32_t* set to 1 when it is open
    INV_NOTIFY_TOGGLE_EQUIP_SETS = 10,
    INV_NOTIFY_TOGGLE_PVP_ITEMS = 11,
};
inline constexpr uint32_t INV_TEXT_TITLE = 849, INV_TEXT_TITLE_AGENT = 51772;

uintptr_t InventoryProc(const FrameMsgHdr* hdr, void* data, void* result);
