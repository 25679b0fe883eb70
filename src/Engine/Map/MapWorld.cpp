/*
 * Builds the default table of functions through which the map reaches its neighbours and holds the
 * one table in use. Many entries are the subsystems' own functions; small adapters stand in where
 * a signature differs, or where a map without terrain or an unknown prop index needs a harmless
 * answer. Callers fetch the table with MapGetWorldOps and call through it, so MapSetWorldOps
 * redirects them all at once. The view entries share the renderer's transform stack and belong
 * together in the order push, look at, pop.
 */
#include "Engine/Map/MapWorld.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Map/Map.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Environment/EnvApi.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/PathEngine/PeApi.h"
#include "Engine/Map/Props/PrApi.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Sight/StApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Zones/ZnApi.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelViewStack.h"

namespace {

void TrnSampleRect(CTerrain* terrain, uint32_t rect[4]) {
    TrnRect r;
    TrnGetVertexRect(&r, terrain);
    rect[0] = r.x0, rect[1] = r.y0, rect[2] = r.x1, rect[3] = r.y1;
}

// Reads a rectangle of a single sample; ends are exclusive, so sample (5, 7) is asked for as {5,
// 7, 6, 8}.
float TrnSampleAltitude(CTerrain* terrain, uint32_t x, uint32_t y) {
    CTrnMapIter iter;
    TrnMapIterInit(&iter, terrain, {x, y, x + 1, y + 1});
    return -iter.Height();  // heights are z values, z pointing down
}

// Fills heights row by row with (x1 - x0) * (y1 - y0) values, for which the caller provides the
// room: {2, 3, 5, 7} gives 3 * 4 = 12. The values stay raw z, not negated as in TrnSampleAltitude.
// The subtraction is unsigned, so each end must not lie below its start. Without terrain the
// ground is flat at 0.
void TrnReadHeights(CTerrain* terrain, const uint32_t rect[4], float* heights) {
    uint32_t count = (rect[2] - rect[0]) * (rect[3] - rect[1]);
    if (!terrain) {
        for (uint32_t i = 0; i < count; ++i)
            heights[i] = 0.0f;
        return;
    }
    CTrnMapIter iter;
    TrnMapIterInit(&iter, terrain, {rect[0], rect[1], rect[2], rect[3]});
    for (uint32_t i = 0; i < count; ++i, TrnMapIterNext(&iter))
        heights[i] = iter.Height();
}

// Same layout and count as TrnReadHeights, but over tiles instead of vertices, hence the other
// iterator set-up and one byte per entry. Without terrain each tile reads as texture 0.
void TrnReadTiles(CTerrain* terrain, const uint32_t rect[4], uint8_t* tiles) {
    uint32_t count = (rect[2] - rect[0]) * (rect[3] - rect[1]);
    if (!terrain) {
        std::fill_n(tiles, count, uint8_t(0));
        return;
    }
    CTrnMapIter iter;
    TrnMapIterInitRect(&iter, terrain, {rect[0], rect[1], rect[2], rect[3]});
    for (uint32_t i = 0; i < count; ++i, TrnMapIterNext(&iter))
        tiles[i] = iter.Byte();
}

// Overlays copy the terrain's drawn triangles; a map without terrain has none.
void TrnQueryGeoCircle(CTerrain* terrain, const Coord3f& circle, HandleRec** geoset, uint32_t* checksum,
                       bool* changed) {
    if (terrain) {
        TrnQueryCircleGeoset(terrain, circle, geoset, checksum, changed);
        return;
    }
    *checksum = 0;
    *changed = *geoset != nullptr;
    // The change flag above had to be taken from the old pointer first: dropping a held geoset
    // counts as a change once, and the next call, finding null, reports none.
    HandleCloseSafe(*geoset);
    *geoset = nullptr;
}

void TrnQueryGeoQuad(CTerrain* terrain, const Coord2f corners[4], HandleRec** geoset, uint32_t* checksum,
                     bool* changed) {
    if (terrain) {
        TrnQueryQuadGeoset(terrain, corners, geoset, checksum, changed);
        return;
    }
    // The circle is only a filler: with a null terrain TrnQueryGeoCircle never reads it and just
    // drops the old geoset, so both queries share one empty result.
    const Coord3f none = {0.0f, 0.0f, 0.0f};
    TrnQueryGeoCircle(nullptr, none, geoset, checksum, changed);
}

// Prop indices here come from path planes, which come from the map file: one the props do
// not have is no prop (no model, no altitude) rather than the props' fatal check.
HandleRec* PropModel(CProps* props, uint32_t prop) {
    return prop < PrGetCount(props) ? PrGetPropModel(props, prop) : nullptr;
}

bool PropAltitude(CProps* props, uint32_t prop, uint32_t layer, const Coord3f& point, float height, float* altitude) {
    *altitude = 0.0f;
    // The index test comes first and short-circuits, so an unknown prop never reaches
    // PrQueryAltitude and the caller gets false with the altitude already set to 0.
    return prop < PrGetCount(props) && PrQueryAltitude(props, prop, layer, point, height, altitude);
}

bool PrGetPropModelFlags(CProps* props, uint32_t prop, uint32_t* flags) {
    // Asks through the table in use rather than calling PropModel directly, so an installed
    // table's models are honoured here too; with the defaults this brings PropModel's index check
    // along.
    HandleRec* model = MapGetWorldOps()->prGetPropModel(props, prop);
    if (!model)
        return false;
    *flags = ModelGetFileFlags(model);
    // The model came with a reference for this caller, so it is given back once the flags are
    // read.
    HandleClose(model);
    return true;
}

// The tile whose square holds the point (tile rows count down from the terrain's top edge).
bool TrnGetTileKind(CTerrain* terrain, const Coord3f& point, uint32_t* kind) {
    if (!terrain)
        return false;
    // A tile is 96 units square. With a left edge of 0 and a top edge of 960, the point (200, 900)
    // gives fx = 2.08 and fy = 0.625, so column 2, row 0.
    const float fx = (point.x - terrain->rect[0]) / 96.0f, fy = (terrain->rect[3] - point.y) / 96.0f;
    // Tested as floats before the casts, because -0.5 would truncate to tile 0 and pass as inside.
    // Written as a negated "all hold", it also turns away NaN coordinates. The far edges are
    // exclusive.
    if (!(fx >= 0.0f && fy >= 0.0f && fx < float(terrain->dims.x) && fy < float(terrain->dims.y)))
        return false;
    *kind = TrnMapGetTileKind(terrain, uint32_t(fx), uint32_t(fy));
    return true;
}

// Cells are square, so one size serves both axes. The caller's spans need room for rowMax - rowMin
// entries.
void CullRows(float cell, int32_t rowMin, int32_t rowMax, GrGridSpan* spans) {
    const Coord2f step = {cell, cell};
    const GrGridRange range = {rowMin, rowMax};
    GrCullFrustumToGrid(&step, &range, spans, nullptr);
}

void DeviceRefresh() {
    GrDeviceRefresh(nullptr);
}

void SetOccluders(uint32_t count, const OccluderQuad* quads) {
    // The cast relies on OccluderQuad being exactly four points of three floats without padding; a
    // field added there would still compile but shift every corner after it.
    GrTransSetOccluders(count, reinterpret_cast<const float(*)[4][3]>(quads));
}

void CaptureFrustum(uint32_t count, HandleRec* const* models) {
    GrModelCaptureFrustumArray(count, models);
}

void SetDefaultLightZone(uint32_t count, HandleRec* const* models) {
    GrModelSetDefaultLightZone(count, models);
}

void PushView() {
    GrTransPush(GR_TRANSFORM_VIEW);
}

// The map's passes each replace the caller's camera with their own (under a push): a
// look-at multiplied onto the main view would turn the sky and the mirrored camera twice.
void LookAt(const Coord3f& eye, const Coord3f& target, const Coord3f& up) {
    const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z}, u[3] = {up.x, up.y, up.z};
    // GrTransLookAt multiplies onto the current view, so the reset must come first. It overwrites
    // the top of the stack, which is why PushView has to precede this call and PopView follow it.
    GrTransIdentity(GR_TRANSFORM_VIEW);
    GrTransLookAt(GR_TRANSFORM_VIEW, e, t, u);
}

