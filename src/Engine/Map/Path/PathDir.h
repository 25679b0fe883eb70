// The walk along a direction over the path maps: a point runs straight across trapezoids
// and through portals onto other planes; at a wall it either stops or slides along the
// wall for the rest of the distance, turning corners that still lead on, leaving the wall
// when the direction points away from it and stopping where the wall turns back. Every
// loop is bounded (500 crossings, barriers or cycles, 20 attempts for one next barrier); a
// reached bound fails the walk with one Perf line per process run. Stored data that does
// not fit (two edges meant to touch that do not) fails the walk like a reached bound, and a
// portal without a partner is a wall.
#pragma once

#include <cstdint>

#include "Engine/Map/Path/PathData.h"

// Walks from start along the unit direction for distance; at most maxCount positions are
// written. 1 on success (an unlocatable start: no positions), 0 on failure (count 0).
// mapRect (x0, y0, x1, y1) limits the end position to the map grown by 1024; null: no limit.
uint32_t PathDirWalk(CPath* path, const PathPosition& start, Coord2f direction, float distance, uint32_t stopAtWall,
                     uint32_t maxCount, uint32_t* count, PathPosition* positions, const float* mapRect);
// The current map's rectangle for the walk, or null without a map.
const float* PathDirMapRect(float rect[4]);
// Whether a trapezoid's edge at height a meets its neighbour's facing edge at height b. The
// build decides heights within 0.01 in double precision and the records keep them as floats,
// each rounded by up to half a float step, so neighbours it made touching may lie that much
// more than 0.01 apart.
bool PathDirEdgesMeet(float a, float b);
