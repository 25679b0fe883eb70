// The icon of a start-menu item, a 24 x 24 control: the icon child of each menu entry and,
// placed on the game view by the player, a HUD shortcut that opens its item when clicked.
// Create parameter: the item. Notifications to the parent: 7 when clicked, 10 when the
// shortcut is to be removed (the "StartMenuDragging" preference turned off).
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t START_MENU_NOTIFY_CHOSEN = 7;
inline constexpr uint32_t START_MENU_NOTIFY_REMOVE = 10;

uintptr_t GmStartMenuIconProc(const FrameMsgHdr* hdr, void* data, void* result);
