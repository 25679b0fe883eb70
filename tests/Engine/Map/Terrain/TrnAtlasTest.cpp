// The tile atlas: slots and sizes, the blank tile and each tile's full image copied into its
// slot; and the high-quality layers of a tile with their atlas coordinates.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnAtlas.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTile.h"
#include "MapWriter/TrnWriter.h"
#include "Support/Fatal.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

namespace TrnAtlasTest_cpp {

namespace {

TEST(TrnAtlas, SlotsGrowByPowersOfTwoWiderThanTall) {
    struct Case {
        uint32_t count, tilesX, tilesY;
    };
    const Case cases[] = {{1, 2, 1},  {2, 2, 2},  {3, 2, 2},  {4, 4, 2},  {7, 4, 2}, {8, 4, 4},
                          {15, 4, 4}, {16, 8, 4}, {31, 8, 4}, {32, 8, 8}, {63, 8, 8}};
    for (const Case& c : cases) {
        CTrnTileAtlas atlas;
        TrnTileAtlasInit(&atlas);
        TrnTileAtlasReset(&atlas, c.count);
        EXPECT_EQ(atlas.m_tileDims.x, c.tilesX) << c.count;
        EXPECT_EQ(atlas.m_tileDims.y, c.tilesY) << c.count;
        EXPECT_EQ(atlas.tileU, 1.0f / float(c.tilesX));
        EXPECT_EQ(atlas.texelV, 1.0f / float(256 * c.tilesY));
        // The blank tile took slot 0; its centre is the middle of that slot.
        EXPECT_EQ(atlas.m_advTilePos.x, 1u);
        EXPECT_EQ(atlas.m_advTilePos.y, 0u);
        EXPECT_EQ(atlas.blankPoint.x, 0.5f / float(c.tilesX));
        EXPECT_EQ(atlas.blankPoint.y, 0.5f / float(c.tilesY));
        // A variant spans 111 texels from 8.5 texels inside its quadrant.
        EXPECT_FLOAT_EQ(atlas.extentU, 111.0f / float(256 * c.tilesX));
        EXPECT_FLOAT_EQ(atlas.variantOffset[3].y, (8.5f + 128.0f) / float(256 * c.tilesY));
        Coord2u dims{};
        uint32_t levels = 0, flags = 0;
        IGrTextureFromHandle(atlas.atlasTexture)->m_data->GetInfo(&dims, &levels, &flags);
        EXPECT_EQ(dims.x, 256 * c.tilesX);
        EXPECT_EQ(dims.y, 256 * c.tilesY);
        EXPECT_EQ(levels, 6u);
        TrnTileAtlasDestroy(&atlas);
    }
    CTrnTileAtlas atlas;
    TrnTileAtlasInit(&atlas);
    EXPECT_FATAL(TrnTileAtlasReset(&atlas, 64), "count <= MAP_TILE_MAX_COUNT");
    TrnTileAtlasReset(&atlas, 1);
    TrnTileAtlasAdvance(&atlas);  // the one tile's slot
    EXPECT_FATAL(TrnTileAtlasAdvance(&atlas), "m_advTilePos.y < m_tileDims.y");
    TrnTileAtlasDestroy(&atlas);
}

// Terrains made by the tests, freed after them.
class TrnAtlasTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_terrain)
            TrnDestroy(m_terrain);
        WaitFilesIdle();
    }
    // A 32 × 32 terrain whose tile types 0, 1, 2 have priorities 1, 2, 3, with three tile
    // textures (the third from a real source when given).
    CTerrain* Make(const char16_t* third = u"missing-2.dds") {
        MapParams params{};
        params.rect[2] = params.rect[3] = 3072.0f;
        m_terrain = TrnCreateTerrain(&params, 0);
        const uint8_t priorities[3] = {1, 2, 3};
        TrnMapSetTilePriorities(&m_terrain->mapMgr, 3, priorities);
        const char16_t* names[3] = {u"missing-0.dds", u"missing-1.dds", third};
        TrnTexLoadTiles(&m_terrain->tex, names, 3);
        return m_terrain;
    }

    CTerrain* m_terrain = nullptr;
    CLogCapture m_log;
};

std::vector<uint32_t> Decoded(const uint8_t* block) {
    std::vector<uint32_t> pixels(16);
    ImgDxtDecodeBlock(pixels.data(), block, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_STRAIGHT);
    return pixels;
}

const uint8_t* AtlasBlock(HandleRec* texture, uint32_t x, uint32_t y, uint32_t* width) {
    CIGrTexture* object = IGrTextureFromHandle(texture);
    object->m_data->Finish();
    void* bits = nullptr;
    uint32_t format = 0;
    Coord2u dims{};
    IGrTextureGetLevel(object, 0, &bits, &format, &dims);
    *width = dims.x;
    return static_cast<const uint8_t*>(bits) + 16 * ((y / 4) * (dims.x / 4) + x / 4);
}

