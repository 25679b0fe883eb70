// The world map view's heavy steps beside libraries that do the same job:
// - the frontier's zero line over the raster of 60 points at cell 25 (sampling and tracing one
//   group's chains) beside a plain marching squares written here over the same raster (no
//   contour library is installed: GDAL's generator alone would bring about 110 packages); and
//   the band's whole rebuild at two raster sizes and two point counts, standing alone;
// - the satellite alpha patch of a 5000 x 5000 map-pixel exploration change on world 0 (the
//   DXT3 pieces made and blitted on the counting back end) beside libsquish compressing the
//   same texels (white, with the patch's alpha) to DXT3;
// - one 512 x 512 detail chunk, a run-length coded TGA as our content writes it, decoded by
//   our image reader and by stb_image;
// - HashKeyQword over a million chunk keys beside xxHash's 64-bit XXH3 of the same keys.
#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb/stb_image.h>
#include <xxhash.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "BenchArchive.h"
#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Ui/Game/Map/GmMapFrontier.h"
#include "Ui/Game/Map/GmMapView.h"

namespace {

// ---- Frontier ---------------------------------------------------------------------------

constexpr uint32_t kPoints = 60;
constexpr float kCell = 25;

// The engine as the world's frontier sets it up, points maps of two sides over 4000 x 3000
// map pixels: the points of side 0 on the left, side 1 on the right, mixed in the middle.
void SetUpFrontier(CGmMapFrontier* e, uint32_t points, float cell) {
    e->SetFalloff(20, 500, 1000, 0);
    e->SetCellSize(cell);
    e->SetAlphaBand(0.17f, 0.18f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0, 4000), y(0, 3000);
    for (uint32_t i = 0; i < points; ++i) {
        const Coord2f p{x(random), y(random)};
        e->SetControlPoint(i, p.x + (i % 2 ? 600.0f : -600.0f) < 2000 ? 0 : 1, p);
    }
}

struct Traced {
    uint32_t crossings = 0, chains = 0;
};

Traced TraceOurs(CGmMapFrontier* e, TArray<GmFrontierIntercept*>* hooks) {
    hooks->Grow(0, 0);
    e->TraceChains(0, e->CalculateRasterBounds(), hooks);
    Traced t;
    t.chains = hooks->Count();
    for (GmFrontierIntercept* h : *hooks)
        for (GmFrontierIntercept* n = h; n; n = n->next == h ? nullptr : n->next)
            ++t.crossings;
    return t;
}

// The reference: the same raster (the engine's field at the same lattice points) sampled into
// a grid, then plain marching squares: a crossing on every lattice edge whose ends differ in
// sign (position, gradient and other sum interpolated as ours does), each cell's crossings
// paired (a four-crossing cell by the sign of its corners' mean), and the pairs walked into
// chains.
class CMarchingSquares {
public:
    Traced Trace(const CGmMapFrontier& e, const GmFrontierRaster& r) {
        m_cols = r.columns;
        m_rows = r.rows;
        m_samples.resize(size_t{m_cols} * m_rows);
        for (uint32_t i = 0; i < m_rows; ++i) {
            const float y = r.bounds[1] + static_cast<float>(i + 1) * kCell;
            for (uint32_t j = 0; j < m_cols; ++j)
                m_samples[size_t{i} * m_cols + j] = e.Sample(0, {r.bounds[0] + static_cast<float>(j + 1) * kCell, y});
        }
        // Edge ids: horizontal (i, j)-(i, j+1) at 2 (i cols + j), vertical (i, j)-(i+1, j) one above.
        m_crossing.assign(2 * m_samples.size(), kNone);
        m_nodes.clear();
        for (uint32_t i = 0; i < m_rows; ++i)
            for (uint32_t j = 0; j < m_cols; ++j) {
                const Coord2f at{r.bounds[0] + static_cast<float>(j + 1) * kCell,
                                 r.bounds[1] + static_cast<float>(i + 1) * kCell};
                if (j + 1 < m_cols)
                    Cross(Horizontal(i, j), At(i, j), At(i, j + 1), at, {kCell, 0});
                if (i + 1 < m_rows)
                    Cross(Vertical(i, j), At(i, j), At(i + 1, j), at, {0, kCell});
            }
        for (uint32_t i = 0; i + 1 < m_rows; ++i)
            for (uint32_t j = 0; j + 1 < m_cols; ++j) {
                const uint32_t bottom = m_crossing[Horizontal(i, j)], top = m_crossing[Horizontal(i + 1, j)];
                const uint32_t left = m_crossing[Vertical(i, j)], right = m_crossing[Vertical(i, j + 1)];
                const uint32_t n = (bottom != kNone) + (top != kNone) + (left != kNone) + (right != kNone);
                if (n == 2) {
                    uint32_t ends[2], k = 0;
                    for (uint32_t c : {bottom, right, top, left})
                        if (c != kNone)
                            ends[k++] = c;
                    Join(ends[0], ends[1]);
                } else if (n == 4) {
                    const float mean =
                        At(i, j).value + At(i, j + 1).value + At(i + 1, j).value + At(i + 1, j + 1).value;
                    if ((mean > 0) == (At(i, j).value > 0)) {
                        Join(bottom, right);
                        Join(top, left);
                    } else {
                        Join(bottom, left);
                        Join(top, right);
                    }
                }
            }
        // Open chains from their ends, then the rings.
        Traced t;
        t.crossings = static_cast<uint32_t>(m_nodes.size());
        for (Node& n : m_nodes)
            n.seen = false;
        for (uint32_t pass = 0; pass < 2; ++pass)
            for (uint32_t i = 0; i < m_nodes.size(); ++i) {
                if (m_nodes[i].seen || (pass == 0 && m_nodes[i].link[1] != kNone))
                    continue;
                ++t.chains;
                for (uint32_t from = kNone, at = i; at != kNone && !m_nodes[at].seen;) {
                    m_nodes[at].seen = true;
                    const uint32_t next = m_nodes[at].link[0] != from ? m_nodes[at].link[0] : m_nodes[at].link[1];
                    from = at;
                    at = next;
                }
            }
        return t;
    }

private:
    static constexpr uint32_t kNone = ~0u;
    struct Node {
        Coord2f position, gradient;
        float otherSum;
        uint32_t link[2];
        bool seen;
    };
    uint32_t Horizontal(uint32_t i, uint32_t j) const { return 2 * (i * m_cols + j); }
    uint32_t Vertical(uint32_t i, uint32_t j) const { return 2 * (i * m_cols + j) + 1; }
    const GmFrontierSample& At(uint32_t i, uint32_t j) const { return m_samples[size_t{i} * m_cols + j]; }
    void Cross(uint32_t edge, const GmFrontierSample& a, const GmFrontierSample& b, Coord2f at, Coord2f step) {
        if (a.value * b.value >= 0)
            return;
        const float t = a.value / (a.value - b.value);
        m_crossing[edge] = static_cast<uint32_t>(m_nodes.size());
        m_nodes.push_back({{at.x + t * step.x, at.y + t * step.y},
                           {a.gradient.x + t * (b.gradient.x - a.gradient.x),
                            a.gradient.y + t * (b.gradient.y - a.gradient.y)},
                           a.otherSum + t * (b.otherSum - a.otherSum),
                           {kNone, kNone},
                           false});
    }
    void Join(uint32_t a, uint32_t b) {
        m_nodes[a].link[m_nodes[a].link[0] != kNone] = b;
        m_nodes[b].link[m_nodes[b].link[0] != kNone] = a;
    }

