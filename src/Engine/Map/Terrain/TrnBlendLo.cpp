/*
 * Blends a chunk's tiles on the processor into a DXT1 image, in steps paid for from an allowance.
 * The texture task at the head of the queue carries the progress: TrnTexBlendLoStep handles some
 * tile rows per call, level after level, and then sets phase 4; TrnTexBlendLoMips derives the
 * remaining small levels and sets phase 5. Both work on m_loResBuffer, which the first step
 * allocates. Corner orders are cached for one chunk at a time, and the generator is seeded again
 * after each level.
 */
#include "Engine/Map/Terrain/TrnBlendLo.h"

#include <algorithm>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Terrain/TrnAtlas.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnDxt.h"
#include "Engine/Map/Terrain/TrnTask.h"

namespace {

// At level 0 a tile is 8 blocks of 4 texels wide, so 32 tiles make the 1024 texels.
constexpr uint32_t CHUNK_TILES = 32;
constexpr uint32_t CHUNK_TEXELS = 1024;
constexpr uint32_t DXT1_BLOCK_BYTES = 8;
constexpr uint32_t DXT3_BLOCK_BYTES = 16;

// Per blend level: tile rows per step and the unit cost of a block.
constexpr uint32_t ROWS_PER_STEP[TILE_LEVELS] = {1, 4, 16, 32};
constexpr uint32_t UNIT_COST[TILE_LEVELS] = {700, 748, 983, 1147};

constexpr int32_t StepCost(uint32_t level) {
    uint32_t a = 8 >> level;
    // Blocks in a step times their unit cost, over 1024. Level 0 has 32 * 64 = 2048 blocks and
    // comes to 1400, level 3 has 1024 and comes to 1147; all four levels reach the cap of 1000.
    uint32_t cost = UNIT_COST[level] * (CHUNK_TILES * a * a) * ROWS_PER_STEP[level] / 1024;
    return int32_t(cost < 1000 ? cost : 1000);
}
static_assert(StepCost(0) == TRN_BLEND_STEP_COST && StepCost(1) == TRN_BLEND_STEP_COST &&
              StepCost(2) == TRN_BLEND_STEP_COST && StepCost(3) == TRN_BLEND_STEP_COST);

// The mask covered by variant e alone.
constexpr uint32_t BASE_MASK[4] = {12, 2, 5, 8};

// Sixteen zero bytes: a fully transparent layer.
constexpr uint8_t CLEAR_BLOCK[DXT3_BLOCK_BYTES] = {};

struct Corner {
    uint32_t priority, k;
};

// The pair of lower priority first; equal priorities keep their order.
void CompareExchange(Corner p, Corner q, Corner* low, Corner* high) {
    bool swap = p.priority > q.priority;
    *low = swap ? q : p;
    *high = swap ? p : q;
}

// Sorts with six fixed comparisons; CompareExchange takes its inputs by value, so a variable can
// be both input and output. Priorities 3, 1, 2, 1 give corners 1, 3, 2, 0, byte 0x2D. Equal
// priorities may change places overall: 1, 1, 0, 2 gives 2, 1, 0, 3. That order decides which
// corner's tile stands for a group, so another sort could change the picture.
uint8_t OrderByte(const uint8_t priorities[4]) {
    Corner l, h, m, lowest, x, a, b, second, third, fourth;
    CompareExchange({priorities[0], 0}, {priorities[1], 1}, &l, &h);
    CompareExchange(l, {priorities[2], 2}, &l, &m);
    CompareExchange(l, {priorities[3], 3}, &lowest, &x);
    CompareExchange(h, m, &a, &b);
    CompareExchange(a, x, &second, &x);
    CompareExchange(b, x, &third, &fourth);
    return uint8_t(lowest.k | second.k << 2 | third.k << 4 | fourth.k << 6);
}

// The cell of a mask in a tile's mask image at level b; tile types without a tile texture
// blend as fully transparent.
const uint8_t* MaskCell(const CTrnTex* tex, uint32_t tile, uint32_t level, uint32_t mask, uint32_t cellBlocks) {
    const CTrnTileAtlas& atlas = tex->atlas;
    // Callers recognise this result by its address and must not step past it, as it holds a single
    // block.
    if (tile >= atlas.tiles.Count())
        return CLEAR_BLOCK;
    // Mask cells lie one after another: at level 1 a cell has 16 blocks, so mask 5 begins at byte
    // 5 * 16 * 16 = 1280.
    return static_cast<const uint8_t*>(atlas.tiles[tile]->lo[level]) + mask * cellBlocks * DXT3_BLOCK_BYTES;
}

uint32_t Log2(uint32_t v) {
    uint32_t n = 0;
    while (v > 1)
        v >>= 1, ++n;
    return n;
}

ITerrain::TextureTask* HeadTask(CTerrain* terrain) {
    // The cast relies on this queue holding nothing but texture tasks.
    auto* task = reinterpret_cast<ITerrain::TextureTask*>(TrnTaskHead(&terrain->taskMgr, TASK_TEXTURE));
    ASSERTMSG(task, "task");
    return task;
}

uint32_t TexLevel(const CTerrain* terrain, Coord2u coord) {
    const CTrnChunk* chunk = TrnChunkFind(terrain, coord);
    ASSERTMSG(chunk && chunk->texLevel >= 0 && chunk->texLevel < int32_t(TILE_LEVELS), "chunk->texLevel < TILE_LEVELS");
    return uint32_t(chunk->texLevel);
}

}  // namespace

