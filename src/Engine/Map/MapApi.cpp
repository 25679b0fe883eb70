// The current map of the interactive thread: load with the default-map fallback, the
// ordered per-frame update, the render entries, preferences, cinematic mode and the
// entries that forward to one part of the map.
#include "Engine/Map/Map.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Props/PrApi.h"
#include "Engine/Map/Sight/StApi.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Sound/MapSound.h"

namespace {

// kDebugView is compared with the debug preference, while the other two are view numbers handed to
// the queue calls; the shared value 1 has no meaning across them.
constexpr uint32_t kDebugView = 1;
constexpr uint32_t kMainView = 0;
constexpr uint32_t kReflectionView = 1;
constexpr uint32_t kOccluderGrowth = 21;

// Preferences outlive maps.
struct MapPrefs {
    uint32_t debug = 0;
    // Read by MapRenderReflection as a level: 0 mirrors the environment's models alone, 1 can add
    // the terrain, 2 can also add models, each subject to the water flags, and 3 adds all of them
    // whatever the flags say.
    uint32_t reflections = 2;
    uint32_t texQuality = 3;
    // Held as 0 or 1, so MapSetPref can tell a real change from a repeated value.
    uint32_t maxDetail = 0;
};
MapPrefs s_prefs;
// The view direction kept when target and eye coincide.
Coord3f s_direction = {0.0f, 1.0f, 0.0f};

const MapWorldOps& W() {
    return *MapGetWorldOps();
}

// For entries that make no sense without a map. Entries that may run before a load or after an
// unload call MapGet and test the result themselves.
CMap* Need() {
    CMap* map = MapGet();
    ASSERTMSG(map, "map");
    return map;
}

// The comparison is exact, so the smallest camera movement counts as a move. A camera with a NaN
// counts as moved on each update and invalidates the overlays each time.
bool SameCoord(const Coord3f& a, const Coord3f& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;  // a NaN is never the same
}

// The eye comes from the map, not from the view in force, so the reflection pass queries with the
// real camera and not the mirrored one.
void SetOccludersFor(CMap* map) {
    TArray<OccluderQuad> points(kOccluderGrowth);
    uint32_t count = 0;
    const float eye[3] = {map->eye.x, map->eye.y, map->eye.z};
    OccludersQuery(map->occluders, eye, &points, &count);
    W().setOccluders(count, points.Ptr());
}

// Captures the models from index first to the end. Callers note the count before queueing a group,
// so that each group is captured once, under the view it is drawn with.
void CaptureFrom(const TArray<HandleRec*>& list, uint32_t first) {
    if (list.Count() > first)
        W().captureFrustum(list.Count() - first, list.Ptr() + first);
}

}  // namespace

CMap* MapGet() {
    return static_cast<CMap*>(PropGet(PROP_ID_MAP));
}

bool MapLoad(const char16_t* filename, MsProgressProc callback, void* user) {
    ASSERTMSG(filename, "filename");
    W().visReset();
    MsProgress progress;
    MsProgressInit(&progress, callback, user);
    // No buffer is passed, so the file's bytes are not kept once the map is built.
    CMap* map = MapLoadFile(filename, MAP_TYPE_CLIENT, nullptr, &progress);
    if (!map) {
        if (!MapLogSilenced())
            LogMsg(LOG_TYPE_ERROR, u"Creating default map");
        // The default map takes the whole range again, whatever tasks the failed load left open.
        MsProgressInit(&progress, callback, user);
        // Reports the restarted position at once, so the caller does not go on showing how far the
        // failed load had got.
        if (callback)
            callback(0, user, progress.position);
        map = MapDataCreate(MAP_TYPE_CLIENT, MAP_DEFAULT_SIZE, MAP_DEFAULT_SIZE, &progress);
        ASSERTMSG(map, "map");
    }
    // The old map is destroyed after its replacement exists, so both are in memory for a while.
    // The slot names the old map until PropSet, so code added between the two steps must not call
    // MapGet.
    if (CMap* old = MapGet())
        MapDataDestroy(old);
    PropSet(PROP_ID_MAP, map);
    return true;
}

void MapUnload() {
    W().visFree();
    MapSoundGetOps()->stopAll(MAP_UNLOAD_FADE_MS);
    // Unloading without a map is allowed: the visibility and sound steps still run and the slot is
    // set to null again.
    if (CMap* map = MapGet())
        MapDataDestroy(map);
    PropSet(PROP_ID_MAP, nullptr);
}

