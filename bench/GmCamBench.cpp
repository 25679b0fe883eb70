// The game camera and the game view's frame. GmCamSolve/clearance: one solve per tick with
// every correction on (the terrain profile on both sides, the sight test, the sphere drop)
// over hilly scripted ground. GmCamDropSphere: the sphere dropped onto the 96-unit height
// grid, beside Bullet's convex sweep of the same sphere against a heightfield of the same
// heights. GmViewFrame: one whole frame of the game view (render start, update, prepare,
// draw) with 0, 100 and 500 character views on the counting back end.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchCharModel.h"
#include "BenchCharWorld.h"
#include "BenchRatio.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Mission/Cinematic/CiCliApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmViewLoop.h"
#include "fakes/FakeCamWorld.h"

namespace {

constexpr float kTick = 1.0f / 60.0f;

float Hills(float x, float y) {
    return -300.0f * std::sin(x * 0.004f) * std::cos(y * 0.003f) - 150.0f;
}

// ---- The solve ----

void Solve(benchmark::State& state) {
    FakeCamWorld& world = FakeCamWorldInstall();
    world.hasMap = true;
    world.height = Hills;
    world.sightFraction = 0.8f;
    GmCamState cam;
    Coord3f target{3000.0f, 3000.0f, -250.0f};
    GmCamSolve(&cam, kTick, GMCAM_TENSION, target, {1.0f, 0.0f}, 1.3f);
    BenchCheck(cam.camera.current.z <= Hills(cam.camera.current.x, cam.camera.current.y) - GMCAM_DROP_RADIUS + 0.5f,
               "GmCamSolve: the camera stays over the ground");
    for (auto _ : state) {
        target.x += 2.0f;  // walking east across the hills
        if (target.x > 6000.0f)
            target.x = 3000.0f;
        GmCamAddYaw(&cam, 0.01f, false);
        GmCamSolve(&cam, kTick, GMCAM_TENSION, target, {1.0f, 0.0f}, 1.3f);
        benchmark::DoNotOptimize(cam.camera.current);
    }
    FakeCamWorldRemove();
}
BENCH_CASE(Solve)->Name("GmCamSolve/ours")->Unit(benchmark::kMicrosecond);

// ---- The sphere drop beside Bullet ----

constexpr float kWorld = 9600.0f;  // the scripted map's side
constexpr uint32_t kCells = 100;

float Slope(float x, float y) {
    return -0.3f * x - 0.2f * y + 500.0f;
}

struct BulletScene {
    std::vector<float> heights;  // z up, (kCells + 1)² vertices
    float mid = 0.0f;
    std::unique_ptr<btHeightfieldTerrainShape> shape;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    std::unique_ptr<btCollisionWorld> world;
    btCollisionObject ground;
    btSphereShape sphere{GMCAM_DROP_RADIUS};

    explicit BulletScene(float (*height)(float, float)) {
        const uint32_t n = kCells + 1;
        heights.resize(size_t{n} * n);
        float lo = 1e30f, hi = -1e30f;
        for (uint32_t row = 0; row < n; ++row)
            for (uint32_t col = 0; col < n; ++col) {
                const float z = -height(96.0f * float(col), kWorld - 96.0f * float(row));
                heights[size_t{row} * n + col] = z;
                lo = std::min(lo, z);
                hi = std::max(hi, z);
            }
        mid = (lo + hi) * 0.5f;
        shape = std::make_unique<btHeightfieldTerrainShape>(int(n), int(n), heights.data(), lo, hi, 2, false);
        shape->setLocalScaling({96.0f, 96.0f, 1.0f});
        world = std::make_unique<btCollisionWorld>(&dispatcher, &broadphase, &config);
        ground.setCollisionShape(shape.get());
        world->addCollisionObject(&ground);
        world->updateAabbs();
    }
    ~BulletScene() { world->removeCollisionObject(&ground); }

    btVector3 ToBullet(const Coord3f& p) const {
        return {p.x - 48.0f * kCells, (kWorld - p.y) - 48.0f * kCells, -p.z - mid};
    }

    // The point lifted as the drop does: the sphere swept down from 10000 units above.
    Coord3f Drop(const Coord3f& p) {
        const Coord3f top{p.x, p.y, p.z - 10000.0f};
        btTransform from, to;
        from.setIdentity();
        to.setIdentity();
        from.setOrigin(ToBullet(top));
        to.setOrigin(ToBullet(p));
        btCollisionWorld::ClosestConvexResultCallback hit(from.getOrigin(), to.getOrigin());
        world->convexSweepTest(&sphere, from, to, hit);
        if (!hit.hasHit())
            return p;
        return {p.x, p.y, top.z + 10000.0f * hit.m_closestHitFraction};
    }
};

std::vector<Coord3f> DropPoints(float (*height)(float, float)) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> place(500.0f, kWorld - 500.0f), depth(-40.0f, 60.0f);
    std::vector<Coord3f> points;
    for (int i = 0; i < 256; ++i) {
        const float x = place(random), y = place(random);
        points.push_back({x, y, height(x, y) + depth(random)});  // near or under the ground
    }
    return points;
}

