// Visibility of the map's cells from the camera, and the VisData heights laid over the
// terrain's, with the terrain's heights and the frustum scripted through the map's
// neighbour table.
#include "Engine/Map/MapVis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVisData.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "MapWriter/MapWriter.h"
#include "Support/LogCapture.h"
#include "fakes/FakeGrBackEnd.h"
#include "fakes/FakeMapWorld.h"

namespace MapVisTest_cpp {

namespace {

constexpr float kChunk = 3072.0f;

// ---- VisData records ----

// A record of the given coded bytes, completed with "no height" up to 256 blocks.
std::vector<uint8_t> Record(std::vector<uint8_t> codes, uint32_t blocks) {
    std::vector<uint8_t> rest = MapWriterVisRunCode(std::vector<uint8_t>(256 - blocks, 0));
    codes.insert(codes.end(), rest.begin(), rest.end());
    return codes;
}

CMapVisData* Import(const std::vector<MapWriterVisRecord>& records, float margin = 240.0f) {
    const float rect[4] = {0, 0, 2 * kChunk, 2 * kChunk};
    std::vector<uint8_t> data = CMapWriter::VisDataData(margin, 2, 2, records);
    return MapVisDataImport(rect, uint32_t(data.size()), data.data());
}

TEST(MapVisDataTest, RunCodesSetTheirBlocksAndByteZeroChangesNothing) {
    // Height = byte x -10 - 1000: every coded height is above the blocks' tops at 0.
    struct Case {
        std::vector<uint8_t> codes;
        uint32_t blocks;               // blocks the codes cover
        std::vector<uint32_t> raised;  // blocks raised to byte 7's height
        int32_t nine = -1;             // the block raised to byte 9's height
    };
    const Case cases[] = {
        {{7, 7, 0}, 2, {0, 1}},
        {{7, 7, 3}, 5, {0, 1, 2, 3, 4}},
        {{7, 7, 10, 9}, 13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12},
        {{0, 0, 5, 7}, 8, {7}},
        {{0, 7, 7, 0}, 3, {1, 2}},
    };
    for (const Case& c : cases) {
        CMapVisData* visData = Import({{1, 0, -1000.0f, -10.0f, Record(c.codes, c.blocks)}});
        ASSERT_TRUE(visData);
        MapVisBlock blocks[256];
        for (MapVisBlock& b : blocks)
            b = {0.0f, 5.0f};
        MapVisDataApply(visData, 1, 0, blocks);
        for (uint32_t i = 0; i < 256; ++i) {
            float expected = 0.0f;
            if (std::find(c.raised.begin(), c.raised.end(), i) != c.raised.end())
                expected = -1070.0f;
            if (int32_t(i) == c.nine)
                expected = -1090.0f;
            EXPECT_EQ(blocks[i].min, expected) << c.blocks << " block " << i;
            EXPECT_EQ(blocks[i].max, 5.0f);
        }
        // Another chunk has no record.
        MapVisDataApply(visData, 0, 0, blocks);
        MapVisDataApply(visData, 5, 0, blocks);
        MapVisDataFree(visData);
    }
}

TEST(MapVisDataTest, AHeightBelowTheTopAndABadRecordLeaveTheTerrainValues) {
    struct Case {
        const char* what;
        std::vector<uint8_t> codes;
    };
    const Case cases[] = {
        {"below the top", Record({3, 3, 254}, 256)},
        {"too few blocks", {7, 7, 200}},
        {"too many blocks", {7, 7, 255, 7, 7, 0}},
        {"cut before its count", {7, 7}},
    };
    for (const Case& c : cases) {
        // Heights 3 x 10 + 100 lie below the blocks' tops; 7 x 10 + ... too.
        CMapVisData* visData = Import({{0, 0, c.what[0] == 'b' ? 100.0f : -1000.0f, 10.0f, c.codes}});
        ASSERT_TRUE(visData);
        MapVisBlock blocks[256];
        for (MapVisBlock& b : blocks)
            b = {-50.0f, 5.0f};
        MapVisDataApply(visData, 0, 0, blocks);
        for (const MapVisBlock& b : blocks) {
            EXPECT_EQ(b.min, -50.0f) << c.what;
            EXPECT_EQ(b.max, 5.0f) << c.what;
        }
        MapVisDataFree(visData);
    }
    // An offset beyond the blob.
    const float rect[4] = {0, 0, kChunk, kChunk};
    std::vector<uint8_t> data = CMapWriter::VisDataData(240.0f, 1, 1, {});
    data[16] = 0x40;
    data[17] = data[18] = data[19] = 0;
    CMapVisData* visData = MapVisDataImport(rect, uint32_t(data.size()), data.data());
    ASSERT_TRUE(visData);
    MapVisBlock blocks[256] = {};
    MapVisDataApply(visData, 0, 0, blocks);
    for (const MapVisBlock& b : blocks)
        EXPECT_EQ(b.min, 0.0f);
    MapVisDataFree(visData);
}

TEST(MapVisDataTest, TheWriterRunCodeReadsBack) {
    std::vector<uint8_t> heights(256, 0);
    for (uint32_t i = 20; i < 40; ++i)
        heights[i] = 4;
    heights[41] = 9;
    heights[42] = 9;
    heights[100] = 1;
    CMapVisData* visData = Import({{1, 1, 0.0f, -1.0f, MapWriterVisRunCode(heights)}});
    MapVisBlock blocks[256] = {};
    MapVisDataApply(visData, 1, 1, blocks);
    for (uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(blocks[i].min, -float(heights[i])) << i;
    MapVisDataFree(visData);
}

// ---- Visibility ----

class MapVisTest : public testing::Test {
protected:
    void SetUp() override {
        world = &FakeMapWorldInstall();
        MapVisReset();
    }
    void TearDown() override {
        if (m_map) {
            PropSet(PROP_ID_MAP, nullptr);
            MapVisDataFree(m_map->visData);
            delete m_map;
        }
        FakeMapWorldRemove();
        MapVisReset();
    }
    // A map of chunksX x chunksY chunks with its x0, y0 corner at the origin.
    void Map(uint32_t chunksX, uint32_t chunksY) {
        m_map = new CMap();
        const float rect[4] = {0, 0, kChunk * float(chunksX), kChunk * float(chunksY)};
        for (int i = 0; i < 4; ++i)
            m_map->parameters.rect[i] = rect[i];
        PropSet(PROP_ID_MAP, m_map);
    }
    // The world position of the centre of window block (col, row) for the current origin.
    Coord2f BlockCentre(int32_t col, int32_t row) const {
        Coord2i o = MapVisGetOrigin();
        return {96.0f * float(o.x + 2 * col + 1), m_map->parameters.rect[3] - 96.0f * float(o.y + 2 * row + 1)};
    }
    bool Update(float x, float y, float z, float reflectZ = 0.0f) {
        bool reflection;
        bool changed = MapVisUpdate({x, y, z}, reflectZ, &reflection);
        m_reflection = reflection;
        return changed;
    }
    static bool Bit(uint32_t type, uint32_t level, uint32_t col, uint32_t row) {
        const uint32_t words = ((400u >> level) + 31) / 32;
        return MapGetVisBits(type, level, nullptr)[row * words + col / 32] >> (col % 32) & 1;
    }
    static uint32_t Count(uint32_t type) {
        const uint32_t* end;
        const uint32_t* bits = MapGetVisBits(type, 0, &end);
        uint32_t n = 0;
        for (; bits != end; ++bits)
            n += uint32_t(__builtin_popcount(*bits));
        return n;
    }

    FakeMapWorld* world;
    CMap* m_map = nullptr;
    bool m_reflection = false;
};

TEST_F(MapVisTest, TheOriginFollowsTheCameraChunkAndOnlyNewChunksAreRead) {
    Map(30, 30);
    // Chunk (15, 15) counted from x0 and from y1: the window's 25 x 25 chunks are read.
    const float x = 15 * kChunk, y = 30 * kChunk - 15 * kChunk;
    EXPECT_TRUE(Update(x + 1, y - 1, -100));
    EXPECT_EQ(world->heightReads, 625u);
    const Coord2i origin = MapVisGetOrigin();
    EXPECT_EQ(origin.x, (15 - 12) * 32);
    EXPECT_EQ(origin.y, (15 - 12) * 32);
    for (const Coord2f& p : {Coord2f{x + 1, y - 1}, Coord2f{x + kChunk - 1, y - 1}, Coord2f{x + 1, y - kChunk + 1},
                             Coord2f{x + kChunk - 1, y - kChunk + 1}, Coord2f{x + 1500, y - 1500}}) {
        Update(p.x, p.y, -100);
        EXPECT_EQ(MapVisGetOrigin().x, origin.x);
        EXPECT_EQ(MapVisGetOrigin().y, origin.y);
    }
    EXPECT_EQ(world->heightReads, 625u);
    // One chunk right: 32 tiles, and the 25 chunks of the new column.
    EXPECT_TRUE(Update(x + kChunk + 1, y - 1, -100));
    EXPECT_EQ(MapVisGetOrigin().x, origin.x + 32);
    EXPECT_EQ(MapVisGetOrigin().y, origin.y);
    EXPECT_EQ(world->heightReads, 650u);
    // And back: the old column is still cached.
    Update(x + 1, y - 1, -100);
    EXPECT_EQ(world->heightReads, 650u);
    // A reset reads everything again.
    MapVisReset();
    Update(x + 1, y - 1, -100);
    EXPECT_EQ(world->heightReads, 1275u);
}

TEST_F(MapVisTest, ACameraOutsideTheMapIsClampedOntoIt) {
    Map(30, 30);
    const float side = 30 * kChunk;
    struct Case {
        Coord2f outside, edge;
    };
    const Case cases[] = {
        {{-5000, side + 7000}, {0, side}},
        {{side + 100, -100}, {side, 0}},
        {{-1, 40000}, {0, 40000}},
    };
    for (const Case& c : cases) {
        Update(c.edge.x, c.edge.y, -100);
        const Coord2i expected = MapVisGetOrigin();
        Update(c.outside.x, c.outside.y, -100);
        EXPECT_EQ(MapVisGetOrigin().x, expected.x);
        EXPECT_EQ(MapVisGetOrigin().y, expected.y);
    }
}

TEST_F(MapVisTest, FlatGroundAtOrBelowZeroSetsEveryCellInTheFrustumAtEveryLevel) {
    Map(30, 30);
    for (float ground : {0.0f, 500.0f}) {
        static float s_ground;
        s_ground = ground;
        world->height = [](uint32_t, uint32_t) { return s_ground; };
        MapVisReset();
        const float x = 15 * kChunk + 100, y = 15 * kChunk + 100;
        Update(x, y, -100);
        // A frustum over window columns 150..279 and rows 30..199 in absolute grid cells.
        const Coord2i o = MapVisGetOrigin();
        const int32_t left = (o.x * 96) / 192, top = int32_t((30 * kChunk - 96.0f * float(o.y)) / 192);
        world->frustum[0] = left + 150;
        world->frustum[2] = left + 280;
        world->frustum[1] = top - 200;  // window row 199
        world->frustum[3] = top - 30;   // window row 30
        Update(x, y, -100);
        for (uint32_t level = 0; level < MAP_VIS_MIP_LEVELS; ++level) {
            const uint32_t cells = 400u >> level;
            for (uint32_t row = 0; row < cells; ++row)
                for (uint32_t col = 0; col < cells; ++col) {
                    // The cell's level-0 cells meet the frustum.
                    const uint32_t c0 = col << level, c1 = (col + 1) << level;
                    const uint32_t r0 = row << level, r1 = (row + 1) << level;
                    const bool expected = c1 > 150 && c0 < 280 && r1 > 30 && r0 < 200;
                    ASSERT_EQ(Bit(MAP_VIS_TYPE_NORMAL, level, col, row), expected)
                        << ground << " level " << level << " " << col << ", " << row;
                }
        }
    }
}

TEST_F(MapVisTest, NearTheMapsCornerTheOriginIsNegativeAndTheOutsideEndsRays) {
    Map(2, 2);
    const float rect3 = 2 * kChunk;
    Update(10, rect3 - 10, -100, 50.0f);
    EXPECT_EQ(MapVisGetOrigin().x, -384);
    EXPECT_EQ(MapVisGetOrigin().y, -384);
    EXPECT_EQ(world->heightReads, 4u);
    // The map covers window blocks 192..223; the block just left of it is outside.
    EXPECT_TRUE(Bit(MAP_VIS_TYPE_NORMAL, 0, 192, 200));
    EXPECT_TRUE(Bit(MAP_VIS_TYPE_NORMAL, 0, 223, 200));
    EXPECT_FALSE(Bit(MAP_VIS_TYPE_NORMAL, 0, 191, 200));
    EXPECT_FALSE(Bit(MAP_VIS_TYPE_NORMAL, 0, 224, 200));
    EXPECT_FALSE(Bit(MAP_VIS_TYPE_NORMAL, 0, 200, 191));
    // Looking down onto the outside, the reflection still sees the first outside block.
    EXPECT_TRUE(Bit(MAP_VIS_TYPE_REFLECTION, 0, 224, 200));
    EXPECT_FALSE(Bit(MAP_VIS_TYPE_REFLECTION, 0, 226, 200));
    EXPECT_FALSE(Bit(MAP_VIS_TYPE_REFLECTION, 0, 200, 200));  // water far below the ground
    EXPECT_TRUE(m_reflection);
}

TEST_F(MapVisTest, RisingAboveTheEyeSweepsAgainAndDescendingNeverDoes) {
    Map(30, 30);
    const float x = 15 * kChunk + 100, y = 15 * kChunk + 100;
    EXPECT_TRUE(Update(x, y, -100));  // eye at -150
    struct Step {
        float z;
        bool changed;
    };
    const Step steps[] = {{-140, false}, {-150, false}, {-151, true}, {0, false}, {-150, false}, {-202, true}};
    for (const Step& s : steps)
        EXPECT_EQ(Update(x, y, s.z), s.changed) << s.z;
    // Another block sweeps; so does another water plane.
    EXPECT_TRUE(Update(x + 192, y, 0));
    EXPECT_FALSE(Update(x + 192, y, 0));
    EXPECT_TRUE(Update(x + 192, y, 0, -10.0f));
}

// A ridge of terrain at window block columns 220..223 (vertex columns of the window
// 440..448), 1000 units up, across every row.
float Ridge(uint32_t x, uint32_t) {
    const uint32_t windowX = x - (15 - 12) * 32;
    return windowX >= 440 && windowX <= 448 ? -1000.0f : 0.0f;
}

TEST_F(MapVisTest, AWallAboveTheEyeHidesWhatIsBehindItInBothViews) {
    Map(30, 30);
    world->height = Ridge;
    const Coord2f eye = {15 * kChunk + 96 * 16 + 10, 15 * kChunk - 96 * 16 - 10};
    Update(eye.x, eye.y, -100, 0.0f);
    ASSERT_EQ(MapVisGetOrigin().x, 96);
    for (uint32_t type : {MAP_VIS_TYPE_NORMAL, MAP_VIS_TYPE_REFLECTION}) {
        EXPECT_TRUE(Bit(type, 0, 210, 200)) << type;
        EXPECT_TRUE(Bit(type, 0, 221, 200)) << type;
        for (uint32_t col = 240; col < 399; col += 20)
            EXPECT_FALSE(Bit(type, 0, col, 200)) << type << " " << col;
    }
    // Looking over the ridge from 5000 units up sees behind it again.
    Update(eye.x, eye.y, -5000, 0.0f);
    EXPECT_TRUE(Bit(MAP_VIS_TYPE_NORMAL, 0, 240, 200));
}

TEST_F(MapVisTest, AVisDataHeightRaisesABlockTopButNotTheChunkMinimum) {
    Map(30, 30);
    world->height = Ridge;
    const Coord2f eye = {15 * kChunk + 96 * 16 + 10, 15 * kChunk - 96 * 16 - 10};
    Update(eye.x, eye.y, -100, 0.0f);
    const uint32_t without = Count(MAP_VIS_TYPE_NORMAL);
    ASSERT_FALSE(Bit(MAP_VIS_TYPE_NORMAL, 0, 225, 200));
    // Window block (225, 200), just behind the ridge, is block (1, 8) of map chunk (17, 15)
    // counted from y1: a tower 5000 units up stands on it.
    std::vector<uint8_t> heights(256, 0);
    heights[8 * 16 + 1] = 50;
    const float rect[4] = {0, 0, 30 * kChunk, 30 * kChunk};
    std::vector<uint8_t> data = CMapWriter::VisDataData(240.0f, 30, 30,
                                                        {{17, 15, 0.0f, -100.0f, MapWriterVisRunCode(heights)}});
    m_map->visData = MapVisDataImport(rect, uint32_t(data.size()), data.data());
    ASSERT_TRUE(m_map->visData);
    MapVisReset();
    Update(eye.x, eye.y, -100, 0.0f);
    EXPECT_TRUE(Bit(MAP_VIS_TYPE_NORMAL, 0, 225, 200));
    // The rays stop where they did: the tower's block is added, not the field behind the
    // ridge that a lower chunk minimum would let the rays reach.
    EXPECT_FALSE(Bit(MAP_VIS_TYPE_NORMAL, 0, 240, 200));
    const uint32_t with = Count(MAP_VIS_TYPE_NORMAL);
    EXPECT_GT(with, without);
    EXPECT_LT(with, without + 16);
    // Switched off, the terrain alone decides again.
    MapVisToggleVisData();
    Update(eye.x, eye.y, -100, 0.0f);
    EXPECT_EQ(Count(MAP_VIS_TYPE_NORMAL), without);
    MapVisToggleVisData();
}

TEST_F(MapVisTest, TheChunkMarginRaisesBlockTopsAndABadChunkLeavesTheDefault) {
    Map(30, 30);
    // A plateau at z -300 with the camera under it: the rays stop one margin above the
    // plateau, so the margin decides how far they reach.
    world->height = [](uint32_t, uint32_t) { return -300.0f; };
    const Coord2f eye = {15 * kChunk + 100, 15 * kChunk - 100};
    auto countWith = [&](const std::vector<uint8_t>& chunk) {
        MapVisReset();
        const float rect[4] = {0, 0, 30 * kChunk, 30 * kChunk};
        CMapVisData* visData = MapVisDataImport(rect, uint32_t(chunk.size()), chunk.data());
        Update(eye.x, eye.y, -100);
        MapVisDataFree(visData);
        return std::make_pair(visData != nullptr, Count(MAP_VIS_TYPE_NORMAL));
    };
    const std::vector<uint8_t> good = CMapWriter::VisDataData(1000.0f, 30, 30, {});
    const uint32_t byDefault = countWith({}).second;
    const auto withMargin = countWith(good);
    EXPECT_TRUE(withMargin.first);
    EXPECT_GT(withMargin.second, byDefault);
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        size_t size;
    };
    const Case cases[] = {
        {"magic", 0, 'v', good.size()},
        {"version", 4, 1, good.size()},
        {"length", 12, 0xFF, good.size()},
        {"cut header", 0, 'V', 14},
        {"cut blob", 0, 'V', good.size() - 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad(good.begin(), good.begin() + long(c.size));
        bad[c.at] = c.value;
        const auto result = countWith(bad);
        EXPECT_FALSE(result.first) << c.what;
        EXPECT_EQ(result.second, byDefault) << c.what;
    }
}

TEST_F(MapVisTest, WithoutAVisibleReflectionTheMapSkipsItsReflectionPass) {
    // The default map through the real visibility, its frustum over the map alone.
    MapWorldOps ops = *MapGetWorldOps();
    ops.visUpdate = MapVisUpdate;
    MapSetWorldOps(&ops);
    ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
    world->waterFeedback = 1;
    world->frustum[0] = -16, world->frustum[2] = 16, world->frustum[1] = -16, world->frustum[3] = 16;
    struct Case {
        float waterValue0;  // the reflection plane is at -value
        bool reflection;
    };
    const Case cases[] = {{0.0f, true}, {-1e6f, false}, {100.0f, true}};
    for (const Case& c : cases) {
        world->waterValue0 = c.waterValue0;
        world->trace.clear();
        Coord3f direction;
        MapUpdate(0.1f, {0, 0, -200}, {0, 500, -100}, {0, 0, -1}, &direction);
        EXPECT_EQ((MapGet()->renderFlags & MAP_RENDER_REFLECTION) != 0, c.reflection) << c.waterValue0;
        MapRenderReflection(0.1f, 0, nullptr);
        const bool rendered =
            std::find(world->trace.begin(), world->trace.end(), "waterRenderReflection") != world->trace.end();
        EXPECT_EQ(rendered, c.reflection) << c.waterValue0;
    }
    MapUnload();
}

// A cursor over a grid 80 bytes wide (three tiles a row, the last half used) and two tile
// rows high: each byte holds its tile and place, so the cursor's byte shows where it is.
TEST(MapVisIter, TheCursorFindsItsTileByteAndRun) {
    std::vector<std::vector<uint8_t>> tiles(6, std::vector<uint8_t>(32 * 32));
    std::vector<uint8_t*> table;
    for (size_t t = 0; t < tiles.size(); ++t) {
        for (size_t i = 0; i < tiles[t].size(); ++i)
            tiles[t][i] = uint8_t(t * 37 + i);
        table.push_back(tiles[t].data());
    }
    const CMapVisTileGrid grid{80, 3, table.data(), uint32_t(table.size())};
    const struct {
        uint32_t x, y, atX, atY, tile, left;
    } cases[] = {
        {0, 0, 0, 0, 0, 32},    {33, 5, 33, 5, 1, 31},   {70, 40, 70, 40, 5, 10},  {79, 63, 79, 63, 5, 1},
        {31, 32, 31, 32, 3, 1}, {5, 64, 0, 0, 0, 32},   {200, 0, 200, 0, 6, 0},
    };
    for (const auto& c : cases) {
        CMapVisIter cursor;
        MapVisIterSet(&cursor, &grid, c.x, c.y);
        if (c.tile >= table.size()) {
            // Beyond the table (x past the tile row, so index 6): back at the origin.
            EXPECT_EQ(cursor.x, 0u) << c.x;
            EXPECT_EQ(cursor.at, table[0]) << c.x;
            continue;
        }
        EXPECT_EQ(cursor.x, c.atX) << c.x << "," << c.y;
        EXPECT_EQ(cursor.y, c.atY) << c.x << "," << c.y;
        EXPECT_EQ(cursor.tile, &table[c.tile]) << c.x << "," << c.y;
        EXPECT_EQ(*cursor.at, uint8_t(c.tile * 37 + (c.atY % 32) * 32 + c.atX % 32)) << c.x << "," << c.y;
        EXPECT_EQ(cursor.left, c.left) << c.x << "," << c.y;
        EXPECT_EQ(cursor.last, cursor.at + c.left - 1) << c.x << "," << c.y;
    }
    // An empty grid gives no run.
    const CMapVisTileGrid empty{};
    CMapVisIter cursor;
    MapVisIterSet(&cursor, &empty, 3, 4);
    EXPECT_EQ(cursor.at, nullptr);
    EXPECT_EQ(cursor.left, 0u);
}

}  // namespace

// ---- Debug view ----

// Window vertex rows above 100 lie under the water plane (z 0); a ridge 1000 up stands at
// window block columns 208..209; elsewhere the ground is 20 up. Tiles alternate texture 0
// and 1 every 64 columns; columns 600.. name texture 5, which has no colour.
float DebugGround(uint32_t x, uint32_t y) {
    const uint32_t windowX = x - 96, windowY = y - 96;
    if (windowX >= 416 && windowX <= 420)
        return -1000.0f;
    return windowY < 100 ? 10.0f : -20.0f;
}
uint8_t DebugTile(uint32_t x, uint32_t) {
    return x >= 600 ? 5 : uint8_t((x / 64) % 2);
}

uint16_t Dim(uint16_t c) {
    const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    return uint16_t((r / 2) << 11 | (g / 2) << 5 | b / 2);
}

TEST_F(MapVisTest, TheDebugViewPicturesTheGroundAndBoxesTheBlocksNearTheCamera) {
    Map(30, 30);
    world->height = DebugGround;
    world->tile = DebugTile;
    world->texData = {0xF800, 0x07E0};
    CLogCapture log;
    // The recording renderer: the picture takes the camera's frustum.
    CFakeGrBackEnd recording;
    GrDevShutdown();
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    ASSERT_TRUE(device);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    const Coord2f eye = {15 * kChunk + 96 * 16 + 10, 15 * kChunk - 96 * 16 - 10};
    Update(eye.x, eye.y, -100, 0.0f);
    ASSERT_EQ(MapVisGetOrigin().x, 96);
    ASSERT_EQ(MapVisGetOrigin().y, 96);
    MapVisDebugUpdate();

    // The window starts at the map's tile 96 on both axes: pixel (x, y) is window block (x, y).
    const uint16_t* image = MapVisGetDebugImage();
    uint32_t water = 0, dimmed = 0, black = 0;
    for (uint32_t y = 0; y < DEBUG_CY; ++y)
        for (uint32_t x = 0; x < DEBUG_CX; ++x) {
            const uint32_t tileX = 96 + 2 * x, tileY = 96 + 2 * y;
            uint16_t expected = DebugGround(tileX, tileY) >= 0.0f ? 0x3391
                                : DebugTile(tileX, tileY) < 2  ? world->texData[DebugTile(tileX, tileY)]
                                                               : 0;
            if (!Bit(MAP_VIS_TYPE_NORMAL, 0, x, y))
                expected = Dim(expected), ++dimmed;
            if (!Bit(MAP_VIS_TYPE_NORMAL, 4, x / 16, y / 16))
                expected = Dim(expected);
            ASSERT_EQ(image[y * DEBUG_CX + x], expected) << x << ", " << y;
            water += expected == 0x3391;
            black += expected == 0;
        }
    EXPECT_GT(water, 0u);
    EXPECT_GT(black, 0u);
    EXPECT_GT(dimmed, 0u);
    EXPECT_EQ(image[200 * DEBUG_CX + 200], 0x07E0);   // the camera's block: texture 1, seen
    EXPECT_FALSE(Bit(MAP_VIS_TYPE_NORMAL, 0, 230, 200));  // behind the ridge: dimmed above

    // 33 x 33 boxes of 12 edges, each edge a degenerate triangle (a, b, b).
    const uint32_t cx = 200, cy = 200;
    const float x0 = 96.0f * 96.0f, y1 = 30 * kChunk - 96.0f * 96.0f;
    uint32_t total = 0;
    for (uint32_t colour = 0; colour < 4; ++colour) {
        uint32_t count = 0;
        const MapVisDebugVertex* lines = MapVisGetDebugLines(colour, &count);
        ASSERT_EQ(count % 36, 0u) << colour;
        total += count;
        for (uint32_t i = 0; i < count; i += 3) {
            EXPECT_EQ(lines[i + 1].position.x, lines[i + 2].position.x);
            EXPECT_EQ(lines[i + 1].position.y, lines[i + 2].position.y);
            EXPECT_EQ(lines[i + 1].position.z, lines[i + 2].position.z);
            const uint32_t expected[4] = {0xFF00FF00, 0xFFFF0000, 0xFF0000FF, 0xFF00FFFF};
            EXPECT_EQ(lines[i].colour, expected[colour]);
            // Within 16 blocks of the camera's.
            ASSERT_LE(std::fabs(lines[i].position.x - (x0 + 192.0f * (cx + 0.5f))), 192.0f * 16.5f);
            ASSERT_LE(std::fabs(lines[i].position.y - (y1 - 192.0f * (cy + 0.5f))), 192.0f * 16.5f);
        }
        if (colour == 2) {
            ASSERT_EQ(count, 36u);
            float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
            for (uint32_t i = 0; i < count; ++i) {
                const float p[3] = {lines[i].position.x, lines[i].position.y, lines[i].position.z};
                for (int k = 0; k < 3; ++k)
                    lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
            }
            EXPECT_EQ(lo[0], x0 + 192.0f * cx);
            EXPECT_EQ(hi[0], x0 + 192.0f * (cx + 1));
            EXPECT_EQ(hi[1], y1 - 192.0f * cy);
            EXPECT_EQ(lo[1], y1 - 192.0f * (cy + 1));
            EXPECT_EQ(lo[2], -20.0f - 240.0f);  // the block's top, raised by the margin
            EXPECT_EQ(hi[2], -20.0f);
        }
    }
    EXPECT_EQ(total, 33u * 33u * 36u);
    uint32_t hidden = 0;
    const MapVisDebugVertex* behind = MapVisGetDebugLines(1, &hidden);
    ASSERT_GT(hidden, 0u);
    for (uint32_t i = 0; i < hidden; ++i)
        EXPECT_GT(behind[i].position.x, x0 + 192.0f * 209);  // only behind the ridge

    // The models are listed while built, and gone once freed; the picture is listed after the
    // scene took its frustum, so it carries its own.
    MapModelList models(4);
    MapVisAddDebugModel(&models);
    MapVisAddDebugTexture(&models);
    ASSERT_EQ(models.Count(), 2u);
    EXPECT_NE(IGrModelFromHandle(models[1])->m_frustum, nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{});
    MapVisDebugUpdate();  // a refresh keeps one of each
    models.SetCount(models.Alloc(), 0);
    MapVisAddDebugModel(&models);
    MapVisAddDebugTexture(&models);
    EXPECT_EQ(models.Count(), 2u);
    MapVisFree();
    models.SetCount(models.Alloc(), 0);
    MapVisAddDebugModel(&models);
    MapVisAddDebugTexture(&models);
    EXPECT_EQ(models.Count(), 0u);
    HandleClose(device);
    GrDevShutdown();
}

}  // namespace MapVisTest_cpp
