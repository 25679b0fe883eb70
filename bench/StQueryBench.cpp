// Line of sight over 5,000 placed cubes (side 40, over a 60,000-unit square; a writer-made
// sight chunk): StQuery along 2,000-unit segments, exact and with a radius of 10, beside
// Bullet's rayTest and convexSweepTest (a sphere of radius 10) on a collision world holding
// the same cubes as box shapes under its dynamic AABB tree. And one frame of 5,000 props
// (update and main pass) with the model calls stood in by empty ones, so the figure is the
// props' own listing, animation bookkeeping and fading.
#include "BenchRatio.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Props/PrApi.h"
#include "Engine/Map/Sight/StApi.h"
#include "MapWriter/PropWriter.h"
#include "MapWriter/SightWriter.h"

#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kCount = 5000;
constexpr float kExtent = 60000.0f;
constexpr float kHalf = 20.0f;
constexpr float kRadius = 10.0f;

struct Scene {
    CSight* sight = nullptr;
    std::vector<Coord3f> from, to;
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btCollisionWorld> world;
    std::unique_ptr<btBoxShape> box;
    std::unique_ptr<btSphereShape> sphere;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
};

const Scene& Get() {
    static const Scene& scene = *[] {
        auto* s = new Scene;
        std::vector<std::array<float, 3>> positions;
        const std::vector<uint8_t> chunk =
            SightWriterBloat(SightWriterScatter(kCount, kExtent, kHalf, 11, &positions));
        const uint32_t words[4] = {};
        const float rect[4] = {-kExtent, -kExtent, kExtent, kExtent};
        s->sight = StImport(words, rect, uint32_t(chunk.size()), chunk.data());
        BenchCheck(s->sight != nullptr, "the sight chunk imports");
        s->config = std::make_unique<btDefaultCollisionConfiguration>();
        s->dispatcher = std::make_unique<btCollisionDispatcher>(s->config.get());
        s->broadphase = std::make_unique<btDbvtBroadphase>();
        s->world = std::make_unique<btCollisionWorld>(s->dispatcher.get(), s->broadphase.get(), s->config.get());
        s->box = std::make_unique<btBoxShape>(btVector3(kHalf, kHalf, kHalf));
        s->box->setMargin(0.0f);
        s->sphere = std::make_unique<btSphereShape>(kRadius);
        for (const auto& p : positions) {
            auto object = std::make_unique<btCollisionObject>();
            object->setCollisionShape(s->box.get());
            object->getWorldTransform().setOrigin(btVector3(p[0], p[1], -kHalf));
            s->world->addCollisionObject(object.get());
            s->objects.push_back(std::move(object));
        }
        s->world->updateAabbs();
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> at(-kExtent * 0.45f, kExtent * 0.45f), angle(0.0f, 6.2831853f);
        for (int i = 0; i < 1024; ++i) {
            const float x = at(rng), y = at(rng), a = angle(rng);
            s->from.push_back({x, y, -kHalf});
            s->to.push_back({x + 2000.0f * std::cos(a), y + 2000.0f * std::sin(a), -kHalf});
        }
        return s;
    }();
    return scene;
}

btVector3 Bt(const Coord3f& p) {
    return {p.x, p.y, p.z};
}

float BulletRay(const Scene& s, size_t i) {
    btCollisionWorld::ClosestRayResultCallback hit(Bt(s.from[i]), Bt(s.to[i]));
    s.world->rayTest(Bt(s.from[i]), Bt(s.to[i]), hit);
    return hit.hasHit() ? hit.m_closestHitFraction : 1.0f;
}

float BulletSweep(const Scene& s, size_t i) {
    btTransform a, b;
    a.setIdentity();
    b.setIdentity();
    a.setOrigin(Bt(s.from[i]));
    b.setOrigin(Bt(s.to[i]));
    btCollisionWorld::ClosestConvexResultCallback hit(Bt(s.from[i]), Bt(s.to[i]));
    s.world->convexSweepTest(s.sphere.get(), a, b, hit);
    return hit.hasHit() ? hit.m_closestHitFraction : 1.0f;
}

float Ours(const Scene& s, size_t i, float radius) {
    float fraction = 1.0f;
    StQuery(s.sight, s.from[i], s.to[i], 0, &fraction, radius);
    return fraction;
}

void CheckSameHits() {
    const Scene& s = Get();
    uint32_t agree = 0, blocked = 0;
    for (size_t i = 0; i < s.from.size(); ++i) {
        const float ours = Ours(s, i, 0.0f), theirs = BulletRay(s, i);
        agree += (ours < 1.0f) == (theirs < 1.0f) && std::fabs(ours - theirs) < 1e-3f;
        blocked += ours < 1.0f;
    }
    BenchCheck(agree == s.from.size() && blocked > 0 && blocked < s.from.size(),
               "segments are blocked at the same fractions as Bullet's rays, and only some are");
    uint32_t sweeps = 0;
    for (size_t i = 0; i < s.from.size(); ++i)
        sweeps += Ours(s, i, kRadius) <= BulletSweep(s, i) + 1e-3f;
    BenchCheck(sweeps == s.from.size(), "a grown box blocks no later than Bullet's swept sphere");
}

