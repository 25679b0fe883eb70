/*
 * Answers altitude, ray, walking, collision and sight questions about the current map. The map is
 * fetched anew on each call and the work goes through two function tables, W() and
 * MapGetPartOps(). The one variable kept here is s_ops, which lets other code replace the loaded
 * test and the sight query. A path-engine mesh, when there is one, answers altitudes, direction
 * walks and moves ahead of the terrain and path maps. Plane 0 means the terrain and other planes
 * mean prop layers. As z points down, the smaller of two altitudes is the higher surface.
 */
#include "Engine/Map/MapCore.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapParts.h"
#include "Engine/Map/Path/PathApi.h"

namespace {

const MapWorldOps& W() {
    return *MapGetWorldOps();
}

CMap* Need() {
    CMap* map = MapGet();
    ASSERTMSG(map, "map");
    return map;
}

bool IsCreated() {
    return MapGet() != nullptr;
}

// Without a map nothing blocks (the sound environment may ask before one is loaded).
uint32_t QuerySight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* distance, float value) {
    CMap* map = MapGet();
    if (!map)
        return 0;
    const MapWorldOps& w = W();
    uint32_t blocked = w.stQuery(map->sight, from, to, flags, distance, value);
    if (flags & MAP_SIGHT_TERRAIN) {
        float t;
        // The distance is compared only if the sight data already blocked the line, because it may
        // not have been written otherwise. With a sight hit at 40, a terrain hit at 25 replaces
        // it, while one at 60 leaves 40 in place.
        if (w.trnQuerySegment(map->terrain, from, to, &t) && (!blocked || t < *distance)) {
            *distance = t;
            return 1;
        }
    }
    return blocked;
}

constexpr MapOps kMapOps = {IsCreated, QuerySight};
const MapOps* s_ops = &kMapOps;

void LogOutside(float x, float y, uint32_t plane, const float rect[4]) {
    LogMsgAnsi(LOG_TYPE_ERROR, "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)", double(x),
               double(y), plane, double(rect[0]), double(rect[1]), double(rect[2]), double(rect[3]));
}

float Distance2(float ax, float ay, float bx, float by) {
    float dx = ax - bx, dy = ay - by;
    return dx * dx + dy * dy;
}

// Whether a comes first in the canonical order: higher plane, then higher y, then higher x.
bool First(const MapPosition& a, const MapPosition& b) {
    if (a.plane != b.plane)
        return a.plane > b.plane;
    if (a.y != b.y)
        return a.y > b.y;
    return a.x > b.x;
}

}  // namespace

void MapSetOps(const MapOps* ops) {
    // The pointer is kept and the table is not copied, so an installed table must stay alive until
    // another one, or null, takes its place.
    s_ops = ops ? ops : &kMapOps;
}

bool MapIsCreated() {
    return s_ops->isCreated();
}

uint32_t MapQuerySight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* nearest, float value) {
    if (from.x == to.x && from.y == to.y && from.z == to.z)
        return 0;
    return s_ops->querySight(from, to, flags, nearest, value);
}

bool MapQueryAltitude(const MapPosition& position, float reference, float* altitude, Coord3f* normal) {
    CMap* map = Need();
    const MapWorldOps& w = W();
    if (MapGetPartOps()->peHasMesh(map->pathEngine)) {
        // Straight up is (0, 0, -1) because z points down. The mesh branch gets the position as
        // given, without the clamping done below for the terrain.
        if (normal)
            *normal = {0.0f, 0.0f, -1.0f};
        float a = 0.0f;
        bool found = w.peQueryAltitude(map->pathEngine, position, &a);
        if (altitude)
            *altitude = found ? a : 0.0f;
        return found;
    }
    const float* rect = map->parameters.rect;
    float x = position.x, y = position.y;
    // Written as a negated "inside" test so that a NaN coordinate, which fails every comparison,
    // also counts as outside.
    if (!(x >= rect[0] && x <= rect[2] && y >= rect[1] && y <= rect[3])) {
        LogOutside(x, y, position.plane, rect);
        // The margin is one unit, or the map's whole extent when that is smaller. On a map from 0
        // to 100, x = 150 becomes 99 and x = -5 becomes 1.
        float mx = std::min(1.0f, rect[2] - rect[0]), my = std::min(1.0f, rect[3] - rect[1]);
        x = std::min(std::max(x, rect[0] + mx), rect[2] - mx);
        y = std::min(std::max(y, rect[1] + my), rect[3] - my);
        // NaN passes through the min and max above unchanged, so it is replaced by the lower
        // clamped edge here.
        if (std::isnan(x))
            x = rect[0] + mx;
        if (std::isnan(y))
            y = rect[1] + my;
    }
    float a = 0.0f;
    bool found = MapGetPartOps()->trnQueryAltitude(map->terrain, {x, y, reference}, &a, normal);
    if (!found)
        a = 0.0f;
    if (altitude)
        *altitude = a;
    if (position.plane == 0)
        return found;
    if (normal)
        *normal = {0.0f, 0.0f, -1.0f};
    if (!altitude)
        return found;
    uint32_t prop = 0, layer = 0;
    // On a prop layer the terrain result is an intermediate one: its altitude is the z handed to
    // the prop query, and a terrain miss simply leaves 0 there.
    w.pathGetProp(map->path, position.plane, &prop, &layer);
    float propAltitude = 0.0f;
    // When the prop cannot answer, the result is false but *altitude still holds the terrain's
    // value, which MapGetAltitude then returns. Otherwise the higher surface wins: terrain at -10
    // and prop at -25 give -25.
    if (!w.prQueryAltitude(map->props, prop, layer, {x, y, a}, reference, &propAltitude))
        return false;
    *altitude = std::min(a, propAltitude);
    return true;
}

