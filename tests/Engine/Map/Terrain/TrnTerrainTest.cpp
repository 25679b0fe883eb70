// The terrain object: creation from a map rectangle, defaults and preferences; its tiled
// grids, iterators and shadow store; chunk records; and the texture object's lighting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrDevFixture.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Support/Fatal.h"

namespace TrnTerrainTest_cpp {

namespace {

// Runs the terrain module through its public calls and compares grids, chunk records, shadow data
// and lighting with values worked out by hand. Most terrain tests build a map rectangle here, pass
// it to the fixture's Make, then change the terrain directly or through setters and read it back.
// Preferences belong to the module and not to a terrain, so the fixture saves and restores them
// around its tests. Rebuild work is observed through the update flags and the generation counter.
// The shadow store and scratch stacks are tested without a terrain, and shader constants are read
// back from a fake device.
MapParams Params(float x0, float y0, float x1, float y1, uint32_t flags = 0) {
    MapParams params{};
    params.rect[0] = x0;
    params.rect[1] = y0;
    params.rect[2] = x1;
    params.rect[3] = y1;
    params.flags = flags;
    return params;
}

// Terrains made by the tests are freed after them, and the module preferences restored.
class TerrainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Index 2 is the texture quality and index 1 the reflections. TearDown writes both back,
        // so a test may change them freely.
        m_quality = TrnGetPref(2);
        m_reflections = TrnGetPref(1);
    }
    void TearDown() override {
        for (CTerrain* terrain : m_terrains)
            TrnDestroy(terrain);
        TrnSetPref(2, m_quality);
        TrnSetPref(1, m_reflections);
    }
    // Width and height are world units at 96 per tile, so 3072 gives one chunk of 32 tiles. The
    // terrain is recorded for TearDown, which destroys it; a test must not destroy it itself.
    CTerrain* Make(float width, float height, uint32_t flags = 0) {
        MapParams params = Params(0.0f, 0.0f, width, height, flags);
        m_terrains.push_back(TrnCreateTerrain(&params, flags));
        return m_terrains.back();
    }
    // A 64 × 32 terrain whose height at (x, y) is 1000·y + x, border included.
    CTerrain* Numbered() {
        // 6144 by 3072 units are 64 by 32 tiles, or two chunks side by side. The loops include x =
        // 64 and y = 32 because the grids hold one border column and row beyond the tiles. Heights
        // are written straight into the map, so a test that needs chunk height ranges calls
        // TrnMapComputeRanges afterwards.
        CTerrain* terrain = Make(6144.0f, 3072.0f);
        for (uint32_t y = 0; y <= 32; ++y)
            for (uint32_t x = 0; x <= 64; ++x)
                terrain->mapMgr.heightMap.Height(x, y) = float(1000 * y + x);
        return terrain;
    }

    std::vector<CTerrain*> m_terrains;
    uint32_t m_quality = 0, m_reflections = 0;
};

// ---- Creation and preferences ----

TEST_F(TerrainTest, DimsComeFromTheMapRectangle) {
    struct Case {
        float rect[4];
        Coord2u dims;
        float terrainRect[4];
    };
    // Tile counts are rounded to the nearest tile and then up to whole chunks of 32. The grown
    // rectangle keeps x0 and y1 and moves x1 and y0: in the first case y0 becomes 3000 − 32 · 96 =
    // −72, and in the third x1 becomes −100 + 64 · 96 = 6044.
    const Case cases[] = {
        {{0, 0, 3000, 3000}, {32, 32}, {0, -72, 3072, 3000}},      // 31.25 rounds to 31, then up to 32
        {{0, 0, 0, 3072}, {64, 32}, {0, 0, 6144, 3072}},           // width 0 is 64 tiles
        {{-100, 50, 3100, 3122}, {64, 32}, {-100, 50, 6044, 3122}},  // 33.3 tiles go up to 64
        {{0, 0, 96 * 4096, 3072}, {4096, 32}, {0, 0, 96 * 4096, 3072}},
    };
    for (const Case& c : cases) {
        float rect[4];
        Coord2u dims = TrnDimsFromRect(c.rect, rect);
        EXPECT_EQ(dims.x, c.dims.x);
        EXPECT_EQ(dims.y, c.dims.y);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rect[i], c.terrainRect[i]) << i;
    }
    float rect[4];
    // 4097 tiles is one over the limit of 4096, which the last case above still reaches.
    const float wide[4] = {0, 0, 96 * 4097, 3072}, tall[4] = {0, 0, 3072, 96 * 4097};
    // These extents are negative. An extent of zero is accepted, as the second case shows, so the
    // check is >= 0.
    const float flipped[4] = {10, 0, 0, 3072}, upside[4] = {0, 10, 3072, 0};
    EXPECT_FATAL(TrnDimsFromRect(wide, rect), "adjDims->x <= 4096");
    EXPECT_FATAL(TrnDimsFromRect(tall, rect), "adjDims->y <= 4096");
    EXPECT_FATAL(TrnDimsFromRect(flipped, rect), "mapRect.x1 - mapRect.x0 >= 0");
    EXPECT_FATAL(TrnDimsFromRect(upside, rect), "mapRect.y1 - mapRect.y0 >= 0");
}

