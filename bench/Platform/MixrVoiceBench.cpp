// Whole-engine mixing: N mono software voices of one looping 16-bit sample at pitch
// 1.1 (linear interpolation), each panned, mixed by the system update into 48 kHz
// stereo 16-bit in 1024-frame blocks (the non-real-time silent output), beside OpenAL
// Soft rendering the same voices (same data, pitch, linear resampler) on a loopback
// device. "voices" is how many such voices one CPU second mixes in real time. The
// engine's side also counts the allocations it makes per block, which must be 0.
// The 3D cases play the voices as positioned sources circling the listener, every
// one moved before every block: the engine's channels through their 3D attributes
// (inverse roll-off, speaker panning), OpenAL Soft's sources through their positions
// (inverse clamped distance, its panner, no HRTF).
// The OpenAL output cases run the whole engine on its OpenAL output (type 8) in real
// time: software voices mixed by the output's timer into its mix source, or voices
// played on OpenAL sources of their own, on OpenAL Soft's null device (the program sets
// ALSOFT_DRIVERS=null before the library is first used: it reads its configuration
// once, and the benchmark must never open the machine's sound device). Their figure is
// the CPU time of the whole process (the engine's timer and OpenAL Soft's mixer
// thread included) per 1024-frame block mixed, beside OpenAL Soft rendering the same
// voices on a loopback device.
#define AL_ALEXT_PROTOTYPES
#include "../BenchRatio.h"
#include "External/Src/Mixr/src/SoundApi.h"
#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundChannelSoftware.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOutputNoSound.h"
#include "External/Src/Mixr/src/SoundOutputSoftware.h"
#include "External/Src/Mixr/src/SoundSample.h"
#include "External/Src/Mixr/src/SoundSystem.h"
#include "Platform/Mixr/SoundChannelOpenAL.h"
#include "Platform/Mixr/SoundOutputOpenAL.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Before any benchmark reaches OpenAL Soft (static initialisation runs before main).
const bool s_nullDevice = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

constexpr int32_t RATE = 48000;
constexpr uint32_t BLOCK = 1024;
constexpr uint32_t SAMPLE_FRAMES = 48000;
constexpr float PITCH = 1.1f;

std::atomic<int64_t> s_allocations{0};

void* CountingAlloc(uint32_t size, uint32_t) {
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}

void* CountingRealloc(void* block, uint32_t size, uint32_t) {
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(block, size);
}

void PlainFree(void* block, uint32_t) {
    std::free(block);
}

const SoundPoolHeap COUNTING_HEAP = {CountingAlloc, CountingRealloc, PlainFree};

std::vector<int16_t> Tone() {
    std::vector<int16_t> v(SAMPLE_FRAMES);
    for (uint32_t i = 0; i < SAMPLE_FRAMES; ++i)
        v[i] = static_cast<int16_t>(9000.0 * std::sin(i * 0.031) + 3000.0 * std::sin(i * 0.0071));
    return v;
}

float PanOf(int32_t voice, int32_t voices) {
    return voices > 1 ? -1.0f + 2.0f * static_cast<float>(voice) / static_cast<float>(voices - 1) : 0.0f;
}

void Voices(benchmark::State& state, int32_t voices) {
    state.counters["voices"] = benchmark::Counter(static_cast<double>(state.iterations()) * voices * BLOCK / RATE,
                                                  benchmark::Counter::kIsRate);
}

// A system on the non-real-time silent output with software voices for the benchmark.
SoundSystem* StartSystem(int32_t voices) {
    SoundSystem* s = nullptr;
    BenchCheck(SoundSystemCreate(&s) == SOUND_OK, "sound system");
    s->m_outputRate = RATE;
    s->m_outputFormat = SOUND_FORMAT_PCM16;
    SoundSystemSetDspBufferSize(s, BLOCK, 4);
    SoundSystemSetSoftwareChannels(s, voices);
    BenchCheck(SoundSystemSetOutput(s, SOUND_OUTPUT_NOSOUND_NRT) == SOUND_OK &&
                   SoundSystemInit(s, voices, SOUND_INIT_NO_STREAM_THREAD, nullptr) == SOUND_OK,
               "system init with the non-real-time silent output");
    return s;
}

