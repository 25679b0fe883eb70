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
