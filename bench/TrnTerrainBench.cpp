// Terrain chunk and ground queries on a writer-made 1024 × 1024 terrain of hills (part of the
// ground below z 0): expansion of the Stripped chunk and import of the Bloated one in ms (no
// reference library reads this format); segment tests beside Bullet's heightfield ray test
// over the same heights and triangles; the altitude under a small circle beside Bullet
// sweeping a flat cylinder of the same radius down onto the heightfield (the same job: the
// highest ground under the disc), and beside one vertical Bullet ray (a smaller job).
#include "BenchRatio.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "MapWriter/TrnWriter.h"

#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kSide = 1024;
constexpr float kWorld = 96.0f * kSide;
constexpr float kDiscRadius = 30.0f;  // of the altitude queries

struct Data {
    TrnWriterTerrain terrain;
    std::vector<uint8_t> stripped;
    std::vector<uint8_t> bloated;
    MapParams params{};
};

const Data& Chunk() {
    static const Data d = [] {
        Data data;
        data.terrain = TrnWriterMakeTerrain(kSide, kSide, true);
        data.stripped = TrnWriterStripped(data.terrain);
        data.params.rect[2] = kWorld;
        data.params.rect[3] = kWorld;
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        TArray<uint8_t> out;
        BenchCheck(TrnDataBloat(data.params.rect, uint32_t(data.stripped.size()), data.stripped.data(), &progress, &out),
                   "expansion of the 1024 x 1024 chunk");
        data.bloated.assign(out.begin(), out.end());
        return data;
    }();
    return d;
}

void Bloat(benchmark::State& state) {
    const Data& d = Chunk();
    MsProgress progress;
    TArray<uint8_t> out;
    for (auto _ : state) {
        MsProgressInit(&progress, nullptr, nullptr);
        out.SetCount(out.Alloc(), 0);
        TrnDataBloat(d.params.rect, uint32_t(d.stripped.size()), d.stripped.data(), &progress, &out);
        benchmark::DoNotOptimize(out.Ptr());
    }
}

void Import(benchmark::State& state) {
    const Data& d = Chunk();
    MsProgress progress;
    for (auto _ : state) {
        MsProgressInit(&progress, nullptr, nullptr);
        CTerrain* terrain = TrnImport(&d.params, 0, uint32_t(d.bloated.size()), d.bloated.data(), u"\0", &progress);
        benchmark::DoNotOptimize(terrain);
        TrnDestroy(terrain);
    }
}

// The imported terrain, Bullet's shape over the same heights, and segments that come down
// onto the ground from above it.
struct Queries {
    CTerrain* terrain = nullptr;
    std::vector<float> bulletHeights;  // z up, (kSide + 1)² vertices
    std::unique_ptr<btHeightfieldTerrainShape> shape;
    float mid = 0.0f;
    float half = 0.0f;  // of the heights' range: Bullet's heights run from -half to half
    std::vector<Coord3f> from, to;
};

btVector3 ToBullet(const Queries& q, const Coord3f& p) {
    // Vertex (col, row) lies at Bullet's (col, row) less half the grid, scaled by the tile.
    return {p.x - 48.0f * kSide, (kWorld - p.y) - 48.0f * kSide, -p.z - q.mid};
}