TEST_F(TrnAtlasTest, ThreeTilesFillFourSlotsAfterTheBlankTile) {
    CTempFolder temp;
    std::vector<std::vector<uint8_t>> levels = TrnWriterTileLevels();
    void** bits = GrImageAlloc(GR_FORMAT_DXT3, {256, 256}, 9, nullptr);
    for (uint32_t l = 0; l < 9; ++l)
        std::memcpy(bits[l], levels[l].data(), levels[l].size());
    ASSERT_TRUE(GrImageWriteFile(temp.Sub(u"tile.dds").c_str(), bits, nullptr, GR_FORMAT_DXT3, {256, 256}, 9));
    GrImageFree(bits);
    WaitFilesIdle();  // the file finishes writing on the file frame's thread

    CTerrain* terrain = Make(temp.Sub(u"tile.dds").c_str());
    const CTrnTileAtlas& atlas = terrain->tex.atlas;
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR).size(), 2u);  // the two missing names
    ASSERT_EQ(atlas.tiles.Count(), 3u);
    EXPECT_EQ(terrain->tex.tileColors.Count(), 3u);
    EXPECT_EQ(terrain->tex.tileColors[2], 0xA80A);
    EXPECT_EQ(TrnTileAtlasFind(&atlas, u"MISSING-1.DDS"), atlas.tiles[1]);
    EXPECT_EQ(TrnTileAtlasFind(&atlas, u"missing-3.dds"), nullptr);
    const float slotU[3] = {0.5f, 0.0f, 0.5f}, slotV[3] = {0.0f, 0.5f, 0.5f};
    for (uint32_t t = 0; t < 3; ++t) {
        EXPECT_EQ(atlas.tiles[t]->atlasU, slotU[t]) << t;
        EXPECT_EQ(atlas.tiles[t]->atlasV, slotV[t]) << t;
        EXPECT_EQ(atlas.tiles[t]->hi, nullptr);  // the atlas owns the pixels now
        EXPECT_NE(atlas.tiles[t]->lo, nullptr);
    }
    uint32_t width = 0;
    // Slot 0: transparent mid grey; slots 1 and 2: white.
    const uint8_t* blank = AtlasBlock(atlas.atlasTexture, 100, 60, &width);
    EXPECT_EQ(width, 512u);
    EXPECT_EQ(ImgGet32(blank) | ImgGet32(blank + 4), 0u);
    EXPECT_EQ(ImgGet32(blank + 8), 0x84108410u);
    EXPECT_EQ(ImgGet32(AtlasBlock(atlas.atlasTexture, 256 + 40, 80, &width) + 8), 0x0000FFFFu);
    EXPECT_EQ(ImgGet32(AtlasBlock(atlas.atlasTexture, 40, 256 + 80, &width) + 8), 0x0000FFFFu);
    // Slot 3 at texel (256, 256): the source's pixels away from the quadrant borders (the
    // tile file's encoding may store a block's colours otherwise).
    for (uint32_t by = 4; by < 60; by += 5)
        for (uint32_t bx = 4; bx < 60; bx += 7) {
            if (bx % 32 < 2 || bx % 32 > 29 || by % 32 < 2 || by % 32 > 29)
                continue;
            const uint8_t* got = AtlasBlock(atlas.atlasTexture, 256 + 4 * bx, 256 + 4 * by, &width);
            ASSERT_EQ(Decoded(got), Decoded(&levels[0][16 * (by * 64 + bx)])) << bx << "," << by;
        }
}

struct Layer {
    uint32_t tile;
    uint32_t variant;  // TRN_LAYER_NONE: none
};

// Coordinates the layers must give in the 2 × 2 atlas of TrnAtlasTest (texel 1/512, tile t in
// slot t + 1), written out from the atlas layout rather than from the atlas fields.
void ExpectUvs(const CTrnHiVertex* vertices, const Layer layers[3], const char* what) {
    const float texel = 1.0f / 512.0f;
    const float slotU[3] = {0.5f, 0.0f, 0.5f}, slotV[3] = {0.0f, 0.5f, 0.5f};
    for (uint32_t l = 0; l < 3; ++l) {
        float c[4][2];
        if (layers[l].variant == TRN_LAYER_NONE) {
            for (uint32_t k = 0; k < 4; ++k)
                c[k][0] = 0.25f + float(k & 1) * texel, c[k][1] = 0.25f + float(k >> 1) * texel;
        } else {
            uint32_t v = layers[l].variant & 3;
            float u0 = slotU[layers[l].tile] + (8.5f + 128.0f * float(v & 1)) * texel;
            float v0 = slotV[layers[l].tile] + (8.5f + 128.0f * float(v >> 1)) * texel;
            for (uint32_t k = 0; k < 4; ++k) {
                uint32_t corner = layers[l].variant & TRN_VARIANT_TURNED ? 3 - k : k;
                c[k][0] = u0 + float(corner & 1) * 111.0f * texel;
                c[k][1] = v0 + float(corner >> 1) * 111.0f * texel;
            }
        }
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(vertices[k].layerUv[l][0], c[k][0]) << what << " layer " << l << " vertex " << k;
            EXPECT_FLOAT_EQ(vertices[k].layerUv[l][1], c[k][1]) << what << " layer " << l << " vertex " << k;
        }
    }
}

