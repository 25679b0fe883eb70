// Frame broadcasts against a plain vector of callbacks (1,000 receivers; the figure per
// item is one delivery), and a full re-layout, a hit test and press dispatch over 1,000
// frames (a root child holding a grid of anchored children), with no baseline: layout and
// mouse input have no library to race. The render tick over 2,000 frames of a colour quad
// each, drawn to a back end that only counts draws: with the tree unchanged (the cached draw
// list and command program) and with every frame's content rebuilt each tick; no baseline
// either. The growth cases time creating N sibling frames and a render tick that rebuilds
// all N, for N from 1,000 to 16,000, and print the time per frame at each N and its
// growth per doubling (1.0: linear in the number of frames).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"

namespace {

constexpr uint32_t FRAMES = 1000;
constexpr uint32_t MSG = FRAME_UI_MSG + 7;

uint64_t s_delivered;

uintptr_t Receiver(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == MSG)
        s_delivered += *static_cast<uint32_t*>(data);
    return FrameCallBaseProc(hdr, data, result);
}

void OursBroadcast(benchmark::State& state) {
    FrameStartup();
    for (uint32_t i = 0; i < FRAMES; ++i)
        FrameRegisterBroadcast(FrameCreate(0, 0, 1, Receiver, nullptr, nullptr), MSG);
    uint32_t one = 1;
    s_delivered = 0;
    FrameBroadcast(MSG, &one, nullptr);
    BenchCheck(s_delivered == FRAMES, "a broadcast missed receivers");
    for (auto _ : state)
        FrameBroadcast(MSG, &one, nullptr);
    FrameShutdown();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * FRAMES);
}

void VectorBroadcast(benchmark::State& state) {
    std::vector<std::function<void(void*)>> receivers;
    for (uint32_t i = 0; i < FRAMES; ++i)
        receivers.emplace_back([](void* data) { s_delivered += *static_cast<uint32_t*>(data); });
    uint32_t one = 1;
    s_delivered = 0;
    for (auto& r : receivers)
        r(&one);
    BenchCheck(s_delivered == FRAMES, "the vector missed receivers");
    for (auto _ : state) {
        for (auto& r : receivers)
            r(&one);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * FRAMES);
}

void OursRelayout(benchmark::State& state) {
    FrameStartup();
    FrameId parent = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    FrameSetRect(parent, Coord2f{10, 10}, Coord2f{1000, 700});
    for (uint32_t i = 0; i + 1 < FRAMES; ++i) {
        FrameId child = FrameCreate(parent, 0, 2, nullptr, nullptr, nullptr);
        FrameSetRect(child, Coord2f{static_cast<float>(i % 40) * 25, static_cast<float>(i / 40) * 25}, Coord2f{20, 20});
    }
    FrameLayoutPass();
    FrameRect last;
    FrameGetOuterRect(FrameGetRelative(parent, FRAME_RELATION_CHILD_LAST, 0), &last);
    BenchCheck(last.x0 == 10 + 38 * 25 && last.y0 == 10 + 24 * 25, "the layout placed a frame wrongly");
    for (auto _ : state) {
        FrRectRelayoutAll();
        FrameLayoutPass();
    }
    FrameShutdown();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * FRAMES);
}

// ---- Render tick ----

constexpr uint32_t TICK_FRAMES = 2000;

uintptr_t QuadProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto& paint = *static_cast<const FramePaintMsg*>(data);
        FrameAddContentColor(hdr->frameId, paint.inner, 0xFF406080, 0, 1, nullptr);
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The tree on a counting device: a parent holding a grid of quads.
struct TickScene {
    std::optional<BenchFrameDevice> device;
    std::vector<FrameId> frames;
};

// The grid: frames quads of size, columns to a row, one every cell.
struct TickGrid {
    uint32_t frames;
    uint32_t columns;
    Coord2f cell;
    Coord2f size;
};

constexpr TickGrid TICK_GRID = {TICK_FRAMES, 50, {20, 20}, {18, 18}};

