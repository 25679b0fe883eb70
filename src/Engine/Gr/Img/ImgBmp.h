// BMP files, one level, rows stored bottom-up: 8-bit paletted (plain or run-length coded),
// 16-, 24- and 32-bit files and bit-field files whose masks match a pixel format. Writers
// store packed colour formats without alpha and P 8 (run-length coded for "rle" when that is
// smaller). The reader refuses quietly what it cannot read (top-down files, sizes beyond the
// data) and never reads past the data; run-length data that runs out reads as zeros.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

uint32_t ImgBmpReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels);
// Fills level 0 (levels must be 1) and, when asked, the 256-entry palette.
uint32_t ImgBmpRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                    void* const* bits, uint32_t* palette);
uint32_t ImgBmpWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                     uint32_t levels, TArray<uint8_t>* sink);
uint32_t ImgBmpRleWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                        uint32_t levels, TArray<uint8_t>* sink);
