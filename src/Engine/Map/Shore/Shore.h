// The map's shores: animated bands of foam along the water's edge. The shore chunk stores
// shore lines as chains of points with a height, an opacity, a wave frequency and a
// texture. Around the camera the shore keeps a grid of map chunks (at most 10 x 10 in use);
// for each it builds, from the chains crossing that chunk, a strip along each chain and
// two copies of the resulting model whose texture offset and alpha pulse half a wave
// apart. Each frame the pieces whose chunk is visible (level 4 of the camera view) are
// queued.
// Policies:
// - The chunk is outside input: a record that does not fit the chunk, an opacity outside
//   0..1, a chain without points or a texture index outside the chunk's names fails the
//   import (the loader names the chunk).
// - Geometry is built only when a chunk enters the grid; per frame only transforms and
//   colours change.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/MapWorld.h"

struct CShore;

// A strip vertex: position, ARGB colour, texture coordinates (vertex format 0x109).
struct ShoreVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(ShoreVertex) == 24);

// An empty shore over the map's rectangle (a map without a shore chunk).
CShore* ShoreCreate(const float rect[4]);
// The shore of a chunk with its texture names (zero-terminated, ended by an empty one;
// may be null), or null when the chunk is corrupt.
CShore* ShoreImport(const float rect[4], uint32_t bytes, const void* data, const char16_t* names);
// Frees the shore (null accepted).
void ShoreFree(CShore* shore);
// Per-frame update: follows the eye (building the chunks that enter the grid) and
// animates the foam by dt at the water height.
void ShoreUpdate(CShore* shore, float elapsed, float waterHeight, const Coord3f& eye);
// The foam's colour from the light: sun and secondary colours with their intensities.
void ShoreSetLighting(CShore* shore, const Coord3f& sunDirection, const MapLightGroup& light);
// Queues both models of every piece whose chunk is visible.
void ShoreRender(CShore* shore, MapModelList* models);
// The chunks in use (x0, y0, x1, y1; ends exclusive), counted from the map's x0 and y0.
void ShoreGetActiveRect(const CShore* shore, int32_t rect[4]);

// ---- Building blocks ----

// The strip of a chain (n points, at least 2) inside a chunk rectangle (x0, y0, x1, y1),
// appended as a triangle list; texDims is the texture's size.
void ShoreBuildStrip(const Coord2f* points, uint32_t n, bool loop, float height, float opacity, Coord2u texDims,
                     const float chunkRect[4], TArray<ShoreVertex>* vertices, TArray<uint16_t>* indices);
// The wave phase of model A or B at a time for a segment of inverse frequency q (0: frozen).
float ShorePhase(double time, float q, bool modelB);
// The foam's alpha (0..0.9) and texture offset y at a phase in [0, 1).
void ShoreWave(float phase, float* alpha, float* offsetY);
