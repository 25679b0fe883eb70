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

void PrUpdate(CProps*, const Coord3f&, const Coord3f&, float) {}

void PrQueueModels(CProps*, uint32_t, float, uint32_t, MapModelList*, MapModelList*) {}

void PrSetCinematic(CProps*, uint32_t) {}

void PrSetDetailLevel(uint32_t) {}

bool PrIntersectRay(CProps*, const Coord3f&, const Coord3f&, float*, uint32_t*, uint32_t*) { return false; }

bool PrQueryAltitude(CProps*, uint32_t, uint32_t, const Coord3f&, float, float*) { return false; }
