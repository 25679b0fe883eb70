// Per-box error bytes and the choice of boxes from the camera distance.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Map/Terrain/TrnLodFixture.h"
#include "Support/Fatal.h"

namespace TrnLodTest_cpp {

namespace {

using TrnErrorTest = TrnLodFixture;

// Heights on a plane cost nothing however steep it is: even the ground falling 50 a vertex must
// give 0 in each box's byte, so the error measures departure from the plane through the box and
// not slope.
TEST_F(TrnErrorTest, FlatAndPlanarChunksFitEveryBox) {
    const std::function<float(uint32_t, uint32_t)> grounds[] = {
        [](uint32_t, uint32_t) { return -100.0f; },
        [](uint32_t x, uint32_t y) { return 3.0f * float(x) - 2.0f * float(y) + 7.0f; },
        [](uint32_t x, uint32_t) { return -50.0f * float(x); },
    };
    // Each ground gets a fresh terrain, with its heights set before BuildChunks, which derives
    // corner heights and error bytes from them.
    for (const auto& ground : grounds) {
        Make();
        SetHeights(ground);
        BuildChunks();
        for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b)
            ASSERT_EQ(Chunk(1, 1)->m_errorField[b], 0) << b;
        // Make overwrites m_terrain, so the terrain is destroyed here first; the null keeps
        // TearDown from destroying it again after the last round.
        TrnDestroy(m_terrain);
        m_terrain = nullptr;
    }
}

// The centre of a level two-tile box h above its corners: √(h²) × 4 / 9.
TEST_F(TrnErrorTest, ABumpInASmallBoxCostsFourNinthsOfItsHeight) {
    // 90 × 4 / 9 = 40 with either sign, since the height is squared. 200 gives 88.9, so the range
    // allows for rounding, and 1000 would give 444, which the byte caps at 255.
    const struct {
        float h;
        int low, high;
    } cases[] = {{90.0f, 40, 40}, {-90.0f, 40, 40}, {9.0f, 4, 4}, {200.0f, 88, 90}, {1000.0f, 255, 255}};
    for (const auto& c : cases) {
        Make();
        // Up is negative z, so a positive h raises the vertex. Vertex (33, 33) is the middle of
        // box 85 and lies outside the next two-tile box, 86, whose byte must stay 0.
        SetHeights([&](uint32_t x, uint32_t y) { return x == 33 && y == 33 ? -c.h : 0.0f; });
        BuildChunks();
        // Box 85 is the upper-left two-tile box of chunk (1, 1): vertices 32..34.
        int error = Chunk(1, 1)->m_errorField[85];
        EXPECT_GE(error, c.low) << c.h;
        EXPECT_LE(error, c.high) << c.h;
        EXPECT_EQ(Chunk(1, 1)->m_errorField[86], 0);
        TrnDestroy(m_terrain);
        m_terrain = nullptr;
    }
}

TEST_F(TrnErrorTest, BytesDependOnlyOnTheHeightsInsideTheBox) {
    Make();
    SetHeights([](uint32_t x, uint32_t y) { return -float((x * 37 + y * 91) % 53) * 5.0f; });
    BuildChunks();
    // A copy is needed because TrnChunkComputeErrors rewrites m_errorField in place.
    std::vector<uint8_t> before(Chunk(1, 1)->m_errorField, Chunk(1, 1)->m_errorField + TRN_SPLIT_BOXES);
    const Coord2u changed = {32 + 6, 32 + 4};  // a vertex on the border of several boxes
    m_terrain->mapMgr.heightMap.Height(changed.x, changed.y) -= 400.0f;
    TrnChunkComputeErrors(m_terrain, {1, 1});
    uint32_t moved = 0;
    for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b) {
        Coord2u p = TrnBoxPos[b];
        uint32_t s = TrnBoxSize[b], x = changed.x - 32, y = changed.y - 32;
        // Both ends are inclusive because adjoining boxes share their border vertices. Local
        // vertex (6, 4) therefore belongs to four two-tile boxes, two four-tile boxes and one box
        // of each larger size, nine in all.
        bool inside = x >= p.x && x <= p.x + s && y >= p.y && y <= p.y + s;
        if (!inside) {
            EXPECT_EQ(Chunk(1, 1)->m_errorField[b], before[b]) << b;
        }
        moved += Chunk(1, 1)->m_errorField[b] != before[b];
    }
    EXPECT_GE(moved, 4u);
}