void CheckSameDrops() {
    FakeCamWorld& world = FakeCamWorldInstall();
    world.hasMap = true;
    world.height = Slope;  // a plane: both cut the cells into triangles alike
    BulletScene bullet(Slope);
    bool same = true;
    for (const Coord3f& p : DropPoints(Slope)) {
        const Coord3f ours = GmCamDropSphere(p, GMCAM_DROP_RADIUS);
        const Coord3f theirs = bullet.Drop(p);
        same = same && std::fabs(ours.z - theirs.z) < 0.5f;
    }
    FakeCamWorldRemove();
    BenchCheck(same, "GmCamDropSphere: the sphere rests where Bullet's sweep stops it");
}

void DropOurs(benchmark::State& state) {
    CheckSameDrops();
    FakeCamWorld& world = FakeCamWorldInstall();
    world.hasMap = true;
    world.height = Hills;
    const std::vector<Coord3f> points = DropPoints(Hills);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GmCamDropSphere(points[i], GMCAM_DROP_RADIUS));
        i = (i + 1) % points.size();
    }
    FakeCamWorldRemove();
}
BENCH_CASE(DropOurs)->Name("GmCamDropSphere/ours")->Unit(benchmark::kMicrosecond);

void DropBullet(benchmark::State& state) {
    BulletScene bullet(Hills);
    const std::vector<Coord3f> points = DropPoints(Hills);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bullet.Drop(points[i]));
        i = (i + 1) % points.size();
    }
}
BENCH_CASE(DropBullet)->Name("GmCamDropSphere/bullet")->Unit(benchmark::kMicrosecond);

// ---- A whole frame of the game view ----

// The character model is stored before the world is made: its views load it at creation.
const AvCharCompositeOps* CharacterModels() {
    if (BenchCharModel::s_file.empty())
        BenchCharModel::s_file = BenchCharModel::Store();
    AvSetCharQueries(&BenchCharModel::kQueries);
    return &BenchCharModel::kComposites;
}

// Characters with views, each a model, standing in rows on the default map, the camera
// following a scripted character in their middle; the view's frame with the frame system's
// parts (projection of a frame, cursor, archive and text housekeeping) left out.
struct ViewWorld : BenchCharWorld {
    GmViewLoopOps ops;

    explicit ViewWorld(uint32_t chars) : BenchCharWorld(chars, 25, 80.0f, CharacterModels()) {
        // The view asks whether a cinematic runs: the world's context gets that state.
        PropSet(PROP_ID_CINEMATIC, CiCliContextCreate());
        FakeCamWorld& cam = FakeCamWorldInstall();
        cam.agents[1].position = {0.0f, 0.0f, 0.0f};
        cam.viewAgent = 1;
        GmCamReset();
        GmCamSetAgent(1);
        GmViewLoopSetOps(nullptr);
        ops = GmViewLoopGetOps();
        ops.frameServices = [](float) {};
        ops.missionAdvance = [](float) {};  // the bench's world has no mission client
        ops.setProjection = [](FrameId, float fov, float zFar, uint32_t flags) {
            GrTransIdentity(GR_TRANSFORM_PROJECTION);
            GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, fov, zFar, 4.0f / 3.0f, flags);
        };
        // The scripted map queues markers that stand for its parts, not models: its pass
        // runs, but only the character views' models go on to the draw.
        ops.mapRenderScene = [](float elapsed, TArray<HandleRec*>* models, TArray<HandleRec*>* second,
                                uint32_t* clear, uint32_t* colour) {
            const uint32_t own = models->Count();
            MapRenderScene(elapsed, models, second, clear, colour);
            models->SetCount(models->Alloc(), own);
            second->SetCount(second->Alloc(), 0);
        };
        ops.cursorShown = []() { return false; };
        ops.setCursorArt = [](FrameId, uint32_t) {};
        ops.clearCursor = [](FrameId) {};
        GmViewLoopSetOps(&ops);
        GmViewLoopAttach(0, nullptr);
    }
    ~ViewWorld() {
        GmViewLoopSetOps(nullptr);
        GmCamReset();
        FakeCamWorldRemove();
        CiCliContextDestroy(PropGet(PROP_ID_CINEMATIC));
        PropSet(PROP_ID_CINEMATIC, nullptr);
    }

    static void Frame() {
        uint32_t param = 0;
        const FrameRenderStartMsg start{kTick, kTick, &param};
        GmViewLoopRenderStart(&start);
        const FrameUpdateMsg update{kTick, kTick};
        GmViewLoopUpdate(&update);
        GmViewRenderScene(0, kTick);
        GmViewLoopRender3d();
    }
};

void ViewFrame(benchmark::State& state, uint32_t chars) {
    {
        ViewWorld world(chars);
        for (int i = 0; i < 4; ++i)
            ViewWorld::Frame();
        BenchCheck(chars == 0 || GmViewLoopSceneList().Count() > 0, "GmViewFrame: the characters are queued");
        for (auto _ : state)
            ViewWorld::Frame();
        state.counters["models"] = double(GmViewLoopSceneList().Count());
    }
    AvSetCharQueries(nullptr);
}
const bool s_registered = [] {
    BenchNotSameWork("GmCamSolve", "no library solves this camera; the figure is one tick's work");
    for (uint32_t chars : {0u, 100u, 500u}) {
        const std::string name = "GmViewFrame/" + std::to_string(chars) + "_chars";
        BenchRegister((name + "/ours").c_str(), ViewFrame, chars)->Unit(benchmark::kMicrosecond);
        BenchNotSameWork(name, "one frame of the game view; no reference does the same");
    }
    return true;
}();

}  // namespace