TEST_F(TerrainTest, ADefaultTerrainIsFlatAtMinus100WithOneTileTypeAndFullLight) {
    CTerrain* terrain = Make(3000.0f, 3000.0f, 0x01000001);
    EXPECT_EQ(terrain->type, TERRAIN_TYPE_CLIENT);
    EXPECT_EQ(terrain->chunkDims.x, 1u);
    EXPECT_EQ(terrain->flags, 0x01000001u);
    const CTrnMapMgr& mgr = terrain->mapMgr;
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 32; ++x) {
            // The maps hold 33 × 33 values for 32 × 32 tiles. The defaults fill only positions
            // with both coordinates below 32; the border column and row stay zero.
            bool interior = x < 32 && y < 32;
            ASSERT_EQ(mgr.heightMap.Height(x, y), interior ? -100.0f : 0.0f) << x << "," << y;
            ASSERT_EQ(*mgr.intensityMap.At(x, y), interior ? 255 : 0) << x << "," << y;
            ASSERT_EQ(*mgr.tileMap.At(x, y), 0);
        }
    uint32_t count = 0;
    const uint32_t* kinds = TrnMapGetTileKinds(terrain, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(kinds[0], 0u);
    EXPECT_EQ(TrnMapGetTileKind(terrain, 31, 31), 0u);
    EXPECT_EQ(terrain->tex.shadowColor, 0u);
    EXPECT_EQ(terrain->tex.materialVariant, 0u);
    EXPECT_EQ(terrain->showChunkGrid, 0u);
    // The chunk's height range includes the zero border.
    TrnBox box = TrnMapGetChunkBox(terrain, {0, 0});
    EXPECT_EQ(box.zmin, -100.0f);
    EXPECT_EQ(box.zmax, 0.0f);
    // The box covers the grown rectangle: 3000 units become 32 tiles, so x1 is 32 · 96 = 3072 and
    // y0 is 3000 − 3072 = −72.
    EXPECT_EQ(box.x1, 3072.0f);
    EXPECT_EQ(box.y0, -72.0f);
}

TEST_F(TerrainTest, MaterialVariantFlagSelectsTheSecondVariant) {
    EXPECT_EQ(Make(3072.0f, 3072.0f, TERRAIN_FLAG_MATERIAL_VARIANT)->tex.materialVariant, 1u);
}

