// The terrain's per-frame update on the recording back end: camera tracking and the boost,
// the active rectangle's moves with activation and deactivation, the task runner's budgets
// and generations, chunk geometry and installation, and the render list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "../MapGrFixture.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnGeo.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTables.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Support/Fatal.h"

namespace TrnUpdateTest_cpp {

namespace {

class TrnUpdateTest : public MapGrFixture {
protected:
    void TearDown() override {
        if (m_terrain)
            TrnDestroy(m_terrain);
        m_terrain = nullptr;
        for (HandleRec* h : m_held)
            HandleClose(h);
        MapGrFixture::TearDown();
    }
    // A hilly terrain of n × n chunks with an active radius of 3 chunks.
    CTerrain* Make(uint32_t n = 8) {
        if (m_terrain)
            TrnDestroy(m_terrain);
        MapParams params{};
        params.rect[2] = params.rect[3] = TRN_CHUNK_DIST * float(n);
        m_terrain = TrnCreateTerrain(&params, 0);
        for (uint32_t y = 0; y <= 32 * n; ++y)
            for (uint32_t x = 0; x <= 32 * n; ++x)
                m_terrain->mapMgr.heightMap.Height(x, y) =
                    -100.0f - 400.0f * std::sin(float(x) * 0.09f) * std::cos(float(y) * 0.07f);
        TrnMapComputeRanges(m_terrain, {0, 0, n, n});
        TrnSetViewDistance(m_terrain, 3.0f * TRN_CHUNK_DIST);
        return m_terrain;
    }
    // The camera over chunk coordinates (fractions of a chunk), 500 units up.
    Coord3f At(float cx, float cy) const {
        return {m_terrain->rect[0] + TRN_CHUNK_DIST * cx, m_terrain->rect[3] - TRN_CHUNK_DIST * cy, -500.0f};
    }
    void Frame(float cx, float cy, uint32_t work = 1) { TrnUpdateFrame(m_terrain, At(cx, cy), At(cx, cy), work); }
    // The terrain built and installed around the camera.
    CTerrain* Settled(float cx = 3.25f, float cy = 3.25f, uint32_t n = 8) {
        Make(n);
        Frame(cx, cy);
        EXPECT_EQ(m_terrain->taskMgr.taskCount, 0u);
        return m_terrain;
    }
    CTrnChunk* Chunk(uint32_t x, uint32_t y) const { return TrnChunkFind(m_terrain, {x, y}); }
    uint32_t Queued(uint32_t queue) const { return m_terrain->taskMgr.queues[queue].count; }
    // Chunk coordinates of a queue's tasks, head first (decimate tasks have none).
    std::vector<std::pair<uint32_t, uint32_t>> Coords(uint32_t queue) const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        const auto& list = m_terrain->taskMgr.queues[queue].m_queue;
        for (ITerrain::Task* t = list.Head(); t; t = list.Next(t)) {
            auto* task = reinterpret_cast<ITerrain::PredecimateTask*>(t);
            out.emplace_back(task->coord.x, task->coord.y);
        }
        return out;
    }
    std::vector<std::pair<uint32_t, uint32_t>> Rows(uint32_t x, uint32_t y0, uint32_t y1) const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t y = y0; y < y1; ++y)
            out.emplace_back(x, y);
        return out;
    }
    HandleRec* Hold(HandleRec* h) {
        m_held.push_back(h);
        return h;
    }
    HandleRec* Geoset() {
        const Coord3f v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        return Hold(GrGeosetCreate(3, GR_FVF_POSITION, v, 0, nullptr, 0));
    }
    HandleRec* Material() {
        HandleRec* texture = GrTextureCreateSolid(0xFF808080u);
        const uint32_t op = 0;
        HandleRec* material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
        HandleClose(texture);
        return Hold(material);
    }

    CTerrain* m_terrain = nullptr;
    std::vector<HandleRec*> m_held;
};

TEST_F(TrnUpdateTest, TheFirstUpdateJumpsInAndBuildsTheWholeRectangleAtOnce) {
    Make();
    TrnTrackCamera(m_terrain, At(3.25f, 3.25f), At(3.25f, 3.25f), 1);
    EXPECT_EQ(m_terrain->update.boost, TRN_BOOST_JUMP);  // from (−50000, 50000)
    const uint32_t expected[4] = {0, 0, 7, 7};
    EXPECT_TRUE(std::equal(expected, expected + 4, m_terrain->update.activeRect));
    EXPECT_EQ(Queued(TASK_BUILD), 49u);
    EXPECT_EQ(Queued(TASK_DECIMATE), 1u);

    TrnRunTasks(m_terrain, 0);
    EXPECT_EQ(m_terrain->taskMgr.taskCount, 0u);
    EXPECT_EQ(m_terrain->update.installList.Count(), 0u);
    EXPECT_EQ(m_terrain->update.generation, 0u);
    EXPECT_EQ(m_terrain->update.boost, 3u);  // decayed for the next frame
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            CTrnChunk* chunk = Chunk(x, y);
            if (x == 7 || y == 7) {
                EXPECT_EQ(chunk, nullptr) << x << "," << y;
                continue;
            }
            ASSERT_NE(chunk, nullptr);
            EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_BUILT));
            EXPECT_NE(chunk->model, nullptr) << x << "," << y;
            EXPECT_EQ(chunk->pendingGeoset, nullptr);
            EXPECT_EQ(chunk->pendingMaterial, nullptr);
            EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL | CHUNK_FLAG_BUILD_QUEUED |
                                         CHUNK_FLAG_TEXTURE_QUEUED | CHUNK_FLAG_PREDECIMATE_QUEUED));
            EXPECT_EQ(chunk->texLevel, chunk->desiredTexLevel);
            // Within a chunk of the camera the ground is high-detail at the default quality.
            bool near = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            EXPECT_EQ(chunk->FlagTest(CHUNK_FLAG_MODEL_HI), near) << x << "," << y;
            if (!near) {
                EXPECT_GT(chunk->triangleCount, 0u);
            }
        }
}

