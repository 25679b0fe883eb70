// Map parameters: the map's world rectangle, its flags (the level in the top byte) and
// four words for the path and sight objects, which each file scrambles with a hash of
// its own name. Importing only reads: the model shader variant changes when a loaded
// map is applied (MapParamsApplyShaderVariant) or a default map is made, never while a
// downloaded map is being converted.
#pragma once

#include <cstdint>

constexpr uint32_t MAP_PARAMS_SIGNATURE = 0x5943EEEF;
constexpr uint8_t MAP_PARAMS_VERSION = 2;
constexpr float CHUNK_DIMS = 3072.0f;  // a map is a whole number of these each way
constexpr uint32_t MAP_PARAMS_FLAG_DETAIL = 0x20;  // level 3 and above

struct MapParams {
    float rect[4];  // x0, y0, x1, y1
    uint32_t flags;  // bits 24-31: level
    uint32_t words[4];
};
static_assert(sizeof(MapParams) == 36);

// The parameters of a default map of the size, centred on the origin in whole chunks.
void MapParamsInitDefault(MapParams* params, float width, float height);
// Reads a Map Parameters chunk of the named file; false when it is bad.
bool MapParamsImport(MapParams* params, const char16_t* filename, uint32_t bytes, const void* data);
// Sets the model shader variant the parameters' level asks for.
void MapParamsApplyShaderVariant(const MapParams* params);
// Back to the variant of no map.
void MapModelShaderVariantReset();
// The level byte.
inline uint32_t MapParamsGetLevel(const MapParams* params) {
    return params->flags >> 24;
}
