/*
 * Stores a terrain's per-vertex and per-tile data and reads and writes the parts that come as byte
 * streams. Grids are cut into 32 × 32 blocks reached through a pointer table, with one extra
 * column and row so that edge vertices are addressed like the others. A grid has to be created and
 * filled before chunk height ranges are computed, and those before chunk boxes are asked for. The
 * iterators walk a rectangle row by row across blocks, and the caller counts the steps. Compressed
 * shadows lie in one buffer, with an entry per chunk pointing into it.
 */
#include "Engine/Map/Terrain/TrnMap.h"

#include <algorithm>
#include <limits>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Mem.h"

namespace {

constexpr uint32_t BLOCK = 32;
constexpr uint32_t BLOCK_ELEMS = BLOCK * BLOCK;

uint32_t CeilDiv32(uint32_t v) {
    return (v + 31) / 32;
}

// Puts the value together byte by byte, so the input may be unaligned and the host's byte order
// does not matter.
uint32_t GetU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

}  // namespace

// ---- Tiled grids ----

uint32_t MapTileGridBorderBlocks(Coord2u dims) {
    uint32_t cx = dims.x / BLOCK, cy = dims.y / BLOCK;
    // The border row has cx + 1 entries because it includes the corner, which needs one more block
    // when cx is a multiple of 32. For 1024 × 1024, cx = cy = 32 and the sum is 1 + 1 + 1 = 3.
    return CeilDiv32(cy) + CeilDiv32(cx) + (cx % 32 == 0 ? 1 : 0);
}

void MapTileGridCreate(MapTileGrid* grid, Coord2u dims, uint32_t elemBytes) {
    ASSERT(dims.x % BLOCK == 0 && dims.y % BLOCK == 0);
    uint32_t cx = dims.x / BLOCK, cy = dims.y / BLOCK;
    grid->dims = dims;
    grid->elemBytes = elemBytes;
    grid->blocksX = cx + 1;
    grid->blocksY = cy + 1;
    uint32_t border = MapTileGridBorderBlocks(dims);
    size_t blockBytes = size_t{BLOCK_ELEMS} * elemBytes;
    // One allocation holds the inner blocks followed by the border blocks. The inner part is not
    // initialised, so it must be filled before it is read.
    grid->storage = new uint8_t[(size_t{cx} * cy + border) * blockBytes];
    uint8_t* borderStorage = grid->storage + size_t{cx} * cy * blockBytes;
    MemZero(borderStorage, border * blockBytes);
    grid->blocks.SetCount(grid->blocksX * grid->blocksY, grid->blocksX * grid->blocksY);
    for (uint32_t by = 0; by < cy; ++by)
        for (uint32_t bx = 0; bx < cx; ++bx)
            grid->blocks[by * grid->blocksX + bx] = grid->storage + (size_t{by} * cx + bx) * blockBytes;
    // Border column: 32 block rows to a storage block, entry k at the block's column k.
    for (uint32_t by = 0; by < cy; ++by)
        grid->blocks[by * grid->blocksX + cx] = borderStorage + (by / 32) * blockBytes + (by % 32) * elemBytes;
    // Border row, corner included: 32 block columns to a storage block, entry k at row k.
    uint8_t* rowStorage = borderStorage + CeilDiv32(cy) * blockBytes;
    // The same packing turned round: only row 0 of these blocks is used, and each further block
    // column starts one row, 32 elements, lower.
    for (uint32_t bx = 0; bx <= cx; ++bx)
        grid->blocks[cy * grid->blocksX + bx] = rowStorage + (bx / 32) * blockBytes + (bx % 32) * BLOCK * elemBytes;
}

void MapTileGridDestroy(MapTileGrid* grid) {
    delete[] grid->storage;
    grid->storage = nullptr;
    grid->blocks.Release();
}

