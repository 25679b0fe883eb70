// The terrain of a map, as the map file and the map's queries use it: made flat from the map
// rectangle or imported from the chunk's Bloated data (expanded first from its Stripped data),
// its two module preferences, and the ground queries. Texture bloats store the file as
// received. The flag and debug texture entries are minimal bodies.
#pragma once

#include <cstdint>

#include "Engine/Map/MapWorld.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

struct CTerrain;
struct HandleRec;

inline constexpr uint32_t MAP_TERRAIN_BUDGETS = 3;
inline constexpr uint32_t MAP_PREF_REFLECTIONS_TERM = 4;
inline constexpr uint32_t MAP_PREF_TEX_QUALITY_TERM = 5;
struct MapParams;
struct MapConversionState;
struct MsProgress;

// A new flat client terrain sized from the map's rectangle (heights −100, one tile type).
CTerrain* TrnCreateTerrain(const MapParams* params, uint32_t flags);
// The dims of a terrain made from a rectangle: rounded to whole tiles, 0 becomes 64, others
// rounded up to whole chunks; fatal above 4096. *terrainRect keeps the left and top edges.
Coord2u TrnDimsFromRect(const float mapRect[4], float terrainRect[4]);
// An empty record with its members built for dims (data still to be filled).
CTerrain* TrnNewTerrain(Coord2u dims, const float rect[4], uint32_t flags);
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
// Altitude (z, pointing down) of the highest ground under the circle (x, y, radius) and the
// mean normal of the triangles it touches; false when it touches none.
bool TrnQueryAltitude(CTerrain* terrain, const Coord3f& circle, float* altitude, Coord3f* normal);
// Whether the ray start + direction × s, s ≤ *t (capped at 40000), hits the ground from above;
// a hit sets *t to its distance.
bool TrnQueryIntersect(CTerrain* terrain, const Coord3f& start, const Coord3f& direction, float* t);

// Per-frame update (TrnUpdate.h): follows the camera; work 0 runs none of the queued tasks.
void TrnUpdateFrame(CTerrain* terrain, const Coord3f& eye, const Coord3f& target, uint32_t work);
// Appends the models of the visible chunks of a view (0 normal, 1 reflection).
void TrnQueueModels(CTerrain* terrain, uint32_t view, MapModelList* models);
// Work budget index (below MAP_TERRAIN_BUDGETS): allowance factor 3000, 5000 or 5000000.
void TrnSetBudget(CTerrain* terrain, uint32_t budget);

// Minimal bodies until the subsystem lands.
// Sun and secondary light for the terrain.
void TrnSetLighting(CTerrain* terrain, const MapLightGroup& light, const Coord3f& sunDirection);
// A terrain preference (1 reflections, 2 texture quality).
uint32_t TrnGetPref(uint32_t pref);
// Sets a preference; fatal beyond its range.
void TrnSetPref(uint32_t pref, uint32_t value);
// Applies the preferences to a terrain.
void TrnApplyPrefs(CTerrain* terrain);
// Module detail level and LOD factor (the factor also asks the terrain, when given, to replan).
void TrnSetDetail(CTerrain* terrain, uint32_t level, float lodFactor);
// On clears, off sets the second flag bit.
void TrnSetFlag(CTerrain* terrain, bool on);
// Ground normal under a circle (x, y, radius): the triangle's below radius 96, else the
// weighted mean of the vertex normals in the disc; up for a wide circle off the terrain.
bool TrnQueryGround(CTerrain* terrain, const Coord3f& circle, Coord3f* normal);
// Whether the segment first meets the ground from above, with the fraction of the way in *t.
bool TrnQuerySegment(CTerrain* terrain, const Coord3f& from, const Coord3f& to, float* t);
// The debug texture shown over the terrain, and whether it is shown.
void TrnSetDebugTexture(CTerrain* terrain, HandleRec* texture);
void TrnShowDebugTexture(CTerrain* terrain, bool shown);
