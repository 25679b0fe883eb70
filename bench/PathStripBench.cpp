// Expanding a map's path and sight chunks on the client. The path chunk of a 1024 x 1024-tile
// writer-made terrain (gentle hills and deep pits, one start point) is built whole — flood,
// outlines, trapezoid maps with their point location, finishing, records and checksum —
// beside Recast's tiled navigation-mesh build of the same ground down to its polygon meshes
// (librecast-dev, benchmark only). The sight chunk is built for 5,000 prop placements of
// a box model.
#include "BenchRatio.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Map/Props/PrApi.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Sight/StApi.h"
#include "Engine/Map/Sight/StBuild.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "MapWriter/PathWriter.h"
#include "MapWriter/PropWriter.h"
#include "MapWriter/SightWriter.h"
#include "MapWriter/TrnWriter.h"

#include <benchmark/benchmark.h>

#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kTiles = 1024;

struct Ground {
    MapParams params{};
    CTerrain* terrain = nullptr;
    CProps* props = nullptr;
    std::vector<uint8_t> stripped;
    std::vector<float> heights;  // as the terrain holds them
};

const Ground& Map() {
    static const Ground g = [] {
        Ground out;
        out.params.rect[2] = out.params.rect[3] = 96.0f * kTiles;
        TrnWriterTerrain t = TrnWriterMakeTerrain(kTiles, kTiles, false);
        for (uint32_t y = 0; y < kTiles; ++y)
            for (uint32_t x = 0; x < kTiles; ++x) {
                const uint32_t hash = (x * 73856093u) ^ (y * 19349663u);
                t.heights[size_t{y} * kTiles + x] =
                    hash % 1000 < 20 ? 100.0f : std::round(-float(20.0 * std::sin(x * 0.05) * std::cos(y * 0.07)));
            }
        const std::vector<uint8_t> bytes = TrnWriterBloated(t);
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        out.terrain = TrnImport(&out.params, 0, uint32_t(bytes.size()), bytes.data(), u"\0", &progress);
        out.props = PrCreate(&out.params);
        const float middle = 96.0f * kTiles / 2 + 48.0f;
        out.stripped = PathWriterStripped(1, {{middle, middle}}, 0);
        Coord2u dims;
        TArray<float> heights;
        TrnCopyHeights(out.terrain, &dims, &heights);
        out.heights.assign(heights.begin(), heights.end());
        return out;
    }();
    return g;
}

bool Strip(const Ground& g, TArray<uint8_t>* out) {
    MapConversionState state{};
    state.params = g.params;
    return PathStrip(0, &state, 0, uint32_t(g.stripped.size()), g.stripped.data(), g.terrain, g.props, nullptr,
                     nullptr, nullptr, out);
}

// Profile of ours (perf): half of the time went to the path builder's vertex table, which
// stopped growing at 1,024 slots while a plane of this terrain has about a hundred times as
// many vertices: every lookup walked a long chain. It grows now (about 6 s to 4 s at a
// load of 25, the same bytes out). What is left is spread: point location and the segment
// splitter (cache misses on node loads, a fifth), fresh pages of the node pools (a tenth,
// in the kernel), the map's records, sliver pruning, the flood. The case ends in seconds.
void PathStripOurs(benchmark::State& state) {
    const Ground& g = Map();
    {
        TArray<uint8_t> out;
        BenchCheck(Strip(g, &out), "the path chunk expands");
        const uint32_t words[4] = {1, 2, 3, 4};
        CPath* path = PathImport(words, out.Count(), out.Ptr(), nullptr);
        BenchCheck(path && path->staticData->trapezoidTotal > 1000, "the expansion imports into a large plane");
        state.counters["trapezoids"] = double(path->staticData->trapezoidTotal);
        PathDestroy(path);
    }
    BenchNote("PathStrip1024", "ours: exact trapezoid maps, point location, obstacle grid and checksum; Recast: "
                               "polygon meshes of 256 tiles of 128 x 128 voxels of 48 units");
    for (auto _ : state) {
        TArray<uint8_t> out;
        Strip(g, &out);
        benchmark::DoNotOptimize(out.Count());
    }
}

