// Static obstacles of a map: circles (trees, rocks of the ground cover) kept in a grid of
// 1024-unit cells counted from the map rectangle's top-left corner, each cell holding a
// copy of every circle that comes within 100 units of it, so one cell answers a point and
// a ray needs no visited set. A moving circle's first contact time is found walking the
// cells its ray crosses and stops after the first cell with a contact.
// Stored form: u16 cellsX, u16 cellsY, u16 entry count; per cell u8 count and u16 first
// entry; then x, y, radius f32 per entry. A grid that does not fit that form fails the
// build; a stored grid whose cells name entries it does not have is refused.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

struct CPath;

inline constexpr float PATH_OBSTACLE_CELL = 1024.0f;

struct PathObstacle {
    float x;
    float y;
    float radius;
};

struct PathObstacleCell {
    uint32_t count;
    const PathObstacle* first;
};

struct PathObstacleGrid {
    uint32_t cellsX = 0;
    uint32_t cellsY = 0;
    TArray<PathObstacleCell> cells{8};  // column c, row r: c + r * cellsX
    TArray<PathObstacle> entries{8};    // every cell's entries, cell after cell
};

// Builds the grid over the map rectangle from circles (position and scaled radius); circles
// of radius 0, negative radius or more than radius + 100 units outside the map are left
// out. False (grid empty) when the grid does not fit its stored form (more than 255
// entries in a cell, 65,535 in all, or 65,535 cells a side).
bool PathBuildObstacleGrid(const float mapRect[4], uint32_t count, const PathObstacle* circles,
                           PathObstacleGrid* grid);
// Appends the stored form.
void PathWriteObstacleGrid(const PathObstacleGrid& grid, TArray<uint8_t>* stream);
// Reads the stored form from a record body; an error text when it is cut short or names
// entries it does not have, else null.
const char* PathReadObstacleGrid(PathObstacleGrid* grid, const uint8_t* at, const uint8_t* end);
// Whether the position lies strictly inside an obstacle (on the map border: never).
bool PathIsPointInObstacle(const PathObstacleGrid& grid, const float mapRect[4], Coord2f position);
// The time at which a circle moving from start along direction first touches an obstacle
// (its centre then at start + t * direction), searching the cells within queryRect;
// +infinity when none, 0 when it overlaps one and approaches it.
float PathQueryObstacleGrid(const PathObstacleGrid& grid, const float mapRect[4], Coord2f start, Coord2f direction,
                            float radius, const float queryRect[4], Coord2f* obstacleCenter, float* obstacleRadius);
