// The touch HUD's controls, shown only when the game view runs the mobile HUD: the action
// cluster (skill slots, a weapon bar of four quarters, a weapon-set tap target and three
// action buttons on a 6 x 5 grid), the camera swipe zone that turns one finger's drags into
// camera turns, and the mobile menu that hosts one of the game's windows as a full-screen
// panel. The view turns their notifications into actions (GmViewMobileNotify).
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// ---- Action cluster ----
struct GmMobileActionClusterParam {
    uint32_t data;    // the skill slots' agent (control message 84), 0 for none
    uint32_t styles;  // 0x6000 of it goes to the slots
};
enum : int32_t {
    GM_MOBILE_CLUSTER_CHILD_WEAPON_BAR = 9,
    GM_MOBILE_CLUSTER_CHILD_WEAPON_TAP = 14,
    GM_MOBILE_CLUSTER_CHILD_BUTTON_FIRST = 15,  // 15, 16, 17
};
// Notifications to the parent: the tap target was tapped; an action button's key action.
enum : uint32_t {
    GM_MOBILE_CLUSTER_NOTIFY_TAP = 7,
    GM_MOBILE_CLUSTER_NOTIFY_ACTION = 8,  // data: the key action itself
};
// The key actions of action buttons 15, 16 and 17.
inline constexpr uint32_t GM_MOBILE_ACTION_KEYS[3] = {158, 147, 149};
// Control message 84 of the cluster goes to every skill slot.
inline constexpr uint32_t GM_MOBILE_CLUSTER_MSG_TO_SLOTS = 84;

uintptr_t GmMobileActionClusterProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmMobileWeaponBarProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmMobileWeaponTapProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmMobileActionButtonClass(const FrameMsgHdr* hdr, void* data, void* result);

// ---- Camera swipe zone ----
enum : uint32_t {
    GM_SWIPE_MSG_SET_SENSITIVITY = 84,  // data: float[2] {sx, sy}
    GM_SWIPE_MSG_SET_SCALING = 85,      // data: float[6] {sx, sy, min size, min factor, max size, max factor}
};
enum : uint32_t {
    GM_SWIPE_NOTIFY_DOWN = 7,
    GM_SWIPE_NOTIFY_TAP = 8,
    GM_SWIPE_NOTIFY_SWIPE_START = 9,
    GM_SWIPE_NOTIFY_MOVE = 10,
    GM_SWIPE_NOTIFY_SWIPE_END = 11,
};
// The record of every swipe notification.
struct GmSwipeNotify {
    uint32_t touchId;
    float x, y;
};
struct GmSwipeScaling {
    float sx, sy;
    bool scaled;
    float minSize, minFactor, maxSize, maxFactor;  // sizes in inches
};
// The screen-size factor: minFactor at minSize inches or less, maxFactor at maxSize or more.
float GmCameraSwipeZoneFactor(const GmSwipeScaling& scaling, float screenInches);
// A move in pixels as the zone reports it, for a client of that size and DPI.
Coord2f GmCameraSwipeZoneScaleDelta(const GmSwipeScaling& scaling, Coord2f delta, Coord2u clientSize, Coord2u dpi);
uintptr_t GmCameraSwipeZoneProc(const FrameMsgHdr* hdr, void* data, void* result);

// ---- Mobile menu ----
// Create parameter: the panel number itself (0 or above 16: no panel).
inline constexpr uint32_t GM_MOBILE_MENU_PANELS = 17;
inline constexpr uint32_t GM_MOBILE_MENU_DIALOG_FLAGS = 65;
uintptr_t GmMobileMenuProc(const FrameMsgHdr* hdr, void* data, void* result);

// ---- The game view's side ----
// The view's handling of its touch children's notifications (the swipe zone, 12, and the
// action cluster, 93); false for any other child.
bool GmViewMobileNotify(FrameId view, const FrameNotifyMsg& notify);
// Places the view's HUD children for the touch HUD in a view of that size (each layout while
// the mobile HUD is on). The layout is measured from the top of the view, as forms are, and
// its margin placements fill from that top edge (FRAME_MARGINS_BOTTOM fills the margins' y0
// side, here the top); the frames get the matching rectangles in frame units.
void GmViewLayoutMobile(FrameId view, Coord2f size);
