// The agent views' snapshot of the current map, taken when the views start: its kind
// (outpost, game map or none) and the words of its mission record that the views read.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"

// Takes the snapshot from the game's clients (AvApi.h's queries).
void AvMapInit();
// Forgets the snapshot: kind 2 (none), no record.
void AvMapShutdown();
// 0 outpost, 1 game map, 2 none.
uint32_t AvMapGetKind();
// Word 4 of the map's mission record (0 without one).
uint32_t AvMapGetMissionFlags();
// Word 2 of the map's mission record (0 without one).
uint32_t AvMapGetMissionWord2();
// The ground under (x, y) on a plane, as points on the ground are measured (parameter 1.0).
Coord3f AvMapGroundPoint(const Coord2f& point, uint32_t plane);
