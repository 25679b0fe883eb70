#include "Engine/Map/MapOverlay.h"

void MapOverlayListInvalidate(CMap*) {}

void MapOverlayListRender(CMap*, float, MapModelList*) {}