bool MapTileGridFill(MapTileGrid* grid, const uint8_t* data, uint32_t bytes) {
    uint32_t cx = grid->dims.x / BLOCK, cy = grid->dims.y / BLOCK;
    uint32_t e = grid->elemBytes;
    // Computed in 64 bits so that large dimensions cannot wrap. Short input is refused before the
    // grid is touched, and surplus bytes are ignored.
    uint64_t need = uint64_t{grid->dims.x} * grid->dims.y * e;
    if (bytes < need)
        return false;
    for (uint32_t by = 0; by < cy; ++by)
        for (uint32_t bx = 0; bx < cx; ++bx)
            MemCopy(grid->blocks[by * grid->blocksX + bx], data + (size_t{by} * cx + bx) * BLOCK_ELEMS * e,
                    BLOCK_ELEMS * e);
    for (uint32_t y = 0; y < grid->dims.y; ++y)
        MemCopy(grid->At(grid->dims.x, y), grid->At(grid->dims.x - 1, y), e);
    // Must follow the column copy: x runs up to dims.x, so the corner is taken from the border
    // column and ends up equal to the last inner element.
    for (uint32_t x = 0; x <= grid->dims.x; ++x)
        MemCopy(grid->At(x, grid->dims.y), grid->At(x, grid->dims.y - 1), e);
    return true;
}

// ---- Iterators ----

void TrnMapIterSeek(CTrnMapIter* iter, uint32_t x, uint32_t y) {
    const MapTileGrid* grid = iter->grid;
    uint32_t block = x / BLOCK + (y / BLOCK) * grid->blocksX;
    // A position outside the grid falls back to the origin, so cur points at valid storage even
    // when the step after the last element runs below the bottom row.
    if (x / BLOCK >= grid->blocksX || block >= grid->blocks.Count()) {
        x = 0;
        y = 0;
        block = 0;
    }
    iter->x = x;
    iter->y = y;
    iter->block = block;
    // A run ends at the block edge or at x1, whichever comes first. From x = 30 to x1 = 70 the
    // runs are 2, 32 and 6 elements long.
    iter->run = std::min(iter->x1 > x ? iter->x1 - x : 0, BLOCK - x % BLOCK);
    iter->cur = grid->At(x, y);
    iter->last = iter->run ? iter->cur + (iter->run - 1) * grid->elemBytes : iter->cur;
}

void TrnMapIterInitGrid(CTrnMapIter* iter, const CTerrain* terrain, const MapTileGrid* grid, const TrnRect& rect) {
    ASSERTMSG(terrain, "terrain");
    // The rectangle is half open and may take in the border column and row, hence the + 1.
    ASSERTMSG(rect.x1 <= terrain->dims.x + 1, "rect.x1 <= terrain->dims.x + 1");
    ASSERTMSG(rect.y1 <= terrain->dims.y + 1, "rect.y1 <= terrain->dims.y + 1");
    ASSERTMSG(rect.x0 <= rect.x1, "rect.x0 <= rect.x1");
    ASSERTMSG(rect.y0 <= rect.y1, "rect.y0 <= rect.y1");
    iter->grid = grid;
    iter->x0 = rect.x0;
    iter->y0 = rect.y0;
    iter->x1 = rect.x1;
    iter->y1 = rect.y1;
    TrnMapIterSeek(iter, rect.x0, rect.y0);
}

void TrnMapIterInit(CTrnMapIter* iter, const CTerrain* terrain, const TrnRect& rect) {
    ASSERTMSG(terrain, "terrain");
    TrnMapIterInitGrid(iter, terrain, &terrain->mapMgr.heightMap, rect);
}

void TrnMapIterInitRect(CTrnMapIter* iter, const CTerrain* terrain, const TrnRect& rect) {
    ASSERTMSG(terrain, "terrain");
    TrnMapIterInitGrid(iter, terrain, &terrain->mapMgr.tileMap, rect);
}

