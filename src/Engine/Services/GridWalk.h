// Walks a segment or a ray cell by cell over a grid laid on a world rectangle (row 0 at the top
// edge, as in the partition). Used by the terrain and path-finding code to visit exactly the
// cells a line crosses. A step into the next row is tried before a step into the next column.
#pragma once

#include <cstdint>

struct CGridWalk {
    uint32_t limited = 0;
    uint32_t limit[4] = {};  // x0, y0, x1, y1 in cells, end exclusive
    float remaining = 0.0f;
    uint32_t nx = 0, ny = 0;
    float rect[4] = {};  // x0, y0, x1, y1
    float pos[2] = {};
    float dir[2] = {};
    uint32_t cx = 0, cy = 0;
    float edges[4][4] = {};  // top, bottom, left, right: start point and vector
    float w = 0.0f, h = 0.0f;
};

// A grid of counts[0] x counts[1] cells over the rectangle (x0, y0, x1, y1).
void GridWalkInit(CGridWalk* walk, const float rect[4], const uint32_t counts[2]);
// Starts the segment from..to; false when it meets no cell.
bool GridWalkStart(CGridWalk* walk, const float from[2], const float to[2]);
// Starts an endless ray limited to the cells of a rectangle; false when it meets none of them.
bool GridWalkStartInRect(CGridWalk* walk, const float from[2], const float direction[2], const float rect[4]);
// Steps into the next cell; false when the walk ends.
bool GridWalkNext(CGridWalk* walk);
// The current cell's x0, y0, x1, y1.
float* GridWalkGetCellRect(const CGridWalk* walk, float out[4]);
