#include "Engine/Map/Terrain/TrnApi.h"

#include <cstring>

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
