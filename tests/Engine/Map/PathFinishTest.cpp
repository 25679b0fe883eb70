// Finished path maps: slivers pruned, only what the seeds reach kept, portal sides split,
// clipped and grouped into runs, and the records written so that the chunk imports. Planes
// are built from hand-laid outlines and read back through the import.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/PathBuildCheck.h"
#include "Support/LogCapture.h"

namespace PathFinishTest_cpp {

namespace {

constexpr uint32_t kWords[4] = {1, 2, 3, 4};

struct Input {
    std::vector<PathSegment> segments;
    std::vector<PathPortalInput> portals;
    std::vector<PathSeedPoint> seeds;
    std::vector<uint16_t> planeTable;
};

// A closed outline through the points on plane map; portal[i] (when given) is the portal
// of the edge from point i to the next.
void Outline(Input* in, const std::vector<std::pair<double, double>>& points, uint16_t map = 0,
             const std::vector<uint16_t>& portal = {}) {
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % points.size()];
        PathSegment s = PathTestSegment(a.first, a.second, b.first, b.second, map);
        s.portal = i < portal.size() ? portal[i] : PATH_NO_PORTAL;
        in->segments.push_back(s);
    }
}

// The Bloated chunk around the built planes: no start points, an empty obstacle grid.
struct Built {
    bool ok;
    std::vector<uint8_t> planes;
    std::vector<uint8_t> chunk;
};

Built Build(const Input& in) {
    TArray<PathSegment> segments;
    TArray<PathPortalInput> portals;
    TArray<PathSeedPoint> seeds;
    segments.AppendRun(in.segments.data(), uint32_t(in.segments.size()));
    portals.AppendRun(in.portals.data(), uint32_t(in.portals.size()));
    seeds.AppendRun(in.seeds.data(), uint32_t(in.seeds.size()));
    TArray<uint8_t> planes;
    Built built;
    built.ok = PathBuildMaps(MAP_STAGE_BLOAT, uint32_t(in.planeTable.size()), segments, portals, seeds, nullptr,
                             &planes);
    built.planes.assign(planes.begin(), planes.end());
    TArray<uint8_t> c;
    MapAppendU32(&c, PATH_MAGIC);
    MapAppendU32(&c, PATH_VERSION);
    MapAppendU32(&c, 1);
    const uint8_t noStarts[2] = {0, 0};
    MsChunkBeginRecord(MAP_STAGE_BLOAT, PATH_TAG_STARTS, 2, nullptr, &c);
    c.AppendRun(noStarts, 2);
    MsChunkBeginRecord(MAP_STAGE_BLOAT, PATH_TAG_PLANES, planes.Count(), nullptr, &c);
    c.AppendRun(planes.Ptr(), planes.Count());
    MsChunkBeginRecord(MAP_STAGE_BLOAT, PATH_TAG_PLANE_TABLE, 2 + 2 * uint32_t(in.planeTable.size()), nullptr, &c);
    c.Append(uint8_t(in.planeTable.size()));
    c.Append(0);
    for (uint16_t e : in.planeTable) {
        c.Append(uint8_t(e));
        c.Append(uint8_t(e >> 8));
    }
    TArray<uint8_t> grid;
    PathWriteObstacleGrid(PathObstacleGrid{}, &grid);
    MsChunkBeginRecord(MAP_STAGE_BLOAT, PATH_TAG_OBSTACLES, grid.Count(), nullptr, &c);
    c.AppendRun(grid.Ptr(), grid.Count());
    MsChunkBeginRecord(MAP_STAGE_BLOAT, PATH_TAG_CHECKSUM, 5, nullptr, &c);
    MapAppendU32(&c, 0);
    c.Append(0);
    MsChunkBeginRecord(MAP_STAGE_BLOAT, PATH_TAG_END, 0, nullptr, &c);
    built.chunk.assign(c.begin(), c.end());
    return built;
}

CPath* Import(const Built& built) {
    return PathImport(kWords, uint32_t(built.chunk.size()), built.chunk.data(), nullptr);
}

const PathMap& Plane(CPath* path, uint32_t i) {
    return path->staticData->map[i];
}

// A room 0..100 x 0..300 on the ground whose right wall is cut into equal edges, top down,
// each with the portal given; the seed lies at its middle.
Input Room(const std::vector<uint16_t>& rightWall) {
    Input in;
    std::vector<std::pair<double, double>> points = {{0, 0}, {0, 300}, {100, 300}};
    std::vector<uint16_t> portal = {PATH_NO_PORTAL, PATH_NO_PORTAL};
    const double step = 300.0 / double(rightWall.size());
    for (size_t i = 0; i < rightWall.size(); ++i) {
        portal.push_back(rightWall[i]);
        if (i + 1 < rightWall.size())
            points.push_back({100, 300 - step * double(i + 1)});
    }
    points.push_back({100, 0});
    portal.push_back(PATH_NO_PORTAL);
    Outline(&in, points, 0, portal);
    in.seeds.push_back({50, 150, 0});
    return in;
}

