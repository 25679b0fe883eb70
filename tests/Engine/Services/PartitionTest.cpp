/*
 * Tests a grid that links objects to the cells their rectangles cover, and the helpers beside it:
 * a walk along a line through grid cells, polygon tests and a growable bit table. An update gives
 * an object one tag per covered cell, and a tag can be reached both from the object's link and
 * from the cell, so the checks read it from either end. A query leaves the non-empty cells it
 * found in m_results, and a visibility query also fills m_resultFlags, index for index. World y
 * grows upwards while rows count down from the top edge, so an expected row comes from the top
 * minus y.
 */
#include "Engine/Services/BitArray2d.h"
#include "Engine/Services/GridWalk.h"
#include "Engine/Services/Partition.h"
#include "Engine/Services/Poly.h"

#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace PartitionTest_cpp {

namespace {

// The link has to stay the first member: the fixture sets m_linkOffset to 0, so the link is
// expected at the object's own address.
struct Item {
    CPartitionLink link;
    int id = 0;
};

using Cells = std::set<std::pair<uint32_t, uint32_t>>;

// Reads the tags from the object's side. The set ignores the order of the tags, so callers compare
// which cells are covered and not how they are listed.
Cells CellsOf(const Item& item) {
    Cells cells;
    for (IPartition::Tag* tag = item.link.m_tags.Head(); tag; tag = item.link.m_tags.Next(tag))
        cells.insert({tag->column, tag->row});
    return cells;
}

class PartitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        PartitionInit(&m_partition);
        m_partition.m_linkOffset = 0;
    }
    // A test may already have destroyed the partition, in which case this is a second call.
    void TearDown() override { PartitionDestroy(&m_partition); }
    CPartition m_partition;
};

TEST_F(PartitionTest, CellCountsFollowTheChunkSizeAndTooManyCellsAreFatal) {
    // A tile is 96 units wide. 32 tiles make a cell of 3072, and 6144 / 3072 gives 2 cells a side;
    // 2 tiles make a cell of 192 and so 32 cells a side.
    const struct {
        float width;
        uint32_t tiles, cells;
        float cellSize;
    } cases[] = {{6144, 32, 2, 3072}, {6144, 2, 32, 192}};
    // The second round creates the grid again over the first one, with no PartitionDestroy between
    // them.
    for (const auto& c : cases) {
        PartitionCreate(&m_partition, {0, 0, c.width, c.width}, c.tiles);
        EXPECT_EQ(m_partition.m_dims[0], c.cells);
        EXPECT_EQ(m_partition.m_dims[1], c.cells);
        // Row 0 is the top edge.
        const float* first = m_partition.m_cells[0].m_rect;
        EXPECT_EQ(first[0], 0.0f);
        EXPECT_EQ(first[1], c.width - c.cellSize);
        EXPECT_EQ(first[2], c.cellSize);
        EXPECT_EQ(first[3], c.width);
    }
    // 49152 / 192 is 256 columns, one more than the check allows; a cell coordinate has to fit the
    // 8 bits it gets in a packed rectangle. The next three calls break the rules for the chunk
    // size: 3 is no power of two, 1 is too small and 64 too large.
    EXPECT_FATAL(PartitionCreate(&m_partition, {0, 0, 49152, 192}, 2), "m_dims.x < 256");
    EXPECT_FATAL(PartitionCreate(&m_partition, {0, 0, 192, 192}, 3), "MathIsPow2(chunkTilesXy)");
    EXPECT_FATAL(PartitionCreate(&m_partition, {0, 0, 192, 192}, 1), "chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY");
    EXPECT_FATAL(PartitionCreate(&m_partition, {0, 0, 192, 192}, 64),
                 "chunkTilesXy < (1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS))");
}

