// Path-map queries of the agent module: see AgQuery.h.
#include "Engine/Agent/AgQuery.h"

#include "Engine/Map/MapCore.h"

#include <algorithm>
#include <cmath>

namespace {

MapPosition ToMap(const AgentPoint& p) {
    return {p.x, p.y, p.plane, p.extra};
}

AgentPoint FromMap(const MapPosition& p) {
    return {p.x, p.y, p.plane, p.extra};
}

// Without a map (agents are made before the map, or a test has none) the world is an open
// plane: nothing collides, every point is clear and every walk is straight.
float QueryCollision(const AgentPoint& pos, const float velocity[2], float radius, const float[4], float centre[2],
                     float* obstacleRadius) {
    if (!MapIsCreated())
        return static_cast<float>(HUGE_VAL);
    // The map core searches its own rectangle.
    Coord2f c{};
    float t = MapQueryCollision(ToMap(pos), {velocity[0], velocity[1]}, radius, 0, &c, obstacleRadius);
    centre[0] = c.x;
    centre[1] = c.y;
    return t;
}

bool IsPointClear(const AgentPoint& point) {
    return !MapIsCreated() || MapIsPointClear(ToMap(point));
}

float GetPathDistance(const AgentPoint& a, const AgentPoint& b, float limit, bool straight) {
    if (!MapIsCreated())
        return std::min(std::hypot(a.x - b.x, a.y - b.y), limit + 1);
    return MapGetPathDistance(ToMap(a), ToMap(b), limit, straight);
}

uint32_t FindPath(const AgentPoint& from, const AgentPoint& to, uint32_t maxCount, AgentPoint* points) {
    if (!MapIsCreated()) {
        if (!maxCount)
            return 0;
        points[0] = to;
        return 1;
    }
    MapPosition found[8];
    uint32_t count = 0;
    maxCount = maxCount < 8 ? maxCount : 8;
    MapFindPath(ToMap(from), {to.x - from.x, to.y - from.y}, 0, maxCount, &count, found);
    for (uint32_t i = 0; i < count; ++i)
        points[i] = FromMap(found[i]);
    return count;
}

bool QueryMove(const AgentPoint& from, const AgentPoint& to, float maxDistance, AgentPoint* reached) {
    if (!MapIsCreated()) {
        *reached = to;
        return true;
    }
    MapPosition found[1];
    uint32_t count = 0;
    MapQueryMove(ToMap(from), ToMap(to), maxDistance, 1, &count, found);
    if (!count)
        return false;
    *reached = FromMap(found[0]);
    return true;
}

constexpr AgMapOps MAP_CORE_OPS = {QueryCollision, IsPointClear, GetPathDistance, FindPath, QueryMove};
const AgMapOps* s_ops = &MAP_CORE_OPS;

}  // namespace

void AgentSetMapOps(const AgMapOps* ops) {
    s_ops = ops ? ops : &MAP_CORE_OPS;
}

const AgMapOps& AgMapGetOps() {
    return *s_ops;
}
