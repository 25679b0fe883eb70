// The effect monitor's sort: 200 effect icons arriving one by one, each sorted into its group
// (mission, morale, counter, upkeeps, the nine grouped skill types, other types, unassigned)
// by the monitor itself, beside std::stable_sort of the same 200 records by group. The icons
// are the bench's own frames under a real monitor, their group preset as the monitor keeps
// it (our skill table has too few typed rows to spread 200 effects over the groups); those of
// the unassigned group go through the monitor's own group lookup. Ours is timed over the
// monitor's handling of each arrival only (the frames' creation is not counted); both end in
// the same order, stable within a group.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "BenchRatio.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/Game/GmEffect.h"

namespace {

constexpr uint32_t ICONS = 200;
constexpr uint32_t GROUPS = GM_EFFECT_GROUP_UNASSIGNED + 1;

struct Icon {
    int32_t code;
    uint32_t group;
};

// Arrival order: skills 1..200 (untyped in the table, so the unassigned ones stay there),
// groups drawn at random over all fifteen.
const std::vector<Icon>& Arrivals() {
    static const std::vector<Icon> icons = [] {
        std::mt19937 random(171);
        std::vector<Icon> out;
        for (uint32_t i = 0; i < ICONS; ++i) {
            const uint32_t group = static_cast<uint32_t>(random() % GROUPS);
            out.push_back({CTL_EFFECT_SKILL_FIRST + static_cast<int32_t>(i + 1), group});
        }
        return out;
    }();
    return icons;
}

std::vector<Icon> StableSorted() {
    std::vector<Icon> want = Arrivals();
    std::stable_sort(want.begin(), want.end(), [](const Icon& a, const Icon& b) { return a.group < b.group; });
    return want;
}

uintptr_t IconProc(const FrameMsgHdr*, void*, void*) {
    return 0;
}

// Adds the icons to the monitor in arrival order; the seconds its sorting took.
double SortIn(FrameId monitor) {
    std::chrono::steady_clock::duration spent{};
    for (const Icon& icon : Arrivals()) {
        const FrameId frame = FrameCreate(monitor, 0, icon.code, IconProc, nullptr, nullptr);
        FrameSetUserData(frame, icon.group);
        const auto start = std::chrono::steady_clock::now();
        FrameNotifyParent(frame, GM_EFFECT_NOTIFY_ACTIVATE, nullptr, nullptr);
        spent += std::chrono::steady_clock::now() - start;
    }
    return std::chrono::duration<double>(spent).count();
}

std::vector<Icon> Order(FrameId monitor) {
    std::vector<Icon> out;
    for (FrameId c = FrameGetRelative(monitor, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(monitor, FRAME_RELATION_CHILD_NEXT, c))
        out.push_back({FrameGetChildCode(c), FrameGetUserData(c)});
    return out;
}

bool Same(const std::vector<Icon>& a, const std::vector<Icon>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Icon& x, const Icon& y) { return x.code == y.code && x.group == y.group; });
}

void Ours(benchmark::State& state) {
    FrameStartup();
    const FrameId monitor = FrameCreate(0, 0, 1, GmEffectProc, nullptr, nullptr);
    SortIn(monitor);
    const bool sorted = Same(Order(monitor), StableSorted());
    FrameDestroyChildren(monitor);
    FrameReleaseIds();
    if (!sorted)
        FrameShutdown();
    BenchCheck(sorted, "EffectIconSort: the monitor's order is the stable order by group");
    for (auto _ : state) {
        state.SetIterationTime(SortIn(monitor));
        FrameDestroyChildren(monitor);
        FrameReleaseIds();
    }
    FrameShutdown();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ICONS);
}

void StdStableSort(benchmark::State& state) {
    const std::vector<Icon> want = StableSorted();
    std::vector<Icon> icons;
    for (auto _ : state) {
        icons = Arrivals();
        std::stable_sort(icons.begin(), icons.end(), [](const Icon& a, const Icon& b) { return a.group < b.group; });
        benchmark::DoNotOptimize(icons.data());
    }
    BenchCheck(Same(icons, want), "EffectIconSort: std::stable_sort's order");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ICONS);
}

const bool s_registered = [] {
    BenchRegister("EffectIconSort/200/ours", Ours)->UseManualTime()->Unit(benchmark::kMicrosecond);
    BenchRegister("EffectIconSort/200/std_stable_sort", StdStableSort)->Unit(benchmark::kMicrosecond);
    BenchNotSameWork("EffectIconSort/200/std_stable_sort",
                     "ours: the monitor's own time over 200 arrivals, each placed as it comes (before the first "
                     "icon of a greater group: a walk over its frames, a move in the frame order, an animation "
                     "message, a depth change); the reference sorts a vector of the same records once");
    return true;
}();

}  // namespace
