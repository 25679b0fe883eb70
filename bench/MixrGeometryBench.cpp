// Occlusion queries (listener-to-source segments per second) over 10,000 polygons held
// in the sound engine's geometry tree, beside a brute-force loop that tests every
// polygon of the same geometry. Both give the same transmissions, checked before timing.
#include "BenchRatio.h"
#include "External/Src/Mixr/src/SoundGeometry.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Times occlusion queries through the geometry tree and through a plain loop over the same polygon
// array. TheScene builds one random scene at first use, and both benchmarks share it. Check
// compares the two answers for all segments before either is timed, and the timed loops then go
// round the same segments one query at a time.
constexpr int32_t POLYGONS = 10000;
constexpr int32_t SEGMENTS = 1024;
constexpr float WORLD = 1000.0f;
constexpr float SEGMENT_LENGTH = 60.0f;

// Owns the system and the geometry made in it. The destructor body releases the geometry before
// the system member is destroyed.
struct Scene {
    SoundSystem system;
    SoundGeometry* geometry = nullptr;
    std::vector<SoundVector> from, to;

    Scene() {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> place(-WORLD / 2, WORLD / 2), near(-4.0f, 4.0f), unit(-1.0f, 1.0f);
        // Room for three vertices per polygon is exactly what the loop below uses, so adding
        // polygons or corners means raising these limits.
        SoundSystemCreateGeometry(&system, POLYGONS, POLYGONS * 3, &geometry);
        for (int32_t i = 0; i < POLYGONS; ++i) {
            const SoundVector c{place(rng), place(rng), place(rng)};
            SoundVector v[3];
            for (SoundVector& p : v)
                p = {c.x + near(rng), c.y + near(rng), c.z + near(rng)};
            SoundGeometryAddPolygon(geometry, 0.3f, 0.2f, i % 2 == 0, 3, v, nullptr);
        }
        for (int32_t i = 0; i < SEGMENTS; ++i) {
            const SoundVector a{place(rng), place(rng), place(rng)};
            SoundVector d{unit(rng), unit(rng), unit(rng)};
            // The small addend prevents a division by zero if all three direction parts come out
            // as 0; otherwise it shortens the segment by a negligible amount.
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) + 1e-6f;
            const float k = SEGMENT_LENGTH / length;
            from.push_back(a);
            to.push_back({a.x + d.x * k, a.y + d.y * k, a.z + d.z * k});
        }
        // Prepared after the last polygon is added and before any query, so building the tree is
        // not timed.
        SoundGeometryPrepare(geometry);
    }
    ~Scene() { SoundGeometryRelease(geometry); }

    float Ours(int32_t i) {
        float direct = 0.0f, reverb = 0.0f;
        SoundSystemGetGeometryOcclusion(&system, &from[i], &to[i], &direct, &reverb);
        return direct;
    }
    // Goes past the tree and straight through the polygon array, stopping as soon as the test
    // returns false. query.direct is the share let through, so it is subtracted from 1 to match
    // what Ours returns.
    float BruteForce(int32_t i) {
        SoundGeometryQuery query;
        query.start[0] = from[i].x, query.start[1] = from[i].y, query.start[2] = from[i].z;
        query.end[0] = to[i].x, query.end[1] = to[i].y, query.end[2] = to[i].z;
        for (int32_t p = 0; p < geometry->m_numPolygons; ++p) {
            if (!SoundGeometryPolygonTest(&geometry->m_polygons[p], &query))
                break;
        }
        return 1.0f - query.direct;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// The flag matters because benchmark functions are entered repeatedly, and one check can cost up
// to 1,024 * 10,000 polygon tests.
void Check() {
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    Scene& s = TheScene();
    int32_t occluded = 0;
    for (int32_t i = 0; i < SEGMENTS; ++i) {
        const float ours = s.Ours(i), brute = s.BruteForce(i);
        BenchCheck(std::fabs(ours - brute) < 1e-5f, "tree and brute force agree on segment " + std::to_string(i));
        occluded += ours > 0.0f ? 1 : 0;
    }
    // If no segment met a polygon, both sides would agree on 0 and the comparison would prove
    // nothing.
    BenchCheck(occluded > 0, "some segments cross polygons");
}

void Ours(benchmark::State& state) {
    Check();
    Scene& s = TheScene();
    int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.Ours(i));
        // Wraps from 1,023 to 0, so one iteration is one query and the item count equals the
        // iterations.
        i = (i + 1) % SEGMENTS;
    }
    state.SetItemsProcessed(state.iterations());
}

void BruteForce(benchmark::State& state) {
    Check();
    Scene& s = TheScene();
    int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.BruteForce(i));
        i = (i + 1) % SEGMENTS;
    }
    state.SetItemsProcessed(state.iterations());
}

const bool s_registered = [] {
    BenchRegister("MixrGeometry/query10k/ours", Ours);
    BenchRegister("MixrGeometry/query10k/bruteforce", BruteForce);
    return true;
}();

}  // namespace
