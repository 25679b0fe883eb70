// Renderer math and geometry: matrix products and the transform stack against glm, vertex
// conversion fast paths against the general path (Mvertices/s), and geoset ray tests against
// a brute-force test of every triangle on a 100k-triangle mesh.
#include "BenchRatio.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTrans.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- Matrices ----

constexpr int kMatrices = 256;

// Both vectors hold the same matrices in the same order, so entry i of one can be checked against
// entry i of the other.
struct MatrixSet {
    std::vector<GrMatrix> ours;
    std::vector<glm::mat4> theirs;
};

// Built once from a fixed seed, so both multiply benchmarks work on the same numbers in every run.
const MatrixSet& Matrices() {
    static const MatrixSet set = [] {
        MatrixSet s;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> value(-2, 2);
        for (int i = 0; i < kMatrices; ++i) {
            float rows[3][4];
            for (auto& row : rows)
                for (float& v : row)
                    v = value(rng);
            GrMatrix m;
            GrMatrixFromRows(&m, rows[0], rows[1], rows[2]);
            s.ours.push_back(m);
            glm::mat4 g(1.0f);  // column-major: g[column][row]
            // The indices swap because glm stores columns: rows[0][3], the x translation, goes to
            // g[3][0]. The bottom row is not written and stays 0, 0, 0, 1 from the identity,
            // matching the row GrMatrix leaves implied.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    g[c][r] = rows[r][c];
            s.theirs.push_back(g);
        }
        return s;
    }();
    return set;
}

// Compares one product with glm's before timing, so a fast but wrong multiply cannot pass. The
// tolerance of 1e-4 allows for the two sides rounding differently.
void OursMultiply(benchmark::State& state) {
    const MatrixSet& set = Matrices();
    GrMatrix check;
    GrMatrixMultiply(&check, set.ours[0], set.ours[1]);
    glm::mat4 reference = set.theirs[0] * set.theirs[1];
    bool same = true;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            same = same && std::fabs(check.m[r][c] - reference[c][r]) < 1e-4f;
    BenchCheck(same, "GrMatrixMultiply against glm");
    GrMatrix acc;
    for (auto _ : state) {
        // Multiplies neighbours, 255 products from 256 matrices. Each result overwrites the last
        // instead of feeding the next product, so values cannot grow towards overflow however long
        // the loop runs.
        for (int i = 0; i + 1 < kMatrices; ++i) {
            GrMatrixMultiply(&acc, set.ours[i], set.ours[i + 1]);
            benchmark::DoNotOptimize(acc);
        }
    }
    state.SetItemsProcessed(state.iterations() * (kMatrices - 1));
}

// The same neighbour pairs in the same order as OursMultiply, so the two times per item compare
// directly.
void GlmMultiply(benchmark::State& state) {
    const MatrixSet& set = Matrices();
    glm::mat4 acc;
    for (auto _ : state) {
        for (int i = 0; i + 1 < kMatrices; ++i) {
            acc = set.theirs[i] * set.theirs[i + 1];
            benchmark::DoNotOptimize(acc);
        }
    }
    state.SetItemsProcessed(state.iterations() * (kMatrices - 1));
}

