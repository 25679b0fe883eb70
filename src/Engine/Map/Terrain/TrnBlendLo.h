// The low-quality blend: chunks that are not high-detail get one DXT1 ground texture, 1024 >>
// texLevel texels square with its whole chain of levels, blended block by block from the
// tiles' mask images (TrnTile.h) without decoding a pixel. Each tile stacks the cell of its
// base variant and one cell per further group of corners (at most three layers). Texture
// phase 3 blends levels texLevel .. 3 of the tile textures in bands of tile rows (1, 4, 16
// or 32 rows, about 1000 units each), every level from the same chunk seed; phase 4 makes
// the remaining levels by downsampling. A step that does not fit the frame's allowance does
// not run and keeps its place. Corner-order bytes (the corners in rising priority, two bits
// each from the lowest) are shared with the high-quality blend and cached per chunk.
#pragma once

#include <cstdint>

#include "Engine/Map/Terrain/TrnTerrain.h"

inline constexpr uint32_t TILE_LEVELS = 4;
inline constexpr int32_t TRN_BLEND_STEP_COST = 1000;
inline constexpr int32_t TRN_BLEND_MIPS_COST = 265;

// The tile types at the four corners of tile (x, y): (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1).
void TrnTileCornerTiles(const CTerrain* terrain, uint32_t x, uint32_t y, uint8_t tiles[4]);
// The tile's fixed 2-bit variant.
uint32_t TrnTileVariant(const CTerrain* terrain, uint32_t x, uint32_t y);
// Fills the corner-order bytes of a chunk's 32 × 32 tiles unless they are cached.
void TrnTexSortCorners(CTrnTex* tex, const CTerrain* terrain, Coord2u chunk);
// Texture phase 3 for the texture task at the head of its queue; false (nothing done) when
// the allowance is below the step's cost, else the cost is taken from it.
bool TrnTexBlendLoStep(CTrnTex* tex, CTerrain* terrain, int32_t* allowance);
// One tile at blend level b into a × a output blocks, rows rowWidth blocks apart.
void TrnTexBlendLoCell(CTrnTex* tex, const CTerrain* terrain, uint32_t level, const uint8_t cornerTiles[4],
                       uint8_t cornerOrder, Coord2u cellDims, uint32_t cellBlocks, uint32_t rowWidth,
                       uint32_t fixedVariant, uint8_t* output);
// Texture phase 4: the chunk image's levels past the blended ones, each downsampled from the
// one above; false when the allowance is below its cost.
bool TrnTexBlendLoMips(CTrnTex* tex, CTerrain* terrain, int32_t* allowance);
