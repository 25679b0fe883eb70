// Triangulation of chosen boxes, split lists across chunk edges and the index lists, checked
// geometrically: no vertex may lie inside another triangle's edge (a crack), and each chunk's
// triangles must cover it exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Terrain/TrnLodFixture.h"
#include "MapWriter/TrnWriter.h"
#include "Support/Fatal.h"

namespace TrnTriangulateTest_cpp {

namespace {

// Neighbouring chunks have their border points in common. With whole-terrain coordinates a point
// on such a border is the same for both, which the crack search depends on. Either winding is
// accepted.
struct Tri {
    Coord2i p[3];  // grid points of the whole terrain
};

class TrnTriangulateTest : public TrnLodFixture {
protected:
    // Chunks share their border rows and columns, so n chunks of 32 tiles span 32n + 1 points, not
    // 33n.
    static constexpr int kSide = 32 * kChunks + 1;

    // Installs the index lists made since the last call: each chunk shows its latest one.
    void Take() {
        for (uint32_t cy = 0; cy < kChunks; ++cy)
            for (uint32_t cx = 0; cx < kChunks; ++cx) {
                const CTrnIndexBuffer& list = Chunk(cx, cy)->m_indexBuffer;
                // A chunk without a new list keeps its earlier copy in m_mesh, so the checks see
                // the whole terrain even after a pass that rebuilt a few chunks.
                if (!list.indices)
                    continue;
                uint32_t highest = *std::max_element(list.indices, list.indices + list.count);
                // Vertices are numbered by TrnVertexOrder, and a list draws on the range from 0 to
                // its highest index. The stored count must be exactly that range's length.
                EXPECT_EQ(list.vertexCount, highest + 1);
                m_mesh[cx + kChunks * cy].assign(list.indices, list.indices + list.count);
                m_taken[cx + kChunks * cy] = true;
            }
        Install();
    }
    std::vector<Tri> Triangles(uint32_t cx, uint32_t cy) {
        const std::vector<uint16_t>& list = m_mesh[cx + kChunks * cy];
        std::vector<Tri> tris(list.size() / 3);
        for (size_t i = 0; i < list.size(); ++i) {
            // A list entry is a position in TrnVertexOrder, which gives the point within the
            // chunk. Point (0, 5) of chunk (1, 0) becomes (32, 5), the same as point (32, 5) of
            // chunk (0, 0).
            Coord2u v = TrnVertexOrder[list[i]];
            tris[i / 3].p[i % 3] = {int32_t(v.x + 32 * cx), int32_t(v.y + 32 * cy)};
        }
        return tris;
    }
    uint32_t Count(uint32_t cx, uint32_t cy) { return uint32_t(m_mesh[cx + kChunks * cy].size() / 3); }
    bool Taken(uint32_t cx, uint32_t cy) { return m_taken[cx + kChunks * cy]; }
    // Clears the marks but leaves the meshes, so Taken() then tells which chunks got a new list in
    // the passes that follow, while Count() still answers for all of them.
    void ForgetTaken() {
        for (bool& t : m_taken)
            t = false;
    }

    std::vector<uint16_t> m_mesh[kChunks * kChunks];
    bool m_taken[kChunks * kChunks] = {};

