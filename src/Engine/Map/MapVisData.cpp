#include "Engine/Map/MapVisData.h"

struct CMapVisData {
    uint32_t length = 0;
};

CMapVisData* MapVisDataImport(const float*, uint32_t, const void*) {
    return new CMapVisData;
}

void MapVisDataDestroy(CMapVisData* visData) {
    delete visData;
}
