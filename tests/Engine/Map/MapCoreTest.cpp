// The map's world queries over the default map: the terrain is flat at z −100,
// the other owners are scripted.
#include "Engine/Map/MapCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Map/Map.h"
#include "Engine/Map/MapParts.h"
#include "Engine/Map/Sight/StApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "MapGrFixture.h"
#include "MapWriter/SightWriter.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "fakes/FakeMapWorld.h"

namespace MapCoreTest_cpp {

namespace {

using Lines = std::vector<std::string>;

// Gives each test a freshly loaded default map whose world queries are answered by the fake. Tests
// script the fake through the fields of `world` and read from its trace which entries were asked.
class MapCoreTest : public testing::Test {
protected:
    // The fake goes in before the map is loaded. The trace is cleared last, so it holds nothing
    // from the load and a test can compare it with an empty list.
    void SetUp() override {
        world = &FakeMapWorldInstall();
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        world->trace.clear();
    }
    // The altitude test puts in its own part table and does not take it out again, so the reset to
    // nullptr here is what keeps that table from reaching the next test.
    void TearDown() override {
        MapUnload();
        MapSetPartOps(nullptr);
        FakeMapWorldRemove();
    }
    // Compares whole trace entries, so an entry that was traced with an argument has to be given
    // in full, as in "prGetPropModelFlags 7".
    bool Asked(const char* name) { return std::find(world->trace.begin(), world->trace.end(), name) != world->trace.end(); }
    FakeMapWorld* world;
};

// The point that the replaced altitude query was last given. It stands outside the test because
// the lambda that fills it captures nothing and so cannot reach a local.
Coord3f s_asked;

TEST_F(MapCoreTest, APointOutsideTheMapIsLoggedAndAnsweredJustInside) {
    // A copy of the current table, so that just the altitude entry is replaced and the other parts
    // keep their functions.
    MapPartOps ops = *MapGetPartOps();
    ops.trnQueryAltitude = [](CTerrain*, const Coord3f& point, float* altitude, Coord3f*) {
        s_asked = point;
        *altitude = -7.0f;
        return true;
    };
    MapSetPartOps(&ops);
    CLogCapture log;
    float altitude = 0.0f;
    // x is 3122, which is 50 past the right edge at 3072. It is pulled back to 3071, one unit
    // inside, while y stays at 10. The z of the asked point comes from the second argument, not
    // from the position. The query still succeeds and hands on the -7 of the replaced entry.
    EXPECT_TRUE(MapQueryAltitude({3072.0f + 50.0f, 10.0f, 0, 0}, -100.0f, &altitude, nullptr));
    EXPECT_EQ(s_asked.x, 3071.0f);
    EXPECT_EQ(s_asked.y, 10.0f);
    EXPECT_EQ(s_asked.z, -100.0f);
    EXPECT_EQ(altitude, -7.0f);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              Lines{"MapQueryAltitude() invalid params point=(3122.000000,10.000000,0) "
                    "mapRect=(-3072.000000,-3072.000000,3072.000000,3072.000000)"});
    // Inside: asked as given, nothing logged.
    EXPECT_TRUE(MapQueryAltitude({5.0f, -6.0f, 0, 0}, 0.0f, &altitude, nullptr));
    EXPECT_EQ(s_asked.x, 5.0f);
    // The first Take has already removed the earlier error, so an empty list here means that the
    // inside query logged nothing.
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), Lines{});
}

// Layer 5 belongs to a prop, so two altitudes compete: the terrain's -100 and the prop's -140. The
// smaller z wins, which gives -140. When the prop has no answer the query returns false, but the
// altitude has been written by then.
TEST_F(MapCoreTest, PropLayersTakeTheLowerOfTerrainAndPropAltitude) {
    float altitude = 0.0f;
    Coord3f normal;
    world->propAltitude = -140.0f;
    EXPECT_TRUE(MapQueryAltitude({1, 2, 5, 0}, 0.0f, &altitude, &normal));
    EXPECT_EQ(altitude, -140.0f);
    EXPECT_EQ(normal.z, -1.0f);
    world->propAltitudeFound = false;
    EXPECT_FALSE(MapQueryAltitude({1, 2, 5, 0}, 0.0f, &altitude, nullptr));
    EXPECT_EQ(altitude, -100.0f);  // the terrain's value stays
}

