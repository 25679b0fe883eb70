// The props of a map (placed models with their path layers). Minimal body until the
// props land: an empty props object; imports keep no data and bloats copy the chunk.
#pragma once

#include <cstdint>

#include "Engine/Map/MapWorld.h"

#include "Base/Rtl/RtlMath.h"

#include "Base/Rtl/Array.h"

struct CProps;
struct MapParams;
struct MsProgress;

// New empty props over the map's rectangle.
CProps* PrCreate(const MapParams* params);
// The props of a chunk (bloated 1: made by PrBloat), or null when it is corrupt.
CProps* PrImport(const MapParams* params, uint32_t bytes, const void* data, const char16_t* names, uint32_t bloated);
// Appends the chunk's Bloated form; false when it is corrupt.
bool PrBloat(uint32_t bytes, const void* data, const char16_t* names, MsProgress* progress, TArray<uint8_t>* output);
// Frees the props.
void PrDestroy(CProps* props);

// Minimal bodies until the subsystem lands.
// Per-frame update.
void PrUpdate(CProps* props, const Coord3f& eye, const Coord3f& target, float visibleDistance);
// Queues the props of a view (second-pass models into second): none yet.
void PrQueueModels(CProps* props, uint32_t view, float elapsed, uint32_t updateCount, MapModelList* models, MapModelList* second);
// Cinematic mode (0 entering, 1 leaving).
void PrSetCinematic(CProps* props, uint32_t leaving);
// Detail level of every props object.
void PrSetDetailLevel(uint32_t level);
// Whether the ray hits a prop nearer than *t: no props yet.
bool PrIntersectRay(CProps* props, const Coord3f& start, const Coord3f& direction, float* t, uint32_t* prop, uint32_t* layer);
// Altitude of a prop layer at a point.
bool PrQueryAltitude(CProps* props, uint32_t prop, uint32_t layer, const Coord3f& point, float reference, float* altitude);
