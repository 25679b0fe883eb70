/*
 * Loads 16-bit samples and the rate from a WAV file, and measures loudness, length, tone or decay
 * in buffers already in memory. The file readers return an empty vector or 0 when the chunk they
 * look for is not found. The OpenAL Soft functions act through environment variables, so they have
 * to run before the library reads its configuration.
 */
#include "Support/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<int16_t> WavReadSamples(const std::string& path) {
    std::vector<uint8_t> bytes = ReadAll(path);
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (!std::memcmp(&bytes[at], "data", 4)) {
            // A declared size beyond the end of the file is cut to the bytes present: 1000
            // declared with 10 left gives 5 samples.
            size = static_cast<uint32_t>(std::min<size_t>(size, bytes.size() - at - 8));
            std::vector<int16_t> samples(size / 2);
            std::memcpy(samples.data(), &bytes[at + 8], samples.size() * 2);
            return samples;
        }
        // Chunks are padded to an even length, so a 5-byte body advances 14 bytes.
        at += 8 + size + (size & 1);
    }
    return {};
}

uint32_t WavReadRate(const std::string& path) {
    std::vector<uint8_t> bytes = ReadAll(path);
    uint32_t rate = 0;
    if (bytes.size() >= 28 && !std::memcmp(&bytes[12], "fmt ", 4))
        std::memcpy(&rate, &bytes[24], 4);
    return rate;
}

WavHeard WavListen(const std::vector<int16_t>& stereo, int threshold) {
    WavHeard h;
    size_t first = stereo.size(), last = 0;
    for (size_t i = 0; i < stereo.size(); ++i) {
        const int v = std::abs(static_cast<int>(stereo[i]));
        h.peak = std::max(h.peak, v);
        if (v > threshold) {
            first = std::min(first, i / 2);
            last = i / 2;
        }
    }
    h.frames = first <= last ? last - first + 1 : 0;
    return h;
}

// Sums the squared response backwards, so remaining[i] is the energy from sample i on, then times
// its fall from -5 to -25 dB. Tripling that 20 dB span gives the time for 60 dB: at rate 1000,
// crossings at 100 and 500 give 1.2 s. A silent response, or one missing either crossing, gives 0.
double WavDecayTime(const std::vector<float>& response, uint32_t rate) {
    std::vector<double> remaining(response.size() + 1, 0.0);
    for (size_t i = response.size(); i-- > 0;)
        remaining[i] = remaining[i + 1] + static_cast<double>(response[i]) * response[i];
    if (remaining[0] <= 0.0)
        return 0.0;
    auto at = [&](double db) {
        for (size_t i = 0; i < response.size(); ++i)
            if (10.0 * std::log10(remaining[i] / remaining[0]) <= db)
                return static_cast<double>(i);
        return -1.0;
    };
    const double t5 = at(-5.0), t25 = at(-25.0);
    if (t5 < 0 || t25 < 0)
        return 0.0;
    return (t25 - t5) / rate * 3.0;
}

void AlsoftUseWaveWriter(const std::string& confPath, const std::string& wavePath) {
    std::ofstream(confPath) << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                               "dither = false\noutput-limiter = false\n[wave]\nfile = "
                            << wavePath << "\n";
    setenv("ALSOFT_CONF", confPath.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
}

void AlsoftUseNullOutput() {
    setenv("ALSOFT_DRIVERS", "null", 1);
    unsetenv("ALSOFT_CONF");
}

// Looks at the left channel only. The loop starts at frame 1 to compare with the previous one,
// hence the division by frames - 1.
WavTone WavToneOf(const int16_t* stereo, size_t frames) {
    WavTone t;
    double power = 0.0;
    for (size_t i = 1; i < frames; ++i) {
        t.rises += stereo[2 * (i - 1)] < 0 && stereo[2 * i] >= 0;
        power += static_cast<double>(stereo[2 * i]) * stereo[2 * i];
    }
    t.levelDb = 10.0 * std::log10(power / static_cast<double>(frames - 1));
    return t;
}
