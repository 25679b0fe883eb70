// Importing path chunks made by the path layout writer: planes, global ids, portal pairing,
// the plane table, and refusal of cut-short or corrupted chunks.
#include "Engine/Map/Path/PathData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Engine/Map/Path/PathApi.h"
#include "MapWriter/PathWriter.h"
#include "Support/LogCapture.h"

namespace PathDataTest_cpp {

namespace {

using Bytes = std::vector<uint8_t>;

// Recognisable values: the Perf line expected further down prints the four words as hexadecimal.
constexpr uint32_t kPathDataGuid[4] = {0x11, 0x22, 0x33, 0x44};

CPath* PathDataImport(const Bytes& chunk) {
    return PathImport(kPathDataGuid, uint32_t(chunk.size()), chunk.data(), nullptr);
}

// Takes the lower left and upper right corners; the initialiser wants the upper y first and
// repeats the x pair for the bottom edge.
PathWriterTrapezoid Box(float x0, float y0, float x1, float y1) {
    return {y1, y0, x0, x1, x0, x1};
}

// Planes of one trapezoid each with the given plane table.
PathWriterLayout Planes(uint32_t count, std::vector<uint16_t> table) {
    PathWriterLayout layout;
    layout.planes.resize(count);
    // Each plane has its own strip with a gap between: plane 1 covers y from 10 to 15, plane 2
    // from 20 to 25.
    for (uint32_t i = 0; i < count; ++i)
        layout.planes[i].trapezoids = {Box(0, float(i) * 10, 100, float(i) * 10 + 5)};
    layout.planeTable = std::move(table);
    return layout;
}

TEST(PathImport, PlanesIdsAndPortalsComeFromTheChunkAndStartPointsStayEmpty) {
    PathWriterLayout layout = PathWriterBridge();
    // The chunk does carry a start point, so the empty list expected below shows that the import
    // leaves it out.
    layout.starts = {{1.0f, 2.0f}};
    CPath* path = PathDataImport(PathWriterBloated(layout));
    ASSERT_NE(path, nullptr);
    const PathStaticData* data = path->staticData;
    ASSERT_EQ(data->map.Count(), 2u);
    EXPECT_EQ(data->trapezoidTotal, 3u);
    EXPECT_EQ(data->map[0].trapezoids[1].id, 1u);
    EXPECT_EQ(data->map[1].trapezoids[0].id, 2u);  // ids run on across planes
    EXPECT_EQ(data->startPoints.Count(), 0u);
    EXPECT_EQ(path->mapFlags.Count(), 2u);
    // One entry for each trapezoid of all planes together, matching trapezoidTotal.
    EXPECT_EQ(path->nodeByTrapezoid.Count(), 3u);
    const PathMap& ground = data->map[0];
    const PathMap& deck = data->map[1];
    // Pairs are direct pointers between planes and have to lead back to each other.
    EXPECT_EQ(ground.portals[0].pair, &deck.portals[0]);
    EXPECT_EQ(deck.portals[0].pair, &ground.portals[0]);
    EXPECT_EQ(ground.portals[1].pair, &deck.portals[1]);
    EXPECT_EQ(ground.portals[1].trapezoids[0], &ground.trapezoids[1]);
    // The value is an index into the plane's portals, so 0 names the first portal, not the lack of
    // one.
    EXPECT_EQ(ground.trapezoids[0].portalRight, 0u);
    // Node ids are global and never 0.
    EXPECT_EQ(ground.xNodes[0].id, 1u);
    // Within a plane the x nodes take the first ids, 1 to xNodeCount, and the root here gets the
    // next one.
    EXPECT_EQ(ground.root->id, ground.xNodeCount + 1);  // the first vertex test
    // The second plane's ids go on after the leaves of the first.
    EXPECT_GT(deck.root->id, ground.sinkNodes[ground.sinkNodeCount - 1].id);
    EXPECT_TRUE(PathIsDataInSync(path));
    PathDestroy(path);

    layout.outOfSync = 1;
    path = PathDataImport(PathWriterBloated(layout));
    ASSERT_NE(path, nullptr);
    EXPECT_FALSE(PathIsDataInSync(path));
    PathDestroy(path);
}

// Pairs read in either order, across planes read earlier or later, and within one plane.
TEST(PathImport, PortalsPairInEitherReadingOrderAcrossAndWithinPlanes) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> portals;  // {plane, otherMap}, all pair id 5
    };
    const Case cases[] = {
        {"ground first", {{0, 1}, {1, 0}}},
        {"deck first", {{1, 0}, {0, 1}}},
        {"within plane 1", {{1, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Portals are added to otherwise plain planes, so only the order and the plane numbers
        // differ between the rows.
        PathWriterLayout layout = Planes(2, {0, 3});
        for (const auto& p : c.portals) {
            auto& plane = layout.planes[p.first];
            // All portals use pair id 5 and trapezoid 0; only the plane they name as the other
            // side varies.
            plane.portals.push_back({uint16_t(p.second), 5, 0, {0}});
        }
        CPath* path = PathDataImport(PathWriterBloated(layout));
        ASSERT_NE(path, nullptr);
        std::vector<const PathPortal*> all;
        // Gathers the portals in plane order, whichever was listed first, so the check holds for
        // all rows.
        for (const PathMap& plane : path->staticData->map) {
            for (uint32_t i = 0; i < plane.portalCount; ++i)
                all.push_back(&plane.portals[i]);
        }
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0]->pair, all[1]);
        EXPECT_EQ(all[1]->pair, all[0]);
        PathDestroy(path);
    }
}

TEST(PathImport, ThePlaneTableGivesPropLayersAndTheLowerPlaneWinsALookup) {
    // Short table: planes 1 and 2 keep prop 0, layer 0 and have no prop layer.
    CPath* path = PathDataImport(PathWriterBloated(Planes(3, {0})));
    ASSERT_NE(path, nullptr);
    uint32_t prop = 0, layer = 0;
    // Plane 0 belongs to no prop: both values come back as -1, even though the table has an entry
    // for it.
    PathGetProp(path, 0, &prop, &layer);
    EXPECT_EQ(int32_t(prop), -1);
    EXPECT_EQ(int32_t(layer), -1);
    PathGetProp(path, 2, &prop, &layer);
    EXPECT_EQ(prop, 0u);
    EXPECT_EQ(layer, 0u);
    EXPECT_EQ(path->staticData->propLayers.Count(), 0u);
    // A lookup without a match gives plane 0.
    EXPECT_EQ(PathGetPropMap(path, 0, 0), 0u);
    PathDestroy(path);

    // Runs of equal entries count layers; equal entries apart both start at layer 0.
    path = PathDataImport(PathWriterBloated(Planes(5, {0, 5, 5, 6, 5})));
    ASSERT_NE(path, nullptr);
    // Planes 1 and 2 are a run of prop 5, so layers 0 and 1; plane 3 starts prop 6 at layer 0.
    // Plane 4 has prop 5 again, but after a break, so it starts at layer 0 too.
    const uint32_t layers[5] = {uint32_t(-1), 0, 1, 0, 0};
    for (uint32_t plane = 1; plane < 5; ++plane) {
        PathGetProp(path, plane, &prop, &layer);
        EXPECT_EQ(layer, layers[plane]) << plane;
    }
    EXPECT_EQ(PathGetPropMap(path, 5, 0), 1u);  // plane 4 has the same key; the lower plane wins
    EXPECT_EQ(PathGetPropMap(path, 5, 1), 2u);
    EXPECT_EQ(PathGetPropMap(path, 6, 0), 3u);
    // Prop 9 is not in the table, so the answer is again plane 0.
    EXPECT_EQ(PathGetPropMap(path, 9, 0), 0u);
    PathDestroy(path);
}

TEST(PathImport, APlaneTheMapDoesNotHaveIsNamedInTwoPerfLines) {
    CLogCapture log;
    CPath* path = PathDataImport(PathWriterBloated(PathWriterCorridor()));
    ASSERT_NE(path, nullptr);
    uint32_t prop = 0, layer = 0;
    // The call still sets both values, to -1, rather than leaving the caller's zeros in place.
    PathGetProp(path, 4, &prop, &layer);
    EXPECT_EQ(int32_t(prop), -1);
    EXPECT_EQ(int32_t(layer), -1);
    // Take is asked for the Perf lines only, and their order counts: the line with the guid comes
    // first.
    EXPECT_EQ(log.Take(LOG_TYPE_PERF),
              (std::vector<std::string>{"PathGetProp: Map=4 (guid=00000011-00000022-00000033-00000044)",
                                        "PathGetProp: mission=0 map=4"}));
    PathDestroy(path);
}

PathWriterLayout CorridorWithObstacles() {
    // Adds obstacle data to the corridor, so that cuts and bad indices fall into that part of the
    // chunk as well.
    PathWriterLayout layout = PathWriterCorridor();
    layout.obstacles = {2, 1, {{{50, 100, 20}, {50, 700, 10}}, {{1100, 50, 30}}}};
    return layout;
}

// Every cut-short chunk and every stored index set just out of range is refused with one
// Error line (LeakSanitizer checks that nothing partly built is left).
TEST(PathImport, EveryTruncationAndEveryCorruptedIndexIsRefusedWithOneErrorLine) {
    struct Fixture {
        const char* name;
        PathWriterLayout layout;
        uint32_t stride;  // every stride-th length and stored index is tried
    };
    const Fixture fixtures[] = {
        {"corridor", PathWriterCorridor(), 1},
        {"L-room", PathWriterLRoom(), 1},
        {"bridge", PathWriterBridge(), 1},
        {"maze", PathWriterMaze(12, 20, 100.0f, 7), 61},
        {"corridor with obstacles", CorridorWithObstacles(), 1},
    };
    CLogCapture log;
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        std::vector<PathWriterIndex> indices;
        // Besides the chunk, the writer reports where each index is stored, its width in bytes and
        // a value that is out of range for it.
        const Bytes chunk = PathWriterBloated(f.layout, &indices);
        // The untouched chunk has to import first; otherwise the refusals below would prove
        // nothing about the cut or the changed index.
        CPath* whole = PathDataImport(chunk);
        ASSERT_NE(whole, nullptr);
        PathDestroy(whole);
        // Starts with an empty chunk and stops short of the full length. A stride of 61 tries the
        // lengths 0, 61, 122 and so on.
        for (size_t length = 0; length < chunk.size(); length += f.stride) {
            // Many imports fail with the same message, so the log's repeat state is cleared before
            // each one to have its line counted afresh.
            LogResetRepeatsForTest();
            Bytes cut(chunk.begin(), chunk.begin() + long(length));
            ASSERT_EQ(PathDataImport(cut), nullptr) << length;
            ASSERT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u) << length;
        }
        ASSERT_FALSE(indices.empty());
        for (size_t i = 0; i < indices.size(); i += f.stride) {
            const PathWriterIndex& index = indices[i];
            LogResetRepeatsForTest();
            // A fresh copy each time, so exactly one index is wrong.
            Bytes bad = chunk;
            // Stored low byte first: a two-byte value 0x0102 is written as 02, then 01.
            for (uint32_t i = 0; i < index.bytes; ++i)
                bad[index.offset + i] = uint8_t(index.invalid >> (8 * i));
            ASSERT_EQ(PathDataImport(bad), nullptr) << index.offset;
            ASSERT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u) << index.offset;
        }
    }
    // Leaves no repeat state behind for tests that run later in the same process.
    LogResetRepeatsForTest();
}

