#include "Engine/Map/CubeMap/CubeMap.h"

struct CCubeMapSet {
    uint32_t count = 0;
};

CCubeMapSet* CubeMapCreate() {
    return new CCubeMapSet;
}

CCubeMapSet* CubeMapImport(uint32_t, const void*, const char16_t*) {
    return new CCubeMapSet;
}

void CubeMapDestroy(CCubeMapSet* set) {
    delete set;
}
