// Compression, decompression and CRC-32 throughput side by side with zlib on the
// same data. The "ratio" counter is compressed size / original size.
#include "Base/Compress/CmpApi.h"
#include "Base/Rtl/Crc.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Next(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

Bytes MakeText(size_t bytes) {
    static const char* const words[] = {"the", "archive", "file", "server", "of", "and", "kesterun", "a",
                                        "download", "map", "to", "delta", "version", "in", "texture", "sound",
                                        "guild", "with", "outpost", "mission", "party", "skill", "is", "on",
                                        "character", "district", "henchman", "hero", "quest", "merchant"};
    uint32_t seed = 1;
    std::string text;
    while (text.size() < bytes) {
        uint32_t r = Next(seed);
        text += words[(r % 30) * (r % 7 + 1) / 7 % 30];
        text += (r >> 8) % 11 == 0 ? ".\n" : (r >> 8) % 5 == 0 ? ", " : " ";
    }
    text.resize(bytes);
    return Bytes(text.begin(), text.end());
}

// Vertex-like records: floats with small steps, indices and flags.
Bytes MakeBinary(size_t bytes) {
    uint32_t seed = 2;
    Bytes data;
    float x = 0, y = 0;
    uint32_t index = 0;
    while (data.size() < bytes) {
        uint32_t r = Next(seed);
        x += static_cast<float>(r % 64) / 32.0f;
        y = static_cast<float>((r >> 6) % 16);
        index += 1 + (r >> 10) % 4;
        uint32_t flags = (r >> 12) % 8 == 0 ? 0x10 : 0;
        uint8_t rec[16];
        std::memcpy(rec, &x, 4);
        std::memcpy(rec + 4, &y, 4);
        std::memcpy(rec + 8, &index, 4);
        std::memcpy(rec + 12, &flags, 4);
        data.insert(data.end(), rec, rec + 16);
    }
    data.resize(bytes);
    return data;
}

Bytes MakeRandom(size_t bytes) {
    uint32_t seed = 3;
    Bytes data(bytes);
    for (auto& b : data)
        b = static_cast<uint8_t>(Next(seed) >> 5);
    return data;
}

constexpr size_t DATA_BYTES = 1 << 20;

const Bytes& Data(int64_t kind) {
    static const Bytes text = MakeText(DATA_BYTES);
    static const Bytes binary = MakeBinary(DATA_BYTES);
    static const Bytes random = MakeRandom(DATA_BYTES);
    return kind == 0 ? text : kind == 1 ? binary : random;
}

const char* KindName(int64_t kind) {
    return kind == 0 ? "text" : kind == 1 ? "binary" : "random";
}

Bytes CmpPack(const Bytes& source) {
    Bytes out(source.size());
    uint32_t bytes = 0;
    CmpCompress(out.data(), &bytes, source.data(), static_cast<uint32_t>(source.size()), nullptr, 0, 0);
    out.resize(bytes);
    return out;
}

Bytes ZlibPack(const Bytes& source, int level) {
    uLongf bytes = compressBound(source.size());
    Bytes out(bytes);
    compress2(out.data(), &bytes, source.data(), source.size(), level);
    out.resize(bytes);
    return out;
}

void Finish(benchmark::State& state, size_t original, size_t packed, int64_t kind) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(original));
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(original);
    state.SetLabel(KindName(kind));
}

void BM_CmpDecompress(benchmark::State& state) {
    const Bytes& source = Data(state.range(0));
    Bytes packed = CmpPack(source);
    Bytes out(source.size());
    for (auto _ : state) {
        bool ok = CmpDecompress(out.data(), static_cast<uint32_t>(out.size()), packed.data(),
                                static_cast<uint32_t>(packed.size()), nullptr, 0);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    if (out != source)
        state.SkipWithError("round trip failed");
    Finish(state, source.size(), packed.size(), state.range(0));
}

void BM_ZlibInflate(benchmark::State& state) {
    const Bytes& source = Data(state.range(0));
    Bytes packed = ZlibPack(source, Z_DEFAULT_COMPRESSION);
    Bytes out(source.size());
    for (auto _ : state) {
        uLongf bytes = out.size();
        int rc = uncompress(out.data(), &bytes, packed.data(), packed.size());
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }
    if (out != source)
        state.SkipWithError("round trip failed");
    Finish(state, source.size(), packed.size(), state.range(0));
}

void BM_CmpCompress(benchmark::State& state) {
    const Bytes& source = Data(state.range(0));
    Bytes out(source.size());
    uint32_t bytes = 0;
    for (auto _ : state) {
        CmpCompress(out.data(), &bytes, source.data(), static_cast<uint32_t>(source.size()), nullptr, 0, 0);
        benchmark::ClobberMemory();
    }
    Finish(state, source.size(), bytes, state.range(0));
}

void BM_ZlibDeflate(benchmark::State& state) {
    const Bytes& source = Data(state.range(0));
    int level = static_cast<int>(state.range(1));
    Bytes out(compressBound(source.size()));
    uLongf bytes = 0;
    for (auto _ : state) {
        bytes = out.size();
        compress2(out.data(), &bytes, source.data(), source.size(), level);
        benchmark::ClobberMemory();
    }
    Finish(state, source.size(), bytes, state.range(0));
}

// A new version of the binary data against its previous one: the file-update path.
void BM_CmpDeltaDecompress(benchmark::State& state) {
    const Bytes& old = Data(1);
    Bytes source = old;
    uint32_t seed = 9;
    for (size_t p = 1000; p + 64 < source.size(); p += 2000 + Next(seed) % 6000)
        std::memset(source.data() + p, static_cast<int>(Next(seed)), 1 + Next(seed) % 60);
    Bytes packed(source.size());
    uint32_t bytes = 0;
    CmpCompress(packed.data(), &bytes, source.data(), static_cast<uint32_t>(source.size()), old.data(),
                static_cast<uint32_t>(old.size()), 0);
    Bytes out(source.size());
    for (auto _ : state) {
        bool ok = CmpDecompress(out.data(), static_cast<uint32_t>(out.size()), packed.data(), bytes, old.data(),
                                static_cast<uint32_t>(old.size()));
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    if (out != source)
        state.SkipWithError("round trip failed");
    Finish(state, source.size(), bytes, 1);
}

void BM_CrcCompute(benchmark::State& state) {
    const Bytes& source = Data(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(CrcCompute(0, source.data(), source.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
    const Bytes& source = Data(2);
    if (crc32(0, source.data(), static_cast<uInt>(source.size())) != CrcCompute(0, source.data(), source.size()))
        state.SkipWithError("checksums differ");
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, source.data(), static_cast<uInt>(source.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}

}  // namespace

BENCHMARK(BM_CmpDecompress)->DenseRange(0, 2);
BENCHMARK(BM_ZlibInflate)->DenseRange(0, 2);
BENCHMARK(BM_CmpCompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate)->ArgsProduct({{0, 1, 2}, {6, 9}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmpDeltaDecompress);
BENCHMARK(BM_CrcCompute);
BENCHMARK(BM_ZlibCrc32);
