// CPU-written effects: cloth steps, streak and particle-cloud updates, each per 10,000
// simulated vertices, drops or particles (the time of one benchmark iteration). Nothing races them: no common library
// runs these particular simulations.
#include "BenchRatio.h"
#include "Base/Rtl/FourCC.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Gr/GrTrans.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Looks the handle up under the grgm and DYNASET tags and casts the result without a type check,
// so pass it only handles of dynamic geometry, as the cloth, streak and cloud here are. The
// benchmarks use it to read vertex counts, index counts and bounds for their checks.
CIGrDynObject* Dyn(HandleRec* handle) {
    return static_cast<CIGrDynObject*>(IGrIdObjectFromHandle(handle, FourCC("grgm"), DDI_TYPE_DYNASET));
}

// ---- Cloth: a 100 x 100 grid hanging from its top row, grid-edge constraints ----

constexpr uint32_t kClothSide = 100;

// The cloth together with the model it is updated against. Both handles stay open for the life of
// the process.
struct ClothScene {
    HGrModel model = nullptr;
    HGrCloth cloth = nullptr;
};

// Builds the scene on the first call and hands out the same one afterwards. The benchmark library
// may call ClothStep several times with growing iteration counts, and each call carries on with
// the cloth as the last one left it.
ClothScene& Cloth() {
    static ClothScene* s_scene = [] {
        auto* scene = new ClothScene;
        const float v[9] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
        const uint16_t tri[3] = {0, 1, 2};
        HGrGeoset geoset = GrGeosetCreate(3, GR_FVF_POSITION, v, 3, tri, 0);
        HGrMaterial material = GrMaterialCreateSolid(0xFFFFFFFF);
        scene->model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        // The world transform is shared program state, so it is set to identity before the model's
        // transform is set up. Otherwise whatever was left on it could reach the cloth.
        GrTransIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(scene->model, 0);

        std::vector<float> vertices;
        std::vector<uint16_t> indices, pairs;
        std::vector<float> rest;
        for (uint32_t y = 0; y < kClothSide; ++y) {
            for (uint32_t x = 0; x < kClothSide; ++x) {
                // Columns run along +x and rows down along -z, 0.1 apart. The vertex at x = 3, y =
                // 2 gets index 203 and position (0.3, 0, -0.2), followed by the pair (0.3, 0.2).
                // The largest index is 9,999, which fits 16 bits.
                float fx = static_cast<float>(x) * 0.1f, fz = -static_cast<float>(y) * 0.1f;
                vertices.insert(vertices.end(), {fx, 0, fz, fx, -fz});
                uint16_t i = static_cast<uint16_t>(y * kClothSide + x);
                // Each vertex is tied to its right and lower neighbour only, so no edge is added
                // twice: 99 x 100 in each direction, 19,800 in all. The rest length equals the
                // grid spacing, so the cloth starts unstretched.
                if (x + 1 < kClothSide) {
                    pairs.insert(pairs.end(), {i, static_cast<uint16_t>(i + 1)});
                    rest.push_back(0.1f);
                }
                if (y + 1 < kClothSide) {
                    pairs.insert(pairs.end(), {i, static_cast<uint16_t>(i + kClothSide)});
                    rest.push_back(0.1f);
                }
                // Two triangles per cell; the last column and row start no cell, which leaves 99 x
                // 99 cells.
                if (x + 1 < kClothSide && y + 1 < kClothSide)
                    indices.insert(indices.end(), {i, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + kClothSide),
                                                   static_cast<uint16_t>(i + 1),
                                                   static_cast<uint16_t>(i + kClothSide + 1),
                                                   static_cast<uint16_t>(i + kClothSide)});
            }
        }
        // Row order puts the top row in vertices 0 to 99, the row the cloth hangs from. A
        // different vertex order would hang it from other points.
        scene->cloth = GrClothCreate(1, kClothSide * kClothSide, vertices.data(),
                                     static_cast<uint32_t>(indices.size()), indices.data(), kClothSide, nullptr, 1,
                                     nullptr, 1, nullptr, GR_CLOTH_NORMALIZE);
        // The count is that of the rest lengths; pairs holds two indices for each of them.
        GrClothAddConstraints(scene->cloth, 0, static_cast<uint32_t>(rest.size()), pairs.data(), rest.data());
        return scene;
    }();
    return *s_scene;
}

void ClothStep(benchmark::State& state) {
    ClothScene& scene = Cloth();
    const Coord3f wind = {0, 3, -9.8f};
    // One update runs before the timed loop, so first-time work is not measured and the vertex
    // count can be checked.
    GrClothUpdate(scene.cloth, 1.0f / 30, 2, scene.model, 0, &wind, 1);
    BenchCheck(Dyn(scene.cloth)->GetVertexCount() == kClothSide * kClothSide, "cloth of 10,000 vertices");
    for (auto _ : state) {
        // Every update of a full step's time makes exactly one step.
        GrClothUpdate(scene.cloth, 1.0f / 30, 2, scene.model, 0, &wind, 1);
        benchmark::ClobberMemory();
    }
    // Checked after the loop, because a simulation that had blown up would show here as an
    // infinite or NaN radius and its timing would mean nothing.
    BenchCheck(std::isfinite(Dyn(scene.cloth)->m_bound.m_sphereRadius), "cloth bound stays finite");
    state.SetItemsProcessed(state.iterations() * kClothSide * kClothSide);
}

// ---- Streaks: 400 emitters of about 26 drops each ----

