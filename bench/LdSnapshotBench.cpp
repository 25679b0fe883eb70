// The loading screen's snapshot: a 1920 x 1080 back buffer scaled bicubic into its
// 1024 x 1024 texture, beside stb_image_resize's Catmull-Rom (the cubic of sharpness 0.5;
// ours uses the image library's sharpness 1.0, the same four taps).
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Ui/Loading/LdFrame.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace {

constexpr Coord2u kBackBuffer{1920, 1080};

// The pixels are built on the first call and shared by every later one, so both scalers read the
// same noise. Snapshot first calls this while sizing its flat picture, which keeps the generation
// out of the timed loop.
const std::vector<uint32_t>& BackBuffer() {
    static const std::vector<uint32_t> pixels = [] {
        std::vector<uint32_t> p(size_t{kBackBuffer.x} * kBackBuffer.y);
        uint32_t seed = 12345;
        for (uint32_t& px : p) {
            seed = seed * 1664525u + 1013904223u;
            // The shift drops the seed's low 8 bits, which repeat quickly in a generator modulo
            // 2^32 (the lowest one just alternates), and leaves 24 colour bits under an opaque
            // alpha.
            px = 0xFF000000u | (seed >> 8);
        }
        return p;
    }();
    return pixels;
}

void Ours(const uint32_t* source, uint32_t* dest, Coord2u destDims) {
    void* destBits[1] = {dest};
    const void* sourceBits[1] = {source};
    // The cast only fits the parameter's pointer type, since the source pixels are held as const
    // here.
    GrImageScale(destBits, nullptr, GR_FORMAT_ARGB8888, destDims, const_cast<void* const*>(sourceBits), nullptr,
                 GR_FORMAT_ARGB8888, kBackBuffer, 1.0f);
}

void Stb(const uint32_t* source, uint32_t* dest, Coord2u destDims) {
    // A stride of 0 means tightly packed rows. Of the 4 channels, number 3 is alpha, the top byte
    // of a little-endian ARGB word.
    const int ok = stbir_resize_uint8_generic(
        reinterpret_cast<const unsigned char*>(source), kBackBuffer.x, kBackBuffer.y, 0,
        reinterpret_cast<unsigned char*>(dest), destDims.x, destDims.y, 0, 4, 3, 0, STBIR_EDGE_WRAP,
        STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR, nullptr);
    BenchCheck(ok, "stbir_resize_uint8_generic");
}

void Snapshot(benchmark::State& state, void (*scale)(const uint32_t*, uint32_t*, Coord2u)) {
    const Coord2u dims = LdSnapshotTextureDims(kBackBuffer);
    BenchCheck(dims.x == 1024 && dims.y == 1024, "a 1920 x 1080 snapshot becomes 1024 x 1024");
    // The flat picture needs as many pixels as the back buffer, because both scalers take the
    // source size from kBackBuffer. The output starts as zeros, so a pixel left unwritten fails
    // the check below.
    std::vector<uint32_t> flat(BackBuffer().size(), 0xFF204060), out(size_t{dims.x} * dims.y);
    scale(flat.data(), out.data(), dims);
    BenchCheck(std::all_of(out.begin(), out.end(), [](uint32_t p) { return p == 0xFF204060; }),
               "a flat snapshot stays flat");
    for (auto _ : state) {
        scale(BackBuffer().data(), out.data(), dims);
        benchmark::DoNotOptimize(out.data());
    }
    // Seconds per scale, printed with its SI prefix (ms in a release build).
    state.counters["per-scale"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool s_registered = [] {
    BenchRegister("LdSnapshot/1920x1080to1024/ours", Snapshot, Ours);
    BenchRegister("LdSnapshot/1920x1080to1024/stb-catmullrom", Snapshot, Stb);
    BenchNotSameWork("LdSnapshot/1920x1080to1024", "stb widens its kernel when shrinking; ours keeps four taps");
    return true;
}();

}  // namespace