TEST_F(TrnUpdateTest, CameraMovesReplanOrMoveTheRectangle) {
    Settled(3.25f, 3.25f);
    // Inside the half-chunk cell: no generation, no replan.
    TrnTrackCamera(m_terrain, At(3.3f, 3.3f), At(3.3f, 3.3f), 1);
    EXPECT_EQ(m_terrain->update.generation, 0u);
    EXPECT_FALSE(m_terrain->update.flags & UPDATE_FLAG_REPLAN);

    // Across a half-chunk boundary inside the chunk: a replan, nothing activated.
    TrnTrackCamera(m_terrain, At(3.6f, 3.3f), At(3.6f, 3.3f), 1);
    EXPECT_EQ(m_terrain->update.generation, 1u);
    EXPECT_TRUE(m_terrain->update.flags & UPDATE_FLAG_REPLAN);
    EXPECT_EQ(m_terrain->taskMgr.taskCount, 0u);
    TrnReplanRect(m_terrain);
    EXPECT_EQ(Queued(TASK_PREDECIMATE), 49u);
    EXPECT_EQ(Queued(TASK_DECIMATE), 1u);
    EXPECT_EQ(Queued(TASK_BUILD), 0u);
    Frame(3.6f, 3.3f);
    EXPECT_EQ(m_terrain->taskMgr.taskCount, 0u);

    // One chunk to the right: the left column goes, the new one comes row by row.
    TrnTrackCamera(m_terrain, At(4.6f, 3.3f), At(4.6f, 3.3f), 1);
    const uint32_t expected[4] = {1, 0, 8, 7};
    EXPECT_TRUE(std::equal(expected, expected + 4, m_terrain->update.activeRect));
    for (uint32_t y = 0; y < 7; ++y) {
        EXPECT_EQ(Chunk(0, y), nullptr);
        EXPECT_NE(Chunk(7, y), nullptr);
    }
    EXPECT_EQ(Coords(TASK_BUILD), Rows(7, 0, 7));
    EXPECT_EQ(Coords(TASK_TEXTURE), Rows(7, 0, 7));
    EXPECT_EQ(Queued(TASK_DECIMATE), 1u);
    // Neighbours of the dropped column forget it.
    EXPECT_EQ(Chunk(1, 3)->neighbours[0], nullptr);
}

TEST_F(TrnUpdateTest, RectanglesStayInTheGrid) {
    Make();
    struct Case {
        float cx, cy;
        uint32_t rect[4];
    };
    const Case cases[] = {
        {0.25f, 0.25f, {0, 0, 4, 4}},
        {7.75f, 7.75f, {4, 4, 8, 8}},
        {7.75f, 0.25f, {4, 0, 8, 4}},
        {-5.0f, 3.5f, {0, 0, 0, 0}},  // off the terrain: nothing active
        {3.5f, 20.0f, {0, 0, 0, 0}},
        {3.5f, 3.5f, {0, 0, 7, 7}},
    };
    for (const Case& c : cases) {
        Frame(c.cx, c.cy, 0);
        EXPECT_TRUE(std::equal(c.rect, c.rect + 4, m_terrain->update.activeRect)) << c.cx << "," << c.cy;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                EXPECT_EQ(Chunk(x, y) != nullptr, x >= c.rect[0] && x < c.rect[2] && y >= c.rect[1] && y < c.rect[3]);
    }
    // The detail level widens the radius (0 counts as 1).
    TrnSetDetail(m_terrain, 2, 1.0f);
    EXPECT_EQ(TrnGetDetailLevel(), 2u);
    Frame(0.25f, 0.25f, 0);
    const uint32_t wide[4] = {0, 0, 7, 7};
    EXPECT_TRUE(std::equal(wide, wide + 4, m_terrain->update.activeRect));
    TrnSetDetail(m_terrain, 0, 1.0f);
    EXPECT_EQ(TrnGetDetailLevel(), 1u);
}

TEST_F(TrnUpdateTest, SuspendedOrHeldWorkQueuesAndTheBoostWaits) {
    Make();
    Frame(3.25f, 3.25f, 0);  // a jump without running tasks holds its boost
    EXPECT_EQ(m_terrain->update.boost, TRN_BOOST_JUMP);
    EXPECT_TRUE(m_terrain->update.flags & UPDATE_FLAG_HOLD_BOOST);
    uint32_t queued = m_terrain->taskMgr.taskCount;
    EXPECT_GT(queued, 0u);

    TrnEnableTasks(m_terrain, 0);
    Frame(3.3f, 3.3f);
    EXPECT_EQ(m_terrain->taskMgr.taskCount, queued);  // suspended: nothing ran
    Frame(4.3f, 3.3f);  // activation still queues work
    EXPECT_GT(m_terrain->taskMgr.taskCount, queued);
    EXPECT_EQ(Chunk(0, 0), nullptr);

    TrnEnableTasks(m_terrain, 1);
    Frame(5.3f, 3.3f, 0);  // another jump, tasks held
    Frame(5.35f, 3.3f);    // a small move, but the held jump's allowance runs everything
    EXPECT_EQ(m_terrain->taskMgr.taskCount, 0u);
}

TEST_F(TrnUpdateTest, BudgetsSetTheAllowance) {
    struct Case {
        uint32_t factor;
        int32_t allowance;
    };
    const Case cases[] = {{3, 3000}, {10, 10000}, {TRN_BOOST_JUMP, 5000000}, {3000, 3000000}, {5000000, 705032704}};
    for (const Case& c : cases)
        EXPECT_EQ(TrnAllowance(c.factor), c.allowance) << c.factor;

    Settled();
    for (uint32_t budget = 0; budget < 3; ++budget) {
        TrnSetBudget(m_terrain, budget);
        EXPECT_EQ(m_terrain->update.budget, TRN_BUDGET_FACTORS[budget]);
    }
    TrnRebuildRect(m_terrain, m_terrain->update.activeRect, 1);
    EXPECT_GT(m_terrain->taskMgr.taskCount, 49u);
    Frame(3.25f, 3.25f);  // budget 2: one update runs every task
    EXPECT_EQ(m_terrain->taskMgr.taskCount, 0u);
    EXPECT_EQ(m_terrain->update.installList.Count(), 0u);
    EXPECT_FATAL(TrnSetBudget(m_terrain, 3), "budget < MAP_TERRAIN_BUDGETS");
}

