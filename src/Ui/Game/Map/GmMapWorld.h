// The full-screen world map (child 145 of the game view).
// For now a plain frame that takes its create parameter and draws nothing; the window's own
// behaviour comes with it.
#pragma once

#include "Engine/Frame/FrApi.h"

uintptr_t GmMapWorldProc(const FrameMsgHdr* hdr, void* data, void* result);

// Mission client data words of a map: its rectangle inside the world map, in world-map
// texels (x0, y0, x1, y1), while in an outpost and in a game map, and its own minimap image.
inline constexpr uint32_t GM_MAP_WORD_OUTPOST_RECT = 18;
inline constexpr uint32_t GM_MAP_WORD_GAME_RECT = 22;
inline constexpr uint32_t GM_MAP_WORD_MINIMAP = 26;
inline constexpr uint32_t GM_MAP_FLAG_ALL_MARKERS = 0x40000;