    uint32_t m_cols = 0, m_rows = 0;
    std::vector<GmFrontierSample> m_samples;
    std::vector<uint32_t> m_crossing;
    std::vector<Node> m_nodes;
};

void FrontierOurs(benchmark::State& state) {
    CGmMapFrontier engine;
    SetUpFrontier(&engine, kPoints, kCell);
    TArray<GmFrontierIntercept*> hooks(64);
    Traced t;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t = TraceOurs(&engine, &hooks));
        engine.FreeIntercepts();
    }
    state.counters["crossings"] = t.crossings;
    state.counters["chains"] = t.chains;
}

void FrontierMarchingSquares(benchmark::State& state) {
    CGmMapFrontier engine;
    SetUpFrontier(&engine, kPoints, kCell);
    const GmFrontierRaster raster = engine.CalculateRasterBounds();
    CMarchingSquares reference;
    // Both find the same crossings.
    TArray<GmFrontierIntercept*> hooks(64);
    const Traced ours = TraceOurs(&engine, &hooks);
    engine.FreeIntercepts();
    Traced t = reference.Trace(engine, raster);
    BenchCheck(ours.crossings > 100 && t.crossings == ours.crossings,
               "MapFrontier: ours " + std::to_string(ours.crossings) + " crossings, marching squares " +
                   std::to_string(t.crossings));
    for (auto _ : state)
        benchmark::DoNotOptimize(t = reference.Trace(engine, raster));
    state.counters["crossings"] = t.crossings;
    state.counters["chains"] = t.chains;
}

