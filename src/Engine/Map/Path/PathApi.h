// Path-finding data of a map: the path maps built from terrain, props and collision
// outlines, and the path-engine mesh. Minimal body until path-finding lands: empty path
// and mesh objects (no mesh is ever loaded); imports keep no data and strips copy the chunk.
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
// Appends the chunk's converted form; false when it is corrupt.
bool PathStrip(uint32_t level, MapConversionState* state, uint32_t flags, uint32_t bytes, const void* data,
               CTerrain* terrain, CProps* props, CZones* zones, MapCollision* collision, MsProgress* progress,
               TArray<uint8_t>* output);
// Frees the path system.
void PathDestroy(CPath* path);

// An empty path-engine object.
CPathEngine* PeCreate();
// The object with the chunk's mesh, or null when it is corrupt.
CPathEngine* PeCreateFromData(uint32_t bytes, const void* data);
// Frees the object.
void PeDestroy(CPathEngine* engine);
// Whether a mesh is loaded (the map then asks the mesh instead of its path maps).
bool PeHasMesh(const CPathEngine* engine);

// Minimal bodies until the subsystem lands.
// Queues the debug models: none.
void PathQueueDebugModels(CPath* path, MapModelList* models);
// The prop and layer of a prop layer plane.
void PathGetProp(CPath* path, uint32_t plane, uint32_t* prop, uint32_t* layer);
// The path map plane of a prop layer: none (0).
uint32_t PathGetPropMap(CPath* path, uint32_t prop, uint32_t layer);
// A route: nothing blocks, so the target alone.
void PathFindRoute(CPath* path, const MapPosition& from, const MapPosition& to, float maxDistance, uint32_t maxCount, uint32_t* count, MapPosition* positions);
// A straight walk: nothing blocks, so the point at reach.
void PathFindDir(CPath* path, const MapPosition& from, const Coord2f& direction, float reach, uint32_t mode, uint32_t maxCount, uint32_t* count, MapPosition* positions);
// Whether a point is free: inside the rectangle.
bool PathIsPointClear(CPath* path, const float rect[4], const MapPosition& point);
// Whether a point lies on a path map: plane 0 always.
bool PathIsPointOnMap(CPath* path, const MapPosition& point);
// The first obstacle met by a moving circle: none (the whole move, 1).
float PathQueryObstacle(CPath* path, const float rect[4], const MapPosition& from, const Coord2f& move, float radius, uint32_t value, Coord2f* centre, float* obstacleRadius);
// Altitude on the mesh.
bool PeQueryAltitude(CPathEngine* engine, const MapPosition& point, float* altitude);
// A walk on the mesh: the start.
void PeFindPath(CPathEngine* engine, const MapPosition& from, const Coord2f& direction, uint32_t mode, uint32_t maxCount, uint32_t* count, MapPosition* positions);
// A move on the mesh: the target.
uint32_t PeQueryCollision(CPathEngine* engine, const MapPosition& from, const MapPosition& to, uint32_t flags, float maxDistance, uint32_t maxCount, uint32_t* count, MapPosition* positions);
// The tile map of the path maps (one byte per tile, nonzero blocked): 4 x 4 free tiles.
void PathBuildTileMap(CPath* path, TArray<uint8_t>* tiles, Coord2u* dims);
