// The map's water: one disc centred under the eye at a height the environment animates,
// drawn with the best of five techniques the environment's parameters ask for and the
// device allows (0 a pattern layer; 1 noise frames over the reflection; 2 a perturbed
// reflection; 3 and 4 programs with a fresnel ramp, 4 with a sun highlight). A technique
// the device refuses once stays refused for the water's life. Techniques 1 to 4 reflect
// the scene, rendered each frame into a target sized from the view and the quality.
// Wave phases, scroll offsets and the noise clock are shared by every water object.
#pragma once

#include <cstdint>

#include "Engine/Map/MapWorld.h"

struct CMapWater;

enum : uint32_t {
    MAP_WATER_TECH_NONE = 5,  // nothing built
    MAP_WATER_NOISE_FRAMES = 32,
};

// What the environment hands the water each frame (colours ARGB).
struct MapWaterParams {
    float level;  // the mean surface z is its negation
    float radius;
    float amplitude;
    float noiseScale;
    float perturbStrength;
    float perturbSpeed;
    float patternScale;
    float patternSpeed;
    float fresnel;
    float specularIntensity;
    float specularSize;
    float directionX, directionY;
    uint32_t colour;
    uint32_t patternColour;
};
static_assert(sizeof(MapWaterParams) == 60);

// The water of a map without a water chunk.
CMapWater* MapWaterCreate();
// The water of a chunk (version 1 and a reflection-quality byte) with its 32 noise texture
// names (a packed list); data that is not a valid chunk leaves quality 0, and a list
// without 32 names leaves the noise frames solid.
CMapWater* MapWaterImport(uint32_t bytes, const void* data, const char16_t* names);
// Releases everything (null accepted).
void MapWaterFree(CMapWater* water);
// MapWaterFree, as the map's chunk table calls it.
void MapWaterDestroy(CMapWater* water);

// The surface z of the last update.
float MapWaterGetHeight(CMapWater* water);
// Per frame: waves, building what is missing, the frame state; wantReflection says whether
// the reflection pass is needed. lightColour: bytes B, G, R.
void MapWaterUpdate(CMapWater* water, float dt, const Coord3f& viewPos, const Coord3f& lightDir,
                    const uint8_t lightColour[3], const MapWaterParams& params, int32_t* wantReflection);
// Appends the water model while the water is visible.
void MapWaterAddModel(CMapWater* water, MapModelList* models);
// Renders the models into the reflection target, clipped just under the surface.
void MapWaterRenderReflection(CMapWater* water, MapModelList* models);
// Texture names (empty: the built-in one); a change rebuilds everything at the next update.
void MapWaterSetPatternTexture(CMapWater* water, const char16_t* name);
void MapWaterSetPerturbationTexture(CMapWater* water, const char16_t* name);

// The technique in use (MAP_WATER_TECH_NONE before the first build).
uint32_t MapWaterGetTechnique(CMapWater* water);
uint32_t MapWaterGetQuality(CMapWater* water);
// The model, or null.
HandleRec* MapWaterGetModel(CMapWater* water);
// The reflection target's size for a view and a quality (0 or 1); {0, 0} for a view under 2.
void MapWaterReflectionSize(uint32_t quality, int32_t width, int32_t height, uint32_t size[2]);
// Texel u of the fresnel ramp on a level of width w.
uint8_t MapWaterFresnelTexel(uint32_t u, uint32_t w);
// The shared wave phases, scroll offsets and noise clock back to zero (tests).
void MapWaterResetClock();
