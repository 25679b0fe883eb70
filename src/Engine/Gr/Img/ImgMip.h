// Mip-map generation: fills the smaller levels of an image from the larger ones, each
// level from the one before it, halving every axis longer than one pixel. Every filter is
// a box filter written for its format's own bit layout (no level is converted to filter
// it): graded alpha averages colour weighted by alpha, one-bit alpha averages the opaque
// samples only, formats without alpha take rounded averages, and the DXT formats decode
// the source blocks, filter the pixels and encode each destination block again.
// One filter per format, registered once on first use; no filter exists for P 8 (fatal),
// R 32F, VU 88, DXTN, INTZ and UV 88 (their missing levels are left as they are and the
// first such call is logged). No locks, no allocation; calls may run on any thread.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// Writes levels levelsProvided .. levelsRequested - 1 of an image from level
// levelsProvided - 1 on; levels is the level table, dims the dims of level 0, pitches null
// or one row pitch per level (0 = packed; for DXT formats the bytes between rows of blocks).
// Every shrunk axis must be even or 1, and levelsRequested at most the full chain.
void ImgMipGenerate(void* const* levels, uint32_t format, const Coord2u& dims, const uint32_t* pitches,
                    uint32_t levelsProvided, uint32_t levelsRequested);
// The alpha-weighted average of two or four ARGB 8888 pixels.
uint32_t ImgMipAverage2(uint32_t a, uint32_t b);
uint32_t ImgMipAverage4(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// The colour of an ARGB 8888 pixel divided by its alpha (truncating, at most 255); alpha 0
// leaves the pixel as it is.
uint32_t ImgUnpremultiply(uint32_t pixel);