    // Every chunk's list covers its 2048 half tiles once, and no used vertex lies strictly
    // inside any triangle edge of any chunk.
    void ExpectSeamless() {
        std::vector<Tri> all;
        for (uint32_t cy = 0; cy < kChunks; ++cy)
            for (uint32_t cx = 0; cx < kChunks; ++cx) {
                std::vector<Tri> tris = Triangles(cx, cy);
                ExpectCover(tris, cx, cy);
                all.insert(all.end(), tris.begin(), tris.end());
            }
        // Marks each point that is a corner of some triangle in any chunk. This takes a full pass
        // first, because a crack may come from a triangle of a chunk visited later.
        std::vector<char> used(kSide * kSide, 0);
        for (const Tri& t : all)
            for (const Coord2i& p : t.p)
                used[p.x + kSide * p.y] = 1;
        uint32_t cracks = 0;
        for (const Tri& t : all)
            for (int e = 0; e < 3; ++e) {
                Coord2i a = t.p[e], b = t.p[(e + 1) % 3];
                // The division gives a unit step for edges along an axis or at 45 degrees, the
                // directions this walk is made for. An edge from (32, 0) to (32, 8) has 8 steps,
                // and points 1 to 7 are looked up; the ends are corners themselves and stay out.
                int steps = std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
                int dx = (b.x - a.x) / steps, dy = (b.y - a.y) / steps;
                for (int k = 1; k < steps; ++k)
                    cracks += used[(a.x + k * dx) + kSide * (a.y + k * dy)];
            }
        EXPECT_EQ(cracks, 0u);
    }
    void ExpectCover(const std::vector<Tri>& tris, uint32_t cx, uint32_t cy) {
        // Two checks work together: the doubled areas must add up to 2 · 32 · 32 = 2048, and each
        // sample point must lie in exactly one triangle. A gap balanced by an overlap would pass
        // the sum but not the samples.
        long long area2 = 0;
        std::vector<int> hits(2048, 0);
        for (const Tri& t : tris) {
            long long a = Cross(t.p[0], t.p[1], t.p[2]);
            ASSERT_NE(a, 0);
            area2 += std::llabs(a);
            // Sample points inside the two halves of each tile, on no grid line or diagonal.
            int x0 = std::min({t.p[0].x, t.p[1].x, t.p[2].x}), x1 = std::max({t.p[0].x, t.p[1].x, t.p[2].x});
            int y0 = std::min({t.p[0].y, t.p[1].y, t.p[2].y}), y1 = std::max({t.p[0].y, t.p[1].y, t.p[2].y});
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    for (int half = 0; half < 2; ++half) {
                        // Coordinates are scaled by 10 to keep the samples integral. Within a tile
                        // they are (2, 3) and (7, 8), on either side of the diagonal from (10, 0)
                        // to (0, 10), as their sums are 5 and 15.
                        Coord2i s = {10 * x + (half ? 7 : 2), 10 * y + (half ? 8 : 3)};
                        // The counter is indexed by the tile's place within the chunk: in chunk
                        // (1, 0), tile (33, 2) becomes (1, 2), giving 2 · (1 + 64) = 130, plus the
                        // half.
                        if (Inside(t, s))
                            ++hits[2 * ((x - 32 * int(cx)) + 32 * (y - 32 * int(cy))) + half];
                    }
        }
        EXPECT_EQ(area2, 2048);
        EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 2048) << cx << "," << cy;
    }
    // Twice the signed area of the triangle, the sign following its winding. With a sample as
    // third point, the sign tells on which side of the line from a to b it lies.
    static long long Cross(Coord2i a, Coord2i b, Coord2i c) {
        return (long long)(b.x - a.x) * (c.y - a.y) - (long long)(b.y - a.y) * (c.x - a.x);
    }
    // The triangle is scaled by 10 to match the sample. All three signs must agree, whichever way
    // the corners run, and a point exactly on an edge counts as outside.
    static bool Inside(const Tri& t, Coord2i s) {
        Coord2i p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = {10 * t.p[k].x, 10 * t.p[k].y};
        long long d0 = Cross(p[0], p[1], s), d1 = Cross(p[1], p[2], s), d2 = Cross(p[2], p[0], s);
        return (d0 > 0 && d1 > 0 && d2 > 0) || (d0 < 0 && d1 < 0 && d2 < 0);
    }

    void Split(CTrnChunk* chunk, std::initializer_list<uint32_t> boxes) {
        for (uint32_t b : boxes)
            TrnBoxSplit(&chunk->box, b);
    }
    // Leaves all boxes of the given size as leaves: 32 splits nothing, while 1 splits everything
    // and gives 1024 leaves.
    void SplitDownTo(CTrnChunk* chunk, uint32_t size) {
        for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b)
            if (TrnBoxSize[b] > size)
                TrnBoxSplit(&chunk->box, b);
    }
    // Puts the chunk back to one leaf covering all of it. The first byte of the map is left alone,
    // and the leaf count has to be reset along with the map.
    void ClearBoxes(CTrnChunk* chunk) {
        std::memset(chunk->box.map + 1, 0, TRN_BOX_MAP_BYTES - 1);
        chunk->box.leaves = 1;
    }
    // This only asks for new triangles. The lists appear once the caller runs Decimate() or takes
    // the steps one at a time.
    void RetriangulateAll() {
        for (uint32_t y = 0; y < kChunks; ++y)
            for (uint32_t x = 0; x < kChunks; ++x)
                Retriangulate(Chunk(x, y));
    }
    // Chunk (1, 0): a 16-tile leaf right of a split quarter whose lower-right 8-tile box is split
    // too; refining the leaf's left edge forces a split on the chunk's lower edge.
    void ForcedAcrossTheLowerEdge() {
        // Stops before any triangulation, so one test can run the phases by hand and the other can
        // run them all with Decimate().
        Make();
        BuildChunks();
        Split(Chunk(1, 0), {0, 3, 16});
        RetriangulateAll();
    }
};

