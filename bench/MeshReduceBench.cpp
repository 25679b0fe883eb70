// Mesh reduction against meshoptimizer's simplifier on texture-mapped tori of 5k, 20k, 50k
// and 130k triangles (the wrap column and row are split, so both sides weld seams; ours
// welds on every call, as meshoptimizer does): triangles in
// per second, triangles out, the error (the largest distance of a kept triangle's centroid
// from the true torus), the peak heap while reducing, and the allocations ours makes after
// its set-up (which must be 0). Also key search with the quaternion blend and matrix against
// glm's search-free mix and mat3_cast.
#include "BenchHeapCount.h"
#include "BenchRatio.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/ModelKey.h"
#include "Engine/Services/MeshReduce.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <meshoptimizer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using BenchHeap::s_allocs;
using BenchHeap::s_counting;
using BenchHeap::s_live;
using BenchHeap::s_peak;
using BenchHeap::StartCounting;
using BenchHeap::StopCounting;
// Compares our mesh reduction and key blending with meshoptimizer and glm on data that is built
// once and then shared. Ours and Meshopt fetch a torus from MakeTorus, do their checks and one
// heap measurement untimed, then time a loop whose last result goes to Report. In error mode
// TheirTargetError first runs our reducer, then searches for the meshoptimizer bound that matches
// its triangle count. Track gives both key blends the same keys and sample times. Initialising
// s_registered enters the benchmarks, while meshes and keys wait until a benchmark first asks for
// them.
constexpr bool HEAP_COUNTED = BenchHeap::COUNTED;

namespace {

// ---- Meshes ----

constexpr float kMajor = 10.0f;
constexpr float kMinor = 3.0f;

// The layout has to stay in step with FVF: three position floats, then one texture pair.
// meshoptimizer gets the address of x and sizeof(Vtx) as the stride, so the position must remain
// three consecutive floats.
struct Vtx {
    float x, y, z, u, v;
};

// One mesh in the forms both sides need; indices32 is a widened copy of indices, so triangles and
// their order are the same. theirTargetError is mutable because callers hold the torus as const
// when the bound is filled in, and 0 means it has not been chosen.
struct Torus {
    float major = kMajor, minor = kMinor;
    std::vector<Vtx> vertices;
    std::vector<uint16_t> indices;
    std::vector<uint32_t> indices32;
    MeshAdjacency adjacency;
    mutable float theirTargetError = 0.0f;  // meshoptimizer's bound to error, once chosen
    uint32_t Triangles() const { return static_cast<uint32_t>(indices.size() / 3); }
};

// The sizes: 5k, 20k, 50k and 130k triangles; the last has 65,536 vertices, as many as
// 16-bit indices reach, on a torus twice as large, so that its neighbours stay farther
// apart than the weld's tolerance.
constexpr int kSides[] = {50, 100, 158, 255};

// Builds the torus at the first call for its size and afterwards returns the same static object,
// so the reference stays valid between benchmarks. An n that is not in kSides ends up in the last
// slot, so a new size has to be added to that array as well.
const Torus& MakeTorus(int n) {
    static Torus tori[std::size(kSides)];
    size_t which = 0;
    while (which + 1 < std::size(kSides) && kSides[which] != n)
        ++which;
    Torus& t = tori[which];
    if (!t.vertices.empty())
        return t;
    // A slot is built once from the default radii, so the doubling cannot accumulate. Of the
    // listed sizes only 255 gets here and ends with radii 20 and 6.
    if (n > 200) {
        t.major *= 2.0f;
        t.minor *= 2.0f;
    }
    // Both loops include n, so the last row and column return to the first positions with v or u
    // at 1 instead of 0. That makes (n + 1) squared vertices: 2,601 for n = 50 and 65,536 for n =
    // 255. The repeated positions can differ by rounding, which the weld's tolerance has to
    // absorb.
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            float a = 6.2831853f * float(i) / float(n), b = 6.2831853f * float(j) / float(n);
            float ring = t.major + t.minor * std::cos(b);
            t.vertices.push_back({ring * std::cos(a), ring * std::sin(a), t.minor * std::sin(b), float(i) / float(n),
                                  float(j) / float(n)});
        }
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // The corners of one grid cell: b is the next column, c and d the same two columns one
            // row on. For n = 255 the last cell has a = 254 * 256 + 254 = 65,278 and d = 65,535,
            // the largest value an index can hold.
            uint16_t a = static_cast<uint16_t>(j * (n + 1) + i), b = static_cast<uint16_t>(a + 1);
            uint16_t c = static_cast<uint16_t>(a + n + 1), d = static_cast<uint16_t>(c + 1);
            // The two triangles share the edge b-c and run through it in opposite directions,
            // which gives the whole surface one winding.
            t.indices.insert(t.indices.end(), {a, b, c, b, d, c});
        }
    }
    t.indices32.assign(t.indices.begin(), t.indices.end());
    // This stored adjacency serves the untimed calls in OurCountToError and MeasureOurs; the timed
    // runs build their own.
    MeshReduceBuildAdjacency(sizeof(Vtx), static_cast<uint32_t>(t.vertices.size()), t.vertices.data(),
                             static_cast<uint32_t>(t.indices.size()), t.indices.data(), MESH_REDUCE_WELD_TOLERANCE,
                             &t.adjacency);
    return t;
}

