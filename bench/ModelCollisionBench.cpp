// A model's collision layer tests against a brute-force loop over the same triangles:
// ModelIntersectRay (a slanted ray from above) and ModelQueryAltitude (a probe straight
// down) on a placed model whose collision layer is a 128 x 128 height field (32768
// triangles), in ns per query. The loop is Moller-Trumbore over every triangle in world
// space, no culling structure; both answer the same nearest distance, checked first.
#include "BenchRatio.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelIface.h"
#include "Engine/Model/ModelObj.h"
#include "Engine/Model/ModelViewStack.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds one bumpy height field in memory, writes it as a model file and loads it, while a second
// copy of the vertices in world space feeds a plain triangle loop. TheField makes both once, and
// CheckOnce compares their answers at 64 points before a benchmark starts timing. The four
// benchmarks then walk the same 1024 seeded points, each timing one kind of query on the model or
// on the loop. World z grows downward here, so probes start at negative z and travel toward +z.
constexpr uint32_t kCells = 128;
constexpr float kStep = 16.0f;
const Coord3f kOffset = {100.0f, -50.0f, 20.0f};

// Stays within -30 to 30, so after kOffset the surface lies between z = -10 and z = 50, well below
// the slanted rays' start at z = -200.
float Height(uint32_t x, uint32_t y) {
    return 30.0f * std::sin(float(x) * 0.21f) * std::cos(float(y) * 0.17f);
}

// The positions and world arrays hold the same vertices in the same order, so one index list
// serves both the file and the brute-force loop.
struct Field {
    std::vector<float> positions;  // local
    std::vector<uint16_t> indices;
    std::vector<float> world;      // placed (translation only)
    HModel model = nullptr;
    std::string folder;
};

// Appends by resize and copy (GCC's -Warray-bounds misreads vector insert after a resize).
void Append(std::vector<uint8_t>* out, const void* data, size_t bytes) {
    // The old size is taken before the resize, which may move the buffer. For the same reason data
    // must not point into *out.
    const size_t at = out->size();
    out->resize(at + bytes);
    std::memcpy(out->data() + at, data, bytes);
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Append(out, &v, 4);
}