const Queries& Scene() {
    static const Queries q = [] {
        Queries s;
        const Data& d = Chunk();
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        s.terrain = TrnImport(&d.params, 0, uint32_t(d.bloated.size()), d.bloated.data(), u"\0", &progress);
        BenchCheck(s.terrain != nullptr, "import of the 1024 x 1024 chunk");
        uint32_t n = kSide + 1;
        s.bulletHeights.resize(size_t{n} * n);
        float lo = 1e30f, hi = -1e30f;
        for (uint32_t row = 0; row < n; ++row)
            for (uint32_t col = 0; col < n; ++col) {
                float z = -s.terrain->mapMgr.heightMap.Height(col, row);
                s.bulletHeights[size_t{row} * n + col] = z;
                lo = std::min(lo, z);
                hi = std::max(hi, z);
            }
        s.mid = (lo + hi) * 0.5f;
        s.half = (hi - lo) * 0.5f;
        s.shape = std::make_unique<btHeightfieldTerrainShape>(int(n), int(n), s.bulletHeights.data(), lo, hi, 2, false);
        s.shape->setLocalScaling({96.0f, 96.0f, 1.0f});
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(5000.0f, kWorld - 5000.0f), step(-3000.0f, 3000.0f);
        for (int i = 0; i < 256; ++i) {
            Coord3f a = {place(random), place(random), -2000.0f};
            s.from.push_back(a);
            s.to.push_back({a.x + step(random), a.y + step(random), 2000.0f});
        }
        return s;
    }();
    return q;
}

struct BulletHit : btTriangleRaycastCallback {
    BulletHit(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override {
        m_hitFraction = fraction;  // keeps the nearest: the callback only reports nearer hits
        return fraction;
    }
};

float BulletFraction(const Queries& q, const Coord3f& a, const Coord3f& b) {
    btVector3 from = ToBullet(q, a), to = ToBullet(q, b);
    BulletHit hit(from, to);
    q.shape->performRaycast(&hit, from, to);
    return hit.m_hitFraction;
}

void CheckSameHits() {
    const Queries& q = Scene();
    bool same = true;
    for (size_t i = 0; i < q.from.size(); ++i) {
        float t = -1.0f;
        bool ours = TrnQuerySegment(q.terrain, q.from[i], q.to[i], &t);
        float theirs = BulletFraction(q, q.from[i], q.to[i]);
        same = same && ours && theirs < 1.0f && std::fabs(t - theirs) < 1e-3f;
    }
    BenchCheck(same, "segments hit the same ground at the same fraction as in Bullet");
}

void SegmentOurs(benchmark::State& state) {
    const Queries& q = Scene();
    size_t i = 0;
    for (auto _ : state) {
        float t;
        benchmark::DoNotOptimize(TrnQuerySegment(q.terrain, q.from[i], q.to[i], &t));
        i = (i + 1) % q.from.size();
    }
}

void SegmentBullet(benchmark::State& state) {
    const Queries& q = Scene();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BulletFraction(q, q.from[i], q.to[i]));
        i = (i + 1) % q.from.size();
    }
}

void AltitudeOurs(benchmark::State& state) {
    const Queries& q = Scene();
    size_t i = 0;
    for (auto _ : state) {
        float altitude;
        benchmark::DoNotOptimize(TrnQueryAltitude(q.terrain, {q.from[i].x, q.from[i].y, kDiscRadius}, &altitude, nullptr));
        i = (i + 1) % q.from.size();
    }
}

void AltitudeBullet(benchmark::State& state) {
    const Queries& q = Scene();
    size_t i = 0;
    for (auto _ : state) {
        Coord3f top = {q.from[i].x, q.from[i].y, -2000.0f}, bottom = {q.from[i].x, q.from[i].y, 2000.0f};
        benchmark::DoNotOptimize(BulletFraction(q, top, bottom));
        i = (i + 1) % q.from.size();
    }
}

// The disc's ground through Bullet: a cylinder of the query's radius, 2 units high, swept
// from above the hills down through them; its base at the first contact is the highest ground
// under the disc.
constexpr float kDiscHalfHeight = 1.0f;

struct BulletDisc : btTriangleConvexcastCallback {
    using btTriangleConvexcastCallback::btTriangleConvexcastCallback;
    btScalar reportHit(const btVector3&, const btVector3&, btScalar fraction, int, int) override {
        m_hitFraction = fraction;  // keeps the nearest: later triangles only report nearer hits
        return fraction;
    }
};