constexpr uint32_t kEmitters = 400;
// Used both when adding an emitter and as the time step of each update. 0.96 / 0.04 gives 24
// steps, in line with the roughly 26 drops per emitter.
constexpr float kPeriod = 0.04f;

void StreakUpdate(benchmark::State& state) {
    HGrStreak streak = GrStreakCreate(0);
    for (uint32_t e = 0; e < kEmitters; ++e)
        GrStreakAddEmitter(streak, 0.96f, kPeriod, 1, 0);
    // Kept outside the lambda so that the timed updates continue the motion of the warm-up without
    // a jump.
    float t = 0;
    const Coord3f velocity = {0, 0, 0.5f};
    // Moves every emitter one step of 0.24 radians round its circle. The two edge points lie at
    // radius 1 and 2 at height e, and adding e to the angle gives each emitter its own phase.
    auto updateAll = [&] {
        t += kPeriod;
        for (uint32_t e = 0; e < kEmitters; ++e) {
            float angle = t * 6 + static_cast<float>(e);
            const Coord3f a = {std::cos(angle), std::sin(angle), static_cast<float>(e)};
            const Coord3f b = {2 * a.x, 2 * a.y, a.z};
            GrStreakUpdateEmitter(streak, e, kPeriod, &a, &velocity, &b, &velocity);
        }
    };
    // 100 steps of 0.04 s make 4 s, several times 0.96 s, so the number of drops has settled
    // before it is read.
    for (int i = 0; i < 100; ++i)
        updateAll();
    // A drop has two vertices, one on each edge. The count is read once and used for the whole
    // item figure, which is why it has to be steady by now.
    const uint32_t drops = Dyn(streak)->GetVertexCount() / 2;
    BenchCheck(drops > 9000 && drops < 11000, "about 10,000 streak drops: " + std::to_string(drops));
    for (auto _ : state)
        updateAll();
    state.SetItemsProcessed(state.iterations() * drops);
    state.counters["drops"] = drops;
    HandleClose(streak);
}

// ---- Clouds: ten emitters keeping about 10,000 particles alive over a floor ----

void CloudUpdate(benchmark::State& state) {
    const Coord3f force = {0, 0, 0}, gravity = {0, 0, -9.8f}, up = {0, 0, 4};
    const float life[2] = {0.9f, 1.1f}, none[2] = {0, 0}, mass[2] = {1, 1}, extent[2] = {0.5f, 1}, jitter[2] = {0, 1};
    HGrCloud cloud = GrCloudCreate(0, 0.2f, &force, &gravity, 0.1f, life, 0, nullptr, GR_CLOUD_QUAD_GEOMETRY);
    std::vector<uint32_t> enabled;
    // The transform is reset for each emitter, or the translations would add up: emitter 3 would
    // end at x = 6 instead of 3. The transform must be in place before GrCloudSetEmitterTransform,
    // and e serves as the index because emitters are added in that order.
    for (uint32_t e = 0; e < 10; ++e) {
        GrTransIdentity(GR_TRANSFORM_WORLD);
        const float place[3] = {static_cast<float>(e), 0, 1};
        GrTransTranslate(GR_TRANSFORM_WORLD, place);
        GrCloudAddEmitter(cloud, GR_CLOUD_SHAPE_RING, 0.001f, extent, &up, none, none, jitter, mass);
        GrCloudSetEmitterTransform(cloud, e);
        enabled.push_back(1);
    }
    // The plane z = 0 with its normal up; the emitters sit one unit above it.
    const float floor[4] = {0, 0, 1, 0};
    const uint32_t bounce = GR_CLOUD_PLANE_BOUNCE;
    const float damping = 0.3f;
    GrCloudSetPlanes(cloud, 1, floor, &bounce, &damping);
    for (int i = 0; i < 120; ++i)  // two seconds: spawning and dying balance
        GrCloudUpdate(cloud, 1.0f / 60, 10, enabled.data());
    // Six indices are the two triangles of one particle's quad. The longest life is 1.1 s, so
    // after the two seconds above no particle of the initial build-up is left.
    const uint32_t particles = Dyn(cloud)->GetIndexCount() / 6;
    BenchCheck(particles > 9000 && particles < 11000, "about 10,000 particles: " + std::to_string(particles));
    for (auto _ : state)
        GrCloudUpdate(cloud, 1.0f / 60, 10, enabled.data());
    state.SetItemsProcessed(state.iterations() * particles);
    state.counters["particles"] = particles;
    HandleClose(cloud);
    // Leaves the shared world transform as identity, so that the last emitter's translation does
    // not reach the benchmark run next.
    GrTransIdentity(GR_TRANSFORM_WORLD);
}

// Initialising this constant runs the lambda at program start, which registers the cases before
// the benchmarks are run.
const bool s_registered = [] {
    BenchRegister("ClothStep10k/ours", ClothStep)->Unit(benchmark::kMicrosecond);
    BenchNote("ClothStep10k", "one 1/30 s step of 10,000 vertices, 19,800 constraints, 2 passes");
    BenchRegister("StreakUpdate10k/ours", StreakUpdate)->Unit(benchmark::kMicrosecond);
    BenchNote("StreakUpdate10k", "one update of 400 emitters holding about 10,000 drops");
    BenchRegister("CloudUpdate10k/ours", CloudUpdate)->Unit(benchmark::kMicrosecond);
    BenchNote("CloudUpdate10k", "one 1/60 s update of about 10,000 particles (gravity, drag, a bouncing floor)");
    return true;
}();

}  // namespace
