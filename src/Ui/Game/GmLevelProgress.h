// The level progress bar: how far the player's experience has come within the current
// level, with the level as its text. Horizontal or vertical by its shape; while attribute
// points wait to be spent a reminder opens beside it, on the side facing the middle of the
// screen. A click on the bar targets the player's own character.
#pragma once

#include "Engine/Frame/FrApi.h"

#include <cstdint>

inline constexpr int32_t LEVEL_PROGRESS_CHILD_TIP = 0;
inline constexpr int32_t LEVEL_PROGRESS_CHILD_BAR = 1;

uintptr_t GmLevelProgressProc(const FrameMsgHdr* hdr, void* data, void* result);

// The bar's value and maximum for experience within [start, term]: experience - start of
// term - start, or a full bar (1 of 1) outside the band.
void GmLevelProgressFill(uint32_t experience, uint32_t start, uint32_t term, uint32_t* value, uint32_t* maximum);
// The bar's size in an area of width x height: a band 0.08 of the long side (at least 4,
// at most the short side) across the long side.
Coord2f GmLevelProgressMeasure(float width, float height);
// Where the reminder of size tip goes beside a bar of size bar: its rectangle's origin and
// width, from the bar's placement flags.
struct GmLevelProgressTipPlace {
    float x, y, width;
};
GmLevelProgressTipPlace GmLevelProgressPlaceTip(Coord2f bar, Coord2f tip, bool vertical, bool lower, bool right);
