// The terrain of a map, as the map file and the map's queries use it. Minimal body until
// the terrain lands: a flat plane at z 0 over the map's rectangle; imports keep no data,
// bloats copy the chunk and texture bloats store the file as received.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

struct CTerrain;
struct MapParams;
struct MapConversionState;
struct MsProgress;

// A new empty client terrain over the map's rectangle.
CTerrain* TrnCreateTerrain(const MapParams* params, uint32_t flags);
// The terrain of a Bloated chunk, or null when it is corrupt.
CTerrain* TrnImport(const MapParams* params, uint32_t flags, uint32_t bytes, const void* data,
                    const char16_t* names, MsProgress* progress);
// Appends the chunk's Bloated form; false when it is corrupt.
bool TrnBloat(MapConversionState* state, uint32_t bytes, const void* data, MsProgress* progress,
              TArray<uint8_t>* output);
// Frees the terrain.
void TrnDestroy(CTerrain* terrain);
// The stored form of a downloaded terrain texture; output stays empty when it is kept as received.
bool TrnBloatTexture(uint32_t bytes, const void* data, TArray<uint8_t>* output);
// Altitude (z, pointing down) and normal under (x, y); false outside the terrain.
bool TrnQueryAltitude(CTerrain* terrain, const Coord3f& point, float* altitude, Coord3f* normal);
// Whether the ray hits the terrain nearer than *t; a hit shrinks *t.
bool TrnQueryIntersect(CTerrain* terrain, const Coord3f& start, const Coord3f& direction, float* t);
