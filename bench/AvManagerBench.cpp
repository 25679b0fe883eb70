// The agent-view manager's per-frame work over 500 views spread on the default map: the
// update (every agent moved a little), the model collection (the visibility query over the
// partition, then each visible view) and a mouse pick; each beside a brute-force pass that
// does the same without the partition (every view updated, collected or ray-tested); and
// the automatic target's scoring from the view agent at the centre. Time per call is one
// frame's work in µs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "AgentView/AvApi.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvSelect.h"
#include "BenchArchive.h"
#include "BenchRatio.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Map/MapVis.h"
#include "fakes/FakeMap.h"
#include "fakes/FakeMapWorld.h"

namespace {

constexpr uint32_t kViews = 500;
constexpr float kPi = 3.14159265f;

// A view without models: its cylinder is the placeholder's (radius 36, height 72).
class CBenchView : public IAgentView::CView {
public:
    CBenchView(uint32_t agentId, uint32_t viewType) : CView(agentId, viewType) {
        m_bounds[1][0] = 36.0f;
        m_bounds[1][1] = 72.0f;
    }
    int CollectModels(int culled, float, AvModelList*) override {
        m_culled = culled;
        UpdateFade();
        return 0;
    }
    int m_culled = 0;
};

void Factory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc* func, void** param, float*, uint32_t*) {
    *func = [](const AgentNotify*) {};
    *param = nullptr;
}

// 500 agents with views on the default map (6144 units square), the camera at one corner;
// made for each benchmark in a context of its own and taken down after it.
struct World {
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    std::vector<CBenchView*> views;
    float step = 2.0f;
    HGrDevice device = nullptr;

    explicit World(uint32_t viewType = AV_TYPE_GADGET) {
        PropContextSet(context);
        // The views ask the default device for its settings: a device of the world's own, not
        // one an earlier case left as the default (or none).
        device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        if (!device) {
            PropContextSet(previous);
            PropContextDestroy(context);
            BenchCheck(false, "AvManager: the counting device is made");
        }
        GrDeviceSetDefault(device);
        FakeMapInstall();
        FakeMapWorldInstall();
        MapLoad(u"(null)", nullptr, nullptr);
        // The partition reads the map's visibility bits, which no update of this world makes:
        // as the map's first update leaves them (every cell in sight), not as an earlier case
        // left them, nor empty in a fresh process (nothing in sight).
        MapVisSetAllVisible();
        AgentSetWorldBounds(-3072, -3072, 3072, 3072);
        AgentRegisterDef(KS_AGENTDEF_CHAR, Factory);
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> at(-3000.0f, 3000.0f);
        for (uint32_t id = 1; id <= kViews; ++id) {
            AgentCreateParams p{};
            p.agentId = id;
            p.agentDef = KS_AGENTDEF_CHAR;
            p.point = {at(rng), at(rng), 0, 0};
            p.facing[0] = 1;
            p.maxSpeed = 300;
            p.moveSpeed = 1;
            p.boundingRadius = 20;
            p.targetPoint = p.segmentPoint = AGENT_INVALID_POSITION;
            AgAgentCreate(p);
        }
        AgentUpdate(0);
        AvInitAll();
        for (uint32_t id = 1; id <= kViews; ++id) {
            views.push_back(new CBenchView(id, viewType));
            ManagerAdd(views.back());
        }
        const float eye[3] = {-2500, -2500, -600}, target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
        GrTransPush(GR_TRANSFORM_VIEW);
        GrTransPush(GR_TRANSFORM_PROJECTION);
        GrTransLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, kPi / 2, 10000, 1, GR_PERSPECTIVE_HORIZONTAL);
        AvSetCamera(eye, target);
    }
    ~World() {
        GrTransPop(GR_TRANSFORM_PROJECTION, 1);
        GrTransPop(GR_TRANSFORM_VIEW, 1);
        AvShutdownAll();
        MapUnload();
        FakeMapWorldRemove();
        FakeMapRemove();
        HandleClose(device);
        PropContextSet(previous);
        PropContextDestroy(context);
    }
    // Every agent moves a little (the predicted world as it stands after a frame).
    void Move() {
        for (uint32_t id = 1; id <= kViews; ++id)
            AgAgentFind(WORLD_ASYNC, id)->m_point.x += step;
        step = -step;
    }
};

constexpr float kCentre[2] = {0.0f, 0.0f};

void ViewUpdate(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        world.Move();
        ManagerUpdate(1.0f / 30.0f);
    }
}
BENCH_CASE(ViewUpdate)->Name("AvViewUpdate/ours")->Unit(benchmark::kMicrosecond);

void ViewUpdateScan(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        world.Move();
        for (CBenchView* view : world.views)
            view->Update(1.0f / 30.0f);
    }
}
BENCH_CASE(ViewUpdateScan)->Name("AvViewUpdate/scan")->Unit(benchmark::kMicrosecond);
// Most of both sides is the views' own update (the ground altitude under each view: two thirds);
// ours then moves each view's circle in the partition (about 7 %), which the scan has no use for.
const bool s_updateNote = (BenchNotSameWork("AvViewUpdate/scan",
                                            "the scan updates the views alone; ours also moves each view's circle "
                                            "in the partition (about 7 % of ours), the rest is the same work"),
                           true);

