// The character views of 200 characters on the default map. The queues: every frame each
// character queues a damage action, the damage it does to its neighbour (an effect bound
// to that action) and an attack stop, and the frame schedules, parks, releases and applies
// them all. Items per second count actions and effects; "allocs/frame" is the heap calls
// of one steady frame after the pools have grown (the target is 0).
#include <benchmark/benchmark.h>

#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "BenchDrawCounter.h"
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

void Factory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc* func, void** param, float*, uint32_t*) {
    *func = [](const AgentNotify*) {};
    *param = nullptr;
}

// 200 characters with views standing in rows, made in a context of their own.
struct World {
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    HGrDevice device = nullptr;

    World() {
        PropContextSet(context);
        // Collected models are placed through the default device; a counting back end
        // keeps the figures to the views' own work.
        GrDevSetEntryTable(&kBenchCounting);
        device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        FakeMapInstall();
        FakeMapWorldInstall();
        MapLoad(u"(null)", nullptr, nullptr);
        MapVisSetAllVisible();  // as the map's first update leaves it: every cell in sight
        AgentSetWorldBounds(-3072, -3072, 3072, 3072);
        AgentRegisterDef(KS_AGENTDEF_CHAR, Factory);
        for (uint32_t id = 1; id <= kChars; ++id) {
            AgentCreateParams p{};
            p.agentId = id;
            p.agentDef = KS_AGENTDEF_CHAR;
            p.point = {float(id % 20) * 100.0f - 1000.0f, float(id / 20) * 100.0f - 1000.0f, 0, 0};
            p.facing[0] = 1;
            p.maxSpeed = 300;
            p.moveSpeed = 1;
            p.boundingRadius = 20;
            p.targetPoint = p.segmentPoint = AGENT_INVALID_POSITION;
            AgAgentCreate(p);
        }
        AgentUpdate(0);
        AvCharSetCompositeOps(&NullCharComposites::kOps);
        // Idle and variety draws come from the context's generator.
        PropSet(PROP_ID_RANDOM, RandContextCreate());
        AvInitAll();
        for (uint32_t id = 1; id <= kChars; ++id) {
            AvCreateCharView(id, 0x20000001);
            AvCharOnEvent41(id, AV_CHAR_STAT_HEALTH, 1000);
        }
    }
    ~World() {
        AvShutdownAll();
        RandContextDestroy(PropGet(PROP_ID_RANDOM));
        PropSet(PROP_ID_RANDOM, nullptr);
        AvCharSetCompositeOps(nullptr);
        MapUnload();
        FakeMapWorldRemove();
        FakeMapRemove();
        HandleClose(device);
        GrDevShutdown();
        GrDevSetEntryTable(nullptr);
        PropContextSet(previous);
        PropContextDestroy(context);
    }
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
BENCHMARK(CharQueues)->Name("AvCharQueues/ours")->Unit(benchmark::kMicrosecond);

// Every character walking or running back and forth, its view choosing its animation and
// its models collected: one frame of the agents, the views and the collection.
void CharAnimate(benchmark::State& state) {
    World world;
    AvModelList models;
    uint32_t token = 0;
    uint32_t frame = 0;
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
        for (HandleRec* model : models)
            HandleClose(model);
        models.SetCount(models.Alloc(), 0);
    };
    for (int i = 0; i < 10; ++i)
        step();
    for (auto _ : state)
        step();
    state.SetItemsProcessed(int64_t(state.iterations()) * kChars);
}
BENCHMARK(CharAnimate)->Name("AvCharAnimate/ours")->Unit(benchmark::kMicrosecond);

}  // namespace
