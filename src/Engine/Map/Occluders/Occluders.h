// The map's occluders: quadrilaterals that hide what lies behind them. The set keeps them
// in a small sphere tree keyed by their centres, rebuilt lazily after changes; each view
// asks for those whose centre lies within OCCLUDER_QUERY_RANGE of the eye and hands their
// corners to the renderer as occlusion planes.
// Policies:
// - The chunk is downloaded data: any bound failure refuses the whole chunk (null).
// - The renderer reads four corners per occluder, so entries with another point count are
//   skipped at import (one Perf line per chunk), never handed on.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

struct COccluderSet;
struct HandleRec;

inline constexpr uint32_t OCCLUDERS_MAGIC = 0x46554342;  // "BCUF"
inline constexpr uint32_t OCCLUDERS_VERSION = 1;
inline constexpr float OCCLUDER_QUERY_RANGE = 20000.0f;

// The four corners of one occluder, in order around it.
struct OccluderQuad {
    float points[4][3];
};
static_assert(sizeof(OccluderQuad) == 48);

// An empty set (a map without the chunk).
COccluderSet* OccludersCreate();
// The set of an occluder chunk, or null when the chunk is malformed.
COccluderSet* OccludersImport(uint32_t bytes, const void* data);
// Frees the set and its occluders (null accepted).
void OccludersFree(COccluderSet* set);
// Adds an occluder; its index in the set's order.
uint32_t OccludersAdd(COccluderSet* set, const OccluderQuad& quad, uint32_t id);
// Appends the corners of every occluder whose centre is within range of point (tree
// order) and stores how many occluders were found.
void OccludersQuery(COccluderSet* set, const float point[3], TArray<OccluderQuad>* points, uint32_t* count);
// Appends the occluders' debug models (only while the debug flag is set; never in the client).
void OccludersAddDebugModels(COccluderSet* set, TArray<HandleRec*>* models);
// Occluder planes are not drawn in this build: logs so and changes nothing.
void OccludersToggleDebug(COccluderSet* set);

