// Visibility of the map's cells from the camera. Minimal body until visibility lands:
// everything is visible, nothing changes and no reflecting cell is seen.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/MapWorld.h"

// Resets the module for a new map.
void MapVisReset();
// Frees the debug resources.
void MapVisFree();
// Recomputes for the eye and the water level; whether anything changed, and in
// *reflection whether a reflecting cell is visible.
bool MapVisUpdate(const Coord3f& eye, float waterLevel, bool* reflection);
// Marks every cell visible.
void MapVisSetAllVisible();
// Debug view upkeep and its models.
void MapVisDebugUpdate();
void MapVisAddDebugModel(MapModelList* models);
void MapVisAddDebugTexture(MapModelList* models);