TEST_F(TrnTriangulateTest, EqualLeavesBesideNoFinerBoxGiveTwoTrianglesEach) {
    for (uint32_t size : {32u, 16u, 8u, 2u, 1u}) {
        Make();
        BuildChunks();
        for (uint32_t y = 0; y < kChunks; ++y)
            for (uint32_t x = 0; x < kChunks; ++x)
                SplitDownTo(Chunk(x, y), size);
        RetriangulateAll();
        Decimate();
        Take();
        uint32_t leaves = (32 / size) * (32 / size);
        for (uint32_t y = 0; y < kChunks; ++y)
            for (uint32_t x = 0; x < kChunks; ++x)
                EXPECT_EQ(Count(x, y), 2 * leaves) << size;
        ExpectSeamless();
        // The next size starts with a new Make(), so the terrain is released here and the
        // fixture's pointer cleared to keep it from dangling.
        TrnDestroy(m_terrain);
        m_terrain = nullptr;
    }
}

TEST_F(TrnTriangulateTest, ALeafBesideFinerBoxesMatchesThemOnThatEdge) {
    Make();
    BuildChunks();
    // Box 6 (8 tiles at (8, 0)) stays a leaf; along its left edge lie the 2-tile boxes 90, 92, 98
    // and 100.
    Split(Chunk(1, 1), {0, 1, 5, 22, 24});
    RetriangulateAll();
    Decimate();
    Take();
    uint32_t segments = 0;
    for (const Tri& t : Triangles(1, 1))
        for (int e = 0; e < 3; ++e) {
            Coord2i a = t.p[e], b = t.p[(e + 1) % 3], c = t.p[(e + 2) % 3];
            // x = 40 is box 6's left edge, 8 tiles into the chunk that starts at 32. A third
            // corner to the right picks the leaf's own triangles, and y up to 40 keeps to that
            // box. Four segments of 2 tiles match the finer side.
            if (a.x == 40 && b.x == 40 && c.x > 40 && std::max(a.y, b.y) <= 40)
                ++segments;
        }
    EXPECT_EQ(segments, 4u);
    ExpectSeamless();
}

TEST_F(TrnTriangulateTest, AChunkOnTheLeftBorderNeverConsultsALeftNeighbour) {
    Make();
    BuildChunks();
    // One split makes four 16-tile leaves, so both chunks start from 8 triangles and any finer
    // neighbour shows as a larger count.
    Split(Chunk(0, 1), {0});
    Split(Chunk(1, 1), {0});
    RetriangulateAll();
    Decimate();
    Take();
    EXPECT_EQ(Count(0, 1), 8u);
    EXPECT_EQ(Count(1, 1), 8u);
    // Each in turn names a fully split chunk as its left neighbour; only (1, 1) may look at it.
    CTrnChunk* fine = Chunk(2, 2);
    TrnBoxSplitAll(&fine->box);
    const struct {
        uint32_t x;
        bool finer;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        CTrnChunk* chunk = Chunk(c.x, 1);
        CTrnChunk* real = chunk->neighbours[0];
        // The false neighbour is in place for one pass and put back at the end of the loop body,
        // so the second case does not run with a wrong link left by the first.
        chunk->neighbours[0] = fine;
        Retriangulate(chunk);
        Decimate();
        Take();
        EXPECT_EQ(Count(c.x, 1) > 8u, c.finer) << c.x;
        chunk->neighbours[0] = real;
    }
}