// The whole rebuild of a group's band (the trace, then the strip's geosets on the counting
// back end) at two raster sizes and two point counts, to show how its cost grows: the field
// is summed over every point at every raster corner.
void FrontierRebuild(benchmark::State& state, uint32_t points, float cell) {
    BenchFrameDevice device;
    CGmMapFrontier engine;
    SetUpFrontier(&engine, points, cell);
    TArray<GmFrontierIntercept*> hooks(64);
    GmFrontierModel record{0, {}, nullptr, 0.5f, nullptr, false};
    uint32_t pieces = 0;
    for (auto _ : state) {
        hooks.Grow(0, 0);
        engine.TraceChains(0, engine.CalculateRasterBounds(), &hooks);
        const std::vector<HGrGeoset> geosets = engine.BuildGeoset(&record, hooks);
        engine.FreeIntercepts();
        pieces = static_cast<uint32_t>(geosets.size());
        for (HGrGeoset g : geosets)
            HandleClose(g);
    }
    BenchCheck(pieces > 0, "MapFrontierRebuild: the band has geosets");
    const GmFrontierRaster r = engine.CalculateRasterBounds();
    state.counters["samples"] = static_cast<double>(r.columns) * r.rows;
}

// ---- Satellite alpha patch ----------------------------------------------------------------

// World 0: 8192 x 16384 map pixels, an exploration grid of 256 x 512 cells, half explored at
// random; two satellite columns of 512-texel tiles (8 map pixels a texel).
constexpr Coord2u kDims{256, 512};
constexpr float kPatch[4] = {1500, 6000, 6500, 11000};

struct Exploration {
    CBitArray bits;
} s_explored;

const GmMapViewOps kViewOps = {
    .exploredDims = [] { return kDims; },
    .exploredBits = [] { return static_cast<const CBitArray*>(&s_explored.bits); },
    .trailGrid =
        [](uint32_t size[2]) {
            size[0] = size[1] = 0;
            return static_cast<const uint16_t*>(nullptr);
        },
    .render = [](uint32_t, const HGrModel*) {},
};

void Explore() {
    if (s_explored.bits.Count())
        return;
    BitArrayGrowZero(&s_explored.bits, kDims.x * kDims.y / 32);
    std::mt19937 random(3);
    for (uint32_t i = 0; i < s_explored.bits.Count(); ++i)
        s_explored.bits[i] = random();
}

// The patch's texels as libsquish takes them: white, the alpha of every cell's block as ours
// computes it (nibble n as 17 n, which squish's DXT3 quantizes back to n).
struct SquishInput {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    std::vector<uint64_t> alpha;  // ours, block by block
};

SquishInput PatchTexels() {
    SquishInput in;
    const float texel = 8;
    const int64_t x0 = static_cast<int64_t>(kPatch[0] / texel - 16) & ~3;
    const int64_t y0 = static_cast<int64_t>(kPatch[1] / texel - 16) & ~3;
    const int64_t x1 = static_cast<int64_t>(kPatch[2] / texel + 16), y1 = static_cast<int64_t>(kPatch[3] / texel + 16);
    in.width = static_cast<int>((x1 - x0 + 3) & ~3);
    in.height = static_cast<int>((y1 - y0 + 3) & ~3);
    in.rgba.assign(size_t(in.width) * in.height * 4, 0xFF);
    for (int by = 0; by < in.height / 4; ++by)
        for (int bx = 0; bx < in.width / 4; ++bx) {
            const uint64_t a = GmMapBlockAlpha(GmMapGetExploredNeighbours(
                &s_explored.bits, kDims, static_cast<int32_t>(x0 / 4 + bx), static_cast<int32_t>(y0 / 4 + by)));
            in.alpha.push_back(a);
            for (int t = 0; t < 16; ++t)
                in.rgba[(size_t(by * 4 + t / 4) * in.width + bx * 4 + t % 4) * 4 + 3] =
                    static_cast<uint8_t>((a >> (4 * t) & 0xF) * 17);
        }
    return in;
}