void TrnTexSortCorners(CTrnTex* tex, const CTerrain* terrain, Coord2u chunk) {
    // The cache is keyed by the chunk coordinate alone, so changed tiles or priorities go
    // unnoticed while the same coordinate is stored.
    if (tex->cornerCacheCoord[0] == int32_t(chunk.x) && tex->cornerCacheCoord[1] == int32_t(chunk.y))
        return;
    const TArray<uint8_t>& priorities = terrain->mapMgr.tilePriorities;
    ASSERTMSG(priorities.Count(), "tileTypes");
    for (uint32_t y = 0; y < CHUNK_TILES; ++y)
        for (uint32_t x = 0; x < CHUNK_TILES; ++x) {
            uint8_t tiles[4], p[4];
            TrnTileCornerTiles(terrain, CHUNK_TILES * chunk.x + x, CHUNK_TILES * chunk.y + y, tiles);
            for (uint32_t k = 0; k < 4; ++k) {
                ASSERTMSG(tiles[k] < priorities.Count(), "tile < tileCount");
                p[k] = priorities[tiles[k]];
            }
            tex->cornerOrder[CHUNK_TILES * y + x] = OrderByte(p);
        }
    tex->cornerCacheCoord[0] = int32_t(chunk.x);
    tex->cornerCacheCoord[1] = int32_t(chunk.y);
}

void TrnTileCornerTiles(const CTerrain* terrain, uint32_t x, uint32_t y, uint8_t tiles[4]) {
    const MapTileGrid& grid = terrain->mapMgr.tileMap;
    // Corner bit 0 is one step in x and bit 1 one step in y. The last tile reads one column and
    // one row further, so the grid must be one larger than the tiles each way.
    tiles[0] = *grid.At(x, y);
    tiles[1] = *grid.At(x + 1, y);
    tiles[2] = *grid.At(x, y + 1);
    tiles[3] = *grid.At(x + 1, y + 1);
}

uint32_t TrnTileVariant(const CTerrain* terrain, uint32_t x, uint32_t y) {
    // Four variants share a byte, lowest bits first: tile (6, 0) is in byte 1, bits 4 and 5. The
    // shift uses x alone, which matches the byte index when the row width is a multiple of four.
    return (terrain->mapMgr.tileVariants[(y * terrain->dims.x + x) / 4] >> (2 * (x % 4))) & 3;
}

bool TrnTexBlendLoStep(CTrnTex* tex, CTerrain* terrain, int32_t* allowance) {
    ITerrain::TextureTask* task = HeadTask(terrain);
    Coord2u coord = task->coord;
    uint32_t texLevel = TexLevel(terrain, coord);
    // The low half is the next tile row and the high half the level within the image: 0x10010
    // means row 16 of the second level.
    uint32_t r = task->step & 0xFFFF, m = task->step >> 16;
    uint32_t b = texLevel + m;
    ASSERTMSG(b < TILE_LEVELS, "level < TILE_LEVELS");
    // Checked before anything changes, so a refused step can simply be tried again later.
    if (*allowance < StepCost(b))
        return false;
    *allowance -= StepCost(b);
    TrnTexSortCorners(tex, terrain, coord);
    // Step 0 occurs just at the start of a chunk, since later levels have a nonzero high half. The
    // previous image must have been taken away by then.
    if (!task->step) {
        TrnTexReseed(tex, coord);
        ASSERTMSG(!tex->m_loResBuffer, "!m_loResBuffer");
        uint32_t side = CHUNK_TEXELS >> texLevel;
        tex->m_loResBuffer = GrImageAlloc(GR_FORMAT_DXT1, {side, side}, 0, nullptr);
    }
    uint32_t a = 8 >> b, rowBlocks = CHUNK_TILES * a * a;
    // The image begins at the chunk's own level, so it is indexed by m, whereas block sizes and
    // costs go by b.
    auto* level = static_cast<uint8_t*>(static_cast<void**>(tex->m_loResBuffer)[m]);
    uint32_t rows = ROWS_PER_STEP[b];
    for (uint32_t row = r; row < r + rows; ++row) {
        uint8_t* out = level + rowBlocks * row * DXT1_BLOCK_BYTES;
        uint32_t y = CHUNK_TILES * coord.y + row;
        for (uint32_t x = 0; x < CHUNK_TILES; ++x, out += a * DXT1_BLOCK_BYTES) {
            uint8_t tiles[4];
            TrnTileCornerTiles(terrain, CHUNK_TILES * coord.x + x, y, tiles);
            uint32_t fixed = TrnTileVariant(terrain, CHUNK_TILES * coord.x + x, y);
            TrnTexBlendLoCell(tex, terrain, b, tiles, tex->cornerOrder[CHUNK_TILES * row + x], {a, a}, a * a,
                              CHUNK_TILES * a, fixed, out);
        }
    }
    // The row counts per step all divide 32, so a level ends exactly at 32.
    uint32_t next = r + rows;
    if (next < CHUNK_TILES) {
        task->step = next | m << 16;
    } else {
        // Each level starts from the same seed, so a tile without a fixed variant draws the same
        // one at every level.
        TrnTexReseed(tex, coord);
        if (b == TILE_LEVELS - 1) {
            task->step = 0;
            task->phase = 4;
        } else {
            task->step = (m + 1) << 16;
        }
    }
    return true;
}

