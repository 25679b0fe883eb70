// Colour ramps of the glyph converters: for a pixel format, a text colour and the font's
// grey levels, 17 rows of 256 device pixels. Row 0 (FONT_RAMP_NORMAL) maps coverage to a
// pixel; row k + 1 (from FONT_RAMP_BLENDED_BLACK) is the text colour over a black backdrop
// whose strength is the ramp alpha of coverage 16k (shadows, outlines, halos). Ramps are
// cached by their key, aged once per present and freed after 6001 presents unused.
// Frame (device) thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t FONT_RAMP_NORMAL = 0;
inline constexpr uint32_t FONT_RAMP_BLENDED_BLACK = 256;
inline constexpr uint32_t FONT_RAMP_ROWS = 17;

// (pixel format, ARGB 8888 colour) -> device pixel.
using FntPixelFunc = uint32_t (*)(uint32_t format, uint32_t argb);

// The callback of ramps built from now on (null: the ARGB value itself).
void FntColorSetPixelFunc(FntPixelFunc func);
// The ramp (17 x 256 entries) of the key, cached; its age becomes 0. alphaRange (e0, e1) and
// shadeRange (g0, g1) are grey levels; g0 must not be 0.
const uint32_t* FntColorGet(uint32_t format, uint32_t colour, const uint8_t alphaRange[2],
                            const uint8_t shadeRange[2]);
// all false: every ramp ages by one present and those reaching 6001 are freed; all true:
// every ramp is freed.
void FntColorAge(bool all);
// Ramps in the cache.
uint32_t IFntColorGetCount();