// A software sample of the test tone, SAMPLE_FRAMES frames long.
SoundSampleSoftware* ToneSample(SoundSystem* s) {
    SoundCodecWaveFormat format = {};
    format.format = SOUND_FORMAT_PCM16;
    format.channels = 1;
    format.lengthPcm = SAMPLE_FRAMES;
    SoundSample* sample = nullptr;
    BenchCheck(SoundOutputSoftwareCreateSample(s->m_softwareOutput, 0, &format, &sample) == SOUND_OK, "sample");
    auto* software = static_cast<SoundSampleSoftware*>(sample);
    std::vector<int16_t> tone = Tone();
    memcpy(software->m_data, tone.data(), tone.size() * sizeof(int16_t));
    return software;
}

// The summed magnitude of the last mixed block: zero when nothing was heard.
int64_t MixedEnergy(SoundSystem* s) {
    const auto* mixed = static_cast<const SoundNoSoundNrtData*>(s->m_output->m_state.pluginData);
    int64_t energy = 0;
    for (uint32_t i = 0; i < BLOCK * 2; ++i)
        energy += std::abs(static_cast<const int16_t*>(mixed->buffer)[i]);
    return energy;
}

void Ours(benchmark::State& state, int32_t voices) {
    SoundSystem* s = StartSystem(voices);
    SoundSampleSoftware* software = ToneSample(s);
    SoundSample* sample = software;
    sample->m_mode = SOUND_MODE_LOOP_NORMAL;
    sample->m_loopStart = 0;
    sample->m_loopLength = SAMPLE_FRAMES;
    software->WriteGuard();
    std::vector<SoundChannelReal*> got(static_cast<size_t>(voices));
    int32_t found = 0;
    BenchCheck(SoundOutputGetFreeChannels(s->m_softwareOutput, SOUND_MODE_SOFTWARE, got.data(), voices, 0, &found,
                                          true) == SOUND_OK,
               "software voices");
    for (int32_t v = 0; v < voices; ++v) {
        auto* voice = static_cast<SoundChannelSoftware*>(got[v]);
        voice->m_channel = &s->m_channel[v];
        voice->m_sound = sample;
        voice->m_mode = SOUND_MODE_LOOP_NORMAL;
        voice->m_loopCount = -1;
        BenchCheck(voice->SetupForSound() == SOUND_OK, "voice set-up");
        voice->m_waveTable->SetFrequency(RATE * PITCH);
    }
    SoundDspFlushCommands(s, true);
    for (int32_t v = 0; v < voices; ++v) {
        auto* voice = static_cast<SoundChannelSoftware*>(got[v]);
        SoundDspConnectionSetPan(voice->m_headConnection, PanOf(v, voices), 2, 1, s->m_speakerMode);
        voice->Start();
    }
    for (int i = 0; i < 4; ++i)
        SoundSystemUpdate(s);
    BenchCheck(MixedEnergy(s) > 0, "the engine mixes the voices");
    SoundPoolSetHeap(&COUNTING_HEAP);
    s_allocations = 0;
    int64_t blocks = 0;
    for (auto _ : state) {
        SoundSystemUpdate(s);
        ++blocks;
    }
    const int64_t allocations = s_allocations.load();
    SoundPoolSetHeap(nullptr);
    BenchCheck(allocations == 0, "no allocation while mixing (" + std::to_string(allocations) + " in " +
                                     std::to_string(blocks) + " blocks)");
    state.counters["allocs/block"] = blocks ? static_cast<double>(allocations) / static_cast<double>(blocks) : 0.0;
    Voices(state, voices);
    SoundSystemRelease(s);
    SOUND_DELETE(software);
}

// An OpenAL Soft loopback device rendering 16-bit stereo with one looping source of the
// test tone per voice at the benchmark's pitch, through the linear resampler.
struct AlRig {
    explicit AlRig(int32_t voices, int32_t rate = RATE) : voices(voices), sources(static_cast<size_t>(voices)) {
        device = alcLoopbackOpenDeviceSOFT(nullptr);
        BenchCheck(device != nullptr, "OpenAL Soft loopback device");
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                     ALC_FREQUENCY,            rate,            ALC_MONO_SOURCES,     voices,
                                     ALC_HRTF_SOFT,            ALC_FALSE,       0};
        context = alcCreateContext(device, attributes);
        BenchCheck(context && alcMakeContextCurrent(context), "OpenAL Soft context");
        ALint linear = -1;
        const ALint resamplers = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
        for (ALint i = 0; i < resamplers; ++i) {
            const char* name = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i);
            if (name && std::strcmp(name, "Linear") == 0)
                linear = i;
        }
        BenchCheck(linear >= 0, "OpenAL Soft's linear resampler");
        std::vector<int16_t> tone = Tone();
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), static_cast<ALsizei>(tone.size() * 2), rate);
        alGenSources(voices, sources.data());
        for (ALuint source : sources) {
            alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
            alSourcei(source, AL_LOOPING, AL_TRUE);
            alSourcef(source, AL_PITCH, PITCH);
            alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, linear);
        }
    }
    ~AlRig() {
        alSourceStopv(voices, sources.data());
        alDeleteSources(voices, sources.data());
        alDeleteBuffers(1, &buffer);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }
    int32_t voices;
    std::vector<ALuint> sources;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALuint buffer = 0;
};