TEST_F(TerrainTest, PreferencesAreStoredThenChecked) {
    TrnSetPref(2, 4);
    EXPECT_EQ(TrnGetPref(2), 4u);
    TrnSetPref(1, 3);
    EXPECT_EQ(TrnGetPref(1), 3u);
    // Setting an unknown index is ignored and leaves both known preferences alone, while reading
    // one is fatal, as the last check shows.
    TrnSetPref(3, 9);  // not a terrain preference
    EXPECT_EQ(TrnGetPref(2), 4u);
    EXPECT_EQ(TrnGetPref(1), 3u);
    // The largest accepted values are 3 for reflections and 4 for texture quality. The condition
    // reads the stored preference, so the refused value is already in place when the check fails,
    // and TearDown has to put a valid one back.
    EXPECT_FATAL(TrnSetPref(1, 4), "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
    EXPECT_FATAL(TrnSetPref(2, 5), "s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM");
    EXPECT_FATAL(TrnGetPref(3), "No valid case for switch variable '\"Invalid pref\"'");
}

TEST_F(TerrainTest, ApplyingPreferencesTwiceDoesTheWorkOnce) {
    // The quality is set before the terrain is made, because creation copies the current
    // preference into the texture object.
    TrnSetPref(2, 1);
    CTerrain* terrain = Make(3072.0f, 3072.0f);
    EXPECT_EQ(terrain->tex.texQuality, 1u);
    EXPECT_EQ(TrnTexGetLayerFlags(), TRN_LAYER_FLAGS);
    TrnSetPref(2, 3);
    // Clearing the flags first makes sure that the replan flag seen below comes from TrnApplyPrefs
    // and not from creation.
    terrain->update.flags = 0;
    TrnApplyPrefs(terrain);
    EXPECT_EQ(terrain->tex.texQuality, 3u);
    EXPECT_EQ(TrnTexGetLayerFlags(), TRN_LAYER_FLAGS_HI);
    EXPECT_EQ(terrain->update.flags, UPDATE_FLAG_REPLAN);
    terrain->update.flags = 0;
    // The second call finds the terrain already at quality 3. Unchanged flags together with an
    // unchanged generation show that it returned without scheduling or rebuilding anything.
    uint32_t generation = terrain->update.generation;
    TrnApplyPrefs(terrain);
    EXPECT_EQ(terrain->update.flags, 0u);
    EXPECT_EQ(terrain->update.generation, generation);  // nothing rebuilt
    EXPECT_FATAL(TrnApplyPrefs(nullptr), "terrainPtr");
}

// ---- Grids ----

TEST_F(TerrainTest, TiledGridsShareBorderBlocks) {
    struct Case {
        Coord2u dims;
        uint32_t border;
    };
    // The counts fit blocks of 1024 values, with the border column and row stored apart and one of
    // them also holding the corner: 1024 × 1024 needs 1 + 2 = 3 blocks, 4096 × 4096 needs 4 + 5 =
    // 9, and 32 × 1056 needs 1 + 2 = 3.
    for (const Case& c : {Case{{1024, 1024}, 3}, Case{{64, 32}, 2}, Case{{4096, 4096}, 9}, Case{{32, 1056}, 3}})
        EXPECT_EQ(MapTileGridBorderBlocks(c.dims), c.border) << c.dims.x << "x" << c.dims.y;

    MapTileGrid grid;
    MapTileGridCreate(&grid, {64, 32}, 4);
    // The block array has one more entry than there are chunks in each direction, (2 + 1) · (1 +
    // 1) = 6, to make room for the border.
    EXPECT_EQ(grid.blocks.Count(), 3u * 2u);
    // The border column and row land in their own storage, distinct for every vertex.
    std::vector<float> chunkOrder(64 * 32);
    for (uint32_t i = 0; i < chunkOrder.size(); ++i)
        chunkOrder[i] = float(i);
    // The source must hold 4 bytes for each of the 64 · 32 tiles. One byte less is refused.
    EXPECT_FALSE(MapTileGridFill(&grid, reinterpret_cast<const uint8_t*>(chunkOrder.data()), 64 * 32 * 4 - 1));
    ASSERT_TRUE(MapTileGridFill(&grid, reinterpret_cast<const uint8_t*>(chunkOrder.data()), 64 * 32 * 4));
    EXPECT_EQ(grid.Height(0, 0), 0.0f);
    // The source is ordered chunk by chunk, and each value is its own index. Column 33 is column 1
    // of the second chunk, so the value is 1024 + 2 · 32 + 1 = 1089.
    EXPECT_EQ(grid.Height(33, 2), float(1024 + 2 * 32 + 1));  // second chunk, row 2, column 1
    // The source has no border values, so filling repeats the last column and row into the border,
    // and the corner repeats the last tile.
    for (uint32_t y = 0; y < 32; ++y)
        EXPECT_EQ(grid.Height(64, y), grid.Height(63, y)) << y;
    for (uint32_t x = 0; x <= 64; ++x)
        EXPECT_EQ(grid.Height(x, 32), grid.Height(x, 31)) << x;
    EXPECT_EQ(grid.Height(64, 32), grid.Height(63, 31));
    MapTileGridDestroy(&grid);
}

TEST_F(TerrainTest, IteratorsWalkRectanglesRowByRow) {
    CTerrain* terrain = Numbered();
    // The rectangles have exclusive ends and cover the whole grid with its border, starts just
    // before a chunk edge, the border column alone, and an empty rectangle with x0 equal to x1,
    // which must yield no visits.
    const TrnRect rects[] = {{0, 0, 65, 33}, {30, 30, 65, 33}, {31, 0, 34, 2}, {64, 0, 65, 33}, {5, 7, 5, 9}};
    for (const TrnRect& rect : rects) {
        CTrnMapIter iter;
        TrnMapIterInit(&iter, terrain, rect);
        uint32_t visited = 0;
        // The iterator is stepped in time with the loops, so it has to wrap from the end of a row
        // to x0 of the next one by itself. The last step goes past the rectangle and must be
        // harmless, since nothing is read after it.
        for (uint32_t y = rect.y0; y < rect.y1; ++y)
            for (uint32_t x = rect.x0; x < rect.x1; ++x, ++visited, TrnMapIterNext(&iter))
                ASSERT_EQ(iter.Height(), float(1000 * y + x)) << x << "," << y;
        EXPECT_EQ(visited, (rect.x1 - rect.x0) * (rect.y1 - rect.y0));
    }
    // The tile-map iterator walks the bytes of the tile map.
    *terrain->mapMgr.tileMap.At(33, 1) = 7;
    CTrnMapIter tiles;
    TrnMapIterInitRect(&tiles, terrain, {33, 1, 40, 2});
    EXPECT_EQ(tiles.Byte(), 7);
    // A position past the block array starts again at (0, 0).
    CTrnMapIter iter;
    TrnMapIterInit(&iter, terrain, {0, 0, 65, 33});
    TrnMapIterSeek(&iter, 0, 64);
    EXPECT_EQ(iter.x, 0u);
    EXPECT_EQ(iter.y, 0u);
    EXPECT_EQ(iter.Height(), 0.0f);

    // The ends may reach dims + 1 because the border counts as readable: 65 and 33 are the largest
    // here, and 66 and 34 are one too many.
    EXPECT_FATAL(TrnMapIterInit(&iter, terrain, {0, 0, 66, 1}), "rect.x1 <= terrain->dims.x + 1");
    EXPECT_FATAL(TrnMapIterInit(&iter, terrain, {0, 0, 1, 34}), "rect.y1 <= terrain->dims.y + 1");
    EXPECT_FATAL(TrnMapIterInit(&iter, terrain, {2, 0, 1, 1}), "rect.x0 <= rect.x1");
    EXPECT_FATAL(TrnMapIterInit(&iter, terrain, {0, 2, 1, 1}), "rect.y0 <= rect.y1");
    EXPECT_FATAL(TrnMapIterInit(&iter, nullptr, {0, 0, 1, 1}), "terrain");
}

TEST_F(TerrainTest, MapOperationsReadTheGrids) {
    CTerrain* terrain = Numbered();
    // This rectangle counts chunks, not tiles, and covers both chunks of the terrain.
    TrnMapComputeRanges(terrain, {0, 0, 2, 1});
    TrnBox box = TrnMapGetChunkBox(terrain, {1, 0});
    // The second chunk spans x from 32 to 64 and y from 0 to 32 with its far edges included, so
    // its heights run from 32 to 1000 · 32 + 64 = 32064.
    EXPECT_EQ(box.zmin, 32.0f);
    EXPECT_EQ(box.zmax, 32064.0f);
    EXPECT_EQ(box.x0, 3072.0f);
    EXPECT_EQ(box.y1, 3072.0f);

    Coord2u dims;
    TArray<float> heights;
    TrnCopyHeights(terrain, &dims, &heights);
    ASSERT_EQ(heights.Count(), 64u * 32u);
    // The copy leaves out the border, so a row is 64 values long and the index is y · 64 + x.
    EXPECT_EQ(heights[5 * 64 + 40], 5040.0f);

    // A byte of the tile map is an index into these tables: tile id 1 gives kind 10, and id 2 is
    // the first one past the end.
    const uint8_t priorities[2] = {3, 4};
    const uint32_t kinds[2] = {9, 10};
    TrnMapSetTilePriorities(&terrain->mapMgr, 2, priorities);
    TrnMapSetTileKinds(&terrain->mapMgr, 2, kinds);
    *terrain->mapMgr.tileMap.At(3, 4) = 1;
    EXPECT_EQ(TrnMapGetTileKind(terrain, 3, 4), 10u);
    *terrain->mapMgr.tileMap.At(3, 4) = 2;
    EXPECT_FATAL(TrnMapGetTileKind(terrain, 3, 4), "tileId < terrain->mapMgr.GetTileCount()");

    // Variants arrive chunk by chunk (32 rows of 8 bytes) and are kept row by row.
    std::vector<uint8_t> variants(64 * 32 / 4);
    for (uint32_t i = 0; i < variants.size(); ++i)
        variants[i] = uint8_t(i * 7 + i / 256);
    const uint8_t* position = variants.data();
    // A source one byte short fails and leaves the position at the start, which lets the next call
    // read the same data again.
    EXPECT_FALSE(TrnMapReadVariants(&terrain->mapMgr, &position, variants.data() + variants.size() - 1));
    ASSERT_TRUE(TrnMapReadVariants(&terrain->mapMgr, &position, variants.data() + variants.size()));
    EXPECT_EQ(position, variants.data() + variants.size());
    EXPECT_EQ(terrain->mapMgr.tileVariants[0 * 16 + 7], variants[7]);
    // A terrain row holds 16 bytes and a chunk row 8. Byte 1 of row 3 in the second chunk, at 256
    // + 24 + 1 = 281 in the source, therefore lands at 3 · 16 + 9 = 57.
    EXPECT_EQ(terrain->mapMgr.tileVariants[3 * 16 + 9], variants[256 + 3 * 8 + 1]);  // second chunk, row 3
}

// ---- Shadow store ----

std::vector<uint8_t> ShadowRecord(const std::vector<std::vector<uint8_t>>& runs) {
    // Builds the stored form of one entry per element of runs: a four-byte count with the low byte
    // first, the run bytes, then 128 summary bytes. The summary value is 0x10 plus the entry's
    // index, so a summary read for the wrong entry shows up.
    std::vector<uint8_t> out;
    for (size_t i = 0; i < runs.size(); ++i) {
        uint32_t n = uint32_t(runs[i].size());
        for (int b = 0; b < 4; ++b)
            out.push_back(uint8_t(n >> (8 * b)));
        out.insert(out.end(), runs[i].begin(), runs[i].end());
        out.insert(out.end(), 128, uint8_t(0x10 + i));
    }
    return out;
}

TEST(TrnShadowStore, TheDefaultSharesOneEmptyBitmap) {
    CTrnShadowStore store;
    TrnShadowStoreCreate(&store, {32, 32});
    TrnShadowBuildDefault(&store);
    EXPECT_EQ(store.m_shadowData.Count(), 544u);
    for (const CTrnShadowEntry& entry : store.entries) {
        ASSERT_EQ(entry.bytes, 544u);
        // The entries point into the store's one buffer and do not own their runs.
        ASSERT_EQ(entry.runs, store.m_shadowData.Ptr());
    }
    // The buffer starts out non-zero, so a byte that decompression fails to write is noticed.
    std::vector<uint8_t> bitmap(TRN_SHADOW_BYTES, 0xAA);
    ASSERT_TRUE(TrnShadowDecompressChunk(&store, {31, 31}, bitmap.data()));
    EXPECT_EQ(bitmap, std::vector<uint8_t>(TRN_SHADOW_BYTES, 0));
    TrnShadowStoreDestroy(&store);
}

TEST(TrnShadowStore, ReadChecksEveryEntryAgainstTheEnd) {
    // Three entries match the 3 × 1 store made below. The middle one has no runs, which is valid:
    // its count is 0 and its summary follows at once.
    std::vector<uint8_t> good = ShadowRecord({{1, 2, 3}, {}, {9}});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    std::vector<uint8_t> hugeCount = good;
    // The count becomes 0xFFFFFFFF. Adding the 128 summary bytes in 32 bits would wrap round to
    // 127, so a bounds check has to cope with such a count without overflow.
    hugeCount[0] = hugeCount[1] = hugeCount[2] = hugeCount[3] = 0xFF;
    const Case cases[] = {
        {"whole", good, true},
        {"summary cut", std::vector<uint8_t>(good.begin(), good.end() - 1), false},
        {"runs cut", std::vector<uint8_t>(good.begin(), good.begin() + 4 + 2), false},
        {"count cut", std::vector<uint8_t>(good.begin(), good.begin() + 2), false},
        {"count past the end", hugeCount, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        CTrnShadowStore store;
        TrnShadowStoreCreate(&store, {3, 1});
        const uint8_t* position = c.bytes.data();
        EXPECT_EQ(TrnShadowRead(&store, &position, c.bytes.data() + c.bytes.size()), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(position, c.bytes.data() + c.bytes.size());
            EXPECT_EQ(store.entries[0].bytes, 3u);
            EXPECT_EQ(store.entries[0].runs[2], 3);
            EXPECT_EQ(store.entries[2].runs[0], 9);
            EXPECT_EQ(store.entries[1].summary[127], 0x11);
            TArray<uint8_t> written;
            // Writing the store back must reproduce the input byte for byte, the empty entry
            // included.
            TrnShadowWrite(&store, &written);
            EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), c.bytes);
        } else {
            // A failed read is all or nothing: the position does not move and no run data is kept,
            // even when the first entries were whole.
            EXPECT_EQ(position, c.bytes.data()) << c.name;
            EXPECT_EQ(store.m_shadowData.Count(), 0u) << c.name;
        }
        TrnShadowStoreDestroy(&store);
    }
}

