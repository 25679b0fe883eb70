// The frame content models: flat renderer models in a frame's local units (y up) — a
// textured quad, a quad of a sub-image of an art file, a nine-grid of an art file and a
// patterned outline. Each model holds the only references to its geoset and material
// (the caller owns the model). Art files share one texture per name ignoring case until
// FrModelRelease. The geometry builders are separate so that their numbers can be checked.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

// Position (z = 0) and one texture coordinate pair: GR_FVF_POSITION | GR_FVF_TEXCOORD0.
struct FrModelVertex {
    float x, y, z, u, v;
};
inline constexpr uint32_t FR_MODEL_FVF = 0x101;
inline constexpr uint32_t FR_MODEL_OWNER_TAG = 0x66726D65;  // 'frme'
inline constexpr uint32_t FR_MODEL_RENDER_LAYER = 6;

// ---- Geometry ----
// Corners (x0,y0) (x1,y0) (x0,y1) (x1,y1); the top edge (y1) takes the smaller v.
void FrModelQuadVertices(const FrameRect& rect, Coord2f uv0, Coord2f uv1, FrModelVertex out[4]);
extern const uint16_t FR_MODEL_QUAD_INDICES[6];
// The half-texel inset texture rectangle of a sub-image of art of artDims.
void FrModelArtUv(Coord2f artDims, Coord2f imgPos, Coord2f imgDims, Coord2f* uv0, Coord2f* uv1);
// borders: the x0, y0, x1 and y1 sides.
void FrModelNineGridVertices(const FrameRect& rect, const float borders[4], Coord2f artDims, FrModelVertex out[16]);
extern const uint16_t FR_MODEL_NINE_GRID_INDICES[54];
// One row of the outline texture: colour where the pattern's bit is set, else 0.
void FrModelOutlineRow(uint32_t color, uint32_t pattern, uint32_t row[32]);
void FrModelOutlineVertices(const FrameRect& rect, FrModelVertex out[8]);
extern const uint16_t FR_MODEL_OUTLINE_INDICES[12];

// ---- Models and materials ----
// The cached texture of an art file (borrowed; lives until FrModelRelease).
HGrTexture FrModelGetArtTexture(const char16_t* artFilename);
// A one-layer material over the art file's cached texture (one reference for the caller).
HGrMaterial FrModelCreateArtMaterial(const char16_t* artFilename, uint32_t operation, uint32_t flags);
// A one-layer material of one colour whose alpha follows the model's alpha byte, so that
// frame opacity and fades show on it whatever the colour (one reference for the caller).
HGrMaterial FrModelCreateColorMaterial(uint32_t color, uint32_t textureFlags, uint32_t sortOrder);
HGrModel FrModelCreateQuad(const FrameRect& rect, Coord2f uv0, Coord2f uv1, HGrMaterial material);
HGrModel FrModelCreateArtQuad(const FrameRect& rect, const char16_t* artFilename, Coord2f artDims, Coord2f imgPos,
                              Coord2f imgDims, uint32_t operation, uint32_t flags);
HGrModel FrModelCreateNineGrid(const FrameRect& rect, const float borders[4], const char16_t* artFilename,
                               Coord2f artDims, uint32_t operation, uint32_t flags);
HGrModel FrModelCreateOutline(const FrameRect& rect, uint32_t color, uint32_t pattern);
// Releases every cached art texture.
void FrModelRelease();
// Art textures cached now.
uint32_t FrModelGetArtCount();
