// What the loaded map asks of its neighbours each frame and for its queries: the
// environment, water, shores, visibility, overlays, terrain, props, ground cover, path
// maps, sight, the path-engine mesh, the renderer and the model view, as one table. The
// default entries are those subsystems' own functions; tests install a scripted table.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"

struct HandleRec;
struct CMap;
struct CEnvironment;
struct CMapWater;
struct CShore;
struct CTerrain;
struct CProps;
struct CZones;
struct CPath;
struct CSight;
struct CPathEngine;
struct OccluderQuad;
struct GrGridSpan;

using MapModelList = TArray<HandleRec*>;

// A position of the path and agent code: plane 0 is the terrain's ground, a positive
// plane a prop layer's path map; extra is carried along unchanged.
struct MapPosition {
    float x;
    float y;
    uint32_t plane;
    uint32_t extra;
};

// An environment's light group.
struct MapLightGroup {
    Coord3f secondaryColour;
    float secondaryIntensity;
    Coord3f sunColour;
    float sunIntensity;
};

struct MapWorldOps {
    // Environment and water.
    void (*envUpdate)(CEnvironment* environment, CMapWater* water, float elapsed, const Coord3f& target,
                      const Coord3f& direction);
    float (*envGetWaterValue0)(CEnvironment* environment);
    void (*envGetLight)(CEnvironment* environment, uint32_t kind, MapLightGroup* light);
    Coord3f (*envGetSunDirection)(CEnvironment* environment);
    float (*envGetVisibleDistance)(CEnvironment* environment);
    float (*envGetWindStrength)(CEnvironment* environment);
    void (*envQueueModels)(CEnvironment* environment, const Coord3f& eye, MapModelList* models);
    void (*envSelectLightZone)(CEnvironment* environment, uint32_t zone);
    uint32_t (*envGetFogColor)(CEnvironment* environment);
    uint32_t (*envGetWaterFeedback)(CEnvironment* environment);
    uint32_t (*envGetWaterFlags)(CEnvironment* environment);
    void (*envSetFactor)(float factor);
    void (*envStartFireworks)(CEnvironment* environment, const char16_t* texture0, const char16_t* texture1,
                              const char16_t* texture2, const char16_t* texture3, const char16_t* skyRamp,
                              const char16_t* sound, uint32_t selector);
    void (*envStopFireworks)(CEnvironment* environment);
    // Fades the environment from the zone of one tag to another's.
    void (*envFade)(CEnvironment* environment, uint32_t fromTag, uint32_t toTag);
    uint32_t (*envGetWaterMode)(CEnvironment* environment);
    float (*waterGetHeight)(CMapWater* water);
    void (*waterAddModel)(CMapWater* water, MapModelList* models);
    void (*waterRenderReflection)(CMapWater* water, MapModelList* models);
    // Shores, visibility and overlays.
    void (*shoreUpdate)(CShore* shore, float elapsed, float waterHeight, const Coord3f& eye);
    void (*shoreSetLighting)(CShore* shore, const Coord3f& sunDirection, const MapLightGroup& light);
    void (*shoreRender)(CShore* shore, MapModelList* models);
    void (*visReset)();
    void (*visFree)();
    // Whether anything changed; *reflection: whether a reflecting cell is visible.
    bool (*visUpdate)(const Coord3f& eye, float waterLevel, bool* reflection);
    void (*visSetAllVisible)();
    void (*visDebugUpdate)();
    void (*visAddDebugModel)(MapModelList* models);
    void (*visAddDebugTexture)(MapModelList* models);
    void (*overlayInvalidate)(CMap* map);
    void (*overlayRender)(CMap* map, float elapsed, MapModelList* models);
    // Terrain.
    void (*trnSetLighting)(CTerrain* terrain, const MapLightGroup& light, const Coord3f& sunDirection);
    void (*trnUpdateFrame)(CTerrain* terrain, const Coord3f& eye, const Coord3f& target, uint32_t work);
    // Changes when installed chunks change the drawn mesh (null terrain: 0).
    uint32_t (*trnGetInstallCount)(const CTerrain* terrain);
    void (*trnQueueModels)(CTerrain* terrain, uint32_t view, MapModelList* models);
    void (*trnSetBudget)(CTerrain* terrain, uint32_t budget);
    uint32_t (*trnGetPref)(uint32_t pref);
    void (*trnSetPref)(uint32_t pref, uint32_t value);
    void (*trnApplyPrefs)(CTerrain* terrain);
    // Detail level and LOD factor of the map's terrain (null: the default for new ones).
    void (*trnSetDetail)(CTerrain* terrain, uint32_t level, float lodFactor);
    // On clears, off sets the terrain's second flag bit.
    void (*trnSetFlag)(CTerrain* terrain, bool on);
    // The texture shown over the terrain for debugging (the terrain takes its own reference).
    void (*trnSetDebugTexture)(CTerrain* terrain, HandleRec* texture);
    void (*trnShowDebugTexture)(CTerrain* terrain, bool shown);
    bool (*trnQueryGround)(CTerrain* terrain, const Coord3f& point, Coord3f* normal);
    // Whether the segment hits the terrain, with the hit's share of the segment in *t.
    bool (*trnQuerySegment)(CTerrain* terrain, const Coord3f& from, const Coord3f& to, float* t);
    // The terrain's sample rectangle (x0, y0, x1, y1; ends exclusive) and one sample's
    // altitude (up positive).
    void (*trnGetSampleRect)(CTerrain* terrain, uint32_t rect[4]);
    float (*trnGetSampleAltitude)(CTerrain* terrain, uint32_t x, uint32_t y);
    // The vertex heights (z values) of a vertex rectangle (x0, y0, x1, y1; ends exclusive),
    // row by row.
    void (*trnReadHeights)(CTerrain* terrain, const uint32_t rect[4], float* heights);
    // The texture index of each tile of a tile rectangle (as the heights), row by row.
    void (*trnReadTiles)(CTerrain* terrain, const uint32_t rect[4], uint8_t* tiles);
    // The terrain's triangles under a circle (x, y, radius) or a quadrilateral as a
    // world-space geoset; *changed unless they match *checksum (none: null, checksum 0).
    void (*trnQueryGeoCircle)(CTerrain* terrain, const Coord3f& circle, HandleRec** geoset, uint32_t* checksum,
                              bool* changed);
    void (*trnQueryGeoQuad)(CTerrain* terrain, const Coord2f corners[4], HandleRec** geoset, uint32_t* checksum,
                            bool* changed);
    // The type bits of the terrain tile under a point; false where there is none.
    bool (*trnGetTileKind)(CTerrain* terrain, const Coord3f& point, uint32_t* kind);
    // One RGB 565 colour per tile texture, and their count.
    const uint16_t* (*trnGetTexData)(CTerrain* terrain, uint32_t* count);
    // Props and ground cover.
    // The model of a prop (a reference for the caller), or null.
    HandleRec* (*prGetPropModel)(CProps* props, uint32_t prop);
    // The file flags of a prop's model; false when the prop has no model.
    bool (*prGetPropModelFlags)(CProps* props, uint32_t prop, uint32_t* flags);
    void (*prUpdate)(CProps* props, const Coord3f& eye, const Coord3f& target, float visibleDistance);
    void (*prQueueModels)(CProps* props, uint32_t view, float elapsed, uint32_t updateCount, MapModelList* models,
                          MapModelList* second);
    void (*prSetCinematic)(CProps* props, uint32_t leaving);
    void (*prSetDetailLevel)(uint32_t level);
    // Whether the ray hits a prop nearer than *t (shrunk), with its index and layer.
    bool (*prIntersectRay)(CProps* props, const Coord3f& start, const Coord3f& direction, float* t, uint32_t* prop,
                           uint32_t* layer);
    bool (*prQueryAltitude)(CProps* props, uint32_t prop, uint32_t layer, const Coord3f& point, float reference,
                            float* altitude);
    // The prop index of a chunk id (-1: none), the prop count, and the picking tests of one
    // prop: its bounding cylinder, then the renderer models it was drawn with (both shrink *t).
    int32_t (*prFindProp)(CProps* props, uint32_t id);
    uint32_t (*prGetCount)(CProps* props);
    bool (*prIntersectBounds)(CProps* props, uint32_t prop, const Coord3f& start, const Coord3f& direction, float* t);
    bool (*prIntersectModels)(CProps* props, uint32_t prop, const Coord3f& start, const Coord3f& direction, float* t);
    const char16_t* (*prGetPropName)(CProps* props, uint32_t prop);
    void (*znUpdate)(CZones* zones, const Coord3f& eye, const Coord3f& target);
    void (*znQueueModels)(CZones* zones, uint32_t view, float elapsed, float wind, uint32_t updateCount,
                          MapModelList* models);
    void (*znSetCinematic)(CZones* zones, uint32_t leaving);
    void (*znSetDetailLevel)(uint32_t level);
    // Path maps, sight and the path-engine mesh.
    void (*pathQueueDebugModels)(CPath* path, MapModelList* models);
    // Switches the path's debug drawing on (in the colour) or off.
    void (*pathToggleDebugDraw)(CPath* path, uint32_t colour);
    // The path's tile map: one byte per tile (nonzero: blocked), row by row.
    void (*pathBuildTileMap)(CPath* path, TArray<uint8_t>* tiles, Coord2u* dims);
    // The prop index and layer of a prop layer's path map.
    void (*pathGetProp)(CPath* path, uint32_t plane, uint32_t* prop, uint32_t* layer);
    uint32_t (*pathGetPropMap)(CPath* path, uint32_t prop, uint32_t layer);
    // Lets routes into a plane again or keeps them out.
    void (*pathSetPlaneEnabled)(CPath* path, uint32_t plane, bool enabled);
    void (*pathFindRoute)(CPath* path, const MapPosition& from, const MapPosition& to, float maxDistance,
                          uint32_t maxCount, uint32_t* count, MapPosition* positions);
    void (*pathFindDir)(CPath* path, const MapPosition& from, const Coord2f& direction, float reach, uint32_t mode,
                        uint32_t maxCount, uint32_t* count, MapPosition* positions);
    bool (*pathIsPointClear)(CPath* path, const float rect[4], const MapPosition& point);
    bool (*pathIsPointOnMap)(CPath* path, const MapPosition& point);
    // False when the map's checksum said the path data built here differs.
    bool (*pathIsDataInSync)(CPath* path);
    uint32_t (*stQuery)(CSight* sight, const Coord3f& from, const Coord3f& to, uint32_t flags, float* distance,
                        float value);
    // The first obstacle met by a circle moving from a position, with its centre and radius.
    float (*pathQueryObstacle)(CPath* path, const float rect[4], const MapPosition& from, const Coord2f& move,
                               float radius, uint32_t value, Coord2f* centre, float* obstacleRadius);
    bool (*peQueryAltitude)(CPathEngine* engine, const MapPosition& point, float* altitude);
    void (*peFindPath)(CPathEngine* engine, const MapPosition& from, const Coord2f& direction, uint32_t mode,
                       uint32_t maxCount, uint32_t* count, MapPosition* positions);
    uint32_t (*peQueryCollision)(CPathEngine* engine, const MapPosition& from, const MapPosition& to, uint32_t flags,
                                 float maxDistance, uint32_t maxCount, uint32_t* count, MapPosition* positions);
    // Renderer and model view.
    // The view frustum's column spans (half-open, an empty row {0, 0}) on a square grid of
    // cell units, one per grid row rowMin .. rowMax - 1.
    void (*cullRows)(float cell, int32_t rowMin, int32_t rowMax, GrGridSpan* spans);
    void (*deviceRefresh)();
    void (*setOccluders)(uint32_t count, const OccluderQuad* quads);
    void (*captureFrustum)(uint32_t count, HandleRec* const* models);
    void (*setDefaultLightZone)(uint32_t count, HandleRec* const* models);
    void (*pushView)();
    // Sets the view to a camera at eye looking at target, in place of what was multiplied
    // onto it since the last push.
    void (*lookAt)(const Coord3f& eye, const Coord3f& target, const Coord3f& up);
    void (*popView)();
    void (*modelViewSet)(const Coord3f& direction, const Coord3f& eye);
    void (*modelSuppressImpostors)(uint32_t suppress);
    void (*modelSuppressLod)(uint32_t suppress);
    void (*modelSetInstantMaterials)(uint32_t instant);
    void (*renderToScreen)(MapModelList* models, bool clear, uint32_t colour);
    // Renders the models into a texture cleared to colour, then binds the back buffer again.
    void (*renderToTarget)(HandleRec* target, MapModelList* models, uint32_t colour);
};

// Installs a table (copied); null restores the subsystems' own functions.
void MapSetWorldOps(const MapWorldOps* ops);
// The table in use.
const MapWorldOps* MapGetWorldOps();