// Server positions reach the terrain altitude: where the terrain has no answer the query
// logs and gives 0 instead of stopping.
TEST_F(MapCoreTest, TheTerrainAltitudeOutsideTheTerrainIsLoggedAndZero) {
    // x 99999 lies far beyond the map's edge at 3072. The test fixes that one error is logged, not
    // its wording.
    CLogCapture log;
    EXPECT_EQ(MapGetTerrainAltitude(99999.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
}

// The ray starts at z -terrainDepth and runs along +z towards the ground at -100. From -200 the
// ground is 100 away and the prop 300, so the terrain wins with plane 0. From -500 the ground is
// 400 away, so the prop wins at -500 + 300 = -200 and the plane is its path map, 171.
TEST_F(MapCoreTest, TheNearerOfPropAndTerrainHitsGivesThePointAndPlane) {
    struct Case {
        float terrainDepth;
        float hitZ;
        uint32_t plane;
    };
    // The prop is hit at t 300 (prop 7, layer 2: path map 171 in the script).
    const Case cases[] = {{200.0f, -100.0f, 0}, {500.0f, -200.0f, 171}};
    world->propHit = 300.0f;
    for (const Case& c : cases) {
        Coord3f hit;
        uint32_t plane = 99;
        EXPECT_TRUE(MapQueryIntersect({0, 0, -c.terrainDepth}, {0, 0, 1}, &hit, &plane));
        EXPECT_FLOAT_EQ(hit.z, c.hitZ);
        EXPECT_EQ(plane, c.plane);
    }
    // With the prop hit scripted as -1 and the ray leaving the ground along -z, neither side is
    // hit. The plane is still written: the 99 put in beforehand becomes 0.
    world->propHit = -1.0f;
    Coord3f hit;
    uint32_t plane = 99;
    EXPECT_FALSE(MapQueryIntersect({0, 0, -100}, {0, 0, -1}, &hit, &plane));
    EXPECT_EQ(plane, 0u);
}

TEST_F(MapCoreTest, WalkingDistancesAreSymmetricCappedAndSearchOnlyWhenNeeded) {
    const MapPosition a = {0, 0, 0, 0}, b = {100, 100, 0, 0};
    // The length is summed from the start over the route's points to the target. For a to b that
    // is 50 to reach (50, 0) and about 111.8 from there to (100, 100), the same in both
    // directions.
    world->route = {{50, 0, 0, 0}};
    float ab = MapGetPathDistance(a, b, 1000.0f, false);
    EXPECT_EQ(ab, MapGetPathDistance(b, a, 1000.0f, false));
    EXPECT_FLOAT_EQ(ab, std::sqrt(50.0f * 50.0f + 100.0f * 100.0f) + 50.0f);
    world->trace.clear();
    // Points 0.9 apart on one layer get the straight distance without a search. The next pair, 1.5
    // apart and on layers 3 and 4, is searched: 50 out to the route point and 48.5 back make 98.5,
    // just under the maximum of 100.
    EXPECT_FLOAT_EQ(MapGetPathDistance({0, 0, 3, 0}, {0.9f, 0, 3, 0}, 100.0f, false), 0.9f);
    EXPECT_FALSE(Asked("pathFindRoute"));
    EXPECT_FLOAT_EQ(MapGetPathDistance({0, 0, 3, 0}, {1.5f, 0, 4, 0}, 100.0f, false), 1.5f + 2 * 50.0f - 3.0f + 0.0f)
        << "route via (50, 0)";
    EXPECT_TRUE(Asked("pathFindRoute"));
    // A route of 250 with a maximum of 100 gives 101; no route at all too.
    world->route = {{0, 150, 0, 0}};
    // The route runs 150 out to (0, 150) and 100 back to (0, 50). Too long a result is reported as
    // the maximum plus one, so a caller can tell it from a real distance of exactly 100.
    EXPECT_EQ(MapGetPathDistance({0, 0, 0, 0}, {0, 50, 0, 0}, 100.0f, false), 101.0f);
    world->route = {};
    EXPECT_EQ(MapGetPathDistance({0, 0, 0, 0}, {0, 50, 0, 0}, 100.0f, false), 101.0f);
    // With the last argument true, the missing route is answered by the straight distance of 50
    // instead of the 101 above.
    EXPECT_EQ(MapGetPathDistance({0, 0, 0, 0}, {0, 50, 0, 0}, 100.0f, true), 50.0f);
}

// A zero direction gives back the start with its extra value. A move of about 0.0001 counts as no
// move too, but gives back the target, so the extra value is the target's 5 and not the start's 0.
// Sight between equal points is unblocked. The empty trace shows that all three are settled before
// another part is asked.
TEST_F(MapCoreTest, NoMoveAndNoDirectionAskNothing) {
    MapPosition positions[4];
    uint32_t count = 0;
    MapFindPath({3, 4, 1, 9}, {0, 0}, 0, 4, &count, positions);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(positions[0].x, 3.0f);
    EXPECT_EQ(positions[0].extra, 9u);
    MapQueryMove({3, 4, 0, 0}, {3.0001f, 4, 0, 5}, 100.0f, 4, &count, positions);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(positions[0].x, 3.0001f);
    EXPECT_EQ(positions[0].extra, 5u);
    EXPECT_EQ(world->trace, Lines{});
    float distance = 7.0f;
    EXPECT_EQ(MapQuerySight({1, 2, 3}, {1, 2, 3}, MAP_SIGHT_TERRAIN, &distance, 0.0f), 0u);
    EXPECT_EQ(world->trace, Lines{});
    // There has to be room for at least one position, even when the path leads nowhere: a maxCount
    // of 0 is fatal.
    EXPECT_FATAL(MapFindPath({0, 0, 0, 0}, {1, 0}, 0, 0, &count, positions), "maxCount");
}

TEST_F(MapCoreTest, AStraightWalkThatReachesAFreeTargetEndsOnIt) {
    MapPosition positions[4];
    uint32_t count = 0;
    // The walk ends at x 100.2, close enough to the target at 100 to count as arrived. The last
    // position is then replaced by the target itself, which is how its extra value 6 gets into the
    // result.
    world->walk = {{50, 0, 0, 0}, {100.2f, 0, 0, 0}};
    MapQueryMove({0, 0, 0, 0}, {100, 0, 0, 6}, 500.0f, 4, &count, positions);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(positions[1].x, 100.0f);
    EXPECT_EQ(positions[1].extra, 6u);
    EXPECT_FALSE(Asked("pathFindRoute"));
    // A walk that stops short: the full search answers.
    world->walk = {{50, 0, 0, 0}};
    // The walk now has one point and the route two, so the count of 2 below can only come from the
    // route.
    world->route = {{20, 20, 0, 0}, {100, 0, 0, 0}};
    MapQueryMove({0, 0, 0, 0}, {100, 0, 0, 6}, 500.0f, 4, &count, positions);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(Asked("pathFindRoute"));
}

TEST_F(MapCoreTest, TheTerrainBlocksSightOnlyWhenAskedAndNearer) {
    struct Case {
        uint32_t flags;
        uint32_t blocked;
        float sightDistance, terrain;
        uint32_t result;
        float distance;
    };
    // A terrain distance counts only with the flag set, and -1 means that the terrain is not hit.
    // When both block, the smaller distance is given: 0.3 against 0.5 gives 0.3, and 0.7 against
    // 0.5 gives 0.5.
    const Case cases[] = {
        {0, 0, 1.0f, 0.5f, 0, 1.0f},
        {MAP_SIGHT_TERRAIN, 0, 1.0f, 0.5f, 1, 0.5f},
        {MAP_SIGHT_TERRAIN, 1, 0.3f, 0.5f, 1, 0.3f},
        {MAP_SIGHT_TERRAIN, 1, 0.7f, 0.5f, 1, 0.5f},
        {MAP_SIGHT_TERRAIN, 0, 1.0f, -1.0f, 0, 1.0f},
    };
    for (const Case& c : cases) {
        world->sightBlocked = c.blocked;
        world->sightDistance = c.sightDistance;
        world->terrainSegment = c.terrain;
        float distance = 0.0f;
        EXPECT_EQ(MapQuerySight({0, 0, -10}, {100, 0, 10}, c.flags, &distance, 0.0f), c.result);
        EXPECT_EQ(distance, c.distance);
    }
    EXPECT_TRUE(MapIsCreated());
}

TEST_F(MapCoreTest, ThePropLayerSurfaceComesFromItsModelsFileFlags) {
    struct Case {
        bool model;
        uint32_t flags;
        uint32_t kind;
    };
    // Without a model the kind is 0 whatever the flags say. 0x190 gives 28; without its 0x100 bit
    // the remaining 0x90 gives 40, and without 0x10 as well 0x80 gives 12. The low four bits alone
    // give 0.
    const Case cases[] = {
        {false, 0x100, 0}, {true, 0x190, 28}, {true, 0x90, 40}, {true, 0x80, 12}, {true, 0x0F, 0},
    };
    for (const Case& c : cases) {
        world->propModel = c.model;
        world->propModelFlags = c.flags;
        world->trace.clear();
        EXPECT_EQ(MapGetSurfaceKind({1, 2, 5, 0}), c.kind) << c.flags;
        EXPECT_EQ(world->trace, Lines{"prGetPropModelFlags 7"});  // the prop of path map 5
    }
}

TEST_F(MapCoreTest, TheGroundSurfaceIsTheTilesTypeBits) {
    struct Case {
        bool found;
        uint32_t bits;
        uint32_t kind;
    };
    // The kind is the tile's bits masked with 0x3C, and a masked value of 0 becomes 4. So 0x43
    // leaves 0 and gives 4, 0x14 stays, and 0x7F gives 0x3C. Kind 0 is left for a point without a
    // tile.
    const Case cases[] = {{false, 0x3C, 0}, {true, 0, 4}, {true, 0x43, 4}, {true, 0x14, 0x14}, {true, 0x7F, 0x3C}};
    // A prop model is on offer, yet a position on layer 0 must not ask for it.
    world->propModel = true;
    for (const Case& c : cases) {
        world->tileKindFound = c.found;
        world->tileKind = c.bits;
        EXPECT_EQ(MapGetSurfaceKind({1, 2, 0, 0}), c.kind) << c.bits;
    }
    EXPECT_FALSE(Asked("prGetPropModelFlags 7"));
}

// The map's own terrain entries: the tile whose square holds the point, and the tile colours.
TEST_F(MapCoreTest, TheTerrainAnswersWithTheTileUnderThePoint) {
    // Takes the fake's entries out, so the map's own ones answer from the tile data written below.
    MapSetWorldOps(nullptr);
    CTerrain* terrain = MapGet()->terrain;
    const uint8_t priorities[3] = {0, 1, 2};
    const uint32_t kinds[3] = {0x01, 0x14, 0x7F};
    TrnMapSetTilePriorities(&terrain->mapMgr, 3, priorities);
    TrnMapSetTileKinds(&terrain->mapMgr, 3, kinds);
    *terrain->mapMgr.tileMap.At(0, 0) = 1;  // the top-left tile
    *terrain->mapMgr.tileMap.At(1, 0) = 2;
    struct Case {
        float x, y;
        uint32_t kind;
    };
    // A tile is 96 units wide and rows run downwards from y 3072. x -2977 is still in the first
    // column, and -2976 starts the second. y 2977 is in the first row, and 2976 starts the next
    // one, whose tile 0 has bits 0x01 and so gives 4. x 3072 is already outside, and outside
    // points give 0.
    const Case cases[] = {
        {-3072.0f, 3071.0f, 0x14},  {-2977.0f, 2977.0f, 0x14}, {-2976.0f, 3000.0f, 0x3C},
        {-3072.0f, 2976.0f, 4},     {0.0f, 0.0f, 4},           {-3073.0f, 3000.0f, 0},
        {-3000.0f, 3073.0f, 0},     {3072.0f, 0.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapGetSurfaceKind({c.x, c.y, 0, 0}), c.kind) << c.x << ", " << c.y;
    uint32_t count = 99;
    MapGetTerrainTexData(&count);
    EXPECT_EQ(count, 0u);  // the default map's terrain has no tile textures
    FakeMapWorldInstall();
}

// The terrain entries hand out the map's own terrain: iterators over its heights and tile
// map, its vertex rectangle and a chunk's light texture.
TEST_F(MapCoreTest, TheTerrainEntriesReachTheMapsTerrain) {
    MapSetWorldOps(nullptr);
    CTerrain* terrain = MapGet()->terrain;
    const Coord2u dims = terrain->mapMgr.dims;
    // The rectangle counts vertices, one more than tiles along each axis. The nines make a field
    // that was not written show up.
    uint32_t rect[4] = {9, 9, 9, 9};
    EXPECT_EQ(MapTerrainQueryInit(rect), rect);
    EXPECT_EQ((std::vector<uint32_t>(rect, rect + 4)), (std::vector<uint32_t>{0, 0, dims.x + 1, dims.y + 1}));

    // Heights and tiles of a run that crosses from one 32-wide block into the next.
    for (uint32_t x = 30; x < 34; ++x) {
        terrain->mapMgr.heightMap.Height(x, 5) = -10.0f * float(x);
        *terrain->mapMgr.tileMap.At(x, 5) = uint8_t(x);
    }
    struct Case {
        bool tiles;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        CTrnMapIter iter;
        // Right and bottom are exclusive: the run covers x 30 to 33 of row 5 and so steps over the
        // block border at 32.
        const TrnRect run = {30, 5, 34, 6};
        EXPECT_EQ(c.tiles ? MapTerrainIterInitRect(&iter, run) : MapTerrainIterInit(&iter, run), &iter);
        for (uint32_t x = 30; x < 34; ++x, TrnMapIterNext(&iter)) {
            if (c.tiles)
                EXPECT_EQ(iter.Byte(), x);
            else
                EXPECT_EQ(iter.Height(), -10.0f * float(x));
        }
    }
    EXPECT_EQ(MapGetLightTexture({0, 0}), nullptr);  // no chunk of the default map is built
    // Zero suspends the terrain's update and other values resume it. The sequence goes back and
    // forth so that both setting and clearing the flag are seen.
    for (uint32_t value : {0u, 7u, 0u, 1u}) {
        MapTerrainSetCinematic(value);
        EXPECT_EQ((terrain->update.flags & UPDATE_FLAG_SUSPENDED) != 0, value == 0) << value;
    }
    // The fake goes back in before the unload. TearDown unloads once more, so unloading without a
    // map has to be allowed.
    FakeMapWorldInstall();
    MapUnload();
    CTrnMapIter iter;
    EXPECT_FATAL(MapTerrainIterInit(&iter, {0, 0, 1, 1}), "map");
}

// A sight entry is a placement's state: a solid that counts only in state 1 blocks once its
// placement is set to 1, and an unknown key changes nothing.
TEST_F(MapCoreTest, ASightEntrySetsThePlacementsState) {
    SightWriterLayout layout;
    layout.models.push_back({{SightWriterBox({-10, -10, -20}, {10, 10, 0}, 0xC | 1u)}});
    SightWriterPlacement p;
    p.model = 0;
    p.toModel = SightWriterPlace({100, 50, 0}, 1.0f);
    p.id = 5;
    layout.placements = {p};
    layout.nodes = {{-1, -1, 0.0f, {0}}};
    const std::vector<uint8_t> bytes = SightWriterBloat(layout);
    CMap* map = MapGet();
    // The default map's sight is swapped for one built from the writer's bytes, under the same
    // parameter words and rectangle. The old object is destroyed first, because its pointer is
    // overwritten.
    StDestroy(map->sight);
    map->sight = StImport(map->parameters.words, map->parameters.rect, uint32_t(bytes.size()), bytes.data());
    ASSERT_NE(map->sight, nullptr);
    struct Case {
        uint32_t key, value, blocked;
    };
    // The placement keeps its state from one case to the next, so the order matters: key 6 leaves
    // key 5 at 1 and the segment stays blocked. The solid lies around (100, 50), in the path of
    // the segment from x 50 to 150.
    const Case cases[] = {{5, 0, 0}, {5, 1, 1}, {6, 0, 1}, {5, 2, 0}};
    for (const Case& c : cases) {
        MapSetSightEntry(c.key, c.value);
        float fraction = 0.0f;
        EXPECT_EQ(StQuery(map->sight, {50, 50, -10}, {150, 50, -10}, 0, &fraction, 0.0f), c.blocked)
            << "key " << c.key << " value " << c.value;
    }
}

TEST_F(MapCoreTest, TheTileColoursComeFromTheTerrain) {
    // With the fake in place its colours are handed out. The same call gives a count of 0 in the
    // tile test above, where the map's own terrain answers.
    world->texData = {0xF800, 0x07E0};
    uint32_t count = 0;
    const uint16_t* colours = MapGetTerrainTexData(&count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(colours[1], 0x07E0);
}

// The line query is the terrain's polyline over its drawn chunks: before the ground around
// the camera is built, the straight line at z 0; once built, the default map's flat ground at
// z -100 from the segment's start to its end. Without a map there is no answer.
class MapLineTest : public MapGrFixture {
protected:
    // The graphics fixture is set up before the map is loaded, and TearDown goes the opposite way:
    // map, fake, then fixture.
    void SetUp() override {
        MapGrFixture::SetUp();
        FakeMapWorldInstall();
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
    }
    void TearDown() override {
        MapUnload();
        FakeMapWorldRemove();
        MapGrFixture::TearDown();
    }
};

TEST_F(MapLineTest, TheLineFollowsTheTerrainsDrawnGround) {
    const Coord2f from = {-500.0f, 200.0f}, to = {700.0f, -300.0f};
    struct Case {
        const char* name;
        bool built;
        float z;
    };
    // "not built" has to come first, because the frame update in the second case builds the ground
    // and the map is shared by both.
    for (const Case& c : {Case{"not built", false, 0.0f}, Case{"built", true, -100.0f}}) {
        if (c.built) {
            CTerrain* terrain = MapGet()->terrain;
            TrnSetViewDistance(terrain, 3072.0f);
            TrnUpdateFrame(terrain, {0.0f, 0.0f, -500.0f}, {0.0f, 0.0f, -500.0f}, 1);
        }
        TArray<Coord3f> line;
        EXPECT_TRUE(MapQueryLine(from, to, &line)) << c.name;
        ASSERT_GE(line.Count(), 2u) << c.name;
        EXPECT_EQ(line[0].x, from.x) << c.name;
        EXPECT_EQ(line[0].y, from.y) << c.name;
        // The start must be exact, but the end may be off by rounding, so it gets a small
        // tolerance.
        EXPECT_NEAR(line[line.Count() - 1].x, to.x, 1e-3f) << c.name;
        EXPECT_NEAR(line[line.Count() - 1].y, to.y, 1e-3f) << c.name;
        for (const Coord3f& point : line)
            EXPECT_EQ(point.z, c.z) << c.name << " " << point.x << ", " << point.y;
    }
    // The failed query must leave the fresh array empty as well as return false.
    MapUnload();
    TArray<Coord3f> line;
    EXPECT_FALSE(MapQueryLine(from, to, &line));
    EXPECT_EQ(line.Count(), 0u);
}

}  // namespace

}  // namespace MapCoreTest_cpp
