// The touch stick: a press on the region (by touch or mouse) puts a stick there, a 60 x 60
// base with a knob; dragging moves the knob within the base and the region reports the
// direction and a curved magnitude to its parent, which moves the character. One pointer
// holds the stick at a time; other pointers are ignored until it is released.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Frame/FrApi.h"

#include <cstdint>

// The stick's curve: mode 1 scales the direction by length^exponent; any other mode reports
// the direction itself.
struct GmCtlVirtualJoystickParams {
    uint32_t mode;
    float exponent;
};
inline constexpr GmCtlVirtualJoystickParams GM_JOYSTICK_DEFAULTS = {1, 3.0f};
inline constexpr float GM_JOYSTICK_RADIUS = 30;  // frame units of full deflection
inline constexpr float GM_JOYSTICK_SIZE = 60;
inline constexpr int32_t GM_JOYSTICK_CHILD_STICK = 1;

// Control message of the region (data: pointer to bool) and of the stick (data: a
// FrameMouseMsg whose x, y are the motion).
inline constexpr uint32_t GM_JOYSTICK_MSG_ENABLE = FRAME_MSG_EX;
inline constexpr uint32_t GM_JOYSTICK_MSG_MOVE = FRAME_MSG_EX;
// Notifications to the region's parent: the stick held (data: pointer to uint32_t 1) or
// released (0), and every accepted move (data: GmCtlVirtualJoystickValue).
inline constexpr uint32_t GM_JOYSTICK_NOTIFY_MOVE = 7;
inline constexpr uint32_t GM_JOYSTICK_NOTIFY_HELD = 8;

struct GmCtlVirtualJoystickValue {
    Coord2f stick;   // offset / radius, at most length 1
    Coord2f output;  // after the curve
};

// The region (create parameter: optional GmCtlVirtualJoystickParams).
uintptr_t GmCtlVirtualJoystickProc(const FrameMsgHdr* hdr, void* data, void* result);
// The stick, child GM_JOYSTICK_CHILD_STICK of the region.
uintptr_t GmCtlVirtualJoystickStickProc(const FrameMsgHdr* hdr, void* data, void* result);
void GmCtlVirtualJoystickSetEnabled(FrameId region, bool value);
// The stick's value after a total offset (the curve of the parameters).
GmCtlVirtualJoystickValue GmCtlVirtualJoystickStickMove(Coord2f offset, const GmCtlVirtualJoystickParams& params);
