// The score chart's curves for one drawn frame: 8 teams of 1000 visible slices each built
// into their thick-line triangles (the graph is wide enough to show all 1000), with scores
// that wander and now and then jump (so joins get their extra triangles). The figure per
// item is one team's curve.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Ui/Game/Score/ScoreHistory.h"

namespace {

constexpr uint32_t TEAMS = 8, SLICES = 1000;
// 1000 slices at 32/15 units each.
constexpr float WIDTH = SLICES * 32.0f / 15, HEIGHT = 256;

std::vector<std::vector<uint32_t>> Series() {
    std::vector<std::vector<uint32_t>> teams(TEAMS);
    uint32_t state = 201;
    for (auto& values : teams) {
        uint32_t v = 128;
        for (uint32_t s = 0; s < SLICES; ++s) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            v = state % 16 == 0 ? state % 256 : (v + state % 5 + 254) % 256;
            values.push_back(v);
        }
    }
    return teams;
}

void BM_ScoreCurvesFrame(benchmark::State& state) {
    const auto teams = Series();
    std::vector<ScoreVertex> vertices;
    std::vector<uint16_t> indices;
    for (auto _ : state) {
        for (const auto& values : teams) {
            vertices.clear();
            indices.clear();
            benchmark::DoNotOptimize(
                ScoreHistoryBuildCurve(values.data(), SLICES, 0, WIDTH, HEIGHT, &vertices, &indices));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * TEAMS);
}
BENCHMARK(BM_ScoreCurvesFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