void TrnTexBlendLoCell(CTrnTex* tex, const CTerrain* terrain, uint32_t level, const uint8_t cornerTiles[4],
                       uint8_t cornerOrder, Coord2u cellDims, uint32_t cellBlocks, uint32_t rowWidth,
                       uint32_t fixedVariant, uint8_t* output) {
    ASSERTMSG(level < TILE_LEVELS, "level < TILE_LEVELS");
    TrnCornerGroups groups;
    TrnTexGroupCorners(tex, terrain, cornerTiles, cornerOrder, fixedVariant, &groups);
    const uint8_t* layers[3] = {MaskCell(tex, groups.baseTile, level, BASE_MASK[groups.variant & 3], cellBlocks),
                                CLEAR_BLOCK, CLEAR_BLOCK};
    uint32_t step[3] = {DXT3_BLOCK_BYTES, 0, 0};
    // Tile data needing more than three layers keeps the lower ones.
    for (uint32_t g = 0; g < groups.count && g < 2; ++g) {
        layers[g + 1] = MaskCell(tex, groups.tile[g], level, groups.mask[g], cellBlocks);
        step[g + 1] = layers[g + 1] == CLEAR_BLOCK ? 0 : DXT3_BLOCK_BYTES;
    }
    if (layers[0] == CLEAR_BLOCK)
        step[0] = 0;
    // The inner loop has moved past the cell's own blocks, so this skips to the tile's next block
    // row: 128 - 4 = 124 blocks at level 1.
    for (uint32_t by = 0; by < cellDims.y; ++by, output += (rowWidth - cellDims.x) * DXT1_BLOCK_BYTES)
        for (uint32_t bx = 0; bx < cellDims.x; ++bx, output += DXT1_BLOCK_BYTES) {
            TrnDxtBlendLayers(layers[0], layers[1], layers[2], output);
            for (uint32_t l = 0; l < 3; ++l)
                layers[l] += step[l];
        }
}

bool TrnTexBlendLoMips(CTrnTex* tex, CTerrain* terrain, int32_t* allowance) {
    if (*allowance < TRN_BLEND_MIPS_COST)
        return false;
    *allowance -= TRN_BLEND_MIPS_COST;
    ITerrain::TextureTask* task = HeadTask(terrain);
    uint32_t texLevel = TexLevel(terrain, task->coord);
    ASSERTMSG(tex->m_loResBuffer, "m_loResBuffer");
    auto* bits = static_cast<void**>(tex->m_loResBuffer);
    // Index of the one-texel level: a 512 side gives 9.
    uint32_t last = Log2(CHUNK_TEXELS >> texLevel);
    uint32_t outRow = 16;
    // The last blended level has one block per tile, 32 a side, whatever the chunk's level, so the
    // first derived one has 16. For a chunk at level 1 this starts at index 3, halves to one block
    // at index 7 and stays there for the 2 and 1 texel levels.
    for (uint32_t i = TILE_LEVELS - texLevel; i <= last; ++i, outRow = std::max(1u, outRow / 2)) {
        auto* source = static_cast<const uint8_t*>(bits[i - 1]);
        auto* dest = static_cast<uint8_t*>(bits[i]);
        uint32_t sourceRow = std::max(1u, (CHUNK_TEXELS >> texLevel >> (i - 1)) / 4);
        for (uint32_t y = 0; y < outRow; ++y)
            for (uint32_t x = 0; x < outRow; ++x) {
                uint8_t* out = dest + (y * outRow + x) * DXT1_BLOCK_BYTES;
                if (sourceRow >= 2) {
                    // Each output block is made from the two by two source blocks that cover the
                    // same area.
                    TrnDxt1Downsample(source + (2 * y * sourceRow + 2 * x) * DXT1_BLOCK_BYTES,
                                      sourceRow * DXT1_BLOCK_BYTES, out);
                    continue;
                }
                // A level of one block: its texels outside the level repeat the block, so
                // nothing past the level is read.
                uint8_t quad[4 * DXT1_BLOCK_BYTES];
                for (uint32_t q = 0; q < 4; ++q)
                    std::memcpy(quad + q * DXT1_BLOCK_BYTES, source, DXT1_BLOCK_BYTES);
                TrnDxt1Downsample(quad, 2 * DXT1_BLOCK_BYTES, out);
            }
    }
    // Left unset when the allowance is too small, so the whole chain is then made in a later call.
    task->phase = 5;
    return true;
}
