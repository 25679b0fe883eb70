/*
 * Computes chunk light textures as a resumable sequence whose position is kept in the phase and
 * step of the texture task at the head of its queue. The shadow bits must be unpacked before any
 * row is shaded, and all rows must be shaded before the encode. These stages hand data on through
 * shadowBits and lightBuffer in CTrnTex, which hold one chunk at a time, so two chunks cannot be
 * interleaved. A stage that returns false has spent no allowance and changed nothing, so it can
 * simply be called again.
 */
#include "Engine/Map/Terrain/TrnTexLight.h"

#include <bit>
#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnDxt.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnTask.h"

namespace {

constexpr uint32_t LEVELS = 4;
constexpr int32_t ROWS_COST[LEVELS] = {1500, 1300, 210, 125};
// For each level, rows per step times STEPS must make the 32 tile rows of a chunk: 16 × 2 at level
// 0, 32 × 1 at the others.
constexpr uint32_t ROWS_PER_STEP[LEVELS] = {16, 32, 32, 32};
constexpr uint32_t STEPS[LEVELS] = {2, 1, 1, 1};
constexpr int32_t ENCODE_COST[LEVELS] = {1000, 601, 151, 38};
constexpr uint32_t DXT5_BLOCK_BYTES = 16;

using TileShader = void (*)(const TrnTileShaderContext&);
// Indexed by texture level, so the order must match the 8 >> level texels per tile side that
// TrnTexLightRows lays out.
constexpr TileShader s_tileShader[LEVELS] = {TrnTexShadeLevel0, TrnTexShadeLevel1, TrnTexShadeLevel2,
                                             TrnTexShadeLevel3};

// Bit (i, j) of the shadow bitmap relative to a tile's first bit; neighbours of the tile
// (−8 ≤ i, j < 16) come from the tiles around it or the border.
uint32_t ShadowBit(const uint8_t* shadow, int32_t i, int32_t j) {
    // The stride is cast to signed because j may be negative, for rows above the tile.
    const uint8_t* row = shadow + j * int32_t(TRN_SHADOW_STRIDE);
    // The shift rounds down and the mask stays in 0 to 7, so negative i works too: i = −1 reads
    // the lowest bit of the byte before, i = 9 reads bit 6 of the byte after.
    return row[i >> 3] >> (7 - (i & 7)) & 1;
}

// Set bits of the w × h bits at (i, j) of the tile.
uint32_t ShadowCount(const uint8_t* shadow, int32_t i, int32_t j, int32_t w, int32_t h) {
    uint32_t n = 0;
    for (int32_t y = j; y < j + h; ++y)
        for (int32_t x = i; x < i + w; ++x)
            n += ShadowBit(shadow, x, y);
    return n;
}

// Darkens a texel by e of m (a power of two) shadow counts.
void Darken(const TrnTileShaderContext& c, uint8_t* texel, uint32_t e, uint32_t m) {
    // The shift by k divides by m, hence the power of two. With fill 0, texel 200, e = 4 and m =
    // 16, the result is 12 × 200 >> 4 = 150; e = m gives the fill itself.
    uint32_t k = uint32_t(std::countr_zero(m));
    *texel = uint8_t((c.fill * e + (m - e) * *texel) >> k);
}

// A weighted 3 × 3 sum around (x, y) of a per-texel count (weights 1 2 1 on both axes).
template <class Count>
uint32_t Filtered(int32_t x, int32_t y, Count count) {
    // The nine weights add up to 16, so callers pass Darken an m of 16 times the largest count.
    constexpr uint32_t W[3] = {1, 2, 1};
    uint32_t e = 0;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
            e += W[dx + 1] * W[dy + 1] * count(x + dx, y + dy);
    return e;
}

// A queued texture task must name a chunk that exists; this asserts it on each use.
CTrnChunk* TaskChunk(CTerrain* terrain, Coord2u coord) {
    ASSERTMSG(coord.x < terrain->chunkMgr.m_gridDims.x, "coord.x < m_gridDims.x");
    ASSERTMSG(coord.y < terrain->chunkMgr.m_gridDims.y, "coord.y < m_gridDims.y");
    CTrnChunk* chunk = TrnChunkFind(terrain, coord);
    ASSERTMSG(chunk, "chunk");
    return chunk;
}

// The cast relies on TextureTask starting with its Task base record.
ITerrain::TextureTask* HeadTask(CTerrain* terrain) {
    auto* task = reinterpret_cast<ITerrain::TextureTask*>(TrnTaskHead(&terrain->taskMgr, TASK_TEXTURE));
    ASSERTMSG(task, "task");
    return task;
}

// texLevel starts at −1, so it must have been set before it can index the tables by level.
uint32_t ChunkLevel(const CTrnChunk* chunk) {
    ASSERTMSG(chunk->texLevel >= 0 && chunk->texLevel < int32_t(LEVELS), "context.level < arrsize(s_tileShader)");
    return uint32_t(chunk->texLevel);
}

}  // namespace

