// The tip frame: a light frame for a small box inside a window (frame art, an optional
// colour fill and an optional close button), the lighter sibling of the dialog frame.
// Windows add it with FrameAddClass (frame, UiCtlTipProc, flags) or name it as their base.
// It keeps no instance: its state is its class flags and its param slot, which holds an
// ARGB fill colour (0 at creation).
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

// Class flag: a close button in the top-right corner (hit code 2).
inline constexpr uint32_t UI_TIP_FLAG_CLOSE = 0x1;

// Control message UI_DLG_MSG_SET_COLOR (UiCtlDlg.h) sets the fill colour; the same colour
// again does nothing.
uintptr_t UiCtlTipProc(const FrameMsgHdr* hdr, void* data, void* result);
// The frame art for a fill colour: the coloured frame when the colour shows.
uint32_t UiCtlTipArt(uint32_t color);
