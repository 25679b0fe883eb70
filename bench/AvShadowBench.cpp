// The shadows of one frame at quality 4 with 40 characters in view: the 32 nearest render
// their silhouettes from the sun into the shadow textures, the rest keep blobs. Time per
// frame in µs of our side of the pass (planning, overlays and the silhouette renders' command
// building); the counting back end takes the commands, so no GPU work is timed.
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "AgentView/AvShadow.h"
#include "BenchViewWorld.h"
#include "Engine/Model/ModelObj.h"

namespace {

constexpr int32_t kRenderToTexture = 0x100000;
constexpr uint32_t kCasters = 40;

struct Caster {
    HModel model;
    HShadow shadow;
    Coord3f at;
};

// One frame as the agent views run it: plans, every shadow's update, then the swap.
uint32_t Frame(std::vector<Caster>& casters, float dt) {
    AvShadowUpdateProximity({0.0f, 0.0f, 0.0f});
    uint32_t silhouettes = 0;
    for (Caster& c : casters)
        silhouettes += AvShadowUpdate(c.shadow, c.model, c.at, 0, dt, 1.0f, std::hypot(c.at.x, c.at.y)) ? 1 : 0;
    AvShadowEndTransitions();
    return silhouettes;
}

void SilhouettePass(benchmark::State& state) {
    BenchViewWorld world;
    GrDeviceSetMode(world.m_device, GR_MODE_WINDOWED);
    GrDeviceSetMetric(world.m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, kRenderToTexture);
    AvShadowSetQuality(4);
    std::vector<Caster> casters;
    for (uint32_t i = 1; i <= kCasters; ++i) {
        const float angle = 0.7f * float(i);
        const Coord3f at{20.0f * float(i) * std::cos(angle), 20.0f * float(i) * std::sin(angle), 0.0f};
        HModel model = ModelCreateAt(u"", at);
        casters.push_back({model, AvShadowCreate(model, at, 0), at});
    }
    for (int i = 0; i < 20; ++i)  // until no shadow is fading
        Frame(casters, 0.1f);
    BenchCheck(Frame(casters, 0.1f) == 32, "the 32 nearest render silhouettes");
    for (auto _ : state)
        benchmark::DoNotOptimize(Frame(casters, 1.0f / 60.0f));
    for (Caster& c : casters) {
        HandleClose(c.shadow);
        HandleClose(c.model);
    }
    AvShadowSetQuality(0);
}
BENCH_CASE(SilhouettePass)->Name("AvShadowSilhouettes/32/ours")->Unit(benchmark::kMicrosecond);

}  // namespace
