// Palette helpers: the inverse palette that maps any RGB 565 colour to the nearest entry of
// a 256-colour ARGB 8888 palette (built by the blit driver for every blit into P 8), and
// the test whether a palette has transparency. Only entries with alpha 128 or more take
// part in colour matching; a palette without any maps every colour to entry 0.
#pragma once

#include <cstdint>

// Bytes of an inverse palette: one index per RGB 565 value, then the index written for a
// transparent pixel (the first entry of the smallest alpha).
inline constexpr uint32_t IMG_PAL_INVERSE_BYTES = 65537;
inline constexpr uint32_t IMG_PAL_TRANSPARENT = 65536;

// A new inverse palette of the 256 entries; free it with ImgPalFreeInverse.
uint8_t* ImgPalBuildInverse(const uint32_t* palette);
// Frees an inverse palette (not null).
void ImgPalFreeInverse(uint8_t* inverse);
// 1 when any of the 256 entries has alpha other than 255, else 0.
uint32_t ImgPalHasAlpha(const uint32_t* palette);
