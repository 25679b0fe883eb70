// The map's environment (zones of fog, haze, light and wind). Minimal body until the
// environment lands: the object exists, keeps no data and changes nothing on screen.
#pragma once

#include <cstdint>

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