TEST_F(TrnUpdateTest, LeavingChunksLoseTheirTasksImagesAndInstallEntries) {
    // A build task waiting in phase 1 at the head of the build queue.
    Make();
    Frame(3.25f, 3.25f, 0);
    TrnRunTasks(m_terrain, 1);  // 1000 units: (0, 0)'s vertices, not its geoset
    auto* head = reinterpret_cast<ITerrain::BuildTask*>(TrnTaskHead(&m_terrain->taskMgr, TASK_BUILD));
    ASSERT_EQ(head->coord.x, 0u);
    EXPECT_EQ(head->phase, 1u);
    EXPECT_TRUE(Chunk(0, 0)->FlagTest(CHUNK_FLAG_VERTICES_READY));
    const uint32_t first[4] = {0, 0, 1, 1};
    TrnDeactivateRect(m_terrain, first);
    EXPECT_EQ(Chunk(0, 0), nullptr);
    EXPECT_EQ(Coords(TASK_BUILD).front(), (std::pair<uint32_t, uint32_t>{1, 0}));
    EXPECT_EQ(Queued(TASK_BUILD), 48u);
    for (uint32_t q : {TASK_PREDECIMATE, TASK_TEXTURE}) {
        auto coords = Coords(q);
        EXPECT_EQ(std::count(coords.begin(), coords.end(), std::pair<uint32_t, uint32_t>{0, 0}), 0);
    }

    // A texture task under way.
    Settled();
    TrnRefreshRect(m_terrain, first, TRN_REFRESH_REBUILD);  // a normal chunk is retextured
    EXPECT_EQ(Coords(TASK_TEXTURE), Rows(0, 0, 1));
    TrnRunTasks(m_terrain, 1);
    ASSERT_TRUE(Chunk(0, 0)->FlagTest(CHUNK_FLAG_TEXTURING));
    EXPECT_TRUE(m_terrain->tex.m_lightMap || m_terrain->tex.m_loResBuffer);
    TrnDeactivateRect(m_terrain, first);
    EXPECT_EQ(m_terrain->tex.m_lightMap, nullptr);
    EXPECT_EQ(m_terrain->tex.m_loResBuffer, nullptr);
    EXPECT_EQ(Queued(TASK_TEXTURE), 0u);

    // Install entries: the last one takes the freed place.
    for (uint32_t x = 1; x < 5; ++x) {
        Chunk(x, 0)->flags |= CHUNK_FLAG_AWAITING_INSTALL;
        m_terrain->update.installList.Append({x, 0});
    }
    const uint32_t second[4] = {2, 0, 3, 1};
    TrnDeactivateRect(m_terrain, second);
    std::vector<std::pair<uint32_t, uint32_t>> list;
    for (const Coord2u& c : m_terrain->update.installList)
        list.emplace_back(c.x, c.y);
    EXPECT_EQ(list, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {4, 0}, {3, 0}}));
    EXPECT_EQ(Chunk(1, 0)->neighbours[1], nullptr);
    EXPECT_EQ(Chunk(3, 0)->neighbours[0], nullptr);
    for (uint32_t x : {1u, 3u, 4u})
        Chunk(x, 0)->flags &= ~CHUNK_FLAG_AWAITING_INSTALL;
    m_terrain->update.installList.SetCount(0, 0);
}

TEST_F(TrnUpdateTest, RefreshesAndRebuildsQueueByTheirRules) {
    Settled();
    const uint32_t corner[4] = {0, 0, 2, 2};
    TrnRefreshRect(m_terrain, corner, TRN_REFRESH_LIGHT);
    TrnRefreshRect(m_terrain, corner, TRN_REFRESH_LIGHT);
    EXPECT_EQ(Queued(TASK_LIGHT), 8u);  // even for chunks that have one
    EXPECT_EQ(m_terrain->update.generation, 2u);
    TrnFlushTasks(m_terrain);
    EXPECT_EQ(m_terrain->taskMgr.taskCount, 0u);

    // A rebuild of two columns requeues the two columns to its right: the high-detail chunks
    // (within a chunk of the camera) are rebuilt, the others retextured.
    const uint32_t left[4] = {0, 0, 2, 7};
    TrnRebuildRect(m_terrain, left, 0);
    std::vector<std::pair<uint32_t, uint32_t>> builds;
    for (uint32_t y = 0; y < 7; ++y)
        for (uint32_t x = 0; x < 2; ++x)
            builds.emplace_back(x, y);
    for (uint32_t y = 2; y < 5; ++y)
        for (uint32_t x = 2; x < 4; ++x)
            builds.emplace_back(x, y);
    EXPECT_EQ(Coords(TASK_BUILD), builds);
    EXPECT_EQ(Queued(TASK_TEXTURE), 28u);
    EXPECT_EQ(Queued(TASK_DECIMATE), 2u);
    TrnFlushTasks(m_terrain);

    // A rebuild of the whole rectangle requeues nothing to its right.
    TrnRebuildRect(m_terrain, m_terrain->update.activeRect, 0);
    EXPECT_EQ(Queued(TASK_BUILD), 49u);
    EXPECT_EQ(Queued(TASK_TEXTURE), 49u);
    EXPECT_EQ(Queued(TASK_DECIMATE), 1u);
}

