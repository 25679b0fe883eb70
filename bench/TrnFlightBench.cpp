// The terrain along a flight on a counting back end: µs per frame of the per-frame update
// (camera tracking, task slices, installs) over a writer-made 8 × 8-chunk terrain of hills, at
// the lowest and highest work budgets, with the heap calls of a third pass over the flight
// after two passes of warm-up; µs per 1000 work units by step type, from slices of
// 1000 units along the same flight, each counted to the queue that is active as it starts
// (a slice that finishes a queue may begin the next); and the altitude under a small circle on the drawn mesh
// beside the full-resolution altitude, over the settled terrain (no reference library draws
// this terrain's level-of-detail mesh).
#include "BenchDrawCounter.h"
#include "BenchHeapCount.h"
#include "BenchRatio.h"
#include "BenchTerrain.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Map/Terrain/TrnTask.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTables.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnUpdate.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kChunks = 8;
constexpr uint32_t kFlightFrames = 600;

HGrDevice CountingDevice() {
    static HGrDevice s_device = [] {
        GrDevSetEntryTable(&kBenchCounting);
        HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        BenchCheck(device != nullptr, "counting device made");
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x2008000 | 0x1000000);
        return device;
    }();
    // Cases that run in between make devices of their own.
    GrDeviceSetDefault(s_device);
    return s_device;
}

CTerrain* MakeTerrain() {
    CountingDevice();
    CTerrain* terrain = BenchImportHills(kChunks);
    TrnSetViewDistance(terrain, 3.0f * TRN_CHUNK_DIST);
    return terrain;
}

// The camera at frame f of the flight: east across the map on a wave, 500 units up.
Coord3f FlightAt(const CTerrain* terrain, uint32_t f) {
    const float t = float(f % kFlightFrames) / float(kFlightFrames);
    const float cx = 1.0f + 6.0f * t, cy = 4.0f + 2.5f * std::sin(t * 6.2831853f);
    return {terrain->rect[0] + TRN_CHUNK_DIST * cx, terrain->rect[3] - TRN_CHUNK_DIST * cy, -500.0f};
}

// One frame per iteration along the flight; the first frame's jump (which builds the whole
// rectangle at once) runs before timing.
void Flight(benchmark::State& state) {
    CTerrain* terrain = MakeTerrain();
    TrnSetBudget(terrain, uint32_t(state.range(0)));
    uint32_t frame = 0;
    TrnUpdateFrame(terrain, FlightAt(terrain, frame), FlightAt(terrain, frame), 1);
    uint64_t installs = TrnGetInstallCount(terrain);
    for (auto _ : state) {
        ++frame;
        const Coord3f eye = FlightAt(terrain, frame);
        TrnUpdateFrame(terrain, eye, eye, 1);
    }
    state.counters["installs"] = double(TrnGetInstallCount(terrain) - installs);
    state.counters["frames"] = double(frame);
    TrnDestroy(terrain);
}

// Every frame of the flight tracks the camera, then runs slices of 1000 units (at most the
// lowest budget's worth) until the queues are dry.
void StepTypes(benchmark::State& state) {
    static const char* const kNames[TASKS] = {"build", "predecimate", "decimate", "light", "texture"};
    double seconds[TASKS] = {}, slices[TASKS] = {};
    for (auto _ : state) {
        CTerrain* terrain = MakeTerrain();
        double total = 0.0;
        for (uint32_t frame = 0; frame < kFlightFrames; ++frame) {
            const Coord3f eye = FlightAt(terrain, frame);
            TrnTrackCamera(terrain, eye, eye, 1);
            for (uint32_t slice = 0; slice < TRN_BUDGET_FACTORS[0]; ++slice) {
                TrnTaskNextKey(&terrain->taskMgr);
                const uint32_t queue = terrain->taskMgr.m_activeTask;
                const auto start = std::chrono::steady_clock::now();
                TrnRunTasks(terrain, 1);
                const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                total += spent;
                if (queue < TASKS) {
                    seconds[queue] += spent;
                    slices[queue] += 1.0;
                }
                if (!terrain->taskMgr.taskCount)
                    break;
            }
        }
        state.SetIterationTime(total);
        TrnDestroy(terrain);
    }
    for (uint32_t q = 0; q < TASKS; ++q)
        if (slices[q] > 0.0)
            state.counters[std::string(kNames[q]) + "_us_per_1000"] = 1e6 * seconds[q] / slices[q];
}

