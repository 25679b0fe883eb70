// Sight data of a map (what blocks a line of sight). Minimal body until sight lands: an
// empty sight object; imports keep no data and strips copy the chunk.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"

#include "Base/Rtl/Array.h"

struct CSight;
struct CProps;
struct CZones;
struct MapConversionState;
struct MsProgress;

// New empty sight data for the parameters' four words and the map's rectangle.
CSight* StCreate(const uint32_t words[4], const float rect[4]);
// The sight data of a Bloated chunk, or null when it is corrupt.
CSight* StImport(const uint32_t words[4], const float rect[4], uint32_t bytes, const void* data);
// Appends the chunk's converted form; false when it is corrupt.
bool StStrip(MapConversionState* state, uint32_t flags, uint32_t bytes, const void* data, CProps* props,
             CZones* zones, MsProgress* progress, TArray<uint8_t>* output);
// Frees the sight data.
void StDestroy(CSight* sight);

// Minimal bodies until the subsystem lands.
// Nonzero when solid placements block the segment (nearest hit in *distance): nothing yet.
uint32_t StQuery(CSight* sight, const Coord3f& from, const Coord3f& to, uint32_t flags, float* distance, float value);
