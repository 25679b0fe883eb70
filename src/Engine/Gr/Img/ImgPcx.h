// PCX and DCX image files. PCX holds one 8-bit paletted, 8-bit grey or 24-bit image coded
// in byte runs; DCX is a container of PCX pages, read here as the mip levels of one image
// (page k is level k, each page half the size of the one before). Readers take the whole
// file in memory and refuse anything malformed (header reader result 0); rows never read
// past the data, and data that runs out decodes as zero bytes. Writers fill a growable
// byte array (the sink) from its start and trim it to the bytes written.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// 1 for a PCX file this engine reads (levels 1), with its format and dims; else 0.
uint32_t ImgPcxReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels);
// Decodes a PCX file accepted by ImgPcxReadHeader into level 0 of bits (levels must be 1)
// and, for P 8, its palette as 256 opaque ARGB 8888 entries. Returns 1.
uint32_t ImgPcxRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                    void* const* bits, uint32_t* palette);
// Writes one level of RGB 888, L 8 or P 8 as a PCX file; 0 for anything else.
uint32_t ImgPcxWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                     uint32_t levels, TArray<uint8_t>* sink);

// 1 for a valid DCX file (levels = pages), with page 0's format and dims; else 0.
uint32_t ImgDcxReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels);
// Reads page k into level k; the palette is the last page's. Returns 1.
uint32_t ImgDcxRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                    void* const* bits, uint32_t* palette);
// Writes levels 1 to 1024 as DCX pages; 0 when a page cannot be written.
uint32_t ImgDcxWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                     uint32_t levels, TArray<uint8_t>* sink);
