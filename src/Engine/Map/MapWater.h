// The map's water. Minimal body until water rendering lands: the object exists, keeps no
// data and draws nothing.
#pragma once

#include <cstdint>

#include "Engine/Map/MapWorld.h"

struct CMapWater;

// The water of a map without a water chunk.
CMapWater* MapWaterCreate();
// The water of a chunk; the chunk's bytes and noise texture names are not read yet.
CMapWater* MapWaterImport(uint32_t bytes, const void* data, const char16_t* names);
// Frees the water.
void MapWaterDestroy(CMapWater* water);

// Minimal bodies until the subsystem lands.
// Height of the water surface: 0.
float MapWaterGetHeight(CMapWater* water);
// Queues the water surface model: none yet.
void MapWaterAddModel(CMapWater* water, MapModelList* models);
// Renders the reflection of the models: nothing yet.
void MapWaterRenderReflection(CMapWater* water, MapModelList* models);
