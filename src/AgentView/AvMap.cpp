/*
 * Copies the map's mode and two words of its record once, so the getters answer from the copy and
 * don't follow a later change until AvMapInit runs again.
 */
#include "AgentView/AvMap.h"

#include "AgentView/AvCharQuery.h"
#include "Engine/Map/MapCore.h"

namespace {

constexpr uint32_t kNoMap = 2;

struct Snapshot {
    uint32_t kind = kNoMap;
    bool record = false;
    uint32_t flags = 0, word2 = 0;
};
Snapshot s_map;

}  // namespace

void AvMapInit() {
    s_map.kind = AvQueryMapMode();
    s_map.record = s_map.kind != kNoMap;
    s_map.flags = s_map.record ? AvQueryMapFlags() : 0;
    s_map.word2 = s_map.record ? AvQueryMapClass() : 0;
}

void AvMapShutdown() {
    // The default kind is 2, not 0, which would read as an outpost.
    s_map = {};
}

uint32_t AvMapGetKind() {
    return s_map.kind;
}

uint32_t AvMapGetMissionFlags() {
    return s_map.flags;
}

uint32_t AvMapGetMissionWord2() {
    return s_map.word2;
}

Coord3f AvMapGroundPoint(const Coord2f& point, uint32_t plane) {
    return {point.x, point.y, MapGetAltitude({point.x, point.y, plane, 0}, 1.0f)};
}
