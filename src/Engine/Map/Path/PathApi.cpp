#include "Engine/Map/Path/PathApi.h"

#include <cstring>
#include <limits>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Path/PathDir.h"
#include "Engine/Map/Path/PathFind.h"

struct CPathEngine {
    bool mesh = false;
};

namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;

PathPosition ToPath(const MapPosition& position) {
    return {position.x, position.y, position.plane, nullptr};
}

}  // namespace

CPath* PathCreate(const uint32_t words[4], uint32_t startCount, const Coord2f* starts) {
    ASSERTMSG(starts || !startCount, "startPoints");
    CPath* path = PathNewState(words);
    path->staticData->startPoints.Assign(starts, startCount);
    return path;
}

bool PathStrip(uint32_t, MapConversionState*, uint32_t, uint32_t bytes, const void* data, CTerrain*, CProps*, CZones*,
               MapCollision*, MsProgress*, TArray<uint8_t>* output) {
    return MapAppendBytes(bytes, data, output);
}

void PathDestroy(CPath* path) {
    PathFreeState(path);
}

void PathGetProp(CPath* path, uint32_t plane, uint32_t* prop, uint32_t* layer) {
    ASSERTMSG(prop && layer, "propIndex && propLayer");
    const PathStaticData* data = path->staticData;
    if (plane >= data->map.Count()) {
        LogMsgAnsi(LOG_TYPE_PERF, "PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", int(plane), data->guid[0],
                   data->guid[1], data->guid[2], data->guid[3]);
        LogMsgAnsi(LOG_TYPE_PERF, "PathGetProp: mission=%d map=%d", MapIsCreated() ? int(MapGetId()) : 0,
                   int(plane));
        *prop = kNone;
        *layer = kNone;
        return;
    }
    *prop = uint32_t(data->map[plane].propIndex);
    *layer = uint32_t(data->map[plane].propLayer);
}

uint32_t PathGetPropMap(CPath* path, uint32_t prop, uint32_t layer) {
    // The key is not masked: a layer from 65536 on names another prop's key, as stored.
    const auto& hash = path->staticData->propLayerHash;
    auto found = hash.find(prop * 65536 + layer);
    return found == hash.end() ? 0 : found->second;
}

void PathDisablePlane(CPath* path, uint32_t plane) {
    path->mapFlags[plane] |= PATH_PLANE_OFF;
}

void PathEnablePlane(CPath* path, uint32_t plane) {
    path->mapFlags[plane] &= ~PATH_PLANE_OFF;
}

bool PathIsDataInSync(CPath* path) {
    return !path->staticData->outOfSync;
}

void PathFindRoute(CPath* path, const MapPosition& from, const MapPosition& to, float maxDistance, uint32_t maxCount,
                   uint32_t* count, MapPosition* positions) {
    ASSERTMSG(count, "pathCount");
    ASSERTMSG(positions, "pathArray");
    TArray<PathPosition>& scratch = path->routeScratch;
    scratch.SetCount(maxCount > scratch.Alloc() ? maxCount : scratch.Alloc(), maxCount);
    PathSearch(path, ToPath(from), ToPath(to), maxDistance, maxCount, count, scratch.Ptr());
    for (uint32_t i = 0; i < *count; ++i)
        positions[i] = {scratch[i].x, scratch[i].y, scratch[i].plane, 0};
}

bool PathIsPointOnMap(CPath* path, const MapPosition& point) {
    PathPosition located;
    return PathLocate(path, ToPath(point), &located) != nullptr;
}

bool PathIsPointClear(CPath* path, const float rect[4], const MapPosition& point) {
    PathPosition located;
    if (!PathLocate(path, ToPath(point), &located) || located.x != point.x || located.y != point.y)
        return false;
    return !PathIsPointInObstacle(path->staticData->obstacles, rect, {point.x, point.y});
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

void PathFindDir(CPath* path, const MapPosition& from, const Coord2f& direction, float reach, uint32_t mode,
                 uint32_t maxCount, uint32_t* count, MapPosition* positions) {
    ASSERTMSG(count, "pathCount");
    ASSERTMSG(positions, "pathArray");
    TArray<PathPosition>& scratch = path->routeScratch;
    scratch.SetCount(maxCount > scratch.Alloc() ? maxCount : scratch.Alloc(), maxCount);
    float rect[4];
    PathDirWalk(path, ToPath(from), direction, reach, mode, maxCount, count, scratch.Ptr(), PathDirMapRect(rect));
    for (uint32_t i = 0; i < *count; ++i)
        positions[i] = {scratch[i].x, scratch[i].y, scratch[i].plane, 0};
}

float PathQueryObstacle(CPath* path, const float rect[4], const MapPosition& from, const Coord2f& move, float radius,
                        uint32_t, Coord2f* centre, float* obstacleRadius) {
    ASSERTMSG(centre, "obstacleCenter");
    ASSERTMSG(obstacleRadius, "obstacleRadius");
    // The map core names no smaller rectangle to search: the whole map is searched.
    return PathQueryObstacleGrid(path->staticData->obstacles, rect, {from.x, from.y}, move, radius, rect, centre,
                                 obstacleRadius);
}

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