// ---- Chunk records ----

TEST_F(TerrainTest, ReleasedChunksComeBackReset) {
    CTerrain* terrain = Make(6144.0f, 6144.0f);
    CTrnChunkMgr* mgr = &terrain->chunkMgr;
    // TrnChunkFind only looks a record up and gives null when there is none, while TrnChunkGet
    // creates it on first use and returns the same record afterwards.
    EXPECT_EQ(TrnChunkFind(terrain, {1, 1}), nullptr);
    CTrnChunk* chunk = TrnChunkGet(mgr, {1, 1});
    EXPECT_EQ(TrnChunkGet(mgr, {1, 1}), chunk);
    EXPECT_EQ(TrnChunkFind(terrain, {1, 1}), chunk);
    EXPECT_EQ(chunk->flags, 0xA00u);
    EXPECT_EQ(chunk->texLevel, -1);
    EXPECT_EQ(chunk->desiredTexLevel, -1);
    // curBox points into the record itself, so a plain copy of a record would still refer to the
    // box of the old one.
    EXPECT_EQ(chunk->curBox, &chunk->box);
    EXPECT_EQ(chunk->box.map[0], 0xFF);
    EXPECT_EQ(chunk->box.leaves, 1u);
    ASSERT_NE(chunk->m_peakField, nullptr);
    EXPECT_EQ(chunk->m_errorField, chunk->m_peakField + 682);
    uint8_t* peak = chunk->m_peakField;

    // These fields are moved away from their defaults so that the reset of a reused record can be
    // seen further down.
    chunk->flags |= CHUNK_FLAG_HI_DETAIL;
    chunk->texLevel = 2;
    chunk->lodDistance = 5.0f;
    chunk->box.map[3] = 7;
    TrnChunkSetCoord(chunk, {1, 1}, terrain->rect);
    TrnChunkRelease(mgr, {1, 1});
    // The record stays readable after its release, because it is kept for reuse and not freed.
    // Only its grid slot is emptied, which is why a second release fails on a null chunk.
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_DESTROYED));
    EXPECT_EQ(TrnChunkFind(terrain, {1, 1}), nullptr);
    EXPECT_FATAL(TrnChunkSetGeoset(chunk, nullptr), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    EXPECT_FATAL(TrnChunkRelease(mgr, {1, 1}), "chunk");

    // Asking for another coordinate hands out the released record. Its peak field buffer is kept,
    // and the other fields checked here are back at their starting values.
    CTrnChunk* again = TrnChunkGet(mgr, {0, 1});
    EXPECT_EQ(again, chunk);
    EXPECT_EQ(again->m_peakField, peak);
    EXPECT_EQ(again->flags, 0xA00u);
    EXPECT_EQ(again->texLevel, -1);
    EXPECT_EQ(again->lodDistance, 0.0f);
    EXPECT_EQ(again->box.map[3], 0);
    EXPECT_EQ(again->origin.x, 0.0f);
    EXPECT_NE(TrnChunkGet(mgr, {1, 1}), chunk);  // the list is empty: a new record

    EXPECT_FATAL(TrnChunkGet(mgr, {2, 0}), "coord.x < m_gridDims.x");
    EXPECT_FATAL(TrnChunkGet(mgr, {0, 2}), "coord.y < m_gridDims.y");
}