TEST_F(PartitionTest, UpdatesKeepUnchangedTagsAndMoveOnlyTheCellsThatChange) {
    PartitionCreate(&m_partition, {0, 0, 1920, 1920}, 2);  // 10 x 10 cells of 192
    Item item;
    // Columns 1..2, rows 7..8 (y counts down from the top).
    uint32_t packed = PartitionUpdate(&m_partition, &item, {200, 200, 500, 500});
    // The return value packs x0, y0, x1 and y1 into one byte each, lowest first, with the ends
    // exclusive. Here 200 / 192 gives column 1 and 500 / 192 column 2, so x1 is 3; (1920 - 500) /
    // 192 gives row 7 and (1920 - 200) / 192 row 8, so y1 is 9.
    EXPECT_EQ(packed, PartitionPackRect(item.link.m_rect));
    EXPECT_EQ(packed, 1u | 7u << 8 | 3u << 16 | 9u << 24);
    std::vector<IPartition::Tag*> before;
    for (IPartition::Tag* tag = item.link.m_tags.Head(); tag; tag = item.link.m_tags.Next(tag))
        before.push_back(tag);
    // An unchanged rectangle must leave the very same tags in the same order, so the pointers are
    // compared and not just the cells.
    EXPECT_EQ(PartitionUpdate(&m_partition, &item, {200, 200, 500, 500}), packed);
    std::vector<IPartition::Tag*> after;
    for (IPartition::Tag* tag = item.link.m_tags.Head(); tag; tag = item.link.m_tags.Next(tag))
        after.push_back(tag);
    EXPECT_EQ(before, after);

    // One cell to the right: the left column goes, a right column comes, the middle stays.
    PartitionUpdate(&m_partition, &item, {392, 200, 692, 500});
    EXPECT_EQ(CellsOf(item), (Cells{{2, 7}, {2, 8}, {3, 7}, {3, 8}}));
    uint32_t kept = 0;
    // Counts tags that existed before the move and still stand for column 2, one for row 7 and one
    // for row 8. The column test keeps a tag address reused for the new column from counting.
    for (IPartition::Tag* tag = item.link.m_tags.Head(); tag; tag = item.link.m_tags.Next(tag))
        kept += std::find(before.begin(), before.end(), tag) != before.end() && tag->column == 2;
    EXPECT_EQ(kept, 2u);
    // Cells are stored row by row, so the index is row * 10 + column. This looks from the cell's
    // side: column 1 must have lost its tag and column 3 gained one.
    EXPECT_EQ(m_partition.m_cells[7 * 10 + 1].m_tags.Head(), nullptr);
    EXPECT_NE(m_partition.m_cells[7 * 10 + 3].m_tags.Head(), nullptr);

    // Growing to contain the old rectangle, and a jump away, rebuild the tags.
    PartitionUpdate(&m_partition, &item, {0, 0, 1920, 1920});
    EXPECT_EQ(CellsOf(item).size(), 100u);
    // 1800 / 192 and 1900 / 192 both give column 9, and 1920 - 1900 = 20 as well as 1920 - 1800 =
    // 120 lie within row 0, so one cell is left.
    PartitionUpdate(&m_partition, &item, {1800, 1800, 1900, 1900});
    EXPECT_EQ(CellsOf(item), (Cells{{9, 0}}));

    // Outside: unlinked, rectangle 0 and the user words reset.
    item.link.m_extra[0] = 5;
    EXPECT_EQ(PartitionUpdate(&m_partition, &item, {3000, 3000, 3100, 3100}), 0u);
    EXPECT_TRUE(CellsOf(item).empty());
    EXPECT_EQ(PartitionPackRect(item.link.m_rect), 0u);
    EXPECT_EQ(item.link.m_extra[0], -1);
    EXPECT_EQ(m_partition.m_cells[9].m_tags.Head(), nullptr);
}

