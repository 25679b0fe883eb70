// libFuzzer target for the map file's chunk readers (downloaded data): any bytes read as
// a Dependencies, Map Parameters, Mission, Collision, Locations or Light chunk, or walked as
// tagged records in either form, give a result without a crash, a read outside the
// chunk or a fatal assertion. A locations chunk that bloats must import. The Occluders,
// CubeMap and Sound chunks start from writer-made chunks edited by the input (FuzzMapFile).
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Locations/LocApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapMission.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Sound/MapSound.h"
#include "FuzzMap.h"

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

constexpr char16_t kSoundNames[] = u"a.wav\0b.wav\0c.mp3\0";

const std::vector<uint8_t>& OccludersSeed() {
    static const std::vector<uint8_t> seed = CMapWriter::OccludersData(
        {{1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, {2, {{5, 5, 5}}}, {3, {{9, 9, 9}, {8, 8, 8}, {7, 7, 7}, {6, 6, 6}}}});
    return seed;
}

const std::vector<uint8_t>& CubeMapSeed() {
    static const std::vector<uint8_t> seed =
        CMapWriter::CubeMapData({{1, 2, 3.0f, 1, {'D', 'D', 'S', ' ', 0}}, {-4, 5, 6.0f, 0, {}}});
    return seed;
}

const std::vector<uint8_t>& SoundSeed() {
    static const std::vector<uint8_t> seed =
        CMapWriter::SoundData(0, 2, {{1, 2, 10, 20, 5, 50, 30}, {0, 0xFFFF, -10, 0, 10, 10, 10}});
    return seed;
}

void FuzzParts(uint32_t which, const std::vector<uint8_t>& chunk) {
    uint32_t bytes = uint32_t(chunk.size());
    const uint8_t* at = chunk.data();
    if (which == 0) {
        if (COccluderSet* set = OccludersImport(bytes, at)) {
            const float eye[3] = {0, 0, 0};
            TArray<OccluderQuad> points;
            uint32_t count;
            OccludersQuery(set, eye, &points, &count);
            OccludersFree(set);
        }
    } else if (which == 1) {
        if (CCubeMapSet* set = CubeMapImport(bytes, at, nullptr))
            CubeMapDestroy(set);
    } else if (CMapSound* set = MapSoundImport(bytes, at, kSoundNames)) {
        MapSoundDestroy(set);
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
    if (data[0] >= 0xF0) {
        uint32_t which = data[0] % 3;
        const std::vector<uint8_t>& seed = which == 0 ? OccludersSeed() : which == 1 ? CubeMapSeed() : SoundSeed();
        FuzzParts(which, FuzzMapFile(seed, data + 1, size - 1));
        return 0;
    }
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