TEST_F(TrnTriangulateTest, AFullDetailChunkUsesEveryVertex) {
    Make();
    BuildChunks();
    CTrnChunk* chunk = Chunk(1, 1);
    // The flag has to be set before the selection runs, since TrnSelectChunkBoxes() is what turns
    // it into splits.
    chunk->flags |= CHUNK_FLAG_FULL_DETAIL;
    TrnSelectChunkBoxes(chunk, {0, 0, 0}, &m_terrain->update.triangulateList);
    RetriangulateAll();
    Decimate();
    // The count is the highest index plus one, so this shows that the last vertex in the order is
    // in use. The 2048 triangles below are two for each of the 32 · 32 tiles.
    EXPECT_EQ(chunk->m_indexBuffer.vertexCount, TRN_VERTICES);
    Take();
    EXPECT_EQ(Count(1, 1), 2048u);
    ExpectSeamless();
}

TEST_F(TrnTriangulateTest, ForcedSplitsCrossTheChunkEdgeAsSplitLists) {
    ForcedAcrossTheLowerEdge();
    ITerrain::DecimateTask task{};
    // Large enough for all pending chunks to be triangulated in one call, which leaves the task at
    // phase 1 with the messages still unsent.
    int32_t allowance = 1000000;
    ASSERT_TRUE(TrnTriangulatePending(m_terrain, &task, &allowance));
    CTrnChunk* sender = Chunk(1, 0);
    EXPECT_GT(sender->edgeSplits[3].count, 0u);
    // Both fields hold one bit per direction: 8 is bit 3, the sender's lower edge, and 4 is bit 2,
    // the edge on which the chunk below waits for the list.
    EXPECT_EQ(sender->m_splitsToBeSent, 8);
    EXPECT_EQ(Chunk(1, 1)->pendingSplits, 4);
    // Chunks beside (1, 0) refine toward it and send lists of their own.
    const TArray<CTrnEdgeMsg>& messages = m_terrain->update.edgeMessages;
    ASSERT_GE(messages.Count(), 2u);
    bool listed = false;
    for (const CTrnEdgeMsg& m : messages)
        listed |= m.x == 1 && m.y == 0 && m.direction == 3;
    EXPECT_TRUE(listed);
    EXPECT_EQ(task.phase, 1u);
    // Not enough for one message: nothing moves, and the next call starts at the same one.
    CTrnChunk* first = Chunk(messages[0].x, messages[0].y);
    uint8_t bit = uint8_t(1u << messages[0].direction);
    allowance = 4;
    EXPECT_FALSE(TrnSendEdgeSplits(m_terrain, &task, &allowance));
    EXPECT_EQ(m_terrain->update.messagePos, 0u);
    EXPECT_EQ(allowance, 4);
    EXPECT_TRUE(first->m_splitsToBeSent & bit);
    // The first message costs 5, leaving 2, which is too little for the second. The call therefore
    // reports that it is unfinished but keeps its progress in messagePos, and the sent direction's
    // bit is cleared.
    allowance = 7;
    EXPECT_FALSE(TrnSendEdgeSplits(m_terrain, &task, &allowance));
    EXPECT_EQ(m_terrain->update.messagePos, 1u);
    EXPECT_EQ(allowance, 2);
    EXPECT_FALSE(first->m_splitsToBeSent & bit);
    EXPECT_EQ(task.phase, 1u);
    allowance = 1000;
    EXPECT_TRUE(TrnSendEdgeSplits(m_terrain, &task, &allowance));
    EXPECT_EQ(m_terrain->update.messagePos, messages.Count());
    EXPECT_EQ(sender->m_splitsToBeSent, 0);
    EXPECT_EQ(task.phase, 2u);
    EXPECT_GT(sender->edgeSplits[3].count, 0u);  // the sender keeps its list
    // The steps above ran on a local task. A queued one is now set to phase 2, where the local one
    // stopped, so that TrnFinishDecimate() carries on after the sending.
    TrnTaskAddDecimate(&m_terrain->taskMgr, TASK_DECIMATE, 1);
    TrnTaskNextKey(&m_terrain->taskMgr);
    auto* head = reinterpret_cast<ITerrain::DecimateTask*>(TrnTaskHead(&m_terrain->taskMgr, TASK_DECIMATE));
    head->phase = 2;
    TrnFinishDecimate(m_terrain);
    Take();
    ExpectSeamless();
}

