// Terrain level of detail of one chunk in the middle of a writer-made 3 × 3 chunk terrain of
// hills: the error bytes (no reference), and the box choice, triangulation and index list at
// three camera distances beside meshoptimizer's simplifier reducing the full 33 × 33 grid mesh
// of the same chunk to the same triangle count. The note of each distance gives the triangle
// count and the largest height error of both meshes at the grid's vertices.
#include "BenchRatio.h"
#include "BenchTerrain.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnTables.h"
#include "Engine/Map/Terrain/TrnTriangulate.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Three per side is the smallest grid in which chunk {1, 1}, the one measured, has a neighbour on
// all four sides.
constexpr uint32_t kChunks = 3;

struct Scene {
    CTerrain* terrain = nullptr;
    CTrnChunk* chunk = nullptr;  // the middle one
    std::vector<float> positions;      // 1089 × (x, y, z), grid order
    std::vector<unsigned> gridIndices;  // 2048 triangles
};

// Built on the first call and then shared by every benchmark. The reference is mutable because
// Decimate works on the chunk and the terrain's update lists in place.
Scene& TheScene() {
    static Scene scene = [] {
        Scene s;
        s.terrain = BenchImportHills(kChunks);
        const MapTileGrid& h = s.terrain->mapMgr.heightMap;
        for (uint32_t y = 0; y < kChunks; ++y)
            for (uint32_t x = 0; x < kChunks; ++x) {
                CTrnChunk* chunk = TrnChunkGet(&s.terrain->chunkMgr, {x, y});
                TrnChunkSetCoord(chunk, {x, y}, s.terrain->rect);
                // Adjacent chunks share their border vertices: chunk {1, 1} spans vertices 32 to
                // 64 on both axes, and {2, 1} starts again at column 64.
                TrnChunkSetCornerHeights(chunk, h.Height(32 * x, 32 * y), h.Height(32 * x + 32, 32 * y),
                                         h.Height(32 * x, 32 * y + 32), h.Height(32 * x + 32, 32 * y + 32));
                TrnChunkComputeErrors(s.terrain, {x, y});
                chunk->flags = CHUNK_FLAG_BUILT;
            }
        s.chunk = TrnChunkFind(s.terrain, {1, 1});
        // Directions 0 to 3 give {0, 1}, {2, 1}, {1, 0} and {1, 2}. This runs after the loop above
        // so that all nine chunks have been set up.
        for (uint32_t d = 0; d < DIRECTIONS; ++d)
            s.chunk->neighbours[d] = TrnChunkFind(s.terrain, {d == 0 ? 0u : d == 1 ? 2u : 1u, d == 2 ? 0u : d == 3 ? 2u : 1u});
        for (uint32_t row = 0; row <= 32; ++row)
            for (uint32_t col = 0; col <= 32; ++col) {
                // Plan positions are relative to the chunk's own corner, with 96 units per tile
                // and y falling as rows rise. Heights are read from offset 32, where the middle
                // chunk begins.
                s.positions.push_back(96.0f * float(col));
                s.positions.push_back(-96.0f * float(row));
                s.positions.push_back(h.Height(32 + col, 32 + row));
            }
        for (unsigned row = 0; row < 32; ++row)
            for (unsigned col = 0; col < 32; ++col) {
                unsigned v = row * 33 + col;
                // Each tile is split along the diagonal from v + 1 to v + 33; tile 0 gives
                // triangles 0, 1, 33 and 33, 1, 34.
                s.gridIndices.insert(s.gridIndices.end(), {v, v + 1, v + 33, v + 33, v + 1, v + 34});
            }
        return s;
    }();
    return scene;
}

// A camera 1500 above the ground, `distance` below the chunk's centre.
Coord3f Camera(int distance) {
    const CTrnChunk* chunk = TheScene().chunk;
    // 1536 is half the chunk's side of 32 × 96 = 3072 units. The camera's z is fixed and does not
    // follow the hills.
    return {chunk->origin.x + 1536.0f, chunk->origin.y - 1536.0f - float(distance), -1500.0f};
}

// Box choice, triangulation and index list of the middle chunk; the neighbours keep one box.
uint32_t Decimate(const Coord3f& camera, std::vector<unsigned>* grid) {
    Scene& s = TheScene();
    CTrnChunk* chunk = s.chunk;
    CTrnUpdate& update = s.terrain->update;
    // The lists belong to the shared terrain, so they are emptied first to keep entries of earlier
    // runs from piling up.
    update.triangulateList.SetCount(update.triangulateList.Alloc(), 0);
    update.edgeMessages.SetCount(update.edgeMessages.Alloc(), 0);
    chunk->flags |= CHUNK_FLAG_RETRIANGULATE;
    TrnSelectChunkBoxes(chunk, camera, &update.triangulateList);
    TrnTriangulateChunk(chunk, s.terrain->chunkDims, &update.triangulateList, &update.edgeMessages);
    chunk->flags |= CHUNK_FLAG_AWAITING_MODELING;
    TrnChunkBuildIndices(chunk);
    uint32_t count = chunk->m_indexBuffer.count;
    // Converts the chunk's own vertex order to the row-by-row numbering of Scene::positions, so
    // (2, 1) becomes 35. The timed loops pass null and skip this.
    if (grid)
        for (uint32_t i = 0; i < count; ++i) {
            Coord2u p = TrnVertexOrder[chunk->m_indexBuffer.indices[i]];
            grid->push_back(p.y * 33 + p.x);
        }
    // The index array is released here on every call, so count has to be read before this point.
    delete[] chunk->m_indexBuffer.indices;
    chunk->m_indexBuffer = {};
    // Puts back the state that a run may leave in the neighbours and the edge lists, so repeated
    // calls start alike. The neighbours are used without a null check and must all have been set
    // by TheScene.
    for (CTrnChunk* n : chunk->neighbours)
        n->flags &= ~CHUNK_FLAG_AWAITING_TRIANGULATION;
    for (CTrnSplitList& list : chunk->edgeSplits)
        TrnSplitListEmpty(&list);
    chunk->m_splitsToBeSent = 0;
    return count;
}

