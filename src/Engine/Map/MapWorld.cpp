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

float TrnSampleAltitude(CTerrain* terrain, uint32_t x, uint32_t y) {
    CTrnMapIter iter;
    TrnMapIterInit(&iter, terrain, {x, y, x + 1, y + 1});
    return -iter.Height();  // heights are z values, z pointing down
}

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

// The terrain's triangles over the tiles that a world box (x0, y0, x1, y1) touches.
void TrnGeoBox(CTerrain* terrain, const float box[4], HandleRec** geoset, uint32_t* checksum, bool* changed) {
    constexpr float kTile = 96.0f;
    constexpr int32_t kMaxTiles = 8192;  // keeps the vertices within 16-bit indices
    const CMap* map = MapGet();
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    if (terrain && map) {
        const float* r = map->parameters.rect;
        const int32_t cols = MathRoundToInt((r[2] - r[0]) / kTile), rows = MathRoundToInt((r[3] - r[1]) / kTile);
        const int32_t c0 = std::clamp(MathFloorToInt((box[0] - r[0]) / kTile), 0, cols);
        const int32_t c1 = std::clamp(MathCeilToInt((box[2] - r[0]) / kTile), 0, cols);
        const int32_t r0 = std::clamp(MathFloorToInt((r[3] - box[3]) / kTile), 0, rows);
        const int32_t r1 = std::clamp(MathCeilToInt((r[3] - box[1]) / kTile), 0, rows);
        if (c0 < c1 && r0 < r1 && (c1 - c0) * (r1 - r0) <= kMaxTiles) {
            const uint32_t w = uint32_t(c1 - c0 + 1), h = uint32_t(r1 - r0 + 1);
            const uint32_t rect[4] = {uint32_t(c0), uint32_t(r0), uint32_t(c1 + 1), uint32_t(r1 + 1)};
            std::vector<float> heights(w * h);
            MapGetWorldOps()->trnReadHeights(terrain, rect, heights.data());
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    vertices.insert(vertices.end(), {r[0] + kTile * float(c0 + int32_t(x)),
                                                     r[3] - kTile * float(r0 + int32_t(y)), heights[y * w + x]});
            for (uint32_t y = 0; y + 1 < h; ++y)
                for (uint32_t x = 0; x + 1 < w; ++x) {
                    const auto a = uint16_t(y * w + x), b = uint16_t(a + 1), c = uint16_t(a + w), d = uint16_t(c + 1);
                    indices.insert(indices.end(), {a, b, d, a, d, c});
                }
        }
    }
    uint32_t sum = 0;
    if (!vertices.empty()) {
        sum = 2166136261u;  // FNV-1a over the vertex bits
        for (float v : vertices) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            for (int k = 0; k < 4; ++k)
                sum = (sum ^ ((bits >> (8 * k)) & 0xFF)) * 16777619u;
        }
        sum |= 1;  // never the "no triangles" checksum
    }
    *changed = sum != *checksum || (!sum && *geoset);
    if (!*changed)
        return;
    if (*geoset)
        HandleClose(*geoset);
    *geoset = vertices.empty() ? nullptr
                               : GrGeosetCreate(uint32_t(vertices.size() / 3), GR_FVF_POSITION, vertices.data(),
                                                uint32_t(indices.size()), indices.data(), 0);
    *checksum = sum;
}

void TrnQueryGeoCircle(CTerrain* terrain, const Coord3f& circle, HandleRec** geoset, uint32_t* checksum,
                       bool* changed) {
    const float box[4] = {circle.x - circle.z, circle.y - circle.z, circle.x + circle.z, circle.y + circle.z};
    TrnGeoBox(terrain, box, geoset, checksum, changed);
}

void TrnQueryGeoQuad(CTerrain* terrain, const Coord2f corners[4], HandleRec** geoset, uint32_t* checksum,
                     bool* changed) {
    float box[4] = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (int i = 1; i < 4; ++i) {
        box[0] = std::min(box[0], corners[i].x), box[1] = std::min(box[1], corners[i].y);
        box[2] = std::max(box[2], corners[i].x), box[3] = std::max(box[3], corners[i].y);
    }
    TrnGeoBox(terrain, box, geoset, checksum, changed);
}

// Prop indices here come from path planes, which come from the map file: one the props do
// not have is no prop (no model, no altitude) rather than the props' fatal check.
HandleRec* PropModel(CProps* props, uint32_t prop) {
    return prop < PrGetCount(props) ? PrGetPropModel(props, prop) : nullptr;
}

bool PropAltitude(CProps* props, uint32_t prop, uint32_t layer, const Coord3f& point, float height, float* altitude) {
    *altitude = 0.0f;
    return prop < PrGetCount(props) && PrQueryAltitude(props, prop, layer, point, height, altitude);
}

bool PrGetPropModelFlags(CProps* props, uint32_t prop, uint32_t* flags) {
    HandleRec* model = MapGetWorldOps()->prGetPropModel(props, prop);
    if (!model)
        return false;
    *flags = ModelGetFileFlags(model);
    HandleClose(model);
    return true;
}

// The tile whose square holds the point (tile rows count down from the terrain's top edge).
bool TrnGetTileKind(CTerrain* terrain, const Coord3f& point, uint32_t* kind) {
    if (!terrain)
        return false;
    const float fx = (point.x - terrain->rect[0]) / 96.0f, fy = (terrain->rect[3] - point.y) / 96.0f;
    if (!(fx >= 0.0f && fy >= 0.0f && fx < float(terrain->dims.x) && fy < float(terrain->dims.y)))
        return false;
    *kind = TrnMapGetTileKind(terrain, uint32_t(fx), uint32_t(fy));
    return true;
}

void CullRows(float cell, int32_t rowMin, int32_t rowMax, GrGridSpan* spans) {
    const Coord2f step = {cell, cell};
    const GrGridRange range = {rowMin, rowMax};
    GrCullFrustumToGrid(&step, &range, spans, nullptr);
}

void DeviceRefresh() {
    GrDeviceRefresh(nullptr);
}

void SetOccluders(uint32_t count, const OccluderQuad* quads) {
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
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
}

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

MapWorldOps s_ops = kDefaultOps;

}  // namespace

void MapSetWorldOps(const MapWorldOps* ops) {
    s_ops = ops ? *ops : kDefaultOps;
}

const MapWorldOps* MapGetWorldOps() {
    return &s_ops;
}
