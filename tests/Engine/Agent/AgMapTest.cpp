// The cell grid: clamped queries, trimmed cells and the rectangle checks.
#include "Engine/Agent/AgMap.h"

#include "Engine/Agent/AgApi.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <vector>

namespace AgMapTest_cpp {

namespace {

// Each coordinate goes through uint8_t first because a negative int8_t would otherwise sign-extend
// over the bytes above it. The fixture's (-2, -2, 2, 2) packs to 0x0202FEFE, x0 in the lowest
// byte.
uint32_t Pack(int8_t x0, int8_t y0, int8_t x1, int8_t y1) {
    return uint32_t{static_cast<uint8_t>(x0)} | uint32_t{static_cast<uint8_t>(y0)} << 8 |
           uint32_t{static_cast<uint8_t>(x1)} << 16 | uint32_t{static_cast<uint8_t>(y1)} << 24;
}

// Lists set bits in ascending order, so expected lists must be sorted. Agent 70 is bit 6 of word
// 2.
std::vector<uint32_t> Ids(const CBitArray& bits) {
    std::vector<uint32_t> ids;
    for (uint32_t w = 0; w < bits.Count(); ++w)
        for (uint32_t b = 0; b < 32; ++b)
            if (bits[w] >> b & 1)
                ids.push_back(w * 32 + b);
    return ids;
}

class AgMapTest : public ::testing::Test {
protected:
    void SetUp() override { m_grid.SetDims(Pack(-2, -2, 2, 2)); }
    CAgGrid m_grid;
};

TEST_F(AgMapTest, QueriesPartlyOutsideReturnOnlyTheClampedCellsAgents) {
    m_grid.Add(0, 5, {1, 1, 2, 2});
    // Id 70 needs a third word while id 5 fits in the first, so a query over both merges cells of
    // different lengths.
    m_grid.Add(0, 70, {-2, -2, 0, 0});
    m_grid.Add(1, 6, {1, 1, 2, 2});
    struct Case {
        uint32_t link;
        AgCellRect rect;
        std::vector<uint32_t> ids;
    };
    // The far edges x1 and y1 are exclusive: {0, 0, 1, 1} covers cell 0 alone and finds neither
    // agent 5 in cell 1 nor agent 70 in cells -2 and -1. A rectangle wholly outside finds nobody,
    // not the agents of the nearest edge cell.
    const Case cases[] = {
        {0, {1, 1, 9, 9}, {5}},
        {0, {-9, -9, 9, 9}, {5, 70}},
        {0, {-9, -9, -1, -1}, {70}},
        {0, {0, 0, 1, 1}, {}},
        {1, {0, 0, 9, 9}, {6}},
        {0, {5, 5, 9, 9}, {}},
    };
    CBitArray result;
    BitArraySet(&result, 200);  // a stale result is emptied first
    for (const Case& c : cases)
        EXPECT_EQ(Ids(*m_grid.Query(&result, c.link, c.rect)), c.ids)
            << int{c.rect.x0} << "," << int{c.rect.y0} << "," << int{c.rect.x1} << "," << int{c.rect.y1};
}

TEST_F(AgMapTest, AQueryOfCellsWithoutAgentsIsEmptyAndTouchesNoMemory) {
    m_grid.Add(0, 5, {1, 1, 2, 2});
    m_grid.Remove(0, 5, {1, 1, 2, 2});  // a cell that had words and has none again
    for (const AgCellRect& rect : {AgCellRect{-2, -2, 2, 2}, AgCellRect{1, 1, 2, 2}, AgCellRect{5, 5, 9, 9}}) {
        CBitArray fresh;
        EXPECT_EQ(m_grid.Query(&fresh, 0, rect), &fresh);
        EXPECT_EQ(fresh.Count(), 0u);
        EXPECT_EQ(fresh.Alloc(), 0u);  // nothing allocated, nothing written
    }
}

TEST_F(AgMapTest, ACellsLastRemovalLeavesNoWords) {
    m_grid.Add(0, 3, {0, 0, 1, 1});
    m_grid.Add(0, 40, {0, 0, 1, 1});
    // Ids 3 and 40 lie in words 0 and 1. Removing 40 empties the last word, which is trimmed,
    // while word 0 stays for agent 3.
    EXPECT_EQ(m_grid.Cell(0, 0, 0).Count(), 2u);
    m_grid.Remove(0, 40, {0, 0, 1, 1});
    EXPECT_EQ(m_grid.Cell(0, 0, 0).Count(), 1u);
    m_grid.Remove(0, 3, {0, 0, 1, 1});
    EXPECT_EQ(m_grid.Cell(0, 0, 0).Count(), 0u);
}

TEST_F(AgMapTest, UpdateLinkMovesBetweenCellsOnlyOnAChange) {
    // A rectangle of no width or height means the agent is in no cell yet, so the first update
    // only adds.
    AgCellRect stored{0, 0, 0, 0};
    EXPECT_TRUE(m_grid.UpdateLink(0, 9, &stored, {-1, -1, 5, 1}));
    // The caller's rectangle receives the clamped value, x1 5 becoming 2. A later removal
    // therefore names only cells that exist.
    EXPECT_EQ(stored, (AgCellRect{-1, -1, 2, 1}));
    EXPECT_FALSE(m_grid.UpdateLink(0, 9, &stored, {-1, -1, 2, 1}));
    EXPECT_TRUE(m_grid.UpdateLink(0, 9, &stored, {1, 1, 2, 2}));
    EXPECT_EQ(m_grid.Cell(0, -1, -1).Count(), 0u);
    EXPECT_EQ(Ids(m_grid.Cell(0, 1, 1)), (std::vector<uint32_t>{9}));
}

TEST_F(AgMapTest, RectanglesAndPointsOutsideTheGridAreFatal) {
    // Each call breaks one check, and the text must match that check's expression, so rewording a
    // check means changing it here too.
    EXPECT_FATAL(m_grid.Add(0, 1, {-3, 0, 0, 1}), "rect.x0 >= m_dims.x0");
    EXPECT_FATAL(m_grid.Add(0, 1, {0, 0, 1, 3}), "rect.y1 <= m_dims.y1");
    EXPECT_FATAL(m_grid.Add(2, 1, {0, 0, 1, 1}), "link < LINKS");
    EXPECT_FATAL(m_grid.Remove(0, 1, {1, 0, 0, 1}), "rect.x1 >= rect.x0");
    AgCellRect inverted{0, 1, 1, 0};
    EXPECT_FATAL(m_grid.ClampRect(&inverted), "rect->y1 >= rect->y0");
    EXPECT_FATAL(m_grid.CheckPoint({4097, 0, 0, 0}), "point.position.x <= m_dims.x1 * CELL_SIZE");
    // Points on the border are accepted: the limits are 2 * 2048 = 4096 on either side, both
    // inclusive.
    m_grid.CheckPoint({-4096, 4096, 0, 0});
}

}  // namespace

}  // namespace AgMapTest_cpp
