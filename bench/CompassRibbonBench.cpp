// The compass drawings' ribbons as one tick builds them: 8 drawings of 200 points each
// (a vertex pair at every point and three between, on a Catmull-Rom spline held inside the
// disc, with two triangles per pair), "/ours" beside "/glm" evaluating glm::catmullRom at the
// same 1593 parameters per drawing and writing the same pairs (µs per tick).
#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/spline.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

#include "BenchRatio.h"
#include "Ui/Game/Compass/CompassCanvas.h"

namespace {

constexpr uint32_t kRibbonDrawings = 8, kRibbonPoints = 200;
constexpr FrameRect kRibbonRect{0, 20, 200, 220};

struct RibbonInput {
    std::vector<Coord2f> points;
    std::vector<float> intensities;
    std::vector<uint32_t> colors, counts;
};

// Wavy strokes across the disc, some leaving it.
RibbonInput MakeRibbons() {
    RibbonInput in;
    for (uint32_t d = 0; d < kRibbonDrawings; ++d) {
        for (uint32_t i = 0; i < kRibbonPoints; ++i) {
            const float t = static_cast<float>(i) / kRibbonPoints;
            in.points.push_back({20 + 170 * t, 120 + 60 * std::sin(t * 9 + static_cast<float>(d))});
            in.intensities.push_back(1 - t * t);
        }
        in.colors.push_back(0xFFFFFFFF);
        in.counts.push_back(kRibbonPoints);
    }
    return in;
}

void CompassRibbonOurs(benchmark::State& state) {
    const RibbonInput in = MakeRibbons();
    std::vector<CompassVertex> vertices;
    std::vector<uint16_t> indices;
    CompassRibbonBuild(in.points.data(), in.intensities.data(), in.colors.data(), in.counts.data(), kRibbonDrawings,
                       kRibbonRect, &vertices, &indices);
    BenchCheck(vertices.size() == kRibbonDrawings * 2 * (4 * kRibbonPoints - 3), "a vertex pair per sample");
    BenchCheck(indices.size() == kRibbonDrawings * 24 * (kRibbonPoints - 1), "two triangles per pair");
    for (auto _ : state) {
        CompassRibbonBuild(in.points.data(), in.intensities.data(), in.colors.data(), in.counts.data(),
                           kRibbonDrawings, kRibbonRect, &vertices, &indices);
        benchmark::DoNotOptimize(vertices.data());
    }
}

// The same samples from glm's Catmull-Rom spline (positions and a finite-difference
// direction), the same pairs written; no rim clamp, so the work is a little smaller.
void CompassRibbonGlm(benchmark::State& state) {
    const RibbonInput in = MakeRibbons();
    std::vector<CompassVertex> vertices;
    std::vector<uint16_t> indices;
    const auto build = [&] {
        vertices.clear();
        indices.clear();
        for (uint32_t d = 0; d < kRibbonDrawings; ++d) {
            const Coord2f* p = in.points.data() + d * kRibbonPoints;
            const auto at = [&](uint32_t i) { return glm::vec2(p[i].x, p[i].y); };
            bool first = true;
            for (uint32_t i = 0; i < kRibbonPoints; ++i) {
                const glm::vec2 v0 = at(i ? i - 1 : i), v1 = at(i), v2 = at(i + 1 < kRibbonPoints ? i + 1 : i);
                const glm::vec2 v3 = i + 2 < kRibbonPoints ? at(i + 2) : v2;
                for (float t : {0.0f, 0.25f, 0.5f, 0.75f}) {
                    if (i + 1 == kRibbonPoints && t > 0)
                        break;
                    const glm::vec2 pos = glm::catmullRom(v0, v1, v2, v3, t);
                    glm::vec2 dir = glm::catmullRom(v0, v1, v2, v3, t + 0.01f) - pos;
                    const float length = glm::length(dir);
                    dir = length > 0 ? dir / length : glm::vec2(1, 0);
                    const glm::vec2 side(-dir.y * 1.92f, dir.x * 1.92f);
                    if (!first) {
                        const auto base = static_cast<uint16_t>(vertices.size() - 2);
                        for (uint16_t o : {0, 2, 1, 1, 2, 3})
                            indices.push_back(static_cast<uint16_t>(base + o));
                    }
                    first = false;
                    vertices.push_back({pos.x + side.x, pos.y + side.y, 0, 0xFFFFFFFF, 0, 0.25f});
                    vertices.push_back({pos.x - side.x, pos.y - side.y, 0, 0xFFFFFFFF, 0.5f, 0.25f});
                }
            }
        }
    };
    build();
    BenchCheck(vertices.size() == kRibbonDrawings * 2 * (4 * kRibbonPoints - 3), "a vertex pair per sample");
    for (auto _ : state) {
        build();
        benchmark::DoNotOptimize(vertices.data());
    }
}

}  // namespace

BENCH_CASE(CompassRibbonOurs)->Name("CompassRibbon/ours")->Unit(benchmark::kMicrosecond);
BENCH_CASE(CompassRibbonGlm)->Name("CompassRibbon/glm")->Unit(benchmark::kMicrosecond);

namespace {

const bool s_noted = [] {
    BenchNote("CompassRibbon", "ours sizes its arrays once per tick and writes the pairs in place (was a call per "
                               "push_back: 25 % of the case)");
    return true;
}();

}  // namespace