// Heap calls per frame over a pass of the flight once two passes have warmed the pools
// (the renderer's geosets for newly installed chunks included); with hover, the camera
// circles 300 units around the middle of one camera cell instead, so that the plan never
// changes.
void FlightAllocations(benchmark::State& state) {
    CTerrain* terrain = MakeTerrain();
    TrnSetBudget(terrain, uint32_t(state.range(0)));
    const bool hover = state.range(1) != 0;
    auto at = [&](uint32_t frame) {
        if (!hover)
            return FlightAt(terrain, frame);
        const float a = 6.2831853f * float(frame % kFlightFrames) / float(kFlightFrames);
        const Coord3f centre = {terrain->rect[0] + TRN_CHUNK_DIST * 4.25f, terrain->rect[3] - TRN_CHUNK_DIST * 4.25f,
                                -500.0f};
        return Coord3f{centre.x + 300.0f * std::cos(a), centre.y + 300.0f * std::sin(a), centre.z};
    };
    for (uint32_t frame = 0; frame < 2 * kFlightFrames; ++frame)
        TrnUpdateFrame(terrain, at(frame), at(frame), 1);
    int64_t allocs = -1;
    for (auto _ : state) {
        if (BenchHeap::COUNTED)
            BenchHeap::StartCounting();
        for (uint32_t frame = 0; frame < kFlightFrames; ++frame)
            TrnUpdateFrame(terrain, at(frame), at(frame), 1);
        if (BenchHeap::COUNTED) {
            BenchHeap::StopCounting();
            allocs = BenchHeap::s_allocs.load();
        }
    }
    state.counters["allocs_per_frame"] = allocs < 0 ? -1.0 : double(allocs) / kFlightFrames;
    TrnDestroy(terrain);
}

struct Settled {
    CTerrain* terrain = nullptr;
    std::vector<Coord3f> circles;
};

// The terrain settled around its middle, and circles of radius 1 to 60 within the active
// rectangle.
const Settled& SettledScene() {
    static const Settled s = [] {
        Settled out;
        out.terrain = MakeTerrain();
        const Coord3f eye = {out.terrain->rect[0] + TRN_CHUNK_DIST * 4.25f,
                             out.terrain->rect[3] - TRN_CHUNK_DIST * 4.25f, -500.0f};
        TrnUpdateFrame(out.terrain, eye, eye, 1);
        BenchCheck(out.terrain->taskMgr.taskCount == 0, "the terrain settles in its first frame");
        std::mt19937 random(11);
        std::uniform_real_distribution<float> place(-2.5f * TRN_CHUNK_DIST, 2.5f * TRN_CHUNK_DIST), radius(1.0f, 60.0f);
        for (int i = 0; i < 256; ++i)
            out.circles.push_back({eye.x + place(random), eye.y + place(random), radius(random)});
        return out;
    }();
    return s;
}

void MeshAltitude(benchmark::State& state) {
    const Settled& s = SettledScene();
    size_t i = 0;
    for (auto _ : state) {
        float altitude;
        benchmark::DoNotOptimize(TrnQueryMeshAltitude(s.terrain, s.circles[i], &altitude));
        i = (i + 1) % s.circles.size();
    }
}

void FullAltitude(benchmark::State& state) {
    const Settled& s = SettledScene();
    size_t i = 0;
    for (auto _ : state) {
        float altitude;
        benchmark::DoNotOptimize(TrnQueryAltitude(s.terrain, s.circles[i], &altitude, nullptr));
        i = (i + 1) % s.circles.size();
    }
}

const bool s_registered = [] {
    for (int budget : {0, 2})
        BenchRegister("TrnUpdateFrame/flight/ours", Flight)
            ->Arg(budget)
            ->Iterations(kFlightFrames)
            ->Unit(benchmark::kMicrosecond);
    BenchNotSameWork("TrnUpdateFrame/flight", "no reference library builds this terrain's chunks over frames");
    for (int budget : {0, 2})
        for (int hover : {0, 1})
            BenchRegister("TrnUpdateFrame/heap/ours", FlightAllocations)
                ->Args({budget, hover})
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    BenchNotSameWork("TrnUpdateFrame/heap", "counts heap calls per frame after warm-up");
    BenchRegister("TrnRunTasks/steps/ours", StepTypes)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    BenchNotSameWork("TrnRunTasks/steps", "no reference library runs this terrain's task steps");
    BenchRegister("TrnQueryMeshAltitude/ours", MeshAltitude);
    BenchRegister("TrnQueryMeshAltitude/full", FullAltitude);
    // "full" is our own full-resolution query over the same circles: another answer from other
    // data (the tiles under the disc), where the mesh query walks the drawn mesh's box tree and
    // then each leaf's triangle tree (box tests a quarter of its time, triangle tests a third).
    BenchNotSameWork("TrnQueryMeshAltitude/full",
                     "our own full-resolution altitude (TrnQueryAltitude), another answer: it tests the tiles under "
                     "the disc, the mesh query walks the drawn mesh's box and triangle trees");
    return true;
}();

}  // namespace
