// Map files: chunk containers whose chunks each hold one part of a map. A chunk id
// packs the chunk type (row of the chunk table), the kind (the data itself or the list
// of files it depends on) and the file stage. Maps travel Stripped and are expanded
// once on the client into the Bloated stage, the only one the client loads.
#pragma once

#include <cstdint>

enum : uint32_t {
    MAP_STAGE_RAW = 0,    // editor stage; tagged records carry lengths
    MAP_STAGE_STRIP = 1,  // distributed stage; records carry no lengths
    MAP_STAGE_BLOAT = 2,  // expanded on the client from the stripped stage
    MAP_STAGES = 3,
};

enum : uint32_t {
    MAP_KIND_DATA = 0,
    MAP_KIND_DEPENDENCIES = 1,
};

constexpr uint32_t TYPE_SHIFT = 24;

// The container chunk id of a chunk type in a stage, of the given kind.
constexpr uint32_t MapChunkId(uint32_t baseId, uint32_t stage, uint32_t kind) {
    return baseId | kind << TYPE_SHIFT | stage << 28;
}
static_assert(MapChunkId(2, MAP_STAGE_BLOAT, MAP_KIND_DATA) == (2u | 2u << 28));
static_assert(MapChunkId(2, MAP_STAGE_BLOAT, MAP_KIND_DEPENDENCIES) == (2u | 1u << 24 | 2u << 28));

// Little-endian fields of map chunks, read and written byte by byte (chunk data has no
// alignment).
inline uint32_t MapGetU16(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8;
}
inline uint32_t MapGetU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
inline void MapPutU32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}
