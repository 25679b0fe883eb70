// The terrain's texture block helpers and its low-quality blend. Blocks/s of the DXT5 light
// block (intensities to a DXT5 block with inverse alpha) beside libsquish and stb_dxt
// compressing the same intensities as the alpha of white RGBA blocks; blocks/s of the
// three-layer DXT3 to DXT1 blend beside decoding the layers with libsquish, blending them
// and encoding the result with libsquish or stb_dxt (the helper works on the blocks as they
// are; the references need the pixels). Each helper's output is checked against the
// references' decoding first. Then ms per low-quality blend step (one band of tile rows) at
// each blend level of a two-chunk terrain of three writer-made tile textures (no reference).
#include "BenchRatio.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnBlendLo.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnDxt.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnTask.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "MapWriter/TrnWriter.h"

#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb/stb_dxt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBlocks = 4096;

uint32_t Next(uint32_t* seed) {
    *seed = *seed * 1664525u + 1013904223u;
    return *seed >> 8;
}

// Intensity blocks: a base and a spread per block, as the light texture's are.
const std::vector<uint8_t>& Intensities() {
    static const std::vector<uint8_t> v = [] {
        std::vector<uint8_t> out(kBlocks * 16);
        uint32_t seed = 3;
        for (uint32_t b = 0; b < kBlocks; ++b) {
            uint32_t base = Next(&seed) % 256, spread = Next(&seed) % 64;
            for (uint32_t t = 0; t < 16; ++t)
                out[16 * b + t] = uint8_t(std::min(255u, base + (spread ? Next(&seed) % spread : 0)));
        }
        return out;
    }();
    return v;
}

// White RGBA pixels whose alpha is 255 minus the intensity, as the references see the block.
void LightRgba(const uint8_t* intensity, uint8_t rgba[64]) {
    for (uint32_t t = 0; t < 16; ++t) {
        rgba[4 * t] = rgba[4 * t + 1] = rgba[4 * t + 2] = 255;
        rgba[4 * t + 3] = uint8_t(255 - intensity[t]);
    }
}

enum class Ref { Ours, Squish, Stb };

void CheckHelpers();