uint32_t MapGetId() {
    return Need()->mapId;
}

void MapSetId(uint32_t id) {
    Need()->mapId = id;
}

void MapGetRect(float rect[4]) {
    const CMap* map = Need();
    for (int i = 0; i < 4; ++i)
        rect[i] = map->parameters.rect[i];
}

void MapStartFireworks(const char16_t* texture0, const char16_t* texture1, const char16_t* texture2,
                       const char16_t* texture3, const char16_t* skyRamp, const char16_t* sound, uint32_t selector) {
    W().envStartFireworks(Need()->environment, texture0, texture1, texture2, texture3, skyRamp, sound, selector);
}

void MapStopFireworks() {
    W().envStopFireworks(Need()->environment);
}

// Must run before the render entries, which read the camera, flags and update count it leaves in
// the map. Until near the end map->eye, target and up still hold the previous camera, which is
// what the overlay tests compare with.
void MapUpdate(float elapsed, const Coord3f& eye, const Coord3f& target, const Coord3f& up, Coord3f* direction) {
    CMap* map = Need();
    const MapWorldOps& w = W();
    // The main and the reflection pass both hand this number to the prop and zone queues, so the
    // two passes of one frame carry the same count.
    ++map->updateCount;
    MapSoundUpdate(map->sound, target);

    Coord3f view = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    float d = std::sqrt(view.x * view.x + view.y * view.y + view.z * view.z);
    // From eye (0,0,0) to target (0,0,-5), d is 5 and the direction (0,0,-1). When d is 0 or NaN
    // the test fails and the last good direction stays, which avoids a division by zero.
    if (d > 0.0f)
        s_direction = {view.x / d, view.y / d, view.z / d};
    *direction = s_direction;

    w.envUpdate(map->environment, map->water, elapsed, target, *direction);
    w.shoreUpdate(map->shore, elapsed, w.waterGetHeight(map->water), eye);
    bool reflection = false;
    bool changed = w.visUpdate(eye, -w.envGetWaterValue0(map->environment), &reflection);
    if (reflection)
        map->renderFlags |= MAP_RENDER_REFLECTION;
    else
        map->renderFlags &= ~MAP_RENDER_REFLECTION;
    // Comes after visUpdate so that the first update after a load or a camera switch ends with
    // everything visible, whatever the query has just decided.
    if (!(map->stateFlags & MAP_STATE_UPDATED))
        w.visSetAllVisible();
    // Once per map: MapRenderFromCamera clears MAP_STATE_UPDATED but leaves this bit alone, so
    // switching cameras does not refresh the device again.
    if (!(map->stateFlags & MAP_STATE_REFRESHED)) {
        w.deviceRefresh();
        map->stateFlags |= MAP_STATE_REFRESHED;
    }

    MapLightGroup light;
    // Read after envUpdate, so the terrain and the shore are lit with this frame's light and sun.
    w.envGetLight(map->environment, 0, &light);
    Coord3f sun = w.envGetSunDirection(map->environment);
    w.trnSetLighting(map->terrain, light, sun);
    w.shoreSetLighting(map->shore, sun, light);
    // The && binds before the ?:, so the last argument is 0 only when an earlier update has run
    // and visUpdate reported a change. The first update after a load or camera switch passes 1.
    w.trnUpdateFrame(map->terrain, eye, target, (map->stateFlags & MAP_STATE_UPDATED) && changed ? 0 : 1);
    w.prUpdate(map->props, eye, target, w.envGetVisibleDistance(map->environment));
    w.znUpdate(map->zones, eye, target);

    // The listener sits at the eye unless the camera is far back: with the target 1000 units away
    // it moves along the view line to 360 units before the target. In a cinematic it stays at the
    // eye at any distance.
    Coord3f listener = eye;
    if (!map->cinematic && d > MAP_LISTENER_DISTANCE)
        listener = {target.x - direction->x * MAP_LISTENER_DISTANCE, target.y - direction->y * MAP_LISTENER_DISTANCE,
                    target.z - direction->z * MAP_LISTENER_DISTANCE};
    MapSoundGetOps()->setListener(listener, *direction);
    MapSoundGetOps()->update();

    // Overlays copy the drawn ground: they are rebuilt when the camera moves and when the
    // terrain installs a new mesh under a still camera.
    const uint32_t installs = w.trnGetInstallCount(map->terrain);
    if (installs != map->terrainInstalls) {
        map->terrainInstalls = installs;
        // A camera that moved is left to the next block, so one update invalidates the overlays at
        // most once for both reasons.
        if (SameCoord(eye, map->eye) && SameCoord(target, map->target) && SameCoord(up, map->up))
            w.overlayInvalidate(map);
    }
    if (!SameCoord(eye, map->eye) || !SameCoord(target, map->target) || !SameCoord(up, map->up)) {
        w.overlayInvalidate(map);
        map->eye = eye;
        map->target = target;
        map->up = up;
    }
    // Set last, because the tests above read the bit as "an earlier update has run".
    map->stateFlags |= MAP_STATE_UPDATED;
    if (s_prefs.debug == 1)
        w.visDebugUpdate();
}

