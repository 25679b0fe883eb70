// TGA files, one level: colour-mapped, true-colour and grey images, raw or run-length coded,
// any of the four orientations, with the version-2 footer honoured when present. The writer
// codes runs when that is smaller and always appends the footer. Readers refuse quietly what
// they cannot read; pixel data is never read past the terminator (coded data that ends early
// leaves the rest of the image zero).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

uint32_t ImgTgaReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels);
// Fills level 0 (levels must be 1) and, when asked, the 256-entry palette.
uint32_t ImgTgaRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                    void* const* bits, uint32_t* palette);
// One level of ARGB 8888, ARGB 1555, RGB 888, RGB 555, L 8, A 8 or P 8; else 0.
uint32_t ImgTgaWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                     uint32_t levels, TArray<uint8_t>* sink);
