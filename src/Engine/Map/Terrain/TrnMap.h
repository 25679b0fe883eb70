// The terrain's data grids. Heights, the tile map and the intensity map are tiled grids:
// one 32 × 32 block per chunk, so a chunk's data is contiguous, plus a border column and row
// (vertex x = dims.x and y = dims.y) whose entries share storage, 32 entries to a block:
// a border-column entry points k elements into its block (its column 0 is the block's
// column k), a border-row entry k rows into it. Only that column or row of a border entry
// may be touched. Iterators walk a rectangle row by row in runs of up to 32 elements.
// The shadow store keeps each chunk's shadow runs and its 128-byte tile summary.
#pragma once

#include <cstdint>

#include "Engine/Map/Terrain/TrnTerrain.h"

// ---- Tiled grids ----

// Builds the grid for dims (multiples of 32); border storage is zeroed, the interior is not.
void MapTileGridCreate(MapTileGrid* grid, Coord2u dims, uint32_t elemBytes);
void MapTileGridDestroy(MapTileGrid* grid);
// Copies dims.x × dims.y elements given block by block into the interior, then repeats the
// last interior column and row in the border; false when bytes is short of that.
bool MapTileGridFill(MapTileGrid* grid, const uint8_t* data, uint32_t bytes);
// Border storage blocks of a grid of dims.
uint32_t MapTileGridBorderBlocks(Coord2u dims);

// ---- Iterators ----

struct CTrnMapIter {
    const MapTileGrid* grid = nullptr;
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t x = 0, y = 0;  // start of the current run
    uint32_t block = 0;
    uint32_t run = 0;
    uint8_t* cur = nullptr;
    uint8_t* last = nullptr;

    float& Height() const { return *reinterpret_cast<float*>(cur); }
    uint8_t& Byte() const { return *cur; }
};

struct TrnRect {
    uint32_t x0, y0, x1, y1;  // x1 and y1 exclusive
};

// An iterator over the height map (at (x0, y0)); the rectangle may reach dims + 1.
void TrnMapIterInit(CTrnMapIter* iter, const CTerrain* terrain, const TrnRect& rect);
// The same over the tile map.
void TrnMapIterInitRect(CTrnMapIter* iter, const CTerrain* terrain, const TrnRect& rect);
// The same over any grid of the terrain.
void TrnMapIterInitGrid(CTrnMapIter* iter, const CTerrain* terrain, const MapTileGrid* grid, const TrnRect& rect);
// Moves to (x, y); a position outside the block array restarts at (0, 0).
void TrnMapIterSeek(CTrnMapIter* iter, uint32_t x, uint32_t y);
// The next element, row by row; the caller stops after the rectangle's element count.
void TrnMapIterNext(CTrnMapIter* iter);

// ---- The map manager ----

void TrnMapMgrCreate(CTrnMapMgr* mgr, Coord2u dims);
void TrnMapMgrDestroy(CTrnMapMgr* mgr);
// Least and greatest of each chunk's 33 × 33 heights over a chunk rectangle (ends exclusive).
void TrnMapComputeRanges(CTerrain* terrain, const TrnRect& chunks);

struct TrnBox {
    float x0, y0, x1, y1, zmin, zmax;
};
// The world box of a chunk.
TrnBox TrnMapGetChunkBox(const CTerrain* terrain, Coord2u chunk);
// Surface kind bits of the tile type at a vertex.
uint32_t TrnMapGetTileKind(const CTerrain* terrain, uint32_t x, uint32_t y);
// The tile kind table; *count is the tile count.
const uint32_t* TrnMapGetTileKinds(const CTerrain* terrain, uint32_t* count);
// Heights of the vertices x < dims.x, y < dims.y, row by row.
void TrnCopyHeights(const CTerrain* terrain, Coord2u* dims, TArray<float>* heights);
void TrnMapSetTilePriorities(CTrnMapMgr* mgr, uint32_t count, const uint8_t* bytes);
void TrnMapSetTileKinds(CTrnMapMgr* mgr, uint32_t count, const uint32_t* values);
// Reads the variant bits (chunk order) into the row-major array; false when input is short.
bool TrnMapReadVariants(CTrnMapMgr* mgr, const uint8_t** position, const uint8_t* end);

// ---- Shadow store ----

void TrnShadowStoreCreate(CTrnShadowStore* store, Coord2u chunkDims);
void TrnShadowStoreDestroy(CTrnShadowStore* store);
// No shadow anywhere: every chunk shares the runs of one empty bitmap.
void TrnShadowBuildDefault(CTrnShadowStore* store);
// One chunk's bitmap (TRN_SHADOW_BYTES); false when its runs do not decode.
bool TrnShadowDecompressChunk(const CTrnShadowStore* store, Coord2u chunk, uint8_t* bitmap);
// Reads per chunk u32 n, n run bytes and the 128-byte summary from [*position, end). Every
// entry is checked against end before anything is stored; on failure the store and
// *position stay as they were.
bool TrnShadowRead(CTrnShadowStore* store, const uint8_t** position, const uint8_t* end);
// Appends the store in the layout TrnShadowRead reads.
void TrnShadowWrite(const CTrnShadowStore* store, TArray<uint8_t>* output);