// The largest distance of a triangle's centroid from the true torus.
template <class Index>
float SurfaceError(const Torus& t, const Index* indices, size_t count) {
    // An empty mesh leaves this at 0. The count is in indices and must be a multiple of three.
    float worst = 0.0f;
    for (size_t i = 0; i < count; i += 3) {
        float p[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const Vtx& v = t.vertices[indices[i + k]];
            p[0] += v.x / 3.0f;
            p[1] += v.y / 3.0f;
            p[2] += v.z / 3.0f;
        }
        // Measured in the plane through the axis: the distance from the ring's centre circle is
        // compared with the tube radius. With radii 10 and 3, a centroid at (12.9, 0, 0) gives
        // ring = 2.9 and an error of 0.1. The error is absolute, so the doubled torus reports it
        // at twice the scale.
        float ring = std::sqrt(p[0] * p[0] + p[1] * p[1]) - t.major;
        worst = std::max(worst, std::fabs(std::sqrt(ring * ring + p[2] * p[2]) - t.minor));
    }
    return worst;
}

constexpr uint32_t FVF = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
// OurCountToError, MeasureOurs and Ours must all use this same bound, or meshoptimizer's bound
// would be matched to a different mesh from the one timed.
constexpr float kOurMaxError = 0.05f;

// Triangles ours keeps when reducing the torus to kOurMaxError.
size_t OurCountToError(const Torus& t) {
    TArray<uint16_t> out;
    MeshReduceToError(FVF, static_cast<uint32_t>(t.vertices.size()), t.vertices.data(),
                      static_cast<uint32_t>(t.indices.size()), t.indices.data(), 0, nullptr, t.adjacency,
                      kOurMaxError, 100, 100, &out);
    return out.Count() / 3;
}

// The two error bounds differ in kind (ours a quadric cost, meshoptimizer a distance relative to
// the extent), so meshoptimizer's bound is chosen, once per torus and untimed, as the one whose
// result keeps the triangle count nearest to ours: both then stop at a comparable mesh.
float TheirTargetError(const Torus& t) {
    // The search below ends between 1e-6 and 0.1, so a chosen bound is above 0 and is never
    // searched for again.
    if (t.theirTargetError > 0.0f)
        return t.theirTargetError;
    const size_t want = OurCountToError(t);
    // meshopt_simplify needs a destination as long as its input indices, however few it keeps.
    std::vector<uint32_t> out(t.indices32.size());
    // The target of 0 indices leaves the error bound as the limit on the reduction; the division
    // turns indices into triangles.
    auto kept = [&](float error) {
        return meshopt_simplify(out.data(), t.indices32.data(), t.indices32.size(), &t.vertices[0].x,
                                t.vertices.size(), sizeof(Vtx), 0, error, 0, nullptr) / 3;
    };
    // A larger bound keeps fewer triangles: bisect on the bound's logarithm.
    float lo = 1e-6f, hi = 0.1f;
    for (int i = 0; i < 24; ++i) {
        // The geometric mean halves the interval in logarithms: the first step tries sqrt(1e-6 *
        // 0.1), about 3.2e-4. Too many triangles kept means the bound is too small, so lo moves
        // up; otherwise hi moves down.
        float mid = std::sqrt(lo * hi);
        (kept(mid) > want ? lo : hi) = mid;
    }
    // The count changes in jumps, so the two ends can still keep different numbers of triangles
    // even when the bounds are almost equal. Both are counted again, since the last call to kept
    // may have been for either one.
    size_t keptLo = kept(lo), keptHi = kept(hi);
    // The counts are unsigned, so the larger is tested for before subtracting; a plain difference
    // could wrap round. A tie takes lo, the tighter bound.
    t.theirTargetError = (keptLo > want ? keptLo - want : want - keptLo) <= (keptHi > want ? keptHi - want : want - keptHi)
                        ? lo
                        : hi;
    return t.theirTargetError;
}

