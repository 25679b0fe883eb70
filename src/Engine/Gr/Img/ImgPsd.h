// PSD files as their flattened composite only: one level, 8 bits per channel, grey, indexed
// or RGB with an optional alpha channel. Layers, resources and profiles are skipped on
// reading and left empty on writing. Grey files read their first plane; planes, rows and
// palettes that reach past the data, and coded rows that decode past their width, are
// refused (header reader result 0), never read or written past.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

uint32_t ImgPsdReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels);
// Fills level 0 (levels must be 1) and, when asked, the palette.
uint32_t ImgPsdRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                    void* const* bits, uint32_t* palette);
// One level of ARGB 8888, RGB 888, L 8 or P 8; else 0.
uint32_t ImgPsdWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                     uint32_t levels, TArray<uint8_t>* sink);
