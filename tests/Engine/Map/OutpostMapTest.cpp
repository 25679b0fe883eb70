// The sample content's outpost: its stripped file expands into a map whose ground and paths
// let the run's character walk away from the start point in every direction, and whose
// water lies under all of its ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/Map/Environment/EnvData.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapWorld.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/ZnFixture.h"
#include "SceneWriter/OutpostWriter.h"
#include "Support/LogCapture.h"
#include "Support/TestArchive.h"

namespace OutpostMapTest_cpp {

namespace {

// The outpost's textures in an archive, as the content holds them; the zones' model reads
// recorded.
class OutpostMap : public ZnTest {
protected:
    void SetUp() override {
        ZnTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(m_content.Open());
    }
    void TearDown() override {
        m_content.Close();
        ZnTest::TearDown();
    }

    CTestArchive m_content;
};

TEST_F(OutpostMap, ExpandsIntoADryMapWalkableFromTheStartInEveryDirection) {
    CLogCapture log;
    const auto files = OutpostWriterFiles();
    ASSERT_FALSE(files.empty());
    ASSERT_EQ(files[0].first, OUTPOST_MAP_FILE);
    for (const auto& [id, bytes] : files) {
        ASSERT_FALSE(bytes.empty()) << id;
        if (id != OUTPOST_MAP_FILE)
            m_content.Put(id, bytes);
    }
    const std::vector<uint8_t>& stripped = files[0].second;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<uint8_t> bloated;
    ASSERT_TRUE(MapDataConvert(u"OUTPOST", uint32_t(stripped.size()), stripped.data(), MAP_TYPE_CLIENT,
                               MAP_STAGE_BLOAT, &progress, &bloated))
        << ::testing::PrintToString(log.TakeAll());
    MsProgressInit(&progress, nullptr, nullptr);
    CMap* map = MapDataLoad(MAP_TYPE_CLIENT, u"OUTPOST", bloated.Count(), bloated.Ptr(), &progress);
    ASSERT_NE(map, nullptr) << ::testing::PrintToString(log.TakeAll());
    ASSERT_NE(map->path, nullptr);
    ASSERT_NE(map->terrain, nullptr);
    // The ground's lighting reads every chunk's shadow: all of them are there, and clear.
    for (uint32_t chunk = 0; chunk < 4; ++chunk) {
        uint8_t bits[TRN_SHADOW_BYTES];
        ASSERT_TRUE(TrnShadowDecompressChunk(&map->terrain->mapMgr.shadowStore, {chunk % 2, chunk / 2}, bits)) << chunk;
        EXPECT_EQ(std::count(bits, bits + TRN_SHADOW_BYTES, 0), TRN_SHADOW_BYTES) << chunk;
    }
    // Dry: every ground vertex lies above the water's highest wave (smaller z is higher), so
    // no water is drawn over the ground, nor fights with the flat ground at the start point.
    ASSERT_NE(map->environment, nullptr);
    const auto& water = map->environment->base.params.water;
    const float highestWave = -water.values[0] - 3.0f * std::fabs(water.values[1]);
    TrnRect vertices;
    TrnGetVertexRect(&vertices, map->terrain);
    const uint32_t rect[4] = {vertices.x0, vertices.y0, vertices.x1, vertices.y1};
    std::vector<float> heights(size_t{rect[2] - rect[0]} * (rect[3] - rect[1]));
    ASSERT_FALSE(heights.empty());
    MapGetWorldOps()->trnReadHeights(map->terrain, rect, heights.data());
    EXPECT_LT(*std::max_element(heights.begin(), heights.end()), highestWave);
    EXPECT_TRUE(PathIsPointOnMap(map->path, {0, 0, 0, 0}));
    // Out over the rolling ground to near the map's edge, on the ground plane all the way.
    for (int step = 0; step < 8; ++step) {
        const float angle = float(step) * 0.785398f;
        const MapPosition to = {2500.0f * std::cos(angle), 2500.0f * std::sin(angle), 0, 0};
        SCOPED_TRACE(step);
        MapPosition positions[64];
        uint32_t count = 0;
        PathFindRoute(map->path, {0, 0, 0, 0}, to, 100000.0f, 64, &count, positions);
        ASSERT_GT(count, 0u);
        EXPECT_NEAR(positions[count - 1].x, to.x, 1.0f);
        EXPECT_NEAR(positions[count - 1].y, to.y, 1.0f);
    }
    MapDataDestroy(map);
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());
}

}  // namespace

}  // namespace OutpostMapTest_cpp
