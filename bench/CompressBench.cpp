// Decompression, compression and CRC-32 side by side with zlib on the same data:
// text, binary records, and random bytes (which our compressor stores, so decoding
// them is a plain copy and is reported, not raced). zlib is measured both through
// uncompress (zlib header and Adler-32 check) and as raw inflate on a reused stream.
#include "Base/Compress/CmpApi.h"
#include "Base/Rtl/Crc.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A 32-bit xorshift step. The state must not be zero, since zero maps to itself for good; the
// seeds used here are 1, 2, 3 and 9. The same seed yields the same sequence on each run, so the
// generated data and the packed sizes are repeatable.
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
        // Multiplying by a factor of 1/7 to 7/7 skews the choice towards the front of the list, so
        // some words repeat more often, as in real text. For r = 50: 50 % 30 = 20, 50 % 7 + 1 = 2,
        // 20 * 2 / 7 = 5, which is "and". The largest result is 29 * 7 / 7 = 29, inside the 30
        // words.
        text += words[(r % 30) * (r % 7 + 1) / 7 % 30];
        // Separators come from the bits above the low eight. The sentence end is tested first, so
        // r >> 8 = 55, divisible by both 11 and 5, gives ".\n" and not a comma.
        text += (r >> 8) % 11 == 0 ? ".\n" : (r >> 8) % 5 == 0 ? ", " : " ";
    }
    // The loop can overshoot by part of a word and its separator; the cut makes the size exact.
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
        // x grows by 0 to 63/32 per record, in steps of 1/32. Over the 65,536 records of 1 MiB it
        // stays below 2^17, so a float holds each sum exactly.
        x += static_cast<float>(r % 64) / 32.0f;
        y = static_cast<float>((r >> 6) % 16);
        // Rises by 1 to 4, so it never repeats and its upper bytes change rarely: short matches
        // for a compressor, with a changing byte between them.
        index += 1 + (r >> 10) % 4;
        uint32_t flags = (r >> 12) % 8 == 0 ? 0x10 : 0;
        uint8_t rec[16];
        // Four 4-byte fields fill the 16 bytes completely, so no uninitialised byte reaches the
        // data.
        std::memcpy(rec, &x, 4);
        std::memcpy(rec + 4, &y, 4);
        std::memcpy(rec + 8, &index, 4);
        std::memcpy(rec + 12, &flags, 4);
        data.insert(data.end(), rec, rec + 16);
    }
    // At 1 MiB the 16-byte records fit exactly and nothing is cut; another size may end inside a
    // record.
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

// The size of each data set and also the longest CRC input. It has to stay within 32 bits, because
// the calls below cast sizes to uint32_t or uInt.
constexpr size_t DATA_BYTES = 1 << 20;
constexpr int KINDS = 3;
// The order is shared with Data: 0 text, 1 binary, 2 random. The delta case asks for 1 and the CRC
// cases for 2 by number, so a reordering must change them too.
const char* const KIND_NAMES[KINDS] = {"text", "binary", "random"};

// The first call builds all three sets, whichever kind is asked for, and they then live until the
// program ends, so callers may keep the reference. The cases call it ahead of their timed loops,
// which keeps the generation out of the figures.
const Bytes& Data(int kind) {
    static const Bytes text = MakeText(DATA_BYTES);
    static const Bytes binary = MakeBinary(DATA_BYTES);
    static const Bytes random = MakeRandom(DATA_BYTES);
    return kind == 0 ? text : kind == 1 ? binary : random;
}

Bytes CmpPack(const Bytes& source) {
    // CmpCompress is given no capacity, only the pointer, so this buffer relies on the packed form
    // being no longer than the source. The null pointer and zero length mean no previous version
    // to pack against, unlike in OursDeltaInflate.
    Bytes out(source.size());
    uint32_t bytes = 0;
    CmpCompress(out.data(), &bytes, source.data(), static_cast<uint32_t>(source.size()), nullptr, 0, 0);
    out.resize(bytes);
    return out;
}

Bytes ZlibPack(const Bytes& source) {
    // compressBound is the worst case for this length. compress2 reads bytes as the room available
    // and overwrites it with the length written, which the resize then uses.
    uLongf bytes = compressBound(source.size());
    Bytes out(bytes);
    BenchCheck(compress2(out.data(), &bytes, source.data(), source.size(), Z_DEFAULT_COMPRESSION) == Z_OK,
               "zlib compress2");
    out.resize(bytes);
    return out;
}

