// The path chunk's expansion: segments and side bits from path vertices, seeds on the
// 4-unit grid, the checksum verdict over the built planes and obstacle grid, identical
// output run after run, and the faults that refuse the expansion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/Crc.h"
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/MapData.h"
#include "MapWriter/MapWriter.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Props/PrApi.h"
#include "Engine/Map/Path/PathFind.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/PathBuildCheck.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/ZnFixture.h"
#include "MapWriter/PathWriter.h"
#include "MapWriter/PropWriter.h"
#include "MapWriter/SightWriter.h"
#include "MapWriter/ZnWriter.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Sight/StApi.h"
#include "MapWriter/TrnWriter.h"
#include "ModelWriter/ModelWriter.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

#include <fstream>

namespace PathStripTest_cpp {

namespace {

using Bytes = std::vector<uint8_t>;
using Starts = std::vector<std::pair<float, float>>;

PrPathVertex V(float x, float y, uint32_t flags = 0, uint16_t portal = 0, uint32_t plane = 0) {
    return {x, y, 0.0f, plane, flags, portal, uint16_t(plane ? 0 : 1)};
}

TEST(PathBuildInput, SegmentsRunUpperEndFirstAndPortalSidesFollowTheDrawing) {
    struct Case {
        const char* what;
        PrPathVertex a, b;
        double start[2], end[2];
        uint16_t portal;
        uint8_t sides;
    };
    const Case cases[] = {
        {"drawn downward", V(0, 100), V(0, 0), {0, 100}, {0, 0}, PATH_NO_PORTAL, 0},
        {"drawn upward", V(0, 0), V(0, 100), {0, 100}, {0, 0}, PATH_NO_PORTAL, 0},
        {"level, the greater x is the upper end", V(0, 5), V(10, 5), {10, 5}, {0, 5}, PATH_NO_PORTAL, 0},
        {"portal side A drawn downward", V(0, 100, 0xC, 9), V(0, 0), {0, 100}, {0, 0}, 0, 1},
        {"portal side A drawn upward", V(0, 0, 0xC, 9), V(0, 100), {0, 100}, {0, 0}, 0, 2},
        {"portal side B drawn downward", V(0, 100, 0x14, 9), V(0, 0), {0, 100}, {0, 0}, 0, 2},
        {"portal side B drawn upward", V(0, 0, 0x14, 9), V(0, 100), {0, 100}, {0, 0}, 0, 1},
        {"portal of both sides", V(0, 0, 0x1C, 9), V(0, 100), {0, 100}, {0, 0}, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TArray<PathSegment> segments;
        TArray<PathPortalInput> portals;
        PathAddSegment(c.a, c.b, 0, &segments, &portals);
        ASSERT_EQ(segments.Count(), 1u);
        const PathSegment& s = segments[0];
        EXPECT_EQ(s.startX, c.start[0]);
        EXPECT_EQ(s.startY, c.start[1]);
        EXPECT_EQ(s.endX, c.end[0]);
        EXPECT_EQ(s.endY, c.end[1]);
        EXPECT_EQ(s.vectorY, c.end[1] - c.start[1]);
        EXPECT_EQ(s.portal, c.portal);
        ASSERT_EQ(portals.Count(), c.portal == PATH_NO_PORTAL ? 0u : 1u);
        if (portals.Count()) {
            EXPECT_EQ(portals[0].sides, c.sides);
            EXPECT_EQ(portals[0].pairId, 9u);
            EXPECT_EQ(portals[0].otherMap, 1u);
        }
    }
}

TEST(PathBuildInput, OutlinesSeedsAndDegenerateSegments) {
    CLogCapture log;
    // Plane 0: a triangle with a repeated vertex; plane 1: a seed, then a square whose
    // portals are counted from the plane's first.
    const PrPathVertex vertices[] = {
        V(0, 0),   V(0, 50),  V(0, 50), V(50, 0, 0x2),
        V(7, 8, 0x1, 0, 1),
        V(0, 0, 0x4, 3, 1), V(0, 10, 0, 0, 1), V(10, 10, 0x4, 4, 1), V(10, 0, 0x2, 0, 1),
    };
    TArray<PathSegment> segments;
    TArray<PathPortalInput> portals;
    TArray<PathSeedPoint> seeds;
    portals.Append({0, 0, 1, 0});  // one portal of plane 0 given before
    PathAddPropPoints(uint32_t(std::size(vertices)), vertices, &segments, &portals, &seeds);
    EXPECT_EQ(log.TakeAll(), std::vector<std::string>{"Degenerate pathing segment at (0, 50)"});
    ASSERT_EQ(segments.Count(), 2u + 3u);
    EXPECT_EQ(segments[1].startY, 50.0);  // (0, 50) to (50, 0)
    ASSERT_EQ(seeds.Count(), 1u);
    EXPECT_EQ(seeds[0].x, 7.0);
    EXPECT_EQ(seeds[0].map, 1);
    ASSERT_EQ(portals.Count(), 3u);
    EXPECT_EQ(segments[2].portal, 0u);
    EXPECT_EQ(segments[3].portal, PATH_NO_PORTAL);
    EXPECT_EQ(segments[4].portal, 1u);
    EXPECT_EQ(portals[2].pairId, 4u);

    // Planes must follow one another: segments of plane 2 after plane 0 refuse the chunk.
    TArray<PathSegment> gap;
    for (const auto& [a, b] : {std::pair{V(0, 0), V(0, 100)}, {V(0, 100), V(100, 100)}, {V(100, 100), V(100, 0)},
                               {V(100, 0), V(0, 0)}})
        PathAddSegment(a, b, 0, &gap, &portals);
    PathSegment far = gap[0];
    far.map = 2;
    gap.Append(far);
    TArray<PathSeedPoint> seed;
    seed.Append({50, 50, 0});
    TArray<PathPortalInput> none;
    TArray<uint8_t> stream;
    EXPECT_FALSE(PathBuildMaps(MAP_STAGE_BLOAT, 0, gap, none, seed, nullptr, &stream));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Path: segments of plane 2 follow plane 0"});
    // A plane table naming more planes than were built.
    gap.SetCount(gap.Alloc(), 4);
    stream.SetCount(0, 0);
    EXPECT_FALSE(PathBuildMaps(MAP_STAGE_BLOAT, 3, gap, none, seed, nullptr, &stream));
    const std::vector<std::string> lines = log.Take(LOG_TYPE_ERROR);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("This map has 3 pathable props but only 1 pathing maps were built.", 0), 0u);
}

// The records of a Bloated path chunk by tag.
std::map<uint32_t, Bytes> Records(const TArray<uint8_t>& chunk) {
    std::map<uint32_t, Bytes> out;
    for (uint32_t at = 12; at + 5 <= chunk.Count();) {
        const uint32_t tag = chunk[at], length = MapGetU32(chunk.Ptr() + at + 1);
        out[tag] = Bytes(chunk.Ptr() + at + 5, chunk.Ptr() + at + 5 + length);
        at += 5 + length;
    }
    return out;
}

// A route from one point of a plane to another that reaches its end and crosses another plane on the way.
void ExpectRouteLeavesItsPlane(CPath* path, const MapPosition& from, const MapPosition& to) {
    MapPosition positions[64];
    uint32_t count = 0;
    PathFindRoute(path, from, to, 100000.0f, 64, &count, positions);
    ASSERT_GT(count, 0u);
    EXPECT_EQ(positions[count - 1].plane, to.plane);
    EXPECT_NEAR(positions[count - 1].x, to.x, 1.0f);
    EXPECT_NEAR(positions[count - 1].y, to.y, 1.0f);
    bool planeChanged = false;
    for (uint32_t i = 0; i < count; ++i)
        planeChanged |= positions[i].plane != from.plane;
    EXPECT_TRUE(planeChanged);
}

// A circle moving at the first tree of the ground cover stops at it.
void ExpectACircleStopsAtATree(CPath* path, const float rect[4], CZones* zones) {
    TArray<ZnPlacement> placements;
    ZnGetPlacements(zones, 2, 1, &placements);
    ASSERT_GT(placements.Count(), 0u);
    const ZnPlacement& tree = placements[0];
    Coord2f centre{};
    float radius = 0.0f;
    const float time = PathQueryObstacle(path, rect, {tree.position.x - 100, tree.position.y, 0, 0}, {200, 0}, 5.0f,
                                         0, &centre, &radius);
    EXPECT_LT(time, 1.0f);
    EXPECT_GT(time, 0.0f);
    EXPECT_LE(std::fabs(centre.y - tree.position.y), radius + 5.0f);
}

class PathStripTest : public ZnTest {
protected:
    void SetUp() override {
        ZnTest::SetUp();
        m_terrain = TrnCreateTerrain(&m_params, 0);
        m_props = PrCreate(&m_params);
        m_state.params = m_params;
    }
    void TearDown() override {
        PrDestroy(m_props);
        ZnTest::TearDown();
    }
    // The expansion of a Stripped chunk; empty when refused.
    bool Strip(const Bytes& stripped, TArray<uint8_t>* out) {
        return PathStrip(0, &m_state, 0, uint32_t(stripped.size()), stripped.data(), m_terrain, m_props, m_zones,
                         nullptr, nullptr, out);
    }
    static uint32_t Checksum(const TArray<uint8_t>& chunk) {
        std::map<uint32_t, Bytes> records = Records(chunk);
        return CrcCompute(0, records[PATH_TAG_PLANES].data(), records[PATH_TAG_PLANES].size()) ^
               CrcCompute(0, records[PATH_TAG_OBSTACLES].data(), records[PATH_TAG_OBSTACLES].size());
    }
    // Whether the expansion's output imports as in sync with the map's checksum.
    bool InSync(const Starts& starts, uint32_t checksum) {
        TArray<uint8_t> out;
        EXPECT_TRUE(Strip(PathWriterStripped(1, starts, checksum), &out));
        CPath* path = PathImport(m_params.words, out.Count(), out.Ptr(), nullptr);
        EXPECT_NE(path, nullptr);
        const bool sync = path && PathIsDataInSync(path);
        if (path)
            PathDestroy(path);
        return sync;
    }

