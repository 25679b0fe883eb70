#include "Engine/Map/MapWater.h"

struct CMapWater {
    uint32_t quality = 0;
};

CMapWater* MapWaterCreate() {
    return new CMapWater;
}

CMapWater* MapWaterImport(uint32_t, const void*, const char16_t*) {
    return new CMapWater;
}

void MapWaterDestroy(CMapWater* water) {
    delete water;
}

float MapWaterGetHeight(CMapWater*) { return 0.0f; }

void MapWaterAddModel(CMapWater*, MapModelList*) {}

void MapWaterRenderReflection(CMapWater*, MapModelList*) {}
