// The sound engine's connection mix kernels, vectorised ("ours") against their scalar
// twins ("scalar"), in samples x channels written per second; and the float to 16-bit
// conversion of the sound-card unit against libsamplerate's src_float_to_short_array.
// libsamplerate rounds to nearest where the engine truncates toward zero, so the two
// differ by one step on some samples: the race is one of speed.
//
// Note: 2to2diag fell to 0.69x in one whole run and stood at 2.7-2.9x alone and in another.
// The repetitions of a whole run showed single ones four to seven times slower than the rest
// on either side (ours 1,213 ns against 220-360 ns, scalar 5,190 ns against 614-818 ns), the
// other kernels likewise: the vector registers' upper halves were left in use by a case run
// before (the CRC's 512-bit fold and the AVX2 mix and resampling loops reached their 128-bit
// tails by a tail call without clearing them), and from then on every SSE instruction of the
// thread paid for it. Those loops now clear them, and every case starts with them cleared.
#include "BenchRatio.h"
#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundDspSoundCard.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr uint32_t FRAMES = 1024;  // one mix block
const float LEVELS[8] = {0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.05f};

struct Kernel {
    const char* name;
    int32_t in, out;
    void (*sse)(const float*, float*, uint32_t);
    void (*scalar)(const float*, float*, uint32_t);
};

const Kernel KERNELS[] = {
    {"1to2", 1, 2, [](const float* i, float* o, uint32_t n) { SoundMix1To2Sse(i, o, n, 0.7f, 0.6f); },
     [](const float* i, float* o, uint32_t n) { SoundMix1To2Scalar(i, o, n, 0.7f, 0.6f); }},
    {"2to2diag", 2, 2, [](const float* i, float* o, uint32_t n) { SoundMix2To2DiagSse(i, o, n, 0.7f, 0.6f); },
     [](const float* i, float* o, uint32_t n) { SoundMix2To2DiagScalar(i, o, n, 0.7f, 0.6f); }},
    {"1to6", 1, 6, [](const float* i, float* o, uint32_t n) { SoundMix1To6Sse(i, o, n, LEVELS); },
     [](const float* i, float* o, uint32_t n) { SoundMix1ToNScalar(i, o, n, LEVELS, 6); }},
    {"6to6diag", 6, 6, [](const float* i, float* o, uint32_t n) { SoundMix6To6DiagSse(i, o, n, LEVELS); },
     [](const float* i, float* o, uint32_t n) { SoundMixDiagScalar(i, o, n, LEVELS, 6); }},
    {"1to8", 1, 8, [](const float* i, float* o, uint32_t n) { SoundMix1To8Sse(i, o, n, LEVELS); },
     [](const float* i, float* o, uint32_t n) { SoundMix1ToNScalar(i, o, n, LEVELS, 8); }},
    {"8to8diag", 8, 8, [](const float* i, float* o, uint32_t n) { SoundMix8To8DiagSse(i, o, n, LEVELS); },
     [](const float* i, float* o, uint32_t n) { SoundMixDiagScalar(i, o, n, LEVELS, 8); }},
};

std::vector<float> Sine(size_t n) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = 0.5f * std::sin(static_cast<float>(i) * 0.01f);
    return v;
}

void Mix(benchmark::State& state, const Kernel* kernel, bool sse) {
    std::vector<float> in = Sine(FRAMES * kernel->in);
    std::vector<float> a(FRAMES * kernel->out, 0.0f), b(FRAMES * kernel->out, 0.0f);
    kernel->sse(in.data(), a.data(), FRAMES);
    kernel->scalar(in.data(), b.data(), FRAMES);
    BenchCheck(a == b, std::string("the vectorised ") + kernel->name + " mix equals its scalar twin");
    std::vector<float> out(FRAMES * kernel->out, 0.0f);
    for (auto _ : state) {
        (sse ? kernel->sse : kernel->scalar)(in.data(), out.data(), FRAMES);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * FRAMES * kernel->out);
}

void To16Ours(benchmark::State& state) {
    std::vector<float> in = Sine(FRAMES * 2);
    std::vector<int16_t> out(in.size());
    SoundConvertFloatTo16Sse(out.data(), in.data(), static_cast<uint32_t>(in.size()), 1.0f);
    BenchCheck(out[100] == static_cast<int16_t>(in[100] * 32768.0f), "float to 16-bit truncates");
    for (auto _ : state) {
        SoundConvertFloatTo16Sse(out.data(), in.data(), static_cast<uint32_t>(in.size()), 1.0f);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * in.size());
}

void To16Scalar(benchmark::State& state) {
    std::vector<float> in = Sine(FRAMES * 2);
    std::vector<int16_t> out(in.size());
    for (auto _ : state) {
        SoundConvertFloatTo16Scalar(out.data(), in.data(), static_cast<uint32_t>(in.size()), 1.0f);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * in.size());
}

void To16LibSampleRate(benchmark::State& state) {
    std::vector<float> in = Sine(FRAMES * 2);
    std::vector<short> out(in.size());
    for (auto _ : state) {
        src_float_to_short_array(in.data(), out.data(), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(out.data());
    }
    BenchCheck(std::abs(out[100] - static_cast<int>(in[100] * 32768.0f)) <= 1, "libsamplerate converts");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * in.size());
}

const bool s_registered = [] {
    for (const Kernel& kernel : KERNELS) {
        std::string name = std::string("MixrMix/") + kernel.name;
        BenchRegister((name + "/ours").c_str(), Mix, &kernel, true);
        BenchRegister((name + "/scalar").c_str(), Mix, &kernel, false);
        BenchNote(name, "reference: the engine's own scalar path");
    }
    BenchRegister("MixrFloatTo16/stereo/ours", To16Ours);
    BenchRegister("MixrFloatTo16/stereo/scalar", To16Scalar);
    BenchRegister("MixrFloatTo16/stereo/libsamplerate", To16LibSampleRate);
    BenchNote("MixrFloatTo16/stereo", "libsamplerate rounds, ours truncates");
    return true;
}();

}  // namespace
