// Mission data of a map: three lists of start points and the two vectors of the loading
// screen. A chunk cut short keeps what was read before the cut.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t MAP_MISSION_SIGNATURE = 0x40010020;
constexpr uint8_t MAP_MISSION_VERSION = 10;
constexpr uint32_t MAP_MISSION_START_TYPES = 3;

struct MapMissionStart {
    float x;
    float y;
    float angle;  // radians
    uint32_t value;
};

struct MapMission {
    TArray<MapMissionStart> starts[MAP_MISSION_START_TYPES];
    float a[3];
    float b[3];
};

// One zeroed start point per list, A = (0, 0, -7000), B = (0, 1, 0).
void MapMissionInit(MapMission* mission);
// Reads a Mission chunk; false when its header or vectors are bad.
bool MapMissionImport(MapMission* mission, uint32_t bytes, const void* data);
// The two loading-screen vectors.
void MapMissionGetVectors(const MapMission* mission, float a[3], float b[3]);
// A start point, or null past the list's end.
const MapMissionStart* MapMissionGetStart(const MapMission* mission, uint32_t type, uint32_t index);
// The number of start points of a list.
uint32_t MapMissionGetStartCount(const MapMission* mission, uint32_t type);
