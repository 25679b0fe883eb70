// The compass's minimap window: moving the centre across one 32-texel line (a strip of 32
// columns by the window's 128 rows copied out of a cached world-map chunk, 256 DXT1 blocks)
// and a teleport (the whole 128 x 128 window, 1024 blocks), each beside memcpy of the same
// bytes (the figure per item is one move, including the texture the window hands the
// renderer); and reading a 512 x 512 ARGB chunk as DXT1 beside stb_dxt's encoder over the
// same blocks.
#include <benchmark/benchmark.h>
#include <stb/stb_dxt.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "Const/Tool/ConstTables.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Ui/Game/Compass/CompassMap.h"

namespace {

constexpr uint32_t SIDE = COMPASS_MAP_CHUNK, TEXEL = 96;
constexpr uint32_t STRIP_BLOCKS = 32 / 4 * 128 / 4, WINDOW_BLOCKS = 32 * 32;

uint32_t Next(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// The chunk's pixels: smooth ground with noise, opaque.
const std::vector<uint32_t>& Pixels() {
    static const std::vector<uint32_t> pixels = [] {
        std::vector<uint32_t> p(SIDE * SIDE);
        uint32_t seed = 188;
        for (uint32_t y = 0; y < SIDE; ++y)
            for (uint32_t x = 0; x < SIDE; ++x) {
                const uint32_t n = Next(seed) % 24;
                p[y * SIDE + x] = 0xFF000000u | ((x / 2 + n) & 0xFF) << 16 | ((y / 2 + n) & 0xFF) << 8 | (n * 4);
            }
        return p;
    }();
    return pixels;
}

struct Source {
    bool dxt1 = true;
    ConstMissionRec record{};
} s_source;

const CompassMapOps kOps = {
    .mapRect =
        [](float rect[4]) {
            rect[0] = rect[1] = 0;
            rect[2] = rect[3] = SIDE * TEXEL;
        },
    .mapRecord = [] { return static_cast<const ConstMissionRec*>(&s_source.record); },
    .mapKind = [] { return 1u; },
    .region = [] { return 1u; },
    .chunkFile = [](uint32_t, uint32_t, uint32_t) -> const char16_t* { return u"chunk"; },
    .readImage =
        [](const char16_t*, void*** bits, uint32_t**, uint32_t* format, Coord2u* dims, uint32_t*) {
            *dims = {SIDE, SIDE};
            *format = GR_FORMAT_ARGB8888;
            *bits = GrImageAlloc(GR_FORMAT_ARGB8888, *dims, 1, nullptr);
            memcpy((*bits)[0], Pixels().data(), SIDE * SIDE * 4);
            if (s_source.dxt1) {
                void** packed = GrImageAlloc(GR_FORMAT_DXT1, *dims, 1, nullptr);
                GrImageBltAll(packed, nullptr, GR_FORMAT_DXT1, *bits, nullptr, GR_FORMAT_ARGB8888, *dims, 1, 0);
                GrImageFree(*bits);
                *bits = packed;
                *format = GR_FORMAT_DXT1;
            }
            return true;
        },
};

// The world point at map texel (x, y).
Coord2f World(float x, float y) {
    return {x * TEXEL, SIDE * TEXEL - y * TEXEL};
}

// Moves between two centres, each move copying `blocks` blocks.
void OursMove(benchmark::State& state, Coord2f a, Coord2f b, uint32_t blocks) {
    BenchFrameDevice device;
    s_source = {};
    s_source.record.word[22] = 0, s_source.record.word[23] = 0;
    s_source.record.word[24] = SIDE, s_source.record.word[25] = SIDE;
    CompassMapSetOps(&kOps);
    CompassMap* map = CompassMapCreate({0, 0, 256, 256});
    CompassMapUpdate(map, a, {0, 1});
    CompassMapUpdate(map, b, {0, 1});
    CompassMapStats stats{};
    CompassMapGetStats(map, &stats);
    BenchCheck(stats.blocksCopied == blocks && stats.chunkLoads == 1, "a move copies its blocks from the cached chunk");
    bool flip = false;
    for (auto _ : state) {
        CompassMapUpdate(map, flip ? b : a, {0, 1});
        flip = !flip;
        benchmark::ClobberMemory();
    }
    CompassMapGetStats(map, &stats);
    BenchCheck(stats.blocksCopied == blocks, "every move copied its blocks");
    CompassMapDestroy(map);
    CompassMapSetOps(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blocks * 8);
}

void MemcpyMove(benchmark::State& state, uint32_t blocks) {
    std::vector<uint8_t> from(blocks * 8, 0x5A), to(blocks * 8);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    BenchCheck(to == from, "memcpy copied");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blocks * 8);
}

void OursConvert(benchmark::State& state) {
    CompassMapSetOps(&kOps);
    s_source.dxt1 = false;
    void** bits = nullptr;
    Coord2u dims{};
    for (auto _ : state) {
        BenchCheck(CompassMapReadDxt1(u"chunk", &bits, &dims) && dims.x == SIDE, "the chunk reads as DXT1");
        benchmark::DoNotOptimize(bits[0]);
        GrImageFree(bits);
    }
    CompassMapSetOps(nullptr);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (SIDE / 4) * (SIDE / 4));
}

