// Bicubic scaling of ARGB 8888 images (rows top to bottom, no padding) with a four-by-four
// cubic convolution of caller-chosen sharpness s (the kernel with parameter -s; 1.0 is what
// mip completion uses). The source tiles: taps past an edge wrap to the opposite edge.
// Where the result is partly transparent, colour is weighted by alpha, so invisible pixels
// do not bleed into visible ones. Sums are single precision, row by row, left to right.
// Exact halving of power-of-two dims takes a fast path with constant weights. The caller
// provides both buffers; nothing allocates.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// Fills dest (destDims) from source (sourceDims); all dims nonzero.
void ImgScaleBicubic(uint32_t* dest, const Coord2u& destDims, const uint32_t* source, const Coord2u& sourceDims,
                     float sharpness);