class TrnBoxChoiceTest : public TrnLodFixture {
protected:
    void SetUp() override {
        Make();
        BuildChunks();
        m_chunk = Chunk(1, 1);
        for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b)
            m_chunk->m_errorField[b] = 0;
        m_chunk->flags &= ~CHUNK_FLAG_EDGES_DIRTY;
    }
    // Returns the leaf count, which tells how many boxes are split: a split replaces one leaf by
    // four, so n splits give 1 + 3n leaves. The edge mask and changed flag are dropped here; the
    // tests that need their effect go through TrnSelectChunkBoxes.
    uint32_t Choose(const Coord3f& camera) {
        uint32_t mask;
        bool changed;
        TrnChunkChooseBoxes(m_chunk, camera, &mask, &changed);
        return m_chunk->box.leaves;
    }
    // Above the chunk's upper-left corner, close by; and far above it.
    Coord3f Near() const { return {m_chunk->origin.x, m_chunk->origin.y, -200.0f}; }
    Coord3f Far() const { return {m_chunk->origin.x, m_chunk->origin.y, -200000.0f}; }

    CTrnChunk* m_chunk = nullptr;
};

TEST_F(TrnBoxChoiceTest, FarAwaySmallErrorsKeepTheWholeChunk) {
    // The threshold is strict: a byte equal to TRN_ERROR_SPLIT does not force a split, one more
    // does.
    for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b)
        m_chunk->m_errorField[b] = TRN_ERROR_SPLIT;
    EXPECT_EQ(Choose(Far()), 1u);
    EXPECT_EQ(m_chunk->box.hash, 0u);
}

// Boxes along the upper-left chain 0, 1, 5, 21, 85 above 40 split whatever the distance.
TEST_F(TrnBoxChoiceTest, LargeErrorsUnderASplitParentSplitAtAnyDistance) {
    // Each box here is the first child of the one before, 4b + 1. Five splits give 1 + 3 × 5 = 16
    // leaves, and box 341, the first one-tile box, comes into being.
    for (uint32_t b : {0u, 1u, 5u, 21u, 85u})
        m_chunk->m_errorField[b] = TRN_ERROR_SPLIT + 1;
    EXPECT_EQ(Choose(Far()), 16u);
    EXPECT_TRUE(TrnBoxIsSplit(&m_chunk->box, 85));
    EXPECT_FALSE(TrnBoxIsSplit(&m_chunk->box, 86));
    EXPECT_TRUE(TrnBoxExists(&m_chunk->box, 341));
    // At the threshold box 85 stays whole while its four ancestors still split: 1 + 3 × 4 = 13.
    m_chunk->m_errorField[85] = TRN_ERROR_SPLIT;
    EXPECT_EQ(Choose(Far()), 13u);
}

// Near the camera a box is coarsened while each family's errors lie 0 to 6 below the parent's.
TEST_F(TrnBoxChoiceTest, AChildAboveItsParentStopsCoarsening) {
    // A box can't be merged over a child that stays split. In the second case 21 (0) is below 85
    // (5) and stays split, so 5, 1 and 0 stay split too although their own families are all 0:
    // four splits, 13 leaves. One-tile boxes have no byte and count as 0, so 85 at 5 merges but at
    // 7 does not.
    const struct {
        std::vector<std::pair<uint32_t, uint8_t>> errors;
        uint32_t leaves;
    } cases[] = {
        {{}, 1},
        {{{85, 5}}, 13},                                           // 21 lies below its child 85
        {{{85, 5}, {21, 5}, {5, 5}, {1, 5}, {0, 5}}, 1},           // every family close
        {{{85, 7}, {21, 7}, {5, 7}, {1, 7}, {0, 7}}, 16},          // one-tile children 7 below
        {{{85, 5}, {21, 5}, {5, 5}, {1, 5}, {0, 5}, {2, 6}}, 4},   // 0 lies below its child 2
    };
    for (const auto& c : cases) {
        for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b)
            m_chunk->m_errorField[b] = 0;
        for (auto [box, error] : c.errors)
            m_chunk->m_errorField[box] = error;
        EXPECT_EQ(Choose(Near()), c.leaves) << c.errors.size();
    }
}

