// The flat test map: see FakeMap.h.
#include "fakes/FakeMap.h"

#include "Engine/Agent/AgQuery.h"

#include <cmath>

namespace {

FakeMap s_map;

// Seconds until a circle of radius r at p moving at v touches the obstacle: 0 when it
// overlaps already and moves further in, HUGE_VAL when it never does.
double TimeToObstacle(const FakeMapObstacle& o, const AgentPoint& p, const float v[2], float r) {
    // Solves |o - v*t| = d for t, with o the vector to the obstacle and d the summed radii: a*t*t
    // - 2*closing*t + c = 0. With p at the origin, v (4, 0), r 1 and an obstacle of radius 2 at
    // (10, 0), closing is 40, c 91, a 16 and disc 144, so t = (40 - 12) / 16 = 1.75.
    double ox = static_cast<double>(o.x) - p.x;
    double oy = static_cast<double>(o.y) - p.y;
    double d = static_cast<double>(r) + o.radius;
    double closing = ox * v[0] + oy * v[1];  // > 0: moving toward the centre
    double c = ox * ox + oy * oy - d * d;
    // Returning here also keeps a above 0 for the division below, since a zero velocity gives
    // closing 0.
    if (closing <= 0)
        return HUGE_VAL;
    if (c <= 0)
        return 0;
    double a = static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1];
    double disc = closing * closing - a * c;
    if (disc < 0)
        return HUGE_VAL;
    return (closing - std::sqrt(disc)) / a;
}

float QueryCollision(const AgentPoint& pos, const float velocity[2], float radius, const float rect[4], float centre[2],
                     float* obstacleRadius) {
    ++s_map.collisionQueries;
    double best = HUGE_VAL;
    for (const FakeMapObstacle& o : s_map.obstacles) {
        // The rect is tested against the obstacle's centre, edges included; the radius plays no
        // part.
        if (o.x < rect[0] || o.y < rect[1] || o.x > rect[2] || o.y > rect[3])
            continue;
        double t = TimeToObstacle(o, pos, velocity, radius);
        // Strict, so of two equal times the obstacle listed first wins. Without a hit the outputs
        // keep their old values.
        if (t < best) {
            best = t;
            centre[0] = o.x;
            centre[1] = o.y;
            *obstacleRadius = o.radius;
        }
    }
    return best == HUGE_VAL ? static_cast<float>(HUGE_VAL) : static_cast<float>(best);
}

bool IsPointClear(const AgentPoint& point) {
    for (const FakeMapObstacle& o : s_map.obstacles)
        if (std::hypot(point.x - o.x, point.y - o.y) < o.radius)
            return false;
    return true;
}

float GetPathDistance(const AgentPoint& a, const AgentPoint& b, float limit, bool) {
    float d = std::hypot(a.x - b.x, a.y - b.y);
    // Distances are capped at limit + 1: with limit 100, 250 becomes 101 while 100.5 stays 100.5.
    return d < limit + 1 ? d : limit + 1;
}

uint32_t FindPath(const AgentPoint& from, const AgentPoint& to, uint32_t maxCount, AgentPoint* points) {
    if (!maxCount)
        return 0;
    // The path is the destination alone; the start is not included.
    points[0] = {to.x, to.y, s_map.pathPlane == ~uint32_t{0} ? from.plane : s_map.pathPlane, 0};
    return 1;
}

bool QueryMove(const AgentPoint&, const AgentPoint& to, float, AgentPoint* reached) {
    if (s_map.moveFails)
        return false;
    *reached = to;
    return true;
}

constexpr AgMapOps FAKE_OPS = {QueryCollision, IsPointClear, GetPathDistance, FindPath, QueryMove};

}  // namespace

FakeMap& FakeMapInstall() {
    // The reference handed out is to this static map, so a later Install or Remove clears the
    // script behind it.
    s_map = FakeMap{};
    AgentSetMapOps(&FAKE_OPS);
    return s_map;
}

void FakeMapRemove() {
    AgentSetMapOps(nullptr);
    s_map = FakeMap{};
}