TEST_F(TrnUpdateTest, InstallationKeepsAModelUntilItsKindIsComplete) {
    Settled();
    CTrnChunk* chunk = Chunk(0, 0);  // a normal chunk
    ASSERT_FALSE(chunk->FlagTest(CHUNK_FLAG_MODEL_HI));
    struct Case {
        const char* name;
        bool hi, geoset, material;
        bool newModel, geosetWaits, materialWaits;
    };
    const Case cases[] = {
        {"a normal geoset alone goes into the model", false, true, false, false, false, false},
        {"a normal material alone goes into the model", false, false, true, false, false, false},
        {"a high-detail geoset alone waits", true, true, false, false, true, false},
        {"a high-detail material alone waits", true, false, true, false, false, true},
        {"both of the new kind make a new model", true, true, true, true, false, false},
    };
    for (const Case& c : cases) {
        if (chunk->FlagTest(CHUNK_FLAG_MODEL_HI)) {  // back to a normal model
            chunk->flags &= ~CHUNK_FLAG_HI_DETAIL;
            TrnChunkSetGeoset(chunk, Geoset());
            TrnChunkSetMaterial(chunk, Material());
            TrnInstallChunk(m_terrain, chunk);
        }
        TrnChunkSetGeoset(chunk, nullptr);
        TrnChunkSetMaterial(chunk, nullptr);
        chunk->flags = c.hi ? chunk->flags | CHUNK_FLAG_HI_DETAIL : chunk->flags & ~CHUNK_FLAG_HI_DETAIL;
        HandleRec* geoset = c.geoset ? Geoset() : nullptr;
        HandleRec* material = c.material ? Material() : nullptr;
        if (geoset)
            TrnChunkSetGeoset(chunk, geoset);
        if (material)
            TrnChunkSetMaterial(chunk, material);
        HandleRec* model = chunk->model;
        TrnInstallChunk(m_terrain, chunk);
        EXPECT_EQ(chunk->model != model, c.newModel) << c.name;
        EXPECT_EQ(chunk->pendingGeoset != nullptr, c.geosetWaits) << c.name;
        EXPECT_EQ(chunk->pendingMaterial != nullptr, c.materialWaits) << c.name;
        if (geoset && !c.geosetWaits) {
            EXPECT_EQ(IGrModelGetSubmodelGeometry(IGrModelFromHandle(chunk->model), 0),
                      static_cast<CIGrIdObject*>(IGrGeosetFromHandle(geoset)))
                << c.name;
        }
        EXPECT_EQ(chunk->FlagTest(CHUNK_FLAG_MODEL_HI), c.newModel) << c.name;
    }

    // An index list for a high-detail chunk is dropped; a normal one goes into the geoset.
    for (bool hi : {true, false}) {
        chunk->flags = hi ? chunk->flags | CHUNK_FLAG_HI_DETAIL : chunk->flags & ~CHUNK_FLAG_HI_DETAIL;
        if (!hi) {
            TrnChunkSetGeoset(chunk, Geoset());
            TrnChunkSetMaterial(chunk, Material());
            TrnInstallChunk(m_terrain, chunk);
        }
        chunk->m_indexBuffer = {3, 3, new uint16_t[3]{0, 1, 2}};
        chunk->triangleCount = 7;
        TrnInstallChunk(m_terrain, chunk);
        EXPECT_EQ(chunk->m_indexBuffer.indices, nullptr);
        EXPECT_EQ(chunk->triangleCount, hi ? 7u : 1u);
        EXPECT_EQ(IGrGeosetFromHandle(chunk->geoset)->m_data->m_indices.Count(), hi ? 0u : 3u);
    }
}

TEST_F(TrnUpdateTest, VerticesNormalsAndPeaksFollowTheHeights) {
    Make();
    const MapTileGrid& h = m_terrain->mapMgr.heightMap;
    uint32_t last = 32 * 8;
    struct Case {
        uint32_t x, y;
        uint32_t left, right, up, down;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 0, 1},                         // the corner stands in for its missing neighbours
        {last, last, last - 1, last, last - 1, last},
        {5, 0, 4, 6, 0, 1},
        {40, 70, 39, 41, 69, 71},
    };
    for (const Case& c : cases) {
        Coord3f n = TrnVertexNormal(m_terrain, c.x, c.y);
        EXPECT_EQ(n.x, (h.Height(c.right, c.y) - h.Height(c.left, c.y)) / 96.0f) << c.x << "," << c.y;
        EXPECT_EQ(n.y, (h.Height(c.x, c.up) - h.Height(c.x, c.down)) / 96.0f) << c.x << "," << c.y;
        EXPECT_EQ(n.z, -2.0f);
    }

    CTrnChunk* chunk = TrnChunkGet(&m_terrain->chunkMgr, {1, 2});
    TrnChunkSetCoord(chunk, {1, 2}, m_terrain->rect);
    TrnBuildVertices(m_terrain, {1, 2});
    const CTrnVertex& v = m_terrain->update.sharedVertices[TrnVertexIndex[5 + 33 * 7]];
    EXPECT_EQ(v.x, chunk->origin.x + 96.0f * 5);
    EXPECT_EQ(v.y, chunk->origin.y - 96.0f * 7);
    EXPECT_EQ(v.z, h.Height(32 + 5, 64 + 7));
    EXPECT_EQ(m_terrain->update.sharedVertices[0].u, 1.0f / 2048.0f);  // vertex 0 is the upper-left corner

    TrnComputePeaks(m_terrain, {1, 2});
    float least = 1e9f, most = -1e9f;
    for (uint32_t y = 64; y <= 96; ++y)
        for (uint32_t x = 32; x <= 64; ++x)
            least = std::min(least, h.Height(x, y)), most = std::max(most, h.Height(x, y));
    EXPECT_EQ(chunk->minZ, least);
    EXPECT_EQ(chunk->maxZ, most);
    // Every box's peak is its highest vertex (least z).
    for (uint32_t box : {0u, 3u, 17u, 60u, 200u}) {
        Coord2u pos = TrnBoxPos[box];
        uint32_t size = TrnBoxSize[box];
        float best = 1e9f;
        for (uint32_t y = pos.y; y <= pos.y + size; ++y)
            for (uint32_t x = pos.x; x <= pos.x + size; ++x)
                best = std::min(best, h.Height(32 + x, 64 + y));
        Coord2u peak = TrnVertexOrder[TrnChunkPeak(chunk, box)];
        EXPECT_EQ(h.Height(32 + peak.x, 64 + peak.y), best) << box;
        EXPECT_TRUE(peak.x >= pos.x && peak.x <= pos.x + size && peak.y >= pos.y && peak.y <= pos.y + size) << box;
    }
}