void TrnMapIterNext(CTrnMapIter* iter) {
    // cur and last bound the current run, so most steps are one addition. x holds the start of the
    // run, not the current column.
    if (iter->cur != iter->last) {
        iter->cur += iter->grid->elemBytes;
        return;
    }
    uint32_t x = iter->x + iter->run;
    if (x >= iter->x1) {
        // Goes on to the next row without looking at y1; the caller has to stop after the
        // rectangle's number of elements.
        TrnMapIterSeek(iter, iter->x0, iter->y + 1);
        return;
    }
    iter->x = x;
    // Runs after the first start on a block edge, so the next table entry is the right block and
    // only the row within it has to be added.
    ++iter->block;
    iter->run = std::min(iter->x1 - x, BLOCK);
    iter->cur = iter->grid->blocks[iter->block] + (iter->y % BLOCK) * BLOCK * iter->grid->elemBytes;
    iter->last = iter->cur + (iter->run - 1) * iter->grid->elemBytes;
}

// ---- The map manager ----

void TrnShadowStoreCreate(CTrnShadowStore* store, Coord2u chunkDims) {
    uint32_t chunks = chunkDims.x * chunkDims.y;
    store->chunkDims = chunkDims;
    store->summaries.SetCount(chunks * TRN_SHADOW_SUMMARY_BYTES, chunks * TRN_SHADOW_SUMMARY_BYTES);
    MemZero(store->summaries.Ptr(), store->summaries.Count());
    store->entries.SetCount(chunks, chunks);
    // The entries keep pointers into summaries, so that array must not be resized afterwards. The
    // runs stay null until TrnShadowBuildDefault or TrnShadowRead supplies them.
    for (uint32_t i = 0; i < chunks; ++i)
        store->entries[i] = {0, nullptr, store->summaries.Ptr() + i * TRN_SHADOW_SUMMARY_BYTES};
    store->m_shadowData.SetCount(0, 0);
}

void TrnShadowStoreDestroy(CTrnShadowStore* store) {
    store->entries.Release();
    store->summaries.Release();
    store->m_shadowData.Release();
}

void TrnMapMgrCreate(CTrnMapMgr* mgr, Coord2u dims) {
    mgr->dims = dims;
    MapTileGridCreate(&mgr->heightMap, dims, 4);
    uint32_t chunks = dims.x * dims.y / 1024;
    mgr->chunkHeightRange.SetCount(chunks, chunks);
    // The ranges are zero, not real limits, until TrnMapComputeRanges has run.
    MemZero(mgr->chunkHeightRange.Ptr(), chunks * sizeof(CTrnHeightRange));
    MapTileGridCreate(&mgr->tileMap, dims, 1);
    mgr->tileKinds.SetCount(0, 0);
    mgr->tilePriorities.SetCount(0, 0);
    MapTileGridCreate(&mgr->intensityMap, dims, 1);
    TrnShadowStoreCreate(&mgr->shadowStore, {dims.x / 32, dims.y / 32});
    mgr->variantDims = dims;
    // Two bits per tile, so four tiles to a byte: 64 × 64 tiles take 1024 bytes.
    uint32_t variantBytes = dims.x * dims.y / 4;
    mgr->tileVariants.SetCount(variantBytes, variantBytes);
    MemZero(mgr->tileVariants.Ptr(), variantBytes);
}

void TrnMapMgrDestroy(CTrnMapMgr* mgr) {
    mgr->tileVariants.Release();
    TrnShadowStoreDestroy(&mgr->shadowStore);
    MapTileGridDestroy(&mgr->heightMap);
    MapTileGridDestroy(&mgr->tileMap);
    MapTileGridDestroy(&mgr->intensityMap);
    mgr->tileKinds.Release();
    mgr->tilePriorities.Release();
    mgr->chunkHeightRange.Release();
}

