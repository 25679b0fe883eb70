// The terrain's height and shadow codecs.
// Heights are stored chunk by chunk (32 × 32 vertices) in 64 blocks of 4 × 4: a directly
// coded base coefficient and fifteen Huffman-coded details of a two-level integer sum and
// difference transform. Decoding writes each chunk's 4096 bytes (32 rows of 32 floats) in
// chunk order, the layout the terrain's grids import as a copy. Shadows are bitmaps kept
// as byte runs per row: runs alternate between 0-bits and 1-bits, every row starts with
// 0-bits, 255 means 254 bits without a flip.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

inline constexpr uint32_t CHUNK_SIZE = 32;
// Shadow samples of one chunk: rows of bits, and bytes per row.
inline constexpr uint32_t TRN_SHADOW_BITS = 272;
inline constexpr uint32_t TRN_SHADOW_STRIDE = 34;
inline constexpr uint32_t TRN_SHADOW_BYTES = TRN_SHADOW_BITS * TRN_SHADOW_STRIDE;

// Appends dims.x × dims.y heights (floats) decoded from [*position, end) and moves
// *position past the bytes used; false on corrupt data, with output as it was.
bool TrnHeightDecode(Coord2u dims, const uint8_t** position, const uint8_t* end, TArray<uint8_t>* output);
// Run bytes of a bitmap, at most capacity of them stored; returns the count stored.
uint32_t TrnShadowCompress(const uint8_t* bitmap, uint32_t bitsPerRow, uint32_t rowStride, uint32_t rows,
                           uint32_t capacity, uint8_t* output);
// Rebuilds a bitmap from run bytes; false when a row's runs miss its width or run out.
bool TrnShadowDecompress(uint32_t runBytes, const uint8_t* runs, uint8_t* bitmap, uint32_t bitsPerRow,
                         uint32_t rowStride, uint32_t rows);
