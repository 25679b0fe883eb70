// The path system's operations toward the map core: point tests, prop planes, the tile
// map and the debug drawing (on the recording back end, over a loaded map whose ground
// altitude the test scripts).
#include "Engine/Map/Path/PathApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../Gr/GrDevFixture.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapParts.h"
#include "Engine/Map/Path/PathData.h"
#include "MapWriter/MapWriter.h"
#include "MapWriter/PathWriter.h"
#include "Support/TempFolder.h"
#include "fakes/FakeMapSound.h"

namespace PathApiTest_cpp {

namespace {

constexpr uint32_t kGuid[4] = {3, 1, 4, 1};

CPath* Import(const PathWriterLayout& layout) {
    std::vector<uint8_t> chunk = PathWriterBloated(layout);
    return PathImport(kGuid, uint32_t(chunk.size()), chunk.data(), nullptr);
}

TEST(PathApi, PointsBeyondAWallAreOnTheMapWithin50UnitsButNeverClear) {
    CPath* path = Import(PathWriterCorridor());  // x 0..100, y 0..900
    ASSERT_NE(path, nullptr);
    const float rect[4] = {-1024, -1024, 1024, 1024};
    struct Case {
        MapPosition p;
        bool onMap, clear;
    };
    const Case cases[] = {
        {{50, 450, 0, 0}, true, true},   {{110, 450, 0, 0}, true, false}, {{160, 450, 0, 0}, false, false},
        {{-10, 450, 0, 0}, true, false}, {{50, 960, 0, 0}, false, false}, {{50, 450, 1, 0}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathIsPointOnMap(path, c.p), c.onMap) << c.p.x << "," << c.p.y << "," << c.p.plane;
        EXPECT_EQ(PathIsPointClear(path, rect, c.p), c.clear) << c.p.x << "," << c.p.y << "," << c.p.plane;
    }
    PathDestroy(path);

    // A prop layer without a plane is the ground.
    path = Import(PathWriterBridge());  // plane 1 is layer 0 of prop 7
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(PathGetPropMap(path, 7, 0), 1u);
    EXPECT_EQ(PathGetPropMap(path, 7, 1), 0u);
    EXPECT_EQ(PathGetPropMap(path, 8, 0), 0u);
    PathDestroy(path);
}

// Ground altitude of the scripted terrain: rising toward +x and +y (z grows downward).
bool Altitude(CTerrain*, const Coord3f& p, float* altitude, Coord3f* normal) {
    *altitude = -(p.x + 2 * p.y) / 10;
    if (normal)
        *normal = {0, 0, -1};
    return true;
}

float Ground(float x, float y) {
    return -(x + 2 * y) / 10;
}

class PathDebugTest : public GrDevTest {
protected:
    void SetUp() override {
        GrDevTest::SetUp();
        ASSERT_NE(Create(), nullptr);
        m_parts = *MapGetPartOps();
        m_parts.trnQueryAltitude = Altitude;
        MapSetPartOps(&m_parts);
    }
    void TearDown() override {
        MapUnload();
        MapSetPartOps(nullptr);
        GrDevTest::TearDown();
    }

