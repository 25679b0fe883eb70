// The low-quality blend: corner-order bytes, the banded blend steps of texture phase 3 with
// their costs, the mask cells each tile stacks, phase 4's downsampled levels, and reblending.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnAtlas.h"
#include "Engine/Map/Terrain/TrnBlendLo.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnDxt.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnTask.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "MapWriter/TrnWriter.h"
#include "Support/Fatal.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

namespace TrnBlendLoTest_cpp {

namespace {

// A 64 × 32 terrain (two chunks) with three tile types of priorities 10, 20, 30, each with a
// tile texture made from the writer's source (colours varied per tile), and a tile map of
// bands and blobs so tiles have one, two and three groups.
class TrnBlendLoTest : public ::testing::Test {
protected:
    void SetUp() override {
        MapParams params{};
        params.rect[2] = 6144.0f;
        params.rect[3] = 3072.0f;
        m_terrain = TrnCreateTerrain(&params, 0);
        const uint8_t priorities[3] = {10, 20, 30};
        TrnMapSetTilePriorities(&m_terrain->mapMgr, 3, priorities);
        std::vector<std::u16string> paths;
        std::vector<std::vector<uint8_t>> levels = TrnWriterTileLevels();
        for (uint32_t t = 0; t < 3; ++t) {
            void** bits = GrImageAlloc(GR_FORMAT_DXT3, {256, 256}, 9, nullptr);
            for (uint32_t l = 0; l < 9; ++l) {
                std::memcpy(bits[l], levels[l].data(), levels[l].size());
                for (size_t b = 0; b < levels[l].size(); b += 16)  // tint colour0 and colour1
                    for (uint32_t c = 8; c < 12; c += 2)
                        ImgPut16(static_cast<uint8_t*>(bits[l]) + b + c,
                                 ImgGet16(static_cast<uint8_t*>(bits[l]) + b + c) ^ (t * 0x2104));
            }
            paths.push_back(m_temp.Sub((u"tile" + std::u16string(1, char16_t(u'0' + t)) + u".dds").c_str()));
            ASSERT_TRUE(GrImageWriteFile(paths.back().c_str(), bits, nullptr, GR_FORMAT_DXT3, {256, 256}, 9));
            GrImageFree(bits);
        }
        // The image files finish writing on the file frame's thread.
        WaitFilesIdle();
        const char16_t* names[3] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
        TrnTexLoadTiles(&m_terrain->tex, names, 3);
        for (uint32_t y = 0; y <= 32; ++y)
            for (uint32_t x = 0; x <= 64; ++x)
                *m_terrain->mapMgr.tileMap.At(x, y) = uint8_t((x / 5 + (y * y) / 40 + (x * y) % 7 / 3) % 3);
        for (uint32_t i = 0; i < m_terrain->mapMgr.tileVariants.Count(); ++i)
            m_terrain->mapMgr.tileVariants[i] = uint8_t(i * 37);
        m_log.TakeAll();
    }
    void TearDown() override {
        TrnTexAbandon(&m_terrain->tex);
        // The tests' tasks name chunks that were never built: drop them rather than run them.
        TrnTaskMgrDestroy(&m_terrain->taskMgr);
        TrnTaskMgrCreate(&m_terrain->taskMgr);
        TrnDestroy(m_terrain);
        WaitFilesIdle();
    }
    // Queues a texture task for a chunk at a texture level, at phase 3.
    ITerrain::TextureTask* Queue(Coord2u coord, int32_t texLevel) {
        TrnChunkGet(&m_terrain->chunkMgr, coord)->texLevel = texLevel;
        TrnTaskAdd(&m_terrain->taskMgr, TASK_TEXTURE, 1, coord);
        auto* task = reinterpret_cast<ITerrain::TextureTask*>(TrnTaskHead(&m_terrain->taskMgr, TASK_TEXTURE));
        task->phase = 3;
        return task;
    }
    // Runs phases 3 and 4 to the end with the allowance of one step each; returns the image's
    // bytes level by level and frees it.
    std::vector<std::vector<uint8_t>> Blend(Coord2u coord, int32_t texLevel) {
        ITerrain::TextureTask* task = Queue(coord, texLevel);
        int32_t allowance = 0;
        while (task->phase == 3) {
            allowance = 1000;
            EXPECT_TRUE(TrnTexBlendLoStep(&m_terrain->tex, m_terrain, &allowance));
        }
        allowance = TRN_BLEND_MIPS_COST;
        EXPECT_TRUE(TrnTexBlendLoMips(&m_terrain->tex, m_terrain, &allowance));
        EXPECT_EQ(task->phase, 5u);
        std::vector<std::vector<uint8_t>> image;
        auto* bits = static_cast<void**>(m_terrain->tex.m_loResBuffer);
        uint32_t side = 1024u >> texLevel;
        for (uint32_t l = 0; (side >> l) > 0; ++l) {
            uint32_t blocks = std::max(1u, (side >> l) / 4);
            auto* p = static_cast<const uint8_t*>(bits[l]);
            image.emplace_back(p, p + blocks * blocks * 8);
        }
        TrnTexAbandon(&m_terrain->tex);
        TrnTaskRemoveChunk(&m_terrain->taskMgr, TASK_TEXTURE, coord);
        return image;
    }