TEST_F(PartitionTest, QueriesReturnNonEmptyCellsRowByRowAndClearRemovesEverything) {
    PartitionCreate(&m_partition, {0, 0, 1920, 1920}, 2);
    Item a, b;
    PartitionUpdateCircle(&m_partition, &a, 96, 1824, 10);  // cell (0, 0)
    // 400 / 192 reaches column 2, while 1920 - 1536 = 384 is exactly two rows, so the end on the
    // border adds no third row.
    PartitionUpdate(&m_partition, &b, {0, 1536, 400, 1920});  // columns 0..2, rows 0..1
    // This rectangle is in cells, not world units. Only the six cells under b hold anything, and a
    // shares the first of them.
    PartitionQueryCells(&m_partition, {0, 0, 100, 100});  // clamped to the grid
    ASSERT_EQ(m_partition.m_results.size(), 6u);
    EXPECT_EQ(m_partition.m_results[0], &m_partition.m_cells[0]);
    // The fourth result is the first cell of row 1, after the three columns of row 0.
    EXPECT_EQ(m_partition.m_results[3], &m_partition.m_cells[10]);
    std::vector<int> found;
    PartitionForEachResult(&m_partition, [&](void* object) { found.push_back(static_cast<Item*>(object) == &a); });
    EXPECT_EQ(std::count(found.begin(), found.end(), 1), 1);
    // Objects are reported once per cell and not once per query: six times b and once a.
    EXPECT_EQ(found.size(), 7u);

    // The query counter goes up for an empty rectangle too, and the results of the previous query
    // are dropped.
    uint32_t count = m_partition.m_queryCount;
    PartitionQueryCells(&m_partition, {3, 3, 3, 5});  // empty
    EXPECT_TRUE(m_partition.m_results.empty());
    EXPECT_EQ(m_partition.m_queryCount, count + 1);

    PartitionCellRect rect;
    // The rectangle lies wholly left of the grid, so its exclusive end is clamped to column 0 and
    // it covers no column.
    PartitionGetCellRect(&m_partition, &rect, {-500, -500, -100, 100});
    EXPECT_EQ(rect.x1, 0u);

    PartitionClear(&m_partition);
    // Clearing has to work on both sides: the items lose their tags and cell rectangles, and the
    // query below finds no occupied cell.
    EXPECT_TRUE(CellsOf(a).empty() && CellsOf(b).empty());
    EXPECT_EQ(PartitionPackRect(b.link.m_rect), 0u);
    PartitionQueryCells(&m_partition, m_partition.m_fullRect);
    EXPECT_TRUE(m_partition.m_results.empty());
    PartitionDestroy(&m_partition);
    EXPECT_FATAL(PartitionRemove(&m_partition, &a), "m_created");
    EXPECT_FATAL(PartitionQueryCells(&m_partition, {0, 0, 1, 1}), "m_created");
}

TEST(PartitionVisWindow, RectanglesMoveIntoTheWindowAroundTheOriginChunk) {
    // A chunk spans 16 cells at level 0 and 8 at level 1, and the origin chunk lands at chunk 12
    // of the window. In the first case the shift is 20 - 12 = 8 chunks, so chunk 20 becomes 12; in
    // the second, x moves back by 2 chunks and y forward by 2. The clamped case keeps its 4 x 4
    // size.
    const struct {
        PartitionCellRect in;
        int32_t ox, oy;
        uint32_t level;
        PartitionCellRect out;
    } cases[] = {
        {{16 * 20 + 3, 16 * 20, 16 * 20 + 5, 16 * 21}, 20, 20, 0, {16 * 12 + 3, 16 * 12, 16 * 12 + 5, 16 * 13}},
        {{8 * 15 + 1, 8 * 9, 8 * 15 + 2, 8 * 9 + 1}, 14, 10, 1, {8 * 13 + 1, 8 * 11, 8 * 13 + 2, 8 * 11 + 1}},
        {{0, 0, 4, 4}, 20, 20, 0, {0, 0, 4, 4}},  // before the window: clamped at 0
    };
    for (const auto& c : cases) {
        PartitionCellRect out;
        PartitionRectToVisWindow(c.in, c.ox, c.oy, c.level, &out);
        EXPECT_EQ(out.x0, c.out.x0);
        EXPECT_EQ(out.y0, c.out.y0);
        EXPECT_EQ(out.x1, c.out.x1);
        EXPECT_EQ(out.y1, c.out.y1);
    }
}