TEST(PathFinish, TheReachedPartOfEachPlaneIsKeptAndWritten) {
    CLogCapture log;
    struct Case {
        const char* what;
        Input in;
        bool ok;
        uint32_t trapezoids;  // of plane 0
        std::vector<std::string> errors;
    };
    Input slab;  // two vertices at y = 50 on opposite walls leave a zero-height trapezoid
    Outline(&slab, {{10, 0}, {0, 50}, {0, 100}, {100, 100}, {100, 50}, {90, 0}});
    slab.seeds = {{50, 75, 0}};
    Input twoRooms;
    Outline(&twoRooms, {{0, 0}, {0, 100}, {100, 100}, {100, 0}});
    Outline(&twoRooms, {{200, 0}, {200, 100}, {300, 100}, {300, 0}});
    twoRooms.seeds = {{250, 50, 0}};
    Input open;  // no bottom wall
    open.segments = {PathTestSegment(0, 0, 0, 100), PathTestSegment(0, 100, 100, 100),
                     PathTestSegment(100, 100, 100, 0)};
    open.seeds = {{50, 50, 0}};
    Input noSeed;
    Outline(&noSeed, {{0, 0}, {0, 100}, {100, 100}, {100, 0}});
    Input onWall = noSeed;  // a point on a horizontal wall lies in no trapezoid
    onWall.seeds = {{50, 100, 0}};
    const std::string failed0 = "Failed to build path map for map index 0";
    const Case cases[] = {
        {"a sliver between two trapezoids goes", slab, true, 2, {}},
        {"a room no seed lies in goes", twoRooms, true, 1, {}},
        {"an unclosed outline", open, false, 0, {"Failure: Infinite trapezoid bounds", failed0}},
        {"no seed reaches anything",
         noSeed,
         false,
         0,
         {"Failure: path map 0: no trapezoid is reachable from a seed", failed0}},
        {"a seed outside every trapezoid reaches nothing",
         onWall,
         false,
         0,
         {"Failure: path map 0: no trapezoid is reachable from a seed", failed0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Built built = Build(c.in);
        EXPECT_EQ(built.ok, c.ok);
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR), c.errors);
        if (!c.ok)
            continue;
        CPath* path = Import(built);
        ASSERT_NE(path, nullptr);
        const PathMap& plane = Plane(path, 0);
        EXPECT_EQ(plane.trapezoidCount, c.trapezoids);
        for (uint32_t i = 0; i < plane.trapezoidCount; ++i) {
            const PathTrapezoid& t = plane.trapezoids[i];
            EXPECT_GT(t.yTop, t.yBottom) << i;
            for (const PathTrapezoid* n : {t.above[0], t.above[1]}) {
                if (n) {
                    EXPECT_TRUE(n->below[0] == &t || n->below[1] == &t);
                }
            }
        }
        // Every seed lies in the kept part.
        for (const PathSeedPoint& s : c.in.seeds) {
            const MapPosition at{float(s.x), float(s.y), 0, 0};
            EXPECT_TRUE(PathIsPointOnMap(path, at));
        }
        if (c.trapezoids == 2) {
            EXPECT_EQ(plane.trapezoids[0].below[0] ? plane.trapezoids[0].below[0] : plane.trapezoids[0].above[0],
                      &plane.trapezoids[1]);
        }
        PathDestroy(path);
    }
}