// Recast's y is up: a map point (x, y) at altitude z is (x, -z, y). One untiled build of
// the whole ground overflows Recast's 16-bit region ids and polygon vertex indices, so it
// is built as Recast builds large worlds: square tiles of 128 voxels, each with its border,
// from the ground triangles under it, down to a polygon mesh per tile.
void PathStripRecast(benchmark::State& state) {
    const Ground& g = Map();
    const uint32_t n = kTiles;
    std::vector<float> verts;
    verts.reserve(size_t{n} * n * 3);
    for (uint32_t row = 0; row < n; ++row)
        for (uint32_t col = 0; col < n; ++col)
            for (float v : {96.0f * float(col), -g.heights[size_t{row} * n + col], 96.0f * float(n - row)})
                verts.push_back(v);
    const int nverts = int(verts.size() / 3);
    float bmin[3], bmax[3];
    rcCalcBounds(verts.data(), nverts, bmin, bmax);
    constexpr float kCell = 48.0f;
    constexpr int kTileCells = 128, kBorder = 3;
    int gridW = 0, gridH = 0;
    rcCalcGridSize(bmin, bmax, kCell, &gridW, &gridH);
    const int tilesX = (gridW + kTileCells - 1) / kTileCells, tilesZ = (gridH + kTileCells - 1) / kTileCells;
    // The ground triangles over [x0, x1] x [z0, z1] (Recast's x and z).
    auto trianglesUnder = [&](float x0, float z0, float x1, float z1, std::vector<int>* tris) {
        tris->clear();
        const int c0 = std::max(0, int(std::floor(x0 / 96.0f)) - 1), c1 = std::min(int(n) - 1, int(x1 / 96.0f) + 1);
        const int r0 = std::max(0, int(n) - int(z1 / 96.0f) - 2), r1 = std::min(int(n) - 1, int(n) - int(z0 / 96.0f) + 1);
        for (int row = r0; row < r1; ++row)
            for (int col = c0; col < c1; ++col) {
                const int a = row * int(n) + col, b = a + 1, c = a + int(n), d = c + 1;
                for (int i : {a, b, c, b, d, c})  // facing up (+y)
                    tris->push_back(i);
            }
    };
    auto build = [&]() {
        int polygons = 0;
        std::vector<int> tris;
        std::vector<unsigned char> areas;
        rcContext ctx(false);
        for (int tz = 0; tz < tilesZ; ++tz)
            for (int tx = 0; tx < tilesX; ++tx) {
                rcConfig cfg{};
                cfg.cs = kCell;
                cfg.ch = 8.0f;
                cfg.walkableSlopeAngle = 30.0f;
                cfg.walkableHeight = 4;
                cfg.walkableClimb = 4;
                cfg.maxEdgeLen = 0;
                cfg.maxSimplificationError = 1.3f;
                cfg.mergeRegionArea = 400;
                cfg.maxVertsPerPoly = 6;
                cfg.tileSize = kTileCells;
                cfg.borderSize = kBorder;
                cfg.width = cfg.height = kTileCells + 2 * kBorder;
                rcVcopy(cfg.bmin, bmin);
                rcVcopy(cfg.bmax, bmax);
                cfg.bmin[0] = bmin[0] + float(tx * kTileCells - kBorder) * kCell;
                cfg.bmin[2] = bmin[2] + float(tz * kTileCells - kBorder) * kCell;
                cfg.bmax[0] = bmin[0] + float((tx + 1) * kTileCells + kBorder) * kCell;
                cfg.bmax[2] = bmin[2] + float((tz + 1) * kTileCells + kBorder) * kCell;
                trianglesUnder(cfg.bmin[0], cfg.bmin[2], cfg.bmax[0], cfg.bmax[2], &tris);
                const int ntris = int(tris.size() / 3);
                areas.assign(size_t(ntris), 0);
                rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nverts, tris.data(), ntris,
                                        areas.data());
                rcHeightfield* hf = rcAllocHeightfield();
                rcCompactHeightfield* chf = rcAllocCompactHeightfield();
                rcContourSet* cset = rcAllocContourSet();
                rcPolyMesh* mesh = rcAllocPolyMesh();
                const bool built =
                    rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch) &&
                    rcRasterizeTriangles(&ctx, verts.data(), nverts, tris.data(), areas.data(), ntris, *hf, 1) &&
                    rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf) &&
                    rcBuildDistanceField(&ctx, *chf) &&
                    rcBuildRegions(&ctx, *chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea) &&
                    rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset) &&
                    rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *mesh);
                polygons = built && polygons >= 0 ? polygons + mesh->npolys : -1;
                rcFreeHeightField(hf);
                rcFreeCompactHeightfield(chf);
                rcFreeContourSet(cset);
                rcFreePolyMesh(mesh);
            }
        return polygons;
    };
    const int polygons = build();
    BenchCheck(polygons > 0, "Recast builds a polygon mesh of every tile of the ground");
    state.counters["polygons"] = double(polygons);
    state.counters["tiles"] = double(tilesX * tilesZ);
    for (auto _ : state)
        benchmark::DoNotOptimize(build());
}

