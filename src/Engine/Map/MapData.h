// Map files: chunk containers whose chunks each hold one part of a map. A chunk id
// packs the chunk type (row of the chunk table), the kind (the data itself or the list
// of files it depends on) and the file stage. Maps travel Stripped and are expanded
// once on the client into the Bloated stage, the only one the client loads.
#pragma once

#include <cstdint>
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Engine/Map/MapParams.h"

struct CMap;
struct CProps;
struct CZones;
struct CTerrain;
struct MapCollision;
struct MsProgress;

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
inline void MapAppendU16(TArray<uint8_t>* out, uint32_t value) {
    out->Append(uint8_t(value));
    out->Append(uint8_t(value >> 8));
}
inline void MapAppendU32(TArray<uint8_t>* out, uint32_t value) {
    MapAppendU16(out, value);
    MapAppendU16(out, value >> 16);
}
inline void MapAppendF32(TArray<uint8_t>* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    MapAppendU32(out, bits);
}

// Chunk types: the rows of the chunk table.
enum : uint32_t {
    MAP_CHUNK_HEADER = 0,
    MAP_CHUNK_EDITOR_OLD = 1,
    MAP_CHUNK_TERRAIN = 2,
    MAP_CHUNK_ZONES = 3,
    MAP_CHUNK_PROPS = 4,
    MAP_CHUNK_OBSOLETE_1 = 5,
    MAP_CHUNK_WATER = 6,
    MAP_CHUNK_MISSION = 7,
    MAP_CHUNK_PATH = 8,
    MAP_CHUNK_ENVIRONMENT = 9,
    MAP_CHUNK_LOCATIONS = 10,
    MAP_CHUNK_OBSOLETE_2 = 11,
    MAP_CHUNK_PARAMS = 12,
    MAP_CHUNK_EDITOR = 13,
    MAP_CHUNK_COLLISION = 14,
    MAP_CHUNK_LIGHT = 15,
    MAP_CHUNK_SHORE = 16,
    MAP_CHUNK_SIGHT = 17,
    MAP_CHUNK_SOUND = 18,
    MAP_CHUNK_CUBEMAP = 19,
    MAP_CHUNK_VISDATA = 20,
    MAP_CHUNK_OCCLUDERS = 21,
    MAP_CHUNK_PATHENGINE = 22,
    MAP_CHUNKS = 23,
};

// Map types: which chunks make a map, the stage it is kept in and the container type a
// conversion writes. The client loads only MAP_TYPE_CLIENT maps.
enum : uint32_t {
    MAP_TYPE_CLIENT = 0,
    MAP_TYPE_EDIT = 1,
    MAP_TYPE_SERVER = 2,
    MAP_TYPE_EDIT_BLOATED = 3,
    MAP_TYPES = 4,
};

constexpr uint32_t MAP_HEADER_SIGNATURE = 0x39871124;
constexpr uint32_t MAP_HEADER_VERSION = 3;
constexpr uint32_t MAP_HEADER_BYTES = 8;
// Container types a map file may have.
constexpr uint32_t MAP_RIFF_TYPE_SERVER = 1;
constexpr uint32_t MAP_RIFF_TYPE_CLIENT = 3;
// Size of the default map (made when a map does not load).
constexpr float MAP_DEFAULT_SIZE = 6144.0f;

// What earlier chunks of a conversion imported, for the bloat handlers of later ones.
struct MapConversionState {
    MapParams params;
    CProps* props;
    CZones* zones;
    CTerrain* terrain;
    MapCollision* collision;
};

// A new map of the type and size, every part made by its create handler.
CMap* MapDataCreate(uint32_t type, float width, float height, MsProgress* progress);
// The map of a container in the type's stage, or null (logged) when it does not load.
CMap* MapDataLoad(uint32_t type, const char16_t* filename, uint32_t bytes, const void* data, MsProgress* progress);
// Converts a container to the target stage, appending the new container to output;
// false (logged, output unchanged) when it does not convert.
bool MapDataConvert(const char16_t* filename, uint32_t bytes, const void* data, uint32_t type, uint32_t stage,
                    MsProgress* progress, TArray<uint8_t>* output);
// Destroys a map and every part it holds.
void MapDataDestroy(CMap* map);
// Appends bytes to a destination chunk (the copy bloat); always true.
bool MapAppendBytes(uint32_t bytes, const void* data, TArray<uint8_t>* output);
