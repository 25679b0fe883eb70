// The loaded map and its files. A map is a record of the objects the chunk handlers
// build (MapData.h). Map files live in the content archive: stream 0 holds the file as
// downloaded (Stripped), stream 1 the Bloated file built from it on the client, the only
// one loaded; a stream 1 that does not load is rebuilt from stream 0 once per load.
// Policies:
// - Map files are outside input: a file that does not load or convert is refused with
//   a log line and a null or false result, never a fatal assertion.
// - The archive is reached through one table of operations (MapSetFileOps), so tests
//   can make an open fail.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/MapMission.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapWorld.h"
#include "Engine/Map/Services/MsProgress.h"

struct HandleRec;
struct MapLocations;
struct MapCollision;
struct MapLight;
struct CPath;
struct CPathEngine;
struct CProps;
struct CSight;
struct CTerrain;
struct CTrnMapIter;
struct TrnRect;
struct CZones;
struct CCubeMapSet;
struct CEnvironment;
struct COccluderSet;
struct CShore;
struct CMapSound;
struct CMapVisData;
struct CMapWater;

// The objects of a loaded map, each built by its chunk's handler, and the map module's
// per-frame state (camera, render flags, the reflection's model list).
struct CMap {
    uint32_t type;
    MapParams parameters;
    MapLocations* locations;
    MapMission mission;
    CPath* path;
    CPathEngine* pathEngine;
    CProps* props;
    CSight* sight;
    CTerrain* terrain;
    MapCollision* collision;
    CCubeMapSet* cubeMap;
    CEnvironment* environment;
    MapLight* light;
    COccluderSet* occluders;
    CShore* shore;
    CMapSound* sound;
    CMapVisData* visData;
    CMapWater* water;
    CZones* zones;
    uint32_t mapId;
    uint32_t updateCount;
    Coord3f eye, target, up;
    uint32_t cinematic;
    uint32_t stateFlags;  // MAP_STATE_*
    uint32_t pathTileDebug;
    uint32_t terrainInstalls;  // the terrain's installation count the overlays were built on
    CMapOverlayList overlays;
    uint32_t renderFlags = ~0u;  // MAP_RENDER_*
    TArray<HandleRec*> renderModels{64};
};

enum : uint32_t {
    MAP_STATE_UPDATED = 0x1,    // updated since the load or since a render from another camera
    MAP_STATE_REFRESHED = 0x2,  // the device was refreshed once for this map
    MAP_RENDER_OVERLAYS = 0x1,
    MAP_RENDER_REFLECTION = 0x2,  // some water reflection is visible
};

enum : uint32_t {
    MAP_PREF_DEBUG = 0,
    MAP_PREF_REFLECTIONS = 1,
    MAP_PREF_TEX_QUALITY = 2,
    MAP_PREF_MAX_DETAIL = 3,
};

inline constexpr uint32_t MAP_ELEMENTS = 2;
inline constexpr uint32_t MAP_UNLOAD_FADE_MS = 500;
inline constexpr float MAP_LISTENER_DISTANCE = 360.0f;

// A recorded event log played back repeats the failures it recorded: they are not logged
// again. Outside an event context (tools, the download's workers) nothing plays back.
bool MapLogSilenced();

// ---- The current map (slot PROP_ID_MAP of the module context) ----

// Loads a client map and makes it current; a file that does not load gives the default
// map ("Creating default map"). Always true.
bool MapLoad(const char16_t* filename, MsProgressProc callback, void* user);
// Frees the visibility debug resources, fades every sound out and destroys the map.
void MapUnload();
// The current map, or null.
CMap* MapGet();
uint32_t MapGetId();
void MapSetId(uint32_t id);
// The world rectangle (x0, y0, x1, y1).
void MapGetRect(float rect[4]);
// A fireworks show over the map (texture names 0 to 3, sky ramp, sound, palette selector), and its end.
void MapStartFireworks(const char16_t* texture0, const char16_t* texture1, const char16_t* texture2,
                       const char16_t* texture3, const char16_t* skyRamp, const char16_t* sound, uint32_t selector);
void MapStopFireworks();
// The per-frame update; *direction receives the unit view direction.
void MapUpdate(float elapsed, const Coord3f& eye, const Coord3f& target, const Coord3f& up, Coord3f* direction);
// Renders the water reflection (before MapRenderScene each frame).
void MapRenderReflection(float elapsed, uint32_t extraCount, HandleRec* const* extraModels);
// Queues the map's models for the main view; the clear outs may be null together.
void MapRenderScene(float elapsed, TArray<HandleRec*>* models, TArray<HandleRec*>* second, uint32_t* clear,
                    uint32_t* clearColour);
