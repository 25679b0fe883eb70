// Overlays projected onto the ground. Minimal body until overlays land: the set is
// empty, invalidating it does nothing and it queues no model.
#pragma once

#include "Engine/Map/MapWorld.h"

// Marks the overlay set of the map dirty (the camera moved).
void MapOverlayListInvalidate(CMap* map);
// Queues the visible overlays.
void MapOverlayListRender(CMap* map, float elapsed, MapModelList* models);
