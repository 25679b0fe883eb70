// The OpenAL output: OpenAL loaded at run time through the engine's library layer, one
// device and context, and OpenAL sources used two ways. The last sources, one per
// output channel, are reserved for the engine's own mix: the first of them plays it as
// a queue of multichannel 16-bit buffers refilled by the timer-driven mixer, one buffer
// per block. Every other source is left for hardware voices.
// The library module is shared by the process and counted: every output that loaded it
// holds a reference, and the last one to close unloads it.
#pragma once

#include "External/Src/Mixr/src/SoundOutputTimed.h"
#include "Platform/Mixr/SoundEax.h"
#include "Platform/OpenAL/SndAlEfx.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>

class SoundChannelOpenAL;

// The 67 entry points, in the order they are looked up; every one is required.
#define SOUND_OPENAL_FUNCTIONS(X)                                                                                   \
    X(alEnable) X(alDisable) X(alIsEnabled) X(alGetBoolean) X(alGetInteger) X(alGetFloat) X(alGetDouble)            \
    X(alGetBooleanv) X(alGetIntegerv) X(alGetFloatv) X(alGetDoublev) X(alGetString) X(alGetError)                   \
    X(alIsExtensionPresent) X(alGetProcAddress) X(alGetEnumValue) X(alListeneri) X(alListenerf) X(alListener3f)     \
    X(alListenerfv) X(alGetListeneri) X(alGetListenerf) X(alGetListener3f) X(alGetListenerfv) X(alGenSources)       \
    X(alDeleteSources) X(alIsSource) X(alSourcei) X(alSourcef) X(alSource3f) X(alSourcefv) X(alGetSourcei)          \
    X(alGetSourcef) X(alGetSourcefv) X(alSourcePlayv) X(alSourcePausev) X(alSourceStopv) X(alSourcePlay)            \
    X(alSourcePause) X(alSourceStop) X(alGenBuffers) X(alDeleteBuffers) X(alIsBuffer) X(alBufferData)               \
    X(alGetBufferi) X(alGetBufferf) X(alSourceQueueBuffers) X(alSourceUnqueueBuffers) X(alDistanceModel)            \
    X(alDopplerFactor) X(alDopplerVelocity) X(alcGetString) X(alcGetIntegerv) X(alcOpenDevice) X(alcCloseDevice)    \
    X(alcCreateContext) X(alcMakeContextCurrent) X(alcProcessContext) X(alcGetCurrentContext)                       \
    X(alcGetContextsDevice) X(alcSuspendContext) X(alcDestroyContext) X(alcGetError) X(alcIsExtensionPresent)       \
    X(alcGetProcAddress) X(alcGetEnumValue) X(alSpeedOfSound)

struct SoundOpenALFunctions {
#define SOUND_OPENAL_MEMBER(name) decltype(&::name) name;
    SOUND_OPENAL_FUNCTIONS(SOUND_OPENAL_MEMBER)
#undef SOUND_OPENAL_MEMBER
};

inline constexpr int32_t SOUND_OPENAL_FUNCTION_COUNT = 67;
inline constexpr int32_t SOUND_OPENAL_MAX_DRIVERS = 32;
inline constexpr int32_t SOUND_OPENAL_RATE = 44100;


// Loads the process-wide module (name null: the configured library, by default
// "libopenal.so.1") or takes another reference to it, and fills table; the first
// missing name fails with OUTPUT_INIT, the table cleared and the reference given back.
SoundResult SoundOpenALLoad(const char* name, SoundOpenALFunctions* table);
// Gives one reference back; the last one unloads the module.
SoundResult SoundOpenALUnload();
// References held on the module (0: not loaded).
int32_t SoundOpenALModuleReferences();

// One OpenAL source and the buffer ids it cycles through (one per block).
struct SoundOpenALSource {
    bool inUse;
    ALuint id;
    ALuint* buffers;
};

// The reverb through OpenAL's effects extension, on a device that has it but no EAX
// (OpenAL Soft): one auxiliary effect slot per reverb instance, loaded from one EAX
// reverb effect, and one low-pass filter whose settings a source copies when it is
// attached. The mix sources send to no slot: the engine's mix carries its own reverb.
inline constexpr int32_t SOUND_OPENAL_EFX_SLOTS = 4;
struct SoundOpenALEfx {
    bool on;
    int32_t sends;  // auxiliary sends per source
    SndEfxApi api;
    ALuint effect;
    ALuint slots[SOUND_OPENAL_EFX_SLOTS];
    ALuint filter;
};

class SoundOutputOpenAL : public SoundOutputTimed {
public:
    bool m_initialised = false;
    bool m_libraryLoaded = false;
    bool m_listed = false;
    bool m_reverbSourcesSilenced = false;
    SoundOpenALFunctions m_al = {};
    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    int32_t m_driverCount = 0;
    char* m_driverNames[SOUND_OPENAL_MAX_DRIVERS] = {};
    int32_t m_blockCount = 0;
    uint32_t m_blockLength = 0;
    uint32_t m_blockBytes = 0;  // block length x 2 x output channels
    uint32_t m_playCursor = 0;  // samples
    uint8_t* m_ring = nullptr;  // block bytes x block count
    int32_t m_hardwareChannels = 0;
    SoundOpenALSource* m_sources = nullptr;
    int32_t m_sourceCount = 0;  // sources created
    int32_t m_firstMixSource = 0;
    int32_t m_rate = SOUND_OPENAL_RATE;
    int32_t m_format = 2;
    ALenum m_mixFormat = 0;  // the multichannel buffer format
    int32_t m_sourceLimit = 0;
    int32_t m_outputChannels = 0;
    int32_t m_eaxLevel = SOUND_EAX_NONE;
    void* m_eaxSet = nullptr;
    void* m_eaxGet = nullptr;
    void* m_eaxSetBufferMode = nullptr;
    void* m_eaxGetBufferMode = nullptr;
    SoundOpenALEfx m_efx = {};
    // The voices, one per hardware source, in the output's channel pool.
    SoundChannelOpenAL* m_channels = nullptr;
    int32_t m_channelCount = 0;
    int32_t m_refillNext = 0;  // the voice the next after-mix refill starts with
};

// The output's reverb entry: the first call silences the room of the mix sources; then
// by EAX level the listener (EAX 2, 3) or an effect slot (EAX 4, 5) takes the record.
// Without EAX, the EFX slot of the record's instance takes it.
SoundResult SoundOpenALSetReverb(SoundOutputOpenAL* output, const SoundReverbProperties* properties);

// The output's callbacks, also reached directly by tests.
SoundResult SoundOutputOpenALGetPosition(SoundOutputState* state, uint32_t* samples);
SoundResult SoundOutputOpenALLock(SoundOutputState* state, uint32_t offset, uint32_t length, void** ptr1, void** ptr2,
                                  uint32_t* len1, uint32_t* len2);
SoundResult SoundOutputOpenALUnlock(SoundOutputState* state, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