TEST(PathFinish, PortalSidesAreSplitClippedAndRun) {
    CLogCapture log;
    constexpr uint16_t kNone = PATH_NO_PORTAL;
    // The ground's portal onto itself (a collision edge) crossed inside the room.
    Input self;
    Outline(&self, {{0, 0}, {0, 100}, {200, 100}, {200, 0}});
    self.segments.push_back(PathTestSegment(100, 80, 100, 20));
    self.segments.back().portal = 0;
    self.seeds = {{50, 50, 0}};
    Input other = self;
    // A bridge plane whose left side (100..250) reaches past the ground's portal (100..200).
    Input bridge = Room({kNone, 0, kNone});  // right wall: wall 300..200, portal 200..100, wall 100..0
    Outline(&bridge, {{100, 50}, {100, 250}, {200, 250}, {200, 50}}, 1, {0});
    bridge.portals = {{0, 1, 7, 0}, {1, 0, 7, 0}};
    bridge.seeds.push_back({150, 150, 1});
    bridge.planeTable = {0, 0};
    // Portal 0 along the right wall at 300..250 and 150..100: two stretches, not one.
    Input broken = Room({0, kNone, 0});
    broken.portals = {{0, 0, 9, 0}};

    for (uint8_t sides : {1, 2}) {
        SCOPED_TRACE(sides);
        self.portals = {{0, 0, 0x8000, sides}};
        const Built built = Build(self);
        ASSERT_TRUE(built.ok);
        CPath* path = Import(built);
        ASSERT_NE(path, nullptr);
        const PathMap& plane = Plane(path, 0);
        ASSERT_EQ(plane.portalCount, 2u);
        EXPECT_EQ(plane.portals[0].pair, &plane.portals[1]);
        // Bit 0 closes the copy (the trapezoids with the edge on their left), bit 1 the first.
        const uint32_t closed = sides == 1 ? 1 : 0;
        EXPECT_EQ(plane.portals[closed].sides, PATH_PORTAL_NO_CROSS);
        EXPECT_EQ(plane.portals[1 - closed].sides, sides);
        for (uint32_t p = 0; p < 2; ++p) {
            ASSERT_EQ(plane.portals[p].trapezoidCount, 1u);
            const PathTrapezoid* t = plane.portals[p].trapezoids[0];
            EXPECT_EQ(p == 0 ? t->portalRight : t->portalLeft, p);
            EXPECT_EQ(p == 0 ? t->xTopRight : t->xTopLeft, 100.0f);
        }
        PathDestroy(path);
    }
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());

    other.portals = {{0, 1, 0x8000, 1}};
    other.planeTable = {0};
    EXPECT_FALSE(Build(other).ok);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"Failure: Dual-sided portal singleton at (100.000000, 80.000000)",
                                        "Failed to build path map for map index 0"}));

    const Built bridged = Build(bridge);
    ASSERT_TRUE(bridged.ok);
    CPath* path = Import(bridged);
    ASSERT_NE(path, nullptr);
    const PathMap& deck = Plane(path, 1);
    ASSERT_EQ(deck.portalCount, 1u);
    ASSERT_EQ(deck.portals[0].trapezoidCount, 1u);
    const PathTrapezoid* along = deck.portals[0].trapezoids[0];
    EXPECT_EQ(along->yTop, 200.0f);
    EXPECT_EQ(along->yBottom, 100.0f);
    // Above 200 and below 100 the deck's side is a wall now (zero-height trapezoids along a
    // portal side stay).
    uint32_t parts = 0;
    for (uint32_t i = 0; i < deck.trapezoidCount; ++i) {
        const PathTrapezoid& t = deck.trapezoids[i];
        parts += t.yTop > t.yBottom;
        EXPECT_EQ(t.portalLeft, &t == along ? 0 : kNone) << t.yTop;
    }
    EXPECT_EQ(parts, 3u);
    EXPECT_EQ(Plane(path, 0).portals[0].pair, &deck.portals[0]);
    PathDestroy(path);

    const Built kept = Build(broken);
    ASSERT_TRUE(kept.ok);
    path = Import(kept);
    ASSERT_NE(path, nullptr);
    const PathMap& room = Plane(path, 0);
    ASSERT_EQ(room.portalCount, 1u);
    // The stretch at 300..200 (with the zero-height trapezoid on its top edge) is the run;
    // the one at 100..0 is not.
    const PathPortal& run = room.portals[0];
    ASSERT_GE(run.trapezoidCount, 1u);
    bool top = false;
    for (uint32_t i = 0; i < run.trapezoidCount; ++i) {
        EXPECT_GE(run.trapezoids[i]->yBottom, 200.0f);
        top |= run.trapezoids[i]->yTop == 300.0f && run.trapezoids[i]->yBottom == 200.0f;
    }
    EXPECT_TRUE(top);
    PathDestroy(path);
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());
}

TEST(PathFinish, BuildingTwiceGivesTheSameBytes) {
    Input in = Room({PATH_NO_PORTAL, 0, PATH_NO_PORTAL});
    Outline(&in, {{100, 50}, {100, 250}, {200, 250}, {200, 50}}, 1, {0});
    in.portals = {{0, 1, 7, 0}, {1, 0, 7, 0}};
    in.seeds.push_back({150, 150, 1});
    in.planeTable = {0, 0};
    const Built a = Build(in), b = Build(in);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.planes, b.planes);
}

}  // namespace

}  // namespace PathFinishTest_cpp
