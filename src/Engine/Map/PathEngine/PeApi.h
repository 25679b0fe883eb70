// The outside path-finding library's mesh of a map (map chunk "PathEngine"), through the
// path-library plug-in: the ground altitude at a point, a move along a direction that
// slides once along the first wall it meets, and the shortest path between two points.
// Without the plug-in, or with an empty chunk, the object has no mesh and the map's own
// path maps answer every question. The plug-in's errors are logged at severity 2.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/MapWorld.h"

struct CPathEngine;

// An object without mesh (the chunk's create handler).
CPathEngine* PeCreate();
// The object with the chunk's mesh; null when the plug-in refuses the mesh. No data or
// no plug-in: an object without mesh.
CPathEngine* PeCreateFromData(uint32_t bytes, const void* data);
// Frees the object, its mesh and its hold on the plug-in.
void PeDestroy(CPathEngine* engine);
// Whether a mesh is loaded (the map then asks the mesh instead of its path maps).
bool PeHasMesh(const CPathEngine* engine);
// The ground altitude (z grows downward) at a point; false (and 0) off the mesh.
bool PeQueryAltitude(CPathEngine* engine, const MapPosition& point, float* altitude);
// A move from a point by the direction vector (its length is the distance): a straight
// leg and, unless mode stops at walls, one slide along the wall it met. At most maxCount
// positions (plane 0).
void PeFindPath(CPathEngine* engine, const MapPosition& from, const Coord2f& direction, uint32_t mode,
                uint32_t maxCount, uint32_t* count, MapPosition* positions);
// The shortest path between two points, at most maxCount of its positions (plane 0);
// flags and maxDistance do not change it. Returns 0.
uint32_t PeQueryCollision(CPathEngine* engine, const MapPosition& from, const MapPosition& to, uint32_t flags,
                          float maxDistance, uint32_t maxCount, uint32_t* count, MapPosition* positions);
