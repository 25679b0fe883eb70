// The map window's observer dots: one frame's update of the dot layer at 1000 agents (their
// points converted to map pixels, a quad each written into the one vertex set, the indices
// after them), the figure per item being one frame, on the counting back end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "BenchArchive.h"
#include "BenchDrawCounter.h"
#include "BenchRatio.h"
#include "Base/Rtl/Prop.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/Map/GmMapHelpers.h"
#include "Ui/Game/Map/GmMapLayers.h"

namespace {

constexpr uint32_t AGENTS = 1000;

std::vector<Coord2f> s_points;

const CompassOps kViews = {
    .viewAgent = [] { return 1u; },
    .viewMarker = [] { return 0u; },
    .agentValid = [](uint32_t agent) { return agent >= 1 && agent <= AGENTS; },
    .enumAgents =
        [](uint32_t mask, std::vector<uint32_t>* ids) {
            // The agents spread over the seven groups, each in one.
            static const uint32_t kGroups[] = {0x00FC0008, 0x00140900, 0x00040001, 0x0001F8D0,
                                               0x0001F808, 0x0005F900, 0x00000801};
            for (uint32_t g = 0; g < 7; ++g)
                if (kGroups[g] == mask)
                    for (uint32_t a = 1 + g; a <= AGENTS; a += 7)
                        ids->push_back(a);
        },
    .target = [] { return 0u; },
    .nameColor = [](uint32_t agent) { return 0xFF000000u | agent * 2654435761u; },
    .agentPoint = [](uint32_t agent) { return s_points[agent - 1]; },
};

const GmMapOps kMapOps = [] {
    GmMapOps ops = *GmMapGetOps();
    ops.isObserver = [] { return true; };
    ops.mapRect = [](float rect[4]) {
        rect[0] = rect[1] = -48000;
        rect[2] = rect[3] = 48000;
    };
    return ops;
}();

// A fixed view of the whole map at zoom 1.
class CBenchCamera : public CGmMapCamera {
public:
    explicit CBenchCamera(FrameId frame) : CGmMapCamera(frame) { m_size = {1000, 1000}; }
    void FitToScreen(Coord2f*, Coord2f*) override {}
    float GetZoom() const override { return 1.0f; }
    void SetCentre(Coord2f, bool) override {}
};

void BM_MapObserverDots(benchmark::State& state) {
    BenchSharedArchive();  // the art files are looked up there (and missing)
    BenchFrameDevice device;
    // The client modules' state, as on the interface thread.
    PropContext* saved = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    s_points.resize(AGENTS);
    for (uint32_t a = 0; a < AGENTS; ++a)
        s_points[a] = {static_cast<float>(a % 40) * 2000 - 40000, static_cast<float>(a / 40) * 3000 - 40000};
    CompassSetOps(&kViews);
    GmMapSetOps(&kMapOps);
    {
        const FrameId frame = FrameCreate(0, 0, 0, FrameCallBaseProc, nullptr, nullptr);
        CBenchCamera camera(frame);
        CGmMapObserverLayer layer(&camera);
        for (auto _ : state)
            layer.Update(0.016f);
        BenchCheck(layer.Agents().Count() == AGENTS, "every agent has a dot");
    }
    GmMapSetOps(nullptr);
    CompassSetOps(nullptr);
    PropContextSet(saved);
    PropContextDestroy(context);
}
BENCH_CASE(BM_MapObserverDots)->Unit(benchmark::kMicrosecond);

}  // namespace
