// The SFX reverb unit (48 kHz, stereo, 1024-frame blocks of noise, room 0 mB, decay
// 1.5 s) beside OpenAL Soft's EAX reverb effect rendering the same blocks on a loopback
// device. OpenAL's figure is its render with the effect minus the same render without
// it (a second device, measured in the same iteration on this thread's CPU clock), so
// both sides count only the reverb. "instances" is how many reverbs one CPU second
// runs in real time.
#define AL_ALEXT_PROTOTYPES
#include "../BenchRatio.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspEffect.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundPlugin.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <random>
#include <vector>

namespace {

// One iteration covers BLOCK frames, 1024 / 48000 or about 21.3 ms of sound. Stereo buffers hold
// BLOCK * 2 interleaved floats.
constexpr int32_t RATE = 48000;
constexpr uint32_t BLOCK = 1024;

// The fixed seed makes every call return the same sequence, so the wet and dry rigs loop identical
// noise and their outputs can be subtracted.
std::vector<float> Noise(size_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    std::vector<float> v(count);
    for (float& x : v)
        x = value(random);
    return v;
}

// kIsRate divides by the measured seconds: 1000 iterations taking 0.5 s are 21.3 s of sound, so
// about 42.7 instances. Items are frames, not single samples.
void Instances(benchmark::State& state) {
    state.counters["instances"] = benchmark::Counter(static_cast<double>(state.iterations()) * BLOCK / RATE,
                                                     benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BLOCK);
}

void Ours(benchmark::State& state) {
    SoundSystem* system = nullptr;
    BenchCheck(SoundSystemCreate(&system) == SOUND_OK && SoundPluginRegisterBuiltins(system) == SOUND_OK,
               "sound system");
    SoundDspUnit* unit = nullptr;
    BenchCheck(SoundSystemCreateDspByType(system, SOUND_DSP_ID_SFXREVERB, &unit) == SOUND_OK, "SFX Reverb unit");
    unit->SetParameter(1, 0.0f);
    unit->SetParameter(4, 1.5f);
    unit->SetParameter(6, 0.0f);
    std::vector<float> in = Noise(BLOCK * 2), out(BLOCK * 2);
    // The callback is called directly, outside a mix, and is handed only m_state, so the pointer
    // back to the unit must be set first.
    unit->m_state.instance = unit;
    unit->m_description.read(&unit->m_state, in.data(), out.data(), BLOCK, 2, 2);
    // The second pass starts from the state the first one left, and only its output is checked.
    unit->m_description.read(&unit->m_state, in.data(), out.data(), BLOCK, 2, 2);
    double difference = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
        difference += std::fabs(out[i] - in[i]);
    // A unit that merely copied its input would give 0. The bound asks for about 0.0005 per sample
    // over 2048 samples, and one NaN or infinite sample fails the finite test.
    BenchCheck(std::isfinite(difference) && difference > 1.0, "the reverb adds a finite tail");
    for (auto _ : state) {
        unit->m_description.read(&unit->m_state, in.data(), out.data(), BLOCK, 2, 2);
        benchmark::DoNotOptimize(out.data());
    }
    Instances(state);
    unit->Release(true);
    SoundSystemRelease(system);
}

// There is no destructor: each opened rig needs its own Close. A slot of 0 marks a rig without the
// effect.
struct AlRig {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALuint buffer = 0, source = 0, slot = 0, effect = 0;