void TrnTexLightPlanes(const TrnTileShaderContext& c, uint32_t n) {
    int32_t N = int32_t(n);
    int32_t i00 = int32_t(c.i00), i10 = int32_t(c.i10), i01 = int32_t(c.i01), i11 = int32_t(c.i11);
    for (int32_t y = 0; y < N; ++y)
        for (int32_t x = 0; x < N; ++x) {
            // N / 2 rounds to nearest. With N = 8, i00 = 0 and i10 = 80, texel (2, 0) gives (4 +
            // 160) / 8 = 20. Both planes agree on the diagonal x + y = N, so there is no seam.
            // With N = 1 the only texel is i00.
            int32_t v = x + y <= N ? N * i00 + N / 2 + x * (i10 - i00) + y * (i01 - i00)
                                   : N * i11 + N / 2 - (N - x) * (i11 - i01) - (N - y) * (i11 - i10);
            c.output[y * int32_t(c.stride) + x] = uint8_t(v / N);  // v ≥ 0: a mean of the corners
        }
}

// One texel per bit, filtered over the bit's eight neighbours.
void TrnTexShadeLevel0(const TrnTileShaderContext& c) {
    // The planes come first in each shader, since Darken blends over the value already in the
    // output.
    TrnTexLightPlanes(c, 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            uint32_t e = Filtered(x, y, [&](int32_t i, int32_t j) { return ShadowBit(c.shadow, i, j); });
            Darken(c, c.output + y * int32_t(c.stride) + x, e, 16);
        }
}

// One texel per 2 × 2 bits, filtered over the neighbouring groups.
void TrnTexShadeLevel1(const TrnTileShaderContext& c) {
    TrnTexLightPlanes(c, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            uint32_t e =
                Filtered(x, y, [&](int32_t i, int32_t j) { return ShadowCount(c.shadow, 2 * i, 2 * j, 2, 2); });
            // 64 is the weight sum 16 times the 4 bits of a group.
            Darken(c, c.output + y * int32_t(c.stride) + x, e, 64);
        }
}

// One texel per 4 × 4 quadrant.
void TrnTexShadeLevel2(const TrnTileShaderContext& c) {
    TrnTexLightPlanes(c, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x)
            Darken(c, c.output + y * int32_t(c.stride) + x, ShadowCount(c.shadow, 4 * x, 4 * y, 4, 4), 16);
}

// One texel for the whole tile.
void TrnTexShadeLevel3(const TrnTileShaderContext& c) {
    TrnTexLightPlanes(c, 1);
    // The plain share of set bits among 64: 16 set bits under fill 0 turn an intensity of 200 into
    // 150.
    Darken(c, c.output, ShadowCount(c.shadow, 0, 0, 8, 8), 64);
}

bool TrnTexShadowStep(CTrnTex* tex, CTerrain* terrain, int32_t* allowance) {
    if (*allowance < TRN_SHADOW_STEP_COST)
        return false;
    *allowance -= TRN_SHADOW_STEP_COST;
    ITerrain::TextureTask* task = HeadTask(terrain);
    // Called only for its assertions.
    TaskChunk(terrain, task->coord);
    if (!TrnShadowDecompressChunk(&terrain->mapMgr.shadowStore, task->coord, tex->shadowBits)) {
        // Clears whatever the buffer held. The task still moves on to phase 2, so a bad record is
        // not tried again.
        std::memset(tex->shadowBits, 0, sizeof tex->shadowBits);
        LogMsg(LOG_TYPE_ERROR, u"Shadow decompression failure");
    }
    task->phase = 2;
    task->step = 0;
    return true;
}

bool TrnTexLightStep(CTrnTex* tex, CTerrain* terrain, int32_t* allowance) {
    ITerrain::TextureTask* task = HeadTask(terrain);
    // Step values below 0x10000 count row bands, and those from there up to 0x1FFFF mean the
    // encode, so one field serves both.
    if (task->step < TRN_LIGHT_ENCODE_STEP)
        return TrnTexLightRows(tex, terrain, task->coord, &task->task, allowance);
    if (task->step < 2 * TRN_LIGHT_ENCODE_STEP)
        return TrnTexLightEncode(tex, terrain, &task->task, allowance);
    FATAL_SWITCH(task->step);
    return false;
}

