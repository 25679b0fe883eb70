#include "Engine/Map/Path/PathApi.h"

#include <cstring>

#include "Engine/Map/MapData.h"

struct CPath {
    uint32_t words[4];
};

struct CPathEngine {
    bool mesh = false;
};

namespace {

CPath* NewPath(const uint32_t words[4]) {
    auto* path = new CPath;
    memcpy(path->words, words, sizeof(path->words));
    return path;
}

}  // namespace

CPath* PathCreate(const uint32_t words[4], uint32_t, const Coord2f*) {
    return NewPath(words);
}

CPath* PathImport(const uint32_t words[4], uint32_t, const void*, MsProgress*) {
    return NewPath(words);
}

bool PathStrip(uint32_t, MapConversionState*, uint32_t, uint32_t bytes, const void* data, CTerrain*, CProps*, CZones*,
               MapCollision*, MsProgress*, TArray<uint8_t>* output) {
    return MapAppendBytes(bytes, data, output);
}

void PathDestroy(CPath* path) {
    delete path;
}

CPathEngine* PeCreate() {
    return new CPathEngine;
}

CPathEngine* PeCreateFromData(uint32_t, const void*) {
    return new CPathEngine;
}

void PeDestroy(CPathEngine* engine) {
    delete engine;
}

bool PeHasMesh(const CPathEngine* engine) {
    return engine->mesh;
}
