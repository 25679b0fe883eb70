#include "Engine/Map/MapCore.h"

namespace {

bool NoMap() {
    return false;
}

uint32_t NothingBlocks(const Coord3f&, const Coord3f&, uint32_t, float* nearest, float) {
    *nearest = 1.0f;
    return 0;
}

constexpr MapOps NO_MAP_OPS = {NoMap, NothingBlocks};

}  // namespace

static const MapOps* s_ops = &NO_MAP_OPS;

void MapSetOps(const MapOps* ops) {
    s_ops = ops ? ops : &NO_MAP_OPS;
}

bool MapIsCreated() {
    return s_ops->isCreated();
}

uint32_t MapQuerySight(const Coord3f& from, const Coord3f& to, uint32_t flags, float* nearest, float limit) {
    if (from.x == to.x && from.y == to.y && from.z == to.z) {
        *nearest = 1.0f;
        return 0;
    }
    return s_ops->querySight(from, to, flags, nearest, limit);
}
