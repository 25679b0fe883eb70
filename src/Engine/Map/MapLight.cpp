/*
 * Keeps a map's omni lights as two parallel arrays: the records and the graphics handles made from
 * them. Import checks the chunk, then passes each record to MapLightAdd, which stores it and
 * creates its light. MapLightDestroy closes those handles before freeing the object.
 */
#include "Engine/Map/MapLight.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/MapData.h"

namespace {

constexpr uint32_t kHeaderBytes = 7;  // signature, version, u16 count

}  // namespace

MapLight* MapLightCreate() {
    return new MapLight;
}

void MapLightDestroy(MapLight* light) {
    if (!light)
        return;
    for (HandleRec* handle : light->lights)
        HandleClose(handle);
    delete light;
}

bool MapLightImport(MapLight* light, uint32_t bytes, const void* data) {
    const uint8_t* at = static_cast<const uint8_t*>(data);
    if (!at || bytes < 5 || MapGetU32(at) != MAP_LIGHT_SIGNATURE || at[4] != MAP_LIGHT_VERSION)
        return false;
    if (bytes < kHeaderBytes)
        return false;
    uint32_t count = MapGetU16(at + 5);
    // The subtraction cannot wrap because bytes is at least 7 here. Checking the size before the
    // loop means a rejected chunk adds no lights.
    if (bytes - kHeaderBytes < count * MAP_LIGHT_RECORD_BYTES)
        return false;
    at += kHeaderBytes;
    for (uint32_t i = 0; i < count; ++i, at += MAP_LIGHT_RECORD_BYTES) {
        MapLightRecord record;
        // Coordinates are signed, so bytes FF FF FF FF give -1.0; the ranges below are unsigned.
        for (uint32_t c = 0; c < 3; ++c)
            record.position[c] = float(int32_t(MapGetU32(at + 4 * c)));
        record.nearRange = float(MapGetU32(at + 12));
        record.farRange = float(MapGetU32(at + 16));
        record.colour[0] = at[20];
        record.colour[1] = at[21];
        record.colour[2] = at[22];
        record.colour[3] = 0;
        record.intensity = MapLightIntensity(at[23]);
        MapLightAdd(light, record);
    }
    return true;
}

void MapLightAdd(MapLight* light, const MapLightRecord& record) {
    light->records.Append(record);
    HandleRec* handle = GrLightCreate(GR_LIGHT_OMNI, record.colour, record.intensity);
    light->lights.Grow(light->records.Count(), light->records.Count());
    // The record was appended first, so Count() - 1 gives its handle the same index.
    light->lights[light->records.Count() - 1] = handle;
    GrLightSetColor(handle, record.colour, record.intensity);
    GrLightSetPosition(handle, record.position, false);
    GrLightSetRange(handle, record.nearRange, record.farRange);
}