    CTempFolder m_temp;
    CLogCapture m_log;
    CTerrain* m_terrain = nullptr;
};

TEST_F(TrnBlendLoTest, CornerOrderBytesListTheCornersInRisingPriority) {
    struct Case {
        uint8_t priorities[4];  // of the tile types at corners 0..3
        uint8_t order;
    };
    const Case cases[] = {
        {{5, 5, 5, 5}, 0xE4},     {{7, 5, 7, 5}, 0x2D}, {{40, 30, 20, 10}, 0x1B},
        {{10, 20, 30, 40}, 0xE4}, {{9, 1, 9, 9}, 0xE1},  // corner 1 first, the equal rest in corner order
    };
    CTrnMapMgr& mgr = m_terrain->mapMgr;
    for (const Case& c : cases) {
        TrnMapSetTilePriorities(&mgr, 4, c.priorities);
        // Tile (33, 0) of chunk (1, 0): corners at (33, 0), (34, 0), (33, 1), (34, 1).
        *mgr.tileMap.At(33, 0) = 0;
        *mgr.tileMap.At(34, 0) = 1;
        *mgr.tileMap.At(33, 1) = 2;
        *mgr.tileMap.At(34, 1) = 3;
        m_terrain->tex.cornerCacheCoord[0] = -1;
        TrnTexSortCorners(&m_terrain->tex, m_terrain, {1, 0});
        EXPECT_EQ(m_terrain->tex.cornerOrder[1], c.order) << int(c.priorities[0]) << "," << int(c.priorities[1]);
    }
    // Cached: the same chunk is not sorted again.
    *mgr.tileMap.At(34, 0) = 0;
    TrnTexSortCorners(&m_terrain->tex, m_terrain, {1, 0});
    EXPECT_EQ(m_terrain->tex.cornerOrder[1], cases[4].order);
    EXPECT_EQ(m_terrain->tex.cornerCacheCoord[0], 1);
    TrnMapSetTilePriorities(&mgr, 0, nullptr);
    m_terrain->tex.cornerCacheCoord[0] = -1;
    EXPECT_FATAL(TrnTexSortCorners(&m_terrain->tex, m_terrain, {1, 0}), "tileTypes");
}

TEST_F(TrnBlendLoTest, StepsComeInBandsPerLevelAndCostTheirAllowance) {
    struct Case {
        int32_t texLevel;
        std::vector<uint32_t> stepsPerLevel;  // blend levels texLevel .. 3
        uint32_t lastLevel;
    };
    const Case cases[] = {{3, {1}, 7}, {0, {32, 8, 2, 1}, 10}, {2, {2, 1}, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texLevel);
        ITerrain::TextureTask* task = Queue({0, 0}, c.texLevel);
        for (uint32_t m = 0; m < c.stepsPerLevel.size(); ++m) {
            for (uint32_t s = 0; s < c.stepsPerLevel[m]; ++s) {
                ASSERT_EQ(task->phase, 3u);
                ASSERT_EQ(task->step, (m << 16) | (s * 32 / c.stepsPerLevel[m]));
                int32_t allowance = 999;
                EXPECT_FALSE(TrnTexBlendLoStep(&m_terrain->tex, m_terrain, &allowance));
                EXPECT_EQ(allowance, 999);
                EXPECT_EQ(task->step, (m << 16) | (s * 32 / c.stepsPerLevel[m]));
                allowance = 1000;
                EXPECT_TRUE(TrnTexBlendLoStep(&m_terrain->tex, m_terrain, &allowance));
                EXPECT_EQ(allowance, 0);
            }
        }
        EXPECT_EQ(task->phase, 4u);
        EXPECT_EQ(task->step, 0u);
        auto* bits = static_cast<void**>(m_terrain->tex.m_loResBuffer);
        uint32_t side = 1024u >> c.texLevel;
        uint32_t blended = 4 - uint32_t(c.texLevel);
        EXPECT_EQ(GrImageCalcLevelCount({side, side}), c.lastLevel + 1);
        for (uint32_t l = blended; l <= c.lastLevel; ++l) {
            uint32_t blocks = std::max(1u, (side >> l) / 4);
            std::memset(bits[l], 0xCD, blocks * blocks * 8);
        }
        int32_t allowance = 264;
        EXPECT_FALSE(TrnTexBlendLoMips(&m_terrain->tex, m_terrain, &allowance));
        allowance = 300;
        EXPECT_TRUE(TrnTexBlendLoMips(&m_terrain->tex, m_terrain, &allowance));
        EXPECT_EQ(allowance, 35);
        EXPECT_EQ(task->phase, 5u);
        // Every made level is the previous one halved: output block (x, y) reduces source
        // blocks (2x, 2y) .. (2x + 1, 2y + 1); a level of one block stands for its texels only.
        for (uint32_t l = blended; l <= c.lastLevel; ++l) {
            uint32_t row = std::max(1u, (side >> l) / 4), sourceRow = std::max(1u, (side >> (l - 1)) / 4);
            auto* source = static_cast<const uint8_t*>(bits[l - 1]);
            auto* made = static_cast<const uint8_t*>(bits[l]);
            for (uint32_t y = 0; y < row; ++y)
                for (uint32_t x = 0; x < row; ++x) {
                    uint8_t quad[32], want[8];
                    for (uint32_t q = 0; q < 4; ++q) {
                        uint32_t sx = std::min(2 * x + q % 2, sourceRow - 1),
                                 sy = std::min(2 * y + q / 2, sourceRow - 1);
                        std::memcpy(quad + 8 * q, source + 8 * (sy * sourceRow + sx), 8);
                    }
                    TrnDxt1Downsample(quad, 16, want);
                    ASSERT_EQ(std::memcmp(made + 8 * (y * row + x), want, 8), 0)
                        << "level " << l << " " << x << "," << y;
                }
        }
        TrnTexAbandon(&m_terrain->tex);
        TrnTaskRemoveChunk(&m_terrain->taskMgr, TASK_TEXTURE, {0, 0});
    }
    // A second buffer while one is held is a programming error.
    Queue({0, 0}, 3);
    int32_t allowance = 1000;
    m_terrain->tex.m_loResBuffer = GrImageAlloc(GR_FORMAT_DXT1, {4, 4}, 1, nullptr);
    EXPECT_FATAL(TrnTexBlendLoStep(&m_terrain->tex, m_terrain, &allowance), "!m_loResBuffer");
}

TEST_F(TrnBlendLoTest, EachTileStacksItsMaskCells) {
    CTrnTex& tex = m_terrain->tex;
    struct Case {
        const char* what;
        uint8_t corners[4];
        uint8_t order;
        uint32_t fixed;
        uint32_t level;
        // (tile, mask) of layers 0..2; tile 9: none.
        uint32_t tile[3], mask[3];
    };
    const Case cases[] = {
        {"one group, variant 3", {1, 1, 1, 1}, 0xE4, 3, 0, {1, 9, 9}, {8, 0, 0}},
        {"mask 12 over variant 2", {0, 0, 1, 1}, 0xE4, 2, 1, {0, 1, 9}, {5, 12, 0}},
        {"two groups over variant 1", {0, 1, 2, 1}, 0xB4, 1, 2, {0, 1, 2}, {2, 10, 4}},
        {"a single block per cell", {2, 0, 2, 2}, 0x39, 1, 3, {0, 2, 9}, {2, 13, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t a = 8 >> c.level, aa = a * a;
        // Two cells side by side in rows of 2a blocks; the second stays untouched.
        std::vector<uint8_t> out(2 * aa * 8, 0xEE);
        TrnTexBlendLoCell(&tex, m_terrain, c.level, c.corners, c.order, {a, a}, aa, 2 * a, c.fixed, out.data());
        const uint8_t clear[16] = {};
        for (uint32_t b = 0; b < aa; ++b) {
            const uint8_t* layer[3];
            for (uint32_t l = 0; l < 3; ++l)
                layer[l] = c.tile[l] == 9 ? clear
                                          : static_cast<const uint8_t*>(tex.atlas.tiles[c.tile[l]]->lo[c.level]) +
                                                (c.mask[l] * aa + b) * 16;
            uint8_t want[8];
            TrnDxtBlendLayers(layer[0], layer[1], layer[2], want);
            uint32_t at = ((b / a) * 2 * a + b % a) * 8;
            ASSERT_EQ(std::memcmp(&out[at], want, 8), 0) << "block " << b;
            ASSERT_EQ(out[at + a * 8], 0xEE) << "block " << b;
        }
    }
    const uint8_t corners[4] = {0, 0, 0, 0};
    uint8_t out[8];
    EXPECT_FATAL(TrnTexBlendLoCell(&tex, m_terrain, 4, corners, 0xE4, {1, 1}, 1, 1, 0, out), "level < TILE_LEVELS");

    // A tile type the map names without a tile texture (map data) blends as a clear layer.
    const uint8_t priorities[4] = {10, 20, 30, 40};
    TrnMapSetTilePriorities(&m_terrain->mapMgr, 4, priorities);
    const uint8_t untextured[4] = {0, 0, 3, 3};
    const uint32_t a = 4, aa = a * a;
    std::vector<uint8_t> cell(aa * 8, 0xEE);
    TrnTexBlendLoCell(&tex, m_terrain, 1, untextured, 0xE4, {a, a}, aa, a, 2, cell.data());
    const uint8_t clear[16] = {};
    for (uint32_t b = 0; b < aa; ++b) {
        const uint8_t* base = static_cast<const uint8_t*>(tex.atlas.tiles[0]->lo[1]) + (5 * aa + b) * 16;
        uint8_t want[8];
        TrnDxtBlendLayers(base, clear, clear, want);
        ASSERT_EQ(std::memcmp(&cell[b * 8], want, 8), 0) << "block " << b;
    }
}

TEST_F(TrnBlendLoTest, ReblendingAChunkGivesTheSameImage) {
    std::vector<std::vector<uint8_t>> first = Blend({0, 0}, 1);
    // Other work in between moves the generator and the corner cache.
    std::vector<std::vector<uint8_t>> other = Blend({1, 0}, 1);
    EXPECT_NE(first[0], other[0]);
    const uint8_t corners[4] = {0, 1, 2, 0};
    CTrnHiVertex vertices[4];
    TrnTexBlendHiCell(&m_terrain->tex, m_terrain, corners, 0xE4, 0, vertices);
    std::vector<std::vector<uint8_t>> again = Blend({0, 0}, 1);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first.size(), 10u);  // 512 × 512 down to 1 × 1
}

}  // namespace

}  // namespace TrnBlendLoTest_cpp