void TrnMapComputeRanges(CTerrain* terrain, const TrnRect& chunks) {
    CTrnMapMgr& mgr = terrain->mapMgr;
    for (uint32_t cy = chunks.y0; cy < chunks.y1; ++cy)
        for (uint32_t cx = chunks.x0; cx < chunks.x1; ++cx) {
            CTrnMapIter iter;
            // 33 vertices each way include the edges shared with the next chunks, so a height on a
            // shared edge counts in the range of each chunk touching it. The last chunks read the
            // grid's border, which must be filled by then.
            TrnMapIterInit(&iter, terrain, {32 * cx, 32 * cy, 32 * cx + 33, 32 * cy + 33});
            CTrnHeightRange range{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
            for (uint32_t i = 0; i < 33 * 33; ++i, TrnMapIterNext(&iter)) {
                range.min = std::min(range.min, iter.Height());
                range.max = std::max(range.max, iter.Height());
            }
            mgr.chunkHeightRange[cy * terrain->chunkDims.x + cx] = range;
        }
}

TrnBox TrnMapGetChunkBox(const CTerrain* terrain, Coord2u chunk) {
    TrnBox box;
    box.x0 = float(32 * chunk.x) * XY_DIST + terrain->rect[0];
    box.x1 = box.x0 + TRN_CHUNK_DIST;
    // Chunk rows run downwards while world y grows upwards, so the box is measured down from
    // rect[3].
    box.y1 = terrain->rect[3] - float(32 * chunk.y) * XY_DIST;
    box.y0 = box.y1 - TRN_CHUNK_DIST;
    const CTrnHeightRange& range = terrain->mapMgr.chunkHeightRange[chunk.y * terrain->chunkDims.x + chunk.x];
    box.zmin = range.min;
    box.zmax = range.max;
    return box;
}

uint32_t TrnMapGetTileKind(const CTerrain* terrain, uint32_t x, uint32_t y) {
    ASSERTMSG(x <= terrain->dims.x && y <= terrain->dims.y, "coord.x <= dims.x && coord.y <= dims.y");
    uint32_t tileId = *terrain->mapMgr.tileMap.At(x, y);
    // The map stores an index into tileKinds, so the kinds must be set before this is called.
    ASSERTMSG(tileId < terrain->mapMgr.GetTileCount(), "tileId < terrain->mapMgr.GetTileCount()");
    return terrain->mapMgr.tileKinds[tileId];
}

const uint32_t* TrnMapGetTileKinds(const CTerrain* terrain, uint32_t* count) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(count, "count");
    *count = terrain->mapMgr.GetTileCount();
    // The array stays the manager's own; the pointer holds only until the kinds are set again.
    return terrain->mapMgr.tileKinds.Ptr();
}

void TrnCopyHeights(const CTerrain* terrain, Coord2u* dims, TArray<float>* heights) {
    *dims = terrain->dims;
    uint32_t n = dims->x * dims->y;
    // Just the dims.x × dims.y inner heights in plain rows; the border column and row are not
    // copied.
    heights->SetCount(n, n);
    for (uint32_t y = 0; y < dims->y; ++y)
        for (uint32_t x = 0; x < dims->x; ++x)
            (*heights)[y * dims->x + x] = terrain->mapMgr.heightMap.Height(x, y);
}

void TrnMapSetTilePriorities(CTrnMapMgr* mgr, uint32_t count, const uint8_t* bytes) {
    mgr->tilePriorities.Assign(bytes, count);
}

void TrnMapSetTileKinds(CTrnMapMgr* mgr, uint32_t count, const uint32_t* values) {
    mgr->tileKinds.Assign(values, count);
}

bool TrnMapReadVariants(CTrnMapMgr* mgr, const uint8_t** position, const uint8_t* end) {
    Coord2u dims = mgr->variantDims;
    uint32_t bytes = dims.x * dims.y / 4;
    // Tested before anything is copied, so on failure neither the variants nor the position have
    // changed.
    if (uint64_t(end - *position) < bytes)
        return false;
    const uint8_t* at = *position;
    uint32_t rowBytes = dims.x / 4;
    // The input is in chunk order and the store in rows. A chunk row of 32 tiles is 8 bytes; with
    // dims.x = 64, row 2 of chunk (1, 0) goes to byte 2 × 16 + 8 = 40.
    for (uint32_t cy = 0; cy < dims.y / 32; ++cy)
        for (uint32_t cx = 0; cx < dims.x / 32; ++cx)
            for (uint32_t row = 0; row < 32; ++row, at += 8)
                MemCopy(mgr->tileVariants.Ptr() + (32 * cy + row) * rowBytes + 8 * cx, at, 8);
    *position = at;
    return true;
}