// Appends to models, and the caller's own entries are captured with the first group. The order
// matters: world models are queued and captured under the normal view, then sky and water under a
// shifted one.
void MapRenderScene(float elapsed, TArray<HandleRec*>* models, TArray<HandleRec*>* second, uint32_t* clear,
                    uint32_t* clearColour) {
    ASSERTMSG(models, "models");
    ASSERTMSG(!clear || clearColour, "!clear || clearColor");
    CMap* map = Need();
    const MapWorldOps& w = W();
    float wind = w.envGetWindStrength(map->environment);
    w.prQueueModels(map->props, kMainView, elapsed, map->updateCount, models, second);
    w.znQueueModels(map->zones, kMainView, elapsed, wind, map->updateCount, models);
    if (map->renderFlags & MAP_RENDER_OVERLAYS)
        w.overlayRender(map, elapsed, models);
    w.trnQueueModels(map->terrain, kMainView, models);
    if (map->renderFlags & MAP_RENDER_REFLECTION)
        w.shoreRender(map->shore, models);
    if (s_prefs.debug == kDebugView)
        w.visAddDebugModel(models);
    w.pathQueueDebugModels(map->path, models);
    OccludersAddDebugModels(map->occluders, models);
    // The occluders are in place before the first capture, which covers what has been queued so
    // far.
    SetOccludersFor(map);
    CaptureFrom(*models, 0);
    if (second && second->Count())
        CaptureFrom(*second, 0);

    // The sky follows the camera horizontally.
    w.pushView();
    // Eye and target move by the same x and y while their heights stay, so the direction is
    // unchanged: eye (100,200,50) and target (110,200,40) become (0,0,50) and (10,0,40).
    w.lookAt({0.0f, 0.0f, map->eye.z}, {map->target.x - map->eye.x, map->target.y - map->eye.y, map->target.z},
             map->up);
    // Marks where the sky and water models start. The capture and the light zone below apply from
    // here on, and the world models before it were captured already.
    uint32_t n = models->Count();
    w.envQueueModels(map->environment, map->eye, models);
    if (map->renderFlags & MAP_RENDER_REFLECTION)
        w.waterAddModel(map->water, models);
    CaptureFrom(*models, n);
    // Zone 2 is selected just while the sky and water models are given their default zone. Zone 0
    // is selected afterwards, whichever zone was in force before the scene.
    w.envSelectLightZone(map->environment, 2);
    if (models->Count() > n)
        w.setDefaultLightZone(models->Count() - n, models->Ptr() + n);
    w.envSelectLightZone(map->environment, 0);
    w.popView();

    if (s_prefs.debug == kDebugView)
        w.visAddDebugTexture(models);
    // Without a reflection *clear is 0 and *clearColour is not written. With one, the fog colour
    // is made opaque: 0x00102030 becomes 0xFF102030.
    if (clear) {
        if (map->renderFlags & MAP_RENDER_REFLECTION) {
            *clear = 1;
            *clearColour = w.envGetFogColor(map->environment) | 0xFF000000u;
        } else {
            *clear = 0;
        }
    }
}

