// Ground cover on a 1024 x 1024-tile flat map covered by writer-made zones with layers at
// every model level: cells populated and placements made per second when the whole map's
// placements are collected (ZnGetPlacements) and along a camera flight (ZnUpdate), with
// models as counted numbers (no reference library generates ground cover); and the circle
// containment test of a zone's BSP in ns beside Boost.Geometry's within and distance on the
// same polygons.
#include "BenchRatio.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Zones/ZnInternal.h"
#include "MapWriter/ZnWriter.h"

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <cmath>
#include <random>
#include <vector>

namespace {

namespace bg = boost::geometry;
using BgPoint = bg::model::d2::point_xy<float>;
using BgPolygon = bg::model::polygon<BgPoint, true, true>;
using BgLine = bg::model::linestring<BgPoint>;

// A tile is 96 units wide, so the 1024-tile side is 98304 units.
constexpr float kWorld = 96.0f * 1024;

// The number of live models, which also serves as the source of fake handles: creation raises it
// and shifts it left by 4, so the first model is 16 and not null. The handles point at nothing, so
// no hook here may dereference one.
uintptr_t s_models = 0;
// Creations so far; releases leave it alone, so Flight can take the difference across one ZnUpdate
// as the placements made by it.
uint64_t s_created = 0;

// The hooks are matched to the members of ZnOps by position alone, so their order must follow its
// declaration.
const ZnOps kOps = {
    [](const char16_t*, const float*, uint32_t) {
        ++s_created;
        return reinterpret_cast<HandleRec*>(++s_models << 4);
    },
    [](HandleRec*) { --s_models; },
    [](HandleRec*, uint32_t) {},
    [](HandleRec*, const Coord3f&, const Coord3f&, const Coord3f&) {},
    [](HandleRec*, float) {},
    [](HandleRec*, float) {},
    [](HandleRec*, uint32_t) {},
    [](HandleRec* model, float, MapModelList* list, uint32_t) { list->Append(model); },
    [](const char16_t*, uint32_t*, TArray<uint8_t>* entries) {
        // Every model has a collision radius of 8.
        uint8_t entry[16] = {1, 0, 0, 0};
        // The two floats go in at byte offsets 4 and 8 of a 16-byte entry whose remaining bytes
        // are zero apart from the first; memcpy avoids writing floats through a byte pointer.
        float a = 8.0f, b = 30.0f;
        std::memcpy(entry + 4, &a, 4);
        std::memcpy(entry + 8, &b, 4);
        entries->AppendRun(entry, 16);
        return true;
    },
    [](HandleRec*, const Coord3f&, const Coord3f&, float*) { return false; },
    [](uint32_t, uint32_t, const uint32_t** end) -> const uint32_t* {
        // 5200 words with every bit set. The vector is static because the caller reads it through
        // the returned pointer and the one-past-the-last end after the hook has returned.
        static const std::vector<uint32_t> bits(13 * 400, ~0u);
        *end = bits.data() + bits.size();
        return bits.data();
    },
    // No sprite file loads: every sprite gets the default quad.
    [](uint32_t count, const char16_t* const*, HandleRec** geosets, uint32_t*, HandleRec**, uint32_t*,
       uint32_t* textureCount) {
        for (uint32_t i = 0; i < count; ++i)
            geosets[i] = nullptr;
        *textureCount = 0;
    },
};

// An irregular polygon of n corners around a centre, clockwise (y up).
std::vector<std::array<float, 2>> Blob(float cx, float cy, float radius, uint32_t n, std::mt19937* rng) {
    // Each corner lies at 0.6 to 1.0 of the radius. As the angle moves in one direction only, the
    // outline cannot cross itself however the corners wobble.
    std::uniform_real_distribution<float> wobble(0.6f, 1.0f);
    std::vector<std::array<float, 2>> out;
    for (uint32_t i = 0; i < n; ++i) {
        // The minus sign makes the order clockwise: with n = 24, corner 6 is at a quarter turn
        // downwards, straight below the centre.
        float a = -6.2831853f * float(i) / float(n);
        float r = radius * wobble(*rng);
        out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return out;
}

// The map that all the benchmarks here share; nothing here releases its terrain or zones, which
// last as long as the process.
struct World {
    MapParams params{};
    CTerrain* terrain = nullptr;
    CZones* zones = nullptr;
};

// Builds the world on the first call and returns the same one afterwards. It is not const because
// ZnUpdate moves the zones' active windows, so a benchmark starts from the windows the previous
// one left.
World& Map() {
    static World world = [] {
        World w;
        // Only the far corner is set; the near one stays at 0, 0 from the value initialisation.
        w.params.rect[2] = kWorld;
        w.params.rect[3] = kWorld;
        // Installed before the import, so that anything the zones ask for from here on reaches the
        // counting hooks.
        ZnSetOps(&kOps);
        ZnWriterChunk chunk;
        ZnWriterDef def;
        def.id = 1;
        // Larger sizes get lower densities. Only the first element spells out its type; the others
        // take it from the deduced list.
        for (auto [size, density] : {std::pair{12.0f, 0.6f}, {25.0f, 0.5f}, {50.0f, 0.4f}, {90.0f, 0.3f}}) {
            ZnWriterLayer layer;
            layer.size = size;
            layer.pattern = 0;
            layer.density = density;
            layer.clearance = size;
            layer.scale = 0.3f;
            def.layers.push_back(layer);
        }
        chunk.defs.push_back(def);
        std::mt19937 rng(7);
        // Zones sit in an 8 x 8 grid of squares 12288 units wide. A blob reaches at most 6144
        // units from its square's centre, so neighbours do not overlap. One generator with a fixed
        // seed runs through all of them: the shapes differ from each other but repeat from run to
        // run, and changing the loop order changes them.
        for (uint32_t gy = 0; gy < 8; ++gy)
            for (uint32_t gx = 0; gx < 8; ++gx) {
                ZnWriterZone zone;
                // Gives 0 to 63, a different seed for each zone that still fits a byte: gx 3, gy 5
                // gives 29.
                zone.seed = uint8_t(gx * 8 + gy);
                zone.vertices = Blob((float(gx) + 0.5f) * kWorld / 8, (float(gy) + 0.5f) * kWorld / 8, kWorld / 16, 24,
                                     &rng);
                chunk.zones.push_back(zone);
            }
        // The writer's stripped bytes are not imported directly: ZnStripRect first converts them,
        // using the map rectangle set above, and the names travel separately, packed from the same
        // chunk.
        std::vector<uint8_t> stripped = ZnWriterStripped(chunk);
        TArray<uint8_t> bloated(1 << 16);
        BenchCheck(ZnStripRect(w.params.rect, uint32_t(stripped.size()), stripped.data(), &bloated),
                   "conversion of the zones chunk");
        std::u16string names = ZnWriterPackedNames(chunk);
        w.zones = ZnImport(&w.params, 0, bloated.Count(), bloated.Ptr(), names.c_str());
        BenchCheck(w.zones != nullptr, "import of the zones chunk");
        w.terrain = TrnCreateTerrain(&w.params, 0);
        ZnSetTerrain(w.zones, w.terrain);
        return w;
    }();
    return world;
}

// Cells of the level map rectangles of levels 1..4 that collection populates.
double MapCells(const CZones* zones) {
    // Level 0 is left out. Rectangles are half-open, so {0, 0, 4, 3} counts 12 cells.
    double cells = 0;
    for (uint32_t L = 1; L < ZONE_LEVEL_COUNT; ++L) {
        const int32_t* m = zones->grid.m_levels[L].mapRect;
        cells += double(m[2] - m[0]) * double(m[3] - m[1]);
    }
    return cells;
}

void GetPlacements(benchmark::State& state) {
    World& w = Map();
    TArray<ZnPlacement> placements(1 << 16);
    // An untimed collection first, to check that the map yields enough placements for the figures
    // to mean something.
    ZnGetPlacements(w.zones, 1, 1, &placements);
    BenchCheck(placements.Count() > 100000, "the map's placements");
    double made = 0;
    for (auto _ : state) {
        // Empties the array while passing on the allocation it already has, so that the count
        // added below belongs to this pass alone.
        placements.SetCount(placements.Alloc(), 0);
        ZnGetPlacements(w.zones, 1, 1, &placements);
        made += placements.Count();
    }
    // Every pass covers the same cells, so one count times the iterations is the total; kIsRate
    // then divides it by the measured time.
    state.counters["cells/s"] = benchmark::Counter(MapCells(w.zones) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["placements/s"] = benchmark::Counter(made, benchmark::Counter::kIsRate);
}

// The test for an empty rectangle matters: two windows that do not meet intersect in an inverted
// one, and {5, 5, 3, 3} would otherwise multiply two negative sides into 4 cells.
uint64_t Area(const int32_t r[4]) {
    return r[2] > r[0] && r[3] > r[1] ? uint64_t(r[2] - r[0]) * uint64_t(r[3] - r[1]) : 0;
}

// Cells entering the windows: the new active rectangles less what they kept.
uint64_t EnteredCells(const CZones* zones, const int32_t before[ZONE_LEVEL_COUNT][4]) {
    uint64_t cells = 0;
    for (uint32_t L = 0; L < ZONE_LEVEL_COUNT; ++L) {
        const int32_t* a = zones->grid.m_levels[L].active;
        const int32_t* b = before[L];
        if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3])
            continue;
        // The overlap of the old and new windows. A move from {0, 0, 10, 10} to {2, 0, 12, 10}
        // keeps 80 cells, so 20 entered. The overlap never exceeds the new window, so the unsigned
        // subtraction cannot wrap.
        int32_t kept[4] = {std::max(a[0], b[0]), std::max(a[1], b[1]), std::min(a[2], b[2]), std::min(a[3], b[3])};
        cells += Area(a) - Area(kept);
    }
    return cells;
}

void Flight(benchmark::State& state) {
    World& w = Map();
    double cells = 0, made = 0;
    float t = 0.0f;
    for (auto _ : state) {
        // A loop round the map at 800 units a frame, looking ahead.
        float a = t / 40000.0f;
        // The circle's radius is about 34406 units around the map's centre, which keeps the eye
        // inside the map. Each step of t turns it by 0.02 radians, so a loop takes about 314
        // frames.
        Coord3f eye = {kWorld / 2 + 0.35f * kWorld * std::cos(a), kWorld / 2 + 0.35f * kWorld * std::sin(a), -800.0f};
        // 500 units along the circle's tangent, the direction of travel as the angle grows.
        Coord3f ahead = {eye.x - 500.0f * std::sin(a), eye.y + 500.0f * std::cos(a), 0.0f};
        // ZnUpdate changes the active rectangles in place, so they are copied first for
        // EnteredCells to compare. This copying and counting is timed along with the update.
        int32_t before[ZONE_LEVEL_COUNT][4];
        for (uint32_t L = 0; L < ZONE_LEVEL_COUNT; ++L)
            std::memcpy(before[L], w.zones->grid.m_levels[L].active, sizeof(before[L]));
        uint64_t created = s_created;
        ZnUpdate(w.zones, eye, ahead);
        cells += double(EnteredCells(w.zones, before));
        made += double(s_created - created);
        t += 800.0f;
    }
    state.counters["cells/s"] = benchmark::Counter(cells, benchmark::Counter::kIsRate);
    state.counters["placements/s"] = benchmark::Counter(made, benchmark::Counter::kIsRate);
}

// Two sets of parallel arrays: zone, polygon and outline are indexed by zone, circle and which by
// query, and which[i] leads from a query to its zone. The zone pointers are borrowed from the
// shared world.
struct CircleQueries {
    CZones* zones = nullptr;
    std::vector<const IZones::Zone*> zone;
    std::vector<BgPolygon> polygon;
    std::vector<BgLine> outline;
    std::vector<Circle2f> circle;
    std::vector<uint32_t> which;
};

const CircleQueries& Circles() {
    static const CircleQueries q = [] {
        CircleQueries out;
        World& w = Map();
        out.zones = w.zones;
        for (const auto& zone : w.zones->zones.m_zones) {
            out.zone.push_back(zone.get());
            BgPolygon polygon;
            BgLine line;
            for (uint32_t i = 0; i < zone->vertexCount; ++i) {
                const Coord2f& v = w.zones->zones.m_vertices[zone->firstVertex + i];
                bg::append(polygon.outer(), BgPoint(v.x, v.y));
                bg::append(line, BgPoint(v.x, v.y));
            }
            const Coord2f& first = w.zones->zones.m_vertices[zone->firstVertex];
            // Repeats the first vertex to close the line; without it the edge from the last corner
            // back to the first would be missing from the distance test.
            bg::append(line, BgPoint(first.x, first.y));
            // Closes the ring and puts it in the orientation the polygon type declares, which
            // within relies on.
            bg::correct(polygon);
            out.polygon.push_back(polygon);
            out.outline.push_back(line);
        }
        std::mt19937 rng(11);
        // Offsets reach about 7022 units each way, beyond a blob's 6144, so the queries include
        // centres outside their zone as well as inside.
        std::uniform_real_distribution<float> offset(-float(kWorld) / 14, float(kWorld) / 14), radius(0.0f, 400.0f);
        for (uint32_t i = 0; i < 4096; ++i) {
            uint32_t z = i % uint32_t(out.zone.size());
            BgPoint centre(0.0f, 0.0f);
            bg::centroid(out.polygon[z], centre);
            out.which.push_back(z);
            out.circle.push_back({centre.x() + offset(rng), centre.y() + offset(rng), radius(rng)});
        }
        return out;
    }();
    return q;
}

// A circle is inside when its centre is within the polygon and the outline is at least its radius
// away. The outline is a separate line because the distance from an inner point to a polygon is
// zero. A slack of 0.98 lets a circle of radius 400 pass with 392 units clear.
bool BoostContains(const CircleQueries& q, size_t i, float slack = 1.0f) {
    const Circle2f& c = q.circle[i];
    BgPoint p(c.x, c.y);
    uint32_t z = q.which[i];
    return bg::within(p, q.polygon[z]) && bg::distance(p, q.outline[z]) >= c.radius * slack;
}

void ContainsOurs(benchmark::State& state) {
    const CircleQueries& q = Circles();
    // The BSP test is conservative (a circle straddling any split line counts as outside):
    // whatever it calls inside must be inside, up to its table reciprocal's error.
    uint32_t inside = 0;
    for (size_t i = 0; i < q.circle.size(); ++i) {
        bool ours = ZnZoneContainsCircle(q.zones, q.zone[q.which[i]], {q.circle[i].x, q.circle[i].y}, q.circle[i].radius);
        BenchCheck(!ours || BoostContains(q, i, 0.98f), "a circle the BSP calls inside lies inside");
        inside += ours;
    }
    // With 4096 queries more than 512 must be inside, or the agreement above would prove little.
    BenchCheck(inside > q.circle.size() / 8, "some circles inside");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ZnZoneContainsCircle(q.zones, q.zone[q.which[i]], {q.circle[i].x, q.circle[i].y}, q.circle[i].radius));
        i = (i + 1) % q.circle.size();
    }
}

// Walks the same queries in the same order as ContainsOurs, but with the full radius.
void ContainsBoost(benchmark::State& state) {
    const CircleQueries& q = Circles();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(BoostContains(q, i));
        i = (i + 1) % q.circle.size();
    }
}

// Runs during static initialisation, so the cases are registered before main; the map itself is
// built only when a benchmark first asks for it.
const bool s_registered = [] {
    BenchRegister("ZnGetPlacements/1024/ours", GetPlacements)->Unit(benchmark::kMillisecond);
    BenchNotSameWork("ZnGetPlacements/1024", "no reference library generates ground cover");
    BenchRegister("ZnUpdate/flight/ours", Flight)->Unit(benchmark::kMicrosecond);
    BenchNotSameWork("ZnUpdate/flight", "no reference library streams ground cover");
    BenchRegister("ZnZoneContainsCircle/ours", ContainsOurs);
    BenchRegister("ZnZoneContainsCircle/boost", ContainsBoost);
    BenchNote("ZnZoneContainsCircle",
              "ours walks the zone's BSP (conservative at split lines); Boost tests within and the distance to the "
              "outline");
    return true;
}();

}  // namespace
