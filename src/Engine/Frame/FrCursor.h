// The mouse cursor: one of FRAME_CURSORS standard cursors or a frame's own image, chosen by
// the frame under the mouse (the cursor owner) or, with no owner, by the non-client area.
// The device's hardware cursor shows it when the adapter has one; otherwise a software
// cursor model is drawn on top of every frame. Visibility is a counted show and hide. Every
// standard cursor starts as the built-in arrow. Frame system thread only; misuse is fatal.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>
#include <string>

using HGrTexture = struct HandleRec*;

inline constexpr uint32_t FRAME_CURSORS = 6;
// Standard cursors the non-client area uses.
inline constexpr uint32_t FRAME_CURSOR_ARROW = 0;
inline constexpr uint32_t FRAME_CURSOR_SIZE_WE = 2;
inline constexpr uint32_t FRAME_CURSOR_SIZE_NS = 3;
inline constexpr uint32_t FRAME_CURSOR_SIZE_NESW = 4;
inline constexpr uint32_t FRAME_CURSOR_SIZE_NWSE = 5;
// Side of every cursor image in texels.
inline constexpr uint32_t FRAME_CURSOR_SIDE = 32;

// The image of a standard cursor, for every later use of it.
void FrameSetStandardCursorArt(uint32_t cursor, const char16_t* filename, Coord2u hotSpot);
// The frame's own cursor becomes a copy of a standard cursor.
void FrameSetCursor(FrameId frameId, uint32_t cursor);
// The frame's own cursor takes the image of a file or a texture (hot spot kept).
void FrameSetCursorFile(FrameId frameId, const char16_t* filename);
void FrameSetCursorTexture(FrameId frameId, HGrTexture texture);
// The frame's own cursor takes a file's image and hot spot, and shows at once.
void FrameSetCursorArt(FrameId frameId, const char16_t* filename, Coord2u hotSpot);
// Drops the frame's own cursor.
void FrameClearCursor(FrameId frameId);
// The file the frame's own cursor last took its image from by name; empty when the frame
// has no cursor of its own or took a standard cursor's or a texture's image since.
std::u16string FrameGetCursorFile(FrameId frameId);
// Counted: non-zero shows, zero hides; shown while shows keep up with hides.
void FrameShowCursor(uint32_t show);
bool FrameIsCursorShown();