// ---- Shadow store ----

void TrnShadowBuildDefault(CTrnShadowStore* store) {
    static const uint8_t empty[TRN_SHADOW_BYTES] = {};
    // Makes room with a count of 0, since the compressed length is known only after the call; the
    // count is set from it below.
    store->m_shadowData.SetCount(TRN_SHADOW_BYTES, 0);
    uint32_t result = TrnShadowCompress(empty, TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_BITS, TRN_SHADOW_BYTES,
                                        store->m_shadowData.Ptr());
    ASSERTMSG(result, "result");
    store->m_shadowData.SetCount(TRN_SHADOW_BYTES, result);
    // The chunks share a single compressed empty bitmap, so writing to one entry's runs in place
    // would change them all.
    for (uint32_t i = 0; i < store->entries.Count(); ++i)
        store->entries[i] = {result, store->m_shadowData.Ptr(), store->summaries.Ptr() + i * TRN_SHADOW_SUMMARY_BYTES};
    MemZero(store->summaries.Ptr(), store->summaries.Count());
}

bool TrnShadowDecompressChunk(const CTrnShadowStore* store, Coord2u chunk, uint8_t* bitmap) {
    const CTrnShadowEntry& entry = store->entries[chunk.y * store->chunkDims.x + chunk.x];
    return TrnShadowDecompress(entry.bytes, entry.runs, bitmap, TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_BITS);
}

bool TrnShadowRead(CTrnShadowStore* store, const uint8_t** position, const uint8_t* end) {
    uint32_t chunks = store->entries.Count();
    // Every entry is checked against the end first, so a count from the file never sizes a
    // copy past the input.
    const uint8_t* at = *position;
    uint64_t runBytes = 0;
    for (uint32_t i = 0; i < chunks; ++i) {
        if (end - at < 4)
            return false;
        uint32_t n = GetU32(at);
        // Added in 64 bits because n comes from the input, and a value near 2³² plus the summary
        // size would wrap to something small.
        if (uint64_t(end - at - 4) < uint64_t{n} + TRN_SHADOW_SUMMARY_BYTES)
            return false;
        runBytes += n;
        at += 4 + size_t{n} + TRN_SHADOW_SUMMARY_BYTES;
    }
    // Reached only when all entries fit, so a failed read leaves the store and the position as
    // they were.
    store->m_shadowData.SetCount(uint32_t(runBytes), 0);
    at = *position;
    TArray<uint32_t> offsets;
    offsets.SetCount(chunks, chunks);
    for (uint32_t i = 0; i < chunks; ++i) {
        uint32_t n = GetU32(at);
        at += 4;
        // Kept as an offset because AppendRun may move the buffer while it grows.
        offsets[i] = store->m_shadowData.Count();
        store->m_shadowData.AppendRun(at, n);
        at += n;
        MemCopy(store->summaries.Ptr() + i * TRN_SHADOW_SUMMARY_BYTES, at, TRN_SHADOW_SUMMARY_BYTES);
        at += TRN_SHADOW_SUMMARY_BYTES;
        store->entries[i].bytes = n;
    }
    // Pointers only once the buffer no longer moves.
    for (uint32_t i = 0; i < chunks; ++i)
        store->entries[i].runs = store->m_shadowData.Ptr() + offsets[i];
    *position = at;
    return true;
}

void TrnShadowWrite(const CTrnShadowStore* store, TArray<uint8_t>* output) {
    // Writes the layout TrnShadowRead expects: a four-byte count, lowest byte first, the runs and
    // the summary. Runs shared between chunks are written out again for each one.
    for (const CTrnShadowEntry& entry : store->entries) {
        uint8_t count[4] = {uint8_t(entry.bytes), uint8_t(entry.bytes >> 8), uint8_t(entry.bytes >> 16),
                            uint8_t(entry.bytes >> 24)};
        output->AppendRun(count, 4);
        if (entry.bytes)
            output->AppendRun(entry.runs, entry.bytes);
        output->AppendRun(entry.summary, TRN_SHADOW_SUMMARY_BYTES);
    }
}
