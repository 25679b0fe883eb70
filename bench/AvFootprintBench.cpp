// Laying one footprint: its quad cut along the 96-unit terrain cells and their diagonals,
// each vertex put on the ground, and the pieces fanned into triangles. The print straddles
// a cell corner (the costly case: both lines and a diagonal cut it). Time per print in µs,
// beside Clipper (libpolyclipping-dev) intersecting the same quad with each half-cell
// triangle it may touch, its pieces put on the same ground and fanned the same way.
#include <benchmark/benchmark.h>

#include <polyclipping/clipper.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

#include "AgentView/AvFootprint.h"
#include "BenchRatio.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlots.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "fakes/FakeMapWorld.h"

namespace {

const Coord3f kPoint{190.0f, 190.0f, 0.0f}, kNormal{0.0f, 0.0f, -1.0f}, kDirection{0.6f, 0.8f, 0.0f};

// A context with the flat default map, for one benchmark's run.
class PrintWorld {
public:
    PrintWorld() {
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
        PropContextSet(m_context);
        PropSet(PROP_ID_RANDOM, RandContextCreate());  // the print's texture quarter is drawn
        FakeMapWorldInstall();
        MapLoad(u"(null)", nullptr, nullptr);
    }
    ~PrintWorld() {
        MapUnload();
        FakeMapWorldRemove();
        RandContextDestroy(PropGet(PROP_ID_RANDOM));
        PropSet(PROP_ID_RANDOM, nullptr);
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }

private:
    PropContext* m_previous;
    PropContext* m_context;
};

void FootprintBuild(benchmark::State& state) {
    PrintWorld world;
    Coord3f tangent, binormal;
    BenchCheck(AvFootprintBuild(kPoint, kNormal, kDirection, 1.0f, 0, 0, 0, &tangent, &binormal) > 2,
               "a print across a cell corner is cut into more than two pieces");
    for (auto _ : state) {
        benchmark::DoNotOptimize(AvFootprintBuild(kPoint, kNormal, kDirection, 1.0f, 0, 0, 0, &tangent, &binormal));
        benchmark::DoNotOptimize(AvFootprintScratchIndices().Count());
    }
}
BENCH_CASE(FootprintBuild)->Name("AvFootprintBuild/ours")->Unit(benchmark::kMicrosecond);

// Clipper works on integers: 1/1024 of a unit.
constexpr double kScale = 1024.0;

struct ClipperPrint {
    std::vector<float> vertices;  // x, y, z
    std::vector<uint16_t> indices;
    uint32_t pieces = 0;
};

void ClipperBuild(ClipperPrint* out) {
    out->vertices.clear();
    out->indices.clear();
    out->pieces = 0;
    const Coord3f s = MathVec3Scale(MathVec3Cross(kNormal, kDirection), 3.5f);
    const Coord3f l = MathVec3Scale(kDirection, 7.0f);
    const Coord3f corners[4] = {MathVec3Add(MathVec3Sub(kPoint, s), l), MathVec3Add(MathVec3Add(kPoint, s), l),
                                MathVec3Sub(MathVec3Add(kPoint, s), l), MathVec3Sub(MathVec3Sub(kPoint, s), l)};
    ClipperLib::Path quad;
    float minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (const Coord3f& c : corners) {
        quad.push_back({ClipperLib::cInt(std::lround(c.x * kScale)), ClipperLib::cInt(std::lround(c.y * kScale))});
        minX = std::fmin(minX, c.x), maxX = std::fmax(maxX, c.x);
        minY = std::fmin(minY, c.y), maxY = std::fmax(maxY, c.y);
    }
    const int32_t x0 = int32_t(std::floor(minX / AV_FOOTPRINT_CELL)), x1 = int32_t(std::ceil(maxX / AV_FOOTPRINT_CELL));
    const int32_t y0 = int32_t(std::floor(minY / AV_FOOTPRINT_CELL)), y1 = int32_t(std::ceil(maxY / AV_FOOTPRINT_CELL));
    const ClipperLib::cInt cell = ClipperLib::cInt(AV_FOOTPRINT_CELL * kScale);
    ClipperLib::Clipper clipper;
    ClipperLib::Paths pieces;
    for (int32_t cy = y0; cy < y1; ++cy) {
        for (int32_t cx = x0; cx < x1; ++cx) {
            const ClipperLib::cInt x = cx * cell, y = cy * cell;
            // The cell's two triangles either side of its diagonal (y - x constant).
            const ClipperLib::Path halves[2] = {{{x, y}, {x + cell, y}, {x + cell, y + cell}},
                                                {{x, y}, {x + cell, y + cell}, {x, y + cell}}};
            for (const ClipperLib::Path& half : halves) {
                clipper.Clear();
                clipper.AddPath(quad, ClipperLib::ptSubject, true);
                clipper.AddPath(half, ClipperLib::ptClip, true);
                clipper.Execute(ClipperLib::ctIntersection, pieces);
                for (const ClipperLib::Path& piece : pieces) {
                    const uint16_t first = uint16_t(out->vertices.size() / 3);
                    for (const ClipperLib::IntPoint& p : piece) {
                        const float px = float(double(p.X) / kScale), py = float(double(p.Y) / kScale);
                        out->vertices.insert(out->vertices.end(),
                                             {px, py, MapGetAltitude({px, py, 0, 0}, 0.0f) - 1.0f});
                    }
                    for (size_t i = 1; i + 1 < piece.size(); ++i)
                        out->indices.insert(out->indices.end(),
                                            {first, uint16_t(first + i), uint16_t(first + i + 1)});
                    ++out->pieces;
                }
            }
        }
    }
}

void FootprintClipper(benchmark::State& state) {
    PrintWorld world;
    ClipperPrint print;
    Coord3f tangent, binormal;
    const uint32_t ours = AvFootprintBuild(kPoint, kNormal, kDirection, 1.0f, 0, 0, 0, &tangent, &binormal);
    ClipperBuild(&print);
    BenchCheck(print.pieces == ours, "Clipper cuts the print into as many pieces as ours");
    for (auto _ : state) {
        ClipperBuild(&print);
        benchmark::DoNotOptimize(print.indices.data());
    }
}
BENCH_CASE(FootprintClipper)->Name("AvFootprintBuild/clipper")->Unit(benchmark::kMicrosecond);

}  // namespace
