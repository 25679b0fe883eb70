// A terrain of 3 × 3 chunks whose chunk records are set up as the first build does: coordinate,
// corner heights, error bytes, neighbour links and the built flag. Shared by the level of
// detail and triangulation tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "Engine/Map/MapParams.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnTables.h"
#include "Engine/Map/Terrain/TrnTriangulate.h"

class TrnLodFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kChunks = 3;

    void TearDown() override {
        if (m_terrain) {
            // Tasks a test left queued name chunks set up by hand: drop them rather than run them.
            TrnTaskMgrDestroy(&m_terrain->taskMgr);
            TrnTaskMgrCreate(&m_terrain->taskMgr);
            TrnDestroy(m_terrain);
        }
        m_terrain = nullptr;
        TrnSetLodFactor(nullptr, 1.0f);
    }
    // A flat terrain at z = −100 (heights may be set before the chunks are built).
    CTerrain* Make() {
        MapParams params{};
        params.rect[2] = params.rect[3] = TRN_CHUNK_DIST * kChunks;
        m_terrain = TrnCreateTerrain(&params, 0);
        return m_terrain;
    }
    void SetHeights(const std::function<float(uint32_t, uint32_t)>& height) {
        for (uint32_t y = 0; y <= 32 * kChunks; ++y)
            for (uint32_t x = 0; x <= 32 * kChunks; ++x)
                m_terrain->mapMgr.heightMap.Height(x, y) = height(x, y);
    }
    CTrnChunk* Chunk(uint32_t x, uint32_t y) { return TrnChunkFind(m_terrain, {x, y}); }
    // Records for every chunk, built and linked, with their error bytes.
    void BuildChunks() {
        const MapTileGrid& h = m_terrain->mapMgr.heightMap;
        for (uint32_t y = 0; y < kChunks; ++y)
            for (uint32_t x = 0; x < kChunks; ++x) {
                CTrnChunk* chunk = TrnChunkGet(&m_terrain->chunkMgr, {x, y});
                TrnChunkSetCoord(chunk, {x, y}, m_terrain->rect);
                uint32_t x0 = 32 * x, y0 = 32 * y;
                TrnChunkSetCornerHeights(chunk, h.Height(x0, y0), h.Height(x0 + 32, y0), h.Height(x0, y0 + 32),
                                         h.Height(x0 + 32, y0 + 32));
                TrnChunkComputeErrors(m_terrain, {x, y});
                chunk->flags |= CHUNK_FLAG_BUILT;
            }
        for (uint32_t y = 0; y < kChunks; ++y)
            for (uint32_t x = 0; x < kChunks; ++x) {
                CTrnChunk* chunk = Chunk(x, y);
                chunk->neighbours[0] = x ? Chunk(x - 1, y) : nullptr;
                chunk->neighbours[1] = x + 1 < kChunks ? Chunk(x + 1, y) : nullptr;
                chunk->neighbours[2] = y ? Chunk(x, y - 1) : nullptr;
                chunk->neighbours[3] = y + 1 < kChunks ? Chunk(x, y + 1) : nullptr;
            }
    }
    // Queues a decimate task over the triangulate list and runs it to its end.
    void Decimate() {
        TrnTaskAddDecimate(&m_terrain->taskMgr, TASK_DECIMATE, 1);
        TrnTaskNextKey(&m_terrain->taskMgr);
        TrnFinishDecimate(m_terrain);
    }
    // Takes the index lists away as installation would.
    void Install() {
        for (uint32_t y = 0; y < kChunks; ++y)
            for (uint32_t x = 0; x < kChunks; ++x) {
                CTrnChunk* chunk = Chunk(x, y);
                delete[] chunk->m_indexBuffer.indices;
                chunk->m_indexBuffer = {};
                chunk->flags &= ~CHUNK_FLAG_AWAITING_INSTALL;
            }
        m_terrain->update.installList.SetCount(0, 0);
    }
    // Puts a chunk on the triangulate list with the box map it already has.
    void Retriangulate(CTrnChunk* chunk) {
        if (chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
            return;
        chunk->flags |= CHUNK_FLAG_AWAITING_TRIANGULATION;
        m_terrain->update.triangulateList.Append(chunk->coord);
    }

    CTerrain* m_terrain = nullptr;
};
