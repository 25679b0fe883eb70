// The MP3 decoder's test oracles: files made at test time by Debian's lame command from
// raw 16-bit PCM that the caller writes (in a temporary folder of its own), decoded by
// libmpg123 for comparison. Both are test-only dependencies. Also compiled into the
// benchmarks, so it uses no GoogleTest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LameOptions {
    LameOptions() = default;
    LameOptions(uint32_t rate_, uint32_t channels_, uint32_t kbps_, char mode_)
        : rate(rate_), channels(channels_), kbps(kbps_), mode(mode_) {}

    uint32_t rate = 44100;      // input and output sampling rate (lame does not resample)
    uint32_t channels = 2;
    uint32_t kbps = 128;        // constant bit rate
    char mode = 'j';            // lame's -m: 's' stereo, 'j' joint stereo, 'm' mono
    bool crc = false;           // -p: CRC-protected frames
    bool freeFormat = false;    // --freeformat: bitrate index 0
    std::string extra;          // further lame arguments, space-separated
};

// The MP3 bytes of pcm (interleaved when stereo), without an info frame (-t); empty
// when lame is missing or fails.
std::vector<uint8_t> LameEncode(const std::vector<int16_t>& pcm, const LameOptions& options);

// A test signal of seconds length: a few tones, noise and clicks that make the encoder
// switch block types; the channels differ. Deterministic for a seed.
std::vector<int16_t> LameTestSignal(uint32_t rate, uint32_t channels, double seconds, uint32_t seed = 1);

// libmpg123's PCM of mp3 (16-bit, interleaved), gapless decoding off so every frame's
// samples come out; rate and channels of the stream when given.
std::vector<int16_t> Mpg123Decode(const std::vector<uint8_t>& mp3, uint32_t* rate = nullptr, uint32_t* channels = nullptr);

// How closely test PCM follows reference PCM of the same length.
struct PcmMatch {
    double snrDb;       // reference power over difference power (infinite when equal)
    uint32_t peakDiff;  // largest sample difference
};
PcmMatch PcmCompare(const std::vector<int16_t>& test, const std::vector<int16_t>& reference);
