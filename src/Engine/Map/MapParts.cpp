/*
 * Holds the one table of part operations in use, which starts as the subsystems' own functions and
 * can be swapped as a whole.
 */
#include "Engine/Map/MapParts.h"

#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/PathEngine/PeApi.h"
#include "Engine/Map/Props/PrApi.h"
#include "Engine/Map/Sight/StApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Zones/ZnApi.h"

namespace {

// Filled by position, so the order must follow MapPartOps; swapped entries of the same type would
// still compile.
constexpr MapPartOps kDefaultOps = {
    TrnCreateTerrain, TrnImport,  TrnBloat,   TrnDestroy,   TrnBloatTexture, TrnQueryAltitude, TrnQueryIntersect,
    TrnQueryLineVertices,
    ZnCreate,         ZnImport,   ZnStrip,    ZnDestroy,    ZnSetTerrain,    ZnSetEnvironment, PrCreate,
    PrImport,         PrBloat,    PrDestroy,  PathCreate,   PathImport,      PathStrip,        PathDestroy,
    StCreate,         StImport,   StStrip,    StDestroy,    PeCreate,        PeCreateFromData, PeDestroy,
    PeHasMesh,
};

MapPartOps s_ops = kDefaultOps;

}  // namespace

void MapSetPartOps(const MapPartOps* ops) {
    // Copied into the same object, so a pointer from MapGetPartOps sees the new entries.
    s_ops = ops ? *ops : kDefaultOps;
}

const MapPartOps* MapGetPartOps() {
    return &s_ops;
}