// Largest difference between a vertex's height and the mesh's height above it.
float HeightError(const std::vector<unsigned>& indices) {
    const std::vector<float>& p = TheScene().positions;
    float worst = 0.0f;
    // For each grid vertex, searches for the first triangle that contains it in plan and
    // interpolates the height there. A vertex that no triangle covers adds nothing to the result.
    for (unsigned v = 0; v < 33 * 33; ++v) {
        double x = p[3 * v], y = p[3 * v + 1];
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            const float* a = &p[3 * indices[t]];
            const float* b = &p[3 * indices[t + 1]];
            const float* c = &p[3 * indices[t + 2]];
            // Twice the signed area in plan. Zero means a degenerate triangle, which would divide
            // by zero below; the sign cancels out, so winding does not matter.
            double d = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
            if (d == 0.0)
                continue;
            // u and w are the weights of b and c. With a (0, 0), b (96, 0), c (0, -96) and the
            // point (48, -48), d is -9216 and both weights are 0.5, so the point lies on the edge
            // and is accepted.
            double u = ((x - a[0]) * (c[1] - a[1]) - (y - a[1]) * (c[0] - a[0])) / d;
            double w = ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])) / d;
            if (u < -1e-9 || w < -1e-9 || u + w > 1 + 1e-9)
                continue;
            double z = a[2] + u * (b[2] - a[2]) + w * (c[2] - a[2]);
            worst = std::max(worst, float(std::fabs(z - p[3 * v + 2])));
            break;
        }
    }
    return worst;
}

size_t Simplify(size_t target, std::vector<unsigned>* out) {
    const Scene& s = TheScene();
    // meshopt_simplify needs room for the full source index count, however small the target; the
    // vector is cut to the real length afterwards.
    out->resize(s.gridIndices.size());
    // The target counts indices, not triangles, and the result can stay above it. The output
    // refers to the original vertices, so HeightError can read it unchanged.
    size_t n = meshopt_simplify(out->data(), s.gridIndices.data(), s.gridIndices.size(), s.positions.data(), 33 * 33,
                                3 * sizeof(float), target, 1.0f, 0, nullptr);
    out->resize(n);
    return n;
}

void Errors(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        TrnChunkComputeErrors(s.terrain, {1, 1});
        benchmark::DoNotOptimize(s.chunk->m_errorField);
    }
}

void Ours(benchmark::State& state, int distance) {
    // Taken before the loop, so building the scene on first use is not timed.
    Coord3f camera = Camera(distance);
    for (auto _ : state)
        benchmark::DoNotOptimize(Decimate(camera, nullptr));
}

void Reference(benchmark::State& state, int distance) {
    // Our own index count for this distance becomes the simplifier's target, found once outside
    // the timed loop.
    size_t target = Decimate(Camera(distance), nullptr);
    std::vector<unsigned> out;
    for (auto _ : state)
        benchmark::DoNotOptimize(Simplify(target, &out));
}

const bool s_registered = [] {
    BenchRegister("TrnChunkComputeErrors/ours", Errors);
    BenchNotSameWork("TrnChunkComputeErrors", "no reference library measures these per-box errors");
    for (int distance : {6144, 12288, 49152}) {
        std::string name = "TrnLodChunk/" + std::to_string(distance);
        BenchRegister((name + "/ours").c_str(), [distance](benchmark::State& state) {
            // The benchmark library may call this function several times while settling the
            // iteration count. The closures made for the three distances share this one static, so
            // it lists distances instead of holding a single flag.
            static std::vector<int> checked;
            if (std::find(checked.begin(), checked.end(), distance) == checked.end()) {
                checked.push_back(distance);
                std::vector<unsigned> ours, theirs;
                size_t count = Decimate(Camera(distance), &ours);
                // The bounds run from two triangles (6 indices) to the full grid's 2048 (6144
                // indices).
                BenchCheck(count >= 6 && count <= 6144 && count % 3 == 0, "index list of the middle chunk");
                Simplify(count, &theirs);
                char note[160];
                std::snprintf(note, sizeof(note), "%zu triangles (meshopt %zu); largest height error %.1f (meshopt %.1f)",
                              count / 3, theirs.size() / 3, HeightError(ours), HeightError(theirs));
                BenchNote("TrnLodChunk/" + std::to_string(distance), note);
            }
            Ours(state, distance);
        })->Unit(benchmark::kMicrosecond);
        BenchRegister((name + "/meshopt").c_str(), [distance](benchmark::State& state) {
            Reference(state, distance);
        })->Unit(benchmark::kMicrosecond);
    }
    BenchNote("TrnLodChunk", "ours: box choice, triangulation and index list; meshopt: meshopt_simplify of the 2048 triangles");
    return true;
}();

}  // namespace