void TickStartup(TickScene* scene, const TickGrid& grid = TICK_GRID) {
    scene->device.emplace();
    FrameId parent = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    FrameSetRect(parent, Coord2f{0, 0}, Coord2f{1000, 800});
    for (uint32_t i = 0; i < grid.frames; ++i) {
        FrameId child = FrameCreate(parent, 0, 2, QuadProc, nullptr, nullptr);
        FrameSetRect(child,
                     Coord2f{static_cast<float>(i % grid.columns) * grid.cell.x,
                             static_cast<float>(i / grid.columns) * grid.cell.y},
                     grid.size);
        scene->frames.push_back(child);
    }
}

void Tick() {
    uint32_t result[2] = {};
    FrTickUpdate(16);
    FrTickRender(result);
}

void TickShutdown(TickScene* scene) {
    scene->device.reset();
}

void OursRenderTick(benchmark::State& state, bool rebuild) {
    TickScene scene;
    TickStartup(&scene);
    Tick();
    g_benchDraws = 0;
    Tick();
    BenchCheck(g_benchDraws == TICK_FRAMES, "a render tick did not draw every frame");
    for (auto _ : state) {
        if (rebuild)
            for (FrameId id : scene.frames)
                FrameInvalidate(id);
        Tick();
    }
    TickShutdown(&scene);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * TICK_FRAMES);
}

void OursRenderTickUnchanged(benchmark::State& state) {
    OursRenderTick(state, false);
}

void OursRenderTickRebuilt(benchmark::State& state) {
    OursRenderTick(state, true);
}

// ---- Growth with the number of frames ----

constexpr uint32_t GROWTH_SIZES[] = {1000, 2000, 4000, 8000, 16000};

// The thread's CPU time: the work is single-threaded, and the machine may be shared.
double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Nanoseconds per frame at each size, over every run of the case.
std::map<uint32_t, std::vector<double>>& GrowthFigures(bool tick) {
    static std::map<uint32_t, std::vector<double>> s_create, s_tick;
    return tick ? s_tick : s_create;
}

double CreateSeconds(uint32_t frames) {
    FrameStartup();
    FrameId parent = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    const double start = ThreadSeconds();
    for (uint32_t i = 0; i < frames; ++i)
        FrameCreate(parent, 0, 2, nullptr, nullptr, nullptr);
    const double seconds = ThreadSeconds() - start;
    BenchCheck(FrameGetRelative(parent, FRAME_RELATION_DEPTH_LAST, 0) ==
                   FrameGetRelative(parent, FRAME_RELATION_CHILD_LAST, 0),
               "frames of one depth keep their creation order");
    FrameShutdown();
    return seconds;
}

double RebuiltTickSeconds(uint32_t frames) {
    // Up to 16,000 quads in the parent: 160 columns of 6 x 8.
    TickScene scene;
    TickStartup(&scene, TickGrid{frames, 160, {6, 8}, {5, 7}});
    Tick();
    g_benchDraws = 0;
    for (FrameId id : scene.frames)
        FrameInvalidate(id);
    const double start = ThreadSeconds();
    Tick();
    const double seconds = ThreadSeconds() - start;
    BenchCheck(g_benchDraws == frames, "a rebuilt tick did not draw every frame");
    TickShutdown(&scene);
    return seconds;
}

// Each iteration measures every size once; the case's time is the sum (thread CPU time), and its counters
// the time per frame at 1,000 and 16,000 and the growth per doubling between them.
void OursGrowth(benchmark::State& state, bool tick) {
    std::map<uint32_t, std::vector<double>>& figures = GrowthFigures(tick);
    for (auto _ : state) {
        double total = 0;
        for (uint32_t frames : GROWTH_SIZES) {
            const double seconds = tick ? RebuiltTickSeconds(frames) : CreateSeconds(frames);
            figures[frames].push_back(seconds * 1e9 / frames);
            total += seconds;
        }
        state.SetIterationTime(total);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double first = median(figures[GROWTH_SIZES[0]]);
    const double last = median(figures[GROWTH_SIZES[std::size(GROWTH_SIZES) - 1]]);
    state.counters["ns_per_frame_1k"] = first;
    state.counters["ns_per_frame_16k"] = last;
    state.counters["growth_per_doubling"] = std::pow(last / first, 1.0 / (std::size(GROWTH_SIZES) - 1));
}

void OursCreateGrowth(benchmark::State& state) {
    OursGrowth(state, false);
}

void OursRebuiltTickGrowth(benchmark::State& state) {
    OursGrowth(state, true);
}

// Hit testing and press dispatch over 1,000 frames: a grid of 40 x 25 frames of the
// recording kind; a hit test finds the frame under a point at the back of the draw list,
// a press is a button-down and button-up pair on it (an item is one event).
uint64_t s_presses;

uintptr_t Clickable(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_MOUSE_DOWN)
        ++s_presses;
    return FrameCallBaseProc(hdr, data, result);
}

