// Laying one footprint: its quad cut along the 96-unit terrain cells and their diagonals,
// each vertex put on the ground, and the pieces fanned into triangles. The print straddles
// a cell corner (the costly case: both lines and a diagonal cut it). Time per print in µs.
#include <benchmark/benchmark.h>

#include "AgentView/AvFootprint.h"
#include "BenchRatio.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Map.h"
#include "fakes/FakeMapWorld.h"

namespace {

void FootprintBuild(benchmark::State& state) {
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
    PropContextSet(context);
    PropSet(PROP_ID_RANDOM, RandContextCreate());  // the print's texture quarter is drawn
    FakeMapWorldInstall();
    MapLoad(u"(null)", nullptr, nullptr);
    const Coord3f point{190.0f, 190.0f, 0.0f}, normal{0.0f, 0.0f, -1.0f}, direction{0.6f, 0.8f, 0.0f};
    Coord3f tangent, binormal;
    BenchCheck(AvFootprintBuild(point, normal, direction, 1.0f, 0, 0, 0, &tangent, &binormal) > 2,
               "a print across a cell corner is cut into more than two pieces");
    for (auto _ : state) {
        benchmark::DoNotOptimize(AvFootprintBuild(point, normal, direction, 1.0f, 0, 0, 0, &tangent, &binormal));
        benchmark::DoNotOptimize(AvFootprintScratchIndices().Count());
    }
    MapUnload();
    FakeMapWorldRemove();
    RandContextDestroy(PropGet(PROP_ID_RANDOM));
    PropSet(PROP_ID_RANDOM, nullptr);
    PropContextSet(previous);
    PropContextDestroy(context);
}
BENCHMARK(FootprintBuild)->Name("AvFootprintBuild/ours")->Unit(benchmark::kMicrosecond);

}  // namespace
