/*
 * Puts a thin public surface over the zone modules: each entry point asserts some of its arguments
 * and hands the work to the level grid, the zone set or the chunk data code. Objects are built by
 * one helper and released by another, so creation, import and the temporary object used for
 * stripping share the same setup and teardown. Two file-wide values outlive any zones object: the
 * service table, which starts as the engine's own functions, and the detail level.
 */
#include "Engine/Map/Zones/ZnApi.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Zones/ZnInternal.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelPreload.h"
#include "Engine/Model/ModelViewStack.h"

namespace {

uint32_t s_detailLevel = 1;

HandleRec* DefaultCreate(const char16_t* fileName, const float position[3], uint32_t flags) {
    return ModelCreate(fileName, position, flags, nullptr);
}

void DefaultSetPosition(HandleRec* model, const Coord3f& position, const Coord3f& forward, const Coord3f& up) {
    ModelSetPosition(model, position, forward, up);
}

void DefaultAnimate(HandleRec* model, float seconds, MapModelList* list, uint32_t flags) {
    ModelAnimate(model, seconds, list, flags);
}

// Returns false before touching either output when the collision file cannot be opened; the error
// code is dropped, so callers learn only that there is no data. The file handle is open only for
// the duration of the read.
bool DefaultLoadInfo(const char16_t* fileName, uint32_t* fileFlags, TArray<uint8_t>* radiusEntries) {
    uint32_t error = 0;
    HFile file = ModelLoadCollision(fileName, &error);
    if (!file)
        return false;
    ModelReadCollisionInfo(file, nullptr, fileFlags, nullptr, radiusEntries);
    HandleClose(file);
    return true;
}

bool DefaultIntersectRay(HandleRec* model, const Coord3f& origin, const Coord3f& direction, float* distance) {
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
    return GrModelIntersectRay(model, o, d, 0.0f, distance, 0) != 0;
}

// Entries are positional and must follow the member order of ZnOps; the last one,
// ModelGetClusterInfo, fills spriteLoad.
const ZnOps kDefaultOps = {
    DefaultCreate,   HandleClose,    ModelSetRenderGroup, DefaultSetPosition,  ModelSetScale, ModelSetImpostorDistance,
    ModelSetOpacity, DefaultAnimate, DefaultLoadInfo,     DefaultIntersectRay, MapGetVisBits, ModelGetClusterInfo,
};

ZnOps s_ops = kDefaultOps;

// With created false, the partition is neither initialised nor created and m_hasPartition is not
// set here. Stripping uses that form, since its object lives only for one conversion.
CZones* NewZones(const float rect[4], uint32_t flags, bool created) {
    CZones* zones = new CZones;
    ZnLevelGridCreate(zones, rect, flags, created);
    if (created) {
        CPartition* partition = &zones->zones.m_partition;
        PartitionInit(partition);
        partition->m_linkOffset = 0;
        PartitionCreate(partition, {rect[0], rect[1], rect[2], rect[3]}, 16);
        zones->zones.m_hasPartition = true;
    }
    return zones;
}

// Also runs on objects whose import failed halfway and on ones built without a partition, so each
// step here must cope with partly filled zones.
void FreeZones(CZones* zones) {
    ZnZoneSetClear(zones);
    ZnLevelGridDestroy(zones);
    zones->models.m_textures.clear();
    zones->models.m_models.clear();
    ZnDefTableDestroy(zones);
    delete zones;
}

}  // namespace

// The whole table is replaced, never merged, so a caller's table must fill every entry that will
// be used. Because it is copied, the caller's table may go away afterwards, and pointers from
// ZnGetOps stay valid but see the new entries.
void ZnSetOps(const ZnOps* ops) {
    s_ops = ops ? *ops : kDefaultOps;
}

const ZnOps* ZnGetOps() {
    return &s_ops;
}

CZones* ZnCreate(const MapParams* params, uint32_t flags) {
    return NewZones(params->rect, flags, true);
}

CZones* ZnImport(const MapParams* params, uint32_t flags, uint32_t bytes, const void* data, const char16_t* names) {
    ASSERTMSG(!bytes || data, "!bloatDataLength || bloatData");
    CZones* zones = NewZones(params->rect, flags, true);
    // The finishing step runs only after a successful import; on failure the partly filled object
    // is freed here, so the caller has nothing to release.
    if (!ZnDataImport(zones, bytes, data, names)) {
        FreeZones(zones);
        return nullptr;
    }
    ZnLevelFinishImport(zones);
    return zones;
}

bool ZnStripRect(const float rect[4], uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    ASSERTMSG(!bytes || data, "!stripDataLength || stripData");
    ASSERTMSG(output, "buffer");
    CZones* temp = NewZones(rect, 0, false);
    bool ok = ZnDataStrip(temp, bytes, data, output);
    FreeZones(temp);
    return ok;
}

// Only the map rectangle is taken from the conversion state; the flags are ignored.
bool ZnStrip(MapConversionState* state, uint32_t, uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    return ZnStripRect(state->params.rect, bytes, data, output);
}

void ZnDestroy(CZones* zones) {
    ASSERTMSG(zones, "zones");
    FreeZones(zones);
}

void ZnSetTerrain(CZones* zones, CTerrain* terrain) {
    ASSERTMSG(zones, "zones");
    zones->zones.m_terrain = terrain;
}

void ZnSetEnvironment(CZones* zones, CEnvironment*) {
    ASSERTMSG(zones, "zones");
}

void ZnUpdate(CZones* zones, const Coord3f& eye, const Coord3f& target) {
    ASSERTMSG(zones, "zones");
    ZnLevelUpdate(zones, eye, target);
}

void ZnQueueModels(CZones* zones, uint32_t view, float elapsed, float rate, uint32_t frame, MapModelList* models) {
    ASSERTMSG(zones, "zones");
    ASSERTMSG(models, "models");
    ZnLevelQueueModels(zones, view, elapsed, rate, frame, models);
}

// The argument is inverted when stored: 0 (entering) sets m_cinematic to true, any other value
// clears it.
void ZnSetCinematic(CZones* zones, uint32_t leaving) {
    zones->grid.m_cinematic = !leaving;
}

void ZnGetPlacements(CZones* zones, uint32_t minMipLevel, uint32_t skipZeroRadius, TArray<ZnPlacement>* placementArray) {
    ASSERTMSG(zones, "zones");
    // Valid levels are 0 to 4; passing 3, for example, asks for levels 3 and 4.
    ASSERTMSG(minMipLevel < ZONE_LEVEL_COUNT, "minMipLevel < ZONE_LEVEL_COUNT");
    ASSERTMSG(placementArray, "placementArray");
    ZnLevelGetPlacements(zones, minMipLevel, skipZeroRadius != 0, placementArray);
}

void ZnSetDetailLevel(uint32_t level) {
    s_detailLevel = level ? level : 1;
}

uint32_t ZnGetDetailLevel() {
    return s_detailLevel;
}