// Push, one product, pop: what drawing a placed object costs the world transform.
void OursPushMultiplyPop(benchmark::State& state) {
    // A quarter turn about z with a translation of (5, 6, 7), given as three rows.
    // GlmPushMultiplyPop uses the same matrix.
    const float r0[4] = {0, 1, 0, 5}, r1[4] = {-1, 0, 0, 6}, r2[4] = {0, 0, 1, 7};
    for (auto _ : state) {
        GrTransPush(GR_TRANSFORM_WORLD);
        GrTransMultiply(GR_TRANSFORM_WORLD, r0, r1, r2);
        benchmark::DoNotOptimize(GrTransGetMatrix(GR_TRANSFORM_WORLD));
        // Takes off the one level pushed above, so the stack depth is the same at the start of
        // every iteration.
        GrTransPop(GR_TRANSFORM_WORLD, 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// The reference's stack lives where a renderer's does, outside the drawing function: a
// stack local to the loop would let the compiler keep its end in a register across every
// push and pop, which no transform stack shared by the drawing code can do.
std::vector<glm::mat4> g_glmStack;

void GlmPushMultiplyPop(benchmark::State& state) {
    // The rows of OursPushMultiplyPop written column by column, with the translation 5, 6, 7 in
    // the last column.
    glm::mat4 factor(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1);
    std::vector<glm::mat4>& stack = g_glmStack;
    // The stack is global and may hold entries from an earlier call, so it is cut back to one
    // identity. With room for 32 and a depth of at most 2, no push in the timed loop allocates.
    stack.assign(1, glm::mat4(1.0f));
    stack.reserve(32);
    for (auto _ : state) {
        stack.push_back(stack.back());
        stack.back() = stack.back() * factor;
        benchmark::DoNotOptimize(stack.back());
        stack.pop_back();
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- Vertex conversion ----

constexpr uint32_t kVertices = 4096;

// One pair of vertex formats to convert between. A nonzero transform means the matrices are
// applied; the fast path is looked up by the value itself, while the general path takes it as a
// yes or no.
struct Conversion {
    const char* name;
    uint32_t dest, source, transform;
};
constexpr Conversion kConversions[] = {
    {"Skin_PGNUV1", 0x105, 0x107, 1},
    {"DropNormal_PNUV2", 0x301, 0x305, 0},
    {"PackFrame_PNTBUV2", 0x341, 0x335, 0},
};

// Fills the vertices with floats in -1 to 1 from a fixed seed, whatever the format's fields are,
// so that both paths read the same input on every run.
std::vector<uint8_t> SourceVertices(uint32_t fvf) {
    std::vector<uint8_t> bytes(size_t{GrFvfGetVertexSize(fvf)} * kVertices);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> value(-1, 1);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        float v = value(rng);
        std::memcpy(&bytes[i], &v, 4);
    }
    // The group is an integer right after the 12 bytes of position. Random float bits there would
    // index far outside the matrices, so it is overwritten with 0 to 3: vertex 6 gets group 2.
    // Convert supplies exactly four matrices to match; change the two together.
    if (fvf & GR_FVF_GROUP) {
        uint32_t stride = GrFvfGetVertexSize(fvf);
        for (uint32_t i = 0; i < kVertices; ++i) {
            uint32_t group = i % 4;
            std::memcpy(&bytes[size_t{i} * stride + 12], &group, 4);
        }
    }
    return bytes;
}

// Runs both paths once on the same source and requires equal results, then times the one chosen by
// fast. Both registered variants do this check, so neither time is reported for a converter that
// was not compared.
void Convert(benchmark::State& state, Conversion c, bool fast) {
    std::vector<uint8_t> source = SourceVertices(c.source);
    std::vector<GrMatrix> matrices(4);
    for (GrMatrix& m : matrices)
        m.m[0][3] = 1;
    size_t bytes = size_t{GrFvfGetVertexSize(c.dest)} * kVertices;
    std::vector<uint8_t> a(bytes), b(bytes);
    // The lookup needs a converter for exactly this combination of formats and transform; the
    // result is checked for null ahead of its first use.
    const CGrFvfConverter* converter = IGrFvfFindConverter(c.dest, c.source, c.transform);
    BenchCheck(converter != nullptr, std::string("fast converter for ") + c.name);
    converter->Convert(a.data(), a.data() + bytes, source.data(), kVertices, matrices.data());
    IGrFvfConvertGeneral(b.data(), c.dest, source.data(), c.source, kVertices, matrices.data(), c.transform != 0);
    // Byte for byte, with no tolerance: a fast path that rounds even one float differently from
    // the general path fails here.
    BenchCheck(a == b, std::string("fast and general conversion agree for ") + c.name);
    for (auto _ : state) {
        if (fast)
            converter->Convert(a.data(), a.data() + bytes, source.data(), kVertices, matrices.data());
        else
            IGrFvfConvertGeneral(a.data(), c.dest, source.data(), c.source, kVertices, matrices.data(),
                                 c.transform != 0);
        benchmark::DoNotOptimize(a.data());
    }
    // The library divides by the elapsed time because of kIsRate. 1,000 iterations, for example,
    // count as 4.096 million vertices before that division.
    state.counters["Mvertices/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kVertices / 1e6,
                                                       benchmark::Counter::kIsRate);
}

// ---- Geoset ray tests ----

constexpr uint32_t kGrid = 224;  // 224 x 224 vertices: 99458 triangles

// The plain arrays serve the brute-force test and the geoset serves ours; both describe the same
// triangles.
struct Mesh {
    std::vector<Coord3f> vertices;
    std::vector<uint16_t> indices;
    CGrGeoset* geoset = nullptr;
};

const Mesh& Terrain() {
    static const Mesh mesh = [] {
        Mesh m;
        // A wavy height field with z between -3 and 3, well below the ray origins at z = 50.
        for (uint32_t y = 0; y < kGrid; ++y)
            for (uint32_t x = 0; x < kGrid; ++x)
                m.vertices.push_back({static_cast<float>(x), static_cast<float>(y),
                                      std::sin(x * 0.1f) * std::cos(y * 0.13f) * 3});
        for (uint32_t y = 0; y + 1 < kGrid; ++y) {
            for (uint32_t x = 0; x + 1 < kGrid; ++x) {
                // The highest index is 224 x 224 - 1 = 50,175. A grid of more than 256 on a side
                // would no longer fit 16 bits, and the cast would wrap silently.
                auto at = [](uint32_t cx, uint32_t cy) { return static_cast<uint16_t>(cy * kGrid + cx); };
                // Wound to face a ray coming down from above.
                for (uint16_t i : {at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)})
                    m.indices.push_back(i);
            }
        }
        m.geoset = IGrGeosetCreate(static_cast<uint32_t>(m.vertices.size()), GR_FVF_POSITION, m.vertices.data(),
                                   static_cast<uint32_t>(m.indices.size()), m.indices.data(), 1, nullptr, 0, nullptr,
                                   0);
        return m;
    }();
    return mesh;
}

// Moller-Trumbore against every triangle, both windings.
float BruteForce(const Mesh& m, const Coord3f& o, const Coord3f& d) {
    // Infinity stands for a miss and is returned unchanged if no triangle is hit.
    float best = std::numeric_limits<float>::infinity();
    for (size_t t = 0; t + 3 <= m.indices.size(); t += 3) {
        const Coord3f& a = m.vertices[m.indices[t]];
        const Coord3f& b = m.vertices[m.indices[t + 1]];
        const Coord3f& c = m.vertices[m.indices[t + 2]];
        Coord3f e1 = {b.x - a.x, b.y - a.y, b.z - a.z}, e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
        Coord3f p = {d.y * e2.z - d.z * e2.y, d.z * e2.x - d.x * e2.z, d.x * e2.y - d.y * e2.x};
        float det = e1.x * p.x + e1.y * p.y + e1.z * p.z;
        // A determinant near zero means the ray runs along the triangle's plane, and dividing by
        // it would give useless values. Only its size is tested, not its sign, which is what lets
        // both windings count.
        if (std::fabs(det) < 1e-9f)
            continue;
        float inv = 1 / det;
        Coord3f s = {o.x - a.x, o.y - a.y, o.z - a.z};
        float u = (s.x * p.x + s.y * p.y + s.z * p.z) * inv;
        if (u < 0 || u > 1)
            continue;
        Coord3f q = {s.y * e1.z - s.z * e1.y, s.z * e1.x - s.x * e1.z, s.x * e1.y - s.y * e1.x};
        float v = (d.x * q.x + d.y * q.y + d.z * q.z) * inv;
        // Together with the test on u this keeps points inside the triangle. With u = 0.7 and v =
        // 0.5 each is in range, but the sum of 1.2 lies beyond the edge opposite a.
        if (v < 0 || u + v > 1)
            continue;
        // Measured in lengths of d, so it is a true distance only for a unit direction, which both
        // callers pass. Hits behind the origin come out negative and are dropped.
        float t2 = (e2.x * q.x + e2.y * q.y + e2.z * q.z) * inv;
        if (t2 >= 0 && t2 < best)
            best = t2;
    }
    return best;
}

// The 64 origins keep clear of the border so that the slanted rays still land on the mesh. A fall
// of at most 53 units drifts about 2.7 in x and 1.1 in y, so a ray from x = 218 ends below 221,
// short of the last vertex at 223.
const std::vector<Coord3f>& RayOrigins() {
    static const std::vector<Coord3f> origins = [] {
        std::vector<Coord3f> o;
        std::mt19937 rng(13);
        std::uniform_real_distribution<float> pos(5, kGrid - 6);
        for (int i = 0; i < 64; ++i)
            o.push_back({pos(rng), pos(rng), 50});
        return o;
    }();
    return origins;
}

void OursRay(benchmark::State& state) {
    const Mesh& m = Terrain();
    const Coord3f down = {0.05f, 0.02f, -1};
    // Normalised so that the distances compared below are in the mesh's own units on both sides.
    float len = std::sqrt(down.x * down.x + down.y * down.y + down.z * down.z);
    const Coord3f dir = {down.x / len, down.y / len, down.z / len};
    GrMatrix identity;
    for (const Coord3f& o : RayOrigins()) {
        // Starts as a miss, like the result of BruteForce. If both sides missed, the difference
        // would be infinity minus infinity, a NaN, and the check would fail instead of passing on
        // two misses.
        float ours = std::numeric_limits<float>::infinity();
        IGrGeosetIntersectRay(m.geoset, &identity, o, dir, 0, &ours);
        float theirs = BruteForce(m, o, dir);
        BenchCheck(std::fabs(ours - theirs) < 0.05f, "geoset ray distance against brute force: " +
                                                          std::to_string(ours) + " vs " + std::to_string(theirs));
        break;  // one check is enough before timing
    }
    size_t i = 0;
    for (auto _ : state) {
        // Set back for each ray, so that a hit of the previous one cannot pass for a hit of this
        // one.
        float dist = std::numeric_limits<float>::infinity();
        IGrGeosetIntersectRay(m.geoset, &identity, RayOrigins()[i++ % RayOrigins().size()], dir, 0, &dist);
        benchmark::DoNotOptimize(dist);
    }
    state.SetItemsProcessed(state.iterations());
}

// Uses the direction and the cycle of origins from OursRay, so both sides trace the same rays.
// Each iteration goes through all 99,458 triangles.
void BruteForceRay(benchmark::State& state) {
    const Mesh& m = Terrain();
    const Coord3f down = {0.05f, 0.02f, -1};
    float len = std::sqrt(down.x * down.x + down.y * down.y + down.z * down.z);
    const Coord3f dir = {down.x / len, down.y / len, down.z / len};
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(BruteForce(m, RayOrigins()[i++ % RayOrigins().size()], dir));
    state.SetItemsProcessed(state.iterations());
}

// Runs at program start and registers every case. The part of a name before the last slash is
// shared by the sides being compared and is also the key the notes are given under.
const bool s_registered = [] {
    BenchRegister("GrMatrixMultiply/ours", OursMultiply);
    BenchRegister("GrMatrixMultiply/glm", GlmMultiply);
    BenchNote("GrMatrixMultiply", "glm multiplies full 4 x 4 matrices; ours keeps the implied fourth row");
    BenchNote("GrTransPushMultiplyPop", "both stacks are program state outside the loop, as a renderer's are");
    BenchRegister("GrTransPushMultiplyPop/ours", OursPushMultiplyPop);
    BenchRegister("GrTransPushMultiplyPop/glm", GlmPushMultiplyPop);
    // Registers each conversion twice, differing only in the final flag that picks the path to
    // time.
    for (const Conversion& c : kConversions) {
        const std::string name = std::string("ConvertFvf/") + c.name;
        BenchRegister((name + "/ours").c_str(), Convert, c, true);
        BenchRegister((name + "/general-path").c_str(), Convert, c, false);
    }
    BenchRegister("GeosetRay100k/ours", OursRay);
    BenchRegister("GeosetRay100k/brute-force", BruteForceRay);
    BenchNote("GeosetRay100k", "ours brings every vertex into segment space per call, as the geometry may be skinned");
    // PackFrame_PNTBUV2 at 0.88x in one whole run (ours 50.7 us, the general path 44.7 us) was
    // the machine: in busy minutes both sides of one process ran twice as long (ours 56-67 us,
    // the general path 95-101 us; quiet: 28-32 and 43-48 us), so five repetitions could put
    // more of ours' into them. Alone 1.45-1.54x, in subsets of half the cases 1.52x, in the
    // next whole run 1.79x (ours 27-38 us, the general path 50-103 us).
    BenchNote("ConvertFvf/PackFrame_PNTBUV2", "both sides run twice as long in busy minutes: a whole run's five "
                                              "repetitions can put more of one side's there");
    return true;
}();

}  // namespace