TEST_F(TerrainTest, ChunkSettersPlaceAndFlagTheChunk) {
    CTerrain* terrain = Make(3072.0f, 3072.0f);
    CTrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, {0, 0});
    const float rect[4] = {-1000.0f, 0.0f, 0.0f, 5000.0f};
    TrnChunkSetCoord(chunk, {2, 3}, rect);
    // Columns count right from x0 and rows count down from y1: −1000 + 2 · 3072 = 5144 and 5000 −
    // 3 · 3072 = −4216.
    EXPECT_EQ(chunk->origin.x, 5144.0f);
    EXPECT_EQ(chunk->origin.y, -4216.0f);
    EXPECT_EQ(chunk->coord.y, 3u);
    TrnChunkSetCornerHeights(chunk, 1, 2, 3, 4);
    EXPECT_EQ(chunk->cornerHeights[3], 4.0f);

    // The geoset and material flags each record whether the chunk was in high detail when that
    // part was last set. Clearing the detail flag changes neither until its own setter runs again.
    chunk->flags |= CHUNK_FLAG_HI_DETAIL;
    TrnChunkSetGeoset(chunk, nullptr);
    TrnChunkSetMaterial(chunk, nullptr);
    EXPECT_EQ(chunk->flags & (CHUNK_FLAG_GEOSET_HI | CHUNK_FLAG_MATERIAL_HI), CHUNK_FLAG_GEOSET_HI | CHUNK_FLAG_MATERIAL_HI);
    chunk->flags &= ~CHUNK_FLAG_HI_DETAIL;
    TrnChunkSetGeoset(chunk, nullptr);
    EXPECT_EQ(chunk->flags & CHUNK_FLAG_GEOSET_HI, 0u);
    EXPECT_EQ(chunk->flags & CHUNK_FLAG_MATERIAL_HI, CHUNK_FLAG_MATERIAL_HI);
    TrnChunkSetMaterial(chunk, nullptr);
    EXPECT_EQ(chunk->flags & CHUNK_FLAG_MATERIAL_HI, 0u);
}