TEST(PathImport, HeaderFaultsAPlanelessChunkAndASecondPairingAreRefused) {
    CLogCapture log;
    PathWriterLayout fastSave = PathWriterCorridor();
    fastSave.sequence = PATH_SEQUENCE_FAST_SAVE;
    PathWriterLayout noPlane;
    PathWriterLayout thrice = Planes(2, {0, 1});
    // Three portals of plane 1 share pair id 9 and name plane 1 itself. Two of them can form a
    // pair; the third finds no free partner.
    for (uint32_t i = 0; i < 3; ++i)
        thrice.planes[1].portals.push_back({1, 9, 0, {0}});
    Bytes badMagic = PathWriterBloated(PathWriterCorridor());
    // Flipping one bit is enough to make the first header byte differ.
    badMagic[0] ^= 1;
    Bytes badVersion = PathWriterBloated(PathWriterCorridor());
    badVersion[4] = 11;
    const Bytes chunks[] = {PathWriterBloated(fastSave), PathWriterBloated(noPlane), PathWriterBloated(thrice),
                            badMagic, badVersion};
    // Each fault is imported by itself and must give no path and a single Error line.
    for (const Bytes& chunk : chunks) {
        EXPECT_EQ(PathDataImport(chunk), nullptr);
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
    }
}

TEST(PathImport, EdgesOutOfOrderAreRefused) {
    CLogCapture log;
    // Fields 0 and 1 swap the ends of the top and the bottom edge. Field 2 keeps the order, since
    // minus infinity is less than xTopRight, yet it must be refused with the same message: the
    // import asks for finite edges too.
    for (int field = 0; field < 3; ++field) {
        PathWriterLayout layout = PathWriterCorridor();
        PathWriterTrapezoid& t = layout.planes[0].trapezoids[1];
        if (field == 0)
            std::swap(t.xTopLeft, t.xTopRight);
        else if (field == 1)
            std::swap(t.xBottomLeft, t.xBottomRight);
        else
            t.xTopLeft = -std::numeric_limits<float>::infinity();
        Bytes chunk = PathWriterBloated(layout);
        EXPECT_EQ(PathDataImport(chunk), nullptr) << field;
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Path: import failed: trapezoid edges out of order"});
    }
}

}  // namespace

}  // namespace PathDataTest_cpp
