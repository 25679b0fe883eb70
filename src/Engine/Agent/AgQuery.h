// The path-map queries the agent module asks while agents move: obstacles ahead, clear
// points, walking distances and short routes. They travel as one table so that tests can
// put a flat map with circular obstacles in place of the map core; the default table
// forwards to the current map.
#pragma once

#include "Engine/Agent/AgApi.h"

#include <cstdint>

struct AgMapOps {
    // Seconds until a circle moving from pos at velocity (units per second) first touches
    // a wall or obstacle inside rect (x0, y0, x1, y1 in map units), with that obstacle's
    // centre and radius; 0 when it touches now, HUGE_VAL when never.
    float (*queryCollision)(const AgentPoint& pos, const float velocity[2], float radius, const float rect[4],
                            float centre[2], float* obstacleRadius);
    // The point is free of walls and obstacles.
    bool (*isPointClear)(const AgentPoint& point);
    // Walking distance, capped at limit + 1 (straight: the straight line).
    float (*getPathDistance)(const AgentPoint& a, const AgentPoint& b, float limit, bool straight);
    // A walk from one point toward another: the points of at most maxCount (0: none).
    uint32_t (*findPath)(const AgentPoint& from, const AgentPoint& to, uint32_t maxCount, AgentPoint* points);
    // How far a walk from one point toward another gets within maxDistance: true with the
    // point reached, false when it gets nowhere.
    bool (*queryMove)(const AgentPoint& from, const AgentPoint& to, float maxDistance, AgentPoint* reached);
};

// Installs the queries; null restores the map core's.
void AgentSetMapOps(const AgMapOps* ops);
const AgMapOps& AgMapGetOps();