// Raw deflate data: no header, no checksum.
Bytes ZlibPackRaw(const Bytes& source) {
    z_stream z{};
    // The zeroed stream selects zlib's default allocators. Negative window bits ask for raw
    // deflate, here with a 32 KiB window; ZlibInflateRaw must open its stream with the same -15.
    BenchCheck(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK,
               "zlib deflateInit2");
    // Asked after deflateInit2, since the bound depends on the stream's settings. With this much
    // room a single Z_FINISH call can complete the stream.
    Bytes out(deflateBound(&z, source.size()));
    z.next_in = const_cast<Bytes::value_type*>(source.data());
    z.avail_in = static_cast<uInt>(source.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    BenchCheck(deflate(&z, Z_FINISH) == Z_STREAM_END, "zlib raw deflate");
    out.resize(z.total_out);
    // deflateEnd reports an error if the stream is dropped before it is finished, so Z_OK also
    // confirms a complete stream.
    BenchCheck(deflateEnd(&z) == Z_OK, "zlib deflateEnd");
    return out;
}

// Call it after the timed loop, when the iteration count is final. Throughput counts unpacked
// bytes for both directions, so codecs with different packed sizes compare directly; the packed
// counter is the ratio, 262,144 of 1,048,576 giving 0.25.
void SetThroughput(benchmark::State& state, size_t bytes, size_t packed) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["packed"] = static_cast<double>(packed) / static_cast<double>(bytes);
}

void OursInflate(benchmark::State& state, int kind) {
    const Bytes& source = Data(kind);
    const Bytes packed = CmpPack(source);
    Bytes out(source.size());
    auto decode = [&] {
        return CmpDecompress(out.data(), static_cast<uint32_t>(out.size()), packed.data(),
                             static_cast<uint32_t>(packed.size()), nullptr, 0);
    };
    // The output is compared only if decoding succeeded. This untimed pass also touches the whole
    // output buffer before the clock starts.
    BenchCheck(decode() && out == source, std::string("CmpDecompress round trip, ") + KIND_NAMES[kind]);
    for (auto _ : state) {
        // DoNotOptimize keeps the result alive and ClobberMemory makes the writes to out count as
        // observed, so the decoding cannot be dropped as unused.
        benchmark::DoNotOptimize(decode());
        benchmark::ClobberMemory();
    }
    SetThroughput(state, source.size(), packed.size());
}

void ZlibUncompress(benchmark::State& state, int kind) {
    const Bytes& source = Data(kind);
    const Bytes packed = ZlibPack(source);
    Bytes out(source.size());
    auto decode = [&] {
        // Set anew for each call, because uncompress takes the capacity here and leaves the
        // decoded length in its place. That length is checked as well: a shorter stream would also
        // return Z_OK.
        uLongf bytes = out.size();
        return uncompress(out.data(), &bytes, packed.data(), packed.size()) == Z_OK && bytes == out.size();
    };
    BenchCheck(decode() && out == source, std::string("zlib uncompress round trip, ") + KIND_NAMES[kind]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode());
        benchmark::ClobberMemory();
    }
    SetThroughput(state, source.size(), packed.size());
}

void ZlibInflateRaw(benchmark::State& state, int kind) {
    const Bytes& source = Data(kind);
    const Bytes packed = ZlibPackRaw(source);
    Bytes out(source.size());
    z_stream z{};
    BenchCheck(inflateInit2(&z, -15) == Z_OK, "zlib inflateInit2");
    auto decode = [&] {
        // The reset keeps the stream's memory and its raw setting, so the timed passes carry no
        // set-up cost. It also zeroes total_out, without which the length test below would fail
        // from the second pass on.
        if (inflateReset(&z) != Z_OK)
            return false;
        z.next_in = const_cast<Bytes::value_type*>(packed.data());
        z.avail_in = static_cast<uInt>(packed.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        return inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == out.size();
    };
    BenchCheck(decode() && out == source, std::string("zlib raw inflate round trip, ") + KIND_NAMES[kind]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode());
        benchmark::ClobberMemory();
    }
    inflateEnd(&z);
    SetThroughput(state, source.size(), packed.size());
}

