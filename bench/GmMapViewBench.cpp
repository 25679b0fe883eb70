// The world map view's heavy steps beside libraries that do the same job:
// - the frontier's zero line over a raster of 60 points at cell 25 (sampling and tracing one
//   group's chains) beside GDAL's contour generator fed the same samples row by row;
// - the satellite alpha patch of a 5000 x 5000 map-pixel exploration change on world 0 (the
//   DXT3 pieces made and blitted on the counting back end) beside libsquish compressing the
//   same texels (white, with the patch's alpha) to DXT3;
// - one 512 x 512 detail chunk, a run-length coded TGA as our content writes it, decoded by
//   our image reader and by stb_image;
// - HashKeyQword over a million chunk keys beside xxHash's 64-bit XXH3 of the same keys.
#include <benchmark/benchmark.h>
#include <gdal/gdal_alg.h>
#include <squish.h>
#include <stb/stb_image.h>
#include <xxhash.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <unordered_set>
#include <vector>

#include "BenchArchive.h"
#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Ui/Game/Map/GmMapFrontier.h"
#include "Ui/Game/Map/GmMapView.h"

namespace {

// ---- Frontier ---------------------------------------------------------------------------

constexpr uint32_t kPoints = 60;
constexpr float kCell = 25;

// The engine as the world's frontier sets it up, 60 maps of two sides over 4000 x 3000 map
// pixels: the points of side 0 on the left, side 1 on the right, mixed in the middle.
void SetUpFrontier(CGmMapFrontier* e) {
    e->SetFalloff(20, 500, 1000, 0);
    e->SetCellSize(kCell);
    e->SetAlphaBand(0.17f, 0.18f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0, 4000), y(0, 3000);
    for (uint32_t i = 0; i < kPoints; ++i) {
        const Coord2f p{x(random), y(random)};
        e->SetControlPoint(i, p.x + (i % 2 ? 600.0f : -600.0f) < 2000 ? 0 : 1, p);
    }
}

uint32_t TraceOurs(CGmMapFrontier* e) {
    TArray<GmFrontierIntercept*> hooks(64);
    e->TraceChains(0, e->CalculateRasterBounds(), &hooks);
    uint32_t intercepts = 0;
    for (GmFrontierIntercept* h : hooks)
        for (GmFrontierIntercept* n = h; n; n = n->next == h ? nullptr : n->next)
            ++intercepts;
    e->FreeIntercepts();
    return intercepts;
}

struct ContourCount {
    uint64_t points = 0;
};

CPLErr CountContour(double, int count, double*, double*, void* data) {
    static_cast<ContourCount*>(data)->points += static_cast<uint64_t>(count);
    return CE_None;
}

// The same raster (the engine's samples at the cell corners its trace visits) through GDAL's
// generator at level 0.
uint64_t TraceGdal(const CGmMapFrontier& e, const GmFrontierRaster& r, std::vector<double>* row) {
    ContourCount count;
    GDALContourGeneratorH generator = GDAL_CG_Create(static_cast<int>(r.columns), static_cast<int>(r.rows), FALSE, 0,
                                                     1e9, 0, CountContour, &count);
    for (uint32_t i = 1; i <= r.rows; ++i) {
        const float y = r.bounds[1] + static_cast<float>(i) * kCell;
        for (uint32_t j = 1; j <= r.columns; ++j)
            (*row)[j - 1] = e.Sample(0, {r.bounds[0] + static_cast<float>(j) * kCell, y}).value;
        GDAL_CG_FeedLine(generator, row->data());
    }
    GDAL_CG_Destroy(generator);
    return count.points;
}

void FrontierOurs(benchmark::State& state) {
    CGmMapFrontier engine;
    SetUpFrontier(&engine);
    uint32_t intercepts = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(intercepts = TraceOurs(&engine));
    state.counters["points"] = intercepts;
}

void FrontierGdal(benchmark::State& state) {
    CGmMapFrontier engine;
    SetUpFrontier(&engine);
    const GmFrontierRaster raster = engine.CalculateRasterBounds();
    std::vector<double> row(raster.columns);
    // Both find the same frontier: GDAL's line points are our crossings (its lines repeat the
    // point where two pieces join, so a few more).
    const uint32_t ours = TraceOurs(&engine);
    const uint64_t gdal = TraceGdal(engine, raster, &row);
    BenchCheck(ours > 100 && gdal >= ours && gdal < ours + ours / 10,
               "ours " + std::to_string(ours) + " crossings, GDAL " + std::to_string(gdal) + " points");
    uint64_t points = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(points = TraceGdal(engine, raster, &row));
    state.counters["points"] = static_cast<double>(points);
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
    const int64_t x0 = static_cast<int64_t>(kPatch[0] / texel - 16) & ~3, y0 = static_cast<int64_t>(kPatch[1] / texel - 16) & ~3;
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
        same = stb[4 * i] == (argb >> 16 & 0xFF) && stb[4 * i + 1] == (argb >> 8 & 0xFF) && stb[4 * i + 2] == (argb & 0xFF);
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
    BenchRegister("MapFrontier/60_points/ours", FrontierOurs);
    BenchRegister("MapFrontier/60_points/gdal_contour", FrontierGdal);
    BenchRegister("MapAlphaPatch/5000/ours", AlphaOurs);
    BenchRegister("MapAlphaPatch/5000/libsquish", AlphaSquish);
    BenchRegister("MapChunkDecode/512/ours", ChunkOurs);
    BenchRegister("MapChunkDecode/512/stb_image", ChunkStb);
    BenchRegister("MapChunkKeys/1M/ours", KeysOurs);
    BenchRegister("MapChunkKeys/1M/xxh3", KeysXxh);
    BenchNote("MapAlphaPatch/5000", "ours also makes a texture per piece and blits it keeping the colour; libsquish "
                                    "also fits the (white) colour blocks, with its fastest range fit");
    BenchNote("MapChunkKeys/1M", "HashKeyQword is 32-bit, XXH3 64-bit");
    return true;
}();

}  // namespace
