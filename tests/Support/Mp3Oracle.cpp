/*
 * Makes MP3 test data with the lame program, decodes MP3 with libmpg123 and measures how far two
 * PCM signals lie apart. LameEncode hands samples and result over as files, because lame runs as a
 * child process, while Mpg123Decode works in memory. A failed encode gives an empty vector; a
 * decode that stops early gives the samples read so far.
 */
#include "Support/Mp3Oracle.h"

#include "Support/AudioServer.h"

#include <mpg123.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

extern char** environ;

namespace {

// lame takes rates in kHz: 22050 is "22.05".
std::string Khz(uint32_t rate) {
    char text[32];
    // %g drops trailing zeros: 44100 becomes "44.1" and 48000 becomes "48".
    snprintf(text, sizeof(text), "%g", rate / 1000.0);
    return text;
}

// lame's notes go nowhere (AudioSpawn drops them): the result is its exit status.
bool Run(std::vector<std::string> args) {
    const pid_t pid = AudioSpawn(std::move(args), environ);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return false;
    // A child ended by a signal has no exit status, so it counts as failed too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::vector<uint8_t> LameEncode(const std::vector<int16_t>& pcm, const LameOptions& options) {
    // mkdtemp writes the unique name over the X's, so this must be a writable array; calls running
    // at once get separate folders.
    char pattern[] = "/tmp/ks-lame-XXXXXX";
    if (!mkdtemp(pattern))
        return {};
    const std::string folder = pattern;
    const std::string in = folder + "/in.raw";
    const std::string out = folder + "/out.mp3";
    {
        // The inner block closes the stream, so all samples are in the file before lame opens it.
        std::ofstream raw(in, std::ios::binary);
        // Little-endian on every machine the project builds for.
        raw.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    }
    // The rate is given for input and output alike, so lame does not pick a lower output rate by
    // itself. One channel forces mode 'm', whatever options.mode says.
    std::vector<std::string> args = {"lame", "--silent", "-r", "-s", Khz(options.rate), "--bitwidth", "16",
                                     "--signed", "--little-endian", "--resample", Khz(options.rate),
                                     "-m", std::string(1, options.channels == 1 ? 'm' : options.mode),
                                     "-b", std::to_string(options.kbps), "--cbr", "-t"};
    if (options.crc)
        args.push_back("-p");
    if (options.freeFormat)
        args.push_back("--freeformat");
    // Splitting at white space means that no single extra argument can contain a space.
    std::istringstream extra(options.extra);
    for (std::string word; extra >> word;)
        args.push_back(word);
    args.push_back(in);
    args.push_back(out);
    std::vector<uint8_t> bytes;
    if (Run(args)) {
        std::ifstream mp3(out, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(mp3), std::istreambuf_iterator<char>());
    }
    // The error_code overload does not throw when the folder cannot be removed, so the encoded
    // bytes are still returned.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return bytes;
}

std::vector<int16_t> LameTestSignal(uint32_t rate, uint32_t channels, double seconds, uint32_t seed) {
    const uint32_t frames = static_cast<uint32_t>(rate * seconds);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    uint32_t noise = seed * 2654435761u + 1;
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (uint32_t c = 0; c < channels; ++c) {
            // The generator steps once per sample of each channel and wraps as unsigned arithmetic
            // does; swapping the two loops would change the signal for a given seed.
            noise = noise * 1664525u + 1013904223u;
            const double white = static_cast<double>(static_cast<int32_t>(noise)) / 2147483648.0;
            // With seed 1 the first channel's base tone is 250 Hz and the second's 470 Hz.
            const double f = 220.0 * (c + 1) + 30.0 * seed;
            double v = 0.30 * std::sin(2 * pi * f * t) + 0.15 * std::sin(2 * pi * f * 2.71 * t + c) +
                       0.10 * std::sin(2 * pi * (rate / 7.0) * t) + 0.05 * white;
            // A click every 0.25 s (later in the right channel) brings short blocks.
            const uint32_t period = rate / 4;
            // At 44100 the period is 11025 and the second channel is shifted by 3675, so its first
            // click starts at sample 7350. A click lasts 110 samples and fades linearly.
            const uint32_t phase = (i + c * period / 3) % period;
            if (phase < rate / 400)
                v += 0.6 * std::sin(2 * pi * 3000.0 * t) * (1.0 - static_cast<double>(phase) / (rate / 400));
            // During a click the parts can add up to more than 1, so the sum is clamped before
            // scaling; samples stay within -20000 .. 20000.
            pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lrint(std::clamp(v, -1.0, 1.0) * 20000.0));
        }
    }
    return pcm;
}

std::vector<int16_t> Mpg123Decode(const std::vector<uint8_t>& mp3, uint32_t* rate, uint32_t* channels) {
    std::vector<int16_t> pcm;
    mpg123_init();
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle)
        return pcm;
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears the default formats, then allows signed 16-bit output only; the read loop depends on
    // that when it takes the buffer as int16_t.
    mpg123_format_none(handle);
    for (long r : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(handle, r, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(handle) == MPG123_OK && mpg123_feed(handle, mp3.data(), mp3.size()) == MPG123_OK) {
        unsigned char buffer[16384];
        for (;;) {
            size_t got = 0;
            const int result = mpg123_read(handle, buffer, sizeof(buffer), &got);
            const auto* samples = reinterpret_cast<const int16_t*>(buffer);
            pcm.insert(pcm.end(), samples, samples + got / 2);
            // Announces the stream's format rather than an end, so reading goes on. If the format
            // changes midway, the caller gets the last one.
            if (result == MPG123_NEW_FORMAT) {
                long r = 0;
                int c = 0, encoding = 0;
                mpg123_getformat(handle, &r, &c, &encoding);
                if (rate)
                    *rate = static_cast<uint32_t>(r);
                if (channels)
                    *channels = static_cast<uint32_t>(c);
                continue;
            }
            // The whole file was fed at once, so a request for more data means the end and leaves
            // the loop like an error does.
            if (result != MPG123_OK)
                break;
        }
    }
    mpg123_delete(handle);
    return pcm;
}

PcmMatch PcmCompare(const std::vector<int16_t>& test, const std::vector<int16_t>& reference) {
    double signal = 0.0;
    double noise = 0.0;
    uint32_t peak = 0;
    // Samples beyond the shorter vector are ignored, so a caller that cares about length must
    // compare sizes itself.
    const size_t n = std::min(test.size(), reference.size());
    for (size_t i = 0; i < n; ++i) {
        const double diff = static_cast<double>(test[i]) - reference[i];
        signal += static_cast<double>(reference[i]) * reference[i];
        noise += diff * diff;
        peak = std::max(peak, static_cast<uint32_t>(std::abs(test[i] - reference[i])));
    }
    // A reference of 1000 against a test value of 1001 gives signal 1000000, noise 1 and so 60 dB.
    // No difference, or no samples at all, gives infinity without dividing by zero.
    const double snr = noise > 0.0 ? 10.0 * std::log10(signal / noise) : std::numeric_limits<double>::infinity();
    return {snr, peak};
}