float MapGetAltitude(const MapPosition& position, float reference) {
    float altitude = 0.0f;
    MapQueryAltitude(position, reference, &altitude, nullptr);
    return altitude;
}

float MapGetTerrainAltitude(float x, float y, float reference) {
    CMap* map = Need();
    float altitude = 0.0f;
    if (!MapGetPartOps()->trnQueryAltitude(map->terrain, {x, y, reference}, &altitude, nullptr)) {
        LogOutside(x, y, 0, map->parameters.rect);
        return 0.0f;
    }
    return altitude;
}

void MapQueryGround(const MapPosition& position, float radius, Coord3f* normal) {
    CMap* map = Need();
    if (position.plane) {
        *normal = {0.0f, 0.0f, -1.0f};
        return;
    }
    W().trnQueryGround(map->terrain, {position.x, position.y, radius}, normal);
}

bool MapQueryIntersect(const Coord3f& start, const Coord3f& direction, Coord3f* hit, uint32_t* plane) {
    CMap* map = Need();
    const MapWorldOps& w = W();
    float t = MAP_RAY_LENGTH;
    uint32_t prop = 0, layer = 0;
    bool hitProp = w.prIntersectRay(map->props, start, direction, &t, &prop, &layer);
    if (hitProp)
        *plane = w.pathGetPropMap(map->path, prop, layer - 1);
    // Both tests share t, so after a prop hit the terrain has to be nearer to count. This is why a
    // terrain hit may overwrite the plane without another comparison.
    bool hitTerrain = MapGetPartOps()->trnQueryIntersect(map->terrain, start, direction, &t);
    if (hitTerrain)
        *plane = 0;
    if (!hitProp && !hitTerrain) {
        *plane = 0;
        *hit = {0.0f, 0.0f, 0.0f};
        return false;
    }
    *hit = {start.x + direction.x * t, start.y + direction.y * t, start.z + direction.z * t};
    return true;
}

bool MapQueryTerrainIntersect(const Coord3f& start, const Coord3f& direction, float* t) {
    return MapGetPartOps()->trnQueryIntersect(Need()->terrain, start, direction, t);
}

float MapGetPathDistance(const MapPosition& from, const MapPosition& to, float maxDistance, bool straight) {
    CMap* map = Need();
    // Both ends are put in the same order whichever way the caller passes them, so the search runs
    // in one direction and the distance is symmetric. Between planes 0 and 2 it starts from the
    // end on plane 2.
    const MapPosition& a = First(from, to) ? from : to;
    const MapPosition& b = First(from, to) ? to : from;
    float d2 = Distance2(a.x, a.y, b.x, b.y);
    float distance;
    if ((a.plane == b.plane && d2 <= 1.0f) || straight) {
        distance = std::sqrt(d2);
    } else {
        MapPosition points[MAP_PATH_DISTANCE_POINTS];
        uint32_t count = 0;
        // The search may go past the limit by the slack: a maxDistance of 1000 searches to 1500,
        // yet the result is capped at 1001. That same 1001 reports that no route was found.
        W().pathFindRoute(map->path, a, b, maxDistance + MAP_PATH_DISTANCE_SLACK, MAP_PATH_DISTANCE_POINTS, &count,
                          points);
        if (!count)
            return maxDistance + 1.0f;
        distance = 0.0f;
        const MapPosition* last = &a;
        for (uint32_t i = 0; i < count; ++i) {
            distance += std::sqrt(Distance2(last->x, last->y, points[i].x, points[i].y));
            last = &points[i];
        }
        // Closes the gap from the last route point to the target; it adds nothing when the route
        // already ends there.
        distance += std::sqrt(Distance2(last->x, last->y, b.x, b.y));
    }
    return std::min(distance, maxDistance + 1.0f);
}

