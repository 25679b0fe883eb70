// Mip-level arithmetic shared by everything that allocates, reads or writes image levels:
// how many levels an image has and how many bytes one level of a format takes. Level L
// has dims max(1, x >> L) by max(1, y >> L), rounded up to whole blocks. Sizes are size_t
// and checked for overflow; image readers refuse dims above IMG_MAX_DIM, so that every
// level chain of a 2D image fits one heap block.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstddef>
#include <cstdint>

// The largest width or height an image may have (a 16384 x 16384 chain of 32-bit pixels
// is about 1.4 GB).
inline constexpr uint32_t IMG_MAX_DIM = 16384;

// Number of mip levels of dims (both nonzero): one more than the highest bit of the larger
// side, and one more again when that side lies nearer the next power of two.
uint32_t ImgCalcLevelCount(const Coord2u& dims);
// Bytes of one level: its dims rounded up to blockDims (powers of two) times bitCount / 8.
size_t ImgCalcLevelSize(uint32_t bitCount, const Coord2u& blockDims, const Coord2u& dims, uint32_t level);
// ImgCalcLevelSize with the format's bit count and block dims.
size_t ImgCalcFormatLevelSize(uint32_t format, const Coord2u& dims, uint32_t level);
