// The map's static omni lights: records read from the Light chunk, each with the
// renderer light made for it (at the same index).
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

struct HandleRec;

constexpr uint32_t MAP_LIGHT_SIGNATURE = 0x4554494C;  // "LITE"
constexpr uint8_t MAP_LIGHT_VERSION = 2;
constexpr uint32_t MAP_LIGHT_RECORD_BYTES = 24;

struct MapLightRecord {
    float position[3];
    uint8_t colour[4];  // three colour bytes and 0
    float intensity;
    float nearRange;
    float farRange;
};

struct MapLight {
    TArray<MapLightRecord> records{9};
    TArray<HandleRec*> lights{64};
};

// The intensity of a stored code.
constexpr float MapLightIntensity(uint8_t code) {
    return float(code) * 0.234375f - 30.0f;
}
static_assert(MapLightIntensity(128) == 0.0f && MapLightIntensity(0) == -30.0f);

// An object without lights.
MapLight* MapLightCreate();
// Closes every light and frees the object; null is allowed.
void MapLightDestroy(MapLight* light);
// Adds the chunk's lights; false when the chunk is bad (lights already added stay).
bool MapLightImport(MapLight* light, uint32_t bytes, const void* data);
// Appends a record and makes its renderer light.
void MapLightAdd(MapLight* light, const MapLightRecord& record);