TEST_F(TrnUpdateTest, TheRenderListFollowsVisibilityAndTheGridDisplay) {
    Settled(4.25f, 4.25f, 10);
    MapVisSetAllVisible();
    MapModelList models{16};
    TrnQueueModels(m_terrain, 0, &models);
    EXPECT_EQ(models.Count(), 49u);
    // Clear the camera chunk's bit (row 12, bit 12 of level 4).
    const uint32_t* bits = MapGetVisBits(0, 4, nullptr);
    const_cast<uint32_t*>(bits)[12] &= ~(1u << 12);
    models.SetCount(models.Alloc(), 0);
    TrnQueueModels(m_terrain, 0, &models);
    EXPECT_EQ(models.Count(), 48u);
    EXPECT_EQ(std::count(models.begin(), models.end(), Chunk(4, 4)->model), 0);

    TrnToggleChunkGrid(m_terrain);
    models.SetCount(models.Alloc(), 0);
    TrnQueueModels(m_terrain, 0, &models);
    EXPECT_EQ(models.Count(), 96u);  // model and grid model of each visible chunk
    EXPECT_EQ(Chunk(4, 4)->debugModel, nullptr);  // not listed, not refreshed
    struct Case {
        uint32_t x, y, submodels;
    };
    const Case cases[] = {{1, 1, 3}, {1, 4, 2}, {4, 1, 2}, {4, 4, 1}, {5, 7, 1}};
    for (const Case& c : cases) {
        CTrnChunk* chunk = Chunk(c.x, c.y);
        TrnUpdateChunkGridModel(chunk, m_terrain);
        ASSERT_NE(chunk->debugModel, nullptr);
        EXPECT_EQ(IGrModelGetSubmodelCount(IGrModelFromHandle(chunk->debugModel)), c.submodels) << c.x << "," << c.y;
    }
    Settled(1.25f, 0.25f, 10);
    TrnToggleChunkGrid(m_terrain);
    TrnUpdateChunkGridModel(Chunk(1, 0), m_terrain);  // column 1 at row 0: the edges only
    EXPECT_EQ(IGrModelGetSubmodelCount(IGrModelFromHandle(Chunk(1, 0)->debugModel)), 1u);
    TrnToggleChunkGrid(m_terrain);
    TrnUpdateChunkGridModel(Chunk(1, 0), m_terrain);
    EXPECT_EQ(Chunk(1, 0)->debugModel, nullptr);
    MapVisInit();
}

// The grid rows (or columns) a chunk's installed mesh uses on one edge.
std::set<uint32_t> EdgeVertices(const CTrnChunk* chunk, uint32_t direction) {
    std::set<uint32_t> out;
    const CGrGeosetData* data = IGrGeosetFromHandle(chunk->geoset)->m_data;
    if (chunk->FlagTest(CHUNK_FLAG_MODEL_HI)) {
        for (uint32_t i = 0; i <= 32; ++i)
            out.insert(i);
        return out;
    }
    for (uint16_t index : data->m_indices) {
        Coord2u p = TrnVertexOrder[index];
        if ((direction == 0 && p.x == 0) || (direction == 1 && p.x == 32))
            out.insert(p.y);
        if ((direction == 2 && p.y == 0) || (direction == 3 && p.y == 32))
            out.insert(p.x);
    }
    return out;
}

// Frames that build or install chunks allocate (a build's vertex buffer, an install's index
// list and geosets); a frame without work must not.
TEST_F(TrnUpdateTest, AlongAFlightEveryInstalledEdgeMatchesItsNeighbourAndFramesWithoutWorkMakeNoHeapCall) {
    Make();
    uint32_t checked = 0, idle = 0;
    for (uint32_t frame = 0; frame < 600; ++frame) {
        float t = float(frame) / 600.0f;
        float cx = 1.0f + 6.0f * t, cy = 4.0f + 2.5f * std::sin(t * 6.2831853f);
        uint32_t rect[4];
        std::copy(m_terrain->update.activeRect, m_terrain->update.activeRect + 4, rect);
        const bool queued = m_terrain->taskMgr.taskCount != 0;
        const uint64_t installs = TrnGetInstallCount(m_terrain), before = MemGetThreadAllocCount();
        Frame(cx, cy);
        const uint64_t calls = MemGetThreadAllocCount() - before;
        if (frame && !queued && !m_terrain->taskMgr.taskCount && TrnGetInstallCount(m_terrain) == installs &&
            std::equal(rect, rect + 4, m_terrain->update.activeRect)) {
            ++idle;
            EXPECT_EQ(calls, 0u) << frame;
        }
        if (frame % 20)
            continue;
        const uint32_t* r = m_terrain->update.activeRect;
        for (uint32_t y = r[1]; y < r[3]; ++y)
            for (uint32_t x = r[0]; x < r[2]; ++x) {
                const CTrnChunk* a = Chunk(x, y);
                if (!a || !a->model)
                    continue;
                const CTrnChunk* right = x + 1 < r[2] ? Chunk(x + 1, y) : nullptr;
                const CTrnChunk* down = y + 1 < r[3] ? Chunk(x, y + 1) : nullptr;
                if (right && right->model) {
                    EXPECT_EQ(EdgeVertices(a, 1), EdgeVertices(right, 0)) << frame << ": " << x << "," << y;
                    ++checked;
                }
                if (down && down->model) {
                    EXPECT_EQ(EdgeVertices(a, 3), EdgeVertices(down, 2)) << frame << ": " << x << "," << y;
                    ++checked;
                }
            }
    }
    EXPECT_GT(checked, 1000u);
    EXPECT_GT(idle, 100u);
}

TEST_F(TrnUpdateTest, AfterWarmUpAFrameOfACameraCirclingInsideItsCellMakesNoHeapCall) {
    // What a frame does for the ground: follow the camera, run the tasks, list the models.
    // The circle (300 units about the middle of a camera cell) never replans, so once the
    // first frames have built everything and the lists have grown, nothing may allocate.
    for (uint32_t budget : {0u, 2u}) {
        SCOPED_TRACE(budget);
        Make();
        TrnSetBudget(m_terrain, budget);
        MapVisSetAllVisible();
        MapModelList models{16};
        auto frame = [&](uint32_t f) {
            const float a = 6.2831853f * float(f % 120) / 120.0f;
            const Coord3f centre = At(4.25f, 4.25f);
            const Coord3f eye = {centre.x + 300.0f * std::cos(a), centre.y + 300.0f * std::sin(a), centre.z};
            TrnUpdateFrame(m_terrain, eye, eye, 1);
            models.SetCount(models.Alloc(), 0);
            TrnQueueModels(m_terrain, 0, &models);
        };
        const uint64_t start = MemGetThreadAllocCount();
        for (uint32_t f = 0; f < 120; ++f)
            frame(f);
        EXPECT_GT(MemGetThreadAllocCount() - start, 49u);  // building the chunks is counted
        ASSERT_EQ(m_terrain->taskMgr.taskCount, 0u);
        ASSERT_EQ(models.Count(), 49u);
        const uint64_t installs = TrnGetInstallCount(m_terrain), before = MemGetThreadAllocCount();
        for (uint32_t f = 120; f < 480; ++f)
            frame(f);
        EXPECT_EQ(MemGetThreadAllocCount() - before, 0u);
        EXPECT_EQ(TrnGetInstallCount(m_terrain), installs);
        EXPECT_EQ(models.Count(), 49u);
    }
}

}  // namespace

