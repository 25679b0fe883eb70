// The colour picker: a grid of colour swatches (item dyes or guild colours) from which the
// player picks one; the picked index goes to the parent as notification 7. Each swatch is a
// radio-like button that grows a little while hovered, focused, pushed or checked.
// Policies: the swatches' colour images are tinted from one shared mask of the class's art
// (made on first use, released at frame-system shut-down); a picker owns its image list.
#pragma once

#include <cstdint>

#include "Engine/Frame/FrApi.h"

// Create parameter (required).
struct GmCtlColorPickParam {
    const uint32_t* colors;  // packed colour words
    uint32_t paletteKind;    // 0 item colours, else guild colours
    uint32_t blankFirst;     // non-zero: swatch 0 shows no colour
    uint32_t colorCount;
    uint32_t rowCount;
    uint32_t selection;  // GM_CTL_COLOR_NONE for none
};
// Data of GM_CTL_COLOR_MSG_SET_COLORS (same count as at creation).
struct GmCtlColorSet {
    const uint32_t* colors;
    uint32_t selection;
};

inline constexpr uint32_t GM_CTL_COLOR_NONE = 0xFFFFFFFF;

enum : uint32_t {
    GM_CTL_COLOR_MSG_GET_SELECTION = 84,  // result: uintptr_t index
    GM_CTL_COLOR_MSG_SET_SELECTION = 85,  // data: the index (below the count)
    GM_CTL_COLOR_MSG_SET_COLORS = 86,     // data: const GmCtlColorSet*
};
inline constexpr uint32_t GM_CTL_COLOR_NOTIFY_PICKED = 7;  // data: the index

// Swatch control message from the picker: data const GmCtlColorSwatchImages*.
inline constexpr uint32_t GM_CTL_COLOR_SWATCH_MSG_SET_IMAGES = 95;

inline constexpr float GM_CTL_COLOR_SCALE_REST = 0.85f, GM_CTL_COLOR_SCALE_LIT = 1.0f;
inline constexpr float GM_CTL_COLOR_SMOOTH_SECONDS = 0.075f;

uintptr_t GmCtlColorPickProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlColorSwatchProc(const FrameMsgHdr* hdr, void* data, void* result);
uintptr_t GmCtlColorSwatchButtonProc(const FrameMsgHdr* hdr, void* data, void* result);

// One critically damped step of a swatch's scale towards target over dt seconds.
void GmCtlColorSmooth(float target, float dt, float* current, float* velocity);
// The grid: the side of a swatch in an area of size, and the lower-left corner of swatch i.
float GmCtlColorSide(Coord2f size, uint32_t count, uint32_t rows);
Coord2f GmCtlColorCell(Coord2f size, uint32_t count, uint32_t rows, uint32_t index);