// Where the case stands: each block's alpha is one of 512 worked out once and its
// neighbourhood three reads a row, and the piece's block is kept for the next of its size;
// what is left is each piece's texture (a fresh copy of the piece) over pieces rounded up to
// powers of two, 688k texels against the 436k libsquish fits: the two trade places by run.
void AlphaOurs(benchmark::State& state) {
    BenchSharedArchive();  // the view's art is looked up there (and missing)
    BenchFrameDevice device;
    Explore();
    GmMapViewSetOps(&kViewOps);
    {
        CGmMapView view(0, 0);
        view.OnExploredChanged(kPatch);
        uint32_t texels = 0;
        for (const GmMapPatchPiece& p : view.LastPieces())
            texels += p.w * p.h;
        BenchCheck(view.LastPieces().size() >= 2 && texels >= 625u * 625u, "the patch covers the change");
        for (auto _ : state)
            view.OnExploredChanged(kPatch);
        state.counters["texels"] = texels;
    }
    GmMapViewSetOps(nullptr);
}

void AlphaSquish(benchmark::State& state) {
    Explore();
    const SquishInput in = PatchTexels();
    std::vector<uint8_t> blocks(size_t(in.width) * in.height);
    const int flags = squish::kDxt3 | squish::kColourRangeFit;
    squish::CompressImage(in.rgba.data(), in.width, in.height, blocks.data(), flags);
    bool same = true;
    for (size_t b = 0; b < in.alpha.size(); ++b) {
        uint64_t alpha = 0;
        std::memcpy(&alpha, blocks.data() + 16 * b, 8);
        same = same && alpha == in.alpha[b];
    }
    BenchCheck(same, "libsquish's alpha nibbles are ours");
    for (auto _ : state) {
        squish::CompressImage(in.rgba.data(), in.width, in.height, blocks.data(), flags);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.counters["texels"] = in.width * in.height;
}

// ---- Chunk decode -----------------------------------------------------------------------

constexpr uint32_t kChunk = 512;

// A chunk as our content writes map pictures: bands of a few inks, run-length coded.
const std::vector<uint8_t>& ChunkFile() {
    static const std::vector<uint8_t> file = [] {
        const uint32_t inks[5] = {0xFF1E4E7A, 0xFF3A7CA5, 0xFF4F7D3A, 0xFF6B4A2B, 0xFF8A7A4A};
        void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, {kChunk, kChunk}, 1, nullptr);
        auto* p = static_cast<uint32_t*>(bits[0]);
        for (uint32_t y = 0; y < kChunk; ++y)
            for (uint32_t x = 0; x < kChunk; ++x) {
                const float f = std::sin(x / 61.0f) + std::sin(y / 43.0f + 1.3f) + 0.3f * std::sin((x + y) / 17.0f);
                p[y * kChunk + x] = inks[f < -0.8f ? 0 : f < -0.2f ? 1 : f < 0.5f ? 2 : f < 1.2f ? 3 : 4];
            }
        TArray<uint8_t> sink;
        BenchCheck(GrImageWriteMemory(&sink, u"chunk.tga", bits, nullptr, GR_FORMAT_ARGB8888, {kChunk, kChunk}, 1),
                   "the writer makes the chunk");
        GrImageFree(bits);
        return std::vector<uint8_t>(sink.Ptr(), sink.Ptr() + sink.Count());
    }();
    return file;
}

