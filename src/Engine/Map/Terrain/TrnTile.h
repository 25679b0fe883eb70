// Tile textures: the up to 63 ground textures a terrain is painted with. A tile
// texture file holds, back to back, the full 256 × 256 DXT3 image (four 128 ×
// 128 variants whose alpha draws a corner shape; "attx" encoding), a chunk
// container of type 7 (chunk 1: the 128 × 128 mask image, chunk 2: the RGB 565
// average colour) and a 12-byte trailer {container offset, 0, "XTTA"}. A plain
// image is converted on first read; the result is written back to the archive
// so the work is paid once per file. Only archive files (names carrying a file
// id) are written back: a plain path is converted at every read. A file that
// carries the trailer still comes from outside: its offset, formats and sizes
// are checked, and anything that does not fit gives the opaque white
// substitute, as a missing file does.
//
// The mask image has one 32 × 32 cell per set of covered corners (bit k =
// corner k; corners 0 = (x, y), 1 = (x + 1, y), 2 = (x, y + 1), 3 = (x + 1, y +
// 1)), the composite of that set's variants, stored mask by mask: at level L a
// cell is a = 8 >> L blocks square and block b of mask m lies at byte (m·a² +
// b)·16 of the level.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

inline constexpr uint32_t HTILE_TEXEL_CX = 256;
inline constexpr uint32_t HTILE_TEXEL_CY = 256;
inline constexpr uint32_t LTILE_TEXEL_CX = 128;
inline constexpr uint32_t LTILE_TEXEL_CY = 128;
inline constexpr uint32_t MAP_TILE_MAX_COUNT = 63;
inline constexpr uint32_t TRN_TILE_TRAILER_MAGIC = 0x41545458;  // "XTTA"
inline constexpr uint32_t TRN_TILE_TRAILER_BYTES = 12;
inline constexpr uint32_t TRN_TILE_RIFF_TYPE = 7;
// A variant turned by 180°: it covers the opposite corners (k becomes 3 − k).
inline constexpr uint32_t TRN_VARIANT_TURNED = 0x8000;
inline constexpr int32_t TRN_VARIANT_NONE = -1;

// The variant, or two drawn one over the other, that cover each set of corners.
struct TrnMaskVariants {
    int32_t first, second;
};
extern const TrnMaskVariants TRN_MASK_VARIANTS[16];

struct HandleRec;

// The record takes a copy of name and reads the file (null: missing); a failed
// read logs and leaves the white substitute.
void TrnTileTextureLoad(CTrnTileTexture* record, const char16_t* name, HandleRec* file);
// A white record named "SolidWhite".
void TrnTileTextureSolidWhite(CTrnTileTexture* record);
// Reads lo, hi and the colour from an open file, converting it first when it
// lacks the trailer; false (record white) on any failure.
bool TrnTileTextureRead(CTrnTileTexture* record, HandleRec* file);
// Converts a plain 256 × 256 DXT3 image into a tile texture file body.
bool TrnTileTextureBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output);
// Opaque white lo and hi, colour 0xFFFF.
void TrnTileTextureMakeSolid(CTrnTileTexture* record);
// Frees the images, leaves the table, frees the name (the record itself is the
// caller's).
void TrnTileTextureFree(CTrnTileTexture* record);

// The conversion's steps: chunk 1 (the mask image) and chunk 2 (the average
// colour) of the container from the full image's 9 levels.
void TrnTileBuildMasks(HandleRec* riff, void* const* hi);
// The 128 × 128 composite of every mask's variants, all levels, cells in image
// layout; turned is the 64 × 64 copy of level 2 with each variant quadrant
// turned by 180°.
void** TrnTileComposeMasks(void* const* hi, void* const* turned);
// Levels 0..3 of the composite in mask-major block order (a new 4-level image).
void** TrnTileMaskRelayout(void* const* composite);
void TrnTileAverageColor(HandleRec* riff, void* const* hi);
