#include "Engine/Map/Environment/EnvApi.h"

struct CEnvironment {
    float rect[4];
};

CEnvironment* EnvCreate(const float rect[4]) {
    return new CEnvironment{{rect[0], rect[1], rect[2], rect[3]}};
}

CEnvironment* EnvCreateFromChunk(const float rect[4], uint32_t, const void*, const char16_t*, CTerrain*, CMapWater*) {
    return EnvCreate(rect);
}

void EnvDestroy(CEnvironment* environment) {
    delete environment;
}

void EnvUpdate(CEnvironment*, CMapWater*, float, const Coord3f&, const Coord3f&) {}

float EnvGetWaterValue0(CEnvironment*) { return 0.0f; }

void EnvGetLight(CEnvironment*, uint32_t, MapLightGroup* light) { *light = {{1.0f, 1.0f, 1.0f}, 1.0f, {1.0f, 1.0f, 1.0f}, 1.0f}; }

Coord3f EnvGetSunDirection(CEnvironment*) { return {0.0f, 0.0f, 1.0f}; }

float EnvGetVisibleDistance(CEnvironment*) { return 20000.0f; }

float EnvGetWindStrength(CEnvironment*) { return 0.0f; }

void EnvQueueModels(CEnvironment*, const Coord3f&, MapModelList*) {}

void EnvSelectLightZone(CEnvironment*, uint32_t) {}

uint32_t EnvGetFogColor(CEnvironment*) { return 0; }

uint32_t EnvGetWaterFeedback(CEnvironment*) { return 0; }

uint32_t EnvGetWaterFlags(CEnvironment*) { return 0; }

void EnvSetFactor(float) {}
