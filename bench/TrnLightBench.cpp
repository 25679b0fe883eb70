// The terrain's light textures and chunk materials, and the ground-cover sprite atlas:
// milliseconds per light texture by texture level (phases 1 and 2: shadow unpacking, tile
// shading and the DXT5 encoding of every level), per phase 5 (textures and material of a
// chunk, on a counting back end), and packing 500 sprites beside stb_rect_pack.
#include <benchmark/benchmark.h>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnCodec.h"
#include "Engine/Map/Terrain/TrnTask.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTexLight.h"
#include "Engine/Map/Terrain/TrnTexMaterial.h"
#include "Engine/Map/Zones/ZnInternal.h"

namespace {

// A one-chunk terrain of hilly intensities and scattered shadow, with one texture task.
struct Scene {
    CTerrain* terrain = nullptr;
    // Points at the task inside the terrain's own queue. The cases set its phase by hand to replay
    // a chosen part of the work.
    ITerrain::TextureTask* task = nullptr;
    // The terrain's shadow store holds a raw pointer into this buffer, so it must not be resized
    // or freed while the terrain is in use.
    std::vector<uint8_t> runs;
    HGrDevice device = nullptr;
};

// Builds the scene on the first call and hands the same one to every case, so changes to the
// chunk, the task and the texture state carry over from case to case. It is never deleted, which
// keeps the terrain and device alive until the process ends.
Scene& TheScene() {
    static Scene* s_scene = [] {
        auto* s = new Scene;
        MapParams params{};
        params.rect[2] = params.rect[3] = 3072.0f;
        s->terrain = TrnCreateTerrain(&params, 0);
        // A fixed seed gives the same intensities and shadow in every run, so timings can be
        // compared between runs.
        std::mt19937 rng(7);
        // The bounds are inclusive, so 33 × 33 points are written, each from 120 to 239.
        for (uint32_t y = 0; y <= 32; ++y)
            for (uint32_t x = 0; x <= 32; ++x)
                *s->terrain->mapMgr.intensityMap.At(x, y) = uint8_t(120 + rng() % 120);
        // The bitmap is a pattern of blocks 20 rows high and 5 bytes wide. A block is random where
        // its row and column numbers add up to a multiple of 3, and clear otherwise: block row 1,
        // column 2 is random, block row 0, column 1 is clear.
        std::vector<uint8_t> bitmap(TRN_SHADOW_BYTES);
        for (size_t i = 0; i < bitmap.size(); ++i)
            bitmap[i] = (i / TRN_SHADOW_STRIDE / 20 + i % TRN_SHADOW_STRIDE / 5) % 3 ? 0 : uint8_t(rng());
        s->runs.assign(TRN_SHADOW_BYTES * 2, 0);
        uint32_t n = TrnShadowCompress(bitmap.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_BITS,
                                       uint32_t(s->runs.size()), s->runs.data());
        BenchCheck(n != 0, "shadow runs written");
        // Replaces the count and the run pointer but keeps the summary the entry already had.
        s->terrain->mapMgr.shadowStore.entries[0] = {n, s->runs.data(),
                                                      s->terrain->mapMgr.shadowStore.entries[0].summary};
        // The cases use the result of TrnChunkFind without a null test, so the chunk at {0, 0} has
        // to exist before they run.
        TrnChunkGet(&s->terrain->chunkMgr, {0, 0});
        TrnTaskAdd(&s->terrain->taskMgr, TASK_TEXTURE, 1, {0, 0});
        // This scene adds only one texture task, so the head of that queue is the one just added.
        s->task = reinterpret_cast<ITerrain::TextureTask*>(TrnTaskHead(&s->terrain->taskMgr, TASK_TEXTURE));
        // Installed before the device is created, so that the device is made over the counting
        // back end.
        GrDevSetEntryTable(&kBenchCounting);
        s->device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        BenchCheck(s->device != nullptr, "counting device made");
        GrDeviceSetMode(s->device, GR_MODE_WINDOWED);
        GrDeviceSetMetric(s->device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x2008000 | 0x1000000);
        return s;
    }();
    // Cases that run in between make devices of their own.
    GrDeviceSetDefault(s_scene->device);
    return *s_scene;
}

// Phases 1 and 2 of the chunk at a texture level; the light map is left for the caller.
void LightTexture(Scene& s, uint32_t level) {
    TrnChunkFind(s.terrain, {0, 0})->texLevel = int32_t(level);
    // Winding the phase back to 1 lets the same task and chunk be shaded again on every pass.
    s.task->phase = 1;
    int32_t allowance = 1000;
    TrnTexShadowStep(&s.terrain->tex, s.terrain, &allowance);
    // The allowance is passed by address and refilled before each step, so the work is never cut
    // short by a spent budget. The loop ends when a step moves the task out of phase 2.
    while (s.task->phase == 2) {
        allowance = 1000;
        TrnTexLightStep(&s.terrain->tex, s.terrain, &allowance);
    }
}

void LightTextureCase(benchmark::State& state, uint32_t level) {
    Scene& s = TheScene();
    LightTexture(s, level);
    // One untimed pass confirms that the phases end at 3 with a light map in place. That map is
    // then dropped, as each timed pass must also do before the next.
    BenchCheck(s.terrain->tex.m_lightMap != nullptr && s.task->phase == 3, "light texture encoded");
    TrnTexAbandon(&s.terrain->tex);
    for (auto _ : state) {
        LightTexture(s, level);
        // Dropping the light map is housekeeping between passes, so it stays out of the timing.
        state.PauseTiming();
        TrnTexAbandon(&s.terrain->tex);
        state.ResumeTiming();
    }
}

void FinishCase(benchmark::State& state, uint32_t level) {
    Scene& s = TheScene();
    for (auto _ : state) {
        state.PauseTiming();
        CTrnChunk* chunk = TrnChunkFind(s.terrain, {0, 0});
        chunk->texLevel = int32_t(level);
        // Stands in for the earlier phases by making the two images phase 5 works from. At level 0
        // the light map is 256 × 256 and the low-resolution buffer 1024 × 1024; at level 3 they
        // are 32 × 32 and 128 × 128.
        uint32_t d = 1024u >> level;
        s.terrain->tex.m_lightMap = GrImageAlloc(GR_FORMAT_DXT5, {d / 4, d / 4}, 0, nullptr);
        s.terrain->tex.m_loResBuffer = GrImageAlloc(GR_FORMAT_DXT1, {d, d}, 0, nullptr);
        s.task->phase = 5;
        state.ResumeTiming();
        int32_t allowance = 2000;
        bool ran = TrnTexFinishLo(&s.terrain->tex, s.terrain, &allowance);
        benchmark::DoNotOptimize(ran);
        state.PauseTiming();
        // Checked on every pass with the clock stopped: one call has to finish the chunk within
        // its allowance.
        BenchCheck(ran && chunk->pendingMaterial && chunk->lightTexture, "chunk finished");
        state.ResumeTiming();
    }
}

// 500 sprite textures of the packable sizes, most of them small.
const std::vector<Coord2u>& Sprites() {
    static const std::vector<Coord2u> sizes = [] {
        std::mt19937 rng(11);
        std::vector<Coord2u> out;
        for (uint32_t i = 0; i < 500; ++i) {
            // The two remainders add up to 0 to 10, with the ends rarer than the middle.
            uint32_t c = std::min(uint32_t(rng() % 8 + rng() % 4), 10u);
            // Each step of c doubles the area, by turns in width and height: 0 gives 8 × 8, 1
            // gives 16 × 8, 2 gives 16 × 16 and 10 gives 256 × 256.
            out.push_back({8u << ((c + 1) / 2), 8u << (c / 2)});
        }
        return out;
    }();
    return sizes;
}

void PackOurs(benchmark::State& state) {
    const std::vector<Coord2u>& sizes = Sprites();
    std::vector<Coord2u> places(sizes.size());
    Coord2u atlas;
    ZnAtlasPack(uint32_t(sizes.size()), sizes.data(), places.data(), &atlas);
    uint64_t area = 0;
    for (const Coord2u& s : sizes)
        area += uint64_t(s.x) * s.y;
    // The atlas must hold at least the summed area of the sprites and stay within 2048 a side. The
    // products are taken in 64 bits.
    BenchCheck(atlas.x * uint64_t(atlas.y) >= area && atlas.x <= 2048 && atlas.y <= 2048, "sprites packed");
    for (auto _ : state) {
        ZnAtlasPack(uint32_t(sizes.size()), sizes.data(), places.data(), &atlas);
        benchmark::DoNotOptimize(places.data());
    }
}

// stb_rect_pack into the atlas size ours chose.
void PackStb(benchmark::State& state) {
    const std::vector<Coord2u>& sizes = Sprites();
    std::vector<Coord2u> places(sizes.size());
    Coord2u atlas;
    ZnAtlasPack(uint32_t(sizes.size()), sizes.data(), places.data(), &atlas);
    // With as many nodes as the atlas is wide, stb_rect_pack need not round sprite widths up to a
    // coarser step.
    std::vector<stbrp_node> nodes(atlas.x);
    std::vector<stbrp_rect> rects(sizes.size());
    auto pack = [&] {
        // Packing writes positions and flags into the rectangles and uses up the context's free
        // space, so both are set up again on each call and that setup is part of the timed work.
        for (size_t i = 0; i < sizes.size(); ++i)
            rects[i] = {int(i), int(sizes[i].x), int(sizes[i].y), 0, 0, 0};
        stbrp_context context;
        stbrp_init_target(&context, int(atlas.x), int(atlas.y), nodes.data(), int(nodes.size()));
        return stbrp_pack_rects(&context, rects.data(), int(rects.size()));
    };
    // stbrp_pack_rects returns 1 only when every rectangle found a place, so both packers are
    // known to fit the same atlas.
    BenchCheck(pack() == 1, "stb_rect_pack packs the sprites into the same atlas");
    for (auto _ : state)
        benchmark::DoNotOptimize(pack());
}

const bool s_registered = [] {
    // Levels 0 to 3 each get a shading case and a finishing case, and name is reused for the
    // second.
    for (uint32_t level = 0; level < 4; ++level) {
        std::string name = "TrnTexLight/level" + std::to_string(level);
        BenchRegister((name + "/ours").c_str(), LightTextureCase, level)
            ->Unit(benchmark::kMillisecond);
        BenchNotSameWork(name, "no reference library shades terrain light textures");
        name = "TrnTexFinishLo/level" + std::to_string(level);
        BenchRegister((name + "/ours").c_str(), FinishCase, level)->Unit(benchmark::kMillisecond);
        BenchNotSameWork(name, "no reference library makes terrain chunk materials");
    }
    BenchRegister("ZnAtlasPack/ours", PackOurs);
    BenchRegister("ZnAtlasPack/stb_rect_pack", PackStb);
    return true;
}();

}  // namespace
