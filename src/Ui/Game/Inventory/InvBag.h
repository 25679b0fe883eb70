// The bag page: the slots of one bag of the player's inventory as a grid of item slots, and
// what happens on them turned into item requests: moving an item into a slot, using or
// equipping an item by double-click, and starting a targeted use (upgrade component, dye,
// tool, kit) that the player then drops on another item. Create parameter: the bag slot as
// the pointer's value. Policies: an item message naming an index beyond the page's count is
// logged and ignored; the page rebuilds its slots only on a resize.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Frame styles the creator sets.
inline constexpr uint32_t INV_BAG_STYLE_NO_TITLE = 0x1000;
inline constexpr uint32_t INV_BAG_STYLE_WIDTH_COLUMNS = 0x2000;
inline constexpr uint32_t INV_BAG_STYLE_CONTINUOUS = 0x4000;

// The grid.
inline constexpr float INV_BAG_PITCH_X = 41, INV_BAG_PITCH_Y = 50, INV_BAG_SLOT_W = 39, INV_BAG_SLOT_H = 48,
                       INV_BAG_MARGIN = 4;
inline constexpr uint32_t INV_BAG_COLUMNS = 5;
inline constexpr int32_t INV_BAG_CHILD_MARKET = 1;  // the market's question before an item is used up
inline constexpr int32_t INV_BAG_CHILD_FIRST_SLOT = 2;

inline constexpr uint32_t INV_BAG_MSG_DROP_ITEM = 84;  // data: const InvSlotDrop* (any free slot)
inline constexpr uint32_t INV_BAG_NOTIFY_DRAG_ENDED = 7, INV_BAG_NOTIFY_RESIZED = 8;

// The item slot flags of a page's slot.
inline constexpr uint32_t INV_BAG_SLOT_FLAGS = 0xa05;

// The grid of a bag slot's page: columns and the offset of its first slot in a continuous
// grid (the slots of the lower bag slots modulo the columns).
uint32_t InvBagColumns(uint32_t styles, float width);
uint32_t InvBagOffset(uint32_t bagSlot, uint32_t columns, bool continuous);
// The page's size for count slots.
Coord2f InvBagMeasure(uint32_t count, uint32_t columns, uint32_t offset, bool continuous);

uintptr_t InvBagProc(const FrameMsgHdr* hdr, void* data, void* result);
