// ATEX and ATTX texture files: the blocks of a DXT-family image, level by level, with a
// coding that removes the commonest uniform blocks (transparent blocks, blocks of one alpha,
// blocks of one colour) and stores the other block halves raw and planar. ATTX also leaves
// out the two-block border of each 128 x 128 tile of a 256 x 256 DXT2/DXT3 terrain sheet,
// rebuilt by mirroring. Downloaded files are outside input: the header reader refuses every
// malformed record chain, and the level reader reads missing bits and words as zero, never
// past a record.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

#include <cstdint>

inline constexpr uint32_t ATEX_FLAG_TRANSPARENT = 0x01;
inline constexpr uint32_t ATEX_FLAG_ALPHA4 = 0x02;
inline constexpr uint32_t ATEX_FLAG_ALPHA8 = 0x04;
inline constexpr uint32_t ATEX_FLAG_COLOR = 0x08;
inline constexpr uint32_t ATEX_FLAG_BORDERS = 0x10;

// 1 for an ATEX or ATTX file with its format, dims and the number of level records it holds.
uint32_t ImgAtexReadHeader(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels);
// Decodes the first levels records into image bits; palette must be null. 0 (nothing
// trustworthy written) when a record is not where the header reader found it.
uint32_t ImgAtexRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims, uint32_t levels,
                     void* const* bits, uint32_t* palette);
// Writes a whole file with the magic "ATEX" or "ATTX"; 0 for a format that is not block
// compressed, a dimension of 65536 or more, or no levels.
uint32_t ImgAtexEncode(const void* const* bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                       const char* magic, TArray<uint8_t>* sink);
uint32_t ImgAtexWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                      uint32_t levels, TArray<uint8_t>* sink);
uint32_t ImgAttxWrite(const void* const* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
                      uint32_t levels, TArray<uint8_t>* sink);

// Work carried between the steps of ImgAtexBuildMips.
struct ImgAtexMipState;
// Completes the mip chain of a one-level ATEX file (or a DXTN file of any levels) and writes
// it into the sink as ATEX. With state, one step per call: 1 while work remains (the state is
// made on the first call), then the writer's result with the state freed and cleared. 0 (and
// the state freed) when the data cannot be decoded or holds several levels of another format.
uint32_t ImgAtexBuildMips(uint32_t bytes, const void* data, TArray<uint8_t>* sink, ImgAtexMipState** state);
