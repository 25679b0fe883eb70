// The chunk table and the map file's load, creation, conversion and destruction.
#include "Engine/Map/MapData.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Environment/EnvApi.h"
#include "Engine/Map/Locations/LocApi.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapParts.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapVisData.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Sound/MapSound.h"

namespace {

using CreateProc = void (*)(float width, float height, uint32_t type, uint32_t stage, MsProgress* progress,
                            CMap* map);
using DestroyProc = void (*)(uint32_t stage, CMap* map);
using LoadProc = bool (*)(uint32_t stage, const char16_t* filename, uint32_t type, uint32_t bytes, const void* data,
                          const char16_t* names, MsProgress* progress, CMap* map);
using BloatProc = bool (*)(uint32_t stage, uint32_t type, uint32_t bytes, const void* data, const char16_t* names,
                           MapConversionState* state, MsProgress* progress, TArray<uint8_t>* output);

// The handlers of one chunk kind. Null entries have a meaning: without create the chunk is
// required in a file, without destroy the map has nothing to release for it, and without bloat a
// conversion copies its bytes unchanged. A load handler that returns false must leave no part
// behind, because the cleanup in MapDataLoad starts at the entry before it.
struct ChunkInfo {
    // Used in log messages; chunks are found by id, not by this name.
    const char16_t* name;
    CreateProc create;
    DestroyProc destroy;
    LoadProc load;
    // Writes the converted chunk to output and may leave parsed parts in the conversion state for
    // the handlers that follow.
    BloatProc bloat;
};

// Passed to SetChunk for both the chunk buffers and the final output, which take large appends; it
// is 131072 one-byte elements.
constexpr uint32_t kGrowth = 0x20000;

const MapPartOps& Ops() {
    return *MapGetPartOps();
}

// The parts of these handlers exist only in the stage the client loads.
void RequireBloat(uint32_t stage) {
    // Called first by handlers that cannot work on raw or stripped data. The stage comes from
    // s_mapTypes for loading and destroying, so a change to that table decides whether this is
    // reached.
    if (stage != MAP_STAGE_BLOAT)
        FATAL_SWITCH(stage);
}

// The bytes a bloat handler appended after mark.
uint32_t NewBytes(const TArray<uint8_t>* output, uint32_t mark) {
    // mark is the output count taken before the handler wrote anything. With a mark of 100 and a
    // count of 350, the new chunk is the last 250 bytes.
    return output->Count() - mark;
}
// Call this after the appending is done: a later append may move the storage and leave the pointer
// dangling. When nothing was appended the result is null, to go with a size of 0.
const uint8_t* NewData(const TArray<uint8_t>* output, uint32_t mark) {
    return output->Count() > mark ? output->Ptr() + mark : nullptr;
}

// ---- Header ----

bool HeaderLoad(uint32_t, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t*, MsProgress*,
                CMap*) {
    const uint8_t* at = static_cast<const uint8_t*>(data);
    // The size is tested before the signature and version are read, so a short chunk is refused
    // without reading past its end. A null chunk is refused too.
    if (!at || bytes < MAP_HEADER_BYTES || MapGetU32(at) != MAP_HEADER_SIGNATURE)
        return false;
    uint32_t version = MapGetU32(at + 4);
    if (version != MAP_HEADER_VERSION) {
        // The version mismatch gets its own message with both numbers; the caller then logs the
        // header as corrupt as well.
        LogMsg(LOG_TYPE_ERROR, u"Map incorrect header version (found %u, expected %u)", version, MAP_HEADER_VERSION);
        return false;
    }
    return true;
}

// ---- Terrain ----

void TerrainCreate(float, float, uint32_t type, uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(type == MAP_TYPE_CLIENT, "Client cannot create server maps");
    ASSERTMSG(!map->terrain, "!map->terrain");
    map->terrain = Ops().trnCreate(&map->parameters, map->parameters.flags);
    ASSERTMSG(map->terrain, "map->terrain");
    // The zones must already exist, since they are given the new terrain here. The client chunk
    // list therefore places Zones before Terrain.
    ASSERTMSG(map->zones, "map->zones");
    Ops().znSetTerrain(map->zones, map->terrain);
}

void TerrainDestroy(uint32_t, CMap* map) {
    ASSERTMSG(map->terrain, "map->terrain");
    Ops().trnDestroy(map->terrain);
    map->terrain = nullptr;
}

bool TerrainLoad(uint32_t stage, const char16_t*, uint32_t type, uint32_t bytes, const void* data,
                 const char16_t* names, MsProgress* progress, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(!map->terrain, "!map->terrain");
    switch (type) {
    case MAP_TYPE_CLIENT:
        // The import uses the map's parameters and flags, so the Map Parameters chunk has to be
        // handled first.
        map->terrain = Ops().trnImport(&map->parameters, map->parameters.flags, bytes, data, names, progress);
        if (!map->terrain)
            return false;
        ASSERTMSG(map->zones, "map->zones");
        Ops().znSetTerrain(map->zones, map->terrain);
        return true;
    case MAP_TYPE_SERVER:
        FATAL("Clients cannot create server maps");
        return false;
    // The edit types end here and are reported by MapDataLoad as a corrupt chunk.
    default:
        return false;
    }
}

bool TerrainBloat(uint32_t stage, uint32_t type, uint32_t bytes, const void* data, const char16_t* names,
                  MapConversionState* state, MsProgress* progress, TArray<uint8_t>* output) {
    // At the earlier stages nothing is written, which makes MapDataConvert copy the source bytes.
    // Returning before the type test also means that map types refused below pass through those
    // stages.
    if (stage != MAP_STAGE_BLOAT)
        return true;
    if (type != MAP_TYPE_CLIENT && type != MAP_TYPE_EDIT_BLOATED) {
        FATAL("Clients cannot bloat server maps");
        return false;
    }
    // The terrain is handed to the zones: a file without a Zones chunk cannot convert.
    if (!state->zones)
        return false;
    // Taken before the conversion so that the import below reads exactly the bytes this handler
    // produced, not the source chunk.
    uint32_t mark = output->Count();
    MsProgressBeginTask(progress, 0.5f);
    bool ok = Ops().trnBloat(state, bytes, data, progress, output);
    MsProgressEndTask(progress);
    if (ok) {
        MsProgressBeginTask(progress, 0.5f);
        // The converted bytes are read back into a live terrain because PathBloat needs one later.
        // The zones receive it at once, as they do in a normal load. MapDataConvert destroys it at
        // the end.
        state->terrain = Ops().trnImport(&state->params, state->params.flags, NewBytes(output, mark),
                                         NewData(output, mark), names, progress);
        Ops().znSetTerrain(state->zones, state->terrain);
        MsProgressEndTask(progress);
    }
    return ok;
}

// ---- Zones ----

void ZonesCreate(float, float, uint32_t, uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->zones, "!map->zones");
    map->zones = Ops().znCreate(&map->parameters, map->parameters.flags);
    ASSERTMSG(map->zones, "map->zones");
}

