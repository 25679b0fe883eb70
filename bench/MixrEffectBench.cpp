// The sound engine's 1024-point transforms (the spectrum's, with its output left in
// bit-reversed order, and the pitch shifter's) beside FFTW's single-precision complex
// transform, and the comb/all-pass reverb unit (frames of stereo reverb per CPU-second,
// i.e. instances that one CPU keeps in real time at 48 kHz; OpenAL Soft's reverb races
// it from bench/Platform/MixrReverbBench.cpp).
#include "BenchRatio.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspEffect.h"
#include "External/Src/Mixr/src/SoundDspPitchShift.h"
#include "External/Src/Mixr/src/SoundDspAnalysis.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

// Checks and times two of the sound engine's transforms and its reverb unit. Input gives the three
// transform benchmarks the same signal, and Fftw computes the reference spectrum they are checked
// against. The timed transform loops copy that signal in before each transform, so the copy is
// part of the time on both sides. OurReverb works differently: it creates a unit through a sound
// system and calls its read callback directly, block after block, so the unit's state carries over
// between passes.
constexpr int32_t LOG2N = 10;
// Counts complex points; the buffers hold two floats for each, 2,048 in all.
constexpr int32_t N = 1 << LOG2N;
constexpr uint32_t BLOCK = 1024;  // frames of reverb per pass
constexpr int32_t RATE = 48000;

// Real and imaginary parts alternate. The non-zero imaginary part keeps the spectrum from being
// mirror-symmetric, so a transform that swapped bins k and N - k would fail the comparison.
std::vector<float> Input() {
    std::vector<float> v(2 * N);
    for (int32_t i = 0; i < N; ++i) {
        v[2 * i] = static_cast<float>(0.5 * sin(i * 0.19) + 0.25 * cos(i * 1.3));
        v[2 * i + 1] = static_cast<float>(0.3 * sin(i * 0.07));
    }
    return v;
}

// Reverses the lowest LOG2N bits by moving them one by one from the bottom of v into r: 1 becomes
// 512 and 6 becomes 384. Applying it twice gives the value back.
int32_t Reverse(int32_t v) {
    int32_t r = 0;
    for (int32_t b = 0; b < LOG2N; ++b, v >>= 1)
        r = (r << 1) | (v & 1);
    return r;
}

