// The outside path library's mesh through the plug-in: the stand-in plug-in built with
// the tests (convex cells with a floor height) answers altitudes, moves and shortest
// paths; without the plug-in a map has no mesh.
#include "Engine/Map/PathEngine/PeApi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Map/MapData.h"
#include "MapWriter/MapWriter.h"
#include "MapWriter/PathWriter.h"
#include "Platform/PathLib/PathLib.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"
#include "fakes/FakeMapSound.h"
#include "pathlibfake/FakePathLib.h"

#include <fstream>

namespace PathEngineTest_cpp {

namespace {

struct PathEnginePos {
    float x, y;
    bool operator==(const PathEnginePos&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PathEnginePos& p) {
    return out << "(" << p.x << ", " << p.y << ")";
}

FakePathLibCell Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float height) {
    return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, height};
}

class PathEngineTest : public ::testing::Test {
protected:
    void SetUp() override { PathLibSetFolder(u"" KS_FAKE_PATHLIB_DIR); }
    void TearDown() override {
        PeDestroy(m_engine);
        PathLibSetFolder(nullptr);
    }

    void Load(const std::vector<FakePathLibCell>& cells) {
        std::vector<uint8_t> mesh = FakePathLibMesh(cells);
        m_engine = PeCreateFromData(uint32_t(mesh.size()), mesh.data());
        ASSERT_NE(m_engine, nullptr);
        ASSERT_TRUE(PeHasMesh(m_engine));
    }

    std::vector<PathEnginePos> Move(PathEnginePos from, Coord2f d, uint32_t stopAtWall, uint32_t maxCount = 8) {
        std::vector<MapPosition> out(maxCount);
        uint32_t count = 99;
        PeFindPath(m_engine, {from.x, from.y, 0, 0}, d, stopAtWall, maxCount, &count, out.data());
        std::vector<PathEnginePos> got;
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(out[i].plane, 0u);
            got.push_back({out[i].x, out[i].y});
        }
        return got;
    }

    CPathEngine* m_engine = nullptr;
};

TEST_F(PathEngineTest, AltitudeIsTheNegatedFloorHeightAndNothingFarFromTheMesh) {
    Load({Square(0, 0, 1000, 1000, 50), Square(1000, 0, 2000, 1000, 80)});
    struct Case {
        PathEnginePos p;
        bool found;
        float altitude;
    };
    const Case cases[] = {
        {{500, 500}, true, -50}, {{1500.4f, 500}, true, -80}, {{-40000, 500}, true, -50},  // within the range
        {{-60000, 500}, false, 0}, {{500, 100000}, false, 0},
    };
    for (const Case& c : cases) {
        float altitude = 7;
        EXPECT_EQ(PeQueryAltitude(m_engine, {c.p.x, c.p.y, 0, 0}, &altitude), c.found) << c.p;
        EXPECT_EQ(altitude, c.altitude) << c.p;
    }
}