// A map of 80 x 80 cells of 16 tiles (level 3); the visibility window holds 50 x 50 of them
// around the eye's chunk of 32 tiles.
TEST_F(PartitionTest, VisibleCellsAreThoseWhoseBitsTheWindowAroundTheEyeSets) {
    // The window is 25 chunks wide with 2 cells to a chunk, hence 50 cells. A row of 50 bits takes
    // two 32-bit words.
    constexpr uint32_t kLevel = 3, kCellTiles = 16, kWindowCells = 50, kRowWords = 2;
    constexpr float kSide = 80 * kCellTiles * 96.0f;
    PartitionCreate(&m_partition, {0, 0, kSide, kSide}, kCellTiles);
    m_partition.m_visLevel = kLevel;
    // Larger than the map's 80 cells, so in the cases below the radius cuts nothing off and only
    // the bits and the window decide.
    m_partition.m_viewRadius = 100;
    // An object in each of these cells (column, row).
    const std::pair<uint32_t, uint32_t> cells[] = {{3, 4}, {5, 4}, {6, 7}, {9, 9}, {30, 2}, {2, 40}};
    // Sized once, before linking, because tags keep pointers to the items and these must not move.
    std::vector<Item> items(std::size(cells));
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].id = int(i);
        const float x = (float(cells[i].first) + 0.5f) * kCellTiles * 96.0f;
        // Row 0 is at the top, so y is taken down from kSide. Each circle sits in the middle of
        // its cell with radius 1 and therefore touches that cell alone.
        const float y = kSide - (float(cells[i].second) + 0.5f) * kCellTiles * 96.0f;
        PartitionUpdateCircle(&m_partition, &items[i], x, y, 1.0f);
    }
    // Sets the bit of a map cell in a map of the window around the (clamped) eye, whose
    // origin in tiles is 12 chunks before the eye's; false outside the window.
    auto set = [&](std::vector<uint32_t>& bits, const float eye[3], uint32_t column, uint32_t row) {
        const float x = std::clamp(eye[0], 0.0f, kSide), y = std::clamp(eye[1], 0.0f, kSide);
        // The clamp above makes the coordinates non-negative, so the casts round down. For x = 600
        // the tile is 6, the chunk 0 and the origin -12 * 32 = -384 tiles.
        const int32_t originX = (int32_t(x / 96.0f) / 32 - 12) * 32;
        const int32_t originY = (int32_t((kSide - y) / 96.0f) / 32 - 12) * 32;
        // Both terms are multiples of 16, so the division is exact and a cell just before the
        // window gives -1, not 0. With an origin of -384, column 3 becomes (48 + 384) / 16 = 27.
        const int32_t wx = (int32_t(column * kCellTiles) - originX) / int32_t(kCellTiles);
        const int32_t wy = (int32_t(row * kCellTiles) - originY) / int32_t(kCellTiles);
        if (wx < 0 || wy < 0 || wx >= int32_t(kWindowCells) || wy >= int32_t(kWindowCells))
            return false;
        bits[size_t(wy) * kRowWords + size_t(wx) / 32] |= 1u << (wx % 32);
        return true;
    };
    struct Mark {
        uint32_t column, row;
        bool normal, reflect;
    };
    struct Case {
        const char* what;
        float eye[3];
        std::vector<Mark> marks;
        bool noNormalMap;
        bool allSet;  // both maps all ones
        std::vector<std::pair<int, uint8_t>> found;  // item, flags
    };
    // Flag 1 stands for the normal map, 2 for the reflection map and 3 for both. With the eye in
    // chunk 0 the window ends before map column and row 26, which leaves out items 4 and 5 even if
    // all bits are set. With the eye at x = 40000 the origin is tile 32, so column 2 falls on the
    // window's first column.
    const Case cases[] = {
        {"one view each, both, neither", {600, kSide - 700, 0},
         {{3, 4, true, false}, {5, 4, false, true}, {6, 7, true, true}}, false, false, {{0, 1}, {1, 2}, {2, 3}}},
        {"cells outside the window are never visible", {600, kSide - 700, 0}, {}, false, true,
         {{0, 3}, {1, 3}, {2, 3}, {3, 3}}},
        {"the window follows the eye's chunk", {40000, kSide - 30000, 0},
         {{30, 2, true, false}, {2, 40, false, true}, {9, 9, true, false}}, false, false, {{4, 1}, {3, 1}, {5, 2}}},
        {"an eye off the map is clamped onto it first", {-5000, kSide + 5000, 0}, {{3, 4, false, true}}, false,
         false, {{0, 2}}},
        {"without a normal map every cell is seen, the reflection as marked", {600, kSide - 700, 0},
         {{6, 7, false, true}}, true, false, {{0, 1}, {1, 1}, {2, 3}, {3, 1}, {4, 1}, {5, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> normal(kWindowCells * kRowWords, c.allSet ? ~0u : 0u), reflect = normal;
        for (const Mark& m : c.marks) {
            std::vector<uint32_t> scratch(normal.size());
            // A trial run on a scratch map tells whether the cell lies in the window, without
            // touching either real map.
            const bool inside = set(scratch, c.eye, m.column, m.row);
            if (m.normal && inside)
                set(normal, c.eye, m.column, m.row);
            if (m.reflect && inside)
                set(reflect, c.eye, m.column, m.row);
        }
        const uint32_t count = m_partition.m_queryCount;
        PartitionQueryVisible(&m_partition, c.eye, c.noNormalMap ? nullptr : normal.data(), reflect.data());
        EXPECT_EQ(m_partition.m_queryCount, count + 1);
        // The loop below reads both arrays with one index, so a difference in length has to end
        // the test here.
        ASSERT_EQ(m_partition.m_resultFlags.size(), m_partition.m_results.size());
        std::vector<std::pair<int, uint8_t>> found;
        for (size_t i = 0; i < m_partition.m_results.size(); ++i)
            for (IPartition::Tag* tag = m_partition.m_results[i]->m_tags.Head(); tag;
                 tag = m_partition.m_results[i]->m_tags.Next(tag))
                found.push_back({static_cast<Item*>(tag->object)->id, m_partition.m_resultFlags[i]});
        // Row by row, as the cells lie.
        std::vector<std::pair<int, uint8_t>> expected = c.found;
        // The cases list items in free order; sorting by row and then column gives the order in
        // which the query must return the cells.
        std::sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
            return std::pair{cells[a.first].second, cells[a.first].first} <
                   std::pair{cells[b.first].second, cells[b.first].first};
        });
        EXPECT_EQ(found, expected);
    }
    // The view radius counts cells around the eye's: [cell - R, cell + R).
    m_partition.m_viewRadius = 4;
    // The eye is in the middle of cell (6, 7). Radius 4 covers columns 2 to 9 and rows 3 to 10, so
    // (9, 9) is just inside; radius 3 ends at column 8 and drops it, while (3, 4) stays on the
    // first column and row.
    const float eye[3] = {(6 + 0.5f) * kCellTiles * 96.0f, kSide - (7 + 0.5f) * kCellTiles * 96.0f, 0};
    PartitionQueryVisible(&m_partition, eye, nullptr, nullptr);
    std::vector<int> near;
    PartitionForEachResult(&m_partition, [&](void* object) { near.push_back(static_cast<Item*>(object)->id); });
    EXPECT_EQ(near, (std::vector<int>{0, 1, 2, 3}));
    m_partition.m_viewRadius = 3;
    PartitionQueryVisible(&m_partition, eye, nullptr, nullptr);
    near.clear();
    PartitionForEachResult(&m_partition, [&](void* object) { near.push_back(static_cast<Item*>(object)->id); });
    EXPECT_EQ(near, (std::vector<int>{0, 1, 2}));
    PartitionClear(&m_partition);  // before the items go
}

