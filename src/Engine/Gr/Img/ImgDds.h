// DDS files: 2D images with their mip levels in the DXT formats (with this engine's own
// "DXTA", "DXTL" and "DXTN"), VU 88, or any packed format whose channel masks match a pixel
// format; cube maps with all six faces. The writer stores 2D images with their levels.
// Readers take the whole file in memory and refuse quietly (result 0) what they cannot read;
// data shorter than the advertised levels shrinks the level count, never reads past the end.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// Kinds of a DDS file.
inline constexpr uint32_t IMG_DDS_2D = 0;
inline constexpr uint32_t IMG_DDS_VOLUME = 1;
inline constexpr uint32_t IMG_DDS_CUBE = 2;

// 1 for a DDS file this engine reads, with its format, dims, level count (what the data
// holds) and kind; else 0.
uint32_t ImgDdsReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels,
                          uint32_t* kind);
// Copies levels of a file accepted by ImgDdsReadHeader into image bits; palette must be null.
uint32_t ImgDdsRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                    void* const* bits, uint32_t* palette);
// Copies six faces of levels each into cube bits; 0 (nothing copied) when the data does not
// hold all six faces.
uint32_t ImgDdsReadLevels(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                          void* const* const* faces);
// Writes a 2D image with its levels; 0 for a paletted format.
uint32_t ImgDdsWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                     uint32_t levels, TArray<uint8_t>* sink);