void Query(benchmark::State& state, float radius) {
    const Scene& s = Get();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Ours(s, i, radius));
        i = (i + 1) % s.from.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void Bullet(benchmark::State& state, bool sweep) {
    const Scene& s = Get();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sweep ? BulletSweep(s, i) : BulletRay(s, i));
        i = (i + 1) % s.from.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- A frame of props ----

struct Stub : CRefObject {};

HandleRec* NewStub() {
    return HandleCreate(new Stub, "HBench", 0, nullptr, nullptr);
}

HandleRec* s_grModel = nullptr;

PrModelOps StubOps() {
    PrModelOps ops = {};
    ops.create = [](const char16_t*, const float*, uint32_t, const HGrTexture*) { return NewStub(); };
    ops.animate = [](HModel, float, TArray<HGrModel>* list, uint32_t) { list->Append(s_grModel); };
    ops.playSequence = [](HModel, uint32_t, uint32_t) {};
    ops.setPosition = [](HModel, const Coord3f&, const Coord3f&, const Coord3f&) {};
    ops.setScale = [](HModel, float) {};
    ops.setRenderGroup = [](HModel, uint32_t) {};
    ops.setOpacity = [](HModel, uint32_t) {};
    ops.setDrawDistance = [](HModel, float) {};
    ops.setDebugEffect = [](HModel, uint32_t) {};
    ops.setDebugTexture = [](HModel, uint32_t) {};
    ops.getBounds = [](HModel, uint32_t, float* r, float* u, float* l) { *r = 100.0f, *u = 200.0f, *l = 0.0f; };
    ops.getFileFlags = [](HModel) { return 0u; };
    ops.grIntersectRay = [](HGrModel, const Coord3f&, const Coord3f&, float*) { return false; };
    ops.renderTarget = [](uint32_t) -> HGrTexture { return nullptr; };
    // Both views see every cell: the level-3 maps of the window, 50 rows of 2 words.
    ops.visBits = [](uint32_t, uint32_t) -> const uint32_t* {
        static const std::vector<uint32_t> all(50 * 2, ~0u);
        return all.data();
    };
    return ops;
}

void PropsFrame(benchmark::State& state) {
    static const PrModelOps ops = StubOps();
    const PrModelOps previous = PrSetModelOps(&ops);
    s_grModel = NewStub();
    std::vector<PropWriterBloated> list;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> at(-12000.0f, 12000.0f);
    for (uint32_t i = 0; i < kCount; ++i) {
        PropWriterBloated p;
        p.name = uint16_t(i % 3);
        p.position = {at(rng), at(rng), 0.0f};
        list.push_back(p);
    }
    const std::vector<uint8_t> chunk = PropWriterBloat(list, {}, {}, {}, {});
    const std::vector<char16_t> names = PropWriterNames({u"a.mdl", u"b.mdl", u"c.mdl"});
    MapParams params{{-12288, -12288, 12288, 12288}, 0, {}};
    PrSetDetailLevel(2);
    CProps* props = PrImport(&params, uint32_t(chunk.size()), chunk.data(), names.data(), 0);
    PrSetDetailLevel(1);
    BenchCheck(props != nullptr, "the props chunk imports");
    MapModelList models(8192);
    uint32_t frame = 0;
    PrUpdate(props, {0, 0, -500}, {0, 1000, 0}, 100000.0f);
    PrRender(props, 0, 0.016f, frame++, &models, nullptr);
    BenchCheck(models.Count() == kCount, "every prop is drawn");
    for (auto _ : state) {
        models.SetCount(models.Alloc(), 0);
        PrUpdate(props, {0, 0, -500}, {0, 1000, 0}, 100000.0f);
        PrRender(props, 0, 0.016f, frame++, &models, nullptr);
        benchmark::DoNotOptimize(models.Count());
    }
    PrDestroy(props);
    HandleClose(s_grModel);
    PrSetModelOps(&previous);
}

const bool s_registered = [] {
    BenchRegister("StQuery/5000/ours", [](benchmark::State& state) {
        CheckSameHits();
        Query(state, 0.0f);
    });
    BenchRegister("StQuery/5000/bullet", [](benchmark::State& state) { Bullet(state, false); });
    BenchRegister("StQueryRadius/5000/ours", [](benchmark::State& state) { Query(state, kRadius); });
    BenchRegister("StQueryRadius/5000/bullet", [](benchmark::State& state) { Bullet(state, true); });
    BenchNote("StQueryRadius/5000", "ours grows each box by the radius (square corners); Bullet sweeps a sphere");
    // Profile of the exact query: the walk, the placement stamps and the clip against each
    // solid's planes 72 %, the segment brought into each placement's space 15 % (nearly all of
    // it the first load of the placement's transform: a cache miss per placement). Ours visits
    // every node the segment crosses and tests every placement listed there; Bullet's ray through
    // its AABB tree stops looking past the nearest hit found so far. Ours cannot cut the walk
    // there without trusting that every placement lies inside the nodes that list it, which the
    // import does not check, so a hand-made file could then answer otherwise.
    BenchNote("StQuery/5000",
              "ours walks every node the segment crosses (no cut at the nearest hit, which Bullet's tree makes); "
              "placement transforms are cache misses");
    BenchRegister("PrFrame/5000/ours", PropsFrame)->Unit(benchmark::kMicrosecond);
    BenchNotSameWork("PrFrame/5000", "no reference library lists, animates and fades these props");
    return true;
}();

}  // namespace
