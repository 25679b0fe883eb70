// Ground-cover zones of a map. Minimal body until ground cover lands: an empty zones
// object; imports keep no data and strips copy the chunk.
#pragma once

#include <cstdint>

#include "Engine/Map/MapWorld.h"

#include "Base/Rtl/RtlMath.h"

#include "Base/Rtl/Array.h"

struct CZones;
struct CTerrain;
struct CEnvironment;
struct MapParams;
struct MapConversionState;

// New empty zones over the map's rectangle.
CZones* ZnCreate(const MapParams* params, uint32_t flags);
// The zones of a Bloated chunk, or null when it is corrupt.
CZones* ZnImport(const MapParams* params, uint32_t flags, uint32_t bytes, const void* data, const char16_t* names);
// Appends the chunk's converted form; false when it is corrupt.
bool ZnStrip(MapConversionState* state, uint32_t flags, uint32_t bytes, const void* data, TArray<uint8_t>* output);
// Frees the zones.
void ZnDestroy(CZones* zones);
// The terrain the zones stand on.
void ZnSetTerrain(CZones* zones, CTerrain* terrain);
// The environment whose wind the zones follow.
void ZnSetEnvironment(CZones* zones, CEnvironment* environment);

// Minimal bodies until the subsystem lands.
// Per-frame update.
void ZnUpdate(CZones* zones, const Coord3f& eye, const Coord3f& target);
// Queues the ground cover of a view: none yet.
void ZnQueueModels(CZones* zones, uint32_t view, float elapsed, float wind, uint32_t updateCount, MapModelList* models);
// Cinematic mode (0 entering, 1 leaving).
void ZnSetCinematic(CZones* zones, uint32_t leaving);
// Detail level of every zones object.
void ZnSetDetailLevel(uint32_t level);