    // A looping mono noise source, sent to an EAX reverb when withEffect.
    bool Open(bool withEffect) {
        // A loopback device renders only when asked, in the calling thread, which is what lets a
        // thread CPU clock measure it.
        device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (!device)
            return false;
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY, RATE, ALC_MAX_AUXILIARY_SENDS, 1, 0};
        context = alcCreateContext(device, attributes);
        // AL calls act on the current context, so this must precede the creation of the buffer,
        // source and effect.
        if (!context || !alcMakeContextCurrent(context))
            return false;
        std::vector<float> noise = Noise(RATE);
        std::vector<int16_t> samples(noise.size());
        // Noise stays within half of full scale, so the largest magnitude is about 16383 and the
        // cast cannot overflow.
        for (size_t i = 0; i < noise.size(); ++i)
            samples[i] = static_cast<int16_t>(noise[i] * 32767.0f);
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), RATE);
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        if (withEffect) {
            alGenAuxiliaryEffectSlots(1, &slot);
            alGenEffects(1, &effect);
            alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
            alEffectf(effect, AL_EAXREVERB_GAIN, 1.0f);
            alEffectf(effect, AL_EAXREVERB_DECAY_TIME, 1.5f);
            // Attaching copies the effect's settings into the slot, so they have to be set before
            // this call. The source's direct path stays on in both rigs and cancels in the
            // subtraction.
            alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
            alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, AL_FILTER_NULL);
        }
        alSourcePlay(source);
        // The error flag keeps the first failure until it is read, so one check covers all the AL
        // calls above.
        return alGetError() == AL_NO_ERROR;
    }
    void Close() {
        // The other rig may have been opened last and still be current, and deleting names there
        // would hit the wrong objects.
        alcMakeContextCurrent(context);
        alSourceStop(source);
        // The source goes first because a buffer or effect slot still in use by a source cannot be
        // deleted.
        alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
        if (slot) {
            alDeleteAuxiliaryEffectSlots(1, &slot);
            alDeleteEffects(1, &effect);
        }
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }
};

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void OpenAlSoft(benchmark::State& state) {
    AlRig wet, dry;
    BenchCheck(wet.Open(true) && dry.Open(false), "OpenAL Soft loopback devices with the EAX reverb");
    std::vector<float> a(BLOCK * 2), b(BLOCK * 2);
    // Eight blocks, about 171 ms, let the reverb build up, and keep both rigs at the same position
    // in the loop.
    for (int i = 0; i < 8; ++i) {
        alcRenderSamplesSOFT(wet.device, a.data(), BLOCK);
        alcRenderSamplesSOFT(dry.device, b.data(), BLOCK);
    }
    double difference = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        difference += std::fabs(a[i] - b[i]);
    BenchCheck(std::isfinite(difference) && difference > 1.0, "OpenAL's reverb adds a tail");
    for (auto _ : state) {
        double t0 = ThreadSeconds();
        alcRenderSamplesSOFT(wet.device, a.data(), BLOCK);
        double t1 = ThreadSeconds();
        alcRenderSamplesSOFT(dry.device, b.data(), BLOCK);
        double t2 = ThreadSeconds();
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        // With 30 us wet and 10 us dry the reverb counts as 20 us. Timing noise can make the dry
        // render the slower one, so the floor of 1 ns keeps the time positive.
        state.SetIterationTime(std::max((t1 - t0) - (t2 - t1), 1e-9));
    }
    Instances(state);
    wet.Close();
    dry.Close();
}

// The constant exists for its initialiser, which registers the cases before main runs.
// UseManualTime is needed for the times set in OpenAlSoft to count.
[[maybe_unused]] const bool s_registered = [] {
    BenchRegister("SfxReverb/48k-stereo/ours", Ours);
    BenchRegister("SfxReverb/48k-stereo/openal-soft", OpenAlSoft)->UseManualTime();
    BenchNote("SfxReverb/48k-stereo", "OpenAL: EAX reverb render minus the effect-less render");
    // The same reference for the comb/all-pass reverb unit (ours in MixrEffectBench.cpp).
    BenchRegister("MixrReverb/48k-stereo/openal-soft", OpenAlSoft)->UseManualTime();
    BenchNotSameWork("MixrReverb/48k-stereo", "a comb/all-pass reverb against OpenAL's EAX reverb: a different "
                                              "reverb, so a speed reference only");
    return true;
}();

}  // namespace