void ZonesDestroy(uint32_t stage, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(map->zones, "map->zones");
    Ops().znDestroy(map->zones);
    map->zones = nullptr;
}

bool ZonesLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t* names,
               MsProgress*, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(!map->zones, "!map->zones");
    map->zones = Ops().znImport(&map->parameters, map->parameters.flags, bytes, data, names);
    return map->zones != nullptr;
}

bool ZonesBloat(uint32_t stage, uint32_t, uint32_t bytes, const void* data, const char16_t* names,
                MapConversionState* state, MsProgress*, TArray<uint8_t>* output) {
    // The zones made here are needed by TerrainBloat, which fails without them, and are also
    // passed on to the path and sight conversions.
    if (stage != MAP_STAGE_BLOAT)
        return true;
    uint32_t mark = output->Count();
    if (!Ops().znStrip(state, state->params.flags, bytes, data, output))
        return false;
    state->zones = Ops().znImport(&state->params, state->params.flags, NewBytes(output, mark), NewData(output, mark),
                                  names);
    // Zones that do not read back are a corrupt chunk, not a reason to stop.
    return state->zones != nullptr;
}

// ---- Props ----

void PropsCreate(float, float, uint32_t, uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->props, "!map->props");
    map->props = Ops().prCreate(&map->parameters);
    ASSERTMSG(map->props, "map->props");
}

void PropsDestroy(uint32_t stage, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(map->props, "map->props");
    Ops().prDestroy(map->props);
    map->props = nullptr;
}

bool PropsLoad(uint32_t stage, const char16_t*, uint32_t type, uint32_t bytes, const void* data, const char16_t* names,
               MsProgress*, CMap* map) {
    // The stage is tested before the asserts, so a wrong stage stops here whatever the map holds.
    RequireBloat(stage);
    ASSERTMSG(type == MAP_TYPE_CLIENT, "Only clients can bloat client maps");
    ASSERTMSG(!map->props, "!map->props");
    map->props = Ops().prImport(&map->parameters, bytes, data, names, 0);
    return map->props != nullptr;
}

bool PropsBloat(uint32_t stage, uint32_t type, uint32_t bytes, const void* data, const char16_t* names,
                MapConversionState* state, MsProgress* progress, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return true;
    ASSERTMSG(type != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    uint32_t mark = output->Count();
    // The conversion takes nine tenths of this chunk's progress and reading the result back takes
    // the last tenth.
    MsProgressBeginTask(progress, 0.9f);
    bool ok = Ops().prBloat(bytes, data, names, progress, output);
    MsProgressEndTask(progress);
    MsProgressBeginTask(progress, 0.1f);
    // The second task is opened and closed even after a failure, so begin and end calls stay
    // paired. The imported props stay in the state for PathBloat and SightBloat, and the last
    // argument is 1 here where PropsLoad passes 0.
    if (ok)
        state->props = Ops().prImport(&state->params, NewBytes(output, mark), NewData(output, mark), names, 1);
    MsProgressEndTask(progress);
    return ok;
}

// ---- Water ----

void WaterCreate(float, float, uint32_t, uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->water, "!map->water");
    map->water = MapWaterCreate();
    ASSERTMSG(map->water, "map->water");
}

void WaterDestroy(uint32_t, CMap* map) {
    ASSERTMSG(map->water, "map->water");
    MapWaterDestroy(map->water);
    map->water = nullptr;
}

bool WaterLoad(uint32_t, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t* names,
               MsProgress*, CMap* map) {
    ASSERTMSG(!map->water, "!map->water");
    map->water = MapWaterImport(bytes, data, names);
    // Unlike the other loaders, this one does not report a failed import as a corrupt chunk: a
    // null result stops at the assert.
    ASSERTMSG(map->water, "map->water");
    return true;
}

// ---- Mission ----

void MissionCreate(float, float, uint32_t, uint32_t, MsProgress*, CMap* map) {
    // The mission is a member of the map and not a separate object, so its row has no destroy
    // handler.
    MapMissionInit(&map->mission);
}

bool MissionLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t*,
                 MsProgress*, CMap* map) {
    RequireBloat(stage);
    return MapMissionImport(&map->mission, bytes, data);
}

