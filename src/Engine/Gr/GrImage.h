// The renderer's image façade over the image library: reads an image file of any supported
// type from memory or a path, recognising the type by content; writes an image chosen by the
// file name's extension; and whole-image operations (blit with conversion, mips, flip, scale)
// with the checks renderer callers rely on. Images are image-library bits (a level table,
// then the levels); a P 8 image has a separate 256-entry palette. Outside bytes are refused
// with a false result, never read past; broken arguments are fatal.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Img/ImgBlt.h"

#include <cstdint>

void** GrImageAlloc(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t** palette);
// Frees bits from GrImageAlloc or a reader (null: nothing).
void GrImageFree(void* bits);
uint32_t GrImageCalcLevelCount(const Coord2u& dims);

// Decodes a file held in memory. Every output may be null, but not bits when the palette is
// asked for. A paletted image whose palette is not asked for is depalettized (to ARGB 8888
// when any palette entry is not opaque, else RGB 888). False, outputs reset (format 27), for
// no data or data no reader recognises.
bool GrImageReadMemory(uint32_t bytes, const void* data, void*** bits, uint32_t** palette, uint32_t* format,
                       Coord2u* dims, uint32_t* levels);
// GrImageReadMemory of a file's contents; false when it cannot be opened or is empty.
bool GrImageReadFile(const char16_t* path, void*** bits, uint32_t** palette, uint32_t* format, Coord2u* dims,
                     uint32_t* levels);
// True only for a DDS cube map; faces (when asked for) are image-library cube bits.
bool GrImageReadCube(uint32_t bytes, const void* data, void**** faces, uint32_t* format, Coord2u* dims,
                     uint32_t* levels);
// Encodes by the extension of a file name (or a bare extension): atex, attx, bmp, dcx, dds,
// jpg, pcx, psd, raw, rle, tga, compared ignoring ASCII case. The sink is emptied first; any
// other extension returns false and leaves it untouched.
bool GrImageEncodeByExt(const char16_t* name, const void* const* bits, const uint32_t* palette, uint32_t format,
                        const Coord2u& dims, uint32_t levels, TArray<uint8_t>* sink);
// GrImageEncodeByExt with the palette check and levels clamped to the chain (0: the chain).
bool GrImageWriteMemory(TArray<uint8_t>* sink, const char16_t* name, const void* const* bits, const uint32_t* palette,
                        uint32_t format, const Coord2u& dims, uint32_t levels);

// Encodes by the path's extension and writes the file; false when encoding fails or the file
// cannot be created.
bool GrImageWriteFile(const char16_t* path, const void* const* bits, const uint32_t* palette, uint32_t format,
                      const Coord2u& dims, uint32_t levels);

// A rectangle blit with the block and power-of-two checks; levels 0: as many as both hold.
void GrImageBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat, const Coord2u& destPos,
                const Coord2u& destDims, const void* const* sourceBits, const uint32_t* sourcePalette,
                uint32_t sourceFormat, const Rect2u& sourceRect, const Coord2u& sourceDims, uint32_t levels,
                uint32_t flags);
// Converts every level (up to levels when not 0) between formats.
void GrImageBltAll(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                   const void* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
                   const Coord2u& dims, uint32_t levels, uint32_t flags);
// Fills levels provided .. wanted - 1 (0: the chain) by bicubic halving through ARGB 8888.
void GrImageGenerateMips(void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                         uint32_t provided, uint32_t wanted, float sharpness);
// Flips levels (0: all) in place; flag 1 horizontal, 2 vertical.
void GrImageFlip(void* const* bits, uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t flags);
// Scales level 0 of source into level 0 of dest, bicubic with the sharpness.
void GrImageScale(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat, const Coord2u& destDims,
                  const void* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
                  const Coord2u& sourceDims, float sharpness);

struct ImgAtexMipState;
// An ATEX file (more than 3 bytes starting "ATEX") decoded as GrImageReadMemory does; else 0.
uint32_t GrImageReadAtex(uint32_t bytes, const void* data, void*** bits, uint32_t* format, Coord2u* dims,
                         uint32_t* levels);
// ImgAtexBuildMips for data starting "ATEX"; else 0.
uint32_t GrImageAtexBuildMips(uint32_t bytes, const void* data, TArray<uint8_t>* sink, ImgAtexMipState** state);
