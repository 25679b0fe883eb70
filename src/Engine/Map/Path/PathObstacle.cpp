/*
 * Sorts circular obstacles into a uniform cell grid over the map, writes and reads that grid as
 * bytes, and answers point and ray queries from it. Building and reading fill the same layout: a
 * flat entries array, with cells pointing at runs inside it and rows counted from the map's top.
 * Queries look only at cells under the point or along the ray, so they need the mapRect the grid
 * was built with. A failed build or read leaves the grid empty, and an empty grid reports no hit.
 */
#include "Engine/Map/Path/PathObstacle.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/Os/Assert.h"
#include "Engine/Services/GridWalk.h"

namespace {

// Extra reach when a circle is entered into cells, so that inside the map a ray passing within 100
// units of its rim crosses a cell that lists it.
constexpr float kMargin = 100.0f;
constexpr uint32_t kCellMax = 255;
constexpr uint32_t kStoredMax = 65535;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Rounds up so a partial cell at the edge counts. A negative or NaN extent gives 0, and a huge one
// saturates, which the build's size check then refuses.
uint32_t CellCount(float extent) {
    double cells = std::ceil(double(extent) / PATH_OBSTACLE_CELL);
    return cells > 0.0 ? MathTruncSaturate<uint32_t>(cells) : 0;
}

// Low byte first. Bits above 16 are dropped, which PutF32 relies on for its first half.
void Put16(TArray<uint8_t>* stream, uint32_t v) {
    stream->Append(uint8_t(v));
    stream->Append(uint8_t(v >> 8));
}

void PutF32(TArray<uint8_t>* stream, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    Put16(stream, v);
    Put16(stream, v >> 16);
}

uint32_t Get16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

float GetF32(const uint8_t* p) {
    uint32_t v = Get16(p) | Get16(p + 2) << 16;
    float f;
    memcpy(&f, &v, 4);
    return f;
}

// cells point into entries, so the two are emptied together.
void Clear(PathObstacleGrid* grid) {
    grid->cellsX = grid->cellsY = 0;
    grid->cells.SetCount(0, 0);
    grid->entries.SetCount(0, 0);
}

}  // namespace

bool PathBuildObstacleGrid(const float mapRect[4], uint32_t count, const PathObstacle* circles,
                           PathObstacleGrid* grid) {
    Clear(grid);
    const float x0 = mapRect[0], y0 = mapRect[1], x1 = mapRect[2], y1 = mapRect[3];
    const uint32_t cellsX = CellCount(x1 - x0), cellsY = CellCount(y1 - y0);
    // The counts are stored in 16 bits. The limit also keeps cellsX * cellsY within 32 bits.
    if (cellsX > kStoredMax || cellsY > kStoredMax)
        return false;
    // Each cell's list keeps its circles in insertion order.
    std::vector<std::vector<PathObstacle>> lists(size_t(cellsX) * cellsY);
    size_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PathObstacle& o = circles[i];
        // The radius test is negated so that NaN is skipped too.
        if (!(o.radius > 0.0f) || !std::isfinite(o.radius) || !std::isfinite(o.x) || !std::isfinite(o.y))
            continue;
        const float reach = o.radius + kMargin;
        const float left = MathMax(o.x - reach, x0), right = MathMin(o.x + reach, x1);
        const float bottom = MathMax(o.y - reach, y0), top = MathMin(o.y + reach, y1);
        // Nothing when the clipped rectangle is empty, or the circle lies outside the map.
        if (!(left < right) || !(bottom < top))
            continue;
        const uint32_t c0 = uint32_t(std::floor((left - x0) / PATH_OBSTACLE_CELL));
        // One past the last column. Measured in cells, a left of 0.5 and a right of 2.2 give c0 =
        // 0 and c1 = 3, so columns 0, 1 and 2.
        const uint32_t c1 = MathTruncSaturate<uint32_t>(std::ceil((right - x0) / PATH_OBSTACLE_CELL));
        // Rows are measured down from y1, so the circle's top gives the first row.
        const uint32_t r0 = uint32_t(std::floor((y1 - top) / PATH_OBSTACLE_CELL));
        const uint32_t r1 = MathTruncSaturate<uint32_t>(std::ceil((y1 - bottom) / PATH_OBSTACLE_CELL));
        for (uint32_t r = r0; r < r1 && r < cellsY; ++r) {
            for (uint32_t c = c0; c < c1 && c < cellsX; ++c) {
                std::vector<PathObstacle>& list = lists[c + size_t(r) * cellsX];
                // The stored form counts a cell's entries in a byte and all of them in 16 bits.
                if (list.size() == kCellMax || total == kStoredMax)
                    return false;
                list.push_back(o);
                ++total;
            }
        }
    }
    grid->cellsX = cellsX;
    grid->cellsY = cellsY;
    // Sized before the cells take pointers into it; a later resize could move the storage and
    // leave them dangling.
    grid->entries.SetCount(uint32_t(total), uint32_t(total));
    grid->cells.SetCount(cellsX * cellsY, cellsX * cellsY);
    uint32_t next = 0;
    for (size_t i = 0; i < lists.size(); ++i) {
        grid->cells[uint32_t(i)] = {uint32_t(lists[i].size()), grid->entries.Ptr() + next};
        for (const PathObstacle& o : lists[i])
            grid->entries[next++] = o;
    }
    return true;
}

