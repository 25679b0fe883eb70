// The bintree and quadtree tables shared by every chunk's level of detail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Engine/Map/Terrain/TrnTables.h"

namespace TrnTablesTest_cpp {

namespace {

TEST(TrnTables, EveryGridPointIsOneVertexAndTheIndexIsTheInverse) {
    std::vector<int> seen(TRN_VERTICES, 0);
    for (uint32_t v = 0; v < TRN_VERTICES; ++v) {
        Coord2u p = TrnVertexOrder[v];
        ASSERT_LE(p.x, 32u);
        ASSERT_LE(p.y, 32u);
        ++seen[p.x + 33 * p.y];
        EXPECT_EQ(TrnVertexIndex[p.x + 33 * p.y], v);
    }
    for (int count : seen)
        EXPECT_EQ(count, 1);
}

TEST(TrnTables, NodesOfTheLastLevelAreHalfTiles) {
    EXPECT_EQ(TrnNodeLevel(2045), 9u);
    EXPECT_EQ(TrnNodeLevel(2046), 10u);
    EXPECT_EQ(TrnNodeLevel(4093), 10u);
    for (uint32_t n = 2046; n < TRN_TRI_NODES; ++n) {
        Coord2u a = TrnVertexOrder[TrnTriTable[n][0]];
        Coord2u l = TrnVertexOrder[TrnTriTable[n][1]];
        Coord2u r = TrnVertexOrder[TrnTriTable[n][2]];
        uint32_t x0 = std::min({a.x, l.x, r.x}), y0 = std::min({a.y, l.y, r.y});
        for (Coord2u p : {a, l, r}) {
            ASSERT_LE(p.x - x0, 1u) << n;
            ASSERT_LE(p.y - y0, 1u) << n;
        }
        // The apex is the right angle: both legs run along the axes.
        EXPECT_TRUE((a.x == l.x) != (a.x == r.x)) << n;
        EXPECT_EQ(TrnNodeSize[n], 1u);
        EXPECT_EQ(TrnNodeSquare[n].x, x0);
        EXPECT_EQ(TrnNodeSquare[n].y, y0);
    }
}

TEST(TrnTables, OrientationsFollowTheParents) {
    const uint8_t expected[8] = {0, 2, 3, 0, 1, 3, 2, 1};
    for (uint32_t n = 6; n <= 13; ++n)
        EXPECT_EQ(TrnTriOrient[n], expected[n - 6]) << n;
    // Children of the same parent differ, and every code stays below 8.
    for (uint32_t n = 2; n < TRN_TRI_NODES; n += 2) {
        EXPECT_LT(TrnTriOrient[n], 8);
        EXPECT_NE(TrnTriOrient[n], TrnTriOrient[n + 1]);
    }
}

// Partners share their base: the same two grid points, or the mirrored ones across the edge of
// the adjacent box.
TEST(TrnTables, PartnersShareTheirBase) {
    EXPECT_EQ(TrnNodePartner[6], 13u);
    EXPECT_EQ(TrnNodePartner[14], 25u);
    for (uint32_t n = 0; n < TRN_TRI_NODES; ++n) {
        uint32_t p = TrnNodePartner[n];
        ASSERT_LT(p, TRN_TRI_NODES);
        EXPECT_EQ(TrnNodePartner[p], n) << n;
        Coord2u l = TrnVertexOrder[TrnTriTable[n][1]], r = TrnVertexOrder[TrnTriTable[n][2]];
        Coord2u pl = TrnVertexOrder[TrnTriTable[p][1]], pr = TrnVertexOrder[TrnTriTable[p][2]];
        auto wrap = [](uint32_t v) { return v % 32; };
        bool same = l.x == pr.x && l.y == pr.y && r.x == pl.x && r.y == pl.y;
        bool across = wrap(l.x) == wrap(pr.x) && wrap(l.y) == wrap(pr.y) && wrap(r.x) == wrap(pl.x) &&
                      wrap(r.y) == wrap(pl.y);
        EXPECT_TRUE(same || across) << n;
        // A border base is on the box edge and only there.
        bool onEdge = (l.x == r.x && (l.x == 0 || l.x == 32)) || (l.y == r.y && (l.y == 0 || l.y == 32));
        EXPECT_EQ(!same, onEdge) << n;
    }
}

TEST(TrnTables, BoxesNeighboursMasksAndBitOffsets) {
    EXPECT_EQ(TrnBoxNeighbour[1][0], 2u);
    EXPECT_EQ(TrnBoxNeighbour[1][2], 3u);
    EXPECT_EQ(TrnBoxEdgeMask[5], 5u);
    EXPECT_EQ(TrnBoxEdgeMask[8], 0u);
    EXPECT_EQ(TrnBoxBitOffset[342], 4u);
    EXPECT_EQ(TrnEdgeTri[0][0], 0u);
    EXPECT_EQ(TrnEdgeTri[0][1], 1u);
    EXPECT_EQ(TrnEdgeTri[1][0], 7u);
    EXPECT_EQ(TrnEdgeTri[1][1], 8u);
    // Sibling boxes own disjoint bit ranges that tile their parent's.
    for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b) {
        uint32_t s = TrnBoxSize[b] / 2;
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(TrnBoxBitOffset[4 * b + 1 + k], TrnBoxBitOffset[b] + 4 * k * s * s);
    }
    // Neighbours are opposite: across and back again is the same box.
    for (uint32_t b = 1; b < TRN_BOXES; ++b)
        for (uint32_t d = 0; d < DIRECTIONS; ++d)
            EXPECT_EQ(TrnBoxNeighbour[TrnBoxNeighbour[b][d]][d ^ 1], b);
}

TEST(TrnTables, TheLeafWalkOfAFullySplitChunkMovesOneTilePerStep) {
    const uint32_t orders[4][4] = {{7, 5, 6, 8}, {11, 9, 10, 12}, {14, 16, 15, 13}, {18, 20, 19, 17}};
    for (uint32_t b = 1; b <= 4; ++b) {
        uint32_t child = 4 * b + 1 + TrnBoxFirstChild[b];
        for (uint32_t k = 0; k < 4; ++k, child = TrnBoxSuccessor[child])
            EXPECT_EQ(child, orders[b - 1][k]) << b;
    }
    // The walk of the tiles in the leaf order of the fully split chunk.
    std::vector<uint32_t> walk;
    auto visit = [&](auto&& self, uint32_t box) -> void {
        if (box >= TRN_SPLIT_BOXES) {
            walk.push_back(box);
            return;
        }
        uint32_t child = 4 * box + 1 + TrnBoxFirstChild[box];
        for (uint32_t k = 0; k < 4; ++k, child = TrnBoxSuccessor[child])
            self(self, child);
    };
    visit(visit, 0);
    ASSERT_EQ(walk.size(), 1024u);
    EXPECT_EQ(TrnBoxPos[walk.front()].x, 0u);
    EXPECT_EQ(TrnBoxPos[walk.front()].y, 15u);
    EXPECT_EQ(TrnBoxPos[walk.back()].x, 0u);
    EXPECT_EQ(TrnBoxPos[walk.back()].y, 16u);
    for (size_t i = 1; i < walk.size(); ++i) {
        Coord2u a = TrnBoxPos[walk[i - 1]], b = TrnBoxPos[walk[i]];
        EXPECT_EQ(std::abs(int(a.x) - int(b.x)) + std::abs(int(a.y) - int(b.y)), 1) << i;
    }
}

}  // namespace

}  // namespace TrnTablesTest_cpp