namespace {

// The altitude under a small circle on the installed mesh of a normal chunk: the plane of the
// drawn triangle holding the centre, at its highest point on the circle.
bool DrawnAltitude(const CTerrain* terrain, const CTrnChunk* chunk, float x, float y, float r, float* z) {
    const CGrGeosetData* data = IGrGeosetFromHandle(chunk->geoset)->m_data;
    const MapTileGrid& h = terrain->mapMgr.heightMap;
    for (uint32_t i = 0; i + 2 < data->m_indices.Count(); i += 3) {
        Coord3f p[3];
        for (uint32_t k = 0; k < 3; ++k) {
            Coord2u g = TrnVertexOrder[data->m_indices[i + k]];
            p[k] = {chunk->origin.x + 96.0f * float(g.x), chunk->origin.y - 96.0f * float(g.y),
                    h.Height(32 * chunk->coord.x + g.x, 32 * chunk->coord.y + g.y)};
        }
        double d = double(p[1].x - p[0].x) * (p[2].y - p[0].y) - double(p[2].x - p[0].x) * (p[1].y - p[0].y);
        double a = (double(p[1].x - x) * (p[2].y - y) - double(p[2].x - x) * (p[1].y - y)) / d;
        double b = (double(p[2].x - x) * (p[0].y - y) - double(p[0].x - x) * (p[2].y - y)) / d;
        double c = 1.0 - a - b;
        if (a < 0.01 || b < 0.01 || c < 0.01)
            continue;  // not well inside this triangle
        double zx = ((p[1].z - p[0].z) * double(p[2].y - p[0].y) - (p[2].z - p[0].z) * double(p[1].y - p[0].y)) / d;
        double zy = ((p[2].z - p[0].z) * double(p[1].x - p[0].x) - (p[1].z - p[0].z) * double(p[2].x - p[0].x)) / d;
        *z = float(a * p[0].z + b * p[1].z + c * p[2].z - r * std::sqrt(zx * zx + zy * zy));
        return true;
    }
    return false;
}

}  // namespace

TEST_F(TrnUpdateTest, MeshAltitudeFollowsTheDrawnTriangles) {
    Make();
    // No chunk record: the full-resolution altitude.
    for (Coord3f q : {Coord3f{1000.0f, 20000.0f, 1.0f}, Coord3f{9000.0f, 5000.0f, 300.0f}}) {
        float mesh = 0.0f, full = 0.0f;
        EXPECT_EQ(TrnQueryMeshAltitude(m_terrain, q, &mesh), 1);
        EXPECT_TRUE(TrnQueryAltitude(m_terrain, q, &full, nullptr));
        EXPECT_EQ(mesh, full);
    }
    Frame(5.25f, 5.25f);
    ASSERT_EQ(m_terrain->taskMgr.taskCount, 0u);
    // Small circles inside drawn triangles read the triangle's plane, even where the finer
    // tiles beneath lie elsewhere.
    uint32_t checked = 0, differs = 0;
    for (uint32_t cy = 2; cy < 8; ++cy)
        for (uint32_t cx = 2; cx < 8; ++cx) {
            const CTrnChunk* chunk = Chunk(cx, cy);
            if (!chunk || chunk->FlagTest(CHUNK_FLAG_MODEL_HI))
                continue;
            for (float f : {0.13f, 0.41f, 0.77f}) {
                float x = chunk->origin.x + TRN_CHUNK_DIST * f, y = chunk->origin.y - TRN_CHUNK_DIST * (1.0f - f * 0.9f);
                float expected;
                if (!DrawnAltitude(m_terrain, chunk, x, y, 1.0f, &expected))
                    continue;
                float mesh = 0.0f, full = 0.0f;
                EXPECT_EQ(TrnQueryMeshAltitude(m_terrain, {x, y, 1.0f}, &mesh), 1);
                EXPECT_NEAR(mesh, expected, 0.05f) << cx << "," << cy << " " << f;
                TrnQueryAltitude(m_terrain, {x, y, 1.0f}, &full, nullptr);
                differs += std::fabs(full - mesh) > 1.0f;
                ++checked;
            }
        }
    EXPECT_GT(checked, 20u);
    EXPECT_GT(differs, 0u);

    // A circle holding a whole 16-tile box counts that box's peak.
    const CTrnChunk* chunk = Chunk(2, 2);
    float x = chunk->origin.x + 768.0f, y = chunk->origin.y - 768.0f;
    float peak = 1e9f;
    for (uint32_t r = 0; r <= 16; ++r)
        for (uint32_t c = 0; c <= 16; ++c)
            peak = std::min(peak, m_terrain->mapMgr.heightMap.Height(64 + c, 64 + r));
    float mesh = 0.0f;
    EXPECT_EQ(TrnQueryMeshAltitude(m_terrain, {x, y, 1100.0f}, &mesh), 1);
    EXPECT_LE(mesh, peak);

    // Outside the terrain: nothing, altitude 0; the zero floor lifts ground below 0.
    mesh = 5.0f;
    EXPECT_EQ(TrnQueryMeshAltitude(m_terrain, {-5000.0f, -5000.0f, 10.0f}, &mesh), 0);
    EXPECT_EQ(mesh, 0.0f);
    for (uint32_t r = 0; r <= 256; ++r)
        for (uint32_t c = 0; c <= 256; ++c)
            m_terrain->mapMgr.heightMap.Height(c, r) = 40.0f;
    m_terrain->flags |= TERRAIN_FLAG_ZERO_FLOOR;
    EXPECT_EQ(TrnQueryMeshAltitude(m_terrain, {x, y, 10.0f}, &mesh), 1);
    EXPECT_EQ(mesh, 0.0f);
}

namespace {

// Parameter of a point's projection along from..to.
float Along(Coord2f from, Coord2f to, const Coord3f& p) {
    float dx = to.x - from.x, dy = to.y - from.y;
    return ((p.x - from.x) * dx + (p.y - from.y) * dy) / (dx * dx + dy * dy);
}

bool OnChunkBorder(const Coord3f& p, float x0, float y1) {
    float fx = std::fmod(p.x - x0, TRN_CHUNK_DIST), fy = std::fmod(y1 - p.y, TRN_CHUNK_DIST);
    return std::min(fx, TRN_CHUNK_DIST - fx) < 0.5f || std::min(fy, TRN_CHUNK_DIST - fy) < 0.5f;
}

}  // namespace

