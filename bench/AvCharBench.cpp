// The character views of 200 characters on the default map. The queues: every frame each
// character queues a damage action, the damage it does to its neighbour (an effect bound
// to that action) and an attack stop, and the frame schedules, parks, releases and applies
// them all. Items per second count actions and effects; "allocs/frame" is the heap calls
// of one steady frame after the pools have grown (the target is 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "BenchCharModel.h"
#include "BenchCharWorld.h"
#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "BenchHeapCount.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"
#include "fakes/FakeMap.h"
#include "fakes/FakeMapWorld.h"
#include "fakes/NullCharComposites.h"

namespace {

constexpr uint32_t kChars = 200;
constexpr uint32_t kItemsPerChar = 3;  // two actions and one effect

// 200 characters with views standing in rows, made in a context of their own.
struct World : BenchCharWorld {
    explicit World(const AvCharCompositeOps* composites = &NullCharComposites::kOps)
        : BenchCharWorld(kChars, 20, 100.0f, composites) {}
    // One frame of fighting: every character strikes its neighbour.
    static void Frame() {
        for (uint32_t id = 1; id <= kChars; ++id) {
            AvCharOnEvent1(id);
            AvCharOnFloat16(id % kChars + 1, id, -0.0001f, 0, 0);
            AvCharOnEvent3(id);
        }
        AvUpdate(1.0f / 30.0f);
    }
};

void CharQueues(benchmark::State& state) {
    World world;
    // The pools grow over the first frames; after that a frame allocates nothing.
    for (int i = 0; i < 10; ++i)
        World::Frame();
    int64_t allocs = -1;
    if (BenchHeap::COUNTED) {
        BenchHeap::StartCounting();
        World::Frame();
        BenchHeap::StopCounting();
        allocs = BenchHeap::s_allocs.load();
    }
    for (auto _ : state)
        World::Frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kChars * kItemsPerChar);
    state.counters["allocs/frame"] = double(allocs);
}
BENCH_CASE(CharQueues)->Name("AvCharQueues/ours")->Unit(benchmark::kMicrosecond);

// Every character walking or running back and forth, its view choosing its animation and
// its models collected: one frame of the agents, the views and the collection.
void Animate(benchmark::State& state, const AvCharCompositeOps* composites) {
    World world(composites);
    const auto* view = static_cast<IAgentView::CViewChar*>(AvCharFind(1));
    BenchCheck(view && (composites == &NullCharComposites::kOps || view->m_model), "AvChar: the views have models");
    AvModelList models;
    uint32_t token = 0;
    uint32_t frame = 0;
    uint64_t collected = 0;
    const auto step = [&] {
        if (frame++ % 60 == 0) {
            ++token;
            for (uint32_t id = 1; id <= kChars; ++id) {
                AgentPoint at;
                AgentGetPosition(&at, id);
                at.x += (token & 1) ? 400.0f : -400.0f;
                AgentMoveTo(id, at, id % 2 ? 0.4f : 1.0f, 0, token);
            }
        }
        AgentUpdate(33);
        AvUpdate(1.0f / 30.0f);
        uint32_t first = 0, count = 0;
        AvCollectModels(1.0f / 30.0f, &models, &first, &count);
        collected += models.Count();
        for (HandleRec* model : models)
            HandleClose(model);
        models.SetCount(models.Alloc(), 0);
    };
    for (int i = 0; i < 10; ++i)
        step();
    collected = 0;
    for (auto _ : state)
        step();
    state.SetItemsProcessed(int64_t(state.iterations()) * kChars);
    state.counters["models/frame"] = double(collected) / double(std::max<int64_t>(state.iterations(), 1));
}

void CharAnimate(benchmark::State& state) {
    Animate(state, &NullCharComposites::kOps);
}
BENCH_CASE(CharAnimate)->Name("AvCharAnimate/ours")->Unit(benchmark::kMicrosecond);

void CharAnimateModels(benchmark::State& state) {
    if (BenchCharModel::s_file.empty())
        BenchCharModel::s_file = BenchCharModel::Store();
    AvSetCharQueries(&BenchCharModel::kQueries);
    Animate(state, &BenchCharModel::kComposites);
    AvSetCharQueries(nullptr);
}
BENCH_CASE(CharAnimateModels)->Name("AvCharAnimateModels/ours")->Unit(benchmark::kMicrosecond);

}  // namespace