void LightBlocks(benchmark::State& state, Ref ref) {
    static const bool checked = (CheckHelpers(), true);
    benchmark::DoNotOptimize(checked);
    const std::vector<uint8_t>& in = Intensities();
    std::vector<uint8_t> out(kBlocks * 16);
    uint8_t mip[8];
    for (auto _ : state) {
        for (uint32_t b = 0; b < kBlocks; ++b) {
            uint8_t* block = out.data() + 16 * b;
            if (ref == Ref::Ours) {
                TrnDxt5LightBlock(&in[16 * b], 4, 0xFFFF, block, mip);
                continue;
            }
            uint8_t rgba[64];
            LightRgba(&in[16 * b], rgba);
            if (ref == Ref::Squish)
                squish::Compress(rgba, block, squish::kDxt5);
            else
                stb_compress_dxt_block(block, rgba, 1, STB_DXT_NORMAL);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["blocks/s"] = benchmark::Counter(double(kBlocks), benchmark::Counter::kIsIterationInvariantRate);
}

// Three DXT3 layers per blend: an opaque base, then layers of varying alpha, the kinds a
// tile's mask cells hold (fully clear, fully opaque and edged).
const std::vector<uint8_t>& Layers() {
    static const std::vector<uint8_t> v = [] {
        std::vector<uint8_t> out(kBlocks * 48);
        uint32_t seed = 9;
        for (uint32_t b = 0; b < kBlocks * 3; ++b) {
            uint8_t* block = out.data() + 16 * b;
            uint32_t kind = b % 3 == 0 ? 1 : Next(&seed) % 3;
            for (uint32_t i = 0; i < 8; ++i)
                block[i] = kind == 0 ? 0 : kind == 1 ? 0xFF : uint8_t(i < 4 ? 0xFF : Next(&seed));
            ImgPut16(block + 8, uint16_t(Next(&seed)));
            ImgPut16(block + 10, uint16_t(Next(&seed)));
            ImgPut32(block + 12, Next(&seed) | Next(&seed) << 24);
        }
        return out;
    }();
    return v;
}

// The reference blend: layers decoded by libsquish, each later one over the earlier by its
// alpha, in 8-bit channels.
void ReferenceBlend(const uint8_t* layers, uint8_t rgba[64]) {
    squish::Decompress(rgba, layers, squish::kDxt3);
    for (uint32_t l = 1; l < 3; ++l) {
        uint8_t top[64];
        squish::Decompress(top, layers + 16 * l, squish::kDxt3);
        for (uint32_t t = 0; t < 16; ++t) {
            uint32_t a = top[4 * t + 3];
            for (uint32_t c = 0; c < 3; ++c)
                rgba[4 * t + c] = uint8_t((top[4 * t + c] * a + rgba[4 * t + c] * (255 - a) + 127) / 255);
            rgba[4 * t + 3] = 255;
        }
    }
}

void BlendBlocks(benchmark::State& state, Ref ref) {
    static const bool checked = (CheckHelpers(), true);
    benchmark::DoNotOptimize(checked);
    const std::vector<uint8_t>& in = Layers();
    std::vector<uint8_t> out(kBlocks * 8);
    for (auto _ : state) {
        for (uint32_t b = 0; b < kBlocks; ++b) {
            const uint8_t* layers = &in[48 * b];
            uint8_t* block = out.data() + 8 * b;
            if (ref == Ref::Ours) {
                TrnDxtBlendLayers(layers, layers + 16, layers + 32, block);
                continue;
            }
            uint8_t rgba[64];
            ReferenceBlend(layers, rgba);
            if (ref == Ref::Squish)
                squish::Compress(rgba, block, squish::kDxt1);
            else
                stb_compress_dxt_block(block, rgba, 0, STB_DXT_NORMAL);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["blocks/s"] = benchmark::Counter(double(kBlocks), benchmark::Counter::kIsIterationInvariantRate);
}

// Largest channel difference between our blocks and the reference's pixels, decoded by squish.
void CheckHelpers() {
    const std::vector<uint8_t>& light = Intensities();
    int worst = 0;
    for (uint32_t b = 0; b < kBlocks; ++b) {
        uint8_t block[16], mip[8], rgba[64];
        TrnDxt5LightBlock(&light[16 * b], 4, 0xFFFF, block, mip);
        squish::Decompress(rgba, block, squish::kDxt5);
        int lo = 255, hi = 0;
        for (uint32_t t = 0; t < 16; ++t)
            lo = std::min<int>(lo, light[16 * b + t]), hi = std::max<int>(hi, light[16 * b + t]);
        for (uint32_t t = 0; t < 16; ++t)
            worst = std::max(worst, std::abs(rgba[4 * t + 3] - (255 - light[16 * b + t])) - (hi - lo) / 14);
    }
    BenchCheck(worst <= 1, "DXT5 light blocks decode to 255 - intensity within half a level");
    const std::vector<uint8_t>& layers = Layers();
    double sum = 0;
    for (uint32_t b = 0; b < kBlocks; ++b) {
        uint8_t block[8], ours[64], want[64];
        TrnDxtBlendLayers(&layers[48 * b], &layers[48 * b + 16], &layers[48 * b + 32], block);
        squish::Decompress(ours, block, squish::kDxt1);
        ReferenceBlend(&layers[48 * b], want);
        for (uint32_t t = 0; t < 16; ++t)
            for (uint32_t c = 0; c < 3; ++c)
                sum += std::abs(ours[4 * t + c] - want[4 * t + c]);
    }
    double mean = sum / (kBlocks * 48.0);
    char note[96];
    std::snprintf(note, sizeof(note), "ours: mean channel error %.1f against the blended pixels", mean);
    BenchNote("TrnDxtBlendLayers", note);
    BenchCheck(mean < 24.0, "three-layer blends stay near the blended pixels");
}

// A two-chunk terrain of three tile textures and a tile map mixed enough that most tiles
// blend two or three layers, with one texture task.
struct LoScene {
    CTerrain* terrain = nullptr;
    ITerrain::TextureTask* task = nullptr;
};

LoScene& Scene() {
    static LoScene scene = [] {
        LoScene s;
        MapParams params{};
        params.rect[2] = 6144.0f;
        params.rect[3] = 3072.0f;
        s.terrain = TrnCreateTerrain(&params, 0);
        const uint8_t priorities[3] = {10, 20, 30};
        TrnMapSetTilePriorities(&s.terrain->mapMgr, 3, priorities);
        std::vector<std::vector<uint8_t>> levels = TrnWriterTileLevels();
        // A folder of this process's own: runs in parallel must not remove each other's tiles.
        std::string folder = (std::filesystem::temp_directory_path() / "ks-bench-trntex-XXXXXX").string();
        BenchCheck(mkdtemp(folder.data()) != nullptr, "tile folder made");
        std::vector<std::u16string> names;
        for (uint32_t t = 0; t < 3; ++t) {
            void** bits = GrImageAlloc(GR_FORMAT_DXT3, {256, 256}, 9, nullptr);
            for (uint32_t l = 0; l < 9; ++l) {
                std::memcpy(bits[l], levels[l].data(), levels[l].size());
                for (size_t b = 0; b < levels[l].size(); b += 16)
                    ImgPut16(static_cast<uint8_t*>(bits[l]) + b + 8,
                             ImgGet16(static_cast<uint8_t*>(bits[l]) + b + 8) ^ (t * 0x2104));
            }
            std::string name = folder + "/tile" + std::to_string(t) + ".dds";
            names.emplace_back(name.begin(), name.end());
            BenchCheck(GrImageWriteFile(names.back().c_str(), bits, nullptr, GR_FORMAT_DXT3, {256, 256}, 9),
                       "tile source written");
            GrImageFree(bits);
        }
        const char16_t* list[3] = {names[0].c_str(), names[1].c_str(), names[2].c_str()};
        TrnTexLoadTiles(&s.terrain->tex, list, 3);
        std::filesystem::remove_all(folder);
        BenchCheck(s.terrain->tex.tileColors[2] != 0xFFFF, "tile textures loaded");
        for (uint32_t y = 0; y <= 32; ++y)
            for (uint32_t x = 0; x <= 64; ++x)
                *s.terrain->mapMgr.tileMap.At(x, y) = uint8_t(((x * 7 + y * 13) ^ (x * y)) % 3);
        TrnChunkGet(&s.terrain->chunkMgr, {0, 0})->texLevel = 0;
        TrnTaskAdd(&s.terrain->taskMgr, TASK_TEXTURE, 1, {0, 0});
        s.task = reinterpret_cast<ITerrain::TextureTask*>(TrnTaskHead(&s.terrain->taskMgr, TASK_TEXTURE));
        s.terrain->tex.m_loResBuffer = GrImageAlloc(GR_FORMAT_DXT1, {1024, 1024}, 0, nullptr);
        return s;
    }();
    return scene;
}

// One band of tile rows at blend level b of a chunk at texture level 0 (its middle band, so
// no step allocates the image or ends the level).
void BlendStep(benchmark::State& state, uint32_t b) {
    LoScene& s = Scene();
    const uint32_t rows[4] = {1, 4, 16, 32};
    for (auto _ : state) {
        s.task->phase = 3;
        s.task->step = b << 16 | (b < 3 ? 32 - 2 * rows[b] : 0);
        int32_t allowance = 1000;
        bool ran = TrnTexBlendLoStep(&s.terrain->tex, s.terrain, &allowance);
        benchmark::DoNotOptimize(ran);
    }
}

const bool s_registered = [] {
    BenchRegister("TrnDxt5LightBlock/ours", LightBlocks, Ref::Ours);
    BenchRegister("TrnDxt5LightBlock/squish", LightBlocks, Ref::Squish);
    BenchRegister("TrnDxt5LightBlock/stb_dxt", LightBlocks, Ref::Stb);
    BenchNotSameWork("TrnDxt5LightBlock/squish", "squish also fits the colour part and searches alpha endpoints");
    BenchRegister("TrnDxtBlendLayers/ours", BlendBlocks, Ref::Ours);
    BenchRegister("TrnDxtBlendLayers/squish", BlendBlocks, Ref::Squish);
    BenchRegister("TrnDxtBlendLayers/stb_dxt", BlendBlocks, Ref::Stb);
    for (uint32_t b = 0; b < 4; ++b) {
        std::string name = "TrnTexBlendLoStep/level" + std::to_string(b);
        BenchRegister((name + "/ours").c_str(), BlendStep, b)->Unit(benchmark::kMillisecond);
        BenchNotSameWork(name, "no reference library blends these tile cells");
    }
    return true;
}();

}  // namespace
