// The MP3 decoder decoding whole in-memory files frame by frame, beside libmpg123
// decoding the same bytes fed whole (gapless off, 16-bit output). The figure is seconds
// of audio per CPU second; the ratio table compares times. Before timing, ours must give
// libmpg123's samples within 80 dB SNR and 4 steps, and the SNR is noted beside the case.
#include "BenchRatio.h"
#include "Engine/Sound/Mp3/Mp3Api.h"
#include "Support/Mp3Oracle.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double SECONDS = 10.0;

// Why ours can trail libmpg123: its samples stay the same to the bit through straight
// transform sums in a fixed order, where libmpg123 uses fast factorisations.
constexpr char WHY_BEHIND[] =
    "profile: granule decoding (Huffman pairs, requantizing, stereo, stores) 48 %, window 14 %, long IMDCT 11 %, "
    "synthesis DCT 10 %, Huffman long codes 5 %, alias reduction 3 %; the transforms keep their straight 18 x 18 "
    "and 32-point sums (eight lanes wide) so that the samples stay the same to the bit, where libmpg123's fast "
    "factorisations do several times fewer operations and round otherwise";

struct Fixture {
    std::vector<uint8_t> mp3;
    std::vector<int16_t> reference;
};

const Fixture& File(const LameOptions& options) {
    static std::vector<std::pair<std::string, Fixture>> s_files;
    const std::string key = std::to_string(options.rate) + "/" + std::to_string(options.channels) + "/" +
                            std::to_string(options.kbps);
    for (const auto& [name, fixture] : s_files)
        if (name == key)
            return fixture;
    Fixture fixture;
    fixture.mp3 = LameEncode(LameTestSignal(options.rate, options.channels, SECONDS), options);
    BenchCheck(!fixture.mp3.empty(), "lame encodes the fixture (is lame installed?)");
    fixture.reference = Mpg123Decode(fixture.mp3);
    BenchCheck(!fixture.reference.empty(), "libmpg123 decodes the fixture");
    s_files.emplace_back(key, std::move(fixture));
    return s_files.back().second;
}

std::vector<int16_t> OursOnce(const std::vector<uint8_t>& mp3, Mp3State* state, bool keep) {
    std::vector<int16_t> pcm;
    uint8_t buffer[4608];
    if (!Mp3ApiOpen(state, mp3.data(), static_cast<uint32_t>(mp3.size()), nullptr))
        return pcm;
    for (;;) {
        uint8_t* dst = buffer;
        uint32_t room = sizeof(buffer);
        if (Mp3ApiDecode(state, &dst, &room) != MP3_DECODE_OK)
            break;
        if (keep)
            pcm.insert(pcm.end(), reinterpret_cast<const int16_t*>(buffer), reinterpret_cast<const int16_t*>(dst));
        benchmark::DoNotOptimize(buffer);
    }
    return pcm;
}

void Ours(benchmark::State& state, const std::string& name, LameOptions options) {
    Mp3ApiStart();
    const Fixture& file = File(options);
    auto decoder = std::make_unique<Mp3State>();
    const std::vector<int16_t> pcm = OursOnce(file.mp3, decoder.get(), true);
    BenchCheck(pcm.size() == file.reference.size(), "ours decodes as many samples as libmpg123");
    const PcmMatch match = PcmCompare(pcm, file.reference);
    BenchCheck(match.snrDb >= 80.0 && match.peakDiff <= 4, "ours decodes as libmpg123 does");
    char note[96];
    std::snprintf(note, sizeof(note), "audio_s: audio seconds per CPU second; SNR %.1f dB, peak %u",
                  match.snrDb, match.peakDiff);
    BenchNote(name, std::string(note) + "; " + WHY_BEHIND);
    for (auto _ : state)
        OursOnce(file.mp3, decoder.get(), false);
    state.counters["audio_s"] = benchmark::Counter(SECONDS * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void Mpg123(benchmark::State& state, LameOptions options) {
    const Fixture& file = File(options);
    for (auto _ : state)
        benchmark::DoNotOptimize(Mpg123Decode(file.mp3).size());
    state.counters["audio_s"] = benchmark::Counter(SECONDS * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

// Where the cases stand: ours keeps the long transform's straight 18 x 18 sums and the
// window's sums in their fixed order, so its samples stay the same to the bit; those sums run
// eight lanes wide (AVX2), but libmpg123's fast transforms do several times fewer operations.
// The Huffman decoding's fast paths lost most of their time to mispredicted branches on
// whether each value is zero (its sign bit and the last line that is not) and whether it is
// escaped; they take all three with arithmetic now: 22k mono 2.41 -> 1.97 ms, 44k stereo
// 9.73 -> 8.28 ms (medians of four interleaved runs of each at load 11; the same samples to
// the bit on five files, 16-44.1 kHz, 24-320 kbit/s); beside libmpg123 0.85-0.88x -> 0.92-1.07x
// and 0.79-0.83x -> 0.79-0.92x in the same minutes (later, 1.09-1.11x and 0.98-0.99x). A
// stereo granule's samples are then made a channel at a time and interleaved eight at a time
// instead of one 16-bit store at every other place: 1.99 -> 1.91 ms and 8.22 -> 7.95 ms. Profile
// after (44k stereo): the granule's own code 48 % (requantizing's table products the largest
// line, then the first table lookup of each pair), window 14 %, long IMDCT 11 %, synthesis
// matrix 10 %, long Huffman codes 5 %, alias reduction 3 %, the window's 16-bit stores 2 %.
const bool s_registered = [] {
    const struct {
        const char* name;
        LameOptions options;
    } files[] = {
        {"Mp3/44k-stereo-128k", {44100, 2, 128, 'j'}},
        {"Mp3/22k-mono-32k", {22050, 1, 32, 'm'}},
    };
    for (const auto& f : files) {
        BenchRegister((std::string(f.name) + "/ours").c_str(), Ours, std::string(f.name), f.options);
        BenchRegister((std::string(f.name) + "/libmpg123").c_str(), Mpg123, f.options);
    }
    return true;
}();

}  // namespace
