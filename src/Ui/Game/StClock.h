// The status clock under the game view's status area (frame "StClock"): the time of day,
// redrawn every second, as the local time, the server's time in universal form, or
// nothing, as the player's clock preference says (any other value shows nothing).
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr int32_t ST_CLOCK_CHILD_TEXT = 0;
inline constexpr uint32_t ST_CLOCK_TIMER = 0;
enum : uint32_t {
    ST_CLOCK_MODE_NONE = 0,
    ST_CLOCK_MODE_LOCAL = 1,
    ST_CLOCK_MODE_SERVER = 2,
};

uintptr_t StClockProc(const FrameMsgHdr* hdr, void* data, void* result);
