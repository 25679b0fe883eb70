// Decoding the explored world map as the server sends it: a 4096 x 4096 cell grid (2 MB
// of bits) with explored patches, in run-length bands, against zlib's raw inflate of the
// same grid deflated. Throughput is in grid bytes.
#include "BenchRatio.h"
#include "Char/Cli/ChCliMap.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;

// Builds one bit grid and packs it twice, as run-length bands and as a raw deflate stream, then
// times the unpacking of each. Grid and Transfer build their data at the first call and keep it,
// so both benchmarks share one grid and no building falls inside a timed loop. Each benchmark
// first decodes once and compares the result with the grid, then repeats the decode into the same
// output buffer. The counter "packed" puts the two sizes side by side.
constexpr uint32_t SIDE = 4096;
constexpr uint32_t WORDS = SIDE * SIDE / 32;

// A xorshift step: the state must not be zero, since zero would stay zero. The fixed seed in Grid
// gives the same discs on every run.
uint32_t Next(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Explored patches: discs of many sizes, as a walk through the world leaves them.
const Words& Grid() {
    static const Words grid = [] {
        Words words(WORDS, 0);
        uint32_t seed = 7;
        for (int disc = 0; disc < 400; ++disc) {
            int cx = static_cast<int>(Next(seed) % SIDE), cy = static_cast<int>(Next(seed) % SIDE);
            // Radii run from 8 to 127; discs that cross the border are cut by the loop limits
            // below, so no index leaves the grid.
            int r = 8 + static_cast<int>(Next(seed) % 120);
            for (int y = std::max(cy - r, 0); y < std::min(cy + r, static_cast<int>(SIDE)); ++y)
                for (int x = std::max(cx - r, 0); x < std::min(cx + r, static_cast<int>(SIDE)); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
                        words[(y * SIDE + x) / 32] |= 1u << (x % 32);
        }
        return words;
    }();
    return grid;
}

// The grid in bands of 16 rows: a 16-bit length, then runs alternately clear and set.
const Bytes& Transfer() {
    static const Bytes data = [] {
        const Words& grid = Grid();
        Bytes out;
        const uint32_t bandBits = 16 * SIDE;
        for (uint32_t band = 0; band < SIDE / 16; ++band) {
            Bytes runs;
            // A band starts with a clear run even when its first cell is set; that run then has
            // length 0, which keeps the alternation in step.
            bool set = false;
            uint32_t bit = band * bandBits, end = bit + bandBits;
            while (bit < end) {
                uint32_t run = 0;
                while (bit < end && ((grid[bit / 32] >> (bit % 32) & 1) != 0) == set) {
                    ++bit;
                    ++run;
                }
                // A byte of 255 means the run goes on, so a last byte below 255 must close it,
                // even if it is 0: 600 becomes 255, 255, 90, and 255 becomes 255, 0. A wholly
                // clear band of 65536 cells takes 257 bytes of 255 and a 1.
                for (; run >= 255; run -= 255)
                    runs.push_back(255);
                runs.push_back(static_cast<uint8_t>(run));
                set = !set;
            }
            // Cells that alternate one by one would need 65536 bytes, one more than the length can
            // hold.
            BenchCheck(runs.size() <= 0xFFFF, "a band fits its 16-bit length");
            // Low byte first.
            out.push_back(static_cast<uint8_t>(runs.size()));
            out.push_back(static_cast<uint8_t>(runs.size() >> 8));
            out.insert(out.end(), runs.begin(), runs.end());
        }
        return out;
    }();
    return data;
}

Bytes Deflated() {
    const Words& grid = Grid();
    z_stream z{};
    // Negative window bits select a raw stream without zlib header or checksum; inflateInit2 has
    // to be given the same -15.
    BenchCheck(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK,
               "zlib deflateInit2");
    // deflateBound is asked after the init, as it depends on the stream's settings; with that much
    // room a single Z_FINISH call can end the stream.
    Bytes out(deflateBound(&z, WORDS * 4));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<uint32_t*>(grid.data()));
    z.avail_in = WORDS * 4;
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    BenchCheck(deflate(&z, Z_FINISH) == Z_STREAM_END, "zlib raw deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void SetThroughput(benchmark::State& state, size_t packed) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * WORDS * 4);
    state.counters["packed"] = static_cast<double>(packed) / (WORDS * 4.0);
}

void OursDecode(benchmark::State& state) {
    const Bytes& data = Transfer();
    Words out(WORDS);
    auto decode = [&] {
        return CharExploredDecode(data.data(), static_cast<uint32_t>(data.size()), SIDE, SIDE, out.data());
    };
    BenchCheck(decode() && out == Grid(), "the bands decode to the grid");
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode());
        benchmark::ClobberMemory();
    }
    SetThroughput(state, data.size());
}

void ZlibInflate(benchmark::State& state) {
    const Bytes packed = Deflated();
    Words out(WORDS);
    z_stream z{};
    BenchCheck(inflateInit2(&z, -15) == Z_OK, "zlib inflateInit2");
    auto decode = [&] {
        // Resetting keeps the inflate state already allocated, so setup is not timed. The pointers
        // and counts must be set again, because inflate advances them.
        if (inflateReset(&z) != Z_OK)
            return false;
        z.next_in = const_cast<Bytef*>(packed.data());
        z.avail_in = static_cast<uInt>(packed.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = WORDS * 4;
        return inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == WORDS * 4;
    };
    BenchCheck(decode() && out == Grid(), "zlib raw inflate gives the grid");
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode());
        benchmark::ClobberMemory();
    }
    inflateEnd(&z);
    SetThroughput(state, packed.size());
}

const bool s_registered = [] {
    BenchRegister("ExploredDecode/4096x4096/ours", OursDecode);
    BenchRegister("ExploredDecode/4096x4096/zlib_inflate", ZlibInflate);
    return true;
}();

}  // namespace
