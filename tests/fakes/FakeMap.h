// A flat map for agent tests: one plane without walls, circular obstacles answered
// analytically, straight walks and walking distances equal to straight distances. It
// replaces the agent module's path-map queries while installed.
#pragma once

#include <cstdint>
#include <vector>

struct FakeMapObstacle {
    float x;
    float y;
    float radius;
};

struct FakeMap {
    std::vector<FakeMapObstacle> obstacles;
    uint32_t pathPlane = ~uint32_t{0};  // a plane every walk ends on (~0: the start's)
    bool moveFails = false;             // walks toward a point get nowhere
    uint32_t collisionQueries = 0;      // queries asked so far
};

// Installs the flat map with no obstacles; Remove restores the map core's queries.
FakeMap& FakeMapInstall();
void FakeMapRemove();
