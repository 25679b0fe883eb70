// Reading one texel's alpha of a DXT5 level at a texture coordinate without decoding the
// whole block (how opaque a texture is at a point). Nearest texel, no filtering or wrapping.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// Alpha 0-255 of the texel at uv (each in [0, 1]) of a DXT5 level whose first block is bits.
uint32_t ImgSampleDxt5Alpha(const void* bits, uint32_t format, const Coord2u* dims, const float* uv);
