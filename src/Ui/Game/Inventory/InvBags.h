// The bags bar of the inventory window: five bag buttons (item slots showing the bag in each
// carried bag slot) and the trash. A button opens its bag's page when clicked or when an item
// is held over it, and takes items and bags dropped on it; the trash destroys a dropped item
// after a question. Policies: bag messages for bag slots without a button are ignored.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t INV_BAGS_BUTTONS = 5;
inline constexpr int32_t INV_BAGS_CHILD_TRASH = 5;
inline constexpr uint32_t INV_BAGS_MSG_SELECT = 84;  // data: the bag slot of the open page (21: none)
// Notifications to the window.
inline constexpr uint32_t INV_BAGS_NOTIFY_CLICKED = 7;  // data: the bag slot
inline constexpr uint32_t INV_BAGS_NOTIFY_HELD = 8;     // data: the bag slot
// The slot flags of a bag button: takes items, empty bags and bags with items.
inline constexpr uint32_t INV_BAGS_BUTTON_FLAGS = 7;
// Key actions of the bag hot keys (bag slots 0 to 3).
inline constexpr uint32_t INV_HOTKEY_BAG_FIRST = 178;
inline constexpr uint32_t INV_HOTKEY_BAGS = 4;

// The trash's confirmation box (child of the trash).
inline constexpr int32_t INV_TRASH_CHILD_CONFIRM = 0;
inline constexpr int32_t INV_TRASH_CHILD_MARKET = 1;  // the market's removal question
inline constexpr uint32_t INV_TRASH_TEXT_CONFIRM = 793;

uintptr_t InvBagsProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t InvTrashProc(const FrameMsgHdr* hdr, void* data, void* result);