// ---- Path ----

void PathCreateChunk(float, float, uint32_t, uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->path, "!map->path");
    const Coord2f origin = {0.0f, 0.0f};
    // A path made without file data gets a single origin at (0, 0), matching the count of 1.
    map->path = Ops().pathCreate(map->parameters.words, 1, &origin);
    ASSERTMSG(map->path, "map->path");
}

void PathDestroyChunk(uint32_t, CMap* map) {
    ASSERTMSG(map->path, "map->path");
    Ops().pathDestroy(map->path);
    map->path = nullptr;
}

bool PathLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t*,
              MsProgress* progress, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(!map->path, "!map->path");
    map->path = Ops().pathImport(map->parameters.words, bytes, data, progress);
    return map->path != nullptr;
}

bool PathBloat(uint32_t stage, uint32_t type, uint32_t bytes, const void* data, const char16_t*,
               MapConversionState* state, MsProgress* progress, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return true;
    ASSERTMSG(type != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    // Both parts come from chunks converted earlier. A file whose Terrain or Props chunk was
    // skipped as absent therefore fails here, and the log names the Path chunk. Collision is
    // handed over without a test, so it may be null.
    if (!state->terrain || !state->props)
        return false;
    return Ops().pathStrip(MapParamsGetLevel(&state->params), state, state->params.flags, bytes, data, state->terrain,
                           state->props, state->zones, state->collision, progress, output);
}

// ---- Environment ----

void EnvironmentCreate(float, float, uint32_t, uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->environment, "!map->environment");
    map->environment = EnvCreate(map->parameters.rect);
    ASSERTMSG(map->environment, "map->environment");
}

void EnvironmentDestroy(uint32_t stage, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(map->environment, "map->environment");
    EnvDestroy(map->environment);
    map->environment = nullptr;
}

bool EnvironmentLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data,
                     const char16_t* names, MsProgress*, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(!map->environment, "!map->environment");
    // Terrain and water are passed in, so their chunks must come before Environment in the type's
    // list, as they do in the client list.
    map->environment = EnvCreateFromChunk(map->parameters.rect, bytes, data, names, map->terrain, map->water);
    if (!map->environment)
        return false;
    // The zones were loaded long before the environment existed, so the link is made now. A map
    // type without zones skips it.
    if (map->zones)
        Ops().znSetEnvironment(map->zones, map->environment);
    return true;
}

// ---- Locations ----

void LocationsCreate(float, float, uint32_t, uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->locations, "!map->locations");
    map->locations = LocCreate();
    ASSERTMSG(map->locations, "map->locations");
}

void LocationsDestroy(uint32_t, CMap* map) {
    ASSERTMSG(map->locations, "map->locations");
    LocDestroy(map->locations);
    map->locations = nullptr;
}

bool LocationsLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t*,
                   MsProgress*, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(!map->locations, "!map->locations");
    // The chunk carries no names and needs no map parameters, so it does not depend on any other
    // part.
    map->locations = LocImport(bytes, data);
    return map->locations != nullptr;
}

bool LocationsBloat(uint32_t stage, uint32_t type, uint32_t bytes, const void* data, const char16_t*,
                    MapConversionState*, MsProgress*, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return true;
    ASSERTMSG(type != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    // Converts from source to output directly. Nothing is kept in the conversion state, as no
    // later handler needs the locations.
    return LocBloat(bytes, data, output);
}

// ---- Map Parameters ----

void ParamsCreate(float width, float height, uint32_t, uint32_t, MsProgress*, CMap* map) {
    // Sets up the rectangle that other create handlers read, which is why Map Parameters comes
    // straight after the header in the type lists.
    MapParamsInitDefault(&map->parameters, width, height);
}

bool ParamsLoad(uint32_t, const char16_t* filename, uint32_t, uint32_t bytes, const void* data, const char16_t*,
                MsProgress*, CMap* map) {
    return MapParamsImport(&map->parameters, filename, bytes, data);
}

bool ParamsBloat(uint32_t stage, uint32_t, uint32_t bytes, const void* data, const char16_t*,
                 MapConversionState* state, MsProgress*, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return true;
    uint32_t mark = output->Count();
    // The bytes are stored unchanged. They are parsed as well because the handlers after this one
    // take their flags and level from state->params.
    MapAppendBytes(bytes, data, output);
    MapParamsImport(&state->params, u"FILT", NewBytes(output, mark), NewData(output, mark));
    return true;
}

// ---- Collision ----

void CollisionCreate(float, float, uint32_t, uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->collision, "!map->collision");
    map->collision = CollCreate();
    ASSERTMSG(map->collision, "map->collision");
}

void CollisionDestroy(uint32_t stage, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(map->collision, "map->collision");
    CollDestroy(map->collision);
    map->collision = nullptr;
}

bool CollisionLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t*,
                   MsProgress*, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(!map->collision, "!map->collision");
    map->collision = CollImport(bytes, data, 0);
    return map->collision != nullptr;
}

bool CollisionBloat(uint32_t stage, uint32_t type, uint32_t bytes, const void* data, const char16_t*,
                    MapConversionState* state, MsProgress*, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return true;
    if (type != MAP_TYPE_CLIENT && type != MAP_TYPE_EDIT_BLOATED) {
        FATAL("Cannot bloat server collision data");
        return false;
    }
    uint32_t mark = output->Count();
    MapAppendBytes(bytes, data, output);
    // Like the parameters, the collision data is copied as it stands and then parsed for
    // PathBloat. The last argument is 1 here and 0 in CollisionLoad.
    state->collision = CollImport(NewBytes(output, mark), NewData(output, mark), 1);
    return true;
}

