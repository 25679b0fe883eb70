// The occluder query: the sphere tree against a scan of every occluder's centre, over
// 1,000 occluders spread across a 200,000-unit world, from eyes spread the same way.
#include "BenchRatio.h"
#include "Engine/Map/Occluders/Occluders.h"

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

namespace {

// Times finding the occluders near an eye in two ways over one shared scene. World builds the
// scene on first use from a fixed seed and puts the same quads into the occluder set and into a
// plain list. Both benchmarks call Check before their loops, and its first call compares the
// counts of the two ways from every eye.
constexpr int kOccluders = 1000;
constexpr int kEyes = 64;
constexpr float kWorld = 200000.0f;

struct Scene {
    COccluderSet* set;
    std::vector<OccluderQuad> quads;
    std::vector<std::array<float, 3>> eyes;
};

const Scene& World() {
    static const Scene scene = [] {
        Scene s{OccludersCreate(), {}, {}};
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> at(-kWorld / 2, kWorld / 2);
        for (int i = 0; i < kOccluders; ++i) {
            float x = at(rng), y = at(rng);
            // The quad is 100 units wide along x and 200 along z, so its centre lies at (x, y,
            // -100). The eyes are also at z -100, which leaves only x and y to decide the
            // distance.
            OccluderQuad quad = {{{x - 50, y, 0}, {x + 50, y, 0}, {x + 50, y, -200}, {x - 50, y, -200}}};
            s.quads.push_back(quad);
            OccludersAdd(s.set, quad, uint32_t(i));
        }
        for (int i = 0; i < kEyes; ++i)
            s.eyes.push_back({at(rng), at(rng), -100.0f});
        return s;
    }();
    return scene;
}

uint32_t Scan(const Scene& scene, const std::array<float, 3>& eye, TArray<OccluderQuad>* points) {
    uint32_t count = 0;
    for (const OccluderQuad& quad : scene.quads) {
        float c[3] = {0, 0, 0};
        // Sums a quarter of each corner to get the centre: z values 0, 0, -200 and -200 give -100.
        for (const auto& point : quad.points)
            for (int k = 0; k < 3; ++k)
                c[k] += point[k] / 4.0f;
        float dx = c[0] - eye[0], dy = c[1] - eye[1], dz = c[2] - eye[2];
        // Comparing squares avoids a square root; a centre exactly at the range still counts.
        if (dx * dx + dy * dy + dz * dz <= OCCLUDER_QUERY_RANGE * OCCLUDER_QUERY_RANGE) {
            points->Append(quad);
            ++count;
        }
    }
    return count;
}

// The tree finds what the scan finds, from every eye.
void Check(const Scene& scene) {
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    for (const auto& eye : scene.eyes) {
        TArray<OccluderQuad> tree(21), scan(21);
        uint32_t count = 0;
        OccludersQuery(scene.set, eye.data(), &tree, &count);
        BenchCheck(count == Scan(scene, eye, &scan) && count == tree.Count(), "occluder query count");
    }
}

void BM_OccludersQueryTree(benchmark::State& state) {
    const Scene& scene = World();
    Check(scene);
    TArray<OccluderQuad> points(21);
    size_t i = 0;
    for (auto _ : state) {
        uint32_t count = 0;
        points.SetCount(points.Alloc(), 0);
        // Takes the eyes in turn and starts over after the 64th.
        OccludersQuery(scene.set, scene.eyes[i++ % kEyes].data(), &points, &count);
        benchmark::DoNotOptimize(count);
    }
}
BENCH_CASE(BM_OccludersQueryTree)->Name("OccludersQuery/ours");

void BM_OccludersQueryScan(benchmark::State& state) {
    const Scene& scene = World();
    Check(scene);
    TArray<OccluderQuad> points(21);
    size_t i = 0;
    for (auto _ : state) {
        // Scan appends to the array, so the count goes back to 0 each pass; otherwise the quads
        // would pile up over the run.
        points.SetCount(points.Alloc(), 0);
        benchmark::DoNotOptimize(Scan(scene, scene.eyes[i++ % kEyes], &points));
    }
}
BENCH_CASE(BM_OccludersQueryScan)->Name("OccludersQuery/scan");

}  // namespace