// Expects outIndices in indices and divides by three itself. The rate counts the triangles going
// in, so a side gains nothing in it by keeping fewer or more.
void Report(benchmark::State& state, const Torus& t, size_t outIndices, float error, int64_t peak,
            int64_t allocs, const char* allocName) {
    state.SetItemsProcessed(state.iterations() * t.Triangles());
    state.counters["tris out"] = static_cast<double>(outIndices / 3);
    state.counters["error"] = error;
    if (HEAP_COUNTED) {
        state.counters["peak KB"] = static_cast<double>(peak) / 1024.0;
        state.counters[allocName] = static_cast<double>(allocs);
    }
}

// One untimed reduction whose heap is measured; ours counts allocations after its set-up.
void MeasureOurs(const Torus& t, bool byCount, int64_t* peak, int64_t* allocs) {
    // Uses CMeshReduce step by step, because the one-call functions leave no point between set-up
    // and reduction at which to read the counter. The torus's stored adjacency is passed in, so
    // the weld is not part of this peak.
    StartCounting();
    CMeshReduce reduce;
    reduce.Setup(FVF, static_cast<uint32_t>(t.vertices.size()), t.vertices.data(),
                 static_cast<uint32_t>(t.indices.size()), t.indices.data(), t.adjacency, 100, 100);
    reduce.Lock(0, nullptr);
    // The baseline is read after both Setup and Lock; any allocation past this point is charged to
    // the reduction.
    int64_t setupAllocs = s_allocs.load();
    // A step is taken to remove two triangles, hence the halving: 5,000 triangles with a quarter
    // kept leaves 3,750 to remove, or 1,875 steps.
    if (byCount)
        reduce.ReduceBySteps((t.Triangles() - t.Triangles() / 4) >> 1);
    else
        reduce.ReduceToError(kOurMaxError);
    *allocs = s_allocs.load() - setupAllocs;
    // Clearing before counting stops keeps the reducer's clean-up in the same counted window as
    // its set-up.
    reduce.Clear();
    StopCounting();
    *peak = s_peak.load();
}

// Checks that the result is plausible and repeatable, measures the heap separately, and only then
// enters the timed loop, which runs the same lambda that was checked.
void Ours(benchmark::State& state, int n, bool byCount) {
    const Torus& t = MakeTorus(n);
    TArray<uint16_t> out;
    // The weld is timed too: meshoptimizer finds coincident positions on every call.
    auto run = [&] {
        out.Grow(0, 0);
        MeshAdjacency adjacency;
        MeshReduceBuildAdjacency(sizeof(Vtx), static_cast<uint32_t>(t.vertices.size()), t.vertices.data(),
                                 static_cast<uint32_t>(t.indices.size()), t.indices.data(), MESH_REDUCE_WELD_TOLERANCE,
                                 &adjacency);
        if (byCount)
            MeshReduceByCount(FVF, static_cast<uint32_t>(t.vertices.size()), t.vertices.data(),
                              static_cast<uint32_t>(t.indices.size()), t.indices.data(), 0, nullptr, adjacency,
                              t.Triangles() / 4, 100, 100, &out);
        else
            MeshReduceToError(FVF, static_cast<uint32_t>(t.vertices.size()), t.vertices.data(),
                              static_cast<uint32_t>(t.indices.size()), t.indices.data(), 0, nullptr, adjacency,
                              kOurMaxError, 100, 100, &out);
    };
    run();
    BenchCheck(out.Count() && out.Count() <= t.indices.size(), "MeshReduce keeps a mesh");
    TArray<uint16_t> again;
    // The first result is put aside because the second run writes into out again.
    again.Assign(out.Ptr(), out.Count());
    run();
    // Equal counts are tested first, so the byte comparison does not run past the shorter array.
    BenchCheck(again.Count() == out.Count() && !std::memcmp(again.Ptr(), out.Ptr(), out.Bytes()),
               "MeshReduce gives the same bytes twice");
    int64_t peak = 0, allocs = 0;
    MeasureOurs(t, byCount, &peak, &allocs);
    // Without heap counting the number proves nothing, so the check is made only where counting is
    // built in.
    if (HEAP_COUNTED)
        BenchCheck(allocs == 0, "no allocation after set-up (" + std::to_string(allocs) + ")");
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(out.Ptr());
    }
    Report(state, t, out.Count(), SurfaceError(t, out.Ptr(), out.Count()), peak, allocs, "allocs after set-up");
}

