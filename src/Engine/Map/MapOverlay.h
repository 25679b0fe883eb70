// Overlays laid onto the ground or a prop's walkable surface: selection rings, target
// markers, shadows. An overlay has texture layers, a colour, a placement, an orientation
// and a size; its layers can pulse in alpha and in scale and rotate over time. Its
// geometry is the terrain's (or the prop's collision) triangles under its footprint, its
// texture projected onto them from above. Overlays are reference-counted handles
// (HMapOverlay, key 'ovrl') linked in the map's list, which draws them.
// Policies:
// - Geometry is rebuilt only for an overlay marked dirty (placement, size, scale or a
//   layer texture changed) or after a camera change; colour, alpha and params apply at once.
// - Terrain triangles and a prop's model come through the map's neighbour table.
#pragma once

#include <cstdint>

#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/MapWorld.h"

struct CMap;
class CMapOverlay;
using HMapOverlay = HandleRec*;

enum : uint32_t {
    MAP_OVERLAY_PARAMS = 7,
    MAP_OVERLAY_LAYER_PULSE = 0x1,
    MAP_OVERLAY_LAYER_ALT_TEXFLAGS = 0x2,
    MAP_OVERLAY_LAYER_SCALE_PULSE = 0x4,
    MAP_OVERLAY_LAYER_OP_BIT = 0x8,
    MAP_OVERLAY_LAYER_ROTATE = 0x10,
};

// The map's overlays, in creation order.
struct CMapOverlayList {
    double time = 0;
    CMapOverlay* head = nullptr;
    CMapOverlay* tail = nullptr;
    uint32_t rebuildAll = 0;
};

// A param of a layer: {layer, param index, value}.
struct MapOverlayParam {
    uint32_t layerIndex;
    uint32_t param;
    float value;
};

void MapOverlayListInit(CMapOverlayList* list);
// Destroys every overlay still linked.
void MapOverlayListDestroy(CMapOverlayList* list);
// Marks every overlay for a rebuild (the camera moved).
void MapOverlayListInvalidate(CMap* map);
// Advances the list's time, rebuilds what is dirty and queues the shown overlays.
void MapOverlayListRender(CMap* map, float elapsed, MapModelList* models);

// ---- The map's entries ----

// A square overlay of a half size (at least 1), or one over a rectangle (at least 1 x 1),
// with layerCount layers of the textures (duplicated) and flags (null: 0).
HMapOverlay MapOverlayCreate(float halfSize, uint32_t layerCount, HandleRec* const* textures, const uint32_t* flags);
HMapOverlay MapOverlayCreateRect(const float rect[4], uint32_t layerCount, HandleRec* const* textures,
                                 const uint32_t* flags);
void MapOverlaySetColor(HMapOverlay overlay, uint32_t colour);
void MapOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha);
// Sets params; the layers' params must then agree (fatal "validated").
void MapOverlaySetParams(HMapOverlay overlay, uint32_t count, const MapOverlayParam* params);
// Places the overlay (the fourth value alone changes nothing) turned by (sin, cos).
void MapOverlayMove(HMapOverlay overlay, const MapPosition& position, const Coord2f& orientation);
// Shrinks the texture by scale (at most 1).
void MapOverlaySetScale(HMapOverlay overlay, float scale);
void MapOverlaySetRect(HMapOverlay overlay, const float rect[4]);
void MapOverlaySetSize(HMapOverlay overlay, float halfSize);
void MapOverlaySetLayerTexture(HMapOverlay overlay, uint32_t layerIndex, HandleRec* texture);
// The layer's texture with a reference added.
HandleRec* MapOverlayGetLayerTexture(HMapOverlay overlay, uint32_t layerIndex);
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);
// The footprint relative to the placement (x0, y0, x1, y1) and its half size.
void MapOverlayGetShape(HMapOverlay overlay, float rect[4], float* halfSize);

// ---- Building blocks ----

// The scale pulse's factor at time t for a layer's params (capped at 1000 where the
// divisor reaches 0).
float MapOverlayScalePulse(double t, const float params[MAP_OVERLAY_PARAMS]);
// The alpha pulse's factor (1 at the top, 1 - depth at the bottom).
float MapOverlayAlphaPulse(double t, const float params[MAP_OVERLAY_PARAMS]);
