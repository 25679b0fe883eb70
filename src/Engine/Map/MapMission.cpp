/*
 * Turns a mission chunk into start lists and two vectors, and answers lookups on them. The chunk
 * is a 5-byte header, 24 bytes of vectors, two lists of 13-byte entries and one of 8-byte entries,
 * each list led by a 16-bit count. MapMissionInit gives each list a zeroed entry first and the
 * import appends, so on an initialised mission the chunk's starts begin at index 1.
 */
#include "Engine/Map/MapMission.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Engine/Map/MapData.h"

namespace {

constexpr uint32_t kHeaderBytes = 5;
constexpr uint32_t kVectorBytes = 24;
constexpr uint32_t kStartBytes = 13;
constexpr uint32_t kPlainStartBytes = 8;
constexpr uint32_t kListGrowth = 16;
// The angle code is a signed byte: 127 gives pi, -64 gives about -1.58.
constexpr float kAnglePerCode = 3.1415927f / 127;

// Goes through MapGetU32 and memcpy because the fields lie at odd offsets in the chunk, where a
// float pointer could be misaligned.
float GetFloat(const uint8_t* at) {
    uint32_t bits = MapGetU32(at);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Reads a list's count and checks that its entries are all there; false at a cut.
bool ReadList(const uint8_t** at, const uint8_t* end, uint32_t entryBytes, uint32_t* count) {
    if (end - *at < 2)
        return false;
    *count = uint32_t((*at)[0]) | uint32_t((*at)[1]) << 8;
    *at += 2;
    // A list is taken whole or not at all: three 13-byte entries need 39 bytes, and with 38 left
    // nothing of the list is appended.
    return uint64_t(end - *at) >= uint64_t(*count) * entryBytes;
}

}  // namespace

void MapMissionInit(MapMission* mission) {
    for (TArray<MapMissionStart>& list : mission->starts) {
        list.SetChunk(kListGrowth);
        list.Append(MapMissionStart{});
    }
    const float a[3] = {0, 0, -7000}, b[3] = {0, 1, 0};
    memcpy(mission->a, a, sizeof(a));
    memcpy(mission->b, b, sizeof(b));
}

bool MapMissionImport(MapMission* mission, uint32_t bytes, const void* data) {
    if (!data || bytes < kHeaderBytes + kVectorBytes)
        return false;
    const uint8_t* at = static_cast<const uint8_t*>(data);
    const uint8_t* end = at + bytes;
    // Nothing is written to the mission until signature and version match, so a refused chunk
    // leaves it as it was.
    if (MapGetU32(at) != MAP_MISSION_SIGNATURE || at[4] != MAP_MISSION_VERSION)
        return false;
    at += kHeaderBytes;
    for (uint32_t i = 0; i < 3; ++i) {
        mission->a[i] = GetFloat(at + 4 * i);
        mission->b[i] = GetFloat(at + 12 + 4 * i);
    }
    at += kVectorBytes;

    // After a cut the position of any later list is unknown: the lists read so far stay.
    uint32_t count;
    for (uint32_t type = 0; type < 2; ++type) {
        if (!ReadList(&at, end, kStartBytes, &count))
            return true;
        TArray<MapMissionStart>& list = mission->starts[type];
        list.GrowBy(count);
        for (uint32_t i = 0; i < count; ++i, at += kStartBytes) {
            list.Append(MapMissionStart{float(int32_t(MapGetU32(at))), float(int32_t(MapGetU32(at + 4))),
                                        float(int8_t(at[8])) * kAnglePerCode, MapGetU32(at + 9)});
        }
    }
    if (!ReadList(&at, end, kPlainStartBytes, &count))
        return true;
    TArray<MapMissionStart>& list = mission->starts[2];
    list.GrowBy(count);
    for (uint32_t i = 0; i < count; ++i, at += kPlainStartBytes)
        list.Append(MapMissionStart{GetFloat(at), GetFloat(at + 4), 0.0f, 0});
    return true;
}

void MapMissionGetVectors(const MapMission* mission, float a[3], float b[3]) {
    memcpy(a, mission->a, sizeof(mission->a));
    memcpy(b, mission->b, sizeof(mission->b));
}

const MapMissionStart* MapMissionGetStart(const MapMission* mission, uint32_t type, uint32_t index) {
    ASSERTMSG(type < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
    const TArray<MapMissionStart>& list = mission->starts[type];
    // Points into the list's own storage, so it must not be kept across a later append.
    return index < list.Count() ? list.Ptr() + index : nullptr;
}

uint32_t MapMissionGetStartCount(const MapMission* mission, uint32_t type) {
    ASSERTMSG(type < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
    return mission->starts[type].Count();
}
