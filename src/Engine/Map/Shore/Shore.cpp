#include "Engine/Map/Shore/Shore.h"

struct CShore {
    float rect[4];
};

CShore* ShoreCreate(const float rect[4]) {
    return new CShore{{rect[0], rect[1], rect[2], rect[3]}};
}

CShore* ShoreImport(const float rect[4], uint32_t, const void*, const char16_t*) {
    return ShoreCreate(rect);
}

void ShoreFree(CShore* shore) {
    delete shore;
}

void ShoreUpdate(CShore*, float, float, const Coord3f&) {}

void ShoreSetLighting(CShore*, const Coord3f&, const MapLightGroup&) {}

void ShoreRender(CShore*, MapModelList*) {}
