// Small polygon operations for the environment's zone polygons: a point test by winding number
// and a bounding circle. Polygons are arrays of (x, y) pairs, open (the first point is not repeated).
#pragma once

#include <cstdint>

// Whether the point lies inside (nonzero winding number; points too near an edge to resolve count as outside it).
bool PolyContainsPoint(const float point[2], const float* polygon, uint32_t count);
// The mean of the vertices and the largest squared distance of a vertex from it; count >= 1.
void PolyGetCentre(const float* polygon, uint32_t count, float centre[2], float* radiusSquared);
