// Map expansion: nothing to do until the map loader exists.
#include "Engine/Map/MapBloat.h"

uint32_t MapBloatFile(uint32_t, uint32_t, const void*) {
    return 1;
}

uint32_t MapBloatTerrainTexture(uint32_t, const void*, TArray<uint8_t>*) {
    return 1;
}