void StbConvert(benchmark::State& state) {
    const std::vector<uint32_t>& pixels = Pixels();
    std::vector<uint8_t> out(SIDE * SIDE / 2);
    for (auto _ : state) {
        for (uint32_t by = 0; by < SIDE / 4; ++by)
            for (uint32_t bx = 0; bx < SIDE / 4; ++bx) {
                unsigned char rgba[64];
                for (uint32_t i = 0; i < 16; ++i) {
                    const uint32_t p = pixels[(by * 4 + i / 4) * SIDE + bx * 4 + i % 4];
                    rgba[i * 4] = static_cast<unsigned char>(p >> 16);
                    rgba[i * 4 + 1] = static_cast<unsigned char>(p >> 8);
                    rgba[i * 4 + 2] = static_cast<unsigned char>(p);
                    rgba[i * 4 + 3] = static_cast<unsigned char>(p >> 24);
                }
                stb_compress_dxt_block(&out[(by * (SIDE / 4) + bx) * 8], rgba, 0, STB_DXT_NORMAL);
            }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (SIDE / 4) * (SIDE / 4));
}

const bool s_registered = [] {
    // Texel 250 to 274 crosses the window's right edge at 320: one strip each way.
    BenchRegister("CompassStrip/32x128/ours", OursMove, World(250, 250), World(274, 250), STRIP_BLOCKS);
    BenchRegister("CompassStrip/32x128/memcpy", MemcpyMove, STRIP_BLOCKS);
    BenchRegister("CompassRefill/128x128/ours", OursMove, World(100, 100), World(420, 420), WINDOW_BLOCKS);
    BenchRegister("CompassRefill/128x128/memcpy", MemcpyMove, WINDOW_BLOCKS);
    // Profile of a move (perf): the block copy into the wrapping window was most of it, its
    // per-block divisions for both sides' wrap (now stepped along each row: a refill went
    // from about 14 to 4 us); the rest is the new texture and material handed to the
    // renderer (allocation, handle and reference calls, the device's upload).
    const char* moveWork = "memcpy moves the strip's bytes in one run; a move copies them block by block into the "
                           "window that wraps at its edges, then hands the renderer a new texture of the whole window "
                           "and a new material";
    BenchNotSameWork("CompassStrip/32x128/memcpy", moveWork);
    BenchNotSameWork("CompassRefill/128x128/memcpy", moveWork);
    BenchRegister("CompassDxt1/512x512/ours", OursConvert);
    BenchRegister("CompassDxt1/512x512/stb_dxt", StbConvert);
    BenchNotSameWork("CompassDxt1/512x512",
                     "ours refines each block's endpoints one step at a time until the error is small: on this noisy "
                     "ground 7.25 palettes are matched per block, where stb_dxt matches at most 2 (3 in its high "
                     "quality) whatever the block (our blocks are fixed by that search); ours also reads the chunk "
                     "into a new image. Profile: matching 38 %, fit and refinement loop 20 %, palettes 16 %, "
                     "per-trial sums 11 %, block gathering 8 %. The same encoder beside stb_dxt on a smoother "
                     "image: DxtEncode");
    return true;
}();

}  // namespace