// Depends on the MapUpdate of the same frame, which sets or clears MAP_RENDER_REFLECTION. Queues
// into the map's own list, renders the water from it and leaves the list empty.
void MapRenderReflection(float elapsed, uint32_t extraCount, HandleRec* const* extraModels) {
    CMap* map = Need();
    const MapWorldOps& w = W();
    if (!(map->renderFlags & MAP_RENDER_REFLECTION) || !w.envGetWaterFeedback(map->environment))
        return;
    // Bit 1 lets in the caller's extra models, bit 2 props and zones, bit 4 the terrain.
    uint32_t f = w.envGetWaterFlags(map->environment);
    w.pushView();
    float h = w.waterGetHeight(map->water);
    // Mirrors the height in the water plane: with water at 10, an eye at 50 goes to -30 and a
    // target at 5 to 15. x and y do not change.
    Coord3f eye = {map->eye.x, map->eye.y, 2.0f * h - map->eye.z};
    Coord3f target = {map->target.x, map->target.y, 2.0f * h - map->target.z};
    const Coord3f up = {0.0f, 0.0f, -1.0f};
    w.lookAt(eye, target, up);
    Coord3f view = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    float d = std::sqrt(view.x * view.x + view.y * view.y + view.z * view.z);
    // The models need the mirrored view as well as the view matrix does. If eye and target
    // coincide, the direction kept by MapUpdate is used, as there is nothing to normalise.
    w.modelViewSet(d > 0.0f ? Coord3f{view.x / d, view.y / d, view.z / d} : s_direction, eye);

    TArray<HandleRec*>& list = map->renderModels;
    // MapRenderFromCamera queues its scene into the same list, so it must be empty here; leftovers
    // would show up in the reflection.
    ASSERTMSG(!list.Count(), "!map->renderModels.Count()");
    uint32_t q = s_prefs.reflections;
    if (q >= 2) {
        if (extraCount && ((f & 1) || q == 3))
            list.AppendRun(extraModels, extraCount);
        if ((f & 2) || q == 3) {
            w.prQueueModels(map->props, kReflectionView, elapsed, map->updateCount, &list, nullptr);
            w.znQueueModels(map->zones, kReflectionView, elapsed, w.envGetWindStrength(map->environment),
                            map->updateCount, &list);
        }
    }
    // The terrain is tested apart from the models because it is already allowed at level 1, where
    // props, zones and extra models are left out.
    if ((q >= 1 && (f & 4)) || q == 3)
        w.trnQueueModels(map->terrain, kReflectionView, &list);
    SetOccludersFor(map);
    CaptureFrom(list, 0);

    // The sky shift of MapRenderScene with mirrored heights. It replaces the first lookAt inside
    // the same pushView, so one popView undoes both.
    w.lookAt({0.0f, 0.0f, 2.0f * h - map->eye.z},
             {map->target.x - map->eye.x, map->target.y - map->eye.y, 2.0f * h - map->target.z}, up);
    uint32_t n = list.Count();
    // The environment is passed the real eye, not the mirrored one.
    w.envQueueModels(map->environment, map->eye, &list);
    CaptureFrom(list, n);

    w.waterRenderReflection(map->water, &list);
    // Emptied after the water has rendered from it, which keeps the assertion above true for the
    // next call.
    list.SetCount(list.Alloc(), 0);
    w.popView();
}

// Runs a full update and both passes for the other camera, then a second update to bring back the
// state of the real one. The camera is copied first because MapUpdate overwrites it in the map.
void MapRenderFromCamera(const Coord3f& eye, const Coord3f& target, const Coord3f& up, HandleRec* renderTarget) {
    CMap* map = Need();
    const MapWorldOps& w = W();
    const Coord3f savedEye = map->eye, savedTarget = map->target, savedUp = map->up;
    // Makes the update treat this camera as new: everything is set visible and the terrain gets 1
    // as its last argument.
    map->stateFlags &= ~MAP_STATE_UPDATED;
    ASSERTMSG(!map->renderModels.Count(), "!map->renderModels.Count()");
    Coord3f direction;
    // Zero elapsed time, so the extra updates do not move the time-driven parts forward;
    // updateCount still rises by one for each.
    MapUpdate(0.0f, eye, target, up, &direction);
    w.modelSuppressImpostors(1);
    w.modelSetInstantMaterials(1);
    MapRenderReflection(0.0f, 0, nullptr);
    // MapRenderReflection may have left the mirrored view set for the models, so the real one is
    // set again before the scene.
    w.modelViewSet(direction, eye);
    uint32_t clear = 0, colour = 0;
    // Just this bit is saved and put back. Restoring all of renderFlags would be wrong in general,
    // since MapUpdate maintains the reflection bit in the same word.
    uint32_t overlays = map->renderFlags & MAP_RENDER_OVERLAYS;
    map->renderFlags &= ~MAP_RENDER_OVERLAYS;
    MapRenderScene(0.0f, &map->renderModels, nullptr, &clear, &colour);
    map->renderFlags |= overlays;
    w.modelSuppressImpostors(0);
    w.modelSetInstantMaterials(0);
    if (renderTarget)
        w.renderToTarget(renderTarget, &map->renderModels, colour);
    else
        w.renderToScreen(&map->renderModels, clear != 0, colour);
    // Restored before the last MapUpdate, which then compares equal cameras and does not take the
    // return for a move.
    map->eye = savedEye;
    map->target = savedTarget;
    map->up = savedUp;
    // The return is a camera switch too, so the last update again starts with everything visible.
    map->stateFlags &= ~MAP_STATE_UPDATED;
    // The models were needed until the render call above; from here the list must be empty for the
    // next reflection pass.
    map->renderModels.SetCount(map->renderModels.Alloc(), 0);
    MapUpdate(0.0f, savedEye, savedTarget, savedUp, &direction);
}

