// Model expansion: the stored form's key-time decoder (delta-delta codes) and angle-word
// decoder (signed-delta codes) beside protobuf's varint reader decoding the same
// differences written as zigzag varints (values per second and input MB/s), and the whole
// expansion of a writer-made model of 5k triangles with both reduced lists (ms per model).
#include "BenchRatio.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "ModelWriter/ModelWriter.h"

#include <benchmark/benchmark.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <random>
#include <string>
#include <vector>

namespace {

using google::protobuf::io::ArrayOutputStream;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;
using google::protobuf::internal::WireFormatLite;

// 262,144 keys. The angle benchmarks use three words per key, 786,432 in all.
constexpr uint32_t kKeys = 1 << 18;

// Key times of animation tracks: steps of about a thirtieth of a second with jitter and
// an occasional long pause.
const std::vector<uint32_t>& Times() {
    // A fixed seed gives the same times on every run, and the static keeps one copy for both
    // decoders and their checks.
    static const std::vector<uint32_t> times = [] {
        std::mt19937 random(5);
        std::vector<uint32_t> out(kKeys);
        uint32_t t = 0;
        for (uint32_t& v : out) {
            v = t;
            // Times only grow, which matters because our decoder refuses a value below its
            // predecessor. The expected end is near 1.4 billion, well inside 32 bits. A pause
            // costs two large second differences, one entering it and one leaving it.
            t += random() % 64 == 0 ? 100000 + random() % 50000 : 3333 + random() % 5;
        }
        return out;
    }();
    return times;
}

// Angle words of a slowly turning node: three components per key.
const std::vector<uint16_t>& Words() {
    static const std::vector<uint16_t> words = [] {
        std::mt19937 random(6);
        std::vector<uint16_t> out(kKeys * 3);
        uint16_t w[3] = {32767, 1000, 60000};
        for (size_t i = 0; i < out.size(); ++i) {
            // Each component walks on its own by -200 to 200 and wraps at 65536, so 65500 plus 100
            // becomes 64. Both coders have to carry such a step across the wrap.
            w[i % 3] = uint16_t(w[i % 3] + int(random() % 401) - 200);
            out[i] = w[i % 3];
        }
        return out;
    }();
    return words;
}

std::string Varints(const std::vector<int32_t>& deltas) {
    // A 32-bit varint takes at most 5 bytes, so this is room for the worst case. The array stream
    // writes into this fixed buffer and cannot grow it.
    std::string out(deltas.size() * 5, '\0');
    ArrayOutputStream array(out.data(), int(out.size()));
    CodedOutputStream coded(&array);
    // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small negative differences stay short. Without it
    // -1 would be written as 0xFFFFFFFF and take 5 bytes.
    for (int32_t d : deltas)
        coded.WriteVarint32(WireFormatLite::ZigZagEncode32(d));
    const auto used = size_t(coded.ByteCount());
    // Trim hands the unused buffer back to the array stream. It comes before the resize because
    // the coder holds pointers into the string until then.
    coded.Trim();
    out.resize(used);
    return out;
}

void OursTimes(benchmark::State& state) {
    const std::vector<uint8_t> coded = ModelWriterDeltaDelta(Times());
    std::vector<uint32_t> out(kKeys);
    auto decode = [&] {
        // The decoder is given the addresses of both cursors, so they are set up afresh in each
        // call and every pass starts at the beginning.
        auto* dst = reinterpret_cast<uint8_t*>(out.data());
        const uint8_t* src = coded.data();
        return ExpandUnsignedDeltaDeltaVLEToDword(&dst, &src, coded.data() + coded.size(), kKeys);
    };
    // The result is compared once, before timing, so the loop below can ignore the return value.
    BenchCheck(decode() && out == Times(), "key times decode to the values written");
    for (auto _ : state) {
        decode();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
    // Bytes are the coded input, not the decoded values, so MB/s depends on how compact each
    // coding is.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(coded.size()));
}

void ProtobufTimes(benchmark::State& state) {
    const std::vector<uint32_t>& times = Times();
    std::vector<int32_t> deltas(kKeys);
    uint32_t last1 = 0, last2 = 0;
    for (uint32_t i = 0; i < kKeys; ++i) {
        // The second difference: times 0, 3333, 6668 give 0, 3333 and then 6668 - 3333 - 3333 = 2.
        // The unsigned arithmetic wraps and the cast reads the result as signed, so the negative
        // step after a pause survives.
        deltas[i] = int32_t(times[i] - last1 - (last1 - last2));
        last2 = last1;
        last1 = times[i];
    }
    const std::string coded = Varints(deltas);
    std::vector<uint32_t> out(kKeys);
    auto decode = [&] {
        // Reading consumes the stream, so each pass builds a new one over the same bytes.
        CodedInputStream in(reinterpret_cast<const uint8_t*>(coded.data()), int(coded.size()));
        uint32_t l1 = 0, l2 = 0;
        for (uint32_t& v : out) {
            uint32_t z;
            if (!in.ReadVarint32(&z))
                return false;
            // Undoes the encoder's step from the two values before: with l1 = 3333, l2 = 0 and z =
            // 4, which unzigzags to 2, v is 3333 + 3333 + 2 = 6668. l2 must take the old l1 before
            // l1 moves on.
            v = l1 + (l1 - l2) + uint32_t(WireFormatLite::ZigZagDecode32(z));
            l2 = l1;
            l1 = v;
        }
        return true;
    };
    BenchCheck(decode() && out == times, "protobuf varints decode to the key times");
    for (auto _ : state) {
        decode();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(coded.size()));
}

void OursAngles(benchmark::State& state) {
    const std::vector<uint16_t>& words = Words();
    std::vector<uint8_t> coded;
    uint16_t previous[3] = {0, 0, 0};
    for (size_t i = 0; i < words.size(); ++i) {
        // Each word is coded against the last word of its own component, hence i % 3. The first
        // three are coded against zero, and the decoder has to start from the same zeros.
        const std::vector<uint8_t> one = ModelWriterSignedDelta(words[i], previous[i % 3]);
        coded.insert(coded.end(), one.begin(), one.end());
        previous[i % 3] = words[i];
    }
    std::vector<uint16_t> out(words.size());
    auto decode = [&] {
        const uint8_t* src = coded.data();
        const uint8_t* end = coded.data() + coded.size();
        uint16_t p[3] = {0, 0, 0};
        for (size_t i = 0; i < out.size(); ++i) {
            // The call itself moves src past the code it read, as codes vary in length and nothing
            // else in the loop advances it.
            if (!ExpandSignedDeltaVLEToWord(&src, end, &out[i], p[i % 3]))
                return false;
            p[i % 3] = out[i];
        }
        return true;
    };
    BenchCheck(decode() && out == words, "angle words decode to the words written");
    for (auto _ : state) {
        decode();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(coded.size()));
}

void ProtobufAngles(benchmark::State& state) {
    const std::vector<uint16_t>& words = Words();
    std::vector<int32_t> deltas(words.size());
    uint16_t previous[3] = {0, 0, 0};
    for (size_t i = 0; i < words.size(); ++i) {
        // Reducing to 16 bits and reading as signed takes the short way round the wrap: from 65500
        // to 64 is 100, not -65436, which would need 3 varint bytes instead of 2.
        deltas[i] = int16_t(uint16_t(words[i] - previous[i % 3]));
        previous[i % 3] = words[i];
    }
    const std::string coded = Varints(deltas);
    std::vector<uint16_t> out(words.size());
    auto decode = [&] {
        CodedInputStream in(reinterpret_cast<const uint8_t*>(coded.data()), int(coded.size()));
        uint16_t p[3] = {0, 0, 0};
        for (size_t i = 0; i < out.size(); ++i) {
            uint32_t z;
            if (!in.ReadVarint32(&z))
                return false;
            // The sum is made in int and cut to 16 bits, which undoes the wrap: 65500 + 100 =
            // 65600 becomes 64.
            out[i] = uint16_t(p[i % 3] + WireFormatLite::ZigZagDecode32(z));
            p[i % 3] = out[i];
        }
        return true;
    };
    BenchCheck(decode() && out == words, "protobuf varints decode to the angle words");
    for (auto _ : state) {
        decode();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(words.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(coded.size()));
}

// A wavy grid of 50 x 50 quads (5000 triangles) with one texture set.
std::vector<uint8_t> Model5k() {
    ModelWriterGeoset g;
    g.texCoords.resize(1);
    // 50 quads a side need 51 vertices a side, 2601 in all, so every index fits in 16 bits.
    const uint32_t n = 50;
    for (uint32_t y = 0; y <= n; ++y) {
        for (uint32_t x = 0; x <= n; ++x) {
            g.positions.push_back({float(x), float(y), std::sin(float(x) * 0.2f) * std::cos(float(y) * 0.3f)});
            g.normals.push_back({0.0f, 0.0f, 1.0f});
            g.texCoords[0].push_back({float(x) / float(n), float(y) / float(n)});
        }
    }
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            // The quad's corners, with c and d one row of 51 vertices further on: the first quad
            // has a = 0, b = 1, c = 51, d = 52.
            const auto a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                       d = uint16_t(c + 1);
            // Two triangles share the diagonal from a to d: 0, 1, 52 and 0, 52, 51 for the first
            // quad.
            g.indices.insert(g.indices.end(), {a, b, d, a, d, c});
        }
    }
    g.groupSizes = {uint16_t(g.positions.size())};
    g.groupTransforms = {1};
    g.transforms = {0};
    ModelWriterGeometry geometry;
    geometry.reduce1 = 0.01f;
    geometry.reduce2 = 0.1f;
    geometry.geosets = {g};
    ModelWriterSkeleton skeleton;
    skeleton.sequences = {{1}};
    return CModelWriter().Geometry(geometry).Skeleton(skeleton).Bytes();
}

void OursModel(benchmark::State& state) {
    const std::vector<uint8_t> stored = Model5k();
    // The source is opened without copying, so stored has to outlive it. It does, as source is
    // closed at the end of this function.
    HRiff source = RiffOpen(RIFF_OPEN_NO_COPY, uint32_t(stored.size()), stored.data());
    auto expand = [&] {
        // Both outputs are created and closed in every pass, also when the expansion fails, so the
        // time includes their creation and release. The source stays open and is reused.
        HRiff model = RiffCreate(2);
        HRiff collision = RiffCreate(2);
        const bool ok = IMdlDecompBloatRiff(u"model", source, model, collision);
        HandleClose(model);
        HandleClose(collision);
        return ok;
    };
    BenchCheck(expand(), "the 5k-triangle model expands");
    for (auto _ : state)
        benchmark::DoNotOptimize(expand());
    HandleClose(source);
}

// The initialiser exists for its side effect of registering the cases. The part of a name before
// the slash pairs our decoder with its protobuf rival, and the note below uses that same part.
const bool s_registered = [] {
    BenchRegister("MdlKeyTimes/ours", OursTimes);
    BenchRegister("MdlKeyTimes/protobuf-varint", ProtobufTimes);
    BenchRegister("MdlAngleWords/ours", OursAngles);
    BenchRegister("MdlAngleWords/protobuf-varint", ProtobufAngles);
    // Profile: the decoder alone (87 %), about three cycles a key, one code byte a key on both
    // sides. Both run one chain of additions per key; ours also refuses a value below its
    // predecessor (a compare and a branch per key) and stores through the unaligned output.
    BenchNote("MdlKeyTimes",
              "same values; each decoder's own input bytes (items/s compare); ours also checks that no value "
              "falls below the one before");
    // The whole expansion has no counterpart here, so it is registered alone and reported as time
    // per model.
    BenchRegister("MdlBloat5k/ours", OursModel)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
