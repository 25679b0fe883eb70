// Vertex light intensity: one byte per vertex, 255 full light, from the four triangle normals
// around the vertex and the sun's direction (y always 0), 1 − (1 − d)⁴ of the lit fraction d.
// The table-based reciprocal square root is used everywhere, so the bytes made at expansion
// and by a relight are identical.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Map/Terrain/TrnMap.h"

// Intensity of the vertex c from its upper, left, right and lower neighbours.
uint8_t TrnVertexIntensity(const Coord3f& up, const Coord3f& left, const Coord3f& c, const Coord3f& right,
                           const Coord3f& down, const Coord3f& lightDir);
// Every vertex of a W × H row-major grid; a neighbour outside the grid is the vertex itself.
void TrnIntensityGrid(uint32_t width, uint32_t height, const float* heights, const Coord3f& lightDir, uint8_t* out);
// Copies dims.x × dims.y heights from chunk order (32 rows of 32 per chunk) to rows.
void TrnChunkOrderToRows(Coord2u dims, const void* samples, float* rows);
// Appends the intensity of W × H heights given in chunk order, in chunk order.
// The samples are bytes of the output's own buffer at expansion, so they may be unaligned.
void TrnIntensityCompute(Coord2u dims, const Coord3f& lightDir, const void* samples, TArray<uint8_t>* output);
// Rewrites the intensity map over a vertex rectangle from the height map.
void TrnTexRelightRect(CTrnTex* tex, CTerrain* terrain, const TrnRect& rect);