// Three 16-bit numbers, then 3 bytes per cell (count and index of its first entry), then 12 bytes
// per circle; PathReadObstacleGrid expects this order. The limits in PathBuildObstacleGrid make
// the values fit these widths.
void PathWriteObstacleGrid(const PathObstacleGrid& grid, TArray<uint8_t>* stream) {
    Put16(stream, grid.cellsX);
    Put16(stream, grid.cellsY);
    Put16(stream, grid.entries.Count());
    for (const PathObstacleCell& cell : grid.cells) {
        stream->Append(uint8_t(cell.count));
        Put16(stream, uint32_t(cell.first - grid.entries.Ptr()));
    }
    for (const PathObstacle& o : grid.entries) {
        PutF32(stream, o.x);
        PutF32(stream, o.y);
        PutF32(stream, o.radius);
    }
}

// Returns null on success, otherwise a message with the grid emptied. Bytes after the grid are not
// looked at.
const char* PathReadObstacleGrid(PathObstacleGrid* grid, const uint8_t* at, const uint8_t* end) {
    Clear(grid);
    if (end - at < 6)
        return "obstacle grid cut short";
    const uint32_t cellsX = Get16(at), cellsY = Get16(at + 2), count = Get16(at + 4);
    at += 6;
    // 64 bits because 65535 x 65535 cells of 3 bytes exceed 32. The length is checked before the
    // arrays are sized and filled.
    const uint64_t cells = uint64_t(cellsX) * cellsY;
    if (uint64_t(end - at) < cells * 3 + uint64_t(count) * 12)
        return "obstacle grid cut short";
    grid->cellsX = cellsX;
    grid->cellsY = cellsY;
    grid->entries.SetCount(count, count);
    grid->cells.SetCount(uint32_t(cells), uint32_t(cells));
    for (uint32_t i = 0; i < cells; ++i, at += 3) {
        const uint32_t n = at[0], first = Get16(at + 1);
        // first + n may equal count: an empty cell after the last entry is stored with the total
        // as its index.
        if (first + n > count) {
            Clear(grid);
            return "obstacle cell past the entries";
        }
        grid->cells[i] = {n, grid->entries.Ptr() + first};
    }
    for (uint32_t i = 0; i < count; ++i, at += 12) {
        PathObstacle& o = grid->entries[i];
        o = {GetF32(at), GetF32(at + 4), GetF32(at + 8)};
        if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.radius) || o.radius < 0.0f) {
            Clear(grid);
            return "obstacle not a circle";
        }
    }
    return nullptr;
}

