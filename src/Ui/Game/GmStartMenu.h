// The start menu: the HUD's start button (game-view child 121) and the popup list of the
// listed items that it opens. The popup opens towards the screen's centre from whichever
// quadrant the button sits in. An item is chosen by a click, or by pressing the button,
// dragging into the menu and releasing; an entry dragged out of the menu (with the
// "StartMenuDragging" preference on) becomes a HUD shortcut.
// Notifications to the button's parent: 10 {item, point in the parent} for an entry dropped
// out of the menu, 11 (item) for a chosen enabled item.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t START_MENU_MSG_TOGGLE = 95;
inline constexpr uint32_t START_MENU_MSG_CHOOSE_AT = 84;  // popup: data const Coord2f*
inline constexpr uint32_t START_MENU_MSG_HOVER_AT = 85;   // popup: data const Coord2f*
inline constexpr uint32_t START_MENU_NOTIFY_DROPPED = 10;
inline constexpr uint32_t START_MENU_NOTIFY_ITEM = 11;
inline constexpr int32_t START_MENU_CHILD_POPUP = 0;

struct GmStartMenuDrop {
    uint32_t item;
    Coord2f point;
};

uintptr_t GmStartMenuButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmStartMenuPopupProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmStartMenuItemProc(const FrameMsgHdr* hdr, void* data, void* result);
// The start button's face: 2 while the menu is open or the button held, plus 1 while hovered
// or focused.
uint32_t GmStartMenuButtonImage(bool down, bool lit);
// Opens or closes the menu of a start button (key action 303).
void GmStartMenuToggle(FrameId button);
// The entry of the popup under a point (popup coordinates); 17 for none or a separator.
uint32_t GmStartMenuHitTest(FrameId popup, Coord2f point);
// Mirrors a rectangle's four words by the button's quadrant: x0 and x1 swap when the
// button's centre lies right of its parent's centre, y0 and y1 when it lies above.
void GmStartMenuMirrorRect(FrameId button, float words[4]);