void Meshopt(benchmark::State& state, int n, bool byCount) {
    const Torus& t = MakeTorus(n);
    std::vector<uint32_t> out(t.indices32.size());
    size_t count = 0;
    // By count, a bound of 1.0 lets the triangle target decide. By error, the search for the bound
    // runs here, ahead of StartCounting and the timed loop, so its many trial reductions show up
    // in neither figure.
    const float error = byCount ? 1.0f : TheirTargetError(t);
    auto run = [&] {
        // meshoptimizer takes its target in indices: 5,000 triangles give 1,250 * 3 = 3,750. The
        // division comes first so that the target stays a multiple of three.
        size_t target = byCount ? (t.Triangles() / 4) * 3 : 0;
        count = meshopt_simplify(out.data(), t.indices32.data(), t.indices32.size(), &t.vertices[0].x,
                                 t.vertices.size(), sizeof(Vtx), target, error, 0, nullptr);
    };
    // One whole call is counted, working memory included, and the totals are read before the timed
    // loop starts.
    StartCounting();
    run();
    StopCounting();
    int64_t peak = s_peak.load(), allocs = s_allocs.load();
    BenchCheck(count && count < t.indices32.size(), "meshopt_simplify removes triangles");
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(out.data());
    }
    Report(state, t, count, SurfaceError(t, out.data(), count), peak, allocs, "allocs");
}

// ---- Key search and blend ----

constexpr uint32_t kKeys = 64;
constexpr uint32_t kSamples = 1024;

struct KeyTrack {
    std::vector<int32_t> times;
    std::vector<ModelQuat> keys;
    std::vector<uint8_t> bytes;  // times, then keys, as stored
    std::vector<int32_t> samples;
};

// Builds the keys once from a fixed seed, so both blends and repeated calls work on the same
// values.
const KeyTrack& Track() {
    static const KeyTrack track = [] {
        KeyTrack k;
        std::mt19937 rng(3);
        // Each angle moves by at most 0.15 radians between keys. Neighbouring rotations stay
        // close, which keeps a linear and a spherical blend within the tolerance that OursKeys
        // allows.
        std::uniform_real_distribution<float> step(-0.15f, 0.15f);
        float ax = 0, ay = 0, az = 0;
        int32_t time = 0;
        for (uint32_t i = 0; i < kKeys; ++i) {
            // Steps run from 1,000 to 4,999, so the times strictly increase. The search relies on
            // that order, and the blend divides by the gap between two keys.
            time += 1000 + static_cast<int32_t>(rng() % 4000);
            k.times.push_back(time);
            ax += step(rng);
            ay += step(rng);
            az += step(rng);
            glm::quat q = glm::quat(glm::vec3(ax, ay, az));
            k.keys.push_back({q.x, q.y, q.z, q.w});
        }
        k.bytes.resize(kKeys * 20);
        std::memcpy(k.bytes.data(), k.times.data(), kKeys * 4);
        std::memcpy(k.bytes.data() + kKeys * 4, k.keys.data(), kKeys * 16);
        // Samples run from -1,000 to 999 past the last key, so times before the first key and
        // after the last are covered too.
        for (uint32_t i = 0; i < kSamples; ++i)
            k.samples.push_back(static_cast<int32_t>(rng() % static_cast<uint32_t>(time + 2000)) - 1000);
        return k;
    }();
    return track;
}

// Reads keys lo and lo + 1, so the search has to return a lo of at most kKeys - 2, even for times
// past the end.
void OursKeyBlend(const KeyTrack& k, int32_t t, ModelMatrix34* m) {
    uint32_t lo;
    float f = ModelKeyFind(k.times.data(), kKeys, t, &lo);
    ModelQuatBlendToMatrix(k.keys[lo], k.keys[lo + 1], f, m);
}

glm::mat3 GlmKeyBlend(const KeyTrack& k, int32_t t) {
    // upper_bound finds the first key later than t, so the key before it starts the interval. Past
    // the end hi is 64 and lo is capped at 62, which keeps lo + 1 inside the array; before the
    // first key lo stays 0.
    size_t hi = std::upper_bound(k.times.begin(), k.times.end(), t) - k.times.begin();
    size_t lo = hi == 0 ? 0 : std::min<size_t>(hi - 1, kKeys - 2);
    // Times outside the track are clamped: f = 0 gives the first key, and f = 1 with lo = 62 gives
    // the last. In between, a t halfway from key lo to the next gives 0.5.
    float f = t <= k.times[0] ? 0.0f
              : t >= k.times[kKeys - 1]
                  ? 1.0f
                  : float(t - k.times[lo]) / float(k.times[lo + 1] - k.times[lo]);
    // glm's constructor takes w first, while ModelQuat is filled with x, y, z, w, so the parts are
    // passed by name.
    const ModelQuat& a = k.keys[lo];
    const ModelQuat& b = k.keys[lo + 1];
    return glm::mat3_cast(glm::mix(glm::quat(a.w, a.x, a.y, a.z), glm::quat(b.w, b.x, b.y, b.z), f));
}