// ---- Light ----

void LightCreate(float, float, uint32_t, uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->light, "!map->light");
    map->light = MapLightCreate();
}

void LightDestroy(uint32_t stage, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(map->light, "map->light");
    MapLightDestroy(map->light);
    map->light = nullptr;
}

bool LightLoad(uint32_t, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t*, MsProgress*,
               CMap* map) {
    ASSERTMSG(!map->light, "!map->light");
    // The light is built in a local variable and reaches the map only after a successful import,
    // so map->light stays null on failure.
    MapLight* light = MapLightCreate();
    // A failed chunk's own object goes with it: the load destroys only the parts before it.
    if (!MapLightImport(light, bytes, data)) {
        MapLightDestroy(light);
        return false;
    }
    map->light = light;
    return true;
}

// ---- Shore ----

void ShoreCreateChunk(float, float, uint32_t, uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->shore, "!map->shore");
    map->shore = ShoreCreate(map->parameters.rect);
    ASSERTMSG(map->shore, "map->shore");
}

void ShoreDestroyChunk(uint32_t, CMap* map) {
    ASSERTMSG(map->shore, "map->shore");
    ShoreFree(map->shore);
    map->shore = nullptr;
}

bool ShoreLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t* names,
               MsProgress*, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(!map->shore, "!map->shore");
    map->shore = ShoreImport(map->parameters.rect, bytes, data, names);
    return map->shore != nullptr;
}

// ---- Sight ----

void SightCreate(float, float, uint32_t, uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->sight, "!map->sight");
    // The words and the rectangle come from the map's parameters, which must be set before this
    // runs.
    map->sight = Ops().stCreate(map->parameters.words, map->parameters.rect);
    ASSERTMSG(map->sight, "map->sight");
}

void SightDestroy(uint32_t, CMap* map) {
    ASSERTMSG(map->sight, "map->sight");
    Ops().stDestroy(map->sight);
    map->sight = nullptr;
}

bool SightLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t*,
               MsProgress*, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(!map->sight, "!map->sight");
    map->sight = Ops().stImport(map->parameters.words, map->parameters.rect, bytes, data);
    return map->sight != nullptr;
}

bool SightBloat(uint32_t stage, uint32_t type, uint32_t bytes, const void* data, const char16_t*,
                MapConversionState* state, MsProgress* progress, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return true;
    ASSERTMSG(type != MAP_TYPE_SERVER, "Only servers can bloat server maps");
    // The props come from the Props chunk converted earlier; without them the Sight chunk is
    // reported as corrupt. The zones are passed on untested and may be null.
    if (!state->props)
        return false;
    return Ops().stStrip(state, state->params.flags, bytes, data, state->props, state->zones, progress, output);
}

// ---- Sound ----

void SoundCreate(float, float, uint32_t, uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->sound, "!map->sound");
    map->sound = MapSoundCreate();
}

void SoundDestroy(uint32_t stage, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(map->sound, "map->sound");
    MapSoundDestroy(map->sound);
    map->sound = nullptr;
}

bool SoundLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t* names,
               MsProgress*, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(!map->sound, "!map->sound");
    map->sound = MapSoundImport(bytes, data, names);
    return map->sound != nullptr;
}

// ---- CubeMap ----

void CubeMapCreateChunk(float, float, uint32_t, uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->cubeMap, "!map->cubeMap");
    map->cubeMap = CubeMapCreate();
}

void CubeMapDestroyChunk(uint32_t stage, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(map->cubeMap, "map->cubeMap");
    CubeMapDestroy(map->cubeMap);
    map->cubeMap = nullptr;
}

bool CubeMapLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t* names,
                 MsProgress*, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(!map->cubeMap, "!map->cubeMap");
    map->cubeMap = CubeMapImport(bytes, data, names);
    return map->cubeMap != nullptr;
}

// ---- VisData ----

void VisDataCreate(float, float, uint32_t, uint32_t, MsProgress*, CMap*) {}

void VisDataDestroy(uint32_t, CMap* map) {
    // No assert on the pointer, unlike the other destroy handlers: null is a normal state here,
    // because the create handler makes nothing.
    MapVisDataFree(map->visData);
    map->visData = nullptr;
}

bool VisDataLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t*,
                 MsProgress*, CMap* map) {
    RequireBloat(stage);
    // The handler succeeds whatever the import returns, so a map can load without visibility data.
    map->visData = MapVisDataImport(map->parameters.rect, bytes, data);
    return true;
}

// ---- Occluders ----

void OccludersCreateChunk(float, float, uint32_t, uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->occluders, "!map->occluders");
    map->occluders = OccludersCreate();
}

void OccludersDestroyChunk(uint32_t stage, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(map->occluders, "map->occluders");
    OccludersFree(map->occluders);
    map->occluders = nullptr;
}

bool OccludersLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t*,
                   MsProgress*, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(!map->occluders, "!map->occluders");
    map->occluders = OccludersImport(bytes, data);
    return map->occluders != nullptr;
}

// ---- PathEngine ----

void PathEngineCreate(float, float, uint32_t, uint32_t, MsProgress*, CMap* map) {
    ASSERTMSG(!map->pathEngine, "!map->pathEngine");
    // Made even when the file has no such chunk, so that MapCore.cpp has an object to ask through
    // peHasMesh whether there is a mesh.
    map->pathEngine = Ops().peCreate();
    ASSERTMSG(map->pathEngine, "map->pathEngine");
}

void PathEngineDestroy(uint32_t, CMap* map) {
    ASSERTMSG(map->pathEngine, "map->pathEngine");
    Ops().peDestroy(map->pathEngine);
    map->pathEngine = nullptr;
}

