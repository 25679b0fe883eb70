// The map's world queries: altitude, ground, ray hits, walking distances, routes,
// collisions, point tests and line of sight. Each picks the owner that answers (terrain,
// props, path maps, the path-engine mesh or the sight data) and forwards, in a fixed order,
// adding the map's constants and fallbacks. All need the current map except MapIsCreated.
// Positions from servers reach these queries: a point outside the map is logged and
// answered, never fatal.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/MapWorld.h"

// Sight flag: the terrain blocks the line too.
inline constexpr uint32_t MAP_SIGHT_TERRAIN = 0x10;
inline constexpr float MAP_RAY_LENGTH = 25000.0f;
inline constexpr uint32_t MAP_PATH_DISTANCE_POINTS = 20;
inline constexpr float MAP_PATH_DISTANCE_SLACK = 500.0f;
inline constexpr float MAP_NO_MOVE = 1.1920929e-07f;  // 2^-23: a smaller squared move is none

// Whether a map is loaded and the line of sight, the two queries other subsystems take
// through a table (their tests script it); the defaults are the map's own.
struct MapOps {
    bool (*isCreated)();
    uint32_t (*querySight)(const Coord3f& from, const Coord3f& to, uint32_t flags, float* nearest, float limit);
};
// Installs the operations; null restores the map's own.
void MapSetOps(const MapOps* ops);
// Whether a map is loaded (works without one).
bool MapIsCreated();
// Nonzero when the segment from..to is blocked, with the nearest hit distance written;
// identical end points are never blocked and ask nothing.
uint32_t MapQuerySight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* nearest, float value);

// Altitude (z, pointing down) under a position for a reference height, and the normal
// (may be null); a point outside the map is logged and clamped just inside it.
bool MapQueryAltitude(const MapPosition& position, float reference, float* altitude, Coord3f* normal);
// MapQueryAltitude's altitude (0 when the terrain or mesh cannot answer).
float MapGetAltitude(const MapPosition& position, float reference);
// The terrain's altitude at (x, y); 0, logged, where the terrain cannot answer.
float MapGetTerrainAltitude(float x, float y, float reference);
// The ground profile under the segment start..end (x, y): points (x, y, z) in order from
// start to end, appended; false without a map or when the query fails.
bool MapQueryLine(const Coord2f& start, const Coord2f& end, TArray<Coord3f>* points);
// The ground normal under a circle.
void MapQueryGround(const MapPosition& position, float radius, Coord3f* normal);
// The nearest hit of a ray of MAP_RAY_LENGTH against props and terrain, with its plane.
bool MapQueryIntersect(const Coord3f& start, const Coord3f& direction, Coord3f* hit, uint32_t* plane);
// The terrain's hit nearer than *t (shrunk).
bool MapQueryTerrainIntersect(const Coord3f& start, const Coord3f& direction, float* t);
// Walking distance between two positions, capped at maxDistance + 1 (symmetric).
float MapGetPathDistance(const MapPosition& from, const MapPosition& to, float maxDistance, bool straight);
// Walks from a position along a direction vector (its length is the reach).
void MapFindPath(const MapPosition& from, const Coord2f& direction, uint32_t mode, uint32_t maxCount,
                 uint32_t* count, MapPosition* positions);
// A route to a target: straight when free, else searched.
uint32_t MapQueryMove(const MapPosition& from, const MapPosition& to, float maxDistance, uint32_t maxCount,
                      uint32_t* count, MapPosition* positions);
// The first obstacle met by a moving circle, with its centre and radius.
float MapQueryCollision(const MapPosition& position, const Coord2f& move, float radius, uint32_t value,
                        Coord2f* obstacleCentre, float* obstacleRadius);
// The surface under a position, for footsteps and effects: a prop layer's from its model's
// file flags (28, 40, 12 or 0), the ground's from its tile's type bits (4 when they are 0);
// 0 where there is no tile or no model.
uint32_t MapGetSurfaceKind(const MapPosition& position);
// The terrain's tile colours (one RGB 565 value per tile texture) and their count.
const uint16_t* MapGetTerrainTexData(uint32_t* count);
bool MapIsPointClear(const MapPosition& position);
bool MapIsPointOnPathMap(const MapPosition& position);
