// The light texture: phase 1 unpacks the shadow bitmap (a corrupt one lights without shadow),
// phase 2 shades the tiles in bands of rows and encodes every level as DXT5 in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnCodec.h"
#include "Engine/Map/Terrain/TrnDxt.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnTask.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTexLight.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

namespace TrnTexLightTest_cpp {

namespace {

// A one-chunk terrain lit at 200 everywhere, without shadow.
class TrnTexLightTest : public ::testing::Test {
protected:
    // The 33 × 33 intensities sit on the corners of the chunk's 32 × 32 tiles. Draining the log
    // last drops whatever creation wrote, so a test sees only messages of its own making.
    void SetUp() override {
        MapParams params{};
        params.rect[2] = params.rect[3] = 3072.0f;
        m_terrain = TrnCreateTerrain(&params, 0);
        SetIntensities([](uint32_t, uint32_t) { return 200u; });
        m_log.TakeAll();
    }
    void TearDown() override {
        // The task and the images go first, because the task manager and the texture state are
        // both members of the terrain destroyed last.
        TrnTaskRemoveChunk(&m_terrain->taskMgr, TASK_TEXTURE, {0, 0});
        TrnTexAbandon(&m_terrain->tex);
        TrnDestroy(m_terrain);
    }
    template <class F>
    void SetIntensities(F f) {
        // Runs to 32 inclusive, since the last tile in a row or column needs the corner beyond it.
        // Each value is cut to a byte, so f has to stay within 0 to 255.
        for (uint32_t y = 0; y <= 32; ++y)
            for (uint32_t x = 0; x <= 32; ++x)
                *m_terrain->mapMgr.intensityMap.At(x, y) = uint8_t(f(x, y));
    }
    // The chunk's shadow record made from a bitmap of 272 × 272 bits.
    void SetShadow(const std::vector<uint8_t>& bitmap) {
        // The store entry only points into m_runs, so the vector must keep its storage for as long
        // as the entry is in use.
        m_runs.assign(TRN_SHADOW_BYTES, 0);
        uint32_t n = TrnShadowCompress(bitmap.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_BITS,
                                       TRN_SHADOW_BYTES, m_runs.data());
        // A count of 0 is taken as failure to compress. The assertion leaves this helper alone,
        // not the calling test, and the entry then keeps its former contents.
        ASSERT_NE(n, 0u);
        CTrnShadowEntry& entry = m_terrain->mapMgr.shadowStore.entries[0];
        entry.bytes = n;
        entry.runs = m_runs.data();
    }
    // Sets bit (x, y) of tile (tx, ty)'s 8 × 8 bits (coordinates may reach into the neighbours).
    static void SetBit(std::vector<uint8_t>& bitmap, uint32_t tx, uint32_t ty, int32_t x, int32_t y) {
        // The 256 tile bits have a margin of 8 on every side, which makes the 272. Bit (−1, −1) of
        // tile (10, 10) has bx = 8 + 80 − 1 = 87, so it is byte 10, mask 0x80 >> 7 = 0x01: the
        // same bit as (7, 7) of tile (9, 9).
        int32_t bx = 8 + 8 * int32_t(tx) + x, by = 8 + 8 * int32_t(ty) + y;
        bitmap[size_t(by) * TRN_SHADOW_STRIDE + size_t(bx / 8)] |= uint8_t(0x80 >> (bx % 8));
    }
    // Puts the chunk's texture task straight into phase 1. The returned pointer is the head of the
    // texture queue, so the previous task has to be removed before the next call, and the pointer
    // must not be used after that removal.
    ITerrain::TextureTask* Queue(int32_t texLevel, uint32_t flags = 0) {
        CTrnChunk* chunk = TrnChunkGet(&m_terrain->chunkMgr, {0, 0});
        chunk->texLevel = texLevel;
        chunk->flags = flags;
        TrnTaskAdd(&m_terrain->taskMgr, TASK_TEXTURE, 1, {0, 0});
        auto* task = reinterpret_cast<ITerrain::TextureTask*>(TrnTaskHead(&m_terrain->taskMgr, TASK_TEXTURE));
        task->phase = 1;
        return task;
    }
    // Runs phase 1 and the rows steps; returns the number of rows steps.
    uint32_t Shade(ITerrain::TextureTask* task) {
        // Exactly the cost of the step, so the check for 0 below also pins what phase 1 charges.
        int32_t allowance = TRN_SHADOW_STEP_COST;
        EXPECT_TRUE(TrnTexShadowStep(&m_terrain->tex, m_terrain, &allowance));
        EXPECT_EQ(allowance, 0);
        EXPECT_EQ(task->phase, 2u);
        uint32_t steps = 0;
        // Stops short of the encode step on purpose: encoding writes the averages of the smaller
        // levels over lightBuffer, and callers want to read the shaded texels.
        while (task->step < TRN_LIGHT_ENCODE_STEP) {
            // Renewed for every band; 1000 is the price of the dearest band, at levels 0 and 1.
            allowance = 1000;
            EXPECT_TRUE(TrnTexLightStep(&m_terrain->tex, m_terrain, &allowance));
            ++steps;
        }
        return steps;
    }
    uint8_t Texel(uint32_t level, uint32_t x, uint32_t y) const {
        // Rows are packed at the width of the level, not at a fixed pitch: 256 texels at level 0,
        // 32 at level 3.
        return m_terrain->tex.lightBuffer[y * (256u >> level) + x];
    }

