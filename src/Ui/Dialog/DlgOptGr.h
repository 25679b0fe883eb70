// The graphics options page: display mode and resolution, refresh rate, anti-aliasing,
// interface text size, DPI scaling and one overall quality slider, with the advanced panel
// below them. Policies:
// - A display change goes to the device at once. One that the player must confirm (a new
//   full-screen size or refresh rate, or a switch into full screen) opens the time-out
//   dialog as child 8; unless the player keeps it within 15 seconds, the lists go back to
//   the last kept choices and those are applied again.
// - A change the device refuses is undone and the restart notice (child 9) says so; when
//   the kept settings are refused too, the player is alerted and the program quits.
// - Full-screen entries come from the display modes of at least 24 bits and 800 x 600, one
//   per size with its refresh rates ascending; the three windowed entries have none.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

enum : int32_t {
    DLG_OPT_GR_ADVANCED = 0,
    DLG_OPT_GR_CONFIRM = 8,  // the time-out dialog, while it is open
    DLG_OPT_GR_RESTART = 9,  // the restart notice, while it is open
    DLG_OPT_GR_HEADER = 10,
    DLG_OPT_GR_RESOLUTION = 11,
    DLG_OPT_GR_REFRESH = 12,
    DLG_OPT_GR_MULTISAMPLE = 13,
    DLG_OPT_GR_QUALITY = 14,
    DLG_OPT_GR_SCALE = 15,
    DLG_OPT_GR_DPI_SCALING = 16,
};

// Seconds the player has to keep a display change.
inline constexpr uint32_t DLG_OPT_GR_CONFIRM_SECONDS = 15;
// The text size list's automatic item.
inline constexpr uint32_t DLG_OPT_GR_TEXT_SIZE_AUTO = 0xFFFFFFFF;

uintptr_t DlgOptGraphicsProc(const FrameMsgHdr* hdr, void* data, void* result);
