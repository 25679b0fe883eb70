// libFuzzer target for the path chunk (downloaded map data): writer-made chunks edited by
// the input, or the input itself, are imported; an imported map then answers point
// location and routes between points taken from the input without a crash, a read outside
// the chunk, a fatal assertion or a query that leaves work behind.
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Path/PathFind.h"
#include "FuzzMap.h"
#include "MapWriter/PathWriter.h"

#include <cstring>
#include <vector>

namespace {

const std::vector<uint8_t>& Seed(uint32_t which) {
    static const std::vector<uint8_t> seeds[3] = {
        PathWriterBloated(PathWriterBridge()),
        PathWriterBloated(PathWriterLRoom()),
        PathWriterBloated(PathWriterMaze(4, 6, 100.0f, 3)),
    };
    return seeds[which % 3];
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
    }
    PathDestroy(path);
    return 0;
}
