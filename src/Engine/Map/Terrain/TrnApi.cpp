/*
 * Creates, imports, configures and destroys a map's client terrain, handing the real work to the
 * map, chunk, task, texture and update members. A flat terrain gets its size from the map
 * rectangle, then an empty record, then its heights, tiles and lighting; an import passes the
 * chunk data on instead. Preferences are module-wide values that reach a terrain only when they
 * are applied to it, which happens once while the record is built and again on request.
 */
#include "Engine/Map/Terrain/TrnApi.h"

#include <algorithm>
#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTile.h"
#include "Engine/Map/Terrain/TrnTriangulate.h"
#include "Engine/Map/Terrain/TrnUpdate.h"

namespace {

struct TrnPrefs {
    uint32_t texQuality = 2;
    uint32_t reflections = 1;
};
TrnPrefs s_prefs;

// Gives a multiple of 32: 1 becomes 32, 33 becomes 64, and 64 stays 64. Zero is handled apart
// because rounding would leave it at 0.
uint32_t AdjustDim(uint32_t dim) {
    if (dim == 0)
        return 64;
    return (dim + 31) & ~31u;
}

}  // namespace

void TrnCheckClient(const CTerrain* terrainPtr) {
    ASSERTMSG(terrainPtr, "terrainPtr");
    ASSERTMSG(terrainPtr->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
}

Coord2u TrnDimsFromRect(const float mapRect[4], float terrainRect[4]) {
    float width = mapRect[2] - mapRect[0], height = mapRect[3] - mapRect[1];
    ASSERTMSG(width >= 0.0f, "mapRect.x1 - mapRect.x0 >= 0");
    ASSERTMSG(height >= 0.0f, "mapRect.y1 - mapRect.y0 >= 0");
    Coord2u adjDims;
    adjDims.y = AdjustDim(MathRoundToUnsigned(height / XY_DIST));
    adjDims.x = AdjustDim(MathRoundToUnsigned(width / XY_DIST));
    ASSERTMSG(adjDims.x <= TRN_MAX_DIM, "adjDims->x <= 4096");
    ASSERTMSG(adjDims.y <= TRN_MAX_DIM, "adjDims->y <= 4096");
    terrainRect[0] = mapRect[0];
    // Rounding up moves the bottom and right edges outwards: a map 40 tiles high becomes 64 tiles
    // high, with the 24 extra tiles below the map's lower edge.
    terrainRect[1] = mapRect[3] - XY_DIST * float(adjDims.y);
    terrainRect[2] = mapRect[0] + XY_DIST * float(adjDims.x);
    terrainRect[3] = mapRect[3];
    return adjDims;
}

CTerrain* TrnNewTerrain(Coord2u dims, const float rect[4], uint32_t flags) {
    auto* terrain = new CTerrain;
    terrain->type = TERRAIN_TYPE_CLIENT;
    terrain->dims = dims;
    terrain->chunkDims = {dims.x / CHUNK_SIZE, dims.y / CHUNK_SIZE};
    terrain->flags = flags;
    std::copy(rect, rect + 4, terrain->rect);
    TrnMapMgrCreate(&terrain->mapMgr, dims);
    terrain->showChunkGrid = 0;
    TrnChunkMgrCreate(&terrain->chunkMgr, dims);
    TrnTaskMgrCreate(&terrain->taskMgr);
    TrnTexInit(&terrain->tex);
    TrnUpdateCreate(&terrain->update);
    // Needs the type set and the texture and update members built, since it checks the first and
    // uses the other two.
    TrnApplyPrefs(terrain);
    if (flags & TERRAIN_FLAG_MATERIAL_VARIANT)
        TrnTexSetMaterialVariant(&terrain->tex, terrain, 1);
    return terrain;
}

CTerrain* TrnCreateTerrain(const MapParams* params, uint32_t flags) {
    float rect[4];
    Coord2u dims = TrnDimsFromRect(params->rect, rect);
    CTerrain* terrain = TrnNewTerrain(dims, rect, flags);
    CTrnMapMgr& mgr = terrain->mapMgr;
    const CTrnTex& tex = terrain->tex;
    // One brightness for the whole map: ambient plus diffuse times the sine of the sun's
    // elevation, capped at 1 before scaling so that it fits a byte. A sum of 0.6 gives 153.
    uint8_t intensity = uint8_t(MathRoundToUnsigned(
        std::min(1.0f, tex.ambient + tex.diffuse * float(std::sin(double(tex.sunElevation)))) * 255.0f));
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x) {
            mgr.heightMap.Height(x, y) = -100.0f;
            *mgr.tileMap.At(x, y) = 0;
            *mgr.intensityMap.At(x, y) = intensity;
        }
    // The ranges are worked out from the map's contents, so this has to follow the loop that fills
    // the heights.
    TrnMapComputeRanges(terrain, {0, 0, terrain->chunkDims.x, terrain->chunkDims.y});
    TrnShadowBuildDefault(&mgr.shadowStore);
    const uint8_t one = 0;
    const uint32_t kind = 0;
    TrnMapSetTilePriorities(&mgr, 1, &one);
    TrnMapSetTileKinds(&mgr, 1, &kind);
    TrnTexLoadTiles(&terrain->tex, nullptr, 0);
    const uint8_t black[3] = {0, 0, 0};
    TrnTexSetShadowColorRgb(&terrain->tex, terrain, black);
    return terrain;
}

