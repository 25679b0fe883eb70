// Simple geometry and one-colour resources: a box, a disc, a cylinder and a rectangle as
// geosets or one-submodel models, and textures and materials of one colour (debug shapes,
// markers, interface quads, placeholder materials). Geometry uses vertex format 0x105
// (position, normal, one texture-coordinate set) and 16-bit indices. Bad arguments are fatal.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTexCube.h"

#include <cstdint>

inline constexpr uint32_t GR_BUILD_FVF = 0x105;

// 26 vertices, 48 indices.
HGrGeoset GrBuildBox(const Coord3f& minPoint, const Coord3f& maxPoint);
// A fan of rings + 1 vertices (rings at least 3); layout 1: texture coordinates in [0, 1].
HGrModel GrBuildModelDisc(const Coord3f& centre, float radius, uint32_t rings, uint32_t layout, HGrMaterial material);
// Caps and side of 4 rings + 6 vertices and 12 rings indices between heights[0] and heights[1].
HGrGeoset GrBuildCylinder(const float centre[2], float radius, const float heights[2], uint32_t rings);
HGrModel GrBuildModelCylinder(const float centre[2], float radius, const float heights[2], uint32_t rings,
                              HGrMaterial material);
// Rect (x0, y0, x1, y1) at depth z; layout 1: (0, 1) (0, 0) (1, 1) (1, 0), else +-1.
HGrGeoset GrBuildRect(const float rect[4], float z, uint32_t layout);
HGrModel GrBuildModelRect(const float rect[4], float z, uint32_t layout, HGrMaterial material);

// A 4 x 4 texture of one colour (ARGB) in three levels sharing one DXT block.
HGrTexture GrTextureCreateSolid(uint32_t colour);
HGrTexture GrTextureCreateSolidEx(uint32_t colour, uint32_t textureFlags);
// The same block on every level of all six faces of a 4 x 4 cube.
HGrTextureCube GrTextureCubeCreateSolid(uint32_t colour, uint32_t textureFlags);
// One layer of the solid texture: operation 0 when opaque, 7 otherwise.
HGrMaterial GrMaterialCreateSolid(uint32_t colour);
HGrMaterial GrMaterialCreateSolidEx(uint32_t colour, uint32_t materialFlags, uint32_t textureFlags);