TEST_F(TrnUpdateTest, LineVerticesFollowTheDrawnTriangles) {
    Settled(3.25f, 3.25f);  // chunks 0..6 built, column and row 7 without records
    const float x0 = m_terrain->rect[0], y1 = m_terrain->rect[3], C = TRN_CHUNK_DIST;
    struct Case {
        Coord2f from, to;
    };
    const Case cases[] = {
        {{x0 + 0.3f * C, y1 - 0.4f * C}, {x0 + 6.7f * C, y1 - 5.2f * C}},            // across many low-detail chunks
        {{x0 + 5.1f * C, y1 - 0.2f * C}, {x0 + 6.2f * C, y1 - 6.9f * C}},            // steep, southward
        {{x0 + 6.0f * C + 960.0f, y1 - 0.1f * C}, {x0 + 6.0f * C + 960.0f, y1 - 1.9f * C}},  // along tile edges
        {{x0 + 5.5f * C + 7.0f, y1 - 0.5f * C - 7.0f}, {x0 + 0.5f * C, y1 - 5.5f * C}},  // along tile diagonals
    };
    uint32_t checked = 0;
    for (const Case& c : cases) {
        TArray<Coord3f> line;
        ASSERT_EQ(TrnQueryLineVertices(m_terrain, c.from, c.to, &line), 1);
        ASSERT_GE(line.Count(), 3u);
        EXPECT_EQ(line[0].x, c.from.x);
        EXPECT_EQ(line[0].y, c.from.y);
        for (uint32_t i = 0; i + 1 < line.Count(); ++i) {
            const Coord3f &p = line[i], &q = line[i + 1];
            // On the segment, in order, and no near-duplicates.
            float t = Along(c.from, c.to, q);
            EXPECT_GT(t, Along(c.from, c.to, p) - 1e-5f) << i;
            EXPECT_NEAR(c.from.x + t * (c.to.x - c.from.x), q.x, 0.05f);
            EXPECT_NEAR(c.from.y + t * (c.to.y - c.from.y), q.y, 0.05f);
            EXPECT_TRUE(std::fabs(p.x - q.x) > 0.1f || std::fabs(p.y - q.y) > 0.1f || std::fabs(p.z - q.z) > 0.1f);
            // Between two points the profile is straight on one drawn triangle (the start is the
            // highest ground within a unit; chunk borders are checked by the edge test above).
            if (i == 0 || OnChunkBorder(p, x0, y1) || OnChunkBorder(q, x0, y1))
                continue;
            float mx = (p.x + q.x) / 2, my = (p.y + q.y) / 2;
            uint32_t cx = MathFloorToUnsigned((mx - x0) / C), cy = MathFloorToUnsigned((y1 - my) / C);
            const CTrnChunk* chunk = Chunk(cx, cy);
            float z;
            if (!chunk || chunk->FlagTest(CHUNK_FLAG_MODEL_HI) || !DrawnAltitude(m_terrain, chunk, mx, my, 0.0f, &z))
                continue;
            EXPECT_NEAR((p.z + q.z) / 2, z, 0.05f) << i << " of " << line.Count() << " case " << (&c - cases);
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u);

    // A chunk without a record adds nothing: the profile jumps it and ends before it.
    TArray<Coord3f> line;
    Coord2f from = {x0 + 6.5f * C, y1 - 2.5f * C}, to = {x0 + 7.8f * C, y1 - 2.5f * C};
    ASSERT_EQ(TrnQueryLineVertices(m_terrain, from, to, &line), 1);
    for (const Coord3f& p : line)
        EXPECT_LE(p.x, x0 + 7.0f * C + 1.0f);

    // Inside one drawn triangle: the start at the mesh altitude and the end on the plane.
    const CTrnChunk* chunk = Chunk(6, 6);
    ASSERT_FALSE(chunk->FlagTest(CHUNK_FLAG_MODEL_HI));
    for (float f : {0.2f, 0.45f, 0.7f}) {
        from = {chunk->origin.x + f * C, chunk->origin.y - (1.0f - f * 0.9f) * C};
        to = {from.x + 3.0f, from.y + 2.0f};
        float za, zb;
        if (!DrawnAltitude(m_terrain, chunk, from.x, from.y, 0.0f, &za) ||
            !DrawnAltitude(m_terrain, chunk, to.x, to.y, 0.0f, &zb))
            continue;
        line.SetCount(0, 0);
        ASSERT_EQ(TrnQueryLineVertices(m_terrain, from, to, &line), 1);
        ASSERT_EQ(line.Count(), 2u);
        float mesh = 0.0f;
        TrnQueryMeshAltitude(m_terrain, {from.x, from.y, 0.0f}, &mesh);
        EXPECT_EQ(line[0].z, mesh);
        EXPECT_NEAR(line[1].z, zb, 0.05f);
        EXPECT_EQ(line[1].x, to.x);
        EXPECT_EQ(line[1].y, to.y);
        ++checked;
    }

    // Outside the terrain: the straight line at z 0 and 0; a caller's two points stay.
    line.SetCount(0, 0);
    from = {x0 - 5000.0f, y1 + 100.0f}, to = {x0 - 100.0f, y1 + 4000.0f};
    EXPECT_EQ(TrnQueryLineVertices(m_terrain, from, to, &line), 0);
    ASSERT_EQ(line.Count(), 2u);
    EXPECT_EQ(line[0].x, from.x);
    EXPECT_EQ(line[0].y, from.y);
    EXPECT_EQ(line[0].z, 0.0f);
    EXPECT_EQ(line[1].x, to.x);
    EXPECT_EQ(line[1].z, 0.0f);
    line[0].z = 7.0f;
    EXPECT_EQ(TrnQueryLineVertices(m_terrain, from, to, &line), 0);
    EXPECT_EQ(line.Count(), 2u);
    EXPECT_EQ(line[0].z, 7.0f);
}

namespace {

std::vector<Coord3f> GeosetPoints(HandleRec* geoset) {
    const CGrGeosetData* data = IGrGeosetFromHandle(geoset)->m_data;
    const auto* p = reinterpret_cast<const Coord3f*>(data->m_vertices.Ptr());
    return std::vector<Coord3f>(p, p + data->m_vertices.Count() / sizeof(Coord3f));
}

// Whether (x, y) lies in some triangle of the list (borders included).
bool Covered(const std::vector<Coord3f>& t, float x, float y) {
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        float s[3];
        for (size_t k = 0; k < 3; ++k) {
            const Coord3f &a = t[i + k], &b = t[i + (k + 1) % 3];
            s[k] = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        }
        if ((s[0] <= 0.5f && s[1] <= 0.5f && s[2] <= 0.5f) || (s[0] >= -0.5f && s[1] >= -0.5f && s[2] >= -0.5f))
            return true;
    }
    return false;
}

}  // namespace