uint32_t MapGetPref(uint32_t pref) {
    switch (pref) {
    case MAP_PREF_DEBUG:
        return s_prefs.debug;
    case MAP_PREF_REFLECTIONS:
        return s_prefs.reflections;
    case MAP_PREF_TEX_QUALITY:
        // Answered from the terrain's own setting, not from s_prefs.
        return W().trnGetPref(2);
    default:
        ASSERTMSG(false, "No valid case for switch variable 'pref'");
        return 0;
    }
}

void MapSetPref(uint32_t pref, uint32_t value) {
    const MapWorldOps& w = W();
    switch (pref) {
    case MAP_PREF_DEBUG:
        s_prefs.debug = value;
        break;
    case MAP_PREF_REFLECTIONS:
        // Kept in two places: this copy steers MapRenderReflection, and the terrain gets its own
        // under index 1.
        s_prefs.reflections = value;
        w.trnSetPref(1, value);
        break;
    case MAP_PREF_TEX_QUALITY:
        s_prefs.texQuality = value;
        w.trnSetPref(2, value);
        break;
    case MAP_PREF_MAX_DETAIL: {
        // Any value but 0 means on, so 5 is stored as 1. Setting the state already in force ends
        // here, without touching the detail settings.
        uint32_t on = value != 0;
        if (on == s_prefs.maxDetail)
            break;
        s_prefs.maxDetail = on;
        // The preference may change without a map; the terrain call then gets null, and the other
        // settings take no map at all.
        CMap* map = MapGet();
        w.envSetFactor(on ? 1.55f : 1.0f);
        w.znSetDetailLevel(on ? 2 : 1);
        w.prSetDetailLevel(on ? 2 : 1);
        w.trnSetDetail(map ? map->terrain : nullptr, on ? 2 : 1, on ? 10.0f : 1.0f);
        w.modelSuppressLod(on);
        w.modelSuppressImpostors(on);
        break;
    }
    default:
        // An unknown preference is ignored here, whereas MapGetPref asserts on one.
        break;
    }
}

void MapApplyPrefs() {
    if (CMap* map = MapGet())
        W().trnApplyPrefs(map->terrain);
}

void MapBeginCinematic() {
    CMap* map = Need();
    const MapWorldOps& w = W();
    // MapUpdate reads this to keep the sound listener at the eye.
    map->cinematic = 1;
    w.trnSetBudget(map->terrain, 1);
    // The sense is reversed for props, zones and sound: 0 when a cinematic begins, 1 when it ends.
    w.prSetCinematic(map->props, 0);
    w.znSetCinematic(map->zones, 0);
    MapSoundSetCinematic(map->sound, 0, 1);
}

void MapEndCinematic() {
    // Unlike the beginning, the end may come when the map is already gone, and then does nothing.
    CMap* map = MapGet();
    if (!map)
        return;
    const MapWorldOps& w = W();
    map->cinematic = 0;
    w.trnSetBudget(map->terrain, 0);
    // The end also turns the terrain flag on, a step with no counterpart in MapBeginCinematic.
    w.trnSetFlag(map->terrain, true);
    w.prSetCinematic(map->props, 1);
    w.znSetCinematic(map->zones, 1);
    MapSoundSetCinematic(map->sound, 1, 1);
}

void MapSetTerrainBudget(uint32_t budget) {
    // Uses the same setting as the cinematic entries, so beginning a cinematic replaces the value
    // with 1 and ending it with 0.
    W().trnSetBudget(Need()->terrain, budget);
}

