#include "Engine/Map/MapVis.h"

void MapVisReset() {}

void MapVisFree() {}

bool MapVisUpdate(const Coord3f&, float, bool* reflection) {
    *reflection = false;
    return false;
}

void MapVisSetAllVisible() {}

void MapVisDebugUpdate() {}

void MapVisAddDebugModel(MapModelList*) {}

void MapVisAddDebugTexture(MapModelList*) {}