// One cell is enough, since a circle is listed in the map cells it covers. Points on the map's
// edge, NaN points and points exactly on a rim count as outside.
bool PathIsPointInObstacle(const PathObstacleGrid& grid, const float mapRect[4], Coord2f p) {
    if (!(mapRect[0] < p.x && p.x < mapRect[2] && mapRect[1] < p.y && p.y < mapRect[3]))
        return false;
    const float c = std::floor((p.x - mapRect[0]) / PATH_OBSTACLE_CELL);
    const float r = std::floor((mapRect[3] - p.y) / PATH_OBSTACLE_CELL);
    if (!(c < float(grid.cellsX)) || !(r < float(grid.cellsY)))
        return false;
    const PathObstacleCell& cell = grid.cells[uint32_t(c) + uint32_t(r) * grid.cellsX];
    for (uint32_t i = 0; i < cell.count; ++i) {
        const PathObstacle& o = cell.first[i];
        const float dy = p.y - o.y, dx = p.x - o.x;
        if (o.radius * o.radius > dy * dy + dx * dx)
            return true;
    }
    return false;
}

// Returns how far along direction, in multiples of its length, a disc of the given radius touches
// a circle: infinity for no hit, 0 when it already overlaps and is moving closer. The search ends
// after the first cell with a hit and takes the smallest value found there.
float PathQueryObstacleGrid(const PathObstacleGrid& grid, const float mapRect[4], Coord2f start, Coord2f direction,
                            float radius, const float queryRect[4], Coord2f* obstacleCenter, float* obstacleRadius) {
    *obstacleCenter = {kInfinity, kInfinity};
    *obstacleRadius = 0.0f;
    float best = kInfinity;
    // A zero direction would make the divisor a zero further down.
    if ((direction.x == 0.0f && direction.y == 0.0f) || !grid.cellsX || !grid.cellsY)
        return kInfinity;
    if (!(mapRect[0] < mapRect[2]) || !(mapRect[1] < mapRect[3]))
        return kInfinity;
    CGridWalk walk;
    const uint32_t counts[2] = {grid.cellsX, grid.cellsY};
    GridWalkInit(&walk, mapRect, counts);
    const float from[2] = {start.x, start.y}, dir[2] = {direction.x, direction.y};
    if (!GridWalkStartInRect(&walk, from, dir, queryRect))
        return kInfinity;
    // The circle's quadratic in double: stored obstacles far out (finite, but beyond any
    // map) square past the float range, and inf - inf would make the test meaningless.
    const double a = double(direction.x) * direction.x + double(direction.y) * direction.y;
    do {
        // The walk's cells match the grid's; rounding must not lead it past the last one.
        if (walk.cx >= grid.cellsX || walk.cy >= grid.cellsY)
            continue;
        const PathObstacleCell& cell = grid.cells[walk.cx + walk.cy * grid.cellsX];
        for (uint32_t i = 0; i < cell.count; ++i) {
            const PathObstacle& o = cell.first[i];
            const double dx = double(start.x) - o.x, dy = double(start.y) - o.y;
            const double g = dx * direction.x + dy * direction.y;
            // Comes before the overlap test, so a disc that already overlaps a circle may move
            // away from it.
            if (g >= 0.0)
                continue;  // not approaching
            const double reach = double(o.radius) + radius;
            const double d2 = dx * dx + dy * dy;
            if (d2 < reach * reach) {
                *obstacleCenter = {o.x, o.y};
                *obstacleRadius = o.radius;
                return 0.0f;
            }
            const double c = d2 - reach * reach;
            ASSERTMSG(c >= 0.0, "c >= 0");
            const double disc = g * g - a * c;
            // Zero is a mere graze and does not count as a hit.
            if (disc <= 0.0)
                continue;
            // The smaller root is where contact begins. Start (0,0), direction (1,0), radius 10
            // and a circle of radius 20 at (100,0) give g = -100, c = 10000 - 900 = 9100, disc =
            // 900 and t = 100 - 30 = 70.
            const auto t = float((-g - std::sqrt(disc)) / a);
            if (t < 0.0f || !(t < best))
                continue;
            best = t;
            *obstacleCenter = {o.x, o.y};
            *obstacleRadius = o.radius;
        }
        if (best != kInfinity)
            return best;
    } while (GridWalkNext(&walk));
    return best;
}
