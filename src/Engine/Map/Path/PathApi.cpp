#include "Engine/Map/Path/PathApi.h"

#include <cstring>

#include "Engine/Map/MapData.h"

struct CPath {
    uint32_t words[4];
};

struct CPathEngine {
    bool mesh = false;
};

namespace {

CPath* NewPath(const uint32_t words[4]) {
    auto* path = new CPath;
    memcpy(path->words, words, sizeof(path->words));
    return path;
}

}  // namespace

CPath* PathCreate(const uint32_t words[4], uint32_t, const Coord2f*) {
    return NewPath(words);
}

CPath* PathImport(const uint32_t words[4], uint32_t, const void*, MsProgress*) {
    return NewPath(words);
}

bool PathStrip(uint32_t, MapConversionState*, uint32_t, uint32_t bytes, const void* data, CTerrain*, CProps*, CZones*,
               MapCollision*, MsProgress*, TArray<uint8_t>* output) {
    return MapAppendBytes(bytes, data, output);
}

void PathDestroy(CPath* path) {
    delete path;
}

CPathEngine* PeCreate() {
    return new CPathEngine;
}

CPathEngine* PeCreateFromData(uint32_t, const void*) {
    return new CPathEngine;
}

void PeDestroy(CPathEngine* engine) {
    delete engine;
}

bool PeHasMesh(const CPathEngine* engine) {
    return engine->mesh;
}

void PathQueueDebugModels(CPath*, MapModelList*) {}

void PathGetProp(CPath*, uint32_t, uint32_t* prop, uint32_t* layer) { *prop = 0; *layer = 0; }

uint32_t PathGetPropMap(CPath*, uint32_t, uint32_t) { return 0; }

void PathFindRoute(CPath*, const MapPosition&, const MapPosition& to, float, uint32_t maxCount, uint32_t* count, MapPosition* positions) {
    *count = 0;
    if (maxCount)
        positions[(*count)++] = to;
}

void PathFindDir(CPath*, const MapPosition& from, const Coord2f& direction, float reach, uint32_t, uint32_t maxCount, uint32_t* count, MapPosition* positions) {
    *count = 0;
    if (maxCount)
        positions[(*count)++] = {from.x + direction.x * reach, from.y + direction.y * reach, from.plane, from.extra};
}

bool PathIsPointClear(CPath*, const float rect[4], const MapPosition& point) { return point.x >= rect[0] && point.x <= rect[2] && point.y >= rect[1] && point.y <= rect[3]; }

bool PathIsPointOnMap(CPath*, const MapPosition& point) { return point.plane == 0; }

float PathQueryObstacle(CPath*, const float*, const MapPosition&, const Coord2f&, float, uint32_t, Coord2f* centre, float* obstacleRadius) { *centre = {0.0f, 0.0f}; *obstacleRadius = 0.0f; return 1.0f; }

bool PeQueryAltitude(CPathEngine*, const MapPosition&, float* altitude) { *altitude = 0.0f; return false; }

void PeFindPath(CPathEngine*, const MapPosition& from, const Coord2f&, uint32_t, uint32_t maxCount, uint32_t* count, MapPosition* positions) {
    *count = 0;
    if (maxCount)
        positions[(*count)++] = from;
}

uint32_t PeQueryCollision(CPathEngine*, const MapPosition&, const MapPosition& to, uint32_t, float, uint32_t maxCount, uint32_t* count, MapPosition* positions) {
    *count = 0;
    if (maxCount)
        positions[(*count)++] = to;
    return 0;
}

void PathBuildTileMap(CPath*, TArray<uint8_t>* tiles, Coord2u* dims) {
    *dims = {4, 4};
    tiles->SetCount(16, 16);
    for (uint8_t& tile : *tiles)
        tile = 0;
}