TEST_F(TrnTriangulateTest, LosingAListEntryRetriangulatesTheNeighbourInTheSamePass) {
    ForcedAcrossTheLowerEdge();
    Decimate();
    Take();
    ASSERT_GT(Chunk(1, 0)->edgeSplits[3].count, 0u);
    uint32_t before = Count(1, 1);
    // From here on the marks show what the second pass rebuilds, not what the first one did.
    ForgetTaken();
    // The same splits are made again without box 16, the one that forced the split on the lower
    // edge. Chunk (1, 0) alone is queued, so a new list for (1, 1) must result from the edge list
    // becoming empty.
    ClearBoxes(Chunk(1, 0));
    Split(Chunk(1, 0), {0, 3});
    Retriangulate(Chunk(1, 0));
    Decimate();
    Take();
    EXPECT_EQ(Chunk(1, 0)->edgeSplits[3].count, 0u);
    EXPECT_TRUE(Taken(1, 1));  // triangulated again in the same pass
    EXPECT_LT(Count(1, 1), before);
    EXPECT_FALSE(Taken(0, 0));
    ExpectSeamless();
}

// Both functions demand the matching flag, which this chunk does not carry after BuildChunks().
// Phase 3 lies beyond the last phase the other tests reach and has no case in the switch.
TEST_F(TrnTriangulateTest, MisuseIsFatal) {
    Make();
    BuildChunks();
    CTrnChunk* chunk = Chunk(1, 1);
    EXPECT_FATAL(TrnTriangulateChunk(chunk, m_terrain->chunkDims, &m_terrain->update.triangulateList,
                                     &m_terrain->update.edgeMessages),
                 "FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)");
    EXPECT_FATAL(TrnChunkBuildIndices(chunk), "FlagTest(CHUNK_FLAG_AWAITING_MODELING)");
    TrnTaskAddDecimate(&m_terrain->taskMgr, TASK_DECIMATE, 1);
    TrnTaskNextKey(&m_terrain->taskMgr);
    reinterpret_cast<ITerrain::DecimateTask*>(TrnTaskHead(&m_terrain->taskMgr, TASK_DECIMATE))->phase = 3;
    EXPECT_FATAL(TrnFinishDecimate(m_terrain), "No valid case for switch variable 'phase'");
}

// Writer-made heights with random bumps, random cameras: every selection of every chunk
// triangulates without cracks and covers each chunk once.
TEST_F(TrnTriangulateTest, RandomGroundAndCamerasStaySeamless) {
    // The fixed seed makes a failure repeatable. About one height in 40 is moved, by a whole
    // number from -150 to 150, which gives isolated spikes in the writer's smooth ground.
    std::mt19937 random(91);
    TrnWriterTerrain ground = TrnWriterMakeTerrain(32 * kChunks, 32 * kChunks, true);
    std::uniform_int_distribution<int> bump(-150, 150), chance(0, 39);
    for (float& h : ground.heights)
        if (!chance(random))
            h += float(bump(random));
    std::vector<uint8_t> bloated = TrnWriterBloated(ground);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    MapParams params{};
    params.rect[2] = params.rect[3] = TRN_CHUNK_DIST * kChunks;
    m_terrain = TrnImport(&params, 0, uint32_t(bloated.size()), bloated.data(), u"\0", &progress);
    ASSERT_TRUE(m_terrain);
    BuildChunks();
    // Cameras may stand up to 2000 units outside the terrain on any side, so border chunks are
    // also seen from beyond their outer edges.
    std::uniform_real_distribution<float> across(-2000.0f, TRN_CHUNK_DIST * kChunks + 2000.0f);
    std::uniform_real_distribution<float> height(-30000.0f, -100.0f);
    // The terrain is kept for all rounds, so each selection starts from the splits and edge lists
    // of the one before, and changes between cameras are tested as well as single states.
    for (int round = 0; round < 16; ++round) {
        m_terrain->tex.texQuality = uint32_t(round % 3);
        Coord3f camera = {across(random), across(random), height(random)};
        for (uint32_t y = 0; y < kChunks; ++y)
            for (uint32_t x = 0; x < kChunks; ++x) {
                // The distance is brought up to date for the new camera before the boxes are
                // selected, so the selection does not work with the previous round's value.
                TrnChunkUpdateDistance(Chunk(x, y), m_terrain, camera);
                Chunk(x, y)->flags &= ~CHUNK_FLAG_HI_DETAIL;  // index lists, not the fixed mesh
                TrnSelectChunkBoxes(Chunk(x, y), camera, &m_terrain->update.triangulateList);
            }
        Decimate();
        Take();  // chunks whose mesh did not change keep the list they had
        ExpectSeamless();
    }
}

}  // namespace

}  // namespace TrnTriangulateTest_cpp