// Cells (column, row) a walk visits.
std::vector<std::pair<uint32_t, uint32_t>> Walk(CGridWalk* walk, bool started) {
    std::vector<std::pair<uint32_t, uint32_t>> cells;
    if (!started)
        return cells;
    // The start already stands on the first cell, so that is recorded before the first step. The
    // limit of 100 ends a walk that would never finish; a straight path through these 4 x 4 grids
    // is far shorter.
    do
        cells.push_back({walk->cx, walk->cy});
    while (GridWalkNext(walk) && cells.size() < 100);
    return cells;
}

TEST(GridWalk, SegmentsVisitTheCellsTheyCross) {
    const float rect[4] = {0, 0, 400, 400};
    const uint32_t counts[2] = {4, 4};
    using V = std::vector<std::pair<uint32_t, uint32_t>>;
    // Cells are 100 units wide and y = 50 is row 3, the lowest. In the sixth case the line reaches
    // y = 100 at x = 237.5, so it changes row within column 2; in the last it does so at x = 200,
    // exactly on a corner.
    const struct {
        float from[2], to[2];
        V cells;
    } cases[] = {
        {{-50, 50}, {-100, 50}, {}},                                  // outside, pointing away
        {{-50, 50}, {250, 50}, {{0, 3}, {1, 3}, {2, 3}}},              // enters from the left
        {{10, 150}, {390, 150}, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}},     // horizontal: column by column
        {{150, 390}, {150, 10}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},     // vertical: row by row
        {{400, 50}, {250, 50}, {{3, 3}, {2, 3}}},                        // on the right edge: last column
        {{50, 50}, {350, 130}, {{0, 3}, {1, 3}, {2, 3}, {2, 2}, {3, 2}}},
        {{50, 50}, {350, 150}, {{0, 3}, {1, 3}, {1, 2}, {2, 2}, {3, 2}}},  // through a corner: the row first
    };
    for (const auto& c : cases) {
        CGridWalk walk;
        GridWalkInit(&walk, rect, counts);
        EXPECT_EQ(Walk(&walk, GridWalkStart(&walk, c.from, c.to)), c.cells) << c.from[0] << "," << c.from[1];
    }
    CGridWalk walk;
    GridWalkInit(&walk, rect, counts);
    const float from[2] = {150, 150}, to[2] = {390, 150};
    ASSERT_TRUE(GridWalkStart(&walk, from, to));
    float cell[4];
    GridWalkGetCellRect(&walk, cell);
    // The rectangle is in world units, lower corner first: (150, 150) is in column 1, row 2.
    EXPECT_EQ(std::vector<float>(cell, cell + 4), (std::vector<float>{100, 100, 200, 200}));
}

