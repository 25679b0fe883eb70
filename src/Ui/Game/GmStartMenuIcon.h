// The icon of a start-menu item, a 24 x 24 game button: the icon child of each menu entry
// and, placed on the game view by the player, a HUD shortcut that opens its item when
// clicked, can be dragged elsewhere and goes when dropped back on the start button. Its
// four looks (plain, lit, pushed, pushed and lit) are images of one shared list of every
// item's icons.
// Create parameter: the item. Notifications to the parent: 7 when clicked, 11 (hover state)
// when the pointer comes or goes, 10 when the shortcut is to be removed (dropped on the start
// button, or the "StartMenuDragging" preference turned off), 12 (const Coord2f*, the new
// point in the parent) when the shortcut was dropped on open HUD space.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t START_MENU_NOTIFY_CHOSEN = 7;
inline constexpr uint32_t START_MENU_NOTIFY_REMOVE = 10;
inline constexpr uint32_t START_MENU_NOTIFY_HOVER = 11;
inline constexpr uint32_t START_MENU_NOTIFY_MOVED = 12;
// Control messages: 95 builds the drag image's model (data const GmStartMenuIconModel*,
// result HGrModel*, the caller's reference); 96 sets (data non-null) or clears the lit look.
inline constexpr uint32_t START_MENU_ICON_MSG_BUILD_MODEL = 95;
inline constexpr uint32_t START_MENU_ICON_MSG_SET_LIT = 96;
// Styles: no tooltip; the hand pointer while hovered. Menu entries make their icons with both.
inline constexpr uint32_t START_MENU_ICON_STYLE_NO_TIP = 0x1000000;
inline constexpr uint32_t START_MENU_ICON_STYLE_HAND = 0x2000000;
// Drag types: an entry dragged out of the menu, a shortcut moved.
inline constexpr uint32_t START_MENU_DRAG_ITEM = 9;
inline constexpr uint32_t START_MENU_DRAG_SHORTCUT = 10;
// The pointer during those drags: over a place that takes the drop, elsewhere (with its file).
inline constexpr uint32_t START_MENU_CURSOR_DROP = 9075, START_MENU_CURSOR_NO_DROP = 8957,
                          START_MENU_CURSOR_NO_DROP_FILE = 89820;

struct GmStartMenuIconModel {
    Coord2f size, hotSpot;
};

uintptr_t GmStartMenuIconProc(const FrameMsgHdr* hdr, void* data, void* result);
// The first of an item's four images in the shared icon list.
uint32_t GmStartMenuIconFirstImage(uint32_t item);
// The offset of the look shown: 3 lit (hovered, focused or lit) and pushed, 2 pushed, 1 lit.
uint32_t GmStartMenuIconOffset(bool lit, bool pushed);
// The drag image of a start-menu drag at the icon's size, hot spot at its centre (the icon
// builds its model); shows the model until FrameCloseDragFrame.
void GmStartMenuShowDragImage(FrameId icon);