    CLogCapture m_log;
    CTerrain* m_terrain = nullptr;
    // Backing store for the shadow entry's runs. As a fixture member it outlives the terrain,
    // which TearDown destroys.
    std::vector<uint8_t> m_runs;
};

// Walks each level through phases 1 and 2 with an allowance one short of the cost, which must be
// refused, and then with the exact cost, which must leave 0.
TEST_F(TrnTexLightTest, AnUnshadowedChunkIsLitEverywhereAndEncodesEveryLevel) {
    struct Case {
        int32_t level;
        uint32_t flags;
        uint32_t rowsSteps, nextPhase;
        int32_t rowsCost, encodeCost;
    };
    // Only level 0 needs two bands of rows. The high detail flag decides the phase that follows: 5
    // with it, 3 without.
    const Case cases[] = {
        {0, CHUNK_FLAG_HI_DETAIL, 2, 5, 1000, 1000},
        {1, 0, 1, 3, 1000, 601},
        {2, 0, 1, 3, 210, 151},
        {3, CHUNK_FLAG_HI_DETAIL, 1, 5, 125, 38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ITerrain::TextureTask* task = Queue(c.level, c.flags);
        int32_t allowance = TRN_SHADOW_STEP_COST - 1;
        // A refused step must leave the task as it was, so that it can be tried again with a
        // larger allowance.
        EXPECT_FALSE(TrnTexShadowStep(&m_terrain->tex, m_terrain, &allowance));
        EXPECT_EQ(task->phase, 1u);
        allowance = TRN_SHADOW_STEP_COST;
        ASSERT_TRUE(TrnTexShadowStep(&m_terrain->tex, m_terrain, &allowance));
        uint32_t steps = 0;
        while (task->step < TRN_LIGHT_ENCODE_STEP) {
            allowance = c.rowsCost - 1;
            EXPECT_FALSE(TrnTexLightStep(&m_terrain->tex, m_terrain, &allowance));
            allowance = c.rowsCost;
            ASSERT_TRUE(TrnTexLightStep(&m_terrain->tex, m_terrain, &allowance));
            EXPECT_EQ(allowance, 0);
            // The step counts finished bands and jumps to the encode value after the last. At
            // level 0 it reads 1 after the first band and TRN_LIGHT_ENCODE_STEP after the second.
            EXPECT_EQ(task->step, ++steps == c.rowsSteps ? TRN_LIGHT_ENCODE_STEP : steps);
        }
        EXPECT_EQ(steps, c.rowsSteps);
        uint32_t side = 256u >> c.level;
        // The texels have to be checked before the encode step reuses the buffer.
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                ASSERT_EQ(Texel(uint32_t(c.level), x, y), 200) << x << "," << y;
        allowance = c.encodeCost - 1;
        EXPECT_FALSE(TrnTexLightStep(&m_terrain->tex, m_terrain, &allowance));
        allowance = c.encodeCost;
        ASSERT_TRUE(TrnTexLightStep(&m_terrain->tex, m_terrain, &allowance));
        EXPECT_EQ(allowance, 0);
        EXPECT_EQ(task->phase, c.nextPhase);
        EXPECT_EQ(task->step, 0u);
        // The image handle is read as a table of pointers, one for each level.
        auto* bits = static_cast<void**>(m_terrain->tex.m_lightMap);
        ASSERT_NE(bits, nullptr);
        for (uint32_t i = 0; (side >> i) > 0; ++i) {
            // Levels of 2 × 2 and 1 × 1 texels still take one whole block, hence the minimum of 1.
            uint32_t blocks = std::max(1u, (side >> i) / 4);
            auto* block = static_cast<const uint8_t*>(bits[i]);
            for (uint32_t b = 0; b < blocks * blocks; ++b, block += 16) {
                // Alpha stores the darkness, 255 − 200 = 55. With all texels equal, both alpha
                // endpoints of the block hold it.
                ASSERT_EQ(block[0], 55) << i << " " << b;
                ASSERT_EQ(block[1], 55) << i << " " << b;
                // Bytes 8 and 9 are the first colour endpoint of a DXT5 block, low byte first; it
                // carries the low 16 bits of shadowColor.
                EXPECT_EQ(block[8] | block[9] << 8, m_terrain->tex.shadowColor & 0xFFFF);
            }
        }
        allowance = 1000;
        // Encoding again while the last light map is still held is fatal. That is why the images
        // are abandoned before the next case encodes its own.
        EXPECT_FATAL(TrnTexLightEncode(&m_terrain->tex, m_terrain, &task->task, &allowance), "!m_lightMap");
        TrnTexAbandon(&m_terrain->tex);
        TrnTaskRemoveChunk(&m_terrain->taskMgr, TASK_TEXTURE, {0, 0});
    }
    ITerrain::TextureTask* task = Queue(0);
    task->phase = 2;
    // Neither a band number nor the encode step, so the switch in the light step has no case for
    // it.
    task->step = 0x20000;
    int32_t allowance = 1000;
    EXPECT_FATAL(TrnTexLightStep(&m_terrain->tex, m_terrain, &allowance),
                 "No valid case for switch variable 'task->step'");
}

TEST_F(TrnTexLightTest, ShadowBitsDarkenTheTexelsTheyCover) {
    std::vector<uint8_t> bitmap(TRN_SHADOW_BYTES, 0);
    // Level 3, tile (2, 1): 16 of 64 bits.
    for (int32_t i = 0; i < 16; ++i)
        SetBit(bitmap, 2, 1, i % 8, i / 8 * 3);
    // Level 0, tile (5, 5): texel (3, 3) with itself and all eight neighbours; tile (10, 10):
    // only the diagonal neighbour (−1, −1) of texel (0, 0), across the tile's corner.
    for (int32_t y = 2; y <= 4; ++y)
        for (int32_t x = 2; x <= 4; ++x)
            SetBit(bitmap, 5, 5, x, y);
    // Lands in tile (9, 9), which lets the test check the bit's own texel as well as the one
    // across the corner.
    SetBit(bitmap, 10, 10, -1, -1);
    SetShadow(bitmap);

    Shade(Queue(3));
    // Level 3 has one texel for a tile's 64 bits, so light scales with the clear ones: 64 − 16 =
    // 48, and 200 × 48 / 64 = 150.
    EXPECT_EQ(Texel(3, 2, 1), (200 * 48) >> 6);
    EXPECT_EQ(Texel(3, 1, 1), 200);
    TrnTaskRemoveChunk(&m_terrain->taskMgr, TASK_TEXTURE, {0, 0});

    Shade(Queue(0));
    // Level 0 has a texel for each bit and weighs the bit with its eight neighbours, out of 16.
    // All nine set leaves no light.
    EXPECT_EQ(Texel(0, 5 * 8 + 3, 5 * 8 + 3), 0);
    // A diagonal neighbour weighs 1 of 16: 200 × 15 / 16 = 187.5, cut to 187.
    EXPECT_EQ(Texel(0, 10 * 8, 10 * 8), (200 * 15) >> 4);
    // Two texels away from the bit in both directions, so out of its reach.
    EXPECT_EQ(Texel(0, 10 * 8 + 1, 10 * 8 + 1), 200);
    // The bit's own texel at level 0: in tile (9, 9), weight 4 of 16.
    EXPECT_EQ(Texel(0, 9 * 8 + 7, 9 * 8 + 7), (200 * 12) >> 4);
    TrnTaskRemoveChunk(&m_terrain->taskMgr, TASK_TEXTURE, {0, 0});

    // A tile the summary marks wholly in shadow is filled without shading.
    m_terrain->mapMgr.shadowStore.entries[0].summary[4 * 7 + 0] = 0x40;  // tile (1, 7)
    Shade(Queue(1));
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            // At level 1 a tile is 4 texels wide, so tile (1, 7) starts at texel (4, 28).
            EXPECT_EQ(Texel(1, 4 + x, 28 + y), 0);
            EXPECT_EQ(Texel(1, 8 + x, 28 + y), 200);
        }
}

TEST_F(TrnTexLightTest, CornersInterpolateOverTwoPlanes) {
    // Tile (0, 0) at level 2 with corners 0, 255, 255, 0.
    SetIntensities([](uint32_t x, uint32_t y) { return x + y == 1 ? 255u : x + y == 0 || (x == 1 && y == 1) ? 0u : 90u; });
    Shade(Queue(2));
    EXPECT_EQ(Texel(2, 0, 0), 0);
    // Halfway between corners 0 and 255 is 127.5, rounded up.
    EXPECT_EQ(Texel(2, 1, 0), 128);
    EXPECT_EQ(Texel(2, 0, 1), 128);
    // The centre lies on the diagonal that joins the two 255 corners, along which the tile is
    // split. Blending all four corners would give about 128 instead.
    EXPECT_EQ(Texel(2, 1, 1), 255);
    TrnTaskRemoveChunk(&m_terrain->taskMgr, TASK_TEXTURE, {0, 0});
    // Level 0: each texel is the mean of its plane's corners, rounded.
    SetIntensities([](uint32_t x, uint32_t y) { return (x * 37 + y * 91) % 256; });
    Shade(Queue(0));
    // Strides of 7 and 5 sample tiles across the chunk; the wrap at 256 puts steep, uneven slopes
    // between some corners.
    for (uint32_t ty = 0; ty < 32; ty += 7)
        for (uint32_t tx = 0; tx < 32; tx += 5) {
            int32_t i00 = int32_t((tx * 37 + ty * 91) % 256), i10 = int32_t(((tx + 1) * 37 + ty * 91) % 256);
            int32_t i01 = int32_t((tx * 37 + (ty + 1) * 91) % 256);
            int32_t i11 = int32_t(((tx + 1) * 37 + (ty + 1) * 91) % 256);
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 8; ++x) {
                    // The first plane runs from corner i00, the second from i11, and they agree
                    // where x + y is 8. Tile (20, 0) has corners 228, 9, 63 and 100: texel (4, 2)
                    // gives 228 − 109.5 − 41.25 = 77.25, texel (6, 6) gives 100 − 9.25 − 22.75 =
                    // 68.
                    double v = x + y <= 8 ? i00 + (i10 - i00) * x / 8.0 + (i01 - i00) * y / 8.0
                                          : i11 - (i11 - i01) * (8 - x) / 8.0 - (i11 - i10) * (8 - y) / 8.0;
                    // Half a unit allows for rounding to a byte, the tiny extra for floating-point
                    // error at exact halves.
                    EXPECT_NEAR(Texel(0, tx * 8 + uint32_t(x), ty * 8 + uint32_t(y)), v, 0.5 + 1e-9);
                }
        }
}

TEST_F(TrnTexLightTest, EachEncodedLevelHoldsTheAveragesOfTheOneAbove) {
    SetIntensities([](uint32_t x, uint32_t y) { return 20 + x * 3 + y * 2; });
    ITerrain::TextureTask* task = Queue(1);
    Shade(task);
    uint32_t side = 128;
    // Copied before encoding, which overwrites the buffer; the smaller levels are then worked out
    // from this copy.
    std::vector<uint8_t> level(m_terrain->tex.lightBuffer, m_terrain->tex.lightBuffer + side * side);
    int32_t allowance = 1000;
    ASSERT_TRUE(TrnTexLightStep(&m_terrain->tex, m_terrain, &allowance));
    auto* bits = static_cast<void**>(m_terrain->tex.m_lightMap);
    // Ends at 4 × 4, the last level whose texels fill a whole block.
    for (uint32_t i = 0; side >> i >= 4; ++i) {
        uint32_t s = side >> i, blocks = s / 4;
        for (uint32_t y = 0; y < s; ++y)
            for (uint32_t x = 0; x < s; ++x) {
                uint32_t pixels[16];
                ImgDxtDecodeBlock(pixels, static_cast<const uint8_t*>(bits[i]) + ((y / 4) * blocks + x / 4) * 16,
                                  IMG_DXT_ALPHA_INTERP, IMG_DXT_COLOR_STRAIGHT);
                int32_t alpha = int32_t(pixels[(y % 4) * 4 + x % 4] >> 24);
                // Eight alpha levels span the block's range.
                int32_t lo = 255, hi = 0;
                for (uint32_t t = 0; t < 16; ++t) {
                    int32_t v = level[(y / 4 * 4 + t / 4) * s + x / 4 * 4 + t % 4];
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                // Eight levels lie (hi − lo) / 7 apart, so the nearest is at most half that away;
                // the extra 1 covers rounding. A block from 100 to 128 may be off by 28 / 14 + 1 =
                // 3.
                ASSERT_NEAR(alpha, 255 - level[y * s + x], (hi - lo) / 14 + 1) << i << ": " << x << "," << y;
            }
        std::vector<uint8_t> next(size_t(s / 2) * (s / 2));
        for (uint32_t y = 0; y < s / 2; ++y)
            for (uint32_t x = 0; x < s / 2; ++x)
                next[y * (s / 2) + x] = uint8_t((level[2 * y * s + 2 * x] + level[2 * y * s + 2 * x + 1] +
                                                 level[(2 * y + 1) * s + 2 * x] + level[(2 * y + 1) * s + 2 * x + 1]) >>
                                                2);
        level.swap(next);
    }
    EXPECT_EQ(task->phase, 3u);
}

TEST_F(TrnTexLightTest, ACorruptShadowRecordLightsWithoutShadowAndLogsOnce) {
    std::vector<uint8_t> bitmap(TRN_SHADOW_BYTES, 0xFF);
    SetShadow(bitmap);
    Shade(Queue(3));
    // Total darkness here shows that the record is in use, so the full light further down must
    // come from its corruption.
    EXPECT_EQ(Texel(3, 4, 4), 0);  // the bitmap applies while it decodes
    TrnTaskRemoveChunk(&m_terrain->taskMgr, TASK_TEXTURE, {0, 0});
    m_log.TakeAll();
    const uint8_t broken[2] = {255, 255};  // runs that end before the first row does
    m_terrain->mapMgr.shadowStore.entries[0].bytes = 2;
    m_terrain->mapMgr.shadowStore.entries[0].runs = broken;
    // Shade also checks that the corrupt record still passes phase 1 at the normal cost and moves
    // on to phase 2.
    Shade(Queue(3));
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Shadow decompression failure"});
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            ASSERT_EQ(Texel(3, x, y), 200);
    // The one error has been taken out above, so a repeat, or a message of another type, would
    // show up here.
    EXPECT_TRUE(m_log.TakeAll().empty());
}

}  // namespace

namespace {

TEST(TrnTexLightBlock, AveragesWrittenOverTheirOwnBlockDoNotChangeItsEncoding) {
    // The encoder's first block of every level receives its averages in place.
    uint8_t texels[16], inPlace[16], separate[16], mip[16];
    // Gives 0, 17, 34 up to 255, all different, so a texel overwritten too early would be likely
    // to alter the block.
    for (uint32_t t = 0; t < 16; ++t)
        texels[t] = uint8_t(t * 17 % 256);
    std::memcpy(inPlace, texels, 16);
    TrnDxt5LightBlock(texels, 4, 0x12345678, separate, mip);
    uint8_t block[16];
    // Source and averages share one array, so the encoder has to finish with the texels before it
    // stores the averages.
    TrnDxt5LightBlock(inPlace, 4, 0x12345678, block, inPlace);
    EXPECT_EQ(std::memcmp(block, separate, 16), 0);
    // The averages form a 2 × 2 square laid out at the source's pitch of 4, hence indices 0, 1, 4
    // and 5.
    const uint8_t averages[4] = {mip[0], mip[1], mip[4], mip[5]};
    EXPECT_EQ(inPlace[0], averages[0]);
    EXPECT_EQ(inPlace[1], averages[1]);
    EXPECT_EQ(inPlace[4], averages[2]);
    EXPECT_EQ(inPlace[5], averages[3]);
}

}  // namespace

}  // namespace TrnTexLightTest_cpp