void MapGetElementSize(Coord2f* size, uint32_t element) {
    // The two sizes belong together: 3072 / 96 gives 32 tiles along each side of a chunk.
    ASSERTMSG(element < MAP_ELEMENTS, "element < MAP_ELEMENTS");
    *size = element == 0 ? Coord2f{3072.0f, 3072.0f} : Coord2f{96.0f, 96.0f};
}

HandleRec* MapGetNearestCubeMap(const Coord3f& position) {
    return CubeMapGetNearest(Need()->cubeMap, position);
}

HandleRec* MapGetCubeMapTexture(uint32_t kind) {
    // Gives null without a map, while MapGetNearestCubeMap asserts.
    CMap* map = MapGet();
    return map ? CubeMapGetFirst(map->cubeMap, kind) : nullptr;
}

void MapSetTerrainFlag(bool on) {
    W().trnSetFlag(Need()->terrain, on);
}

void MapGetEnvironmentLight(uint32_t kind, MapLightGroup* light) {
    ASSERTMSG(kind < 2, "No valid case for switch variable 'type'");
    W().envGetLight(Need()->environment, kind, light);
}

// Fills just the fields of the requested type and leaves the rest of the record as they were, so a
// caller who wants everything calls once for each type.
bool MapGetLighting(uint32_t type, MapLighting* record) {
    ASSERTMSG(type < 2, "No valid case for switch variable 'type'");
    CMap* map = MapGet();
    if (!map)
        return false;
    if (type == 1) {
        // The sun's direction is (cos a, 0, sin a) of its angle above the horizon.
        const Coord3f sun = W().envGetSunDirection(map->environment);
        // A sun at (0.6, 0, 0.8) gives about 0.927 radians, or 53 degrees.
        record->sunElevation = std::atan2(sun.z, sun.x);
        return true;
    }
    MapLightGroup light;
    W().envGetLight(map->environment, 0, &light);
    // The components are taken from z to x because the record stores blue first.
    const float colour[3] = {light.secondaryColour.z, light.secondaryColour.y, light.secondaryColour.x};
    for (int i = 0; i < 3; ++i) {
        record->shadowColour[i] = 0xFF;
        // Clamped before scaling so that bright light cannot wrap round in the byte: 1.7 gives
        // 255, and 0.5 gives 127.5, which rounds to 128.
        record->ambientColour[i] = uint8_t(std::lround(std::clamp(colour[i], 0.0f, 1.0f) * 255.0f));
    }
    record->darknessBias = 0.0f;
    record->ambientIntensity = light.secondaryIntensity;
    return true;
}

void MapSelectLightZone(uint32_t zone) {
    W().envSelectLightZone(Need()->environment, zone);
}

void MapFadeEnvironment(uint32_t fromTag, uint32_t toTag, float) {
    W().envFade(Need()->environment, fromTag, toTag);
}

void MapSetSightEntry(uint32_t key, uint32_t value) {
    CMap* map = Need();
    // A map can exist without sight data, so that is checked apart from the map.
    ASSERTMSG(map->sight, "sight");
    StSetPlacementState(map->sight, key, value);
}

CTrnMapIter* MapTerrainIterInit(CTrnMapIter* iter, const TrnRect& rect) {
    TrnMapIterInit(iter, Need()->terrain, rect);
    return iter;
}

CTrnMapIter* MapTerrainIterInitRect(CTrnMapIter* iter, const TrnRect& rect) {
    TrnMapIterInitRect(iter, Need()->terrain, rect);
    return iter;
}

uint32_t* MapTerrainQueryInit(uint32_t rect[4]) {
    W().trnGetSampleRect(Need()->terrain, rect);
    return rect;
}

int MapTerrainQueryVertices(const float worldRect[4], uint32_t alignment, TrnRect* vertexRect, Coord2u* origin,
                            Coord2u* size) {
    return TrnQueryVertexRect(Need()->terrain, worldRect, alignment, vertexRect, origin, size);
}

void MapToggleTerrainDebug() {
    TrnToggleChunkGrid(Need()->terrain);
}

void MapTerrainSetCinematic(uint32_t value) {
    TrnEnableTasks(Need()->terrain, value);
}

HandleRec* MapGetLightTexture(Coord2u tile) {
    return TrnGetLightTexture(Need()->terrain, tile, nullptr);
}

uint32_t MapGetWaterMode() {
    return W().envGetWaterMode(Need()->environment);
}

