/*
 * Reads map locations from a chunk in two forms that share the same 8-byte header. LocImport takes
 * the full form, whose records hold whole LocEntry structures, and copies them into the lists of a
 * new MapLocations. LocBloat takes the stripped form with its packed 11-byte entries and writes
 * the full form to a buffer, which LocImport can then read. In both, records follow one another
 * until an end tag, and data that stops before it is rejected.
 */
#include "Engine/Map/Locations/LocApi.h"

#include <cstring>

#include "Base/Os/Assert.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

constexpr uint32_t kHeaderBytes = 8;
// Four bytes each for x and y, one for the angle and two for the value.
constexpr uint32_t kStrippedEntryBytes = 11;
constexpr uint32_t kListGrowth = 16;
// 256 codes make a full turn: code 64 is a quarter turn, about 1.5708.
constexpr float kAnglePerCode = 0.024543693f;  // pi / 128
constexpr float kValuePerCode = 0.99998474f;   // 65535 / 65536

// Compares sizes in 64 bits instead of moving the pointer, so a large count cannot overflow. The
// cursor must not be past the end.
bool Remains(const uint8_t* cursor, const uint8_t* end, uint64_t bytes) {
    return uint64_t(end - cursor) >= bytes;
}

bool HeaderMatches(const uint8_t* at, const uint8_t* end) {
    return Remains(at, end, kHeaderBytes) && MapGetU32(at) == LOC_SIGNATURE && MapGetU32(at + 4) == 0;
}

// The count is little-endian: bytes 0x10 0x02 mean 528. On success the cursor moves by exactly 2,
// which BloatRecords relies on to copy the same bytes.
bool ReadCount(const uint8_t** cursor, const uint8_t* end, uint32_t* count) {
    if (!Remains(*cursor, end, 2))
        return false;
    *count = uint32_t((*cursor)[0]) | uint32_t((*cursor)[1]) << 8;
    *cursor += 2;
    return true;
}

bool ImportRecords(MapLocations* locations, const uint8_t* cursor, const uint8_t* end) {
    for (;;) {
        uint32_t tag, length;
        if (!MsChunkReadNext(MAP_STAGE_BLOAT, &cursor, end, &tag, &length))
            return false;
        // The end tag is tested before the range check; any other accepted tag is an index into
        // the lists.
        if (tag == LOC_TAG_END)
            return true;
        if (tag >= LOC_LISTS)
            return false;
        uint32_t count;
        if (!ReadCount(&cursor, end, &count) || !Remains(cursor, end, uint64_t(count) * sizeof(LocEntry)))
            return false;
        if (count) {  // an empty list has no block to copy into
            LocEntry* out = locations->lists[tag].AllocTail(count);
            // The file's entry is LocEntry's memory layout, so changing the structure changes the
            // format.
            memcpy(static_cast<void*>(out), cursor, count * sizeof(LocEntry));
        }
        cursor += count * sizeof(LocEntry);
    }
}

bool BloatRecords(const uint8_t* cursor, const uint8_t* end, TArray<uint8_t>* output) {
    for (;;) {
        uint32_t tag;
        if (!MsChunkReadNext(MAP_STAGE_STRIP, &cursor, end, &tag, nullptr))
            return false;
        if (tag >= LOC_LISTS && tag != LOC_TAG_END)
            return false;
        // Entries grow when expanded, so the record is closed through lengthPos after they are
        // written. The end record has no content and is not closed this way.
        uint32_t lengthPos = 0;
        MsChunkBeginRecord(MAP_STAGE_BLOAT, tag, 0, &lengthPos, output);
        if (tag == LOC_TAG_END)
            return true;
        uint32_t count;
        if (!ReadCount(&cursor, end, &count) || !Remains(cursor, end, uint64_t(count) * kStrippedEntryBytes))
            return false;
        output->AppendRun(cursor - 2, 2);
        for (uint32_t i = 0; i < count; ++i, cursor += kStrippedEntryBytes) {
            LocEntry entry;
            memcpy(&entry.x, cursor, 4);
            memcpy(&entry.y, cursor + 4, 4);
            entry.angle = float(cursor[8]) * kAnglePerCode;
            entry.value = float(uint32_t(cursor[9]) | uint32_t(cursor[10]) << 8) * kValuePerCode;
            output->AppendRun(reinterpret_cast<const uint8_t*>(&entry), sizeof(entry));
        }
        MsChunkEndRecord(MAP_STAGE_BLOAT, lengthPos, output);
    }
}

}  // namespace

MapLocations* LocCreate() {
    MapLocations* locations = new MapLocations;
    for (TArray<LocEntry>& list : locations->lists)
        list.SetChunk(kListGrowth);
    return locations;
}

void LocDestroy(MapLocations* locations) {
    ASSERTMSG(locations, "locations");
    delete locations;
}

// Gives null for missing data, a wrong header or a bad record. Lists filled before the failure are
// destroyed; a returned object is the caller's to pass to LocDestroy.
MapLocations* LocImport(uint32_t bytes, const void* data) {
    if (!data)
        return nullptr;
    const uint8_t* at = static_cast<const uint8_t*>(data);
    const uint8_t* end = at + bytes;
    if (!HeaderMatches(at, end))
        return nullptr;
    MapLocations* locations = LocCreate();
    if (!ImportRecords(locations, at + kHeaderBytes, end)) {
        LocDestroy(locations);
        return nullptr;
    }
    return locations;
}

bool LocBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    ASSERTMSG(output, "buffer");
    if (!data)
        return false;
    const uint8_t* at = static_cast<const uint8_t*>(data);
    const uint8_t* end = at + bytes;
    if (!HeaderMatches(at, end))
        return false;
    // Output is appended after what the buffer already holds. On failure the count returns to this
    // value, dropping the partial result and keeping the earlier content.
    uint32_t before = output->Count();
    output->AppendRun(at, kHeaderBytes);
    if (!BloatRecords(at + kHeaderBytes, end, output)) {
        output->SetCount(output->Alloc(), before);
        return false;
    }
    return true;
}
