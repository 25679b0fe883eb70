// The map image control: a map's picture (the region picture its loading screen shows),
// scaled down to fit inside the control and centred. The observer card shows the map of the
// selected game with it.
// Policies:
// - A map id outside the mission table, or CONST_MAPS, shows nothing; a bad id is logged.
// - Each control holds its own image list of the one picture; the archive's texture cache
//   shares the art between them.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

inline constexpr uint32_t UI_MAP_IMAGE_MSG_SET_MAP = 84;  // data: the map id (CONST_MAPS: none)
inline constexpr int32_t UI_MAP_IMAGE_CHILD_PICTURE = 0;   // a UiCtlFitImageProc in its fit mode

// Base CtlDefProc; the picture is its child.
uintptr_t UiMapImageProc(const FrameMsgHdr* hdr, void* data, void* result);
// The picture's file id of a map; 0 for none.
uint32_t UiMapImageFile(uint32_t mapId);
