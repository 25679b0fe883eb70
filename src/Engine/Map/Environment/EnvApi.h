// The map's environment: a base that holds everywhere and circle or polygon zones that override
// groups of its settings near them. Every frame the zones around the focus point are found
// through the zone partition, weighed by depth and blended with the base; the queries answer
// from the blended result. Fades copy one tagged environment's settings into another.
#pragma once

#include <cstdint>

#include "Engine/Map/MapWorld.h"

#include "Base/Rtl/RtlMath.h"

struct CEnvironment;
struct CTerrain;
struct CMapWater;

// The built-in default environment over the map's rectangle.
CEnvironment* EnvCreate(const float rect[4]);
// The environment of a chunk, or null when it is malformed.
CEnvironment* EnvCreateFromChunk(const float rect[4], uint32_t bytes, const void* data, const char16_t* names,
                                 CTerrain* terrain, CMapWater* water);
// Frees the environment; the device's haze and the post-processing return to none.
void EnvDestroy(CEnvironment* environment);

// Per-frame blend at the focus point; post-processing, the device's haze (only when it
// changed) and the lights follow the blended environment.
void EnvUpdate(CEnvironment* environment, CMapWater* water, float elapsed, const Coord3f& target, const Coord3f& direction);
// Water value 0 (the level the visibility is computed against).
float EnvGetWaterValue0(CEnvironment* environment);
// Light group (kind 0 blended, 1 base), colours scaled to 0..1.
void EnvGetLight(CEnvironment* environment, uint32_t kind, MapLightGroup* light);
// Sun direction (cos a, 0, sin a) of the light angle.
Coord3f EnvGetSunDirection(CEnvironment* environment);
// Fog end scaled by the environment factor in force.
float EnvGetVisibleDistance(CEnvironment* environment);
// Wind speed / 800.
float EnvGetWindStrength(CEnvironment* environment);
// Queues the sky models: none until the sky and cloud planes exist.
void EnvQueueModels(CEnvironment* environment, const Coord3f& eye, MapModelList* models);
// Selects the light zone (0, 1 or 2) new models take; any other value is fatal.
void EnvSelectLightZone(CEnvironment* environment, uint32_t zone);
// Fog colour (0x00RRGGBB).
uint32_t EnvGetFogColor(CEnvironment* environment);
// The value the water writes back each frame.
uint32_t EnvGetWaterFeedback(CEnvironment* environment);
// What the water reflects (bit 0 extra models, 1 props and zones, 2 terrain).
uint32_t EnvGetWaterFlags(CEnvironment* environment);
uint32_t EnvGetWaterMode(CEnvironment* environment);
// Detail factor of every environment, at least 0.1.
void EnvSetFactor(float factor);
float EnvGetFactor();
// Copies the settings of the environment tagged toTag into the one tagged fromTag (the base when unknown).
void EnvFade(CEnvironment* environment, uint32_t fromTag, uint32_t toTag);
