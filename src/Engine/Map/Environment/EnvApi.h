// The map's environment (zones of fog, haze, light and wind). Minimal body until the
// environment lands: the object exists, keeps no data and changes nothing on screen.
#pragma once

#include <cstdint>

#include "Engine/Map/MapWorld.h"

#include "Base/Rtl/RtlMath.h"

struct CEnvironment;
struct CTerrain;
struct CMapWater;

// The built-in default environment over the map's rectangle.
CEnvironment* EnvCreate(const float rect[4]);
// The environment of a chunk, or null when it is corrupt; the bytes are not read yet.
CEnvironment* EnvCreateFromChunk(const float rect[4], uint32_t bytes, const void* data, const char16_t* names,
                                 CTerrain* terrain, CMapWater* water);
// Frees the environment.
void EnvDestroy(CEnvironment* environment);

// Minimal bodies until the subsystem lands.
// Per-frame update (also drives the water); changes nothing yet.
void EnvUpdate(CEnvironment* environment, CMapWater* water, float elapsed, const Coord3f& target, const Coord3f& direction);
// The water level the visibility is computed against: 0.
float EnvGetWaterValue0(CEnvironment* environment);
// Light group (kind 0 blended, 1 base): white sun and secondary light at intensity 1.
void EnvGetLight(CEnvironment* environment, uint32_t kind, MapLightGroup* light);
// Sun direction: straight down.
Coord3f EnvGetSunDirection(CEnvironment* environment);
// Distance the props are drawn to.
float EnvGetVisibleDistance(CEnvironment* environment);
// Wind strength for ground cover: calm.
float EnvGetWindStrength(CEnvironment* environment);
// Queues the sky models: none yet.
void EnvQueueModels(CEnvironment* environment, const Coord3f& eye, MapModelList* models);
// Selects the light zone (0, 1 or 2) new models take.
void EnvSelectLightZone(CEnvironment* environment, uint32_t zone);
// Fog colour (ARGB without alpha): black.
uint32_t EnvGetFogColor(CEnvironment* environment);
// Whether the water reflects: no.
uint32_t EnvGetWaterFeedback(CEnvironment* environment);
// What the water reflects (bit 0 extra models, 1 props and zones, 2 terrain): nothing.
uint32_t EnvGetWaterFlags(CEnvironment* environment);
// Detail factor of every environment.
void EnvSetFactor(float factor);