TEST_F(TrnUpdateTest, OverlayGeometryCopiesTheDrawnTrianglesUnderItsShape) {
    Settled(3.25f, 3.25f);  // chunks 0..6 built, column and row 7 without records
    const float x0 = m_terrain->rect[0], y1 = m_terrain->rect[3], C = TRN_CHUNK_DIST;
    const float turn = 0.5f, s = std::sin(turn), c = std::cos(turn);
    struct Case {
        float cx, cy;  // chunk units from the top-left corner
        bool circle;
        bool mesh;  // over built chunks, else over a chunk without a record
    };
    const Case cases[] = {
        {6.4f, 6.5f, true, true},
        {0.6f, 5.6f, false, true},
        {7.5f, 2.5f, true, false},
        {7.4f, 2.4f, false, false},
    };
    const float r = 400.0f;
    uint32_t* active = m_terrain->update.activeRect;
    ASSERT_EQ(active[2], 7u);
    for (const Case& k : cases) {
        // Column 7 has no records; only chunks inside the active rectangle are searched.
        active[2] = k.mesh ? 7 : 8;
        const float X = x0 + k.cx * C, Y = y1 - k.cy * C;
        // The quad clockwise seen from above, turned.
        Coord2f quad[4];
        const Coord2f local[4] = {{-r, -r}, {-r, r}, {r, r}, {r, -r}};
        for (int i = 0; i < 4; ++i)
            quad[i] = {X + local[i].x * c - local[i].y * s, Y + local[i].x * s + local[i].y * c};
        auto query = [&](HandleRec** geoset, uint32_t* key, bool* changed) {
            if (k.circle)
                TrnQueryCircleGeoset(m_terrain, {X, Y, r}, geoset, key, changed);
            else
                TrnQueryQuadGeoset(m_terrain, quad, geoset, key, changed);
        };
        HandleRec* geoset = nullptr;
        uint32_t key = 0;
        bool changed = false;
        query(&geoset, &key, &changed);
        ASSERT_TRUE(changed);
        ASSERT_TRUE(geoset);
        EXPECT_NE(key, 0u);
        const std::vector<Coord3f> t = GeosetPoints(geoset);
        ASSERT_EQ(t.size() % 3, 0u);
        // The shape is covered, and each triangle is one the chunk draws: a tile half at the
        // height map's heights without a record, else on the installed mesh.
        for (float u = -0.9f; u <= 0.9f; u += 0.15f)
            for (float v = -0.9f; v <= 0.9f; v += 0.15f)
                if (!k.circle || u * u + v * v < 0.81f) {
                    EXPECT_TRUE(Covered(t, X + r * (u * c - v * s), Y + r * (u * s + v * c))) << u << " " << v;
                }
        uint32_t onMesh = 0;
        for (size_t i = 0; i < t.size(); i += 3) {
            const Coord3f m = {(t[i].x + t[i + 1].x + t[i + 2].x) / 3, (t[i].y + t[i + 1].y + t[i + 2].y) / 3,
                               (t[i].z + t[i + 1].z + t[i + 2].z) / 3};
            if (!k.mesh) {
                for (size_t j = i; j < i + 3; ++j) {
                    const uint32_t gx = uint32_t(std::lround((t[j].x - x0) / 96.0f)),
                                   gy = uint32_t(std::lround((y1 - t[j].y) / 96.0f));
                    EXPECT_EQ(t[j].z, m_terrain->mapMgr.heightMap.Height(gx, gy));
                }
                EXPECT_FLOAT_EQ(std::fabs((t[i + 1].x - t[i].x) * (t[i + 2].y - t[i].y) -
                                          (t[i + 2].x - t[i].x) * (t[i + 1].y - t[i].y)),
                                96.0f * 96.0f);
                continue;
            }
            const CTrnChunk* chunk = Chunk(MathFloorToUnsigned((m.x - x0) / C), MathFloorToUnsigned((y1 - m.y) / C));
            float z;
            if (!chunk || chunk->FlagTest(CHUNK_FLAG_MODEL_HI) || !DrawnAltitude(m_terrain, chunk, m.x, m.y, 0.0f, &z))
                continue;
            EXPECT_NEAR(m.z, z, 0.05f) << i;
            ++onMesh;
        }
        if (k.mesh) {
            EXPECT_GT(onMesh, 3u);
        }
        // Asked again: the same triangles keep the geoset.
        HandleRec* held = geoset;
        query(&geoset, &key, &changed);
        EXPECT_FALSE(changed);
        EXPECT_EQ(geoset, held);
        // A tiny quad inside the first triangle finds that triangle alone (a chunk without a
        // record gives whole tiles).
        if (!k.circle) {
            const Coord3f m = {(t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3, 0.0f};
            const Coord2f tiny[4] = {{m.x - 1, m.y - 1}, {m.x - 1, m.y + 1}, {m.x + 1, m.y + 1}, {m.x + 1, m.y - 1}};
            TrnQueryQuadGeoset(m_terrain, tiny, &geoset, &key, &changed);
            EXPECT_TRUE(changed);
            ASSERT_TRUE(geoset);
            const std::vector<Coord3f> one = GeosetPoints(geoset);
            ASSERT_EQ(one.size(), k.mesh ? 3u : 6u);
            EXPECT_TRUE(one[0].x == t[0].x && one[1].y == t[1].y && one[2].z == t[2].z);
        }
        // Radius 0 and a circle off the terrain give the empty result.
        for (Coord3f empty : {Coord3f{X, Y, 0.0f}, Coord3f{x0 - 5000.0f, Y, r}}) {
            query(&geoset, &key, &changed);
            TrnQueryCircleGeoset(m_terrain, empty, &geoset, &key, &changed);
            EXPECT_TRUE(changed);
            EXPECT_FALSE(geoset);
            EXPECT_EQ(key, 0u);
        }
    }
}

}  // namespace TrnUpdateTest_cpp
