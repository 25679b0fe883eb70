// The Direct3D 9 device's buffer allocator and transparency sort, per draw: a frame's
// dynamic vertex and index allocations with their frame end on the stand-in device against
// a std::pmr monotonic pool handing out the same sizes; and the back-to-front sort of a
// 1,000-triangle draw against std::sort with the same order (depth sum, ties by indices).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <random>
#include <vector>

#include "BenchRatio.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Int.h"
#include "Engine/Gr/Dx9/DxShared.h"

namespace {

// Runs two comparisons on fixed pseudo-random input. The first replays one frame's list of vertex
// and index allocations, through Dx9BufferAlloc closed by Dx9BufferFrame, or through a monotonic
// arena rebuilt for each frame. The second sorts one triangle list by depth, through
// Dx9BufferSortTriangles or std::sort, and both use DxTriCompareSum's order as the reference. The
// allocator case needs a live Device around it; the sorts need none.
constexpr uint32_t DRAWS = 200;  // per frame

// Vertex counts and strides of a frame's draws.
struct DrawSize {
    uint32_t vertices, stride, indices;
};
std::vector<DrawSize> Sizes() {
    // The fixed seed gives both allocation cases the same list of sizes.
    std::mt19937 random(7);
    std::vector<DrawSize> sizes(DRAWS);
    auto next = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    // Braces evaluate left to right, so the random sequence maps to the fields in a fixed order.
    // Vertices run from 4 to 403, strides from 12 to 40 in steps of 4, and indices from 6 to 1803
    // in multiples of 3.
    for (DrawSize& s : sizes)
        s = {4 + next(400), 12 + 4 * next(8), 6 + 3 * next(600)};
    return sizes;
}

// A device on the stand-in, held for the benchmark.
struct Device {
    Device() {
        D3d9StandInConfig config;
        config.d3d9 = true;
        config.adapters.resize(1);
        config.adapters[0].caps.devCaps = D3DDEVCAPS_HWRASTERIZATION;
        D3d9StandInConfigure(config);
        BenchCheck(Dx9BindAddRef(), "Direct3D 9 stand-in");
        D3dPresentParameters params{};
        params.backBufferWidth = params.backBufferHeight = 1;
        BenchCheck(!D3dFailed(D3d9CreateDevice(Dx9BindGet(), 0, D3DDEVTYPE_HAL, 1, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                               &params, &context.device)),
                   "stand-in device");
    }
    ~Device() {
        Dx9BufferDestroyAll(&context);
        D3d9DeviceRelease(context.device);
        Dx9BindRelease();
        D3d9StandInReset();
    }
    Dx9Context context;
};

void OursAllocator(benchmark::State& state) {
    Device device;
    const std::vector<DrawSize> sizes = Sizes();
    for (auto _ : state) {
        for (const DrawSize& s : sizes) {
            DxBufferAlloc* vb = Dx9BufferAlloc(&device.context, true, s.stride, s.vertices, true);
            DxBufferAlloc* ib = Dx9BufferAlloc(&device.context, false, 2, s.indices, true);
            benchmark::DoNotOptimize(vb);
            benchmark::DoNotOptimize(ib);
        }
        // The frame end is inside the timed loop, so its cost is spread over the frame's 200
        // draws.
        Dx9BufferFrame(&device.context);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * DRAWS);
}

void PmrPool(benchmark::State& state) {
    const std::vector<DrawSize> sizes = Sizes();
    // The upstream pool lives across iterations, while the arena below dies at the end of each one
    // and hands its blocks back here.
    std::pmr::unsynchronized_pool_resource upstream;
    for (auto _ : state) {
        // The size ranges average about 7 KB a draw, or some 1.4 MB a frame, so the arena can
        // outgrow its first 1 MiB block and ask upstream for another.
        std::pmr::monotonic_buffer_resource frame(1 << 20, &upstream);
        for (const DrawSize& s : sizes) {
            // Strides are multiples of 4, so a stride of 12 or 20 gets 4-byte alignment and one of
            // 16 or 24 gets 8.
            void* vb = frame.allocate(size_t{s.stride} * s.vertices, s.stride % 8 ? 4 : 8);
            void* ib = frame.allocate(size_t{s.indices} * 2, 2);
            benchmark::DoNotOptimize(vb);
            benchmark::DoNotOptimize(ib);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * DRAWS);
}

constexpr uint32_t TRIANGLES = 1000;

struct SortInput {
    std::vector<uint16_t> indices;
    std::vector<float> depths;
};
SortInput Triangles() {
    std::mt19937 random(11);
    SortInput in;
    in.depths.resize(TRIANGLES);
    // Depths are whole numbers from 0 to 63, so a triangle's sum is exact in float and lies
    // between 0 and 189. With 1,000 triangles over 190 possible sums, ties are certain.
    for (float& d : in.depths)
        d = static_cast<float>(random() % 64);  // with ties
    for (uint32_t i = 0; i < TRIANGLES * 3; ++i)
        in.indices.push_back(static_cast<uint16_t>(random() % TRIANGLES));
    return in;
}

// Three 16-bit indices without padding, 6 bytes, so the flat index list can be copied in and out
// with memcpy.
struct Tri {
    uint16_t v[3];
};

std::vector<uint16_t> StdOrder(const SortInput& in) {
    std::vector<Tri> tris(TRIANGLES);
    std::memcpy(tris.data(), in.indices.data(), in.indices.size() * 2);
    // The comparator passes b before a, which reverses DxTriCompareSum's order. std::sort is not
    // stable, so a repeatable result depends on the comparison itself settling equal sums.
    std::sort(tris.begin(), tris.end(),
              [&](const Tri& a, const Tri& b) { return DxTriCompareSum(b.v, a.v, in.depths.data()) != 0; });
    std::vector<uint16_t> out(in.indices.size());
    std::memcpy(out.data(), tris.data(), out.size() * 2);
    return out;
}

void OursSort(benchmark::State& state) {
    const SortInput in = Triangles();
    std::vector<uint16_t> check = in.indices;
    Dx9BufferSortTriangles(check.data(), TRIANGLES * 3, in.depths.data(), DX9_SORT_SUM);
    // The whole index list must match, not just the depth order, so triangles with equal sums have
    // to come out in the same order too.
    BenchCheck(check == StdOrder(in), "the sort's order");
    std::vector<uint16_t> work;
    for (auto _ : state) {
        // Sorting is in place, so each iteration starts again from the unsorted list; without this
        // copy later rounds would sort sorted input. StdSort pays for a similar copy.
        work = in.indices;
        Dx9BufferSortTriangles(work.data(), TRIANGLES * 3, in.depths.data(), DX9_SORT_SUM);
        benchmark::DoNotOptimize(work.data());
    }
    // An item here is one sort of the whole list, not one triangle.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void StdSort(benchmark::State& state) {
    const SortInput in = Triangles();
    std::vector<Tri> tris(TRIANGLES);
    for (auto _ : state) {
        std::memcpy(tris.data(), in.indices.data(), in.indices.size() * 2);
        std::sort(tris.begin(), tris.end(),
                  [&](const Tri& a, const Tri& b) { return DxTriCompareSum(b.v, a.v, in.depths.data()) != 0; });
        benchmark::DoNotOptimize(tris.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

const bool s_registered = [] {
    BenchRegister("Dx9BufferFrame/ours", OursAllocator);
    BenchRegister("Dx9BufferFrame/std_pmr", PmrPool);
    BenchNote("Dx9BufferFrame", "per frame of 200 draws; ours also creates and locks stand-in buffers");
    // Profile (perf): the records' allocation and release (malloc and free, the largest share),
    // the search of the device's blocks for room and the list links of every record.
    BenchNotSameWork("Dx9BufferFrame/std_pmr",
                     "the pool bumps a pointer in one arena; ours keeps a guarded record per allocation in the "
                     "frame's lists, finds room among the device's vertex and index buffers, and at the frame's end "
                     "walks the records and the buffers");
    BenchRegister("Dx9SortTriangles/ours", OursSort);
    BenchRegister("Dx9SortTriangles/std_sort", StdSort);
    BenchNote("Dx9SortTriangles", "one draw of 1,000 triangles by depth sum");
    return true;
}();

}  // namespace
