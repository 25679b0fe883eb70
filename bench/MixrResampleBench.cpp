// The sound engine's resampling kernels (44.1 kHz to 48 kHz, frames written per
// second) for every method, source format and channel count, beside libsamplerate's
// zero-order-hold and linear converters and the speexdsp resampler on the same
// conversion. libsamplerate reads floats only, so it races the float sources; speexdsp
// races float and 16-bit sources. speexdsp is a windowed-sinc filter at every quality,
// so beside the cubic and spline kernels it is a reference for speed, not for method: those
// cases stay out of the ratio table. Where the method is the same (zero-order hold and
// linear against libsamplerate), our output is checked against libsamplerate's first.
#include "BenchRatio.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundResample.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t FRAMES = 4096;  // output frames per pass
constexpr double RATE_IN = 44100.0;
constexpr double RATE_OUT = 48000.0;
constexpr int32_t GUARD = 8;
constexpr uint32_t SOURCE_FRAMES = 8192;
constexpr size_t BYTES[] = {0, 1, 2, 3, 4, 4};

// A sine in the given format, with guard frames on both sides.
std::vector<uint8_t> MakeSource(int32_t format, int32_t channels) {
    std::vector<uint8_t> data((SOURCE_FRAMES + 2 * GUARD) * channels * BYTES[format]);
    for (uint32_t i = 0; i < SOURCE_FRAMES + 2 * GUARD; ++i) {
        for (int32_t c = 0; c < channels; ++c) {
            double v = 0.8 * std::sin(i * 0.031 + c);
            uint8_t* p = &data[(i * channels + c) * BYTES[format]];
            switch (format) {
                case SOUND_FORMAT_PCM8: *reinterpret_cast<int8_t*>(p) = static_cast<int8_t>(v * 127); break;
                case SOUND_FORMAT_PCM16: { int16_t s = static_cast<int16_t>(v * 32767); memcpy(p, &s, 2); break; }
                case SOUND_FORMAT_PCM24: {
                    int32_t s = static_cast<int32_t>(v * 8388607);
                    p[0] = static_cast<uint8_t>(s);
                    p[1] = static_cast<uint8_t>(s >> 8);
                    p[2] = static_cast<uint8_t>(s >> 16);
                    break;
                }
                case SOUND_FORMAT_PCM32: { int32_t s = static_cast<int32_t>(v * 2147483647.0); memcpy(p, &s, 4); break; }
                default: { float f = static_cast<float>(v); memcpy(p, &f, 4); break; }
            }
        }
    }
    return data;
}

// Our kernel's output from source frame GUARD + 2 on.
std::vector<float> OursOnce(SoundResampleKernel kernel, const std::vector<uint8_t>& source, int32_t format,
                            int32_t channels) {
    std::vector<float> out(FRAMES * channels);
    SoundFixed step = static_cast<SoundFixed>(RATE_IN / RATE_OUT * 4294967296.0);
    SoundFixed position = SoundFixedMake(2, 0);
    kernel(out.data(), FRAMES, source.data() + GUARD * channels * BYTES[format], format, &position, step, channels);
    return out;
}

// libsamplerate's output of the same conversion from the same source frame. Its hold and
// linear converters answer output frame k with the source at k / ratio - 1 (they start
// from the frame before the first), so they are fed from one frame later; the first few
// frames, made before they have two real frames, are not compared.
constexpr size_t LIBSAMPLERATE_LEAD_IN = 4;

std::vector<float> LibSampleRateOnce(int converter, const std::vector<uint8_t>& source, int32_t channels) {
    std::vector<float> out(FRAMES * channels);
    SRC_DATA data{};
    data.src_ratio = RATE_OUT / RATE_IN;
    data.data_in = reinterpret_cast<const float*>(source.data()) + (GUARD + 3) * channels;
    data.input_frames = SOURCE_FRAMES;
    data.data_out = out.data();
    data.output_frames = FRAMES;
    BenchCheck(src_simple(&data, converter, channels) == 0, "libsamplerate converts");
    out.resize(static_cast<size_t>(data.output_frames_gen) * channels);
    return out;
}

// Zero-order hold and linear interpolation are the same method in both: the outputs
// must agree within what rounding the position differently can move a 0.8 sine sampled
// every 0.031 radians (a hold: one source step, 0.025; linear: far less).
void CheckAgainstLibSampleRate(SoundResampleKernel kernel, int converter, int32_t channels) {
    std::vector<uint8_t> source = MakeSource(SOUND_FORMAT_PCMFLOAT, channels);
    std::vector<float> ours = OursOnce(kernel, source, SOUND_FORMAT_PCMFLOAT, channels);
    std::vector<float> ref = LibSampleRateOnce(converter, source, channels);
    const float tolerance = converter == SRC_ZERO_ORDER_HOLD ? 0.026f : 0.002f;
    float worst = 0;
    for (size_t i = LIBSAMPLERATE_LEAD_IN * channels; i < std::min(ours.size(), ref.size()); ++i)
        worst = std::max(worst, std::fabs(ours[i] - ref[i]));
    BenchCheck(ref.size() > ours.size() / 2 && worst <= tolerance,
               "our resampler's output differs from libsamplerate's (" + std::to_string(worst) + ")");
}