bool PathEngineLoad(uint32_t stage, const char16_t*, uint32_t, uint32_t bytes, const void* data, const char16_t*,
                    MsProgress*, CMap* map) {
    RequireBloat(stage);
    ASSERTMSG(!map->pathEngine, "!map->pathEngine");
    map->pathEngine = Ops().peCreateFromData(bytes, data);
    return map->pathEngine != nullptr;
}

bool CopyBloat(uint32_t stage, uint32_t, uint32_t bytes, const void* data, const char16_t*, MapConversionState*,
               MsProgress*, TArray<uint8_t>* output) {
    if (stage != MAP_STAGE_BLOAT)
        return true;
    // Has the same effect as a row without a bloat handler: the bytes reach the output unchanged.
    return MapAppendBytes(bytes, data, output);
}

// Indexed by chunk id, so a row's position is part of the file format: Header is 0, Terrain 2 and
// PathEngine 22. Retired kinds keep an empty row so that later ids do not shift. New kinds belong
// at the end.
constexpr ChunkInfo s_chunkInfo[] = {
    {u"Header", nullptr, nullptr, HeaderLoad, nullptr},
    {u"Editor (old)", nullptr, nullptr, nullptr, nullptr},
    {u"Terrain", TerrainCreate, TerrainDestroy, TerrainLoad, TerrainBloat},
    {u"Zones", ZonesCreate, ZonesDestroy, ZonesLoad, ZonesBloat},
    {u"Props", PropsCreate, PropsDestroy, PropsLoad, PropsBloat},
    {u"Obsolete (1)", nullptr, nullptr, nullptr, nullptr},
    {u"Water", WaterCreate, WaterDestroy, WaterLoad, nullptr},
    {u"Mission", MissionCreate, nullptr, MissionLoad, nullptr},
    {u"Path", PathCreateChunk, PathDestroyChunk, PathLoad, PathBloat},
    {u"Environment", EnvironmentCreate, EnvironmentDestroy, EnvironmentLoad, nullptr},
    {u"Locations", LocationsCreate, LocationsDestroy, LocationsLoad, LocationsBloat},
    {u"Obsolete (2)", nullptr, nullptr, nullptr, nullptr},
    {u"Map Parameters", ParamsCreate, nullptr, ParamsLoad, ParamsBloat},
    {u"Editor", nullptr, nullptr, nullptr, nullptr},
    {u"Collision", CollisionCreate, CollisionDestroy, CollisionLoad, CollisionBloat},
    {u"Light", LightCreate, LightDestroy, LightLoad, nullptr},
    {u"Shore", ShoreCreateChunk, ShoreDestroyChunk, ShoreLoad, nullptr},
    {u"Sight", SightCreate, SightDestroy, SightLoad, SightBloat},
    {u"Sound", SoundCreate, SoundDestroy, SoundLoad, nullptr},
    {u"CubeMap", CubeMapCreateChunk, CubeMapDestroyChunk, CubeMapLoad, nullptr},
    {u"VisData", VisDataCreate, VisDataDestroy, VisDataLoad, nullptr},
    {u"Occluders", OccludersCreateChunk, OccludersDestroyChunk, OccludersLoad, nullptr},
    {u"PathEngine", PathEngineCreate, PathEngineDestroy, PathEngineLoad, CopyBloat},
};
// Checks the number of rows but not their order, so two swapped rows would still compile and run
// the wrong handlers.
static_assert(sizeof(s_chunkInfo) / sizeof(s_chunkInfo[0]) == MAP_CHUNKS);

// An entry of a map type's chunk list; noDependencies: the conversion neither reads nor
// writes the entry's Dependencies chunk.
struct TypeEntry {
    // Index into s_chunkInfo; Info() asserts that it is in range.
    uint8_t id;
    uint8_t noDependencies;
};

// Handling order, not id order. Parameters come before the parts that use their rectangle and
// flags, Zones before Terrain, Props, Zones, Collision and Terrain before Path, and Terrain and
// Water before Environment. Teardown runs through the list backwards, so users go before what they
// use.
constexpr TypeEntry kClientChunks[] = {
    {MAP_CHUNK_HEADER, 0},   {MAP_CHUNK_PARAMS, 0},      {MAP_CHUNK_PROPS, 0},     {MAP_CHUNK_ZONES, 0},
    {MAP_CHUNK_COLLISION, 0}, {MAP_CHUNK_CUBEMAP, 0},    {MAP_CHUNK_TERRAIN, 0},   {MAP_CHUNK_MISSION, 0},
    {MAP_CHUNK_WATER, 0},    {MAP_CHUNK_PATH, 0},        {MAP_CHUNK_ENVIRONMENT, 0}, {MAP_CHUNK_LOCATIONS, 0},
    {MAP_CHUNK_LIGHT, 0},    {MAP_CHUNK_SHORE, 0},       {MAP_CHUNK_SIGHT, 0},     {MAP_CHUNK_SOUND, 0},
    {MAP_CHUNK_VISDATA, 0},  {MAP_CHUNK_OCCLUDERS, 0},   {MAP_CHUNK_PATHENGINE, 0},
};
// The client's order with the two editor chunks added. Those have neither create nor load
// handlers, so a conversion needs them in the source file and MapDataLoad asserts when it reaches
// one.
constexpr TypeEntry kEditChunks[] = {
    {MAP_CHUNK_HEADER, 0},    {MAP_CHUNK_PARAMS, 0},      {MAP_CHUNK_EDITOR_OLD, 0}, {MAP_CHUNK_PROPS, 0},
    {MAP_CHUNK_ZONES, 0},     {MAP_CHUNK_COLLISION, 0},   {MAP_CHUNK_CUBEMAP, 0},    {MAP_CHUNK_TERRAIN, 0},
    {MAP_CHUNK_MISSION, 0},   {MAP_CHUNK_WATER, 0},       {MAP_CHUNK_PATH, 0},       {MAP_CHUNK_ENVIRONMENT, 0},
    {MAP_CHUNK_LOCATIONS, 0}, {MAP_CHUNK_LIGHT, 0},       {MAP_CHUNK_SHORE, 0},      {MAP_CHUNK_SIGHT, 0},
    {MAP_CHUNK_SOUND, 0},     {MAP_CHUNK_VISDATA, 0},     {MAP_CHUNK_OCCLUDERS, 0},  {MAP_CHUNK_PATHENGINE, 0},
    {MAP_CHUNK_EDITOR, 0},
};
// Leaves out zones, collision, water and the visual and sound parts. Props and terrain are marked
// so that a conversion passes null names to their handlers and writes no Dependencies chunk for
// them.
constexpr TypeEntry kServerChunks[] = {
    {MAP_CHUNK_HEADER, 0},    {MAP_CHUNK_PARAMS, 0}, {MAP_CHUNK_PROPS, 1}, {MAP_CHUNK_TERRAIN, 1},
    {MAP_CHUNK_MISSION, 0},   {MAP_CHUNK_PATH, 0},   {MAP_CHUNK_LOCATIONS, 0}, {MAP_CHUNK_SIGHT, 0},
    {MAP_CHUNK_PATHENGINE, 0},
};

