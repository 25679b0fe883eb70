#include "Engine/Map/Props/PrApi.h"

#include "Engine/Map/MapData.h"

struct CProps {
    uint32_t count = 0;
};

CProps* PrCreate(const MapParams*) {
    return new CProps;
}

CProps* PrImport(const MapParams*, uint32_t, const void*, const char16_t*, uint32_t) {
    return new CProps;
}

bool PrBloat(uint32_t bytes, const void* data, const char16_t*, MsProgress*, TArray<uint8_t>* output) {
    return MapAppendBytes(bytes, data, output);
}

void PrDestroy(CProps* props) {
    delete props;
}