// Renders the map from another camera into target (null: the screen), then restores the camera.
void MapRenderFromCamera(const Coord3f& eye, const Coord3f& target, const Coord3f& up, HandleRec* renderTarget);
uint32_t MapGetPref(uint32_t pref);
void MapSetPref(uint32_t pref, uint32_t value);
void MapApplyPrefs();
void MapBeginCinematic();
void MapEndCinematic();
void MapSetTerrainBudget(uint32_t budget);
// Shows or hides the path's tile map as a texture over the terrain.
void MapTogglePathTileDebug();
// Switches the path maps' debug drawing on (walls and obstacles in the colour) or off.
void MapTogglePathDebug(uint32_t colour);
// Lets routes onto the path map of a prop's layer (the prop named by its chunk id) or keeps
// them off; nothing when the prop or its layer has none.
void MapSetPropPathEnabled(uint32_t id, uint32_t layer, bool enabled);
// A prop's sequence, blit textures, tint and painter, the prop named by its chunk id;
// nothing when no prop has the id. A painter gets (texture, value, slot flag); value 0
// removes it.
using MapPropPainter = void (*)(HandleRec* texture, uint32_t value, uint32_t slotFlag);
void MapPlayPropSequence(uint32_t id, uint32_t sequence, uint32_t flags);
void MapResetPropBlitTexture(uint32_t id, uint32_t slot);
void MapSetPropTint(uint32_t id, const float tint[5]);
void MapSetPropPainter(uint32_t id, uint32_t value, MapPropPainter painter);
// The prop whose drawn models the ray meets nearest within *t (shrunk to the hit).
bool MapPickProp(const Coord3f& start, const Coord3f& direction, float* t, uint32_t* index);
// The model file name of a prop (MapPickProp's index), null while its model is not made.
const char16_t* MapGetPropName(uint32_t index);
// Resamples a mask of 0/1 bytes into RGB 565 pixels whose red channel is the covered
// fraction (0..15); destination dims are powers of two at least the source's.
void MapUpsampleMask(const Coord2u& srcDims, const uint8_t* src, const Coord2u& dstDims, uint16_t* dst);
// Size of a map element: 0 a terrain chunk, 1 a terrain tile (works without a map).
void MapGetElementSize(Coord2f* size, uint32_t element);

// ---- Forwarding entries ----
HandleRec* MapGetNearestCubeMap(const Coord3f& position);
HandleRec* MapGetCubeMapTexture(uint32_t kind);
void MapSetTerrainFlag(bool on);
void MapGetEnvironmentLight(uint32_t kind, MapLightGroup* light);
// The light as the agents' shadows read it: type 0 the shadow tint and the ambient light,
// type 1 the sun's elevation (radians). The environment keeps no shadow tint of its own:
// it is white with no darkness bias. False without a map (the record is left as it was).
struct MapLighting {
    uint8_t shadowColour[3];   // B, G, R
    float darknessBias;
    uint8_t ambientColour[3];  // B, G, R
    float ambientIntensity;
    float sunElevation;
};
bool MapGetLighting(uint32_t type, MapLighting* record);
void MapSelectLightZone(uint32_t zone);
// Fades the environment from one tag's zone to another's (value is not used).
void MapFadeEnvironment(uint32_t fromTag, uint32_t toTag, float value);
uint32_t MapGetWaterMode();
float MapGetWaterHeight();
void MapGetMissionVectors(float first[3], float second[3]);
const MapMissionStart* MapGetMissionStart(uint32_t type, uint32_t index);
uint32_t MapGetMissionStartCount(uint32_t type);
void MapShowOccluderPlanes();
// False when the map's path data carries its out-of-sync mark.
bool MapIsPathInSync();
// Stores value in the sight entry (placement state) of key; nothing when no entry has it.
void MapSetSightEntry(uint32_t key, uint32_t value);
// Starts iter over the terrain's heights resp. its tile map in rect (vertex units); iter.
CTrnMapIter* MapTerrainIterInit(CTrnMapIter* iter, const TrnRect& rect);
CTrnMapIter* MapTerrainIterInitRect(CTrnMapIter* iter, const TrnRect& rect);
// The whole terrain's vertex rectangle (x0, y0, x1, y1) into rect; rect.
uint32_t* MapTerrainQueryInit(uint32_t rect[4]);
// The vertex rectangle of a world rectangle (x0, y0, x1, y1), centred on the tile grid and
// widened to the alignment (a power of two); origin and size optional. 0 when empty.
int MapTerrainQueryVertices(const float worldRect[4], uint32_t alignment, TrnRect* vertexRect, Coord2u* origin,
                            Coord2u* size);
// Switches the terrain's chunk grid display on or off.
void MapToggleTerrainDebug();
// A duplicate of the light texture of the terrain chunk that holds the tile (null without).
HandleRec* MapGetLightTexture(Coord2u tile);
// 0 suspends the terrain's queued work (a cinematic), anything else resumes it.
void MapTerrainSetCinematic(uint32_t value);

// How the map reaches the archive: a stream of an archive file, or a plain path.
struct MapFileOps {
    HandleRec* (*openArchive)(uint32_t fileId, uint8_t stream, uint32_t flags);
    HandleRec* (*openPath)(const char16_t* path, uint32_t flags);
};
// Installs a table (copied); null restores the file layer's.
void MapSetFileOps(const MapFileOps* ops);

// Converts a stored map to Bloated and writes it to stream 1 of its archive file;
// output receives the Bloated file.
bool MapBloatToFile(uint32_t fileId, uint32_t type, uint32_t bytes, const void* data, TArray<uint8_t>* output,
                    MsProgress* progress);
// The download's expansion of a client map (container type 3); output may be null.
bool MapBloat(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* output, MsProgressProc callback,
              void* user);
// The download's expansion of a terrain texture ("ATTX"); output stays empty when it
// is kept as received.
bool MapBloatTerrainTexture(uint32_t bytes, const void* data, TArray<uint8_t>* output);
// Loads a map file (a coded archive path, a plain path or "(null)" for the default map)
// from buffer when it holds bytes, else from the file, rebuilding stream 1 once when it
// does not load; buffer (may be null) receives the bytes read. Null (logged) on failure.
CMap* MapLoadFile(const char16_t* filename, uint32_t type, TArray<uint8_t>* buffer, MsProgress* progress);