void Ours(benchmark::State& state, SoundResampleKernel kernel, int32_t format, int32_t channels) {
    std::vector<uint8_t> source = MakeSource(format, channels);
    const void* data = source.data() + GUARD * channels * BYTES[format];
    std::vector<float> out = OursOnce(kernel, source, format, channels);
    SoundFixed step = static_cast<SoundFixed>(RATE_IN / RATE_OUT * 4294967296.0);
    SoundFixed position;
    bool ok = true;
    for (float v : out)
        ok = ok && std::fabs(v) <= 1.0f;
    BenchCheck(ok, "the kernels keep a 0.8 sine within full scale");
    if (format == SOUND_FORMAT_PCMFLOAT && kernel == SoundResampleNone)
        CheckAgainstLibSampleRate(kernel, SRC_ZERO_ORDER_HOLD, channels);
    if (format == SOUND_FORMAT_PCMFLOAT && kernel == SoundResampleLinear)
        CheckAgainstLibSampleRate(kernel, SRC_LINEAR, channels);
    for (auto _ : state) {
        position = SoundFixedMake(2, 0);
        kernel(out.data(), FRAMES, data, format, &position, step, channels);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * FRAMES);
}

void LibSampleRate(benchmark::State& state, int converter, int32_t channels) {
    std::vector<uint8_t> bytes = MakeSource(SOUND_FORMAT_PCMFLOAT, channels);
    const float* in = reinterpret_cast<const float*>(bytes.data());
    std::vector<float> out(FRAMES * channels);
    int error = 0;
    SRC_STATE* src = src_new(converter, channels, &error);
    BenchCheck(src != nullptr, "libsamplerate converter");
    SRC_DATA data{};
    data.src_ratio = RATE_OUT / RATE_IN;
    for (auto _ : state) {
        src_reset(src);
        data.data_in = in;
        data.input_frames = SOURCE_FRAMES;
        data.data_out = out.data();
        data.output_frames = FRAMES;
        src_process(src, &data);
        benchmark::DoNotOptimize(out.data());
    }
    BenchCheck(data.output_frames_gen > FRAMES / 2, "libsamplerate writes its frames");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * data.output_frames_gen);
    src_delete(src);
}

void Speex(benchmark::State& state, int quality, int32_t format, int32_t channels) {
    std::vector<uint8_t> bytes = MakeSource(format, channels);
    int error = 0;
    SpeexResamplerState* speex = speex_resampler_init(static_cast<spx_uint32_t>(channels), 44100, 48000, quality, &error);
    BenchCheck(speex != nullptr, "speexdsp resampler");
    std::vector<float> outFloat(FRAMES * channels);
    std::vector<int16_t> outInt(FRAMES * channels);
    spx_uint32_t written = 0;
    for (auto _ : state) {
        speex_resampler_reset_mem(speex);
        spx_uint32_t inLen = SOURCE_FRAMES;
        written = FRAMES;
        if (format == SOUND_FORMAT_PCMFLOAT) {
            speex_resampler_process_interleaved_float(speex, reinterpret_cast<const float*>(bytes.data()), &inLen,
                                                      outFloat.data(), &written);
        } else {
            speex_resampler_process_interleaved_int(speex, reinterpret_cast<const int16_t*>(bytes.data()), &inLen,
                                                    outInt.data(), &written);
        }
        benchmark::DoNotOptimize(outFloat.data());
        benchmark::DoNotOptimize(outInt.data());
    }
    BenchCheck(written > FRAMES / 2, "speexdsp writes its frames");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * written);
    speex_resampler_destroy(speex);
}

const bool s_registered = [] {
    struct Method {
        const char* name;
        SoundResampleKernel kernel;
    };
    const Method methods[] = {{"none", SoundResampleNone},
                              {"linear", SoundResampleLinear},
                              {"cubic", SoundResampleCubic},
                              {"spline", SoundResampleSpline}};
    const char* formats[] = {"", "pcm8", "pcm16", "pcm24", "pcm32", "float"};
    for (int m = 0; m < 4; ++m) {
        for (int32_t format = SOUND_FORMAT_PCM8; format <= SOUND_FORMAT_PCMFLOAT; ++format) {
            for (int32_t channels : {1, 2, 6}) {
                std::string name = std::string("Resample/") + methods[m].name + "/" + formats[format] + "/" +
                                   std::to_string(channels) + "ch";
                BenchRegister((name + "/ours").c_str(), Ours, methods[m].kernel, format, channels);
                if (format == SOUND_FORMAT_PCMFLOAT && m == 0)
                    BenchRegister((name + "/libsamplerate-zoh").c_str(), LibSampleRate,
                                                 SRC_ZERO_ORDER_HOLD, channels);
                if (format == SOUND_FORMAT_PCMFLOAT && m == 1)
                    BenchRegister((name + "/libsamplerate-linear").c_str(), LibSampleRate, SRC_LINEAR,
                                                 channels);
                if (format == SOUND_FORMAT_PCMFLOAT || format == SOUND_FORMAT_PCM16) {
                    BenchRegister((name + "/speexdsp-q0").c_str(), Speex, 0, format, channels);
                    BenchNotSameWork(name + "/speexdsp-q0", "speexdsp filters with a windowed sinc at every quality");
                    if (m >= 2) {
                        BenchRegister((name + "/speexdsp-q4").c_str(), Speex, 4, format, channels);
                        BenchNotSameWork(name + "/speexdsp-q4",
                                         "speexdsp filters with a windowed sinc at every quality");
                    }
                }
            }
        }
    }
    return true;
}();

}  // namespace