float MapGetWaterHeight() {
    return W().waterGetHeight(Need()->water);
}

void MapGetMissionVectors(float first[3], float second[3]) {
    MapMissionGetVectors(&Need()->mission, first, second);
}

const MapMissionStart* MapGetMissionStart(uint32_t type, uint32_t index) {
    return MapMissionGetStart(&Need()->mission, type, index);
}

uint32_t MapGetMissionStartCount(uint32_t type) {
    return MapMissionGetStartCount(&Need()->mission, type);
}

void MapShowOccluderPlanes() {
    OccludersToggleDebug(Need()->occluders);
}

bool MapIsPathInSync() {
    return W().pathIsDataInSync(Need()->path);
}

// Averages by area, using integers: each destination pixel sums the source bytes it overlaps,
// weighted by the overlap, and the sum is scaled to 0..15. Source bytes must be 0 or 1, as a
// larger value would push the result out of the red field.
void MapUpsampleMask(const Coord2u& srcDims, const uint8_t* src, const Coord2u& dstDims, uint16_t* dst) {
    ASSERTMSG(MathIsPow2(dstDims.x) && MathIsPow2(dstDims.y), "MathIsPow2(dstDims.x) && MathIsPow2(dstDims.y)");
    ASSERTMSG(dstDims.x >= srcDims.x && dstDims.y >= srcDims.y, "dstDims.x >= srcDims.x && dstDims.y >= srcDims.y");
    // Red takes the top five bits of a 565 pixel, from bit 11. Full cover is 15, not the field's
    // limit of 31.
    constexpr uint16_t FULL = 15 << 11;
    // Equal sizes need no averaging. For 0/1 bytes the general path gives the same pixels, as full
    // cover works out to (256 * 15 + 128) >> 8 = 15.
    if (dstDims.x == srcDims.x && dstDims.y == srcDims.y) {
        for (uint32_t i = 0; i < srcDims.x * srcDims.y; ++i)
            dst[i] = src[i] ? FULL : 0;
        return;
    }
    // In area units a destination pixel spans srcDims and a source byte dstDims, so a
    // pixel overlaps at most two source columns and two rows.
    const uint64_t total = uint64_t(srcDims.x) * srcDims.y;
    for (uint32_t y = 0; y < dstDims.y; ++y) {
        uint32_t y0 = y * srcDims.y, y1 = y0 + srcDims.y;
        for (uint32_t x = 0; x < dstDims.x; ++x) {
            // Widening 3 columns to 4, pixel 1 spans 3 to 6 and the source columns span 0 to 4, 4
            // to 8 and 8 to 12, so it overlaps column 0 by 1 and column 1 by 2.
            uint32_t x0 = x * srcDims.x, x1 = x0 + srcDims.x;
            uint64_t sum = 0;
            // Starts at the source row that holds the pixel's top edge and stops at the first row
            // beginning at or past its bottom edge, so each row visited has a real overlap.
            for (uint32_t sy = y0 / dstDims.y; sy < srcDims.y && sy * dstDims.y < y1; ++sy) {
                uint32_t oy = std::min(y1, (sy + 1) * dstDims.y) - std::max(y0, sy * dstDims.y);
                for (uint32_t sx = x0 / dstDims.x; sx < srcDims.x && sx * dstDims.x < x1; ++sx) {
                    uint32_t ox = std::min(x1, (sx + 1) * dstDims.x) - std::max(x0, sx * dstDims.x);
                    sum += uint64_t(ox) * oy * 256 * src[sy * srcDims.x + sx];
                }
            }
            // The inner division gives the cover in 256ths, rounded, and the outer step scales it
            // to 15, rounded again. For one row {1,0,1} widened from 3 to 4, pixel 1 has sum 256
            // and total 3: 85, then (85 * 15 + 128) >> 8 = 5, a third of 15.
            dst[y * dstDims.x + x] = uint16_t(((((sum + total / 2) / total) * 15 + 128) >> 8) << 11);
        }
    }
}

void MapTogglePathDebug(uint32_t colour) {
    CMap* map = Need();
    W().pathToggleDebugDraw(map->path, colour);
}

void MapSetPropPathEnabled(uint32_t id, uint32_t layer, bool enabled) {
    CMap* map = Need();
    const MapWorldOps& w = W();
    const int32_t prop = w.prFindProp(map->props, id);
    // A negative index means that no prop has the id, so it is tested before the cast to unsigned.
    if (prop < 0)
        return;
    // Plane 0 stands for "no path map on this layer", so nothing is switched.
    if (const uint32_t plane = w.pathGetPropMap(map->path, uint32_t(prop), layer))
        w.pathSetPlaneEnabled(map->path, plane, enabled);
}

