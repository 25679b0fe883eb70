// Inside the game-styled controls: the drawing steps they share.
#pragma once

#include "Engine/Frame/FrApi.h"

// Sliced art at one-third borders (options 7) on a layer.
void UiCtlAddNineGrid(FrameId frameId, const FrameRect& rect, uint32_t art, Coord2f dims, uint32_t layer,
                      HGrModel* outModel = nullptr);
// The hover glow over rect.
void UiCtlAddHoverGlow(FrameId frameId, const FrameRect& rect, uint32_t layer);
// Writes the insets answer: the x0, y0, x1 and y1 sides.
void UiCtlSetInsets(void* result, float left, float bottom, float right, float top);
// Names base as the class's base procedure (FRAME_MSG_CLASS_CREATE).
void UiCtlSetBase(void* classCreateData, FrameProc base);
// The close button's image for the non-client elements of a paint: 2 pressed, 1 hovered,
// else 0.
uint32_t UiCtlCloseImage(const FramePaintMsg& paint);
// UI_DLG_MSG_SET_COLOR: keeps the ARGB colour in the class's param slot and repaints when
// it changed.
void UiCtlSetParamColor(const FrameMsgHdr* hdr, void* data);