TEST(TrnChunkServices, QuadIndicesAndScratchStacks) {
    std::vector<uint16_t> table(6 * TRN_QUADS);
    // Every quad has four vertices of its own and six indices, two triangles that share the edge
    // between vertices 1 and 2. The last quad starts at 4 · 1023 = 4092, so the indices fit in 16
    // bits.
    TrnChunkFillQuadIndices(table.data());
    EXPECT_EQ(std::vector<uint16_t>(table.begin(), table.begin() + 6), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(std::vector<uint16_t>(table.end() - 6, table.end()),
              (std::vector<uint16_t>{4092, 4093, 4094, 4094, 4093, 4095}));

    // A scratch slot has to be created before it is fetched or freed, and freed before it is
    // created again. Slot 3 is the last one.
    TrnChunkStackCreate(3);
    uint8_t* buffer = TrnChunkStackGet(3);
    // Writing the last byte touches the full extent of the buffer.
    buffer[TRN_STACK_BYTES - 1] = 1;
    EXPECT_FATAL(TrnChunkStackCreate(3), "!s_stack[index]");
    TrnChunkStackFree(3);
    EXPECT_FATAL(TrnChunkStackGet(3), "s_stack[index]");
    EXPECT_FATAL(TrnChunkStackFree(3), "s_stack[index]");
    EXPECT_FATAL(TrnChunkStackCreate(4), "index < arrsize(s_stack)");
}

// ---- Texture object ----

TEST_F(TerrainTest, TheTextureObjectStartsWithTheDefaultLight) {
    CTerrain* terrain = Make(3072.0f, 3072.0f);
    const CTrnTex& tex = terrain->tex;
    // The default direction is a unit vector in the x-z plane, the cosine and sine of 40 degrees.
    EXPECT_EQ(tex.lightDir.x, 0.76604444f);
    EXPECT_EQ(tex.lightDir.y, 0.0f);
    EXPECT_EQ(tex.lightDir.z, 0.64278764f);
    EXPECT_EQ(tex.ambient, 0.55f);
    EXPECT_EQ(tex.diffuse, 0.7f);
    EXPECT_EQ(tex.nScale, 1.0f);
    EXPECT_EQ(tex.programState[2], 1u);
    EXPECT_EQ(tex.cornerCacheCoord[0], -1);
    EXPECT_NE(tex.lightBuffer, nullptr);
    // The count starts at 7 so that the zero below can only come from the call.
    uint32_t count = 7;
    TrnGetTileColors(terrain, &count);
    EXPECT_EQ(count, 0u);
}

TEST_F(TerrainTest, LightSettersStoreAndAskForARelight) {
    CTerrain* terrain = Make(3072.0f, 3072.0f);
    CTrnTex* tex = &terrain->tex;
    struct Case {
        const char* name;
        uint8_t bgr[3];
        uint32_t color;
    };
    // Input bytes are blue, green, red. A colour whose largest channel is above 38 is scaled down
    // to 38, then rounded to 5-6-5 bits and stored in both halves of the word. White becomes 38 in
    // each channel, which is 5, 9 and 5, or 0x2925.
    const Case cases[] = {
        {"pure red is dimmed to 38", {0, 0, 255}, 0x28002800},
        {"dark colours are kept", {20, 30, 10}, 0x08E208E2},
        {"white", {255, 255, 255}, 0x29252925},
    };
    // Every relight is a refresh in a new generation.
    for (const Case& c : cases) {
        uint32_t generation = terrain->update.generation;
        TrnTexSetShadowColorRgb(tex, terrain, c.bgr);
        EXPECT_EQ(tex->shadowColor, c.color) << c.name;
        EXPECT_EQ(terrain->update.generation, generation + 1) << c.name;
    }
    TrnTexSetShadowColor(tex, terrain, 0x1234);
    EXPECT_EQ(tex->shadowColor, 0x12341234u);
    TrnTexSetSunElevation(tex, terrain, 0.3f);
    EXPECT_EQ(tex->sunElevation, 0.3f);
    // The elevation is an angle in radians. The expected value is computed in double and then
    // narrowed, because an exact comparison needs the same rounding.
    EXPECT_EQ(tex->lightDir.x, float(std::cos(double(0.3f))));
    EXPECT_EQ(tex->lightDir.z, float(std::sin(double(0.3f))));
    uint32_t generation = terrain->update.generation;
    TrnTexSetAmbient(tex, terrain, 0.25f);
    TrnTexSetDiffuse(tex, terrain, 0.5f);
    EXPECT_EQ(tex->ambient, 0.25f);
    EXPECT_EQ(tex->diffuse, 0.5f);
    EXPECT_EQ(terrain->update.generation, generation + 2);  // one relight each
}

TEST_F(TerrainTest, DisplayModeAndVariantChangesRebuildBetweenFlushes) {
    CTerrain* terrain = Make(3072.0f, 3072.0f);
    uint32_t generation = terrain->update.generation;
    // A new terrain already has display mode 0 and material variant 0, so both setters see no
    // change and leave the generation alone.
    TrnSetDisplayMode(terrain, 0);
    TrnTexSetMaterialVariant(&terrain->tex, terrain, 0);
    EXPECT_EQ(terrain->update.generation, generation);  // unchanged: nothing refreshed

    TrnSetDisplayMode(terrain, 1);
    EXPECT_EQ(terrain->tex.m_displayMode, 1u);
    EXPECT_EQ(terrain->update.generation, generation + 1);
    TrnTexSetMaterialVariant(&terrain->tex, terrain, 1);
    EXPECT_EQ(terrain->tex.materialVariant, 1u);
    EXPECT_EQ(terrain->update.generation, generation + 2);

    TrnToggleChunkGrid(terrain);
    EXPECT_EQ(terrain->showChunkGrid, 1u);
    TrnToggleChunkGrid(terrain);
    EXPECT_EQ(terrain->showChunkGrid, 0u);

    // The type is changed by hand to reach the client check, then put back before the terrain is
    // used again and destroyed.
    terrain->type = 1;
    EXPECT_FATAL(TrnSetDisplayMode(terrain, 0), "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    terrain->type = TERRAIN_TYPE_CLIENT;
    EXPECT_FATAL(TrnSetDisplayMode(nullptr, 0), "terrainPtr");
}

TEST_F(TerrainTest, LightTextureOfATileComesFromItsChunkRecord) {
    CTerrain* terrain = Make(6144.0f, 3072.0f);
    // The level starts at 9 to show that it is written even when the tile's chunk has no record,
    // in which case it becomes 0. Tile (40, 3) belongs to chunk 40 / 32 = 1.
    int32_t level = 9;
    EXPECT_EQ(TrnGetLightTexture(terrain, {40, 3}, &level), nullptr);
    EXPECT_EQ(level, 0);
    CTrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, {1, 0});
    chunk->texLevel = 2;
    EXPECT_EQ(TrnGetLightTexture(terrain, {40, 3}, &level), nullptr);  // a record without a texture
    EXPECT_EQ(level, 2);
    EXPECT_FATAL(TrnGetLightTexture(terrain, {64, 0}, &level),
                 "coord.x < terrainPtr->dims.x && coord.y < terrainPtr->dims.y");
}

// Shader constants go to the device.
class TerrainConstantsTest : public GrDevTest {
protected:
    // Looks up the constant's index by name and copies its four floats out of the device's array.
    // An index past the device's count gives an empty vector, so the comparison in the test fails
    // instead of reading out of bounds.
    std::vector<float> Constant(HGrDevice device, const char* name) {
        uint32_t count = 0;
        const float* values = nullptr;
        m_fake.Callbacks()->IGrDeviceGetConstants(IdOf(device), &count, &values);
        uint32_t index = GrMatConstRegister(name);
        if (index >= count)
            return {};
        return std::vector<float>(values + 4 * index, values + 4 * index + 4);
    }
};

TEST_F(TerrainConstantsTest, LightColoursAndShinyParameters) {
    HGrDevice device = Create();
    ASSERT_NE(device, nullptr);
    struct Case {
        uint8_t diffuse[3], ambient[3];
        float diffuseScale, ambientScale, sunZ;
        std::vector<float> a, d;
    };
    // Colours are blue, green, red bytes, and the results are red, green, blue from 0 to 1.
    // Ambient is colour times scale: 51 / 255 · 0.5 = 0.1. The second result adds the diffuse
    // colour times its scale and the sun's z. In the second case red would reach 0.25 + 2 · 0.5 =
    // 1.25, and 1 is expected.
    const Case cases[] = {
        {{255, 255, 255}, {0, 51, 255}, 1.0f, 0.5f, 0.0f, {0.5f, 0.1f, 0.0f, 1.0f}, {0.5f, 0.1f, 0.0f, 1.0f}},
        {{0, 0, 255}, {0, 0, 255}, 2.0f, 0.25f, 0.5f, {0.25f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}},
        {{0, 255, 0}, {0, 0, 0}, 0.5f, 1.0f, 1.0f, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.5f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        TrnSetLightColors(nullptr, c.diffuse, c.diffuseScale, c.ambient, c.ambientScale, {0.0f, 0.0f, c.sunZ});
        EXPECT_EQ(Constant(device, "lightAmbient"), c.a);
        EXPECT_EQ(Constant(device, "lightDiffusePlusAmbient"), c.d);
    }

    CTrnTex tex;
    // The device gets the reciprocal of the scale, 1 / 4 = 0.25 in the second call, and a scale of
    // 0 is sent as 0 to avoid the division. The height is sent as −1 / (2 · 8) = −1/16.
    TrnTexSetShiny(&tex, nullptr, 0.5f, 0.0f, 2.0f, 8.0f);
    EXPECT_EQ(Constant(device, "trnShinyScale"), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(Constant(device, "trnShinyStrength"), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(Constant(device, "trnShinyHeight"), (std::vector<float>{-1.0f / 16.0f, 0, 0, 0}));
    EXPECT_EQ(Constant(device, "trnNScale"), (std::vector<float>{2, 0, 0, 0}));
    EXPECT_EQ(Constant(device, "trnConst0"), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(Constant(device, "trnShinyStep"), (std::vector<float>{-0.472f, 17.857141f, -2, 3}));
    TrnTexSetShiny(&tex, nullptr, 0.5f, 4.0f, 2.0f, 8.0f);
    EXPECT_EQ(Constant(device, "trnShinyScale"), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(tex.shinyScale, 4.0f);
    EXPECT_EQ(tex.shinyTexture, nullptr);
}

TEST(TrnTexShiny, WithoutADeviceOnlyTheValuesAreKept) {
    // The test relies on no device being left over from earlier tests. With none, the setter still
    // stores all four values, a height of 0 included.
    ASSERT_FALSE(GrDeviceIsCreated());
    CTrnTex tex;
    TrnTexSetShiny(&tex, nullptr, 0.5f, 3.0f, 1.5f, 0.0f);
    EXPECT_EQ(tex.shinyStrength, 0.5f);
    EXPECT_EQ(tex.shinyScale, 3.0f);
    EXPECT_EQ(tex.nScale, 1.5f);
    EXPECT_EQ(tex.shinyHeight, 0.0f);
}

}  // namespace

}  // namespace TrnTerrainTest_cpp
