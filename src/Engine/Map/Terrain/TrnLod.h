// Chunk level of detail: the per-box error bytes, the box map of each chunk (which boxes of the
// quadtree are in use, with their leaves kept in Hilbert order in chains of the chunk manager's
// record buffer), and the choice of boxes from the camera distance that the predecimate task
// makes, reporting the chunk edges whose neighbours must be triangulated again.
//
// Box map block: byte 0 is 0xFF; bit b − 1 of bytes 1.. is set when box b exists (its parent is
// split); bytes TRN_BOX_MAP_BYTES.. hold one bit per triangle node of each leaf box.
#pragma once

#include <cstdint>

#include "Engine/Map/Terrain/TrnTerrain.h"

// Error above which a box is split whatever the distance.
inline constexpr uint32_t TRN_ERROR_SPLIT = 40;

// ---- Error bytes ----

// Fills the chunk's error bytes of boxes 0 to 340 from the heights.
void TrnChunkComputeErrors(CTerrain* terrain, Coord2u coord);
// How far the two triangles of the n-tile box at vertex (x, y), side `side` world units, stray
// from its (n + 1)² heights: 4 √(Σ dist²) / (n + 1)², at most 255.
uint8_t TrnBoxError(const MapTileGrid& heights, Coord2u vertex, uint32_t n, float side);

// ---- Box maps and leaf chains ----

// Allocates the block; one leaf, no hash, an empty chain without allocator.
void TrnBoxInit(CTrnBoxMap* box);
// Frees the block and returns the leaf chain.
void TrnBoxFree(CTrnBoxMap* box);
void TrnBoxSplit(CTrnBoxMap* box, uint32_t index);
// Every box split: 1024 leaves, hash −1.
void TrnBoxSplitAll(CTrnBoxMap* box);
bool TrnBoxIsSplit(const CTrnBoxMap* box, uint32_t index);
bool TrnBoxExists(const CTrnBoxMap* box, uint32_t index);
// The box itself when it exists, else its nearest existing ancestor (0: only the chunk).
uint32_t TrnBoxExistingAncestor(const CTrnBoxMap* box, uint32_t index);
// Rebuilds the leaf chain: the leaves in Hilbert order.
void TrnBoxBuildLeafList(CTrnBoxMap* box);
// Copies leaf count, block and hash from `from` and takes over its leaf chain.
void TrnBoxCopy(CTrnBoxMap* box, CTrnBoxMap* from);
// Takes over only the leaf chain.
void TrnBoxTakeLeaves(CTrnBoxMap* box, CTrnBoxMap* from);

// Frees this chain, then takes over the entries of `from`, which is left empty.
void TrnChainMove(CTrnLeafChain* chain, CTrnLeafChain* from);
// Links ceil(count / 16) records (free ones first) and returns the first one's index.
uint16_t TrnChainAlloc(CTrnChunkMgr* allocator, uint32_t count);
// Puts every record of a chain on the free list.
void TrnChainFree(CTrnChunkMgr* allocator, uint16_t head);
// Walks the chain and copies its entries to out (room for 1024); returns the count.
uint32_t TrnChainRead(CTrnLeafChain* chain, uint16_t* out);

// ---- Box choice ----

// (d + 1e-13 d⁴) × LOD factor / 5000 for the 3-D distance d from the camera to the point.
float TrnLodMetric(const Coord3f& camera, const Coord3f& point);
// Chooses the chunk's current boxes from the camera; *edgeMask gets the edges (1 left,
// 2 right, 4 top, 8 bottom) whose split state changed, *changed whether the map differs from
// the previous one.
void TrnChunkChooseBoxes(CTrnChunk* chunk, const Coord3f& camera, uint32_t* edgeMask, bool* changed);
// The predecimate step: chooses the boxes and puts the chunk and the neighbours on changed edges
// on the triangulate list.
void TrnSelectChunkBoxes(CTrnChunk* chunk, const Coord3f& camera, TArray<Coord2u>* triangulateList);
// Distance, texture level and detail flags of a chunk from the camera: 0 nothing to do,
// 1 rebuild, 2 retexture.
uint32_t TrnChunkUpdateDistance(CTrnChunk* chunk, const CTerrain* terrain, const Coord3f& camera);
// Factor (at least 0.1) by which distances shrink; with a terrain, asks it to replan.
void TrnSetLodFactor(CTerrain* terrain, float factor);
