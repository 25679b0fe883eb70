#include "Engine/Map/Terrain/TrnApi.h"

#include <cstring>

#include "Base/Os/Assert.h"

#include "Engine/Map/MapData.h"
#include "Engine/Map/MapParams.h"

struct CTerrain {
    float rect[4];
    uint32_t flags;
};

namespace {

CTerrain* NewPlane(const MapParams* params, uint32_t flags) {
    auto* terrain = new CTerrain;
    memcpy(terrain->rect, params->rect, sizeof(terrain->rect));
    terrain->flags = flags;
    return terrain;
}

bool Inside(const CTerrain* terrain, float x, float y) {
    return x >= terrain->rect[0] && x <= terrain->rect[2] && y >= terrain->rect[1] && y <= terrain->rect[3];
}

}  // namespace

CTerrain* TrnCreateTerrain(const MapParams* params, uint32_t flags) {
    return NewPlane(params, flags);
}

CTerrain* TrnImport(const MapParams* params, uint32_t flags, uint32_t, const void*, const char16_t*, MsProgress*) {
    return NewPlane(params, flags);
}

bool TrnBloat(MapConversionState*, uint32_t bytes, const void* data, MsProgress*, TArray<uint8_t>* output) {
    return MapAppendBytes(bytes, data, output);
}

void TrnDestroy(CTerrain* terrain) {
    delete terrain;
}

bool TrnBloatTexture(uint32_t, const void*, TArray<uint8_t>*) {
    return true;
}

bool TrnQueryAltitude(CTerrain* terrain, const Coord3f& point, float* altitude, Coord3f* normal) {
    if (!Inside(terrain, point.x, point.y))
        return false;
    *altitude = 0.0f;
    if (normal)
        *normal = {0.0f, 0.0f, -1.0f};
    return true;
}

bool TrnQueryIntersect(CTerrain* terrain, const Coord3f& start, const Coord3f& direction, float* t) {
    if (direction.z == 0.0f)
        return false;
    float hit = -start.z / direction.z;
    if (!(hit >= 0.0f) || !(hit < *t))
        return false;
    if (!Inside(terrain, start.x + hit * direction.x, start.y + hit * direction.y))
        return false;
    *t = hit;
    return true;
}

namespace {

struct TrnPrefs {
    uint32_t reflections = 2;
    uint32_t texQuality = 3;
};
TrnPrefs s_prefs;

}  // namespace

void TrnSetLighting(CTerrain*, const MapLightGroup&, const Coord3f&) {}

void TrnUpdateFrame(CTerrain*, const Coord3f&, const Coord3f&, uint32_t) {}

void TrnQueueModels(CTerrain*, uint32_t, MapModelList*) {}

void TrnSetBudget(CTerrain*, uint32_t budget) { ASSERTMSG(budget < MAP_TERRAIN_BUDGETS, "budget < MAP_TERRAIN_BUDGETS"); }

uint32_t TrnGetPref(uint32_t pref) {
    ASSERTMSG(pref == 1 || pref == 2, "No valid case for switch variable 'pref'");
    return pref == 2 ? s_prefs.texQuality : s_prefs.reflections;
}

void TrnSetPref(uint32_t pref, uint32_t value) {
    if (pref == 1) {
        s_prefs.reflections = value;
        ASSERTMSG(s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM, "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
    } else if (pref == 2) {
        s_prefs.texQuality = value;
        ASSERTMSG(s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM, "s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM");
    }
}

void TrnApplyPrefs(CTerrain*) {}

void TrnSetDetail(CTerrain*, uint32_t, float) {}

void TrnSetFlag(CTerrain*, bool) {}

bool TrnQueryGround(CTerrain*, const Coord3f&, Coord3f* normal) { *normal = {0.0f, 0.0f, -1.0f}; return true; }

bool TrnQuerySegment(CTerrain*, const Coord3f& from, const Coord3f& to, float* t) {
    if ((from.z < 0.0f) == (to.z < 0.0f) || from.z == to.z)
        return false;
    *t = from.z / (from.z - to.z);
    return true;
}

void TrnSetDebugTexture(CTerrain*, HandleRec*) {}

void TrnShowDebugTexture(CTerrain*, bool) {}
