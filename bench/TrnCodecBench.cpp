// Terrain codecs: the height decode of a 1024 × 1024 terrain (4 MB of floats) beside zlib
// inflating a deflated copy of the same 4 MB, in bytes out per second; shadow runs of
// a chunk bitmap both ways, in rows per second.
#include "BenchRatio.h"
#include "Engine/Map/Terrain/TrnCodec.h"
#include "MapWriter/TrnWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <zlib.h>

namespace {

// Samples along one side of the terrain, so a full decode gives 1024 × 1024 floats, or 4,194,304
// bytes.
constexpr uint32_t kSide = 1024;
// A chunk is 32 × 32 samples, which makes 32 × 32 = 1024 chunks of 1024 samples each.
constexpr uint32_t kChunks = (kSide / 32) * (kSide / 32);

// Rolling hills in chunk layout, and their height stream.
struct Heights {
    // The heights as the encoder says they will decode, not the raw input. Both height cases
    // compare their output with these, and zlib deflates these same bytes.
    std::vector<float> decoded;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> deflated;
};

const Heights& Terrain() {
    static const Heights h = [] {
        Heights t;
        std::vector<float> input(size_t(kChunks) * 1024);
        for (uint32_t c = 0; c < kChunks; ++c)
            for (uint32_t i = 0; i < 1024; ++i) {
                // Samples are stored chunk by chunk, row by row inside each. Chunk 33, sample 65
                // lies at x = 1 * 32 + 1 = 33 and y = 1 * 32 + 2 = 34, and is written at index 33
                // * 1024 + 65 = 33857.
                float x = float((c % 32) * 32 + i % 32), y = float((c / 32) * 32 + i / 32);
                input[c * 1024 + i] = std::round(-400.0f * std::sin(x / 37.0f) * std::cos(y / 53.0f));
            }
        t.stream = TrnWriterEncodeHeights(kChunks, input.data(), &t.decoded);
        // compressBound gives the worst-case size, so compress2 cannot run out of room. It then
        // overwrites bound with the real length, and the second resize drops the slack.
        uLongf bound = compressBound(uLong(t.decoded.size() * 4));
        t.deflated.resize(bound);
        BenchCheck(compress2(t.deflated.data(), &bound, reinterpret_cast<const Bytef*>(t.decoded.data()),
                             uLong(t.decoded.size() * 4), 6) == Z_OK,
                   "zlib compress2");
        t.deflated.resize(bound);
        return t;
    }();
    return h;
}

void BM_HeightDecode(benchmark::State& state) {
    const Heights& t = Terrain();
    TArray<uint8_t> out;
    const uint8_t* position = t.stream.data();
    // One full decode is compared with the encoder's heights before timing, so the loop can leave
    // the result unchecked.
    BenchCheck(TrnHeightDecode({kSide, kSide}, &position, t.stream.data() + t.stream.size(), &out) &&
                   std::memcmp(out.Ptr(), t.decoded.data(), out.Count()) == 0,
               "height decode");
    for (auto _ : state) {
        out.SetCount(out.Alloc(), 0);
        // The decoder takes the cursor by address, so each pass sets it back to the start of the
        // stream.
        position = t.stream.data();
        TrnHeightDecode({kSide, kSide}, &position, t.stream.data() + t.stream.size(), &out);
        benchmark::DoNotOptimize(out.Ptr());
    }
    // The rate counts bytes of decoded heights, not of compressed input, so the two codecs compare
    // fairly even though their streams differ in size.
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCH_CASE(BM_HeightDecode)->Name("TrnHeightDecode/ours")->Unit(benchmark::kMillisecond);

void BM_HeightInflate(benchmark::State& state) {
    const Heights& t = Terrain();
    std::vector<uint8_t> out(t.decoded.size() * 4);
    uLongf length = uLongf(out.size());
    BenchCheck(uncompress(out.data(), &length, t.deflated.data(), uLong(t.deflated.size())) == Z_OK &&
                   std::memcmp(out.data(), t.decoded.data(), out.size()) == 0,
               "zlib uncompress");
    for (auto _ : state) {
        // uncompress reads this as the room available and writes back the length produced, so it
        // is set again before each call.
        length = uLongf(out.size());
        uncompress(out.data(), &length, t.deflated.data(), uLong(t.deflated.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCH_CASE(BM_HeightInflate)->Name("TrnHeightDecode/zlib")->Unit(benchmark::kMillisecond);

// A chunk of shadow with irregular blobs.
const std::vector<uint8_t>& Shadow() {
    static const std::vector<uint8_t> bitmap = [] {
        std::vector<uint8_t> b(TRN_SHADOW_BYTES, 0);
        // Bits run from the high end of each byte: x = 10 falls in byte 1 of its row under the
        // mask 0x80 >> 2 = 0x20.
        for (uint32_t y = 0; y < TRN_SHADOW_BITS; ++y)
            for (uint32_t x = 0; x < TRN_SHADOW_BITS; ++x)
                if (std::sin(x / 9.0f) + std::cos(y / 13.0f) > 0.8f)
                    b[y * TRN_SHADOW_STRIDE + x / 8] |= uint8_t(0x80 >> (x % 8));
        return b;
    }();
    return bitmap;
}

void BM_ShadowCompress(benchmark::State& state) {
    // Twice the size of the bitmap, and the compressor is told this capacity.
    std::vector<uint8_t> runs(TRN_SHADOW_BYTES * 2);
    for (auto _ : state) {
        uint32_t n = TrnShadowCompress(Shadow().data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_BITS,
                                       uint32_t(runs.size()), runs.data());
        benchmark::DoNotOptimize(n);
    }
    // An item is one row of the bitmap, in both directions.
    state.SetItemsProcessed(int64_t(state.iterations()) * TRN_SHADOW_BITS);
}
BENCH_CASE(BM_ShadowCompress)->Name("TrnShadowCompress/ours");

void BM_ShadowDecompress(benchmark::State& state) {
    std::vector<uint8_t> runs(TRN_SHADOW_BYTES * 2), back(TRN_SHADOW_BYTES);
    // Compressed once, outside the timing; the count returned is what the decompressor takes as
    // its first argument.
    uint32_t n = TrnShadowCompress(Shadow().data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_BITS,
                                   uint32_t(runs.size()), runs.data());
    // The round trip must restore the whole bitmap exactly, padding included, before the loop
    // starts.
    BenchCheck(TrnShadowDecompress(n, runs.data(), back.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE,
                                   TRN_SHADOW_BITS) &&
                   back == Shadow(),
               "shadow runs");
    for (auto _ : state) {
        TrnShadowDecompress(n, runs.data(), back.data(), TRN_SHADOW_BITS, TRN_SHADOW_STRIDE, TRN_SHADOW_BITS);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * TRN_SHADOW_BITS);
}
BENCH_CASE(BM_ShadowDecompress)->Name("TrnShadowDecompress/ours");

}  // namespace