void OpenAlSoft(benchmark::State& state, int32_t voices, int32_t rate = RATE) {
    AlRig al(voices, rate);
    for (int32_t v = 0; v < voices; ++v) {
        ALuint source = al.sources[v];
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcei(source, AL_SOURCE_SPATIALIZE_SOFT, AL_FALSE);
        // Stereo panning of a non-spatialised mono source follows its position.
        const float pan = PanOf(v, voices);
        alSource3f(source, AL_POSITION, pan, 0.0f, -std::sqrt(1.0f - pan * pan));
    }
    alSourcePlayv(voices, al.sources.data());
    BenchCheck(alGetError() == AL_NO_ERROR, "OpenAL Soft voices play");
    std::vector<int16_t> out(BLOCK * 2);
    for (int i = 0; i < 4; ++i)
        alcRenderSamplesSOFT(al.device, out.data(), BLOCK);
    int64_t energy = 0;
    for (int16_t x : out)
        energy += std::abs(x);
    BenchCheck(energy > 0, "OpenAL Soft renders the voices");
    for (auto _ : state) {
        alcRenderSamplesSOFT(al.device, out.data(), BLOCK);
        benchmark::DoNotOptimize(out.data());
    }
    Voices(state, voices);
}

// Where voice v of voices is at block b: on a circle of radius 3 around the listener,
// each voice a step further round every block.
void Place(int32_t v, int32_t voices, int64_t b, float* x, float* z) {
    const double a = 6.283185307179586 * (static_cast<double>(v) / voices + static_cast<double>(b) * 0.01);
    *x = static_cast<float>(3.0 * std::sin(a));
    *z = static_cast<float>(3.0 * std::cos(a));
}

void Ours3d(benchmark::State& state, int32_t voices) {
    SoundSystem* s = StartSystem(voices);
    SoundSampleSoftware* software = ToneSample(s);
    SoundSample* sample = software;
    sample->m_system = s;
    sample->m_mode = SOUND_MODE_SOFTWARE | SOUND_MODE_3D | SOUND_MODE_LOOP_NORMAL;
    sample->m_loopStart = 0;
    sample->m_loopLength = SAMPLE_FRAMES;
    sample->m_defaultFrequency = static_cast<float>(RATE);
    software->WriteGuard();
    std::vector<SoundChannel*> channels(static_cast<size_t>(voices));
    for (int32_t v = 0; v < voices; ++v) {
        uint32_t handle = 0;
        BenchCheck(SoundSystemPlaySound(s, -1, sample, false, &handle) == SOUND_OK &&
                       SoundChannelFromHandle(handle, &channels[v]) == SOUND_OK,
                   "a 3D channel plays");
        channels[v]->SetFrequency(RATE * PITCH);
    }
    int64_t block = 0;
    auto step = [&] {
        for (int32_t v = 0; v < voices; ++v) {
            SoundVector at = {0.0f, 0.0f, 0.0f};
            Place(v, voices, block, &at.x, &at.z);
            channels[v]->Set3dAttributes(&at, nullptr);
        }
        SoundSystemUpdate(s);
        ++block;
    };
    for (int i = 0; i < 4; ++i)
        step();
    BenchCheck(MixedEnergy(s) > 0, "the engine mixes the positioned voices");
    BenchCheck(channels[0]->m_distanceVolume > 0.3f && channels[0]->m_distanceVolume < 0.34f,
               "the roll-off at distance 3");
    SoundPoolSetHeap(&COUNTING_HEAP);
    s_allocations = 0;
    const int64_t first = block;
    for (auto _ : state)
        step();
    const int64_t allocations = s_allocations.load();
    SoundPoolSetHeap(nullptr);
    BenchCheck(allocations == 0, "no allocation while moving and mixing (" + std::to_string(allocations) + " in " +
                                     std::to_string(block - first) + " blocks)");
    Voices(state, voices);
    SoundSystemRelease(s);
    SOUND_DELETE(software);
}

