#include "Engine/Map/Sight/StApi.h"

#include <cstring>

#include "Engine/Map/MapData.h"

struct CSight {
    uint32_t words[4];
};

namespace {

CSight* NewSight(const uint32_t words[4]) {
    auto* sight = new CSight;
    memcpy(sight->words, words, sizeof(sight->words));
    return sight;
}

}  // namespace

CSight* StCreate(const uint32_t words[4], const float*) {
    return NewSight(words);
}

CSight* StImport(const uint32_t words[4], const float*, uint32_t, const void*) {
    return NewSight(words);
}

bool StStrip(MapConversionState*, uint32_t, uint32_t bytes, const void* data, CProps*, CZones*, MsProgress*,
             TArray<uint8_t>* output) {
    return MapAppendBytes(bytes, data, output);
}

void StDestroy(CSight* sight) {
    delete sight;
}

uint32_t StQuery(CSight*, const Coord3f&, const Coord3f&, uint32_t, float*, float) { return 0; }
