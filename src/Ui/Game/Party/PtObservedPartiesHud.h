// The observed parties display (child 98 of the game view, observer mode): the rosters of
// the observed game's parties side by side, as many as fit, in the order the character
// client ranks them. The outer frame sticks to the edge of its area nearest the screen
// border; the inner row keeps its parties while the mouse is over it.
#pragma once

#include "Engine/Frame/FrApi.h"

inline constexpr int32_t PT_OBSERVED_CHILD_ROW = 0;
inline constexpr int32_t PT_OBSERVED_ROSTER_CODE = 0x1000000;  // + the team index
inline constexpr float PT_OBSERVED_MIN_WIDTH = 220;            // a roster shows per this much width
inline constexpr float PT_OBSERVED_MEASURE_WIDTH = 280;
inline constexpr float PT_OBSERVED_GAP = 4;

uintptr_t PtObservedPartiesHudProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t PtObservedPartiesProc(const FrameMsgHdr* hdr, void* data, void* result);