// Our z (down) of the highest ground under the disc at (x, y), or NaN when nothing is hit.
float BulletDiscAltitude(const Queries& q, const btCylinderShapeZ& disc, float x, float y) {
    // From just above the highest hill down to the lowest ground.
    btVector3 top = ToBullet(q, {x, y, 0.0f}), bottom = top;
    top.setZ(q.half + kDiscHalfHeight + 1.0f);
    bottom.setZ(-q.half);
    btTransform from(btQuaternion::getIdentity(), top), to(btQuaternion::getIdentity(), bottom);
    BulletDisc hit(&disc, from, to, btTransform::getIdentity(), q.shape->getMargin());
    btVector3 lo0, hi0, lo1, hi1;
    disc.getAabb(from, lo0, hi0);
    disc.getAabb(to, lo1, hi1);
    lo0.setMin(lo1);
    hi0.setMax(hi1);
    q.shape->processAllTriangles(&hit, lo0, hi0);
    if (hit.m_hitFraction >= 1.0f)
        return std::nanf("");
    const float base = from.getOrigin().z() + hit.m_hitFraction * (to.getOrigin().z() - from.getOrigin().z()) -
                       kDiscHalfHeight;
    return -base - q.mid;
}

void CheckSameDiscGround() {
    const Queries& q = Scene();
    const btCylinderShapeZ disc({kDiscRadius, kDiscRadius, kDiscHalfHeight});
    float worst = 0.0f;
    for (size_t i = 0; i < q.from.size(); ++i) {
        float ours = 0.0f;
        const bool hit = TrnQueryAltitude(q.terrain, {q.from[i].x, q.from[i].y, kDiscRadius}, &ours, nullptr);
        const float theirs = BulletDiscAltitude(q, disc, q.from[i].x, q.from[i].y);
        worst = hit && !std::isnan(theirs) ? std::max(worst, std::fabs(ours - theirs)) : 1e30f;
    }
    // Bullet's sweep stops within its margins (about 0.05 units); ours leaves out a vertex that
    // stands inside the disc when both its edges cross the rim (about half a unit on one of these
    // hills).
    BenchCheck(worst < 1.0f, "the swept disc rests on the same ground as ours finds under it");
}

void AltitudeBulletDisc(benchmark::State& state) {
    const Queries& q = Scene();
    const btCylinderShapeZ disc({kDiscRadius, kDiscRadius, kDiscHalfHeight});
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BulletDiscAltitude(q, disc, q.from[i].x, q.from[i].y));
        i = (i + 1) % q.from.size();
    }
}

const bool s_registered = [] {
    BenchRegister("TrnDataBloat/1024/ours", Bloat)->Unit(benchmark::kMillisecond);
    BenchNotSameWork("TrnDataBloat/1024", "no reference library expands this terrain format");
    BenchRegister("TrnImport/1024/ours", Import)->Unit(benchmark::kMillisecond);
    BenchNotSameWork("TrnImport/1024", "no reference library imports this terrain format");
    BenchRegister("TrnQuerySegment/ours", [](benchmark::State& state) {
        CheckSameHits();
        SegmentOurs(state);
    });
    BenchRegister("TrnQuerySegment/bullet", SegmentBullet);
    BenchRegister("TrnQueryAltitude/ours", [](benchmark::State& state) {
        CheckSameDiscGround();
        AltitudeOurs(state);
    });
    BenchRegister("TrnQueryAltitude/bullet-disc", AltitudeBulletDisc);
    BenchNote("TrnQueryAltitude",
              "bullet-disc: a cylinder of radius 30 swept down onto the heightfield (Bullet has no closed-form disc "
              "query; its convex cast costs about 4 us per triangle)");
    BenchRegister("TrnQueryAltitude/bullet", AltitudeBullet);
    BenchNotSameWork("TrnQueryAltitude/bullet",
                     "one vertical ray finds the ground under one point; ours finds the highest ground under a "
                     "disc of radius 30 (2 to 8 triangles), which Bullet does as bullet-disc, a swept cylinder");
    return true;
}();

}  // namespace
