// The map's water. Minimal body until water rendering lands: the object exists, keeps no
// data and draws nothing.
#pragma once

#include <cstdint>

struct CMapWater;

// The water of a map without a water chunk.
CMapWater* MapWaterCreate();
// The water of a chunk; the chunk's bytes and noise texture names are not read yet.
CMapWater* MapWaterImport(uint32_t bytes, const void* data, const char16_t* names);
// Frees the water.
void MapWaterDestroy(CMapWater* water);