// FFTW's answer for the input, to check ours against.
std::vector<std::complex<float>> Fftw(const std::vector<float>& in) {
    std::vector<std::complex<float>> out(N);
    // The const_cast relies on FFTW_ESTIMATE, which plans without touching the arrays, and on an
    // out-of-place complex transform leaving its input alone. With FFTW_MEASURE here the caller's
    // signal could be overwritten.
    fftwf_plan plan = fftwf_plan_dft_1d(N, reinterpret_cast<fftwf_complex*>(const_cast<float*>(in.data())),
                                        reinterpret_cast<fftwf_complex*>(out.data()), FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    return out;
}

void SpectrumFft(benchmark::State& state) {
    const std::vector<float> in = Input();
    std::vector<float> x = in;
    SoundDspFft(x.data(), LOG2N);
    std::vector<std::complex<float>> ref = Fftw(in);
    bool ok = true;
    // Bin k of the reference is looked up at the reversed position: bin 1 sits at complex slot
    // 512, floats 1,024 and 1,025. Neither side scales its output, so the largest bins are in the
    // hundreds and 0.05 is a small absolute tolerance.
    for (int32_t k = 0; k < N; ++k)
        ok = ok && std::abs(std::complex<float>(x[2 * Reverse(k)], x[2 * Reverse(k) + 1]) - ref[k]) < 0.05f;
    BenchCheck(ok, "the spectrum's transform agrees with FFTW");
    for (auto _ : state) {
        // The transform works in place, so without this copy each iteration would transform the
        // previous output. The sizes match, so the assignment reuses the buffer.
        x = in;
        SoundDspFft(x.data(), LOG2N);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void PitchShiftFft(benchmark::State& state) {
    const std::vector<float> in = Input();
    std::vector<float> table(SOUND_DSP_COS_ENTRIES);
    // The table is filled once, outside the timing, and then shared by every call.
    SoundDspCosFill(table.data());
    std::vector<float> x = in;
    // The -1 selects the forward direction, the sign of FFTW_FORWARD's exponent. This output is in
    // natural order, so the check below needs no Reverse.
    SoundDspPitchShiftFft(x.data(), LOG2N, -1.0f, table.data());
    std::vector<std::complex<float>> ref = Fftw(in);
    bool ok = true;
    for (int32_t k = 0; k < N; ++k)
        ok = ok && std::abs(std::complex<float>(x[2 * k], x[2 * k + 1]) - ref[k]) < 0.05f;
    BenchCheck(ok, "the pitch shifter's transform agrees with FFTW");
    for (auto _ : state) {
        x = in;
        SoundDspPitchShiftFft(x.data(), LOG2N, -1.0f, table.data());
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void FftwFft(benchmark::State& state) {
    const std::vector<float> in = Input();
    std::vector<float> x = in;
    std::vector<std::complex<float>> out(N);
    // The plan keeps the addresses of x and out. Neither vector may be resized before the plan is
    // destroyed; assigning in to x is allowed because the equal size keeps its buffer.
    fftwf_plan plan = fftwf_plan_dft_1d(N, reinterpret_cast<fftwf_complex*>(x.data()),
                                        reinterpret_cast<fftwf_complex*>(out.data()), FFTW_FORWARD, FFTW_MEASURE);
    x = in;  // planning may overwrite the input
    for (auto _ : state) {
        x = in;
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out.data());
    }
    // Looks at the output of the last timed transform, so it has to follow the loop; one bin is
    // compared with a separately planned transform.
    BenchCheck(std::abs(out[5] - Fftw(in)[5]) < 1e-3f, "FFTW transforms");
    fftwf_destroy_plan(plan);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void OurReverb(benchmark::State& state) {
    SoundSystem* system = nullptr;
    SoundSystemCreate(&system);
    // The built-in units have to be registered before the reverb can be created by its type.
    SoundPluginRegisterBuiltins(system);
    SoundDspUnit* unit = nullptr;
    BenchCheck(SoundSystemCreateDspByType(system, SOUND_DSP_ID_REVERB, &unit) == SOUND_OK, "reverb unit");
    std::vector<float> in(2 * BLOCK), out(2 * BLOCK);
    for (uint32_t i = 0; i < BLOCK; ++i)
        in[2 * i] = in[2 * i + 1] = static_cast<float>(0.5 * sin(i * 0.05));
    // The callback is called directly from the unit's description, so the instance pointer is set
    // by hand before the first call.
    unit->m_state.instance = unit;
    for (int pass = 0; pass < 4; ++pass)  // past the shortest comb line
        unit->m_description.read(&unit->m_state, in.data(), out.data(), BLOCK, 2, 2);
    // Element 10 is the left sample of frame 5. An output that was only the input times 1.32 would
    // fail here.
    BenchCheck(std::fabs(out[10] - in[10] * 1.32f) > 1e-6f, "the reverb adds a tail");
    for (auto _ : state) {
        unit->m_description.read(&unit->m_state, in.data(), out.data(), BLOCK, 2, 2);
        benchmark::DoNotOptimize(out.data());
    }
    // Each iteration produces 1024 / 48000 s of sound, about 21.3 ms, and kIsRate divides the
    // total by the time spent. 1,000 iterations in 0.1 s would give about 213 instances.
    state.counters["instances"] = benchmark::Counter(static_cast<double>(state.iterations()) * BLOCK / RATE,
                                                     benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BLOCK);
    // The unit is released first, while the system that created it still exists.
    unit->Release(true);
    SoundSystemRelease(system);
}

const bool s_registered = [] {
    BenchRegister("MixrFft1024/spectrum/ours", SpectrumFft);
    BenchRegister("MixrFft1024/spectrum/fftw3", FftwFft);
    BenchNote("MixrFft1024/spectrum",
              "ours leaves bit-reversed order; FFTW planned with FFTW_MEASURE. Ours: radix-2 butterflies eight "
              "lanes wide (AVX2), two stages a pass, twiddles from a table made once; their separate multiplies "
              "and adds in radix-2 order fix the analysis values to the bit. FFTW's codelets (radix 4 to 16, "
              "fused multiply-adds) need about a third fewer operations and round otherwise. Profile: the "
              "butterflies 78 %, the input copy (both sides) 9 %");
    BenchRegister("MixrFft1024/pitchshift/ours", PitchShiftFft);
    // The same FFTW benchmark is registered again under this name, so each of our transforms has a
    // partner to be compared with.
    BenchRegister("MixrFft1024/pitchshift/fftw3", FftwFft);
    BenchNote("MixrFft1024/pitchshift",
              "as the spectrum: radix-2 butterflies eight lanes wide whose rounding fixes the shifted samples to "
              "the bit, against FFTW's codelets. Profile: the butterflies 75 %, the input copy 6 %, the stages' "
              "twiddle check 6 %; twiddles stored with their parts doubled (no shuffles in the loop) gave nothing");
    BenchRegister("MixrReverb/48k-stereo/ours", OurReverb);
    BenchNote("MixrReverb/48k-stereo", "1024 frames per pass; OpenAL: EAX reverb render minus the effect-less render");
    return true;
}();

}  // namespace