TEST(GridWalk, ALimitedRayStopsAtTheRectanglesCells) {
    const float rect[4] = {0, 0, 400, 400}, limit[4] = {100, 100, 300, 300};
    const uint32_t counts[2] = {4, 4};
    CGridWalk walk;
    GridWalkInit(&walk, rect, counts);
    // The second vector is a direction and not an end point, so only the limit, which spans
    // columns and rows 1 to 2, can stop the ray at column 2.
    const float from[2] = {150, 150}, right[2] = {1, 0};
    EXPECT_EQ(Walk(&walk, GridWalkStartInRect(&walk, from, right, limit)),
              (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {2, 2}}));
    const float outside[2] = {50, 50};
    EXPECT_FALSE(GridWalkStartInRect(&walk, outside, right, limit));
}

TEST(Poly, WindingAndCentreOfAConcavePolygon) {
    // A "U": the notch between x 100..200 above y 100 is outside.
    const float u[] = {0, 0, 300, 0, 300, 300, 200, 300, 200, 100, 100, 100, 100, 300, 0, 300};
    // Points on an edge are not treated alike: the left edge at (0, 50) counts as inside, the top
    // edge at (50, 300) as outside.
    const struct {
        float p[2];
        bool inside;
    } cases[] = {{{50, 50}, true}, {{150, 50}, true}, {{150, 200}, false}, {{250, 250}, true},
                 {{350, 50}, false}, {{50, 300}, false}, {{0, 50}, true}, {{-1, 50}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(PolyContainsPoint(c.p, u, 8), c.inside) << c.p[0] << "," << c.p[1];
    // Clockwise order winds the other way but is inside all the same.
    const float square[] = {0, 0, 0, 10, 10, 10, 10, 0};
    const float mid[2] = {5, 5};
    EXPECT_TRUE(PolyContainsPoint(mid, square, 4));
    float centre[2], r2 = 0;
    // The centre is the mean of the corners and not of the area or the bounding box: the y values
    // add up to 1400, and 1400 / 8 = 175. It lies in the notch here, so it need not be inside the
    // polygon. The radius is squared and reaches the farthest corner.
    PolyGetCentre(u, 8, centre, &r2);
    EXPECT_EQ(centre[0], 150.0f);
    EXPECT_EQ(centre[1], 175.0f);
    EXPECT_EQ(r2, 150.0f * 150.0f + 175.0f * 175.0f);  // the corner at (0, 0)
    EXPECT_FATAL(PolyGetCentre(u, 0, centre, &r2), "count >= 1");
}

TEST(BitArray2d, RowsAndWordsGrowZeroed) {
    CBitArray2d array;
    // Takes a word index, so 2 makes room for words 0 to 2. Rows are asked for by count: 3 gives
    // rows 0 to 2, and reading row 3 is fatal.
    BitArray2dEnsureWord(&array, 2);
    BitArray2dGetRow(&array, 0)[2] = 7;
    BitArray2dEnsureRows(&array, 3);
    EXPECT_EQ(BitArray2dGetRow(&array, 2)[2], 0u);
    BitArray2dEnsureWord(&array, 4);
    EXPECT_EQ(BitArray2dGetRow(&array, 0)[2], 7u);
    EXPECT_EQ(BitArray2dGetRow(&array, 1)[4], 0u);
    // The array itself is row 0 and further rows hang on next. Widening reached the last row as
    // well, which now has words 0 to 4.
    EXPECT_EQ(array.next->next->words.size(), 5u);
    EXPECT_FATAL(BitArray2dGetRow(&array, 3), "array");
}

}  // namespace

}  // namespace PartitionTest_cpp
