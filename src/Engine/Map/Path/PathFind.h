// Point location and routes on the path maps. Locating walks a plane's query structure
// with the state's explicit stack (and, within 50 units, its visited-id set); a walk that
// takes 50,000 nodes gives up with a Perf line. The route search is an A* over the
// trapezoids of all planes, crossing shared edges and portals; the funnel walk then pulls
// the chain of trapezoids tight into positions, adding one position where the route crosses
// a portal side so every position carries its plane. Nothing is allocated per query beyond
// the state's pooled nodes and lists, and every query leaves them empty.
#pragma once

#include <cstdint>

#include "Engine/Map/Path/PathData.h"

// The trapezoid that holds the position on its plane, or null.
PathTrapezoid* PathFindTrapezoid(CPath* path, const PathPosition& position);
// A trapezoid within 50 units of the position (the nearest one met), or null.
PathTrapezoid* PathFindBufferTrapezoid(CPath* path, const PathPosition& position);
// Locates the position, moved onto the nearest boundary when only the buffered walk finds it.
PathTrapezoid* PathLocate(CPath* path, const PathPosition& position, PathPosition* located);
// Strictly between the top and bottom edges, on or inside the sides.
bool PathPointInTrapezoid(const PathPosition& position, const PathTrapezoid* trapezoid);
// 0 inside, else the squared distance to the nearest boundary point.
float PathTrapezoidDistanceSq(const PathPosition& position, const PathTrapezoid* trapezoid);

// The route from start to goal shorter than limit, as at most maxCount positions.
void PathSearch(CPath* path, const PathPosition& start, const PathPosition& goal, float limit, uint32_t maxCount,
                uint32_t* pathCount, PathPosition* pathArray);
// Pulls the reversed chain from the start's trapezoid to the goal's into positions.
void PathFind(CPath* path, const PathPosition& start, const PathPosition& goal, uint32_t maxCount,
              uint32_t* pathCount, PathPosition* pathArray);