void MapFindPath(const MapPosition& from, const Coord2f& direction, uint32_t mode, uint32_t maxCount,
                 uint32_t* count, MapPosition* positions) {
    ASSERTMSG(maxCount, "maxCount");
    ASSERTMSG(count, "pathCount");
    ASSERTMSG(positions, "pathArray");
    CMap* map = Need();
    const MapWorldOps& w = W();
    if (MapGetPartOps()->peHasMesh(map->pathEngine)) {
        w.peFindPath(map->pathEngine, from, direction, mode, maxCount, count, positions);
    } else {
        float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
        if (length == 0.0f) {
            *count = 1;
            positions[0] = from;
        } else {
            // The direction must be a unit vector, hence the zero test above. A vector of (3, 4)
            // becomes (0.6, 0.8) with a reach of 5.5.
            w.pathFindDir(map->path, from, {direction.x / length, direction.y / length}, length + 0.5f, mode,
                          maxCount, count, positions);
        }
    }
    ASSERTMSG(*count <= maxCount, "*pathCount <= maxCount");
}

uint32_t MapQueryMove(const MapPosition& from, const MapPosition& to, float maxDistance, uint32_t maxCount,
                      uint32_t* count, MapPosition* positions) {
    CMap* map = Need();
    const MapWorldOps& w = W();
    float d2 = Distance2(from.x, from.y, to.x, to.y);
    if (d2 <= MAP_NO_MOVE) {
        *count = 0;
        if (maxCount)
            positions[(*count)++] = to;
        return 0;
    }
    if (MapGetPartOps()->peHasMesh(map->pathEngine))
        return w.peQueryCollision(map->pathEngine, from, to, 0, maxDistance, maxCount, count, positions);
    float d = std::sqrt(d2);
    *count = 0;
    w.pathFindDir(map->path, from, {(to.x - from.x) / d, (to.y - from.y) / d}, d + 0.5f, 1, maxCount, count,
                  positions);
    if (*count) {
        MapPosition& last = positions[*count - 1];
        // The straight walk counts only if it got at least as far as the target, ended on the
        // target's plane and the target itself is clear. Its end point, which may lie up to half a
        // unit beyond, is then moved back onto the target. Otherwise the search below overwrites
        // the array.
        if (std::sqrt(Distance2(from.x, from.y, last.x, last.y)) >= d && last.plane == to.plane &&
            w.pathIsPointClear(map->path, map->parameters.rect, to)) {
            last = to;
            // Drops earlier points that already sit on the target, so the path does not end in
            // steps of zero length.
            while (*count > 1 && positions[*count - 2].x == to.x && positions[*count - 2].y == to.y) {
                positions[*count - 2] = positions[*count - 1];
                --*count;
            }
            return 0;
        }
    }
    w.pathFindRoute(map->path, from, to, maxDistance, maxCount, count, positions);
    return 0;
}

float MapQueryCollision(const MapPosition& position, const Coord2f& move, float radius, uint32_t value,
                        Coord2f* obstacleCentre, float* obstacleRadius) {
    ASSERTMSG(obstacleCentre, "obstacleCenter");
    ASSERTMSG(obstacleRadius, "obstacleRadius");
    CMap* map = Need();
    return W().pathQueryObstacle(map->path, map->parameters.rect, position, move, radius, value, obstacleCentre,
                                 obstacleRadius);
}

uint32_t MapGetSurfaceKind(const MapPosition& position) {
    CMap* map = Need();
    const MapWorldOps& w = W();
    uint32_t kind = 0;
    if (position.plane) {
        uint32_t prop = 0, layer = 0;
        w.pathGetProp(map->path, position.plane, &prop, &layer);
        uint32_t flags = 0;
        if (!w.prGetPropModelFlags(map->props, prop, &flags))
            return 0;
        // The order decides when several flags are set: 0x100 comes before 0x10, and 0x10 before
        // 0x80. Flags of 0x90 therefore give 40.
        return flags & 0x100 ? 28 : flags & 0x10 ? 40 : flags & 0x80 ? 12 : 0;
    }
    if (!w.trnGetTileKind(map->terrain, {position.x, position.y, 0.0f}, &kind))
        return 0;
    // Bits 2 to 5 hold the type: a tile value of 0x2B gives 0x28, which is 40.
    kind &= 0x3C;
    return kind ? kind : 4;
}

const uint16_t* MapGetTerrainTexData(uint32_t* count) {
    return W().trnGetTexData(Need()->terrain, count);
}

bool MapIsPointClear(const MapPosition& position) {
    CMap* map = Need();
    return W().pathIsPointClear(map->path, map->parameters.rect, position);
}

bool MapIsPointOnPathMap(const MapPosition& position) {
    return W().pathIsPointOnMap(Need()->path, position);
}
