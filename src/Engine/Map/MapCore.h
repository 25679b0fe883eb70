// The map core's queries that other subsystems use: whether a map is loaded and the
// line of sight through it. Until the map loader exists no map is loaded and nothing
// blocks a line; the loader (and tests) install their operations table.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// Sight flag: the terrain blocks the line too.
inline constexpr uint32_t MAP_SIGHT_TERRAIN = 0x10;

struct MapOps {
    bool (*isCreated)();
    // Nonzero when the segment is blocked, with the nearest hit value in *nearest.
    uint32_t (*querySight)(const Coord3f& from, const Coord3f& to, uint32_t flags, float* nearest, float limit);
};

// Installs the map's operations; null restores "no map".
void MapSetOps(const MapOps* ops);
// Whether a map is loaded.
bool MapIsCreated();
// Nonzero when the segment from..to is blocked, with the nearest hit value written;
// identical end points are never blocked.
uint32_t MapQuerySight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* nearest, float limit);