void PopView() {
    GrTransPop(GR_TRANSFORM_VIEW, 1);
}

void RenderToScreen(MapModelList* models, bool clear, uint32_t colour) {
    PostProcRenderScene(models, nullptr, clear, &colour);
}

void RenderToTarget(HandleRec* target, MapModelList* models, uint32_t colour) {
    GrDeviceSetRenderTarget(nullptr, target, true, nullptr);
    GrDeviceClear(nullptr, 3, colour);
    GrDeviceRenderModels(nullptr, models->Count(), models->Ptr(), 0);
    // Flushed while the target is still bound, so that pending drawing ends up in it and not in
    // the back buffer bound next.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
}

// Designated initialisers must follow the declaration order of MapWorldOps, so a new entry goes at
// the same place in both. One left out here compiles and is a null pointer, which fails only when
// called.
constexpr MapWorldOps kDefaultOps = {
    .envUpdate = EnvUpdate,
    .envGetWaterValue0 = EnvGetWaterValue0,
    .envGetLight = EnvGetLight,
    .envGetSunDirection = EnvGetSunDirection,
    .envGetVisibleDistance = EnvGetVisibleDistance,
    .envGetWindStrength = EnvGetWindStrength,
    .envQueueModels = EnvQueueModels,
    .envSelectLightZone = EnvSelectLightZone,
    .envGetFogColor = EnvGetFogColor,
    .envGetWaterFeedback = EnvGetWaterFeedback,
    .envGetWaterFlags = EnvGetWaterFlags,
    .envSetFactor = EnvSetFactor,
    .envStartFireworks = EnvStartFireworks,
    .envStopFireworks = EnvStopFireworks,
    .envFade = EnvFade,
    .envGetWaterMode = EnvGetWaterMode,
    .waterGetHeight = MapWaterGetHeight,
    .waterAddModel = MapWaterAddModel,
    .waterRenderReflection = MapWaterRenderReflection,
    .shoreUpdate = ShoreUpdate,
    .shoreSetLighting = ShoreSetLighting,
    .shoreRender = ShoreRender,
    .visReset = MapVisReset,
    .visFree = MapVisFree,
    .visUpdate = MapVisUpdate,
    .visSetAllVisible = MapVisSetAllVisible,
    .visDebugUpdate = MapVisDebugUpdate,
    .visAddDebugModel = MapVisAddDebugModel,
    .visAddDebugTexture = MapVisAddDebugTexture,
    .overlayInvalidate = MapOverlayListInvalidate,
    .overlayRender = MapOverlayListRender,
    .trnSetLighting = TrnSetLighting,
    .trnUpdateFrame = TrnUpdateFrame,
    .trnGetInstallCount = TrnGetInstallCount,
    .trnQueueModels = TrnQueueModels,
    .trnSetBudget = TrnSetBudget,
    .trnGetPref = TrnGetPref,
    .trnSetPref = TrnSetPref,
    .trnApplyPrefs = TrnApplyPrefs,
    .trnSetDetail = TrnSetDetail,
    .trnSetFlag = TrnSetFlag,
    .trnSetDebugTexture = TrnSetDebugTexture,
    .trnShowDebugTexture = TrnShowDebugTexture,
    .trnQueryGround = TrnQueryGround,
    .trnQuerySegment = TrnQuerySegment,
    .trnGetSampleRect = TrnSampleRect,
    .trnGetSampleAltitude = TrnSampleAltitude,
    .trnReadHeights = TrnReadHeights,
    .trnReadTiles = TrnReadTiles,
    .trnQueryGeoCircle = TrnQueryGeoCircle,
    .trnQueryGeoQuad = TrnQueryGeoQuad,
    .trnGetTileKind = TrnGetTileKind,
    .trnGetTexData = TrnGetTileColors,
    .prGetPropModel = PropModel,
    .prGetPropModelFlags = PrGetPropModelFlags,
    .prUpdate = PrUpdate,
    .prQueueModels = PrRender,
    .prSetCinematic = PrSetCinematic,
    .prSetDetailLevel = PrSetDetailLevel,
    .prIntersectRay = PrIntersectRay,
    .prQueryAltitude = PropAltitude,
    .prFindProp = PrFindProp,
    .prGetCount = PrGetCount,
    .prIntersectBounds = PrIntersectBounds,
    .prIntersectModels = PrIntersectModels,
    .prGetPropName = PrGetPropName,
    .znUpdate = ZnUpdate,
    .znQueueModels = ZnQueueModels,
    .znSetCinematic = ZnSetCinematic,
    .znSetDetailLevel = ZnSetDetailLevel,
    .pathQueueDebugModels = PathQueueDebugModels,
    .pathToggleDebugDraw = PathToggleDebugDraw,
    .pathBuildTileMap = PathBuildTileMap,
    .pathGetProp = PathGetProp,
    .pathGetPropMap = PathGetPropMap,
    .pathSetPlaneEnabled = [](CPath* path, uint32_t plane, bool enabled) {
        // Folds two path functions into the single entry with a flag; the lambda captures nothing,
        // which is what lets it convert to a plain function pointer.
        enabled ? PathEnablePlane(path, plane) : PathDisablePlane(path, plane);
    },
    .pathFindRoute = PathFindRoute,
    .pathFindDir = PathFindDir,
    .pathIsPointClear = PathIsPointClear,
    .pathIsPointOnMap = PathIsPointOnMap,
    .pathIsDataInSync = PathIsDataInSync,
    .stQuery = StQuery,
    .pathQueryObstacle = PathQueryObstacle,
    .peQueryAltitude = PeQueryAltitude,
    .peFindPath = PeFindPath,
    .peQueryCollision = PeQueryCollision,
    .cullRows = CullRows,
    .deviceRefresh = DeviceRefresh,
    .setOccluders = SetOccluders,
    .captureFrustum = CaptureFrustum,
    .setDefaultLightZone = SetDefaultLightZone,
    .pushView = PushView,
    .lookAt = LookAt,
    .popView = PopView,
    .modelViewSet = ModelViewSet,
    .modelSuppressImpostors = ModelSuppressImpostors,
    .modelSuppressLod = ModelSuppressLod,
    .modelSetInstantMaterials = ModelSetInstantMaterials,
    .renderToScreen = RenderToScreen,
    .renderToTarget = RenderToTarget,
};

// A writable copy, so the defaults stay intact for restoring.
MapWorldOps s_ops = kDefaultOps;

}  // namespace

// Replaces the whole table without merging: a null entry in ops stays null. To override a few
// entries, copy the current table, change those and install the copy. The caller's table need not
// outlive the call.
void MapSetWorldOps(const MapWorldOps* ops) {
    s_ops = ops ? *ops : kDefaultOps;
}

// Never null, and the address stays the same across installs: a kept table pointer sees a later
// table, while a function pointer copied out of it does not.
const MapWorldOps* MapGetWorldOps() {
    return &s_ops;
}