TEST_F(PathEngineTest, AMoveIntoAWallSlidesOnceAlongItNudgedOffTheBlockedSide) {
    // A room whose left wall slants from (0, 1000) down to (300, 0), beside a second room.
    Load({{{{300, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, 0}, Square(1000, 0, 2000, 1000, 0)});
    // The wall is met at (171.4, 428.6): truncated to (171, 428), outside the wall, so one
    // unit back in x; the rest of the move slides along the wall to (150, 501).
    EXPECT_EQ(Move({600, 500}, {-600, -100}, 0), (std::vector<PathEnginePos>{{172, 428}, {150, 501}}));
    EXPECT_EQ(Move({600, 500}, {-600, -100}, 1), (std::vector<PathEnginePos>{{172, 428}}));
    EXPECT_EQ(Move({600, 500}, {-600, -100}, 0, 1), (std::vector<PathEnginePos>{{172, 428}}));
    // Across the shared edge into the second room, and into its far wall: the slide then
    // runs up that wall and stops at the top wall after one slide.
    EXPECT_EQ(Move({600, 500}, {1100.4f, 0}, 0), (std::vector<PathEnginePos>{{1700, 500}}));
    EXPECT_EQ(Move({600, 500}, {1800, 600}, 0), (std::vector<PathEnginePos>{{2000, 966}, {2000, 1000}}));
    // A start farther than the search range from the mesh goes nowhere.
    EXPECT_EQ(Move({600, 80000}, {10, 0}, 0), std::vector<PathEnginePos>{});
}

TEST_F(PathEngineTest, ShortestPathsAreCutAtMaxCount) {
    Load({Square(0, 0, 100, 100, 0), Square(100, 0, 200, 100, 0), Square(200, 0, 300, 100, 0),
          Square(300, 0, 400, 100, 0)});
    const std::vector<PathEnginePos> whole = {{50, 50}, {100, 50}, {200, 50}, {300, 50}, {350, 60}};
    for (uint32_t maxCount : {8u, 5u, 3u, 0u}) {
        std::vector<MapPosition> out(8);
        uint32_t count = 99;
        EXPECT_EQ(PeQueryCollision(m_engine, {50, 50, 0, 0}, {350, 60, 0, 0}, 0, 1000, maxCount, &count, out.data()),
                  0u);
        std::vector<PathEnginePos> got;
        for (uint32_t i = 0; i < count; ++i)
            got.push_back({out[i].x, out[i].y});
        EXPECT_EQ(got, std::vector<PathEnginePos>(whole.begin(), whole.begin() + std::min<size_t>(maxCount, whole.size())))
            << maxCount;
    }
    uint32_t count = 99;
    MapPosition out[4];
    PeQueryCollision(m_engine, {50, 50, 0, 0}, {350, 90000, 0, 0}, 0, 1000, 4, &count, out);
    EXPECT_EQ(count, 0u);
}

TEST_F(PathEngineTest, ARefusedMeshFailsTheImportWithThePluginsError) {
    CLogCapture log;
    const uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(PeCreateFromData(sizeof(junk), junk), nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Path error (NonFatal): not a mesh"});
    // An empty chunk: an object without mesh.
    m_engine = PeCreateFromData(0, nullptr);
    ASSERT_NE(m_engine, nullptr);
    EXPECT_FALSE(PeHasMesh(m_engine));
}

TEST_F(PathEngineTest, WithoutThePluginThereIsNoMeshAndNoMessage) {
    CTempFolder empty;
    const std::u16string folder = empty.Sub(u"");
    PathLibSetFolder(folder.c_str());
    CLogCapture log;
    std::vector<uint8_t> mesh = FakePathLibMesh({Square(0, 0, 100, 100, 5)});
    m_engine = PeCreateFromData(uint32_t(mesh.size()), mesh.data());
    ASSERT_NE(m_engine, nullptr);
    EXPECT_FALSE(PeHasMesh(m_engine));
    EXPECT_EQ(log.TakeAll(), std::vector<std::string>{});
    float altitude = 3;
    EXPECT_FALSE(PeQueryAltitude(m_engine, {50, 50, 0, 0}, &altitude));
}

// A map carrying both its own path maps (a corridor 100 units wide) and a mesh (a wide
// room at height 50) asks the mesh for altitudes and moves while the plug-in loads, and
// its own terrain and path maps without it.
TEST_F(PathEngineTest, AMapAsksItsMeshOnlyWhenThePluginLoads) {
    CTempFolder temp;
    CFakeMapSound sound;
    const float rect[4] = {-3072, -3072, 3072, 3072};
    const uint32_t words[4] = {1, 2, 3, 4};
    auto write = [&](const char16_t* name, const std::vector<uint8_t>& mesh) {
        CMapWriter writer(MAP_STAGE_BLOAT);
        writer.Header()
            .Params(rect, 1, words, temp.Sub(name))
            .Chunk(MAP_CHUNK_PATH, PathWriterBloated(PathWriterCorridor()))
            .Chunk(MAP_CHUNK_PATHENGINE, mesh);
        const std::vector<uint8_t> bytes = writer.Bytes();
        std::ofstream(temp.SysSub(std::string(name, name + std::char_traits<char16_t>::length(name))),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return temp.Sub(name);
    };
    const std::u16string good = write(u"mesh.map", FakePathLibMesh({Square(0, 0, 1000, 1000, 50)}));
    const std::u16string bad = write(u"bad.map", {9, 9, 9, 9, 9, 9, 9, 9});
    struct Case {
        const char* name;
        bool plugin;
        float altitude;
        PathEnginePos moved;  // the first position of a move 200 units right from (50, 450)
    };
    CTempFolder empty;
    const std::u16string none = empty.Sub(u"");
    // Without the plug-in the map's default terrain (at -100) answers the altitude.
    const Case cases[] = {{"with the plug-in", true, -50, {250, 450}}, {"without it", false, -100, {100, 450.05f}}};
    for (const Case& c : cases) {
        PathLibSetFolder(c.plugin ? u"" KS_FAKE_PATHLIB_DIR : none.c_str());
        ASSERT_TRUE(MapLoad(good.c_str(), nullptr, nullptr)) << c.name;
        float altitude = 7;
        EXPECT_TRUE(MapQueryAltitude({50, 450, 0, 0}, 0, &altitude, nullptr)) << c.name;
        EXPECT_EQ(altitude, c.altitude) << c.name;
        MapPosition out[8];
        uint32_t count = 0;
        MapFindPath({50, 450, 0, 0}, {200, 0}, 1, 8, &count, out);
        ASSERT_GE(count, 1u) << c.name;
        EXPECT_NEAR(out[0].x, c.moved.x, 1e-3f) << c.name;
        EXPECT_NEAR(out[0].y, c.moved.y, 1e-3f) << c.name;
        MapUnload();
    }
    // A mesh the plug-in refuses fails the map's load like any damaged chunk.
    PathLibSetFolder(u"" KS_FAKE_PATHLIB_DIR);
    CLogCapture log;
    ASSERT_TRUE(MapLoad(bad.c_str(), nullptr, nullptr));
    const std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), "Path error (NonFatal): not a mesh");
    EXPECT_EQ(errors.back(), "Creating default map");
    MapUnload();
}

}  // namespace

}  // namespace PathEngineTest_cpp
