// The light texture of a chunk: 256 >> texLevel texels square, whose alpha is the darkness of
// the ground and whose colour is the shadow colour. Texture phase 1 unpacks the chunk's shadow
// bitmap; phase 2 shades the tiles a band of rows at a time (the vertex intensities
// interpolated over two planes per tile, then darkened by a weighted count of the shadow bits
// around each texel) and finally encodes the image with all its levels as DXT5, each level's
// input written in place over the one before, so one 64 KB buffer serves the whole chunk.
// Steps that do not fit the frame's allowance do not run and keep their place.
#pragma once

#include <cstdint>

#include "Engine/Map/Terrain/TrnTerrain.h"

inline constexpr int32_t TRN_SHADOW_STEP_COST = 300;
inline constexpr uint32_t TRN_LIGHT_ENCODE_STEP = 0x10000;

// What a tile shader works on: the fill value of shadow, the four corner intensities (x, y),
// (x + 1, y), (x, y + 1), (x + 1, y + 1), the texture level, the tile's first shadow byte (rows
// TRN_SHADOW_STRIDE apart) and its first texel (rows stride apart).
struct TrnTileShaderContext {
    uint32_t fill = 0;
    uint32_t i00 = 0, i10 = 0, i01 = 0, i11 = 0;
    uint32_t level = 0;
    const uint8_t* shadow = nullptr;
    uint8_t* output = nullptr;
    uint32_t stride = 0;
};

// Phase 1 for the texture task at the head of its queue; false (nothing done) when the
// allowance is below its cost. A shadow record that does not decode lights the chunk without
// shadow and logs once.
bool TrnTexShadowStep(CTrnTex* tex, CTerrain* terrain, int32_t* allowance);
// Phase 2: the rows steps, then the encode step, as the task's step says.
bool TrnTexLightStep(CTrnTex* tex, CTerrain* terrain, int32_t* allowance);
// One band of tile rows of the chunk into the light buffer.
bool TrnTexLightRows(CTrnTex* tex, CTerrain* terrain, Coord2u coord, ITerrain::Task* task, int32_t* allowance);
// The DXT5 image of every level into m_lightMap; the task moves on to phase 5 (high-detail
// chunks) or 3.
bool TrnTexLightEncode(CTrnTex* tex, CTerrain* terrain, ITerrain::Task* task, int32_t* allowance);

// The tile shaders of levels 0..3 (8 × 8 down to 1 × 1 texels per tile).
void TrnTexShadeLevel0(const TrnTileShaderContext& context);
void TrnTexShadeLevel1(const TrnTileShaderContext& context);
void TrnTexShadeLevel2(const TrnTileShaderContext& context);
void TrnTexShadeLevel3(const TrnTileShaderContext& context);
// The n × n texels of a tile interpolated from its corners over two planes split along the
// diagonal from corner (x + 1, y) to corner (x, y + 1).
void TrnTexLightPlanes(const TrnTileShaderContext& context, uint32_t n);
