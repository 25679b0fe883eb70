// The material storage page: the storage bag whose slot e holds the stack of crafting
// element e, shown as one compact cell per element that the storage displays, three to a
// row in the elements' display order. An item dropped anywhere on the page goes to the slot
// of its own element. Create parameter: the bag slot as the pointer's value.
// Policies: an element flagged as hidden, or without a display position, gets no cell and
// its items are refused; an item message naming an index beyond the bag is logged and
// ignored.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t INV_BAG_SLOT_MATERIALS = 5;
inline constexpr uint32_t INV_ELEMENT_FLAG_HIDDEN = 0x4;  // the element record's flags word
inline constexpr uint32_t INV_ELEMENT_BAG_COLUMNS = 3;
inline constexpr float INV_ELEMENT_BAG_PITCH_Y = 20, INV_ELEMENT_BAG_WIDTH = 208, INV_ELEMENT_BAG_MARGIN = 4;
inline constexpr float INV_ELEMENT_BAG_X[INV_ELEMENT_BAG_COLUMNS] = {4, 74, 144};

inline constexpr uint32_t INV_ELEMENT_BAG_MSG_DROP_ITEM = 84;  // data: const InvSlotDrop*
inline constexpr uint32_t INV_ELEMENT_BAG_NOTIFY_DRAG_ENDED = 7;

// The cell's child code of an element (0 when the storage does not show it).
int32_t InvElementBagCellCode(uint32_t element);
Coord2f InvElementBagMeasure(uint32_t cells);

uintptr_t InvElementBagProc(const FrameMsgHdr* hdr, void* data, void* result);
