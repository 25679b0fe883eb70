// The props of a map: the placed models (buildings, walls, bridges, trees) of the map's
// props chunk. The props object imports and expands the chunk, gives path building the
// props' collision outlines, walkable layers and portals, creates each prop's model the
// first time a frame lists it, lists the visible props each frame through its partition,
// animates them and fades those that hide the camera's target, and answers the ray,
// bounds and altitude questions of the map.
// Policies: one thread (the map's). Chunk data comes from outside: a bad record, index,
// scale or vector refuses the chunk with one Error line; wrong arguments of callers are
// fatal. Every model, texture and renderer call goes through one table (PrSetModelOps),
// so tests watch them.
#pragma once

#include <cstdint>

#include "Engine/Map/MapWorld.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

struct CProps;
struct MapParams;
struct MsProgress;
struct HandleRec;
using HModel = HandleRec*;
using HGrModel = HandleRec*;
using HGrTexture = HandleRec*;
using HFile = HandleRec*;

// Prop flags (one byte of the chunk record).
enum : uint32_t {
    PROP_FLAG_NO_COLLISION = 0x01,  // no path outline from the model
    PROP_FLAG_GLOBAL = 0x02,        // never in the partition; listed every frame
    PROP_FLAG_KEEP_DISTANCE = 0x04, // an id does not set PROP_FLAG_ID
    PROP_FLAG_MODEL_40 = 0x08,      // model created with model flag 0x40
    PROP_FLAG_ID = 0x10,            // has an id: never faded by distance
    PROP_FLAG_CUBE_MAP = 0x20,      // the nearest cube map in blit slot 4
    PROP_FLAG_RENDER_TARGET = 0x40, // render target 6 in blit slot 5 and the second render list
    PROP_FLAG_NO_SIGHT = 0x80,      // left out of the sight data
};

inline constexpr uint32_t PROPS_MAGIC = 0x39583392;
inline constexpr uint8_t PROPS_VERSION_WRITTEN = 17;
inline constexpr uint8_t PROPS_VERSION_LATEST = 18;
inline constexpr uint32_t PROPS_RECORD_BYTES = 48;       // Bloated prop record
inline constexpr uint32_t PROPS_STRIP_RECORD_BYTES = 20; // Stripped prop record

// A path outline vertex of the props (chunk tag 1).
struct PrPathVertex {
    float x, y, z;       // x and y whole numbers
    uint32_t plane;      // 0 ground, else the global path plane of the layer
    uint32_t flags;      // 1 seed point, 2 last of an outline, 4 portal
    uint16_t portal;     // global portal number, 0 none
    uint16_t portalPlane;
};
static_assert(sizeof(PrPathVertex) == 24);

// A prop as the sight build sees it.
struct PrPlacement {
    const char16_t* name;
    Coord3f position, forward, up;
    float scale;
    uint32_t id;  // 0xFFFFFFFF: none
    uint32_t flags;
    uint32_t index;
};

// A gadget's painter of a blit texture (slotFlag 1: blit texture 2 was used, 0: 1).
using PrPainter = void (*)(HGrTexture texture, uint32_t value, uint32_t slotFlag);

// What the props take from the models, the renderer and the map.
struct PrModelOps {
    HModel (*create)(const char16_t* name, const float position[3], uint32_t flags, const HGrTexture* textures);
    void (*animate)(HModel model, float seconds, TArray<HGrModel>* list, uint32_t flags);
    void (*playSequence)(HModel model, uint32_t sequence, uint32_t flags);
    void (*setPosition)(HModel model, const Coord3f& position, const Coord3f& forward, const Coord3f& up);
    void (*setScale)(HModel model, float scale);
    void (*setRenderGroup)(HModel model, uint32_t group);
    void (*setOpacity)(HModel model, uint32_t opacity);
    void (*setDrawDistance)(HModel model, float distance);
    void (*setDebugEffect)(HModel model, uint32_t effect);
    void (*setDebugTexture)(HModel model, uint32_t mode);
    void (*getBounds)(HModel model, uint32_t entry, float* radius, float* upper, float* lower);
    uint32_t (*getFileFlags)(HModel model);
    // Duplicates (closed by the caller) of the slot's current and default textures, or null.
    void (*getBlitTextures)(HModel model, uint32_t slot, HGrTexture* current, HGrTexture* original);
    void (*setBlitTexture)(HModel model, uint32_t slot, HGrTexture texture);
    void (*resetBlitTexture)(HModel model, uint32_t slot);
    bool (*intersectRay)(HModel model, const Coord3f& origin, const Coord3f& direction, float* distance,
                         uint32_t* layer);
    bool (*queryAltitude)(HModel model, const Coord3f& point, uint32_t layer, float height, float* altitude);
    bool (*grIntersectRay)(HGrModel model, const Coord3f& origin, const Coord3f& direction, float* distance);
    void (*textureAdjust)(HGrTexture texture, const float values[5]);
    HGrTexture (*textureFromFile)(const char16_t* name);
    HGrTexture (*nearestCubeMap)(const Coord3f& position);  // a reference for the caller
    HGrTexture (*renderTarget)(uint32_t index);             // borrowed
    const uint32_t* (*visBits)(uint32_t view, uint32_t level);
    // The collision container of a model file (null: none) and its outline vertices (16
    // bytes each) and radius entries (16 bytes each).
    HFile (*loadCollision)(const char16_t* name);
    void (*getCollision)(HFile file, TArray<uint8_t>* vertices, TArray<uint8_t>* radii);
    // Whether the archive holds a coded file id.
    bool (*fileExists)(uint32_t fileId);
};