// Built on the first call and shared afterwards. CheckOnce makes that call before the timed loops,
// so writing and loading the file is not measured.
Field& TheField() {
    static Field f = [] {
        Field field;
        for (uint32_t y = 0; y <= kCells; ++y)
            for (uint32_t x = 0; x <= kCells; ++x)
                field.positions.insert(field.positions.end(), {float(x) * kStep, float(y) * kStep, Height(x, y)});
        for (uint32_t y = 0; y < kCells; ++y)
            for (uint32_t x = 0; x < kCells; ++x) {
                // Corners of one cell, with kCells + 1 vertices per row: cell (0, 0) gives a = 0,
                // b = 1, c = 129, d = 130. The last vertex is 16640; 16-bit indices allow at most
                // 255 cells a side.
                const auto a = uint16_t(y * (kCells + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + kCells + 1),
                           d = uint16_t(c + 1);
                // Facing -z (up), toward probes from above.
                field.indices.insert(field.indices.end(), {a, d, b, a, c, d});
            }
        // Must add the same offset that ModelSetPositionOnly gives the model below, or the loop
        // and the model would disagree.
        for (size_t i = 0; i < field.positions.size(); i += 3)
            field.world.insert(field.world.end(), {field.positions[i] + kOffset.x, field.positions[i + 1] + kOffset.y,
                                                   field.positions[i + 2] + kOffset.z});
        // Chunk 4000: one layered material (no texture: the diffuse colour, combined), one triangle
        // geoset, the height field as layer 1.
        std::vector<uint8_t> geometry(MDL_GEO_HEADER, 0);
        MdlStore32(geometry.data(), MDL_FILE_VERSION);
        geometry[24] = 1;
        geometry[28] = 1;
        const uint8_t material[17] = {0, 0, 0, 0, 0, 0, 0, 1, 0x19, 0, 0, 0, 0, 0, 0, 0, 0};
        Append(&geometry, material, sizeof(material));
        // Patches a count in the header already written. The address is taken from data() afresh
        // for each such store because the appends may have moved the buffer.
        MdlStore32(geometry.data() + 68, 1);
        for (uint32_t w : {0u, 3u, 3u, 3u, 3u, 1u, 1u, 1u, 0u})
            Put32(&geometry, w);
        const uint16_t tri[3] = {0, 1, 2};
        const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        Append(&geometry, tri, 6);
        Append(&geometry, corners, 36);
        Put32(&geometry, 1);
        Put32(&geometry, 0);
        MdlStore16(geometry.data() + 76, 1);
        // Counts come before the data they describe: 98304 indices and 16641 vertices, then 196608
        // bytes of indices and 199692 bytes of positions.
        Put32(&geometry, uint32_t(field.indices.size()));
        Put32(&geometry, uint32_t(field.positions.size() / 3));
        Append(&geometry, field.indices.data(), 2 * field.indices.size());
        Append(&geometry, field.positions.data(), 4 * field.positions.size());
        // Chunk 4001: one node track without keys, one sequence.
        std::vector<uint8_t> skeleton(MDL_SKEL_HEADER + 16 + 6 + MDL_SEQ_BYTES, 0);
        MdlStore32(skeleton.data(), MDL_FILE_VERSION);
        MdlStore32(skeleton.data() + 24, 1);
        MdlStore32(skeleton.data() + 44, 1);
        HRiff riff = RiffCreate(MDL_RIFF_MODEL);
        for (const auto& [id, bytes] : {std::pair{uint32_t(MDL_CHUNK_X_GEOMETRY), &geometry},
                                        std::pair{uint32_t(MDL_CHUNK_X_SKELETON), &skeleton}}) {
            // Each chunk is filled between its lock and unlock, and both are complete before
            // RiffWrite turns the container into file bytes.
            TArray<uint8_t>* chunk = RiffChunkLockWrite(riff, id);
            chunk->AppendRun(bytes->data(), uint32_t(bytes->size()));
            RiffChunkUnlockWrite(riff, id);
        }
        TArray<uint8_t> file;
        RiffWrite(riff, &file);
        HandleClose(riff);
        char dir[] = "/tmp/ks-bench-model-XXXXXX";
        // mkdtemp replaces the X characters in place, so dir has to be a writable array and is
        // copied to field.folder only after the call.
        BenchCheck(mkdtemp(dir) != nullptr, "temporary folder");
        field.folder = dir;
        const std::string path = field.folder + "/field.mdl";
        FILE* out = std::fopen(path.c_str(), "wb");
        BenchCheck(out != nullptr, "model file");
        std::fwrite(file.Ptr(), 1, file.Count(), out);
        // Closing flushes the buffered bytes, so it must come before ModelCreate opens the path.
        std::fclose(out);
        // Widens byte by byte, which is correct only for ASCII paths such as this one.
        const std::u16string name(path.begin(), path.end());
        const float origin[3] = {0, 0, 0};
        field.model = ModelCreate(name.c_str(), origin, 0x2, nullptr);
        BenchCheck(ModelIsValid(field.model), "the field loads");
        ModelSetPositionOnly(field.model, kOffset);
        // The file goes first because a folder can be removed only when empty, and both go only
        // after the load has been checked.
        std::remove(path.c_str());
        std::remove(field.folder.c_str());
        return field;
    }();
    return f;
}

// Nearest hit distance along dir (any length) over every front-facing triangle, or -1.
float BruteForce(const Field& f, const Coord3f& o, const Coord3f& dir) {
    // A negative value means no hit yet, so the first accepted distance replaces it whatever its
    // size.
    float best = -1.0f;
    const float* w = f.world.data();
    for (size_t t = 0; t < f.indices.size(); t += 3) {
        const float* p0 = w + 3 * f.indices[t];
        const float* p1 = w + 3 * f.indices[t + 1];
        const float* p2 = w + 3 * f.indices[t + 2];
        const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const float p[3] = {dir.y * e2[2] - dir.z * e2[1], dir.z * e2[0] - dir.x * e2[2], dir.x * e2[1] - dir.y * e2[0]};
        const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        // A determinant near zero means the ray runs parallel to the triangle's plane; skipping it
        // avoids dividing by almost nothing.
        if (std::fabs(det) < 1e-12f)
            continue;
        const float inv = 1.0f / det;
        const float s[3] = {o.x - p0[0], o.y - p0[1], o.z - p0[2]};
        const float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
        if (u < 0.0f || u > 1.0f)
            continue;
        const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        const float v = (dir.x * q[0] + dir.y * q[1] + dir.z * q[2]) * inv;
        if (v < 0.0f || u + v > 1.0f)
            continue;
        // Measured in multiples of dir, not in world units unless dir has length one. From z =
        // -12000 along (0, 0, 1), a surface at z = 20 gives 12020.
        const float d = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
        if (d >= 0.0f && (best < 0.0f || d < best))
            best = d;
    }
    return best;
}

// The fixed seed gives the same sequence on each call, so the 64 points checked are also the first
// 64 of the 1024 timed. The margin of 8, half a cell, keeps them off the field's border.
std::vector<Coord3f> Points(uint32_t n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> along(8.0f, float(kCells) * kStep - 8.0f);
    std::vector<Coord3f> points;
    for (uint32_t i = 0; i < n; ++i)
        points.push_back({along(rng) + kOffset.x, along(rng) + kOffset.y, 0.0f});
    return points;
}

// Not quite unit length: the squares add up to 0.9981, which is why CheckOnce works out the
// length.
const Coord3f kSlant = {0.28f, -0.19f, 0.94f};

// The benchmark library may call a case several times while it settles the iteration count, so the
// flag keeps the comparison to one run per process.
void CheckOnce() {
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    Field& f = TheField();
    const float len = std::sqrt(kSlant.x * kSlant.x + kSlant.y * kSlant.y + kSlant.z * kSlant.z);
    for (const Coord3f& p : Points(64)) {
        float height = 0.0f;
        BenchCheck(ModelQueryAltitude(f.model, p, 1, 0.0f, &height), "altitude hit");
        // Turns the loop's distance back into a world z. Floats near 12000 are about 0.001 apart,
        // far finer than the 0.05 tolerance.
        const float expected = -12000.0f + BruteForce(f, {p.x, p.y, -12000.0f}, {0, 0, 1});
        BenchCheck(std::fabs(height - expected) < 0.05f, "altitude matches the loop");
        // Backs off 40 steps of kSlant in x and y, so the ray passes over p at z = -200 + 37.6 =
        // -162.4, still above the field.
        const Coord3f start = {p.x - 40 * kSlant.x, p.y - 40 * kSlant.y, -200.0f};
        float distance = 1e9f;
        uint32_t layer = 0;
        const bool hit = ModelIntersectRay(f.model, start, kSlant, 0.0f, &distance, &layer);
        const float loop = BruteForce(f, start, kSlant);
        // A miss is a legal answer: the ray drifts past p before landing and can leave the field
        // near an edge. Both sides must then miss.
        BenchCheck(hit == (loop >= 0.0f), "ray hit matches the loop");
        if (hit)
            BenchCheck(std::fabs(distance - loop * len * len) < 0.05f * len || std::fabs(distance - loop) < 0.05f,
                       "ray distance matches the loop");
    }
}

void BM_ModelQueryAltitude(benchmark::State& state) {
    CheckOnce();
    Field& f = TheField();
    const std::vector<Coord3f> points = Points(1024);
    size_t i = 0;
    for (auto _ : state) {
        float height = 0.0f;
        // The mask wraps the index and works only because 1024 is a power of two; change it
        // together with the count given to Points.
        benchmark::DoNotOptimize(ModelQueryAltitude(f.model, points[i++ & 1023], 1, 0.0f, &height));
        benchmark::DoNotOptimize(height);
    }
}

void BM_ModelQueryAltitudeLoop(benchmark::State& state) {
    CheckOnce();
    Field& f = TheField();
    const std::vector<Coord3f> points = Points(1024);
    size_t i = 0;
    for (auto _ : state) {
        const Coord3f& p = points[i++ & 1023];
        // Same start and direction as in CheckOnce, so the timed work is the work that was
        // verified.
        benchmark::DoNotOptimize(BruteForce(f, {p.x, p.y, -12000.0f}, {0, 0, 1}));
    }
}

void BM_ModelIntersectRay(benchmark::State& state) {
    CheckOnce();
    Field& f = TheField();
    const std::vector<Coord3f> points = Points(1024);
    size_t i = 0;
    for (auto _ : state) {
        const Coord3f& p = points[i++ & 1023];
        // Declared inside the loop so that each query starts from the same values, not from the
        // previous result.
        float distance = 1e9f;
        uint32_t layer = 0;
        benchmark::DoNotOptimize(ModelIntersectRay(f.model, {p.x - 40 * kSlant.x, p.y - 40 * kSlant.y, -200.0f},
                                                   kSlant, 0.0f, &distance, &layer));
    }
}

void BM_ModelIntersectRayLoop(benchmark::State& state) {
    CheckOnce();
    Field& f = TheField();
    const std::vector<Coord3f> points = Points(1024);
    size_t i = 0;
    for (auto _ : state) {
        const Coord3f& p = points[i++ & 1023];
        benchmark::DoNotOptimize(BruteForce(f, {p.x - 40 * kSlant.x, p.y - 40 * kSlant.y, -200.0f}, kSlant));
    }
}

}  // namespace

BENCH_CASE(BM_ModelQueryAltitude)->Name("ModelQueryAltitude/ours");
BENCH_CASE(BM_ModelQueryAltitudeLoop)->Name("ModelQueryAltitude/triangle-loop");
BENCH_CASE(BM_ModelIntersectRay)->Name("ModelIntersectRay/ours");
BENCH_CASE(BM_ModelIntersectRayLoop)->Name("ModelIntersectRay/triangle-loop");