// Describes one map type: the chunks it has, in handling order, and the form they are stored in.
struct MapTypeInfo {
    const TypeEntry* chunks;
    uint32_t count;
    // The stage whose chunk ids MapDataLoad looks up, also passed to the create, load and destroy
    // handlers. MapDataConvert takes its stage from the caller instead.
    uint32_t stage;
    // Type given to the container that MapDataConvert creates.
    uint32_t riffType;
};

// Indexed by the MAP_TYPE_ constants, so the rows must stay in their order. The edit list appears
// twice, once for raw maps and once for bloated ones.
constexpr MapTypeInfo s_mapTypes[MAP_TYPES] = {
    {kClientChunks, sizeof(kClientChunks) / sizeof(kClientChunks[0]), MAP_STAGE_BLOAT, 3},
    {kEditChunks, sizeof(kEditChunks) / sizeof(kEditChunks[0]), MAP_STAGE_RAW, 1},
    {kServerChunks, sizeof(kServerChunks) / sizeof(kServerChunks[0]), MAP_STAGE_BLOAT, 1},
    {kEditChunks, sizeof(kEditChunks) / sizeof(kEditChunks[0]), MAP_STAGE_BLOAT, 1},
};
// These counts also set the progress share of a chunk: a client map gives each of its 19 entries
// 1/19, about 5 percent.
static_assert(sizeof(kClientChunks) / sizeof(kClientChunks[0]) == 19);
static_assert(sizeof(kEditChunks) / sizeof(kEditChunks[0]) == 21);
static_assert(sizeof(kServerChunks) / sizeof(kServerChunks[0]) == 9);

// Indexed by stage, so the words must follow the order of the MAP_STAGE_ constants; the same holds
// for the next table and the chunk kinds.
constexpr const char16_t* s_stageText[MAP_STAGES] = {u"Raw", u"Stripped", u"Bloated"};
constexpr const char16_t* s_typeText[] = {u"Data", u"Dependencies"};

const ChunkInfo& Info(const TypeEntry& entry) {
    ASSERTMSG(entry.id < MAP_CHUNKS, "ptr->id < arrsize(s_chunkInfo)");
    return s_chunkInfo[entry.id];
}

bool ValidRiffType(uint32_t bytes, const void* data) {
    // Both container types are accepted whatever map type the caller asks for; a mismatch shows up
    // later as a missing or corrupt chunk.
    uint32_t type = RiffGetType(bytes, data);
    return type == MAP_RIFF_TYPE_SERVER || type == MAP_RIFF_TYPE_CLIENT;
}

void LogNotRiff(const char16_t* filename) {
    FileDisplayName display;
    FileDisplayNameInit(&display, filename);
    LogMsg(LOG_TYPE_ERROR, u"Map '%s' is not a valid riff type", display.text);
}

void LogChunkFailure(const char16_t* filename, const char16_t* reason, uint32_t baseId, uint32_t stage,
                     uint32_t kind) {
    FileDisplayName display;
    FileDisplayNameInit(&display, filename);
    // Gives lines such as "Map 'x' missing chunk 'Header Stripped Data'". The stage is the one
    // that was being read, so a failed conversion names the source chunk.
    LogMsg(LOG_TYPE_ERROR, u"Map '%s' %s chunk '%s %s %s'", display.text, reason, s_chunkInfo[baseId].name,
           s_stageText[stage], s_typeText[kind]);
}

// Reads an entry's Dependencies chunk, when the container has one, into names (closed
// with its empty string). *read tells whether there was one; false when it is corrupt.
bool ReadDependencies(HRiff riff, uint32_t baseId, uint32_t stage, TArray<char16_t>* names, bool* read) {
    // The caller reuses one array for all its entries, so names left by the previous chunk are
    // dropped first.
    names->SetCount(names->Alloc(), 0);
    *read = false;
    uint32_t id = MapChunkId(baseId, stage, MAP_KIND_DEPENDENCIES);
    uint32_t bytes = 0;
    const void* data = RiffChunkLock(riff, id, &bytes);
    if (!data)
        return true;
    bool ok = MapPathRead(bytes, data, names);
    // Unlocked before the result is tested, so the chunk is released on both paths.
    RiffChunkUnlock(riff, id);
    if (!ok)
        return false;
    // The extra zero makes an empty string at the end, which lets a reader of the list find where
    // it stops without a count.
    names->Append(0);
    *read = true;
    return true;
}

}  // namespace