void OpenAlSoft3d(benchmark::State& state, int32_t voices) {
    AlRig al(voices);
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    for (int32_t v = 0; v < voices; ++v) {
        ALuint source = al.sources[v];
        alSourcef(source, AL_REFERENCE_DISTANCE, 1.0f);
    }
    alSourcePlayv(voices, al.sources.data());
    BenchCheck(alGetError() == AL_NO_ERROR, "OpenAL Soft voices play");
    std::vector<int16_t> out(BLOCK * 2);
    int64_t block = 0;
    auto step = [&] {
        for (int32_t v = 0; v < voices; ++v) {
            float x = 0.0f, z = 0.0f;
            Place(v, voices, block, &x, &z);
            alSource3f(al.sources[v], AL_POSITION, x, 0.0f, -z);  // OpenAL looks down -z
        }
        alcRenderSamplesSOFT(al.device, out.data(), BLOCK);
        ++block;
    };
    for (int i = 0; i < 4; ++i)
        step();
    int64_t energy = 0;
    for (int16_t x : out)
        energy += std::abs(x);
    BenchCheck(energy > 0, "OpenAL Soft renders the positioned voices");
    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(out.data());
    }
    Voices(state, voices);
}

double ProcessCpuSeconds() {
    timespec t = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr int32_t OPENAL_RATE = SOUND_OPENAL_RATE;
constexpr uint64_t MEASURED_BLOCKS = 32;  // per iteration, about 0.75 s of sound

// The whole engine on the OpenAL output, voices looping the tone at the benchmark's pitch,
// each panned: software voices mixed into the output's mix source, or (hardware) voices
// on OpenAL sources of their own. The time is the process's CPU time per block mixed.
void OursOpenALOutput(benchmark::State& state, int32_t voices, bool hardware) {
    BenchCheck(s_nullDevice, "ALSOFT_DRIVERS=null set before OpenAL Soft is used");
    SoundSystem* s = nullptr;
    BenchCheck(SoundSystemCreate(&s) == SOUND_OK, "sound system");
    s->m_outputRate = OPENAL_RATE;
    s->m_outputFormat = SOUND_FORMAT_PCM16;
    SoundSystemSetDspBufferSize(s, BLOCK, 4);
    SoundSystemSetSoftwareChannels(s, voices);
    BenchCheck(SoundSystemSetOutput(s, SOUND_OUTPUT_OPENAL) == SOUND_OK &&
                   SoundSystemInit(s, voices, SOUND_INIT_NO_STREAM_THREAD, nullptr) == SOUND_OK,
               "system init on the OpenAL output (OpenAL Soft's null device)");
    auto* output = dynamic_cast<SoundOutputOpenAL*>(s->m_output);
    BenchCheck(output && (!hardware || output->m_channelCount >= voices),
               "the OpenAL output has " + std::to_string(voices) + " voices");
    SoundCodecWaveFormat format = {};
    format.format = SOUND_FORMAT_PCM16;
    format.channels = 1;
    format.lengthPcm = SAMPLE_FRAMES;
    SoundSample* sample = nullptr;
    const SoundResult made =
        hardware ? output->m_description.createSample(SoundOutputCallState(output), SOUND_MODE_HARDWARE, &format,
                                                      &sample)
                 : SoundOutputSoftwareCreateSample(s->m_softwareOutput, 0, &format, &sample);
    BenchCheck(made == SOUND_OK, "sample");
    auto* software = static_cast<SoundSampleSoftware*>(sample);
    std::vector<int16_t> tone = Tone();
    memcpy(software->m_data, tone.data(), tone.size() * sizeof(int16_t));
    sample->m_system = s;
    sample->m_mode = (hardware ? SOUND_MODE_HARDWARE | SOUND_MODE_2D : SOUND_MODE_SOFTWARE) | SOUND_MODE_LOOP_NORMAL;
    sample->m_loopStart = 0;
    sample->m_loopLength = SAMPLE_FRAMES;
    sample->m_defaultFrequency = OPENAL_RATE * PITCH;
    if (!hardware)
        software->WriteGuard();
    for (int32_t v = 0; v < voices; ++v) {
        uint32_t handle = 0;
        bool playing = false;
        BenchCheck(SoundSystemPlaySound(s, -1, sample, false, &handle) == SOUND_OK &&
                       SoundChannelSetPan(handle, PanOf(v, voices)) == SOUND_OK &&
                       SoundChannelIsPlaying(handle, &playing) == SOUND_OK && playing,
                   "voice " + std::to_string(v) + " plays");
    }
    auto waitBlocks = [s](uint64_t blocks) {
        const uint64_t until = s->m_mixClock.load() + blocks * BLOCK;
        while (s->m_mixClock.load() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    waitBlocks(8);
    if (hardware)
        BenchCheck(output->m_channels[0].m_sourceCount == 1, "the first voice plays on an OpenAL source");
    SoundPoolSetHeap(&COUNTING_HEAP);
    s_allocations = 0;
    uint64_t blocks = 0;
    for (auto _ : state) {
        const double cpu = ProcessCpuSeconds();
        const uint64_t mixed = s->m_mixClock.load();
        waitBlocks(MEASURED_BLOCKS);
        const uint64_t now = (s->m_mixClock.load() - mixed) / BLOCK;
        state.SetIterationTime((ProcessCpuSeconds() - cpu) / static_cast<double>(now));
        blocks += now;
    }
    const int64_t allocations = s_allocations.load();
    SoundPoolSetHeap(nullptr);
    BenchCheck(allocations == 0, "no allocation while the OpenAL output mixes (" + std::to_string(allocations) +
                                     " in " + std::to_string(blocks) + " blocks)");
    state.counters["allocs/block"] = blocks ? static_cast<double>(allocations) / static_cast<double>(blocks) : 0.0;
    SoundSystemRelease(s);
    SOUND_DELETE(software);
}

// Why the OpenAL output's cases stand apart from their reference.
constexpr char ALONE[] = "renders the voices alone on a loopback device in the calling thread; ours is the whole "
                         "output in real time (its timer, the null device's mixer thread, their wake-ups)";

[[maybe_unused]] const bool s_registered = [] {
    for (int32_t voices : {8, 64, 256}) {
        const std::string name = "MixrVoices/" + std::to_string(voices) + "-mono-48k-stereo16";
        BenchRegister((name + "/ours").c_str(), [voices](benchmark::State& s) { Ours(s, voices); });
        BenchRegister((name + "/openal-soft").c_str(),
                                     [voices](benchmark::State& s) { OpenAlSoft(s, voices); });
        BenchNote(name, "pitch 1.1, linear interpolation of 16-bit mono on both sides into 16-bit stereo, one "
                        "1024-frame block per iteration");
        const std::string moved = "MixrVoices3d/" + std::to_string(voices) + "-mono-48k-stereo16";
        BenchRegister((moved + "/ours").c_str(), [voices](benchmark::State& s) { Ours3d(s, voices); });
        BenchRegister((moved + "/openal-soft").c_str(),
                                     [voices](benchmark::State& s) { OpenAlSoft3d(s, voices); });
        BenchNote(moved, "every voice moved before every 1024-frame block, inverse roll-off, no HRTF");
        const std::string out = "MixrOpenALOutput/" + std::to_string(voices) + "-mono-44k-stereo16";
        BenchRegister((out + "/ours").c_str(),
                                     [voices](benchmark::State& s) { OursOpenALOutput(s, voices, false); })
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMicrosecond);
        BenchRegister((out + "/openal-soft").c_str(),
                                     [voices](benchmark::State& s) { OpenAlSoft(s, voices, OPENAL_RATE); })
            ->Unit(benchmark::kMicrosecond);
        BenchNote(out, "ours: the engine's timer mixing software voices into the OpenAL output's mix source on "
                       "the null device, process CPU per 1024-frame block");
        BenchNotSameWork(out + "/openal-soft", ALONE);
    }
    // OpenAL Soft without EAX gives the output 8 sources: 6 voices beside the stereo mix.
    const std::string own = "MixrOpenALVoices/6-mono-44k-stereo16";
    BenchRegister((own + "/ours").c_str(), [](benchmark::State& s) { OursOpenALOutput(s, 6, true); })
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMicrosecond);
    BenchRegister((own + "/openal-soft").c_str(),
                                 [](benchmark::State& s) { OpenAlSoft(s, 6, OPENAL_RATE); })
        ->Unit(benchmark::kMicrosecond);
    BenchNote(own, "ours: voices refilled onto OpenAL sources of their own on the null device (the output's 6), "
                   "process CPU per 1024-frame block");
    BenchNotSameWork(own + "/openal-soft", ALONE);
    return true;
}();

}  // namespace