// ---- Sight ----

HFile BoxLoad(const char16_t*) {
    return reinterpret_cast<HFile>(uintptr_t(16));
}

void BoxPlanes(HFile, TArray<uint8_t>* flags, TArray<uint32_t>* counts, TArray<uint8_t>* planes) {
    const SightWriterSolid box = SightWriterBox({-20, -20, -40}, {20, 20, 0});
    flags->Append(uint8_t(box.flags));
    counts->Append(uint32_t(box.planes.size()));
    planes->AppendRun(reinterpret_cast<const uint8_t*>(box.planes.data()), uint32_t(16 * box.planes.size()));
}

void StStripOurs(benchmark::State& state) {
    static const StModelOps ops = {BoxLoad, BoxPlanes, [](HFile) {}};
    const StModelOps previous = StSetModelOps(&ops);
    MapParams params{};
    params.rect[0] = params.rect[1] = -12288.0f;
    params.rect[2] = params.rect[3] = 12288.0f;
    std::vector<PropWriterBloated> placed;
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < 5000; ++i) {
        PropWriterBloated p;
        seed = seed * 1103515245u + 12345u;
        const float x = float(seed >> 8 & 0xFFFF) / 65536.0f * 24000.0f - 12000.0f;
        seed = seed * 1103515245u + 12345u;
        const float y = float(seed >> 8 & 0xFFFF) / 65536.0f * 24000.0f - 12000.0f;
        p.position = {x, y, 0.0f};
        placed.push_back(p);
    }
    const std::vector<char16_t> names = PropWriterNames({u"box.mdl"});
    const std::vector<uint8_t> chunk = PropWriterBloat(placed, {}, {}, {}, {});
    CProps* props = PrImport(&params, uint32_t(chunk.size()), chunk.data(), names.data(), 0);
    BenchCheck(props != nullptr, "the props import");
    MapConversionState conversion{};
    conversion.params = params;
    const std::vector<uint8_t> stripped = SightWriterStripped();
    {
        TArray<uint8_t> out;
        BenchCheck(StStrip(&conversion, 0, uint32_t(stripped.size()), stripped.data(), props, nullptr, nullptr, &out),
                   "the sight chunk expands");
        const uint32_t words[4] = {1, 2, 3, 4};
        CSight* sight = StImport(words, params.rect, out.Count(), out.Ptr());
        float fraction = 1.0f;
        const PropWriterBloated& first = placed[0];
        BenchCheck(sight && StQuery(sight, {first.position[0] - 50, first.position[1], -10},
                                    {first.position[0] + 50, first.position[1], -10}, 0, &fraction, 0.0f),
                   "the built sight data blocks a segment through a placement");
        StDestroy(sight);
    }
    for (auto _ : state) {
        TArray<uint8_t> out;
        StStrip(&conversion, 0, uint32_t(stripped.size()), stripped.data(), props, nullptr, nullptr, &out);
        benchmark::DoNotOptimize(out.Count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 5000);
    PrDestroy(props);
    StSetModelOps(&previous);
}

}  // namespace

BENCH_CASE(PathStripOurs)->Name("PathStrip1024/ours")->Unit(benchmark::kSecond)->Iterations(3);
BENCH_CASE(PathStripRecast)->Name("PathStrip1024/recast")->Unit(benchmark::kSecond)->Iterations(3);
BENCH_CASE(StStripOurs)->Name("StStrip5000")->Unit(benchmark::kMillisecond);