namespace {

// Runs op on the prop of a chunk id; nothing when no prop has it.
template <typename Op>
void WithProp(uint32_t id, Op op) {
    CMap* map = Need();
    // The chunk id is looked up on each call, and op receives the resulting index, which is what
    // the prop functions take.
    const int32_t prop = W().prFindProp(map->props, id);
    if (prop >= 0)
        op(map->props, uint32_t(prop));
}

}  // namespace

void MapPlayPropSequence(uint32_t id, uint32_t sequence, uint32_t flags) {
    // Capturing by reference is fine because WithProp calls op before it returns and does not
    // store it.
    WithProp(id, [&](CProps* props, uint32_t prop) { PrPlaySequence(props, prop, sequence, flags); });
}

void MapResetPropBlitTexture(uint32_t id, uint32_t slot) {
    WithProp(id, [&](CProps* props, uint32_t prop) { PrResetBlitTexture(props, prop, slot); });
}

void MapSetPropTint(uint32_t id, const float tint[5]) {
    WithProp(id, [&](CProps* props, uint32_t prop) { PrSetPropAdjust(props, prop, tint); });
}

void MapSetPropPainter(uint32_t id, uint32_t value, MapPropPainter painter) {
    WithProp(id, [&](CProps* props, uint32_t prop) { PrSetPropBlitCallback(props, prop, value, painter); });
}

// *index is 0 on a miss as well as for a hit on prop 0, so callers must test the result.
bool MapPickProp(const Coord3f& start, const Coord3f& direction, float* t, uint32_t* index) {
    CMap* map = Need();
    const MapWorldOps& w = W();
    bool hit = false;
    *index = 0;
    // The cheap bounds test with a copy of t, then the drawn models with t itself: t only
    // shrinks, so the last prop kept is the nearest.
    for (uint32_t i = 0, n = w.prGetCount(map->props); i < n; ++i) {
        // The copy matters: with t at 100, a prop whose bounds are met at 40 but whose models are
        // missed would otherwise cut t to 40 and hide a real hit at 60 behind it.
        float bounds = *t;
        if (w.prIntersectBounds(map->props, i, start, direction, &bounds) &&
            w.prIntersectModels(map->props, i, start, direction, t)) {
            *index = i;
            hit = true;
        }
    }
    return hit;
}

const char16_t* MapGetPropName(uint32_t index) {
    const MapWorldOps& w = W();
    CMap* map = Need();
    // The table's entry may be null, so it is tested before the call; that case and an index past
    // the last prop both give null.
    return w.prGetPropName && index < w.prGetCount(map->props) ? w.prGetPropName(map->props, index) : nullptr;
}

void MapTogglePathTileDebug() {
    CMap* map = Need();
    const MapWorldOps& w = W();
    // Switching off just hides the texture. Switching on builds the tile map afresh, so it shows
    // the path data as it is at that moment.
    if (map->pathTileDebug) {
        map->pathTileDebug = 0;
    } else {
        TArray<uint8_t> tiles;
        Coord2u dims = {0, 0};
        w.pathBuildTileMap(map->path, &tiles, &dims);
        // The smallest power of two that covers both sides, as MapUpsampleMask requires: 100 by 60
        // tiles give 128. The mask is stretched to fill the square on both axes.
        uint32_t side = 1;
        while (side < dims.x || side < dims.y)
            side <<= 1;
        const Coord2u square = {side, side};
        void** bits = GrImageAlloc(GR_FORMAT_RGB565, square, 1, nullptr);
        ASSERTMSG(bits, "bits");
        MapUpsampleMask(dims, tiles.Ptr(), square, static_cast<uint16_t*>(bits[0]));
        HandleRec* texture = GrTextureCreate(bits, GR_FORMAT_RGB565, square, 1, 0);
        // The image is freed once the texture has been created from it. The local texture handle
        // is closed after the terrain has been given the texture, so nothing is kept here.
        GrImageFree(bits);
        w.trnSetDebugTexture(map->terrain, texture);
        HandleClose(texture);
        map->pathTileDebug = 1;
    }
    w.trnShowDebugTexture(map->terrain, map->pathTileDebug != 0);
}