TEST_F(TrnBoxChoiceTest, NearerCamerasSplitMore) {
    for (uint32_t b = 85; b < TRN_SPLIT_BOXES; ++b)
        m_chunk->m_errorField[b] = 30;  // no family is close enough to coarsen
    // One more than the 1024 one-tile boxes of a chunk, so the first comparison holds for whatever
    // count the nearest camera gives.
    uint32_t previous = 1025;
    for (float z : {-100.0f, -3000.0f, -10000.0f, -30000.0f, -200000.0f}) {
        uint32_t leaves = Choose({m_chunk->origin.x, m_chunk->origin.y, z});
        EXPECT_LE(leaves, previous) << z;
        previous = leaves;
    }
    EXPECT_EQ(previous, 1u);
    EXPECT_GT(Choose(Near()), 100u);
}

TEST_F(TrnBoxChoiceTest, FullDetailSplitsEverythingAndLeavingItReportsAllEdges) {
    TArray<Coord2u>& list = m_terrain->update.triangulateList;
    // The flag overrides the distance: even from Far the chunk goes down to its 32 × 32 one-tile
    // boxes.
    m_chunk->flags |= CHUNK_FLAG_FULL_DETAIL;
    TrnSelectChunkBoxes(m_chunk, Far(), &list);
    EXPECT_EQ(m_chunk->box.leaves, 1024u);
    EXPECT_EQ(m_chunk->box.hash, 0xFFFFFFFFu);
    EXPECT_EQ(m_chunk->curBox, &m_chunk->prevBox);
    ASSERT_EQ(list.Count(), 5u);  // the chunk and its four neighbours
    // The waiting flags and the list describe the same queue, so they are cleared together before
    // the next choice.
    for (uint32_t y = 0; y < kChunks; ++y)
        for (uint32_t x = 0; x < kChunks; ++x)
            Chunk(x, y)->flags &= ~CHUNK_FLAG_AWAITING_TRIANGULATION;
    list.SetCount(0, 0);

    m_chunk->flags &= ~CHUNK_FLAG_FULL_DETAIL;
    TrnSelectChunkBoxes(m_chunk, Far(), &list);
    EXPECT_EQ(m_chunk->box.leaves, 1u);
    ASSERT_EQ(list.Count(), 5u);
    EXPECT_EQ(list[0].x, 1u);
    EXPECT_EQ(list[1].x, 0u);  // left, right, upper, lower
    EXPECT_EQ(list[2].x, 2u);
    EXPECT_EQ(list[3].y, 0u);
    EXPECT_EQ(list[4].y, 2u);
}

TEST_F(TrnBoxChoiceTest, AnUnchangedChoiceFlagsNothingUnlessAskedToRetriangulate) {
    TArray<Coord2u>& list = m_terrain->update.triangulateList;
    for (uint32_t b : {0u, 1u, 5u})
        m_chunk->m_errorField[b] = TRN_ERROR_SPLIT + 1;
    TrnSelectChunkBoxes(m_chunk, Far(), &list);
    ASSERT_EQ(list.Count(), 5u);  // box 0 newly split: every edge changed
    for (uint32_t y = 0; y < kChunks; ++y)
        for (uint32_t x = 0; x < kChunks; ++x)
            Chunk(x, y)->flags &= ~CHUNK_FLAG_AWAITING_TRIANGULATION;
    // Puts the chunk in the settled state by hand: the new map is current and its leaf chain is
    // built. Splitting 0, 1 and 5 gives 1 + 3 × 3 = 10 leaves.
    m_chunk->curBox = &m_chunk->box;
    list.SetCount(0, 0);
    TrnBoxBuildLeafList(&m_chunk->box);
    ASSERT_EQ(m_chunk->box.chain.count, 10u);

    TrnSelectChunkBoxes(m_chunk, Far(), &list);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(m_chunk->curBox, &m_chunk->box);
    EXPECT_EQ(m_chunk->box.chain.count, 10u);  // the leaves came back
    EXPECT_EQ(m_chunk->prevBox.chain.count, 0u);
    EXPECT_FALSE(m_chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION));

    // The boxes are still the same, so no edge changes and the neighbours stay off the list; the
    // chunk alone is queued and the request flag is used up.
    m_chunk->flags |= CHUNK_FLAG_RETRIANGULATE;
    TrnSelectChunkBoxes(m_chunk, Far(), &list);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(m_chunk->curBox, &m_chunk->prevBox);
    EXPECT_FALSE(m_chunk->FlagTest(CHUNK_FLAG_RETRIANGULATE));
    EXPECT_TRUE(m_chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION));
}

