// MP3 files made at test time: raw 16-bit PCM that the caller writes is encoded by
// Debian's lame command (a test-only dependency) in a temporary folder of its own.
// Also compiled into the benchmarks, so it uses no GoogleTest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LameOptions {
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
