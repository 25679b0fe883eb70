// The map's shores. Minimal body until shores land: an object with no shore lines.
#pragma once

#include <cstdint>

#include "Engine/Map/MapWorld.h"

#include "Base/Rtl/RtlMath.h"

struct CShore;

// An empty shore over the map's rectangle.
CShore* ShoreCreate(const float rect[4]);
// The shore of a chunk, or null when it is corrupt; the bytes are not read yet.
CShore* ShoreImport(const float rect[4], uint32_t bytes, const void* data, const char16_t* names);
// Frees the shore.
void ShoreFree(CShore* shore);

// Minimal bodies until the subsystem lands.
// Per-frame update.
void ShoreUpdate(CShore* shore, float elapsed, float waterHeight, const Coord3f& eye);
// Lighting of the shore lines.
void ShoreSetLighting(CShore* shore, const Coord3f& sunDirection, const MapLightGroup& light);
// Queues the shore models: none yet.
void ShoreRender(CShore* shore, MapModelList* models);