// Texture level and detail flags from the camera's distance outside the chunk's square.
TEST_F(TrnBoxChoiceTest, DistanceGivesTheTextureLevelAndDetail) {
    const uint32_t all = CHUNK_FLAG_HI_DETAIL | CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_UPGRADE_PENDING;
    // The rows run in order on one chunk, and each result depends on the state the row before
    // left. It is 0 where level and flags repeat, as in the second of the two equal rows at
    // quality 2, so reordering rows changes the expected results.
    const struct {
        uint32_t quality;
        float dx;
        int32_t level;
        uint32_t flags, result;
    } steps[] = {
        {1, 0.0f, 0, CHUNK_FLAG_FULL_DETAIL, 2},  // under the camera: full but never high detail
        {1, 1000.0f, 0, CHUNK_FLAG_FULL_DETAIL, 0},
        {1, 5000.0f, 2, 0, 2},
        {2, 0.0f, 0, all, 1},
        {2, 0.0f, 0, all, 0},
        {2, 3000.0f, 0, all, 0},
        {2, 10000.0f, 3, 0, 1},
        {2, 20000.0f, 3, 0, 0},
        {3, 4000.0f, 1, 0, 2},
    };
    for (const auto& s : steps) {
        m_terrain->tex.texQuality = s.quality;
        Coord3f camera = {m_chunk->origin.x + TRN_CHUNK_DIST + s.dx, m_chunk->origin.y - 10.0f, -500.0f};
        EXPECT_EQ(TrnChunkUpdateDistance(m_chunk, m_terrain, camera), s.result) << s.quality << " " << s.dx;
        EXPECT_EQ(m_chunk->desiredTexLevel, s.level);
        EXPECT_EQ(m_chunk->flags & all, s.flags) << s.quality << " " << s.dx;
        // At dx = 0 the tolerance is 0 as well, so the distance must be exactly 0: neither the
        // camera's height nor its 10 units off origin.y may count.
        EXPECT_NEAR(m_chunk->lodDistance, s.dx, s.dx / 100.0f);  // the LOD value is about 1
    }
}

TEST_F(TrnBoxChoiceTest, TheLodFactorScalesDistances) {
    // The factor outlives the terrain, as TrnLodMetric reads it without one; TearDown sets it back
    // to 1. With 0.1 in force, 100 units outside the chunk count as 100 / 0.1 = 1000.
    TrnSetLodFactor(m_terrain, 0.01f);  // raised to 0.1: distances count ten times
    EXPECT_TRUE(m_terrain->update.flags & UPDATE_FLAG_REPLAN);
    Coord3f camera = {m_chunk->origin.x + TRN_CHUNK_DIST + 100.0f, m_chunk->origin.y, 0.0f};
    TrnChunkUpdateDistance(m_chunk, m_terrain, camera);
    EXPECT_NEAR(m_chunk->lodDistance, 1000.0f, 10.0f);
    EXPECT_NEAR(TrnLodMetric({0, 0, 0}, {5000.0f, 0, 0}), 0.1f, 0.002f);
}

TEST_F(TrnBoxChoiceTest, BoxMapMisuseIsFatal) {
    // Box 5 does not exist yet, because its parent, box 1, has not been split off from the whole
    // chunk.
    EXPECT_FATAL(TrnBoxSplit(&m_chunk->box, 5), "m_boxMap[offset] & mask");
    // With everything split box 341 does exist, so the next call fails on the index limit: (4^5 −
    // 1) / 3 = 341, making 340 the last box that can split.
    TrnBoxSplitAll(&m_chunk->box);
    EXPECT_FATAL(TrnBoxSplit(&m_chunk->box, 341), "index < (MathRaise4(CHUNK_SIZE_LOG2) - 1) / 3");
    EXPECT_FATAL(TrnBoxCopy(&m_chunk->box, &m_chunk->box), "rhs != this");
    // Boxes may not be chosen anew while this count is nonzero.
    m_chunk->m_splitsToBeSent = 1;
    EXPECT_FATAL(TrnSelectChunkBoxes(m_chunk, Far(), &m_terrain->update.triangulateList), "!m_splitsToBeSent");
    m_chunk->m_splitsToBeSent = 0;
}

}  // namespace

}  // namespace TrnLodTest_cpp
