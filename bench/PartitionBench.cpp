// The spatial partition against a brute-force scan of the same objects: moving objects by a
// little (the common per-frame update) and finding the objects near a point, over 2,000
// objects on a 24,576-unit map with 192-unit cells. Also the environment's per-frame blend with
// 50 zones.
#include "Engine/Map/Environment/EnvApi.h"
#include "Engine/Services/Partition.h"
#include "MapWriter/EnvWriter.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Times moving and finding circles in a grid of cells and in a flat scan, and separately the
// update of an environment. Objects makes one list from a fixed seed, and Grid enters the
// addresses of its elements, so the list must not grow or be reordered afterwards.
// PartitionUpdateBench moves these shared objects and tells the grid at each move, so the two stay
// in step. The query benchmarks work on whatever positions it has left. The environment benchmark
// builds its own data.
constexpr int kObjects = 2000;
constexpr float kWorld = 24576.0f;
constexpr float kReach = 200.0f;

struct Object {
    CPartitionLink link;
    float x, y, r;
    // The m_queryCount of the last query that met this object, so that a query counts it once even
    // when several cells hold it.
    uint32_t visit = 0;
};

std::vector<Object>& Objects() {
    static std::vector<Object> objects = [] {
        std::vector<Object> list(kObjects);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> at(0.0f, kWorld), radius(20.0f, 300.0f);
        for (Object& o : list)
            o.x = at(rng), o.y = at(rng), o.r = radius(rng);
        return list;
    }();
    return objects;
}

// Built and filled on the first call, then shared by the update and query benchmarks; it is never
// deleted and lasts as long as the process.
CPartition& Grid() {
    static CPartition* partition = [] {
        auto* p = new CPartition;
        PartitionInit(p);
        PartitionCreate(p, {0, 0, kWorld, kWorld}, 2);
        for (Object& o : Objects())
            PartitionUpdateCircle(p, &o, o.x, o.y, o.r);
        return p;
    }();
    return *partition;
}

void PartitionUpdateBench(benchmark::State& state) {
    CPartition& grid = Grid();
    std::vector<Object>& objects = Objects();
    size_t i = 0;
    float step = 40.0f;
    for (auto _ : state) {
        Object& o = objects[i];
        o.x += step;
        benchmark::DoNotOptimize(PartitionUpdateCircle(&grid, &o, o.x, o.y, o.r));
        // After a full round the step changes sign, so the objects go back instead of drifting off
        // the map. With 192-unit cells, a given edge of a box crosses a cell line in about one
        // move in five (40 / 192 = 0.21); a move that crosses none leaves the object in the same
        // cells.
        if (++i == objects.size())
            i = 0, step = -step;
    }
}
BENCH_CASE(PartitionUpdateBench)->Name("PartitionUpdate/ours");

// The scan keeps every object's box in a flat array: an update is a store.
void PartitionUpdateScan(benchmark::State& state) {
    std::vector<float> boxes(4 * kObjects);
    std::vector<Object>& objects = Objects();
    size_t i = 0;
    for (auto _ : state) {
        const Object& o = objects[i];
        // Four floats per object: object 3 owns boxes[12] to boxes[15].
        float* box = &boxes[4 * i];
        box[0] = o.x - o.r, box[1] = o.y - o.r, box[2] = o.x + o.r, box[3] = o.y + o.r;
        benchmark::DoNotOptimize(box);
        if (++i == objects.size())
            i = 0;
    }
}
BENCH_CASE(PartitionUpdateScan)->Name("PartitionUpdate/scan");

// Profile of ours (perf): the cell links of the objects whose cells change (ListUnlink and
// ListLink, the largest share), the cell rectangle's rounding and the update's own compare.
const bool s_updateNote = [] {
    BenchNotSameWork("PartitionUpdate/scan", "the scan keeps no index: its update stores a box and its cost is paid "
                                             "in every query (PartitionQuery), where ours moves the object between "
                                             "the grid's cells");
    return true;
}();

void PartitionQueryBench(benchmark::State& state) {
    CPartition& grid = Grid();
    // PartitionQueryScan uses the same seed and range, so both draw the same points in the same
    // order.
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> at(0.0f, kWorld);
    for (auto _ : state) {
        float x = at(rng), y = at(rng);
        PartitionCellRect cells;
        // The box around the search circle only picks the cells; the distance test below drops
        // objects that share a cell but lie too far away.
        PartitionQueryCells(&grid, *PartitionGetCellRect(&grid, &cells, {x - kReach, y - kReach, x + kReach, y + kReach}));
        uint32_t found = 0;
        PartitionForEachResult(&grid, [&](void* object) {
            auto* o = static_cast<Object*>(object);
            // A circle of radius 300 has a box 600 units wide, which spans at least four 192-unit
            // columns, so one query can meet it many times. Skipping repeats relies on
            // m_queryCount differing from one query to the next.
            if (o->visit == grid.m_queryCount)
                return;
            o->visit = grid.m_queryCount;
            float dx = o->x - x, dy = o->y - y, reach = o->r + kReach;
            // Counts circles that overlap or just touch: for a radius of 300 the centres may be
            // 500 apart, 250,000 when squared. The comparison adds 0 or 1.
            found += dx * dx + dy * dy <= reach * reach;
        });
        benchmark::DoNotOptimize(found);
    }
}
BENCH_CASE(PartitionQueryBench)->Name("PartitionQuery/ours");

void PartitionQueryScan(benchmark::State& state) {
    std::vector<Object>& objects = Objects();
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> at(0.0f, kWorld);
    for (auto _ : state) {
        float x = at(rng), y = at(rng);
        uint32_t found = 0;
        for (const Object& o : objects) {
            float dx = o.x - x, dy = o.y - y, reach = o.r + kReach;
            found += dx * dx + dy * dy <= reach * reach;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCH_CASE(PartitionQueryScan)->Name("PartitionQuery/scan");

void EnvUpdateBench(benchmark::State& state) {
    EnvWriterLayout layout;
    // The defaults go in twice because each zone below picks row 0 or row 1 at random.
    EnvWriterAddDefaults(&layout);
    EnvWriterAddDefaults(&layout);
    std::mt19937 rng(3);
    std::uniform_int_distribution<int32_t> at(0, 6144);
    for (int i = 0; i < 50; ++i) {
        EnvWriterZone zone;
        for (uint16_t& index : zone.row)
            index = static_cast<uint16_t>(rng() & 1);
        zone.x = at(rng), zone.y = at(rng), zone.inner = 200, zone.outer = 1500;
        layout.zones.push_back(zone);
    }
    EnvWriterBytes bytes = EnvWriterBuild(layout);
    const float rect[4] = {0, 0, 6144, 6144};
    CEnvironment* environment =
        EnvCreateFromChunk(rect, static_cast<uint32_t>(bytes.size()), bytes.data(), nullptr, nullptr, nullptr);
    float x = 0.0f;
    for (auto _ : state) {
        // The viewpoint moves 37 units per update through the zones and stays inside the
        // 6,144-unit map: 5,994 is not past 6,000, so it goes on to 6,031, and the next update
        // starts again at 0.
        x = x > 6000.0f ? 0.0f : x + 37.0f;
        EnvUpdate(environment, nullptr, 0.016f, {x, 3072.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    }
    EnvDestroy(environment);
}
BENCH_CASE(EnvUpdateBench)->Name("EnvUpdate/50zones")->Unit(benchmark::kMicrosecond);

}  // namespace
