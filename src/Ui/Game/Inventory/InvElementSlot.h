// A cell of the material storage page: one crafting element's icon and the quantity of its
// stack. Bright while an item of its element is held over the page, plain while the stack
// holds something, dark when it is empty. Like an item slot, its item can be dragged out.
// Create parameter: the element as the pointer's value.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

enum : uint32_t {
    INV_ELEMENT_SLOT_MSG_SET_KIND = 84,       // data: the background kind
    INV_ELEMENT_SLOT_MSG_SET_HIGHLIGHT = 85,  // data: 0 or 1
    INV_ELEMENT_SLOT_MSG_SET_ITEM = 86,       // data: the item id (0 none)
};
// Notifications to the page.
inline constexpr uint32_t INV_ELEMENT_SLOT_NOTIFY_CLICK = 7;  // data: const Coord2f* in the page's units
inline constexpr uint32_t INV_ELEMENT_SLOT_NOTIFY_DRAG_ENDED = 10;
inline constexpr int32_t INV_ELEMENT_SLOT_CHILD_QUANTITY = 1;

inline constexpr float INV_ELEMENT_SLOT_W = 60, INV_ELEMENT_SLOT_H = 16;
inline constexpr uint32_t INV_ELEMENT_COLOR_HIGHLIGHT = 0xffffffff, INV_ELEMENT_COLOR_HELD = 0xffffeab8,
                          INV_ELEMENT_COLOR_EMPTY = 0xffa0a0a0;
// The looks of the icon: which of the three shared image lists it is drawn from.
enum : uint32_t {
    INV_ELEMENT_LOOK_BRIGHT = 0,
    INV_ELEMENT_LOOK_NORMAL = 1,
    INV_ELEMENT_LOOK_DARK = 2,
};
uint32_t InvElementSlotLook(bool highlighted, uint32_t quantity);
uint32_t InvElementSlotColor(bool highlighted, uint32_t quantity);

uintptr_t InvElementSlotProc(const FrameMsgHdr* hdr, void* data, void* result);
