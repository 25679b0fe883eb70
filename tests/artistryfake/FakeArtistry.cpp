// A fake music plug-in for tests: it plays what the test sets through
// FakeArtistryConfigure and counts the calls it gets. Built a second time without
// ArtistrySetLogging (FAKE_ARTISTRY_NO_SET_LOGGING) to stand for an incomplete library.
#include <cstdint>
#include <cstring>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#pragma pack(push, 1)
// Packing makes this 18 bytes. With normal alignment it would be padded to 20, and
// ArtistryGetFormat, which copies the whole struct, would write 2 bytes more into the caller's
// buffer.
struct WaveFormat {
    uint16_t formatTag, channels;
    uint32_t samplesPerSec, avgBytesPerSec;
    uint16_t blockAlign, bitsPerSample, extraSize;
};
#pragma pack(pop)

struct Config {
    int32_t initializeResult = 1;
    uint32_t bytesPerCall = 100;
    // 16-bit stereo at 44100 Hz: 2 channels of 2 bytes make a 4-byte block, and 44100 * 4 = 176400
    // bytes a second.
    WaveFormat format = {1, 2, 44100, 176400, 4, 16, 0};
    int32_t volume = -500;
};

Config s_config;

// FakeArtistryCounts hands this out as a flat array of 11 words, so the order is part of the
// interface: getData is word 4 and the parameters start at word 5.
struct Counts {
    uint32_t initialize, destroy, start, stop, getData;
    uint32_t lastParams[6];
};

Counts s_counts;

}  // namespace

FAKE_EXPORT void FakeArtistryConfigure(int32_t initializeResult, uint32_t bytesPerCall, uint16_t formatTag,
                                       uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample) {
    s_config.initializeResult = initializeResult;
    s_config.bytesPerCall = bytesPerCall;
    s_config.format.formatTag = formatTag;
    s_config.format.channels = channels;
    s_config.format.samplesPerSec = samplesPerSec;
    s_config.format.bitsPerSample = bitsPerSample;
    // Counting restarts here, so configure before making the calls to be counted.
    s_counts = {};
}

FAKE_EXPORT const uint32_t* FakeArtistryCounts() {
    return &s_counts.initialize;  // initialize, destroy, start, stop, getData, params[6]
}

FAKE_EXPORT int32_t ArtistryInitialize() {
    ++s_counts.initialize;
    return s_config.initializeResult;
}

FAKE_EXPORT void ArtistryDestroy() {
    ++s_counts.destroy;
}

#ifndef FAKE_ARTISTRY_NO_SET_LOGGING
FAKE_EXPORT void ArtistrySetLogging() {}
#endif

FAKE_EXPORT int32_t ArtistryStart(const uint32_t* params) {
    ++s_counts.start;
    // The caller must pass six 32-bit values, as 24 bytes are copied whatever it meant to send.
    std::memcpy(s_counts.lastParams, params, sizeof s_counts.lastParams);
    return 1;
}

FAKE_EXPORT void ArtistryStop() {
    ++s_counts.stop;
}

FAKE_EXPORT int32_t ArtistryGetFormat(void* format) {
    std::memcpy(format, &s_config.format, sizeof s_config.format);
    return 1;
}

FAKE_EXPORT uint32_t ArtistryGetData(void* dst, uint32_t bytes) {
    ++s_counts.getData;
    uint32_t n = bytes < s_config.bytesPerCall ? bytes : s_config.bytesPerCall;
    // Fills the block with the low byte of the call number, so a test can see which call produced
    // which bytes. Asking for 250 with 100 per call gives 100 bytes of 1 the first time, then 100
    // bytes of 2.
    std::memset(dst, static_cast<int>(s_counts.getData), n);
    return n;
}

FAKE_EXPORT int32_t ArtistryGetVolume(uint32_t) {
    return s_config.volume;
}