void OursKeys(benchmark::State& state) {
    const KeyTrack& k = Track();
    bool close = true;
    for (int32_t t : k.samples) {
        ModelMatrix34 m;
        OursKeyBlend(k, t, &m);
        glm::mat3 g = GlmKeyBlend(k, t);
        // glm indexes the column first, so our row r is compared with glm's column r: our 3x3 part
        // is expected to be the transpose of glm's. The fourth column is not compared.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                close = close && std::fabs(m.m[r][c] - g[r][c]) < 2e-3f;  // nlerp against slerp
    }
    BenchCheck(close, "ModelQuatBlendToMatrix against glm's mix and mat3_cast");
    ModelMatrix34 m;
    for (auto _ : state) {
        for (int32_t t : k.samples) {
            OursKeyBlend(k, t, &m);
            benchmark::DoNotOptimize(m);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void GlmKeys(benchmark::State& state) {
    const KeyTrack& k = Track();
    for (auto _ : state) {
        for (int32_t t : k.samples) {
            glm::mat3 g = GlmKeyBlend(k, t);
            benchmark::DoNotOptimize(g);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

// The initialiser runs the registrations during static initialisation; the bool only gives it
// something to initialise.
const bool s_registered = [] {
    for (int n : kSides) {
        // Integer division cuts the label short: n = 158 gives 49,928 triangles and the name 49k.
        std::string tris = std::to_string(2 * n * n / 1000) + "k";
        for (bool byCount : {false, true}) {
            std::string name = std::string(byCount ? "MeshReduceByCount/" : "MeshReduceToError/") + tris;
            BenchRegister((name + "/ours").c_str(), Ours, n, byCount)->Unit(benchmark::kMillisecond);
            BenchRegister((name + "/meshoptimizer").c_str(), Meshopt, n, byCount)
                ->Unit(benchmark::kMillisecond);
        }
    }
    BenchNote("MeshReduceByCount",
              "both are handed the same torus (the same positions and triangles; ours 16-bit indices and the "
              "texture pairs through its format, meshoptimizer 32-bit indices and the positions) and both end at a "
              "quarter of the triangles (the same count out at every size); meshoptimizer's error bound is 1.0 of "
              "the extent, so it never stops early, and lock-border would change nothing on a closed torus. The "
              "work differs: ours also weighs texture coordinates (spread term), holds seams with penalty planes, "
              "runs the fold-over and texture-area check on every cost it works out (also over the moving "
              "vertex's coincident copies), and collapses one edge at a time from a binary heap, costing every "
              "edge around the kept vertex again after each collapse (at 5k: 20,900 costs for 1,875 collapses); "
              "meshoptimizer 0.18 cannot be handed texture coordinates (its attribute simplifier came later), "
              "ranks the candidates once per pass and collapses a batch per pass, checking flips only for the "
              "collapses it performs. Profile of ours at 5k (instructions): fold-over check 28%, costing 23% (a "
              "seventh of it the table square root, one call per use), vertex moves, rings and collapses 17%, weld "
              "and sides 13%, set-up 11%, heap 6%; about 8,600 instructions per triangle at every size against "
              "meshoptimizer's 1,900-2,150. From 49k up the time goes to cache misses along the vertex rings (each "
              "collapse works in a cold neighbourhood, in cost order): the fold-over walk asks for the ring's next "
              "triangle a step ahead and recosting asks for the far ends' records while it gathers the edges, "
              "which took about a tenth off at 49k and 130k and nothing at 5k and 20k (in the caches). The "
              "collapse order (ties included) fixes the reduced meshes, so batching or lazy costing is not open "
              "to ours");
    BenchNotSameWork("MeshReduceToError",
                     "the error bounds differ in kind (ours: quadric cost, meshoptimizer: relative distance), so "
                     "meshoptimizer's bound is chosen at set-up to keep about as many triangles as ours; compare "
                     "triangles out and error. Ours also does the extra work the by-count note lists");
    BenchRegister("KeyQuatBlendToMatrix/ours", OursKeys);
    BenchRegister("KeyQuatBlendToMatrix/glm", GlmKeys);
    BenchNote("KeyQuatBlendToMatrix", "ours blends linearly and renormalises; glm's mix is a spherical blend");
    return true;
}();

}  // namespace
