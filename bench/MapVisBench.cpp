// The map's visibility from the camera on a 30-chunk map of rolling hills: the per-frame
// level build (frustum spans, both views' 400 rows and their mips) and the full update with
// a ray sweep to the 1596 perimeter blocks, against a naive test of every cell on its own
// (inside the frustum's span, then its centre's sight line from the eye checked against the
// ground every half block).
#include "BenchRatio.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"
#include "fakes/FakeMapWorld.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float kChunk = 3072.0f;
constexpr uint32_t kChunks = 30;
constexpr float kSide = kChunk * kChunks;
constexpr float kBlock = 192.0f;

// Rolling hills of 0 to 600 units (z points down), in vertex (96-unit) steps.
float Hill(uint32_t x, uint32_t y) {
    return -300.0f - 300.0f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.07f);
}

float GroundAt(float wx, float wy) {
    const float fx = wx / 96.0f, fy = (kSide - wy) / 96.0f;
    if (fx < 0 || fy < 0)
        return 0.0f;
    return std::min(Hill(uint32_t(fx), uint32_t(fy)), 0.0f);
}

const Coord3f kEyes[2] = {{kSide / 2 + 50, kSide / 2 + 50, -900}, {kSide / 2 + 250, kSide / 2 + 50, -900}};

// The map in a context of its own with the scripted neighbours, for one benchmark run.
struct Scene {
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    CMap map = CMap();  // value-initialised: every object pointer null

    Scene() {
        PropContextSet(context);
        FakeMapWorld& world = FakeMapWorldInstall();
        world.height = Hill;
        // The frustum: 200 cells ahead of the eye along +x, 100 to each side.
        const int32_t frustum[4] = {240, 140, 440, 340};
        std::copy(frustum, frustum + 4, world.frustum);
        const float rect[4] = {0, 0, kSide, kSide};
        std::copy(rect, rect + 4, map.parameters.rect);
        PropSet(PROP_ID_MAP, &map);
        MapVisReset();
    }
    ~Scene() {
        PropSet(PROP_ID_MAP, nullptr);
        MapVisReset();
        FakeMapWorldRemove();
        PropContextSet(previous);
        PropContextDestroy(context);
    }
};

// The naive test's count of visible cells of the window of the eye's last update.
uint32_t Naive(const Coord3f& eye, std::vector<uint8_t>* cells) {
    const Coord2i origin = MapVisGetOrigin();
    const float windowX = 96.0f * float(origin.x), windowY = kSide - 96.0f * float(origin.y);
    const int32_t firstRow = int32_t(std::lround(windowY / kBlock)) - int32_t(MAP_CY);
    std::vector<GrGridSpan> spans(MAP_CY);
    MapGetWorldOps()->cullRows(kBlock, firstRow, firstRow + int32_t(MAP_CY), spans.data());
    const int32_t firstColumn = int32_t(std::lround(windowX / kBlock));
    const float eyeZ = eye.z - 50.0f;
    uint32_t visible = 0;
    cells->assign(size_t(MAP_CX) * MAP_CY, 0);
    for (uint32_t r = 0; r < MAP_CY; ++r) {
        const GrGridSpan& span = spans[MAP_CY - 1 - r];
        for (uint32_t c = 0; c < MAP_CX; ++c) {
            const int32_t column = firstColumn + int32_t(c);
            if (column < span.first || column >= span.end)
                continue;
            const float x = windowX + kBlock * (float(c) + 0.5f), y = windowY - kBlock * (float(r) + 0.5f);
            const float dx = x - eye.x, dy = y - eye.y;
            const float length = std::sqrt(dx * dx + dy * dy);
            const uint32_t steps = uint32_t(length / (kBlock / 2));
            const float top = GroundAt(x, y);
            bool seen = true;
            for (uint32_t k = 1; k < steps && seen; ++k) {
                const float f = float(k) / float(steps);
                seen = eyeZ + (top - eyeZ) * f <= GroundAt(eye.x + dx * f, eye.y + dy * f);
            }
            (*cells)[r * MAP_CX + c] = seen;
            visible += seen;
        }
    }
    return visible;
}

// Both find cells in the frustum behind the hills and some hidden; the sweep, being
// conservative, hides no cell the naive test sees.
void Check() {
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    bool reflection = false;
    MapVisUpdate(kEyes[0], 0.0f, &reflection);
    std::vector<uint8_t> cells;
    const uint32_t naive = Naive(kEyes[0], &cells);
    const uint32_t* bits = MapGetVisBits(MAP_VIS_TYPE_NORMAL, 0, nullptr);
    uint32_t ours = 0, missed = 0;
    for (uint32_t r = 0; r < MAP_CY; ++r)
        for (uint32_t c = 0; c < MAP_CX; ++c) {
            const bool set = bits[r * MAP_CX_DWORDS + c / 32] >> (c % 32) & 1;
            ours += set;
            missed += cells[r * MAP_CX + c] && !set;
        }
    BenchCheck(naive > 1000 && naive < MAP_CX * MAP_CY / 2, "naive visibility sees part of the window");
    BenchCheck(ours >= naive && missed == 0, "the sweep hides no cell the naive test sees");
}

void BM_MapVisLevels(benchmark::State& state) {
    Scene scene;
    Check();
    bool reflection = false;
    MapVisUpdate(kEyes[0], 0.0f, &reflection);
    for (auto _ : state)
        benchmark::DoNotOptimize(MapVisUpdate(kEyes[0], 0.0f, &reflection));
}
BENCH_CASE(BM_MapVisLevels)->Name("MapVisFrame/ours");

void BM_MapVisSweep(benchmark::State& state) {
    Scene scene;
    Check();
    bool reflection = false;
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(MapVisUpdate(kEyes[++i & 1], 0.0f, &reflection));
}
BENCH_CASE(BM_MapVisSweep)->Name("MapVisSweep/ours");

void BM_MapVisNaive(benchmark::State& state) {
    Scene scene;
    Check();
    bool reflection = false;
    MapVisUpdate(kEyes[0], 0.0f, &reflection);  // the window the cells are counted in
    std::vector<uint8_t> cells;
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Naive(kEyes[++i & 1], &cells));
}
BENCH_CASE(BM_MapVisNaive)->Name("MapVisSweep/naive");

}  // namespace
