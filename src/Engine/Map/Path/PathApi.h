// Path-finding of a map: the path maps (planes) imported from the path chunk, with point
// location, route search and the walk along a direction over them, the obstacle grid and
// the debug drawing, the tile map, and the path-engine mesh. A Stripped chunk (start points
// and checksum) is expanded by building every plane and the obstacle grid here.
#pragma once

#include <cstdint>

#include "Engine/Map/MapWorld.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

struct CPath;
struct CPathEngine;
struct CTerrain;
struct CProps;
struct CZones;
struct MapCollision;
struct MapConversionState;
struct MsProgress;

// A vertex of the outlines the path builder reads (collision polygons among them).
struct PathVertex {
    float x;
    float y;
    float z;
    uint32_t reserved0;
    uint32_t flags;  // PATH_VERTEX_* bits
    uint32_t id;     // low 16 bits: the vertex id
};
static_assert(sizeof(PathVertex) == 24);

inline constexpr uint32_t PATH_VERTEX_LAST = 0x2;  // last vertex of its outline

// A new path system with its start points.
CPath* PathCreate(const uint32_t words[4], uint32_t startCount, const Coord2f* starts);
// The path system of a Bloated chunk, or null when it is corrupt.
CPath* PathImport(const uint32_t words[4], uint32_t bytes, const void* data, MsProgress* progress);
// Appends the Bloated chunk built from the map's terrain, collision shapes, props and ground
// cover for a Stripped one; false (logged) when it is corrupt or a plane cannot be built.
// The checksum record says whether the built records match the map's.
bool PathStrip(uint32_t terrainClass, MapConversionState* state, uint32_t flags, uint32_t bytes, const void* data,
               CTerrain* terrain, CProps* props, CZones* zones, MapCollision* collision, MsProgress* progress,
               TArray<uint8_t>* output);
// Frees the path system.
void PathDestroy(CPath* path);

// The prop index and layer of a prop layer plane (0xFFFFFFFF for the ground and, with two
// Perf lines, for a plane the map does not have).
void PathGetProp(CPath* path, uint32_t plane, uint32_t* prop, uint32_t* layer);
// The plane of a prop layer; 0 (the ground) when the map has none.
uint32_t PathGetPropMap(CPath* path, uint32_t prop, uint32_t layer);
// Switches a plane off (routes no longer enter it through portals) or on again.
void PathDisablePlane(CPath* path, uint32_t plane);
void PathEnablePlane(CPath* path, uint32_t plane);
// False when the map's stored checksum said the path data built here differs.
bool PathIsDataInSync(CPath* path);
// A route shorter than maxDistance from one position to another, as at most maxCount
// positions (the start not included, each with its plane; extra is 0).
void PathFindRoute(CPath* path, const MapPosition& from, const MapPosition& to, float maxDistance, uint32_t maxCount, uint32_t* count, MapPosition* positions);
// Whether a point lies on its plane's path map or within 50 units of it.
bool PathIsPointOnMap(CPath* path, const MapPosition& point);
// Whether a point lies on its plane's path map itself and in no obstacle.
bool PathIsPointClear(CPath* path, const float rect[4], const MapPosition& point);

// Switches the debug drawing (walls of the ground plane as quads 200 units high, obstacles
// as cylinders, in one colour) on, or off when it is on.
void PathToggleDebugDraw(CPath* path, uint32_t colour);
// Queues the debug model while the debug drawing is on.
void PathQueueDebugModels(CPath* path, MapModelList* models);
// The walk along a unit direction for reach units; mode 1 stops at the first wall, 0 slides
// along walls. At most maxCount positions, each with its plane (extra 0).
void PathFindDir(CPath* path, const MapPosition& from, const Coord2f& direction, float reach, uint32_t mode, uint32_t maxCount, uint32_t* count, MapPosition* positions);
// The time at which a circle moving from a position along move first touches an obstacle,
// with its centre and radius (+infinity and centre at +infinity when none).
float PathQueryObstacle(CPath* path, const float rect[4], const MapPosition& from, const Coord2f& move, float radius, uint32_t value, Coord2f* centre, float* obstacleRadius);
// The tile map of the map rectangle in 96-unit tiles (one byte per tile, nonzero blocked):
// the tiles under the ground's path map are 0.
void PathBuildTileMap(CPath* path, TArray<uint8_t>* tiles, Coord2u* dims);
