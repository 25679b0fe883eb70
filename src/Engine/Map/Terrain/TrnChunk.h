// Chunk records: the chunk manager finds or makes the record of a chunk coordinate, recycles
// the records of released chunks (oldest first, peak block kept) and owns the pool of chain
// nodes the box chains draw from, so the steady-state level-of-detail work allocates nothing.
// Also here: the query scratch stacks and the quad index table of the chunk geometry.
#pragma once

#include <cstdint>

#include "Engine/Map/Terrain/TrnTerrain.h"

inline constexpr uint32_t TRN_STACK_SLOTS = 4;
inline constexpr uint32_t TRN_STACK_BYTES = 16376;
inline constexpr uint32_t TRN_QUADS = 1024;

void TrnChunkMgrCreate(CTrnChunkMgr* mgr, Coord2u dims);
// Frees every record, live or released, and the node pool.
void TrnChunkMgrDestroy(CTrnChunkMgr* mgr);
// The chunk's record, made (or taken back from the released list) and reset when the slot is empty.
CTrnChunk* TrnChunkGet(CTrnChunkMgr* mgr, Coord2u coord);
// The chunk's record, or null when it has none.
CTrnChunk* TrnChunkFind(const CTerrain* terrain, Coord2u coord);
// Releases the chunk's resources and moves its record to the released list.
void TrnChunkRelease(CTrnChunkMgr* mgr, Coord2u coord);

void TrnChunkSetCoord(CTrnChunk* chunk, Coord2u coord, const float rect[4]);
void TrnChunkSetCornerHeights(CTrnChunk* chunk, float h0, float h1, float h2, float h3);
// The setters keep a duplicate of the handle and close the one they replace.
void TrnChunkSetGeoset(CTrnChunk* chunk, HandleRec* geoset);
void TrnChunkSetMaterial(CTrnChunk* chunk, HandleRec* material);
void TrnChunkSetLightTexture(CTrnChunk* chunk, HandleRec* texture);

// Scratch buffers of TRN_STACK_BYTES for the queries, one per slot.
void TrnChunkStackCreate(uint32_t index);
uint8_t* TrnChunkStackGet(uint32_t index);
void TrnChunkStackFree(uint32_t index);

// Six indices per quad k: 4k, 4k + 1, 4k + 2, 4k + 2, 4k + 1, 4k + 3 (TRN_QUADS quads).
void TrnChunkFillQuadIndices(uint16_t* table);