CTerrain* TrnImport(const MapParams* params, uint32_t flags, uint32_t bytes, const void* data,
                    const char16_t* names, MsProgress* progress) {
    // Progress is required even when there is no data to import.
    ASSERTMSG(progress, "progress");
    // A map file may carry the chunk's dependency names without its data: refused, not fatal.
    CTerrain* terrain = bytes && data ? TrnDataImport(params->rect, flags, bytes, data, names, progress) : nullptr;
    if (!terrain)
        LogMsg(LOG_TYPE_ERROR, u"Terrain: Failed to import data.");
    return terrain;
}

bool TrnBloat(MapConversionState* state, uint32_t bytes, const void* data, MsProgress* progress,
              TArray<uint8_t>* output) {
    return TrnDataBloat(state->params.rect, bytes, data, progress, output);
}

void TrnDestroy(CTerrain* terrain) {
    ASSERTMSG(terrain, "terrain");
    // Queued work is flushed while the members it may use still exist. The members then go in the
    // reverse of the order TrnNewTerrain built them, with the map data last.
    TrnFlushTasks(terrain);
    TrnUpdateDestroy(&terrain->update);
    TrnTexDestroy(&terrain->tex);
    TrnTaskMgrDestroy(&terrain->taskMgr);
    TrnChunkMgrDestroy(&terrain->chunkMgr);
    // These three take no terrain: they free buffers shared by the module, not owned by this
    // record.
    TrnSplitScratchFree();
    TrnLineVerticesFree();
    TrnGeoVerticesFree();
    TrnMapMgrDestroy(&terrain->mapMgr);
    delete terrain;
}

bool TrnBloatTexture(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    return TrnTileTextureBloat(bytes, data, output);
}

uint32_t TrnGetPref(uint32_t pref) {
    switch (pref) {
    case 1:
        return s_prefs.reflections;
    case 2:
        return s_prefs.texQuality;
    default:
        FATAL("No valid case for switch variable '\"Invalid pref\"'");
    }
}

// Stores the value only; existing terrains change at their next TrnApplyPrefs. An unknown
// preference is ignored here, whereas TrnGetPref treats one as fatal.
void TrnSetPref(uint32_t pref, uint32_t value) {
    if (pref == 2) {
        s_prefs.texQuality = value;
        ASSERTMSG(s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM, "s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM");
    } else if (pref == 1) {
        s_prefs.reflections = value;
        ASSERTMSG(s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM, "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
    }
}

void TrnApplyPrefs(CTerrain* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    TrnCheckClient(terrain);
    // Only the texture quality is compared, so a change to reflections alone does nothing here.
    // Equal quality also spares the rebuild below.
    if (s_prefs.texQuality == terrain->tex.texQuality)
        return;
    TrnTexSetQuality(&terrain->tex, s_prefs.texQuality);
    TrnRebuildRect(terrain, terrain->update.activeRect, 0);
    // The active area was just rebuilt at the new quality, so a replan is requested too, and the
    // flush comes last to cover the work queued by these steps.
    terrain->update.flags |= UPDATE_FLAG_REPLAN;
    TrnFlushTasks(terrain);
}

// ---- Minimal bodies until the per-frame update lands ----

void TrnSetLighting(CTerrain*, const MapLightGroup&, const Coord3f&) {}

void TrnSetDetail(CTerrain* terrain, uint32_t level, float lodFactor) {
    // The level is set for the whole module, while the factor is passed on with the terrain.
    TrnSetDetailLevel(level);
    TrnSetLodFactor(terrain, lodFactor);
}

void TrnSetFlag(CTerrain*, bool) {}

void TrnSetDebugTexture(CTerrain*, HandleRec*) {}

void TrnShowDebugTexture(CTerrain*, bool) {}
