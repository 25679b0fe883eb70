// The game view's answers to those of its children's notifications that no window module of
// its own takes (the level progress, the touch stick, the party-leader and mobile panels, the
// start menu's travel question, the map window and the inventory's companions), and the
// proximity list that comes and goes with the gamepad.
#pragma once

#include "Engine/Frame/FrApi.h"

// Child codes these answers name that the view header does not.
inline constexpr int32_t GM_VIEW_CHILD_PARTY_LEADER = 6;
inline constexpr int32_t GM_VIEW_CHILD_TRAVEL_QUESTION = 97;

// Answers one child notification; false when it is not one of these.
bool GmViewChildTableNotify(FrameId view, const FrameNotifyMsg& notify);

// Shows the proximity list (child 102) when it is not shown; applyForm lays the view out anew.
void GmViewProximityShow(FrameId view, bool applyForm);
// The gamepad became active or idle: the proximity list follows it.
void GmViewOnGamepadActive(FrameId view, bool active);