bool MapAppendBytes(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    // An empty chunk may come with a null pointer, so nothing is copied then. The result is true
    // in either case, which lets handlers return it directly.
    if (bytes)
        memcpy(output->AllocTail(bytes), data, bytes);
    return true;
}

CMap* MapDataCreate(uint32_t type, float width, float height, MsProgress* progress) {
    ASSERTMSG(type < MAP_TYPES, "type < MAP_TYPES");
    const MapTypeInfo& info = s_mapTypes[type];
    auto* map = new CMap();
    map->type = type;
    // Runs the create handlers in list order, since some read what earlier ones made: the terrain
    // needs the zones, and the shore needs the rectangle from the parameters. There is no failure
    // path; a part that cannot be made stops at an assert.
    for (uint32_t i = 0; i < info.count; ++i) {
        const ChunkInfo& chunk = Info(info.chunks[i]);
        MsProgressBeginTask(progress, 1.0f / float(info.count));
        if (chunk.create)
            chunk.create(width, height, type, info.stage, progress, map);
        MsProgressEndTask(progress);
    }
    return map;
}

CMap* MapDataLoad(uint32_t type, const char16_t* filename, uint32_t bytes, const void* data, MsProgress* progress) {
    ASSERTMSG(type < MAP_TYPES, "type < MAP_TYPES");
    ASSERTMSG(filename, "filename");
    ASSERTMSG(bytes, "dataBytes");
    ASSERTMSG(data, "data");
    if (!ValidRiffType(bytes, data)) {
        LogNotRiff(filename);
        return nullptr;
    }
    // The container is opened without copying, so the caller's data must stay valid until the
    // handle is closed below.
    HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, bytes, data);
    ASSERTMSG(riff, "riff");
    auto* map = new CMap();
    map->type = type;
    TArray<char16_t> names(4096);

    const MapTypeInfo& info = s_mapTypes[type];
    const uint32_t stage = info.stage;
    const char16_t* reason = nullptr;
    uint32_t failed = 0, kind = MAP_KIND_DATA;
    // For each entry there are three outcomes: load it from its chunks, create a default part when
    // the file has none, or fail when no default exists. After a success each part with a destroy
    // handler is thus in place, apart from visibility data, which may be null.
    for (uint32_t i = 0; i < info.count && !reason; ++i) {
        const uint32_t baseId = info.chunks[i].id;
        const ChunkInfo& chunk = Info(info.chunks[i]);
        ASSERTMSG(chunk.load, "info.load");
        MsProgressBeginTask(progress, 1.0f / float(info.count));
        bool haveNames = false;
        if (!ReadDependencies(riff, baseId, stage, &names, &haveNames)) {
            reason = u"corrupt", failed = i, kind = MAP_KIND_DEPENDENCIES;
            break;
        }
        uint32_t id = MapChunkId(baseId, stage, MAP_KIND_DATA);
        uint32_t chunkBytes = 0;
        const void* chunkData = RiffChunkLock(riff, id, &chunkBytes);
        // A chunk may have names but no data. Its loader still runs, with a null pointer and 0
        // bytes, so loaders must cope with that.
        if (chunkData || haveNames) {
            bool ok = chunk.load(stage, filename, type, chunkBytes, chunkData, haveNames ? names.Ptr() : nullptr,
                                 progress, map);
            if (chunkData)
                RiffChunkUnlock(riff, id);
            if (!ok) {
                reason = u"corrupt", failed = i, kind = MAP_KIND_DATA;
                break;
            }
        } else if (!chunk.create) {
            reason = u"missing", failed = i, kind = MAP_KIND_DATA;
            break;
        } else {
            // Default parts take their size from the loaded rectangle: one from -1000 to 3000 in x
            // gives a width of 4000.
            chunk.create(map->parameters.rect[2] - map->parameters.rect[0],
                         map->parameters.rect[3] - map->parameters.rect[1], type, stage, progress, map);
        }
        MsProgressEndTask(progress);
    }

    if (reason) {
        LogChunkFailure(filename, reason, info.chunks[failed].id, stage, kind);
        // Undoes the entries before the failed one, newest first. With a failure at index 6,
        // indexes 5 down to 0 are destroyed. The failed entry is left out because destroy handlers
        // assert that their part exists.
        for (uint32_t i = failed; i-- > 0;) {
            const ChunkInfo& chunk = Info(info.chunks[i]);
            if (chunk.destroy)
                chunk.destroy(stage, map);
        }
        delete map;
        map = nullptr;
    }
    HandleClose(riff);
    // Applied only to a complete map, since a failed load does not pass through MapDataDestroy,
    // where the variant is reset.
    if (map)
        MapParamsApplyShaderVariant(&map->parameters);
    return map;
}

