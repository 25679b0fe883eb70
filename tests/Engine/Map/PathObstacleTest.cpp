// The obstacle grid: building from circles, the stored form both ways, the point test
// and the moving-circle query, alone and through the path system's operations.
#include "Engine/Map/Path/PathObstacle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathData.h"
#include "MapWriter/PathWriter.h"
#include "Support/LogCapture.h"

// Found by the standard algorithms, which look in the record's own (global) namespace.
static bool operator==(const PathObstacle& a, const PathObstacle& b) {
    return a.x == b.x && a.y == b.y && a.radius == b.radius;
}

namespace PathObstacleTest_cpp {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kPathObstacleGuid[4] = {9, 8, 7, 6};
// Two by two cells: column 0 is x 0..1024, row 0 is y 1024..2048.
constexpr float kRect[4] = {0, 0, 2048, 2048};

std::vector<PathObstacle> Cell(const PathObstacleGrid& grid, uint32_t c, uint32_t r) {
    const PathObstacleCell& cell = grid.cells[c + r * grid.cellsX];
    return std::vector<PathObstacle>(cell.first, cell.first + cell.count);
}

PathObstacleGrid Build(std::vector<PathObstacle> circles, const float* rect = kRect) {
    PathObstacleGrid grid;
    EXPECT_TRUE(PathBuildObstacleGrid(rect, uint32_t(circles.size()), circles.data(), &grid));
    return grid;
}

TEST(PathObstacle, CirclesGoIntoEveryCellTheyComeNearAndRadiusZeroIntoNone) {
    const PathObstacle border = {1020, 500, 10};  // reaches 110 units into column 1
    const PathObstacle middle = {500, 1500, 30};
    const PathObstacle corner = {1000, 1000, 5};  // near all four cells
    PathObstacleGrid grid = Build({{300, 300, 0}, border, middle, corner, {5000, 5000, 10}, {-5, -5, -1}});
    ASSERT_EQ(grid.cellsX, 2u);
    ASSERT_EQ(grid.cellsY, 2u);
    EXPECT_EQ(Cell(grid, 0, 0), (std::vector<PathObstacle>{middle, corner}));
    EXPECT_EQ(Cell(grid, 1, 0), (std::vector<PathObstacle>{corner}));
    EXPECT_EQ(Cell(grid, 0, 1), (std::vector<PathObstacle>{border, corner}));
    EXPECT_EQ(Cell(grid, 1, 1), (std::vector<PathObstacle>{border, corner}));
    EXPECT_EQ(grid.entries.Count(), 7u);
    // The point test finds the border circle from both of its cells, strictly inside only.
    struct Case {
        Coord2f p;
        bool inside;
    };
    const Case cases[] = {
        {{1015, 500}, true}, {{1025, 500}, true}, {{1030, 500}, false}, {{1020, 510}, false},
        {{500, 1475}, true}, {{300, 300}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathIsPointInObstacle(grid, kRect, c.p), c.inside) << c.p.x << "," << c.p.y;
    // A map whose size is not a multiple of the cell rounds its cell count up.
    const float odd[4] = {-100, 0, 2000, 1025};
    PathObstacleGrid rounded = Build({}, odd);
    EXPECT_EQ(rounded.cellsX, 3u);
    EXPECT_EQ(rounded.cellsY, 2u);
}

TEST(PathObstacle, APointOnTheMapBorderIsInNoObstacle) {
    PathObstacleGrid grid = Build({{0, 500, 50}, {2048, 2048, 50}});
    for (Coord2f p : {Coord2f{0, 500}, Coord2f{2048, 2040}, Coord2f{2040, 2048}})
        EXPECT_FALSE(PathIsPointInObstacle(grid, kRect, p)) << p.x << "," << p.y;
    EXPECT_TRUE(PathIsPointInObstacle(grid, kRect, {10, 500}));
    EXPECT_TRUE(PathIsPointInObstacle(grid, kRect, {2040, 2040}));
}

TEST(PathObstacle, TheStoredFormRoundTripsAndMatchesTheWriters) {
    PathObstacleGrid grid = Build({{1020, 500, 10}, {500, 1500, 30}, {1000, 1000, 5}});
    TArray<uint8_t> stored{64};
    PathWriteObstacleGrid(grid, &stored);
    // The map writer lays the same grid out on its own.
    PathWriterObstacles cells{2, 2, {}};
    for (uint32_t i = 0; i < 4; ++i) {
        cells.cells.emplace_back();
        for (const PathObstacle& o : Cell(grid, i % 2, i / 2))
            cells.cells.back().push_back({o.x, o.y, o.radius});
    }
    const std::vector<uint8_t> written = PathWriterObstacleGrid(cells);
    ASSERT_EQ(std::vector<uint8_t>(stored.begin(), stored.end()), written);
    PathObstacleGrid read;
    ASSERT_EQ(PathReadObstacleGrid(&read, stored.Ptr(), stored.Ptr() + stored.Count()), nullptr);
    ASSERT_EQ(read.cellsX, 2u);
    ASSERT_EQ(read.cellsY, 2u);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t r = 0; r < 2; ++r)
            EXPECT_EQ(Cell(read, c, r), Cell(grid, c, r));
    // A cell naming entries past the last, a negative radius and a cut-short grid are refused.
    struct Fault {
        size_t offset;
        uint8_t value;
        const char* error;
    };
    const Fault faults[] = {
        {6 + 3 * 3 + 1, 7, "obstacle cell past the entries"},   // last cell's first entry
        {6 + 3 * 3, 3, "obstacle cell past the entries"},       // last cell's count
        {6 + 12 + 11, 0x80, "obstacle not a circle"},           // the first radius's sign
    };
    for (const Fault& f : faults) {
        std::vector<uint8_t> bad = written;
        bad[f.offset] = f.value;
        const char* error = PathReadObstacleGrid(&read, bad.data(), bad.data() + bad.size());
        EXPECT_STREQ(error, f.error) << f.offset;
        EXPECT_EQ(read.cells.Count(), 0u);
    }
    EXPECT_STREQ(PathReadObstacleGrid(&read, written.data(), written.data() + written.size() - 1),
                 "obstacle grid cut short");
}

TEST(PathObstacle, GridsTheStoredFormCannotHoldFailTheBuild) {
    struct Case {
        uint32_t perCell;
        uint32_t cells;
        bool built;
    };
    // 17 x 17 cells of 1024 units; circles of radius 1 at cell centres stay in their cell.
    const float big[4] = {0, 0, 17 * 1024, 17 * 1024};
    const Case cases[] = {{255, 1, true}, {256, 1, false}, {255, 257, true}, {255, 258, false}};
    for (const Case& c : cases) {
        std::vector<PathObstacle> circles;
        for (uint32_t cell = 0; cell < c.cells; ++cell)
            for (uint32_t i = 0; i < c.perCell; ++i)
                circles.push_back({float(cell % 17) * 1024 + 512, float(cell / 17) * 1024 + 512, 1});
        if (c.cells == 258)
            circles.resize(65536);
        PathObstacleGrid grid;
        EXPECT_EQ(PathBuildObstacleGrid(big, uint32_t(circles.size()), circles.data(), &grid), c.built)
            << c.perCell << " x " << c.cells;
        EXPECT_EQ(grid.entries.Count(), c.built ? circles.size() : 0u);
    }
}

TEST(PathObstacle, AMovingCircleStopsAtTheFirstContact) {
    struct Case {
        const char* name;
        std::vector<PathObstacle> circles;
        Coord2f start, dir;
        float radius;
        float time;
        PathObstacle hit;
    };
    const float away = kInf;
    const Case cases[] = {
        {"overlapping and approaching", {{105, 100, 10}}, {100, 100}, {1, 0}, 5, 0, {105, 100, 10}},
        {"overlapping and moving away", {{105, 100, 10}}, {100, 100}, {-1, 0}, 5, away, {kInf, kInf, 0}},
        {"zero direction", {{105, 100, 10}}, {100, 100}, {0, 0}, 5, away, {kInf, kInf, 0}},
        {"the earlier contact wins", {{300, 100, 5}, {200, 100, 5}}, {100, 100}, {2, 0}, 5, 45, {200, 100, 5}},
        {"equal times: the first entry", {{200, 105, 5}, {200, 95, 5}}, {100, 100}, {1, 0}, 5,
         100 - std::sqrt(75.0f), {200, 105, 5}},
        {"a miss", {{200, 150, 5}}, {100, 100}, {1, 0}, 5, away, {kInf, kInf, 0}},
        // Cells are searched in the order the ray meets them.
        {"across cells", {{1500, 500, 10}}, {100, 500}, {1, 0}, 5, 1385, {1500, 500, 10}},
        {"from a cell border", {{1020, 500, 10}}, {1500, 500}, {-1, 0}, 5, 465, {1020, 500, 10}},
    };
    for (const Case& c : cases) {
        PathObstacleGrid grid = Build(c.circles);
        Coord2f centre = {1, 1};
        float radius = -1;
        float t = PathQueryObstacleGrid(grid, kRect, c.start, c.dir, c.radius, kRect, &centre, &radius);
        if (c.time == kInf)
            EXPECT_EQ(t, kInf) << c.name;
        else
            EXPECT_NEAR(t, c.time, 1e-3f) << c.name;
        EXPECT_EQ(centre.x, c.hit.x) << c.name;
        EXPECT_EQ(centre.y, c.hit.y) << c.name;
        EXPECT_EQ(radius, c.hit.radius) << c.name;
    }
    // Only the cells within the query rectangle are searched.
    PathObstacleGrid grid = Build({{1500, 500, 10}});
    const float left[4] = {0, 0, 1000, 2048};
    Coord2f centre;
    float radius;
    EXPECT_EQ(PathQueryObstacleGrid(grid, kRect, {100, 500}, {1, 0}, 5, left, &centre, &radius), kInf);

    // A stored circle far beyond the map, finite but squaring past the float range, is met
    // where it lies.
    const PathWriterCircle far = {1030, 6.6e24f, 4.6e19f};
    const std::vector<uint8_t> stored = PathWriterObstacleGrid({2, 2, {{far}, {far}, {far}, {far}}});
    PathObstacleGrid read;
    ASSERT_EQ(PathReadObstacleGrid(&read, stored.data(), stored.data() + stored.size()), nullptr);
    const float t = PathQueryObstacleGrid(read, kRect, {1030, 100}, {0, 1}, 5, kRect, &centre, &radius);
    EXPECT_FLOAT_EQ(t, float(6.6e24 - 4.6e19));
    EXPECT_EQ(centre.y, 6.6e24f);
}

// Through the path system: a chunk carrying the grid answers the map core's questions.
TEST(PathObstacle, TheChunksGridAnswersPointAndCollisionQueries) {
    PathWriterLayout layout = PathWriterCorridor();  // x 0..100, y 0..900
    layout.obstacles = {2, 1, {{{50, 450, 20}}, {}}};
    std::vector<uint8_t> chunk = PathWriterBloated(layout);
    CPath* path = PathImport(kPathObstacleGuid, uint32_t(chunk.size()), chunk.data(), nullptr);
    ASSERT_NE(path, nullptr);
    const float rect[4] = {0, 0, 2048, 1024};
    EXPECT_TRUE(PathIsPointOnMap(path, {55, 455, 0, 0}));
    EXPECT_FALSE(PathIsPointClear(path, rect, {55, 455, 0, 0}));
    EXPECT_TRUE(PathIsPointClear(path, rect, {50, 100, 0, 0}));
    Coord2f centre;
    float radius = 0;
    EXPECT_NEAR(PathQueryObstacle(path, rect, {50, 100, 0, 0}, {0, 10}, 5, 0, &centre, &radius), 32.5f, 1e-4f);
    EXPECT_EQ(centre.x, 50.0f);
    EXPECT_EQ(centre.y, 450.0f);
    EXPECT_EQ(radius, 20.0f);
    PathDestroy(path);
}

}  // namespace

}  // namespace PathObstacleTest_cpp
