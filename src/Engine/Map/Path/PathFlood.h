// The ground's path map from the terrain: every triangle of a grid laid over the heights is
// classed by slope and depth, the walkable ones are flooded from the map's start points,
// the flooded area's outlines are traced (walkable ground on their right), simplified so
// they never claim unwalkable ground, blunted at sharp spikes, and emitted as pathing
// segments of map 0. The segments are shuffled with a fixed seed, so every client builds
// the same trapezoid map from them. Also the tile map of the ground path map.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Path/PathBuild.h"

struct CPath;

// Triangle flag bits of the flood grid.
inline constexpr uint32_t TRI_BLOCKED = 0x01;
inline constexpr uint32_t TRI_STEEP = 0x02;
inline constexpr uint32_t TRI_REACHED = 0x04;
inline constexpr uint32_t TRI_OBSTACLE = 0x10;
inline constexpr uint32_t TRI_NEAR_OBSTACLE = 0x20;

// A vertex of a traced outline, with the flags of the triangle it came from.
struct OutlineVertex {
    float x, y;
    uint32_t flags;
};

// Blunts the sharp corners of a simplified closed outline (m vertices, the last a copy of the
// first) in place: a corner under 30 degrees, or under 45 beside a side of at most 136 units,
// moves along its longer side to the foot of the perpendicular from the other side's end and
// is rounded to whole units.
void PathFloodCutSpikes(OutlineVertex* outline, uint32_t m);

// Appends the ground's segments: heights are dims.x x dims.y samples from the map's top edge
// (z down), origin the map's left x and top y; obstacle points come in pairs, one segment
// each. A start point off the grid is skipped with a log line.
void PathFloodTerrain(uint32_t terrainClass, Coord2u dims, const float* heights, Coord2f origin, bool zeroFloor,
                      uint32_t startCount, const Coord2f* starts, uint32_t obstaclePointCount,
                      const Coord2f* obstaclePoints, TArray<PathSegment>* segments);
// Clears (to 0) every tile of the tile map (tileDims.x x tileDims.y bytes, row 0 at the map's
// top) that a trapezoid of path map 0 touches; origin is the map's left x and top y. Rows and
// columns beyond the map are left out.
void PathFloodTileMap(const CPath* path, Coord2f origin, Coord2u tileDims, uint8_t* tileMap);