// Our compressor's output is fixed by its search limits; it is measured, not tuned.
void OursDeflate(benchmark::State& state, int kind) {
    const Bytes& source = Data(kind);
    // No round trip is checked here; OursInflate does that for the same data and the same
    // CmpCompress arguments. After the loop, bytes holds the last pass's length for the ratio.
    Bytes out(source.size());
    uint32_t bytes = 0;
    for (auto _ : state) {
        CmpCompress(out.data(), &bytes, source.data(), static_cast<uint32_t>(source.size()), nullptr, 0, 0);
        benchmark::ClobberMemory();
    }
    SetThroughput(state, source.size(), bytes);
}

void ZlibDeflate(benchmark::State& state, int kind) {
    const Bytes& source = Data(kind);
    Bytes out(compressBound(source.size()));
    uLongf bytes = 0;
    for (auto _ : state) {
        // compress2 replaced the capacity with the packed length, so without this line the next
        // pass would be offered only as much room as the last output took. Each compress2 call
        // also sets up and frees its own stream, a cost included in this figure.
        bytes = out.size();
        BenchCheck(compress2(out.data(), &bytes, source.data(), source.size(), Z_DEFAULT_COMPRESSION) == Z_OK,
                   "zlib compress2");
        benchmark::ClobberMemory();
    }
    SetThroughput(state, source.size(), bytes);
}

// zlib held to our compressor's search: up to 255 chain entries at every position, a lazy
// look at every position whatever the pending match's length, no shortened chains for good
// matches, no early stop on a long one. Ours still stops a walk after 63, 127 or 191 entries
// once it holds 10 bytes, so this zlib does at least our work.
void ZlibDeflateSameSearch(benchmark::State& state, int kind) {
    const Bytes& source = Data(kind);
    Bytes out(compressBound(source.size()));
    z_stream z{};
    // The level picks zlib's lazy matcher, and deflateTune then moves only its limits. The stream
    // is opened once and reused, and it writes the zlib header and checksum, which compressBound
    // allows for.
    BenchCheck(deflateInit(&z, Z_DEFAULT_COMPRESSION) == Z_OK, "zlib deflateInit");
    size_t bytes = 0;
    for (auto _ : state) {
        // A reset puts the level's limits back: the tuning follows it.
        BenchCheck(deflateReset(&z) == Z_OK && deflateTune(&z, 258, 258, 258, 255) == Z_OK,
                   "zlib deflateReset and deflateTune");
        // The previous pass used up the input and output, and deflateReset does not rewind these
        // pointers.
        z.next_in = const_cast<Bytes::value_type*>(source.data());
        z.avail_in = static_cast<uInt>(source.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        BenchCheck(deflate(&z, Z_FINISH) == Z_STREAM_END, "zlib deflate");
        // The reset zeroed total_out, so this is the length of this pass alone.
        bytes = z.total_out;
        benchmark::ClobberMemory();
    }
    deflateEnd(&z);
    SetThroughput(state, source.size(), bytes);
}

// A new version of the binary data against its previous one: the file-update path.
void OursDeltaInflate(benchmark::State& state) {
    const Bytes& old = Data(1);
    Bytes source = old;
    uint32_t seed = 9;
    // Overwrites runs of 1 to 60 bytes whose starts lie 2,000 to 7,999 bytes apart. The bound p +
    // 64 keeps the longest run inside the buffer. Nothing is inserted or removed, so the unchanged
    // bytes stay at the same offsets as in the old version.
    for (size_t p = 1000; p + 64 < source.size(); p += 2000 + Next(seed) % 6000)
        std::memset(source.data() + p, static_cast<int>(Next(seed)), 1 + Next(seed) % 60);
    Bytes packed(source.size());
    uint32_t bytes = 0;
    CmpCompress(packed.data(), &bytes, source.data(), static_cast<uint32_t>(source.size()), old.data(),
                static_cast<uint32_t>(old.size()), 0);
    Bytes out(source.size());
    auto decode = [&] {
        // Decoding needs the same old bytes that the packing used. packed keeps its full size
        // here, so the length passed is bytes and not packed.size().
        return CmpDecompress(out.data(), static_cast<uint32_t>(out.size()), packed.data(), bytes, old.data(),
                             static_cast<uint32_t>(old.size()));
    };
    BenchCheck(decode() && out == source, "CmpDecompress delta round trip");
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode());
        benchmark::ClobberMemory();
    }
    SetThroughput(state, source.size(), bytes);
}