// Installs a table (copied); null restores the built-in one. The previous table.
PrModelOps PrSetModelOps(const PrModelOps* ops);

// ---- Lifetime (the map's chunk handlers) ----
// New empty props over the map's rectangle.
CProps* PrCreate(const MapParams* params);
// The props of a Bloated chunk (path arrays kept only with keepPathData), or null.
CProps* PrImport(const MapParams* params, uint32_t bytes, const void* data, const char16_t* names,
                 uint32_t keepPathData);
// Appends the Bloated form of a Stripped chunk; false when it is corrupt.
bool PrBloat(uint32_t bytes, const void* data, const char16_t* names, MsProgress* progress, TArray<uint8_t>* output);
// Frees the props and their models.
void PrDestroy(CProps* props);

// ---- Frames ----
// Lists the props near the camera that either view shows.
void PrUpdate(CProps* props, const Coord3f& camera, const Coord3f& target, float farDistance);
// One render pass (reflection 1 or main 0): animates the listed props into models (and, in
// the main pass, the render-target props also into second).
void PrRender(CProps* props, uint32_t reflection, float elapsed, uint32_t frame, MapModelList* models,
              MapModelList* second);

// ---- Settings ----
// Detail level of props objects created later (0 counts as 1).
void PrSetDetailLevel(uint32_t level);
// 0 when a cinematic begins, nonzero when it ends.
void PrSetCinematic(CProps* props, uint32_t enable);
// Next debug display mode (0..6) of every prop model.
void PrCycleVisMode(CProps* props);

// ---- Lookups ----
uint32_t PrGetCount(CProps* props);
// The prop index of a chunk id, or -1.
int32_t PrFindProp(CProps* props, uint32_t id);
// The model file name once the prop's model exists, else null.
const char16_t* PrGetPropName(CProps* props, uint32_t index);
// A new reference to the prop's model, or null.
HModel PrGetPropModel(CProps* props, uint32_t index);
// Appends one placement per prop, in prop order.
void PrGetPlacements(CProps* props, TArray<PrPlacement>* placements);
// The plane table (owning prop index per path plane) and its count.
const uint16_t* PrGetPathSegmentCount(CProps* props, uint32_t* count);
// Appends the path vertices and portal ends kept at import.
void PrGetPathPoints(CProps* props, TArray<PrPathVertex>* collisionPoints, TArray<Coord2f>* portalPoints);
// View distance and debug mode (read by tests and the map's debug display).
float PrGetViewDistance(CProps* props);
uint32_t PrGetVisMode(CProps* props);

// ---- Queries ----
// Altitude of the prop's layer (from 0) under the point.
bool PrQueryAltitude(CProps* props, uint32_t index, uint32_t layer, const Coord3f& point, float height,
                     float* altitude);
// The ray against the prop's bounding cylinder; on a hit *dist becomes the horizontal entry distance.
bool PrIntersectBounds(CProps* props, uint32_t index, const Coord3f& origin, const Coord3f& direction, float* dist);
// The ray against the renderer models the last main pass drew for the prop (shortens *dist).
bool PrIntersectModels(CProps* props, uint32_t index, const Coord3f& origin, const Coord3f& direction, float* dist);
// The ray against the collision layers of the main view's props: the nearest prop and its layer (from 1).
bool PrIntersectRay(CProps* props, const Coord3f& origin, const Coord3f& direction, float* dist,
                    uint32_t* propIndex, uint32_t* propLayer);

// ---- Gadget hooks ----
void PrResetBlitTexture(CProps* props, uint32_t index, uint32_t slot);
void PrPlaySequence(CProps* props, uint32_t index, uint32_t sequence, uint32_t flags);
void PrSetPropAdjust(CProps* props, uint32_t index, const float value[5]);
void PrSetPropBlitCallback(CProps* props, uint32_t index, uint32_t value, PrPainter painter);
