// The map's line query: the ground's polyline under a segment, as the terrain draws it.
#include "Engine/Map/MapCore.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapParts.h"

bool MapQueryLine(const Coord2f& start, const Coord2f& end, TArray<Coord3f>* points) {
    if (!MapIsCreated())
        return false;
    return MapGetPartOps()->trnQueryLine(MapGet()->terrain, start, end, points) != 0;
}