void OursCrc(benchmark::State& state, size_t bytes) {
    const Bytes& source = Data(2);
    // Reads a prefix of the random data, so bytes may not exceed DATA_BYTES. Both functions start
    // from 0 and must agree before either is timed.
    BenchCheck(CrcCompute(0, source.data(), bytes) == crc32(0, source.data(), static_cast<uInt>(bytes)),
               "CrcCompute against zlib crc32");
    for (auto _ : state)
        benchmark::DoNotOptimize(CrcCompute(0, source.data(), bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void ZlibCrc(benchmark::State& state, size_t bytes) {
    const Bytes& source = Data(2);
    // The same check as in OursCrc, repeated because a benchmark filter can run this case alone.
    BenchCheck(CrcCompute(0, source.data(), bytes) == crc32(0, source.data(), static_cast<uInt>(bytes)),
               "CrcCompute against zlib crc32");
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, source.data(), static_cast<uInt>(bytes)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// The initialiser runs during static initialisation, which registers the cases before main; the
// bool exists only to trigger it.
const bool s_registered = [] {
    for (int kind = 0; kind < KINDS; ++kind) {
        // Names read group/data/implementation, such as "Inflate/text/ours". The notes refer to
        // cases by these strings, so a renamed case needs its note renamed too.
        const std::string name = std::string("Inflate/") + KIND_NAMES[kind];
        BenchRegister((name + "/ours").c_str(), OursInflate, kind);
        BenchRegister((name + "/zlib-uncompress").c_str(), ZlibUncompress, kind);
        BenchRegister((name + "/zlib-raw-inflate").c_str(), ZlibInflateRaw, kind);
    }
    BenchNote("Inflate/random", "stored: ours is a plain copy, not counted");
    for (const char* reference : {"zlib-uncompress", "zlib-raw-inflate"})
        BenchNotSameWork(std::string("Inflate/random/") + reference,
                         "the data is stored: ours is one memcpy of the whole buffer, zlib copies its stored "
                         "blocks; a copy beside a copy, no decoding to race");
    BenchRegister("InflateDelta/binary/ours", OursDeltaInflate);
    // Deflate: our output is fixed by its search (up to 255 chain entries and a lazy look at
    // every position), which zlib's level 6 cuts short (128 entries, fewer after a good match,
    // no lazy look past 16 bytes); zlib held to our limits is the reference doing our work.
    BenchNote("Deflate/binary", "the match finder's chain walk is ~93% of ours: one dependent load per "
                                "candidate, ~100 candidates a position, as zlib's");
    BenchNote("Deflate/random", "ours: Find 70%, Insert 15%, block coding 15%; chains of about one candidate, so "
                                "per position our 3-byte sum hash (3 table loads, again on insert) against "
                                "zlib's rolling one");
    for (int kind = 0; kind < KINDS; ++kind) {
        const std::string name = std::string("Deflate/") + KIND_NAMES[kind];
        BenchNotSameWork(name + "/zlib-level6", "searches less than our fixed output needs: see zlib-same-search");
        BenchRegister((name + "/ours").c_str(), OursDeflate, kind)->Unit(benchmark::kMillisecond);
        BenchRegister((name + "/zlib-level6").c_str(), ZlibDeflate, kind)
            ->Unit(benchmark::kMillisecond);
        BenchRegister((name + "/zlib-same-search").c_str(), ZlibDeflateSameSearch, kind)
            ->Unit(benchmark::kMillisecond);
    }
    // A 64-byte input shows mostly the cost per call, 1 MiB the sustained rate. The size_t braces
    // give the list a single element type, as DATA_BYTES is a size_t.
    for (size_t bytes : {size_t{64}, size_t{4096}, DATA_BYTES}) {
        const std::string name = "Crc32/" + std::to_string(bytes);
        BenchRegister((name + "/ours").c_str(), OursCrc, bytes);
        BenchRegister((name + "/zlib").c_str(), ZlibCrc, bytes);
    }
    return true;
}();

}  // namespace
