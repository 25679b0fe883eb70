// The map's line query. Until the terrain traces the drawn mesh along a segment, the profile
// is the terrain's altitude at the segment's ends and every tile width between them.
#include <algorithm>
#include <cmath>

#include "Engine/Map/MapCore.h"

namespace {

constexpr float kSpacing = 96.0f;

}  // namespace

bool MapQueryLine(const Coord2f& start, const Coord2f& end, TArray<Coord3f>* points) {
    if (!MapIsCreated())
        return false;
    const float dx = end.x - start.x, dy = end.y - start.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    const uint32_t steps = std::max(1u, uint32_t(std::ceil(length / kSpacing)));
    for (uint32_t i = 0; i <= steps; ++i) {
        const float t = float(i) / float(steps);
        const float x = start.x + dx * t, y = start.y + dy * t;
        points->Append({x, y, MapGetTerrainAltitude(x, y, 0.0f)});
    }
    return true;
}