// The grid; the first child (drawn first, tested last) is at (10, 10).
FrameId MakeGrid() {
    FrameStartup();
    FrameId parent = FrameCreate(0, 0, 1, nullptr, nullptr, nullptr);
    FrameSetRect(parent, Coord2f{10, 10}, Coord2f{1000, 700});
    FrameId first = 0;
    for (uint32_t i = 0; i + 1 < FRAMES; ++i) {
        FrameId child = FrameCreate(parent, 0, 2, Clickable, nullptr, nullptr);
        FrameSetRect(child, Coord2f{static_cast<float>(i % 40) * 25, static_cast<float>(i / 40) * 25}, Coord2f{20, 20});
        if (!first)
            first = child;
    }
    FrameLayoutPass();
    return first;
}

EvtMouseRecord MouseAt(uint32_t button, Coord2f point, uint32_t mask) {
    Coord2f screen = FrameGetScreenSize();
    return EvtMouseRecord{button, 0, point.x / screen.x, point.y / screen.y, mask, 0};
}

void OursHitTest(benchmark::State& state) {
    FrameId first = MakeGrid();
    Coord2f point{15, 15};
    uint32_t element = 0;
    Frame* hit = FrHitTestDrawn(point, FRAME_MOUSE_LEFT, FrMouseFlagsOf, &element);
    BenchCheck(hit && hit->msg.m_id == first && element == 1, "the hit test missed the frame");
    for (auto _ : state) {
        benchmark::DoNotOptimize(FrHitTestDrawn(point, FRAME_MOUSE_LEFT, FrMouseFlagsOf, &element));
    }
    FrameShutdown();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void OursPress(benchmark::State& state) {
    MakeGrid();
    Coord2f point{15, 15};
    s_presses = 0;
    FrMouseOnMove(MouseAt(EVT_BUTTON_MOVE, point, 0));
    FrMouseOnButtonDown(MouseAt(0, point, 1));
    FrMouseOnButtonUp(MouseAt(0, point, 0));
    BenchCheck(s_presses == 1, "the press did not reach the frame");
    for (auto _ : state) {
        FrMouseOnButtonDown(MouseAt(0, point, 1));
        FrMouseOnButtonUp(MouseAt(0, point, 0));
    }
    FrameShutdown();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}

const bool s_registered = [] {
    BenchRegister("FrameBroadcast/ours", OursBroadcast);
    BenchRegister("FrameBroadcast/vector_function", VectorBroadcast);
    BenchRegister("FrameRelayout/ours", OursRelayout);
    BenchRegister("FrameRenderTick/ours_unchanged", OursRenderTickUnchanged)
        ->Unit(benchmark::kMicrosecond);
    BenchRegister("FrameRenderTick/ours_rebuilt", OursRenderTickRebuilt)->Unit(benchmark::kMicrosecond);
    BenchRegister("FrameGrowth/create/ours", OursCreateGrowth)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    BenchRegister("FrameGrowth/rebuilt_tick/ours", OursRebuiltTickGrowth)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    BenchRegister("FrameHitTest/ours", OursHitTest);
    BenchRegister("FramePress/ours", OursPress);
    BenchNotSameWork("FrameBroadcast", "items are deliveries; the baseline has no re-entrancy or registration order");
    return true;
}();

}  // namespace
