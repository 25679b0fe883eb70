// libFuzzer target for the path chunk's expansion on the client: a Stripped chunk whose
// start points, and a collision chunk whose shapes (with portal and blocking flags), come
// from the input are expanded over a small writer-made map (ramped terrain, the writer's
// bridge prop, no ground cover). Each run ends refused or in a chunk that imports and
// whose planes pass the structural check, without a crash, a fatal assertion or a leak.
#include "FuzzReader.h"
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/PathBuildCheck.h"
#include "Engine/Map/Props/PrApi.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "MapWriter/MapWriter.h"
#include "MapWriter/PathWriter.h"
#include "MapWriter/TrnWriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTiles = 32;

struct World {
    MapParams params{};
    CTerrain* terrain = nullptr;
    CProps* props = nullptr;
};

World& Map() {
    static World world = [] {
        World w;
        w.params.rect[2] = w.params.rect[3] = 96.0f * kTiles;
        TrnWriterTerrain t = TrnWriterMakeTerrain(kTiles, kTiles, false);
        for (uint32_t row = 0; row < kTiles; ++row)
            for (uint32_t col = 0; col < kTiles; ++col)
                t.heights[row * kTiles + col] = col >= 20 ? -300.0f : col >= 14 ? -50.0f * float(col - 14) : 0.0f;
        const std::vector<uint8_t> bytes = TrnWriterBloated(t);
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        w.terrain = TrnImport(&w.params, 0, uint32_t(bytes.size()), bytes.data(), u"\0", &progress);
        w.props = PrCreate(&w.params);
        return w;
    }();
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = Map();
    FuzzReader r{data, size};
    // Start points: a count, then coordinates on a coarse grid, some far off the map.
    std::vector<std::pair<float, float>> starts;
    const uint32_t startCount = r.Byte() % 4;
    for (uint32_t i = 0; i < startCount; ++i) {
        const uint8_t x = r.Byte(), y = r.Byte();
        const float scale = (x & 0x80) ? 4096.0f : 24.0f;
        starts.push_back({float(x & 0x7F) * scale - 100.0f, float(y) * 12.0f - 50.0f});
    }
    // Collision shapes: up to four polygons of up to eight vertices.
    std::vector<std::vector<MapWriterVertex>> shapes;
    const uint32_t shapeCount = r.Byte() % 5;
    for (uint32_t s = 0; s < shapeCount && r.More(); ++s) {
        std::vector<MapWriterVertex> shape;
        const uint32_t n = r.Byte() % 9;
        for (uint32_t v = 0; v < n; ++v)
            shape.push_back({int32_t(r.Byte()) * 12, int32_t(r.Byte()) * 12, uint8_t(r.Byte() % 4)});
        shapes.push_back(shape);
    }
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks =
        MapWriterReadChunks(CMapWriter(MAP_STAGE_STRIP).Collision(shapes).Bytes());
    MapCollision* collision = nullptr;
    for (const auto& [id, bytes] : chunks)
        if ((id & 0xFFFF) == MAP_CHUNK_COLLISION)
            collision = CollImport(uint32_t(bytes.size()), bytes.data(), 1);
    const std::vector<uint8_t> stripped = PathWriterStripped(1, starts, 0);
    MapConversionState state{};
    state.params = w.params;
    TArray<uint8_t> out;
    const bool ok = PathStrip(0, &state, 0, uint32_t(stripped.size()), stripped.data(), w.terrain, w.props, nullptr,
                              collision, nullptr, &out);
    if (collision)
        CollDestroy(collision);
    if (!ok)
        return 0;
    CPath* path = PathImport(w.params.words, out.Count(), out.Ptr(), nullptr);
    if (!path) {
        std::fprintf(stderr, "an expanded chunk does not import\n");
        std::abort();
    }
    for (uint32_t plane = 0; plane < path->staticData->map.Count(); ++plane) {
        const std::string fault = PathMapCheck(path, plane);
        if (!fault.empty()) {
            std::fprintf(stderr, "plane %u: %s\n", plane, fault.c_str());
            std::abort();
        }
    }
    PathDestroy(path);
    return 0;
}
