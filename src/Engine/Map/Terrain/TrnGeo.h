// Chunk geometry: the build task turns a chunk's heights into vertices and a geoset, the
// decimate task adds an index list and the texture task a material; when a generation ends
// all of them are installed into the chunk's model in one step. Normal chunks share one
// 33 × 33 vertex grid stored in vertex order (a coarse index list uses only a prefix); high-
// detail chunks have four vertices per tile carrying the atlas layers of the high-quality
// blend. Also the render list of the visible chunks and the chunk grid display.
#pragma once

#include <cstdint>

#include "Engine/Map/MapWorld.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

inline constexpr uint32_t TRN_FVF = 0x105;     // position, normal, one coordinate set
inline constexpr uint32_t TRN_FVF_HI = 0xF05;  // position, normal, four coordinate sets
inline constexpr uint32_t TRN_HI_VERTICES = 4096;
inline constexpr uint32_t TRN_HI_INDICES = 6144;
inline constexpr uint32_t TRN_MODEL_LAYER = 5;
inline constexpr uint32_t TRN_GRID_EDGE_COLOR = 0x6000FF00;
inline constexpr uint32_t TRN_GRID_MIDDLE_COLOR = 0x600F0FFF;

// Build phase 0 of the head build task: sets a new chunk up and fills its vertices.
void TrnBuildChunkVertices(CTerrain* terrain);
// Build phase 1: error bytes and peaks when the heights changed, then the pending geoset.
void TrnBuildChunkGeoset(CTerrain* terrain);
// The shared normal vertices of a chunk (nothing when they are already cached).
void TrnBuildVertices(CTerrain* terrain, Coord2u chunk);
// The high-detail vertices of a chunk into a new buffer of the update.
void TrnBuildHiVertices(CTerrain* terrain, Coord2u chunk);
// The unnormalised normal at a tile vertex; a missing neighbour is the vertex itself.
Coord3f TrnVertexNormal(const CTerrain* terrain, uint32_t x, uint32_t y);
// Per box 0..340 the vertex-order index of its highest vertex (least z), and the chunk's z range.
void TrnComputePeaks(CTerrain* terrain, Coord2u chunk);
// The peak vertex (vertex-order index) of a box.
uint32_t TrnChunkPeak(const CTrnChunk* chunk, uint32_t box);
// Moves the pending geoset, material and index list into the chunk's model.
void TrnInstallChunk(CTerrain* terrain, CTrnChunk* chunk);
// Builds or drops the chunk's grid model as the terrain's grid display asks.
void TrnUpdateChunkGridModel(CTrnChunk* chunk, const CTerrain* terrain);
