// Ground cover of a map: grass, pebbles, shrubs and small trees generated cell by cell
// around the camera from the polygonal zones of the map's Zones chunk, never stored.
// Policies:
// - Deterministic: every draw comes from a generator seeded by the cell and the zone, so a
//   cell shows the same placements on every visit and on every client.
// - Five level windows follow the camera; cells entering a window are populated, cells
//   leaving it are released with their models.
// - Chunk data comes from a file: whatever is malformed is refused with an Error line
//   (import null, strip false), never asserted on.
// - The model and visibility services come through one table (ZnOps) that tests replace.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/MapWorld.h"

struct CZones;
struct CTerrain;
struct CEnvironment;
struct MapParams;
struct MapConversionState;

inline constexpr uint32_t ZONE_LEVEL_COUNT = 5;
inline constexpr uint32_t ZN_CHUNK_MAGIC = 0x59220320;
inline constexpr uint32_t ZN_CHUNK_VERSION = 10;

// One model placement reported for sight and obstacle building.
struct ZnPlacement {
    const char16_t* fileName;  // owned by the zones object
    Coord3f position;
    Coord3f forward;
    Coord3f up;
    float radius;  // collision radius times the scale
    float scale;
};

// The model and visibility services the ground cover uses.
struct ZnOps {
    HandleRec* (*modelCreate)(const char16_t* fileName, const float position[3], uint32_t flags);
    void (*modelClose)(HandleRec* model);
    void (*modelSetRenderGroup)(HandleRec* model, uint32_t group);
    void (*modelSetPosition)(HandleRec* model, const Coord3f& position, const Coord3f& forward, const Coord3f& up);
    void (*modelSetScale)(HandleRec* model, float scale);
    void (*modelSetDrawDistance)(HandleRec* model, float distance);
    void (*modelSetOpacity)(HandleRec* model, uint32_t opacity);
    void (*modelAnimate)(HandleRec* model, float seconds, MapModelList* list, uint32_t flags);
    // The model file's class flags and its radius entries (16 bytes each); false without
    // collision data.
    bool (*modelLoadInfo)(const char16_t* fileName, uint32_t* fileFlags, TArray<uint8_t>* radiusEntries);
    // Whether the ray hits the renderer model within *distance (lowered).
    bool (*rendererIntersectRay)(HandleRec* model, const Coord3f& origin, const Coord3f& direction, float* distance);
    // A view's visibility words at a mip level and their end.
    const uint32_t* (*visBits)(uint32_t view, uint32_t level, const uint32_t** end);
    // The sprite loader: per file a quad geoset (null when unusable), a texture index and
    // flags, and the distinct textures with their count.
    void (*spriteLoad)(uint32_t count, const char16_t* const* fileNames, HandleRec** geosets,
                       uint32_t* textureIndices, HandleRec** textures, uint32_t* clusterFlags, uint32_t* textureCount);
};

// Installs a table (copied); null restores the model layer's and the map's own functions.
void ZnSetOps(const ZnOps* ops);

// New empty zones over the map's rectangle.
CZones* ZnCreate(const MapParams* params, uint32_t flags);
// The zones of a Bloated chunk, taking the variant file names from the packed list
// (closed by an empty name), or null (logged) when it is malformed.
CZones* ZnImport(const MapParams* params, uint32_t flags, uint32_t bytes, const void* data, const char16_t* names);
// Appends the Bloated form of a Stripped chunk; false (logged) when it is malformed.
bool ZnStrip(MapConversionState* state, uint32_t flags, uint32_t bytes, const void* data, TArray<uint8_t>* output);
// ZnStrip over a map rectangle.
bool ZnStripRect(const float rect[4], uint32_t bytes, const void* data, TArray<uint8_t>* output);
// Frees the zones and every model they placed.
void ZnDestroy(CZones* zones);
// The terrain population stands on.
void ZnSetTerrain(CZones* zones, CTerrain* terrain);
// The map's environment: nothing is taken from it.
void ZnSetEnvironment(CZones* zones, CEnvironment* environment);
// Per-frame update: the windows follow the camera; the visible lists follow camera and target.
void ZnUpdate(CZones* zones, const Coord3f& eye, const Coord3f& target);
// Animates the view's visible placements (0 main, 1 reflection) and appends their models.
void ZnQueueModels(CZones* zones, uint32_t view, float elapsed, float rate, uint32_t frame, MapModelList* models);
// Cinematic mode: 0 entering (no view-blocking fades), 1 leaving.
void ZnSetCinematic(CZones* zones, uint32_t leaving);
// Appends every model placement of levels minMipLevel..4 of the whole map, each once; the
// windows around the camera stay as they were.
void ZnGetPlacements(CZones* zones, uint32_t minMipLevel, uint32_t skipZeroRadius, TArray<ZnPlacement>* placementArray);
// Detail level of every zones object made afterwards (0 counts as 1).
void ZnSetDetailLevel(uint32_t level);
uint32_t ZnGetDetailLevel();
