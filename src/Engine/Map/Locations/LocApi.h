// The map's location lists: two lists of placed points (position, facing, a value).
// The Locations chunk is a header and tagged records, one per list, closed by a record
// of tag 255; the stripped stage packs each entry into 11 bytes, the bloated stage holds
// the 16-byte in-memory entries. Both readers stay inside the chunk's bytes.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t LOC_SIGNATURE = 0x090923F8;
constexpr uint32_t LOC_LISTS = 2;
constexpr uint32_t LOC_TAG_END = 255;

struct LocEntry {
    float x;
    float y;
    float angle;  // radians
    float value;
};
static_assert(sizeof(LocEntry) == 16);

struct MapLocations {
    TArray<LocEntry> lists[LOC_LISTS];
};

// An empty object.
MapLocations* LocCreate();
// Frees the object.
void LocDestroy(MapLocations* locations);
// Builds the object from a Bloated chunk; null when the chunk is bad.
MapLocations* LocImport(uint32_t bytes, const void* data);
// Appends the Bloated form of a Stripped chunk; false (output unchanged) when it is bad.
bool LocBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output);