bool TrnTexLightRows(CTrnTex* tex, CTerrain* terrain, Coord2u coord, ITerrain::Task* taskBase, int32_t* allowance) {
    auto* task = reinterpret_cast<ITerrain::TextureTask*>(taskBase);
    uint32_t L = ChunkLevel(TaskChunk(terrain, coord));
    // The charge is capped at 1000, which lowers levels 0 and 1; levels 2 and 3 pay their table
    // cost.
    int32_t cost = ROWS_COST[L] < 1000 ? ROWS_COST[L] : 1000;
    if (*allowance < cost)
        return false;
    *allowance -= cost;
    // The stride equals the image side 256 >> L that TrnTexLightEncode assumes; the two must stay
    // equal.
    uint32_t n = 8 >> L, stride = 32 * n;
    uint32_t r0 = ROWS_PER_STEP[L] * task->step;
    const CTrnShadowStore& store = terrain->mapMgr.shadowStore;
    const uint8_t* summary = store.entries[coord.y * store.chunkDims.x + coord.x].summary;
    const MapTileGrid& intensity = terrain->mapMgr.intensityMap;
    TrnTileShaderContext context;
    context.level = L;
    context.stride = stride;
    for (uint32_t ty = r0; ty < r0 + ROWS_PER_STEP[L]; ++ty) {
        uint32_t vy = CHUNK_SIZE * coord.y + ty;
        for (uint32_t tx = 0; tx < CHUNK_SIZE; ++tx) {
            uint8_t* out = tex->lightBuffer + ty * n * stride + tx * n;
            // One summary bit per tile, four bytes per row: tile 10 of row 3 is bit 5 of byte 13.
            // A set bit fills the tile outright and skips the shader.
            if (summary[4 * ty + tx / 8] >> (7 - tx % 8) & 1) {
                for (uint32_t y = 0; y < n; ++y)
                    std::memset(out + y * stride, int(context.fill), n);
                continue;
            }
            uint32_t vx = CHUNK_SIZE * coord.x + tx;
            // The + 1 corners of the last tiles in a chunk belong to the next chunk, or to the
            // grid's border column and row at the map edge.
            context.i00 = *intensity.At(vx, vy);
            context.i10 = *intensity.At(vx + 1, vy);
            context.i01 = *intensity.At(vx, vy + 1);
            context.i11 = *intensity.At(vx + 1, vy + 1);
            // Skips the border of 8 rows above and 1 byte to the left. A tile is one byte wide and
            // 8 rows high, so tile (3, 2) starts at row 24, byte 4. The border lets the filters
            // reach past the chunk's edge tiles.
            context.shadow = tex->shadowBits + TRN_SHADOW_STRIDE * (8 + 8 * ty) + 1 + tx;
            context.output = out;
            s_tileShader[context.level](context);
        }
    }
    // Level 0 goes from step 0 to 1 and then to the encode; the other levels go there directly.
    task->step = task->step + 1 == STEPS[L] ? TRN_LIGHT_ENCODE_STEP : task->step + 1;
    return true;
}

bool TrnTexLightEncode(CTrnTex* tex, CTerrain* terrain, ITerrain::Task* taskBase, int32_t* allowance) {
    auto* task = reinterpret_cast<ITerrain::TextureTask*>(taskBase);
    CTrnChunk* chunk = TaskChunk(terrain, task->coord);
    uint32_t L = ChunkLevel(chunk);
    if (*allowance < ENCODE_COST[L])
        return false;
    *allowance -= ENCODE_COST[L];
    // An image still held here would be lost by the assignment below.
    ASSERTMSG(!tex->m_lightMap, "!m_lightMap");
    uint32_t d = 256 >> L;
    void** bits = GrImageAlloc(GR_FORMAT_DXT5, {d, d}, 0, nullptr);
    tex->m_lightMap = bits;
    uint8_t* buffer = tex->lightBuffer;
    for (uint32_t i = 0; (d >> i) > 0; ++i) {
        // Levels of 2 and 1 texels still take one whole block. Rows stay d apart at each level, so
        // a smaller level sits in the buffer's top-left corner: block (2, 1) reads from texel (8,
        // 4) and leaves its averages at (4, 2). The shaded rows are gone afterwards.
        uint32_t blocks = (d >> i) / 4 ? (d >> i) / 4 : 1;
        auto* out = static_cast<uint8_t*>(bits[i]);
        // The averages of each block land on texels already read, forming the next level.
        for (uint32_t by = 0; by < blocks; ++by)
            for (uint32_t bx = 0; bx < blocks; ++bx, out += DXT5_BLOCK_BYTES)
                TrnDxt5LightBlock(buffer + 4 * by * d + 4 * bx, d, tex->shadowColor, out,
                                  buffer + 2 * by * d + 2 * bx);
    }
    // Keeps the encode's step value from carrying into the next phase.
    task->step = 0;
    task->phase = chunk->FlagTest(CHUNK_FLAG_HI_DETAIL) ? 5 : 3;
    return true;
}