    CProps* m_props = nullptr;
    MapConversionState m_state{};
    CLogCapture m_log;
};

TEST_F(PathStripTest, TheExpansionIsTheSameEveryTimeAndItsChecksumTellsAChange) {
    const Starts starts = {{2.6f, -5.5f}, {1001.0f, -1001.9f}};
    TArray<uint8_t> a, b;
    ASSERT_TRUE(Strip(PathWriterStripped(7, starts, 0), &a));
    ASSERT_TRUE(Strip(PathWriterStripped(7, starts, 0), &b));
    EXPECT_EQ(Bytes(a.begin(), a.end()), Bytes(b.begin(), b.end()));
    EXPECT_EQ(MapGetU32(a.Ptr() + 8), 7u);  // the sequence

    CPath* path = PathImport(m_params.words, a.Count(), a.Ptr(), nullptr);
    ASSERT_NE(path, nullptr);
    const PathMap& ground = path->staticData->map[0];
    ASSERT_EQ(ground.seedPointCount, 2u);
    EXPECT_EQ(ground.seedPoints[0].x, 0.0f);
    EXPECT_EQ(ground.seedPoints[0].y, -4.0f);
    EXPECT_EQ(ground.seedPoints[1].x, 1000.0f);
    EXPECT_EQ(ground.seedPoints[1].y, -1000.0f);
    EXPECT_FALSE(PathIsDataInSync(path));  // the map said 0
    for (const auto& s : starts)
        EXPECT_TRUE(PathIsPointOnMap(path, {s.first, s.second, 0, 0}));
    PathDestroy(path);

    const uint32_t checksum = Checksum(a);
    EXPECT_TRUE(InSync(starts, checksum));
    // Record 8 changes: a start point moves onto another seed.
    EXPECT_FALSE(InSync({{2.6f, -5.5f}, {1100.0f, -1001.9f}}, checksum));
    // Record 13 changes: trees of the ground cover become obstacles.
    const ZnWriterLayer trees = ZnTreeLayer(u"Tree.mdl");
    m_rec.radiusEntries[u"Tree.mdl"] = ZnRadiusEntry(1, 4.0f, 10.0f);
    ASSERT_NE(Load(ZnOneLayer(trees, ZnSquare(-2000, -2000, 2000, 2000))), nullptr);
    TArray<ZnPlacement> obstacles;
    ZnGetPlacements(m_zones, 2, 1, &obstacles);
    ASSERT_GT(obstacles.Count(), 0u);
    EXPECT_FALSE(InSync(starts, checksum));
    EXPECT_TRUE(m_log.Take(LOG_TYPE_ERROR).empty());
}

TEST_F(PathStripTest, FaultsRefuseTheExpansionWithOneLine) {
    Bytes wrongMagic = PathWriterStripped(1, {{0, 0}}, 0), cut = wrongMagic;
    wrongMagic[0] ^= 1;
    cut.pop_back();
    struct Case {
        const char* what;
        Bytes stripped;
        std::string line;
    };
    const Case cases[] = {
        {"a start point beyond 131071", PathWriterStripped(1, {{0, 0}, {131071.0f, 0}}, 0),
         "Path: start point (131071, 0) lies outside +-131071"},
        {"no start point: the ground yields no segment", PathWriterStripped(1, {}, 0),
         "Path: the ground yields no pathing segment"},
        {"another magic", wrongMagic, "Path: expansion failed: header of another kind or version"},
        {"no end record", cut, "Path: expansion failed: end record missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TArray<uint8_t> out;
        out.Append(0x55);
        EXPECT_FALSE(Strip(c.stripped, &out));
        EXPECT_EQ(out.Count(), 1u);  // nothing of the chunk is left behind
        const std::vector<std::string> lines = m_log.Take(LOG_TYPE_ERROR);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.line);
    }
}

// Collision shapes (closed by repeating the first point): a blocking point's edge runs to the next point, into the next shape;
// one on the very last point pairs with nothing and is dropped.
TEST_F(PathStripTest, CollisionShapesJoinTheGroundAndALastBlockingPointIsDropped) {
    struct Case {
        const char* what;
        std::vector<std::vector<MapWriterVertex>> shapes;
    };
    const Case cases[] = {
        {"a square with a blocking edge", {{{0, 0, 1}, {0, 200, 0}, {200, 200, 0}, {200, 0, 0}, {0, 0, 0}}}},
        {"a blocking last point", {{{0, 0, 0}, {0, 200, 0}, {200, 200, 0}, {200, 0, 0}, {0, 0, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        for (const auto& [id, data] : MapWriterReadChunks(CMapWriter(MAP_STAGE_STRIP).Collision(c.shapes).Bytes()))
            if ((id & 0xFFFFFF) == MAP_CHUNK_COLLISION)
                bytes = data;
        MapCollision* collision = CollImport(uint32_t(bytes.size()), bytes.data(), 1);
        ASSERT_NE(collision, nullptr);
        const Bytes stripped = PathWriterStripped(1, {{1000, 1000}}, 0);
        TArray<uint8_t> out;
        EXPECT_TRUE(PathStrip(0, &m_state, 0, uint32_t(stripped.size()), stripped.data(), m_terrain, m_props, nullptr,
                              collision, nullptr, &out));
        CollDestroy(collision);
        CPath* path = PathImport(m_params.words, out.Count(), out.Ptr(), nullptr);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(PathMapCheck(path, 0), "");
        // The square's inside is cut out of the ground.
        EXPECT_FALSE(PathIsPointOnMap(path, {100, 100, 0, 0}));
        EXPECT_TRUE(PathIsPointOnMap(path, {1000, 1000, 0, 0}));
        PathDestroy(path);
    }
    EXPECT_TRUE(m_log.Take(LOG_TYPE_ERROR).empty());
}

constexpr uint32_t kPlateauTiles = 32;

// Low ground and a plateau 240 up (columns 16..25 of rows 8..23) reached by a ramp from the west.
TrnWriterTerrain PlateauTerrain() {
    TrnWriterTerrain t = TrnWriterMakeTerrain(kPlateauTiles, kPlateauTiles, false);
    for (uint32_t row = 0; row < kPlateauTiles; ++row)
        for (uint32_t col = 0; col < kPlateauTiles; ++col) {
            const bool rows = row >= 8 && row < 24;
            float h = 0.0f;
            if (rows && col >= 16 && col < 26)
                h = -240.0f;
            else if (rows && col >= 10 && col < 16)
                h = -40.0f * float(col - 10);
            t.heights[row * kPlateauTiles + col] = h;
        }
    t.kinds = {1, 1, 1};  // no tile kind refuses plants
    return t;
}

// A 32 x 32-tile map: low ground, a plateau 240 up reached by a ramp from the west and
// bounded by cliffs elsewhere, a start point on each, the writer's bridge prop (a deck over
// a closed footprint, joined to the ground by two portals) on the low ground, and a zone of
// trees.
TEST_F(PathStripTest, AWriterMadeMapExpandsIntoPlanesRoutesAndObstacles) {
    m_params.rect[0] = m_params.rect[1] = 0.0f;
    m_params.rect[2] = m_params.rect[3] = 96.0f * kPlateauTiles;
    m_state.params = m_params;
    const Bytes terrainBytes = TrnWriterBloated(PlateauTerrain());
    TrnDestroy(m_terrain);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    m_terrain = TrnImport(&m_params, 0, uint32_t(terrainBytes.size()), terrainBytes.data(), u"\0", &progress);
    ASSERT_NE(m_terrain, nullptr);

    CTempFolder folder;
    const MdlBytes model = ModelWriterBridgeCollision();
    std::ofstream(folder.SysSub("bridge.mdl"), std::ios::binary)
        .write(reinterpret_cast<const char*>(model.data()), std::streamsize(model.size()));
    const std::vector<char16_t> names = PropWriterNames({folder.Sub(u"bridge.mdl")});
    PropWriterStripped bridge;
    bridge.position = {600.0f, 600.0f, 0.0f};
    const Bytes propsStripped = PropWriterStrip({bridge}, {});
    TArray<uint8_t> propsBloated;
    ASSERT_TRUE(PrBloat(uint32_t(propsStripped.size()), propsStripped.data(), names.data(), nullptr, &propsBloated));
    PrDestroy(m_props);
    m_props = PrImport(&m_params, propsBloated.Count(), propsBloated.Ptr(), names.data(), 1);
    ASSERT_NE(m_props, nullptr);

    const ZnWriterLayer trees = ZnTreeLayer(u"Tree.mdl");
    m_rec.radiusEntries[u"Tree.mdl"] = ZnRadiusEntry(1, 4.0f, 10.0f);
    // The zone lies above the ground (z 0): its plants stand on it.
    ASSERT_NE(Load(ZnOneLayer(trees, ZnSquare(200, 2400, 1000, 2900), 33000)), nullptr);

    const Starts starts = {{400.0f, 1500.0f}, {2000.0f, 1500.0f}};
    TArray<uint8_t> out;
    ASSERT_TRUE(Strip(PathWriterStripped(1, starts, 0), &out)) << ::testing::PrintToString(m_log.TakeAll());
    CPath* path = PathImport(m_params.words, out.Count(), out.Ptr(), nullptr);
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->staticData->map.Count(), 2u);
    EXPECT_EQ(path->staticData->map[1].propIndex, 0);
    for (uint32_t plane = 0; plane < 2; ++plane)
        EXPECT_EQ(PathMapCheck(path, plane), "") << plane;

    // The plateau is reached over the ramp; the deck from the ground through a portal.
    struct Route {
        const char* what;
        MapPosition from, to;
        bool reached;
    };
    const Route routes[] = {
        {"onto the deck", {400, 1500, 0, 0}, {600, 600, 1, 0}, true},
        {"off the deck", {600, 600, 1, 0}, {400, 1500, 0, 0}, true},
        {"across the bridge", {200, 600, 0, 0}, {1000, 600, 0, 0}, true},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.what);
        ExpectRouteLeavesItsPlane(path, r.from, r.to);
    }
    {
        // Up the ramp onto the plateau, on the ground all the way.
        MapPosition positions[64];
        uint32_t count = 0;
        PathFindRoute(path, {400, 1500, 0, 0}, {2000, 1500, 0, 0}, 100000.0f, 64, &count, positions);
        ASSERT_GT(count, 0u);
        EXPECT_NEAR(positions[count - 1].x, 2000.0f, 1.0f);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(positions[i].plane, 0u);
    }
    // The cliff: the plateau's east edge is no way down.
    EXPECT_FALSE(PathIsPointOnMap(path, {96.0f * 26.5f, 1500, 0, 0}) &&
                 PathIsPointOnMap(path, {96.0f * 25.0f, 1500, 0, 0}) &&
                 PathFindTrapezoid(path, {96.0f * 26.5f, 1500.0f, 0, nullptr}) ==
                     PathFindTrapezoid(path, {96.0f * 25.0f, 1500.0f, 0, nullptr}));

    ExpectACircleStopsAtATree(path, m_params.rect, m_zones);
    PathDestroy(path);
    EXPECT_TRUE(m_log.Take(LOG_TYPE_ERROR).empty());
}

// The same map as one Stripped file: the conversion expands it into the Bloated file twice
// alike, and the loaded map's path, props, ground cover and sight work together.
TEST_F(PathStripTest, AWholeWriterMadeMapFileConvertsAndLoads) {
    CTempFolder folder;
    auto write = [&](const char* name, const MdlBytes& bytes) {
        std::ofstream(folder.SysSub(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return folder.Sub(std::u16string(name, name + std::strlen(name)).c_str());
    };
    const std::u16string bridgeFile = write("bridge.mdl", ModelWriterBridgeCollision());
    // The trees' own file: a radius and a box solid 20 high.
    const std::u16string treeFile =
        write("tree.mdl", ModelWriterCollision({}, {{1, 10.0f}}, {ModelWriterBoxSolid({-4, -4, -20}, {4, 4, 0})}));
    m_rec.radiusEntries[treeFile] = ZnRadiusEntry(1, 4.0f, 10.0f);

    const float rect[4] = {0.0f, 0.0f, 96.0f * kPlateauTiles, 96.0f * kPlateauTiles};
    const uint32_t words[4] = {5, 6, 7, 8};
    PropWriterStripped bridge;
    bridge.position = {600.0f, 600.0f, 0.0f};
    const ZnWriterLayer trees = ZnTreeLayer(treeFile);
    const ZnWriterChunk cover = ZnOneLayer(trees, ZnSquare(200, 2400, 1000, 2900), 33000);
    CMapWriter writer(MAP_STAGE_STRIP);
    writer.Header()
        .Params(rect, 0, words, u"FILT")
        .Chunk(MAP_CHUNK_PROPS, PropWriterStrip({bridge}, {}))
        .Dependencies(MAP_CHUNK_PROPS, {bridgeFile})
        .Chunk(MAP_CHUNK_ZONES, ZnWriterStripped(cover))
        .Dependencies(MAP_CHUNK_ZONES, ZnWriterNames(cover))
        .Chunk(MAP_CHUNK_TERRAIN, TrnWriterStripped(PlateauTerrain()))
        .Dependencies(MAP_CHUNK_TERRAIN, {})
        .Chunk(MAP_CHUNK_PATH, PathWriterStripped(1, {{400.0f, 1500.0f}, {2000.0f, 1500.0f}}, 0))
        .Chunk(MAP_CHUNK_SIGHT, SightWriterStripped());
    const Bytes stripped = writer.Bytes();

    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<uint8_t> bloated, again;
    ASSERT_TRUE(MapDataConvert(u"FILT", uint32_t(stripped.size()), stripped.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                               &progress, &bloated))
        << ::testing::PrintToString(m_log.TakeAll());
    ASSERT_TRUE(MapDataConvert(u"FILT", uint32_t(stripped.size()), stripped.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                               &progress, &again));
    EXPECT_EQ(Bytes(bloated.begin(), bloated.end()), Bytes(again.begin(), again.end()));

    MsProgressInit(&progress, nullptr, nullptr);
    CMap* map = MapDataLoad(MAP_TYPE_CLIENT, u"FILT", bloated.Count(), bloated.Ptr(), &progress);
    ASSERT_NE(map, nullptr) << ::testing::PrintToString(m_log.TakeAll());
    ASSERT_NE(map->path, nullptr);
    ASSERT_EQ(map->path->staticData->map.Count(), 2u);
    EXPECT_EQ(map->path->staticData->map[1].propIndex, 0);
    for (uint32_t plane = 0; plane < 2; ++plane)
        EXPECT_EQ(PathMapCheck(map->path, plane), "") << plane;
    ExpectRouteLeavesItsPlane(map->path, {400, 1500, 0, 0}, {600, 600, 1, 0});
    ExpectRouteLeavesItsPlane(map->path, {200, 600, 0, 0}, {1000, 600, 0, 0});
    ExpectACircleStopsAtATree(map->path, map->parameters.rect, map->zones);

    // The sight data holds the trees (the bridge has no solid): a segment through a tree
    // is blocked, one well above it is not.
    TArray<ZnPlacement> placements;
    ZnGetPlacements(map->zones, 1, 1, &placements);
    ASSERT_GT(placements.Count(), 0u);
    const Coord3f tree = placements[0].position;
    float fraction = 2.0f;
    EXPECT_EQ(StQuery(map->sight, {tree.x - 50, tree.y, tree.z - 10}, {tree.x + 50, tree.y, tree.z - 10}, 0,
                      &fraction, 0.0f),
              1u);
    EXPECT_LT(fraction, 0.5f);
    EXPECT_EQ(StQuery(map->sight, {tree.x - 50, tree.y, tree.z - 500}, {tree.x + 50, tree.y, tree.z - 500}, 0,
                      &fraction, 0.0f),
              0u);
    MapDataDestroy(map);
    EXPECT_TRUE(m_log.Take(LOG_TYPE_ERROR).empty());
}

}  // namespace

}  // namespace PathStripTest_cpp