    void LoadMap(const PathWriterLayout& layout) {
        const float rect[4] = {-3072, -3072, 3072, 3072};
        CMapWriter writer(MAP_STAGE_BLOAT);
        writer.Header().Params(rect, 1, kGuid, m_temp.Sub(u"room.map")).Chunk(MAP_CHUNK_PATH, PathWriterBloated(layout));
        const std::vector<uint8_t> bytes = writer.Bytes();
        std::ofstream(m_temp.SysSub("room.map"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(MapLoad(m_temp.Sub(u"room.map").c_str(), nullptr, nullptr));
    }

    struct Geometry {
        std::vector<Coord3f> positions;
        std::vector<uint16_t> indices;
    };
    static Geometry Read(HGrModel model, uint32_t submodel) {
        CIGrIdObject* object = IGrModelGetSubmodelGeometry(IGrModelFromHandle(model), submodel);
        uint32_t vertexCount = 0, fvf = 0, indexCount = 0, active = 0;
        const void* vertices = nullptr;
        const uint16_t* indices = nullptr;
        GrDdiGetCallbacks()->IGrGeosetGetVertices(object->m_id, &vertexCount, &vertices, &fvf);
        GrDdiGetCallbacks()->IGrGeosetGetIndices(object->m_id, &indexCount, &indices, &active);
        const uint32_t stride = GrFvfGetVertexSize(fvf);
        Geometry g;
        for (uint32_t i = 0; i < vertexCount; ++i) {
            const auto* v = reinterpret_cast<const float*>(static_cast<const uint8_t*>(vertices) + size_t{i} * stride);
            g.positions.push_back({v[0], v[1], v[2]});
        }
        g.indices.assign(indices, indices + indexCount);
        return g;
    }

    CTempFolder m_temp;
    MapPartOps m_parts;
    CFakeMapSound m_sound;
};

TEST_F(PathDebugTest, WallsBecomeQuadsAroundTheGroundAndObstaclesCylinders) {
    PathWriterLayout layout = PathWriterLRoom();  // x 0..100 up to y 300, then x 0..400 up to 400
    layout.obstacles = {1, 1, {{{50, 75, 10}}}};
    LoadMap(layout);
    CPath* path = MapGet()->path;
    MapTogglePathDebug(0xFF00FF00);
    HGrModel model = path->debugModel;
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(IGrModelGetSubmodelCount(IGrModelFromHandle(model)), 2u);
    // Sides without a portal, edges without a neighbour, and the stretch of the middle
    // room's top that the wide room above leaves open, trapezoid by trapezoid.
    const float lines[][4] = {
        {0, 150, 0, 0},     {100, 150, 100, 0}, {0, 0, 100, 0},       // bottom room
        {0, 300, 0, 150},   {100, 300, 100, 150}, {100, 300, 400, 300},  // middle room
        {0, 400, 0, 300},   {400, 400, 400, 300}, {0, 400, 400, 400},    // top room
    };
    Geometry walls = Read(model, 0);
    ASSERT_EQ(walls.positions.size(), 36u);
    std::vector<uint16_t> indices;
    for (uint16_t i = 0; i < 9; ++i) {
        const float* l = lines[i];
        const float aP = Ground(l[0], l[1]), aQ = Ground(l[2], l[3]);
        const Coord3f want[4] = {{l[0], l[1], aP + 100}, {l[0], l[1], aP - 100}, {l[2], l[3], aQ - 100},
                                 {l[2], l[3], aQ + 100}};
        for (uint32_t k = 0; k < 4; ++k) {
            const Coord3f& got = walls.positions[4 * i + k];
            EXPECT_EQ(got.x, want[k].x) << "line " << i << " vertex " << k;
            EXPECT_EQ(got.y, want[k].y) << "line " << i << " vertex " << k;
            EXPECT_EQ(got.z, want[k].z) << "line " << i << " vertex " << k;
        }
        for (uint16_t k : {0, 1, 2, 0, 2, 3})
            indices.push_back(uint16_t(4 * i + k));
    }
    EXPECT_EQ(walls.indices, indices);
    // The obstacle: a 16-segment cylinder from 100 above the ground down to it.
    Geometry cylinder = Read(model, 1);
    EXPECT_EQ(cylinder.positions.size(), 4u * 16 + 6);
    EXPECT_EQ(cylinder.indices.size(), 12u * 16);
    auto [low, high] = std::minmax_element(cylinder.positions.begin(), cylinder.positions.end(),
                                           [](const Coord3f& a, const Coord3f& b) { return a.z < b.z; });
    EXPECT_EQ(low->z, Ground(50, 75) - 100);
    EXPECT_EQ(high->z, Ground(50, 75));
    for (const Coord3f& p : cylinder.positions)
        EXPECT_LE((p.x - 50) * (p.x - 50) + (p.y - 75) * (p.y - 75), 10.01f * 10.01f);

    // Queued while on; the second toggle switches it off.
    MapModelList models{4};
    PathQueueDebugModels(path, &models);
    ASSERT_EQ(models.Count(), 1u);
    EXPECT_EQ(models[0], model);
    MapTogglePathDebug(0xFF00FF00);
    EXPECT_EQ(path->debugModel, nullptr);
    models.SetCount(4, 0);
    PathQueueDebugModels(path, &models);
    EXPECT_EQ(models.Count(), 0u);
}

TEST_F(PathDebugTest, WithoutPlanesNothingIsDrawnAndTheTileMapCoversTheMap) {
    LoadMap(PathWriterCorridor());
    CPath* empty = PathCreate(kGuid, 0, nullptr);
    PathToggleDebugDraw(empty, 0xFFFFFFFF);
    EXPECT_EQ(empty->debugModel, nullptr);
    PathDestroy(empty);
    // 6144 units a side in tiles of 96 (row 0 at the top, y 3072), blocked but for the tiles
    // under the corridor (x 0..100, y 0..900): columns 32 and 33, rows 22 to 31.
    TArray<uint8_t> tiles{8};
    Coord2u dims = {0, 0};
    PathBuildTileMap(MapGet()->path, &tiles, &dims);
    EXPECT_EQ(dims.x, 64u);
    EXPECT_EQ(dims.y, 64u);
    ASSERT_EQ(tiles.Count(), 64u * 64);
    for (uint32_t row = 0; row < 64; ++row)
        for (uint32_t col = 0; col < 64; ++col) {
            const bool under = col >= 32 && col <= 33 && row >= 22 && row <= 31;
            EXPECT_EQ(tiles[row * 64 + col], under ? 0 : 1) << "row " << row << " col " << col;
        }
    // Without path maps every tile stays blocked.
    CPath* none = PathCreate(kGuid, 0, nullptr);
    PathBuildTileMap(none, &tiles, &dims);
    EXPECT_TRUE(std::all_of(tiles.begin(), tiles.end(), [](uint8_t t) { return t == 1; }));
    PathDestroy(none);
}

}  // namespace

}  // namespace PathApiTest_cpp