void ViewCollect(benchmark::State& state) {
    World world;
    AvModelList models;
    for (auto _ : state)
        ManagerCollectModels(0.0f, &models);
    uint32_t drawn = 0;
    for (CBenchView* view : world.views)
        drawn += view->m_culled ? 0 : 1;
    BenchCheck(drawn > 0 && drawn < kViews, "the partition culls some views, not all");
}
BENCH_CASE(ViewCollect)->Name("AvViewCollect/ours")->Unit(benchmark::kMicrosecond);

void ViewCollectScan(benchmark::State& state) {
    World world;
    AvModelList models;
    for (auto _ : state)
        for (CBenchView* view : world.views)
            benchmark::DoNotOptimize(view->CollectModels(0, 0.0f, &models));
}
BENCH_CASE(ViewCollectScan)->Name("AvViewCollect/scan")->Unit(benchmark::kMicrosecond);
// The scan collects every view as in sight; ours asks the partition which cells are in sight
// (the query and the marking of their views: about a fifth of ours) and walks the manager's view
// lists, then collects every view with its verdict, the scan's whole work (the fade and camera
// distance: about 60 % of ours). Ours does all of the scan's work and more, so it cannot pass it.
const bool s_collectNote = (BenchNotSameWork("AvViewCollect/scan",
                                             "the scan collects every view as in sight without deciding which are; "
                                             "ours also asks the partition which views are in sight"),
                            true);

void ViewPick(benchmark::State& state) {
    World world;
    AvModelList models;
    ManagerCollectModels(0.0f, &models);
    for (auto _ : state)
        benchmark::DoNotOptimize(ManagerPick(AV_TYPE_GADGET, kCentre));
}
BENCH_CASE(ViewPick)->Name("AvViewPick/ours")->Unit(benchmark::kMicrosecond);

void ViewPickScan(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        // The same ray as the pick's, from the screen point, cut where it meets the ground.
        float nearPoint[3], farPoint[3];
        GrTransScreenToWorld(nearPoint, kCentre[0], kCentre[1], 0);
        GrTransScreenToWorld(farPoint, kCentre[0], kCentre[1], 1);
        float dir[3] = {farPoint[0] - nearPoint[0], farPoint[1] - nearPoint[1], farPoint[2] - nearPoint[2]};
        const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        for (float& d : dir)
            d /= length;
        float reach = 5000.0f;
        MapQueryTerrainIntersect({nearPoint[0], nearPoint[1], nearPoint[2]}, {dir[0], dir[1], dir[2]}, &reach);
        float best = reach;
        IAgentView::CView* winner = nullptr;
        for (CBenchView* view : world.views) {
            benchmark::DoNotOptimize(view->IntersectFatRay(nearPoint, dir, reach, 0.025f));
            float d = best;
            if (view->IntersectRay(nearPoint, dir, &d) && d <= best) {
                best = d;
                winner = view;
            }
        }
        benchmark::DoNotOptimize(winner);
    }
}
BENCH_CASE(ViewPickScan)->Name("AvViewPick/scan")->Unit(benchmark::kMicrosecond);
// Both sides make the ray from the screen point and cut it at the ground (a quarter of the time);
// the scan then tests every view, ours the views the partition left in sight.
// Both sides run in two speeds: the scan 3.7-4.4 us or 6.5-12 us, ours 3.9-4.3 us or 5.4-6.9
// us (alone it is mostly the slow one, 1.55-1.64x; in whole runs mostly the fast one, where
// the two meet: 0.93x and 0.96x). Not the vector registers' upper halves (not in use at the
// loop) nor the rounding flags (flushing denormals does not move it); cause not found. At the
// fast speed ours is at parity with the scan: the partition query and the ray's cut at the
// ground cost what the scan's tests of the views the partition drops save.
const bool s_pickNote = (BenchNote("AvViewPick", "both sides run at two speeds (the scan 3.7-4.4 or 6.5-12 us); at "
                                                 "the fast one, most of a whole run's, the two are at parity"),
                         true);

// The automatic target of a frame: the camera's facing choice over the character views
// within reach of the view agent (at the centre, about 70 of the 500), then the nearest.
void AutoTarget(benchmark::State& state) {
    BenchSharedArchive();  // the target's circle reads its texture from the archive
    World world(AV_TYPE_CHAR);
    const float centre[3] = {0.0f, 0.0f, -1.0f};
    ManagerSetViewPos(centre);
    AvSelectSetFlags(0x8, 0x8);
    AvSelectUseNearest(true);
    AvSelectUseFacing(true);  // runs one update at once
    BenchCheck(AvSelectGetAutoTarget() != 0, "the camera's direction proposes a view");
    for (auto _ : state) {
        // Every second frame recomputes the target: two frames, one scoring pass.
        SelectUpdate(0.0f);
        SelectUpdate(0.0f);
    }
}
BENCH_CASE(AutoTarget)->Name("AvSelectAutoTarget/ours")->Unit(benchmark::kMicrosecond);

}  // namespace
