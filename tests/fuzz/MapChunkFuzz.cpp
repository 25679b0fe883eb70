// libFuzzer target for the map file's chunk readers (downloaded data): any bytes read as
// a Dependencies, Map Parameters, Mission, Collision, Locations or Light chunk, or walked as
// tagged records in either form, give a result without a crash, a read outside the
// chunk or a fatal assertion. A locations chunk that bloats must import.
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/Locations/LocApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapMission.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/Services/MsChunk.h"

#include <vector>

namespace {

void WalkRecords(uint32_t stage, const uint8_t* at, const uint8_t* end) {
    uint32_t tag, length;
    while (MsChunkReadNext(stage, &at, end, &tag, stage == MAP_STAGE_STRIP ? nullptr : &length)) {
        if (stage == MAP_STAGE_STRIP)
            continue;
        at += length;  // the body fits: the read said so
        if (tag & 1) {
            const uint8_t* back = at;
            MsChunkSkipRecord(stage, &back, end);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // An exact-size copy so that a read one byte past the chunk is caught.
    std::vector<uint8_t> chunk(data + 1, data + size);
    uint32_t bytes = uint32_t(chunk.size());
    const uint8_t* at = chunk.data();
    switch (data[0] % 8) {
    case 0:
        if (bytes) {
            TArray<char16_t> names;
            if (MapPathRead(bytes, at, &names)) {
                names.Append(0);
                TArray<uint8_t> out;
                MapPathWrite(names.Ptr(), &out);
            }
        }
        break;
    case 1: {
        MapParams params;
        MapParamsImport(&params, u"fuzz", bytes, at);
        break;
    }
    case 2: {
        MapMission mission;
        MapMissionInit(&mission);
        MapMissionImport(&mission, bytes, at);
        break;
    }
    case 3:
        if (MapCollision* collision = CollImport(bytes, at, 1))
            CollDestroy(collision);
        break;
    case 4:
        if (MapLocations* locations = LocImport(bytes, at))
            LocDestroy(locations);
        break;
    case 5: {
        TArray<uint8_t> out;
        if (LocBloat(bytes, at, &out)) {
            MapLocations* locations = LocImport(out.Count(), out.Ptr());
            if (!locations)
                __builtin_trap();
            LocDestroy(locations);
        }
        break;
    }
    case 6: {
        MapLight* light = MapLightCreate();
        MapLightImport(light, bytes, at);
        MapLightDestroy(light);
        break;
    }
    default:
        WalkRecords(MAP_STAGE_STRIP, at, at + bytes);
        WalkRecords(MAP_STAGE_BLOAT, at, at + bytes);
        break;
    }
    return 0;
}
