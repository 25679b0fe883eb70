#include "Engine/Map/Zones/ZnApi.h"

#include "Engine/Map/MapData.h"

struct CZones {
    CTerrain* terrain = nullptr;
    CEnvironment* environment = nullptr;
};

CZones* ZnCreate(const MapParams*, uint32_t) {
    return new CZones;
}

CZones* ZnImport(const MapParams*, uint32_t, uint32_t, const void*, const char16_t*) {
    return new CZones;
}

bool ZnStrip(MapConversionState*, uint32_t, uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    return MapAppendBytes(bytes, data, output);
}

void ZnDestroy(CZones* zones) {
    delete zones;
}

void ZnSetTerrain(CZones* zones, CTerrain* terrain) {
    zones->terrain = terrain;
}

void ZnSetEnvironment(CZones* zones, CEnvironment* environment) {
    zones->environment = environment;
}

void ZnUpdate(CZones*, const Coord3f&, const Coord3f&) {}

void ZnQueueModels(CZones*, uint32_t, float, float, uint32_t, MapModelList*) {}

void ZnSetCinematic(CZones*, uint32_t) {}

void ZnSetDetailLevel(uint32_t) {}
