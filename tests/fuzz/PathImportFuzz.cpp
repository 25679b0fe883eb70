// libFuzzer target for the path chunk (downloaded map data): writer-made chunks edited by
// the input, or the input itself, are imported; an imported map then answers point
// location, routes, walks along directions and obstacle queries between points taken
// from the input without a crash, a read outside the chunk, a fatal assertion or a query
// that leaves work behind.
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Path/PathFind.h"
#include "FuzzMap.h"
#include "MapWriter/PathWriter.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The L-room with a 2 x 2 grid of circles, some in two cells.
PathWriterLayout WithObstacles() {
    PathWriterLayout layout = PathWriterLRoom();
    layout.obstacles = {2, 2, {{{50, 350, 20}, {300, 350, 5}}, {{1030, 350, 10}}, {{50, 100, 30}}, {}}};
    return layout;
}

const std::vector<uint8_t>& Seed(uint32_t which) {
    static const std::vector<uint8_t> seeds[4] = {
        PathWriterBloated(PathWriterBridge()),
        PathWriterBloated(PathWriterLRoom()),
        PathWriterBloated(PathWriterMaze(4, 6, 100.0f, 3)),
        PathWriterBloated(WithObstacles()),
    };
    return seeds[which % 4];
}

constexpr uint32_t kGuid[4] = {1, 2, 3, 4};

// Minimal-standard generator over the input, so each input asks the same queries.
struct Lcg {
    uint32_t state;
    uint32_t Next() {
        state = uint32_t((uint64_t(state) * 48271u) % 2147483647u);
        return state;
    }
    float Coord() { return float(Next() % 1400) - 200.0f; }
};

void Idle(CPath* path) {
    for (IPath::PathNode* node : path->nodeByTrapezoid) {
        if (node)
            __builtin_trap();
    }
    if (path->usedNodes.Count() || path->openQueue.Count() || path->nodeCache.m_count || path->crossings.Count())
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::vector<uint8_t> chunk = FuzzMapFile(Seed(data[0] >> 1), data + 1, size - 1);
    CPath* path = PathImport(kGuid, uint32_t(chunk.size()), chunk.data(), nullptr);
    if (!path)
        return 0;
    uint32_t seed = 1;
    for (size_t i = 0; i < size; ++i)
        seed = seed * 31 + data[i];
    Lcg rng{seed % 2147483646u + 1};
    uint32_t planes = path->staticData->map.Count();
    for (uint32_t q = 0; q < 8; ++q) {
        MapPosition a = {rng.Coord(), rng.Coord(), rng.Next() % (planes + 1), 0};
        MapPosition b = {rng.Coord(), rng.Coord(), rng.Next() % (planes + 1), 0};
        PathIsPointOnMap(path, a);
        MapPosition out[8];
        uint32_t count = 0;
        PathFindRoute(path, a, b, float(rng.Next() % 4000), 1 + rng.Next() % 8, &count, out);
        if (count > 8)
            __builtin_trap();
        Idle(path);
        // Walks along a direction, sliding or stopping at walls.
        const float angle = float(rng.Next() % 6283) / 1000.0f;
        const uint32_t maxCount = 1 + rng.Next() % 8;
        PathFindDir(path, a, {std::cos(angle), std::sin(angle)}, float(rng.Next() % 3000), rng.Next() % 2, maxCount,
                    &count, out);
        if (count > maxCount)
            __builtin_trap();
        Idle(path);
        // Obstacles: a point and a moving circle over a map rectangle taken from the input.
        const float side = float(1 + rng.Next() % 4096);
        const float rect[4] = {-side / 2, -side / 3, side, side};
        PathIsPointClear(path, rect, a);
        Coord2f centre;
        float radius = 0;
        PathQueryObstacle(path, rect, a, {b.x - a.x, b.y - a.y}, float(rng.Next() % 64), 0, &centre, &radius);
    }
    PathDestroy(path);
    return 0;
}