TEST_F(TrnAtlasTest, CornerGroupsBecomeLayersAndVariants) {
    CTerrain* terrain = Make();
    constexpr uint32_t N = TRN_LAYER_NONE;
    struct Case {
        const char* what;
        uint8_t corners[4];  // tile types at corners 0..3 (priorities 1, 2, 3)
        uint8_t order;
        uint32_t fixed;
        Layer layers[3];
    };
    const Case cases[] = {
        {"equal corners: one layer", {1, 1, 1, 1}, 0xE4, 1, {{1, 1}, {0, N}, {0, N}}},
        {"upper corners lower: mask 12", {0, 0, 1, 1}, 0xE4, 3, {{0, 3}, {1, 0}, {0, N}}},
        // Rising priority: corners 0, 3, then 1, 2.
        {"corners 1 and 2 higher: mask 6", {0, 1, 1, 0}, 0x9C, 2, {{0, 2}, {1, 0x8001}, {1, 1}}},
        {"three groups", {0, 1, 2, 2}, 0xE4, 1, {{0, 1}, {1, 1}, {2, 0}}},
        // Corners 1 and 3 (mask 10), then corner 2 (mask 4).
        {"three groups, turned", {0, 1, 2, 1}, 0xB4, 1, {{0, 1}, {1, 0x8002}, {2, 0x8001}}},
        // Mask 6 needs two layers and corner 3 a third: the highest is dropped.
        {"four layers keep three", {0, 1, 1, 2}, 0xE4, 1, {{0, 1}, {1, 0x8001}, {1, 1}}},
    };
    for (const Case& c : cases) {
        CTrnHiVertex vertices[4] = {};
        TrnTexBlendHiCell(&terrain->tex, terrain, c.corners, c.order, c.fixed, vertices);
        ExpectUvs(vertices, c.layers, c.what);
    }
    // Map data with more tile types than tile textures: such a type draws no layer.
    const uint8_t priorities[4] = {1, 2, 3, 4};
    TrnMapSetTilePriorities(&terrain->mapMgr, 4, priorities);
    const uint8_t corners[4] = {0, 0, 3, 3};
    CTrnHiVertex vertices[4] = {};
    TrnTexBlendHiCell(&terrain->tex, terrain, corners, 0xE4, 1, vertices);
    const Layer layers[3] = {{0, 1}, {0, N}, {0, N}};
    ExpectUvs(vertices, layers, "no tile texture");
}

TEST_F(TrnAtlasTest, EveryTileDrawsOnceFromTheChunkSeed) {
    CTerrain* terrain = Make();
    const uint8_t corners[4] = {2, 2, 2, 2};
    RandGen mirror;
    RandGenSeed(&mirror, 3u << 16 ^ 4u);
    TrnTexReseed(&terrain->tex, {3, 4});
    for (uint32_t fixed : {2u, 0u, 0u, 2u, 0u, 0u, 0u}) {
        CTrnHiVertex vertices[4] = {};
        TrnTexBlendHiCell(&terrain->tex, terrain, corners, 0xE4, fixed, vertices);
        uint32_t drawn = RandGenNext(&mirror);
        const Layer layers[3] = {{2, fixed ? fixed : drawn & 3}, {0, TRN_LAYER_NONE}, {0, TRN_LAYER_NONE}};
        ExpectUvs(vertices, layers, fixed ? "fixed" : "drawn");
    }
    EXPECT_EQ(terrain->tex.random.state, mirror.state);
}

TEST(TrnAtlasUvs, AVariantOfTheEightByEightAtlasStartsEightAndAHalfTexelsIn) {
    CTrnTileAtlas atlas;
    TrnTileAtlasInit(&atlas);
    TrnTileAtlasReset(&atlas, 32);
    CTrnTileTexture record;
    record.atlasU = 0.5f;
    record.atlasV = 0.25f;
    CTrnTileTexture* tiles[1] = {&record};
    atlas.tiles.Assign(tiles, 1);
    CTrnHiVertex vertices[4] = {};
    const uint32_t layers[3] = {0 | 1u << 16, 0 | (2u | TRN_VARIANT_TURNED) << 16, TRN_LAYER_NONE};
    TrnTileAtlasWriteUvs(&atlas, layers, vertices);
    EXPECT_EQ(vertices[0].layerUv[0][0], 0.5f + (8.5f + 128.0f) / 2048.0f);
    EXPECT_EQ(vertices[0].layerUv[0][1], 0.25f + 8.5f / 2048.0f);
    // Turned: vertex 0 takes the far corner.
    EXPECT_EQ(vertices[0].layerUv[1][0], 0.5f + (8.5f + 111.0f) / 2048.0f);
    EXPECT_EQ(vertices[3].layerUv[1][1], 0.25f + (8.5f + 128.0f) / 2048.0f);
    const uint32_t beyond[3] = {1, TRN_LAYER_NONE, TRN_LAYER_NONE};
    EXPECT_FATAL(TrnTileAtlasWriteUvs(&atlas, beyond, vertices), "index < m_count");
    atlas.tiles.SetCount(0, 0);
    TrnTileAtlasDestroy(&atlas);
}

}  // namespace

}  // namespace TrnAtlasTest_cpp