void ChunkOurs(benchmark::State& state) {
    const std::vector<uint8_t>& file = ChunkFile();
    BenchCheck(file.size() < size_t{kChunk} * kChunk * 4 / 4, "the chunk is run-length coded");
    for (auto _ : state) {
        void** bits = nullptr;
        uint32_t format = 0, levels = 0;
        Coord2u dims{};
        const bool ok = GrImageReadMemory(static_cast<uint32_t>(file.size()), file.data(), &bits, nullptr, &format,
                                          &dims, &levels);
        BenchCheck(ok && dims.x == kChunk && format == GR_FORMAT_ARGB8888, "ours decodes the chunk");
        benchmark::DoNotOptimize(bits);
        GrImageFree(bits);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void ChunkStb(benchmark::State& state) {
    const std::vector<uint8_t>& file = ChunkFile();
    // Both read the same picture.
    void** bits = nullptr;
    Coord2u dims{};
    uint32_t format = 0;
    GrImageReadMemory(static_cast<uint32_t>(file.size()), file.data(), &bits, nullptr, &format, &dims, nullptr);
    int w = 0, h = 0, n = 0;
    stbi_uc* stb = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 4);
    bool same = stb && w == int(kChunk) && h == int(kChunk);
    for (uint32_t i = 0; same && i < kChunk * kChunk; ++i) {
        const uint32_t argb = static_cast<const uint32_t*>(bits[0])[i];
        same = stb[4 * i] == (argb >> 16 & 0xFF) && stb[4 * i + 1] == (argb >> 8 & 0xFF) &&
               stb[4 * i + 2] == (argb & 0xFF);
    }
    stbi_image_free(stb);
    GrImageFree(bits);
    BenchCheck(same, "stb_image reads our picture");
    for (auto _ : state) {
        stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 4);
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// ---- Chunk keys -------------------------------------------------------------------------

constexpr uint32_t kKeys = 1u << 20;

const std::vector<uint64_t>& Keys() {
    static const std::vector<uint64_t> keys = [] {
        std::vector<uint64_t> k;
        for (uint64_t y = 0; y < 1024; ++y)
            for (uint64_t x = 0; x < 1024; ++x)
                k.push_back(x | y << 32);
        return k;
    }();
    return keys;
}

void KeysOurs(benchmark::State& state) {
    const std::vector<uint64_t>& keys = Keys();
    std::unordered_set<uint32_t> distinct;
    for (uint64_t k : keys)
        distinct.insert(HashKeyQword(k));
    BenchCheck(distinct.size() > kKeys / 2, "the chunk keys spread");
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint64_t k : keys)
            sum += HashKeyQword(k);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
}

void KeysXxh(benchmark::State& state) {
    const std::vector<uint64_t>& keys = Keys();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint64_t k : keys)
            sum += XXH3_64bits(&k, sizeof k);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
}

const bool s_registered = [] {
    BenchRegister("MapFrontier/60_points/ours", FrontierOurs)->Unit(benchmark::kMillisecond);
    BenchRegister("MapFrontier/60_points/marching_squares", FrontierMarchingSquares)->Unit(benchmark::kMillisecond);
    BenchRegister("MapFrontierRebuild/60_points_cell_25/ours", FrontierRebuild, 60u, 25.0f)
        ->Unit(benchmark::kMillisecond);
    BenchRegister("MapFrontierRebuild/60_points_cell_12.5/ours", FrontierRebuild, 60u, 12.5f)
        ->Unit(benchmark::kMillisecond);
    BenchRegister("MapFrontierRebuild/240_points_cell_25/ours", FrontierRebuild, 240u, 25.0f)
        ->Unit(benchmark::kMillisecond);
    BenchRegister("MapAlphaPatch/5000/ours", AlphaOurs);
    BenchRegister("MapAlphaPatch/5000/libsquish", AlphaSquish);
    BenchRegister("MapChunkDecode/512/ours", ChunkOurs);
    BenchRegister("MapChunkDecode/512/stb_image", ChunkStb);
    BenchRegister("MapChunkKeys/1M/ours", KeysOurs);
    BenchRegister("MapChunkKeys/1M/xxh3", KeysXxh);
    BenchNote("MapAlphaPatch/5000", "ours also makes a texture per piece and blits it keeping the colour; libsquish "
                                    "also fits the (white) colour blocks, with its fastest range fit");
    // Both sides spend about 85 % of their time in CGmMapFrontier::Sample (MathSqrt about 7 %):
    // the same field at the same lattice points. The trace interleaved each sample with the
    // cell's linking (whose branches cut into the samples' overlap) and copied whole cache
    // entries through a local just written field by field (wide loads of narrow stores):
    // 0.86-0.95x; a row's samples now run first, and the cells read and write in place.
    // A whole run's 0.73x was not the trace: single repetitions of either side ran at more than
    // twice their time (ours 13.7 ms against 5.7-6.2 ms) after a case that left the vector
    // registers' upper halves in use, which slows every SSE instruction of the sampling (see
    // the mix kernels' note); every case now starts with them cleared.
    BenchNote("MapFrontier/60_points", "about 85 % of both sides is the same field sampling; the rest is the trace");
    BenchNote("MapChunkKeys/1M", "HashKeyQword is 32-bit, XXH3 64-bit");
    // Every hash table's order rests on HashKeyQword's values: its byte steps (a table
    // word picked by the running hash's top byte, so each step waits for the last) are
    // the function itself, not a way of computing XXH3's.
    BenchNotSameWork("MapChunkKeys/1M/xxh3", "another hash function: XXH3 mixes the 8 bytes with a few "
                                             "multiplies; ours is the fixed byte-table hash, six dependent "
                                             "table steps per key after its tabled first two");
    return true;
}();

}  // namespace
