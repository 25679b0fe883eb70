// The sound engine's 1024-point transforms (the spectrum's, with its output left in
// bit-reversed order, and the pitch shifter's) beside FFTW's single-precision complex
// transform, and the comb/all-pass reverb unit beside OpenAL Soft's reverb rendered on
// a loopback device (frames of stereo reverb per CPU-second, i.e. instances that one
// CPU keeps in real time at 48 kHz).
#include "BenchRatio.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspEffect.h"
#include "External/Src/Mixr/src/SoundDspPitchShift.h"
#include "External/Src/Mixr/src/SoundDspSpectrum.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <vector>

namespace {

constexpr int32_t LOG2N = 10;
constexpr int32_t N = 1 << LOG2N;
constexpr uint32_t BLOCK = 1024;  // frames of reverb per pass
constexpr int32_t RATE = 48000;

std::vector<float> Input() {
    std::vector<float> v(2 * N);
    for (int32_t i = 0; i < N; ++i) {
        v[2 * i] = static_cast<float>(0.5 * sin(i * 0.19) + 0.25 * cos(i * 1.3));
        v[2 * i + 1] = static_cast<float>(0.3 * sin(i * 0.07));
    }
    return v;
}

int32_t Reverse(int32_t v) {
    int32_t r = 0;
    for (int32_t b = 0; b < LOG2N; ++b, v >>= 1)
        r = (r << 1) | (v & 1);
    return r;
}

// FFTW's answer for the input, to check ours against.
std::vector<std::complex<float>> Fftw(const std::vector<float>& in) {
    std::vector<std::complex<float>> out(N);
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
    for (int32_t k = 0; k < N; ++k)
        ok = ok && std::abs(std::complex<float>(x[2 * Reverse(k)], x[2 * Reverse(k) + 1]) - ref[k]) < 0.05f;
    BenchCheck(ok, "the spectrum's transform agrees with FFTW");
    for (auto _ : state) {
        x = in;
        SoundDspFft(x.data(), LOG2N);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void PitchShiftFft(benchmark::State& state) {
    const std::vector<float> in = Input();
    std::vector<float> table(SOUND_DSP_COS_ENTRIES);
    SoundDspCosFill(table.data());
    std::vector<float> x = in;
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
    fftwf_plan plan = fftwf_plan_dft_1d(N, reinterpret_cast<fftwf_complex*>(x.data()),
                                        reinterpret_cast<fftwf_complex*>(out.data()), FFTW_FORWARD, FFTW_MEASURE);
    x = in;  // planning may overwrite the input
    for (auto _ : state) {
        x = in;
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out.data());
    }
    BenchCheck(std::abs(out[5] - Fftw(in)[5]) < 1e-3f, "FFTW transforms");
    fftwf_destroy_plan(plan);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void OurReverb(benchmark::State& state) {
    SoundSystem* system = nullptr;
    SoundSystemCreate(&system);
    SoundPluginRegisterBuiltins(system);
    SoundDspUnit* unit = nullptr;
    BenchCheck(SoundSystemCreateDspByType(system, SOUND_DSP_ID_REVERB, &unit) == SOUND_OK, "reverb unit");
    std::vector<float> in(2 * BLOCK), out(2 * BLOCK);
    for (uint32_t i = 0; i < BLOCK; ++i)
        in[2 * i] = in[2 * i + 1] = static_cast<float>(0.5 * sin(i * 0.05));
    unit->m_state.instance = unit;
    unit->m_description.read(&unit->m_state, in.data(), out.data(), BLOCK, 2, 2);
    unit->m_description.read(&unit->m_state, in.data(), out.data(), BLOCK, 2, 2);
    BenchCheck(std::fabs(out[10] - in[10] * 1.32f) > 1e-6f, "the reverb adds a tail");
    for (auto _ : state) {
        unit->m_description.read(&unit->m_state, in.data(), out.data(), BLOCK, 2, 2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BLOCK);
    unit->Release(true);
    SoundSystemRelease(system);
}

template <class F>
F Proc(ALCdevice* device, const char* name) {
    return reinterpret_cast<F>(alcGetProcAddress(device, name));
}

void OpenAlReverb(benchmark::State& state) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    BenchCheck(openLoopback != nullptr, "OpenAL Soft loopback devices");
    ALCdevice* device = openLoopback(nullptr);
    BenchCheck(device != nullptr, "an OpenAL loopback device");
    auto render = Proc<LPALCRENDERSAMPLESSOFT>(device, "alcRenderSamplesSOFT");
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY, RATE, ALC_MAX_AUXILIARY_SENDS, 1, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    BenchCheck(context != nullptr && alcMakeContextCurrent(context), "an OpenAL context");
    auto genEffects = reinterpret_cast<LPALGENEFFECTS>(alGetProcAddress("alGenEffects"));
    auto effecti = reinterpret_cast<LPALEFFECTI>(alGetProcAddress("alEffecti"));
    auto genSlots = reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(alGetProcAddress("alGenAuxiliaryEffectSlots"));
    auto sloti = reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(alGetProcAddress("alAuxiliaryEffectSloti"));
    ALuint effect = 0, slot = 0, buffer = 0, source = 0;
    genEffects(1, &effect);
    effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    genSlots(1, &slot);
    sloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
    std::vector<float> mono(RATE);
    for (int32_t i = 0; i < RATE; ++i)
        mono[i] = static_cast<float>(0.5 * sin(i * 0.05));
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, mono.data(), RATE * sizeof(float), RATE);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_LOOPING, AL_TRUE);
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, AL_FILTER_NULL);
    alSourcePlay(source);
    BenchCheck(alGetError() == AL_NO_ERROR, "OpenAL reverb set-up");
    std::vector<float> out(2 * BLOCK);
    for (int i = 0; i < 8; ++i)
        render(device, out.data(), BLOCK);
    double energy = 0;
    for (float v : out)
        energy += v * v;
    BenchCheck(energy > 0, "OpenAL renders the source and its reverb");
    for (auto _ : state) {
        render(device, out.data(), BLOCK);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BLOCK);
    alSourceStop(source);
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

const bool s_registered = [] {
    benchmark::RegisterBenchmark("MixrFft1024/spectrum/ours", SpectrumFft);
    benchmark::RegisterBenchmark("MixrFft1024/spectrum/fftw3", FftwFft);
    BenchNote("MixrFft1024/spectrum", "ours leaves bit-reversed order; FFTW planned with FFTW_MEASURE");
    benchmark::RegisterBenchmark("MixrFft1024/pitchshift/ours", PitchShiftFft);
    benchmark::RegisterBenchmark("MixrFft1024/pitchshift/fftw3", FftwFft);
    benchmark::RegisterBenchmark("MixrReverb/stereo48k/ours", OurReverb);
    benchmark::RegisterBenchmark("MixrReverb/stereo48k/openal-soft", OpenAlReverb);
    BenchNote("MixrReverb/stereo48k",
              "frames per CPU-second / 48000 = instances in real time; OpenAL's figure also mixes its source");
    return true;
}();

}  // namespace