bool MapDataConvert(const char16_t* filename, uint32_t bytes, const void* data, uint32_t type, uint32_t stage,
                    MsProgress* progress, TArray<uint8_t>* output) {
    ASSERTMSG(filename, "filename");
    ASSERTMSG(bytes, "dataBytes");
    ASSERTMSG(data, "data");
    ASSERTMSG(type < MAP_TYPES, "mapType < MAP_TYPES");
    ASSERTMSG(stage < MAP_STAGES, "mapStage < MAP_STAGES");
    ASSERTMSG(type != MAP_TYPE_EDIT || stage == MAP_STAGE_RAW, "mapType != MAP_TYPE_EDIT || mapStage == MAP_STAGE_RAW");
    ASSERTMSG(output, "buffer");
    output->SetChunk(kGrowth);
    if (!ValidRiffType(bytes, data)) {
        LogNotRiff(filename);
        return false;
    }
    // A conversion goes forward by one stage: bloating reads the stripped chunks. The raw stage
    // has nothing before it, so it reads and writes raw ids.
    const uint32_t source = stage ? stage - 1 : 0;
    const MapTypeInfo& info = s_mapTypes[type];
    HRiff srcRiff = RiffOpen(RIFF_OPEN_NO_COPY, bytes, data);
    ASSERTMSG(srcRiff, "srcRiff");
    HRiff dstRiff = RiffCreate(info.riffType);
    ASSERTMSG(dstRiff, "dstRiff");
    TArray<char16_t> names(128);
    // Zeroed so that the cleanup can tell which parts were made. It carries parsed parts from one
    // handler to the next, which makes the order of the chunk list matter here too.
    MapConversionState state{};

    const char16_t* reason = nullptr;
    uint32_t failed = 0, kind = MAP_KIND_DATA;
    for (uint32_t i = 0; i < info.count; ++i) {
        const uint32_t baseId = info.chunks[i].id;
        const ChunkInfo& chunk = Info(info.chunks[i]);
        MsProgressBeginTask(progress, 1.0f / float(info.count));
        bool haveNames = false;
        names.SetCount(names.Alloc(), 0);
        // An entry marked noDependencies skips the read, so haveNames stays false and no names are
        // written for it below.
        if (!info.chunks[i].noDependencies && !ReadDependencies(srcRiff, baseId, source, &names, &haveNames)) {
            reason = u"corrupt", failed = i, kind = MAP_KIND_DEPENDENCIES;
            break;
        }
        uint32_t srcId = MapChunkId(baseId, source, MAP_KIND_DATA);
        uint32_t srcBytes = 0;
        const void* srcData = RiffChunkLock(srcRiff, srcId, &srcBytes);
        if (!srcData && !haveNames) {
            // An absent chunk is left out of the result if it can be created by default when the
            // map is loaded. Without a create handler, as for Header, the conversion fails.
            if (!chunk.create) {
                reason = u"missing", failed = i, kind = MAP_KIND_DATA;
                break;
            }
            MsProgressEndTask(progress);
            continue;
        }
        uint32_t dstId = MapChunkId(baseId, stage, MAP_KIND_DATA);
        TArray<uint8_t>* dst = RiffChunkLockWrite(dstRiff, dstId);
        ASSERTMSG(dst, "dstBuffer");
        dst->SetChunk(kGrowth);
        bool ok = true;
        if (chunk.bloat)
            ok = chunk.bloat(stage, type, srcBytes, srcData, haveNames ? names.Ptr() : nullptr, &state, progress, dst);
        // Covers chunks without a handler and handlers that succeeded but wrote nothing, as they
        // do before the bloat stage. After a failure nothing is copied.
        if ((ok && !dst->Count()) || !chunk.bloat)
            MapAppendBytes(srcBytes, srcData, dst);
        if (srcData)
            RiffChunkUnlock(srcRiff, srcId);
        RiffChunkUnlockWrite(dstRiff, dstId);
        if (!ok) {
            reason = u"corrupt", failed = i, kind = MAP_KIND_DATA;
            break;
        }
        // The names are written again under the destination stage's id, where a later load or
        // conversion will look for them.
        if (haveNames) {
            uint32_t depId = MapChunkId(baseId, stage, MAP_KIND_DEPENDENCIES);
            MapPathWrite(names.Ptr(), RiffChunkLockWrite(dstRiff, depId));
            RiffChunkUnlockWrite(dstRiff, depId);
        }
        MsProgressEndTask(progress);
    }

    const MapPartOps& ops = Ops();
    // The state's parts belong to this call and are released after success and failure alike. A
    // null part means its chunk was absent or was not reached.
    if (state.terrain)
        ops.trnDestroy(state.terrain);
    if (state.props)
        ops.prDestroy(state.props);
    if (state.zones)
        ops.znDestroy(state.zones);
    if (state.collision)
        CollDestroy(state.collision);

    // The container is written out only when all entries were converted, so a failure leaves no
    // partial map in output.
    if (reason)
        LogChunkFailure(filename, reason, info.chunks[failed].id, source, kind);
    else
        RiffWrite(dstRiff, output);
    HandleClose(srcRiff);
    HandleClose(dstRiff);
    return !reason;
}

void MapDataDestroy(CMap* map) {
    ASSERTMSG(map, "map");
    // Undoes the shader variant that MapDataLoad applied from the map's parameters.
    MapModelShaderVariantReset();
    const MapTypeInfo& info = s_mapTypes[map->type];
    // Reverse list order, the same as the cleanup of a failed load, so parts go before the ones
    // they were built from. The handlers assert on their parts, so the map must come complete from
    // MapDataCreate or MapDataLoad.
    for (uint32_t i = info.count; i-- > 0;) {
        const ChunkInfo& chunk = Info(info.chunks[i]);
        if (chunk.destroy)
            chunk.destroy(info.stage, map);
    }
    // The overlays belong to no chunk, so no handler above releases them.
    MapOverlayListDestroy(&map->overlays);
    delete map;
}
