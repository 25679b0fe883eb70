// Building the ground's path map: flood and outline tracing of a 1024 x 1024 terrain, and
// the trapezoid construction over the outlines of a pitted terrain (about 10,000 segments)
// beside Boost.Polygon's get_trapezoids (libboost-dev, headers only) on the same outlines.
// Ours also builds the point-location structure and keeps neighbour links; Boost gives the
// trapezoids of the walkable area only.
#include "BenchRatio.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathFlood.h"

#include <benchmark/benchmark.h>

#include <boost/polygon/polygon.hpp>

#include <cmath>
#include <map>
#include <vector>

namespace {

namespace bp = boost::polygon;
using BoostPoint = bp::point_data<int64_t>;
using BoostPolygon = bp::polygon_data<int64_t>;

// Level ground with deep pits where a hash of the tile says so, and gentle hills.
std::vector<float> PittedHeights(uint32_t n, uint32_t pitsPer1000) {
    std::vector<float> heights(size_t{n} * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t hash = (x * 73856093u) ^ (y * 19349663u);
            const bool pit = hash % 1000 < pitsPer1000;
            heights[size_t{y} * n + x] = pit ? 100.0f : -float(20.0 * std::sin(x * 0.05) * std::cos(y * 0.07));
        }
    return heights;
}

std::vector<PathSegment> Flood(const std::vector<float>& heights, uint32_t n) {
    TArray<PathSegment> out{1024};
    const Coord2f start = {96.0f * float(n) / 2 + 48, 96.0f * float(n) / 2 + 48};
    PathFloodTerrain(0, {n, n}, heights.data(), {0.0f, 96.0f * float(n)}, false, 1, &start, 0, nullptr, &out);
    return std::vector<PathSegment>(out.begin(), out.end());
}

struct Outlines {
    std::vector<PathSegment> segments;
    std::vector<BoostPolygon> polygons;  // closed loops of the same segments
    double area = 0;                     // of the walkable ground
    size_t outer = 0;                    // the outline that bounds it
};

// Chains the (unordered, unoriented) segments back into loops at vertices where two meet.
const Outlines& Pitted() {
    static const Outlines o = [] {
        Outlines out;
        const uint32_t n = 224;
        out.segments = Flood(PittedHeights(n, 60), n);
        std::multimap<std::pair<int64_t, int64_t>, size_t> ends;
        auto key = [](double x, double y) { return std::make_pair(int64_t(std::lround(x)), int64_t(std::lround(y))); };
        for (size_t i = 0; i < out.segments.size(); ++i) {
            ends.insert({key(out.segments[i].startX, out.segments[i].startY), i});
            ends.insert({key(out.segments[i].endX, out.segments[i].endY), i});
        }
        std::vector<bool> used(out.segments.size());
        for (size_t first = 0; first < out.segments.size(); ++first) {
            if (used[first])
                continue;
            std::vector<BoostPoint> loop;
            auto at = key(out.segments[first].startX, out.segments[first].startY);
            for (size_t cur = first; !used[cur];) {
                used[cur] = true;
                const PathSegment& s = out.segments[cur];
                loop.push_back(BoostPoint(at.first, at.second));
                at = key(s.startX, s.startY) == at ? key(s.endX, s.endY) : key(s.startX, s.startY);
                auto range = ends.equal_range(at);
                for (auto it = range.first; it != range.second; ++it)
                    if (!used[it->second]) {
                        cur = it->second;
                        break;
                    }
            }
            BoostPolygon polygon;
            polygon.set(loop.begin(), loop.end());
            out.polygons.push_back(polygon);
        }
        // Walkable ground: the outer outline less the holes.
        double outer = 0, all = 0;
        for (size_t i = 0; i < out.polygons.size(); ++i) {
            const double a = std::fabs(double(bp::area(out.polygons[i])));
            if (a > outer) {
                outer = a;
                out.outer = i;
            }
            all += a;
        }
        out.area = 2 * outer - all;
        return out;
    }();
    return o;
}

// Profile of ours (perf): point location through the search structure and the segment
// splitter's walk take about a fifth each, both waiting on node loads (cache misses), then
// the trapezoid splits and links. The vertex table used to stop growing at 1,024 slots (its
// chains 7 % of the time here, half of the path expansion's in PathStripBench); it grows
// now. Not at 1.0×: ours inserts the segments in the order given, which fixes the trapezoids,
// their ids and so the path map files, so the search structure and the splitter are as deep
// as that order makes them (a random order, the usual remedy, would change the files); it
// also cuts crossing segments, registers vertices and keeps the search structure and the
// neighbour links, where Boost's sweep gives the area's trapezoids alone.
void TrapezoidsOurs(benchmark::State& state) {
    const Outlines& o = Pitted();
    {
        CPathBuilder b;
        BenchCheck(PathBuildInsertSegments(&b, 0, uint32_t(o.segments.size()), o.segments.data(), nullptr) &&
                       b.trapezoidCount > o.segments.size(),
                   "the outlines build a trapezoid map");
    }
    for (auto _ : state) {
        CPathBuilder b;
        PathBuildInsertSegments(&b, 0, uint32_t(o.segments.size()), o.segments.data(), nullptr);
        benchmark::DoNotOptimize(b.trapezoidCount);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(o.segments.size()));
    state.counters["segments"] = double(o.segments.size());
}

void TrapezoidsBoost(benchmark::State& state) {
    const Outlines& o = Pitted();
    auto run = [&o] {
        // One flood gives one connected area: its largest outline bounds it, the others are holes.
        bp::polygon_set_data<int64_t> set;
        for (size_t i = 0; i < o.polygons.size(); ++i)
            set.insert(o.polygons[i], i != o.outer);
        std::vector<BoostPolygon> trapezoids;
        set.get_trapezoids(trapezoids);
        return trapezoids;
    };
    {
        bp::polygon_set_data<int64_t> set;
        for (size_t i = 0; i < o.polygons.size(); ++i)
            set.insert(o.polygons[i], i != o.outer);
        double area = 0;
        for (const BoostPolygon& t : run())
            area += std::fabs(double(bp::area(t)));
        const double want = double(bp::area(set));
        // Boost rounds the corners of its trapezoids to whole units.
        BenchCheck(want > 0.9 * o.area && std::fabs(area - want) <= 1e-4 * want,
                   "Boost's trapezoids cover the walkable ground");
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(run().size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(o.segments.size()));
}

void FloodOurs(benchmark::State& state) {
    const uint32_t n = 1024;
    static const std::vector<float> heights = PittedHeights(n, 5);
    BenchCheck(!Flood(heights, n).empty(), "the terrain gives outlines");
    for (auto _ : state)
        benchmark::DoNotOptimize(Flood(heights, n).size());
}

// Profile of ours (before): the segment splitter's tree walk 23 % (a third of it on the first
// load of each node: a cache miss a step), point location in the search structure 21 % (two
// thirds on the load of each step's node kind: again a miss a step), the segments' insertion
// 7 %, the trapezoids' sides 6 %, the edge crossings 8 %, the vertex registry 3 %, list links
// 7 %, new trapezoids 5 %. On this map the splitter holds 48.7k nodes for 11.1k segments
// (a segment is stored in every empty leaf its walk reaches; 26 node visits per segment) and
// the search structure 73.9k nodes (22 steps per location, two locations per subsegment).
// Changed, with every built map the same (a digest of the trapezoids, links, vertices and
// query nodes of seven flooded terrains and 3,000 random segment sets, and of the path map
// records, before and after): the splitter's nodes are one cache line each, in one store in
// creation order with index children, and its walk starts both children's loads while a
// node's tests run; a query node holds its segment or its vertex, not both (104 to 88 bytes);
// a subsegment's start and end are located on one interleaved walk (the start's split only
// turns a leaf into a test, so the end's walk goes on from its leaf); the builder no longer
// walks its order lists as it dies. About 0.46x to 0.53-0.57x, side by side at load 6-12.
// Profile after: the splitter 25 % (its first-load stall 47 % of it before, 29 % after), the
// insertion with the two walks 25 %, the trapezoids' sides 8 %, the walks' steps 7 %, the
// edge crossings 8 %, the vertex registry 4 %, the creation-order list's unlinks 4 %.
// Boost does less: get_trapezoids runs one sweep over the sorted edges (its clean() finds
// the crossings on the way, in integers), then one scan that emits the walkable area's
// trapezoids. It keeps no point-location structure (ours has 73.9k nodes here, written into
// the path map as its query records), no neighbour links, no vertex table, and no order: ours
// inserts one segment at a time in the input's order, which fixes the trapezoid and node ids
// and so the files, and finds crossings through the splitter, whose depth that order decides.
const bool s_notes = [] {
    BenchNote("PathTrapezoids",
              "Boost does less: one sweep, no point-location structure (73.9k nodes here), no neighbour links or "
              "vertex table; ours inserts one segment at a time in the order that fixes the ids and the files, "
              "and waits on node loads walking the splitter (25 %) and the search structure (about 25 %)");
    BenchNotSameWork("PathFlood1024", "no reference library floods terrain by slope and traces its outlines");
    return true;
}();

}  // namespace

BENCH_CASE(TrapezoidsOurs)->Name("PathTrapezoids/ours")->Unit(benchmark::kMillisecond);
BENCH_CASE(TrapezoidsBoost)->Name("PathTrapezoids/boost_polygon")->Unit(benchmark::kMillisecond);
BENCH_CASE(FloodOurs)->Name("PathFlood1024")->Unit(benchmark::kMillisecond);
