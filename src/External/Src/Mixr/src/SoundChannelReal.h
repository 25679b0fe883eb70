// The base of every voice that plays or emulates a sound: software, emulated and
// hardware voices and stream channels. A virtual channel drives its voices through
// these operations; the base keeps the per-voice state (sound or DSP source, mode,
// loop points, position, flags) and suits a voice that knows only volume and pan:
// speaker mixes and level matrices reduce to one volume and one pan.
#pragma once

#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

class SoundSystem;
class SoundOutput;
class SoundClip;
class SoundDspUnit;
struct SoundChannel;
struct SoundChannelPool;
struct SoundReverbChannelProperties;
struct SoundChannelGroup;

enum SoundChannelRealFlag : uint32_t {
    SOUND_REAL_PLAYING = 0x10,
    SOUND_REAL_PAUSED = 0x20,
    SOUND_REAL_STARTED = 0x40,
    SOUND_REAL_STOPPED = 0x80,
    SOUND_REAL_TAKEN = 0x100,
    SOUND_REAL_NO_REVERB = 0x800,
    SOUND_REAL_RESERVED = 0x1000,
};

// Position units a voice understands; the sequence units count within or across the
// sound's sequence parts.
enum SoundChannelTimeUnit : uint32_t {
    SOUND_CHANNEL_UNIT_MS = 1,
    SOUND_CHANNEL_UNIT_PCM = 2,
    SOUND_CHANNEL_UNIT_PCMBYTES = 4,
    SOUND_CHANNEL_UNIT_SUB_MS = 0x10000,
    SOUND_CHANNEL_UNIT_SUB_PCM = 0x20000,
    SOUND_CHANNEL_UNIT_SUB_PCMBYTES = 0x40000,
    SOUND_CHANNEL_UNIT_SUB_INDEX = 0x80000,
    SOUND_CHANNEL_UNIT_SEQUENCE_INDEX = 0x100000,
    SOUND_CHANNEL_UNIT_BUFFERED = 0x10000000,  // ignored by the base
};

class SoundChannelReal {
public:
    SoundChannelReal() = default;
    virtual ~SoundChannelReal() = default;
    SoundChannelReal(const SoundChannelReal&) = delete;
    SoundChannelReal& operator=(const SoundChannelReal&) = delete;

    virtual SoundResult Init(int32_t index, SoundSystem* system, SoundOutput* output, SoundDspUnit* target);
    virtual SoundResult Update3d() { return SOUND_OK; }
    virtual bool Query() { return false; }
    virtual SoundResult SetChannelGroup(SoundChannelGroup*, SoundChannelGroup*) { return SOUND_OK; }
    virtual SoundResult Close();
    virtual SoundResult PlayDsp(SoundDspUnit* unit);
    virtual SoundResult SetupForSound();
    virtual SoundResult Start() { return SOUND_OK; }
    virtual SoundResult Update(uint32_t) { return SOUND_OK; }
    virtual SoundResult Spare() { return SOUND_OK; }
    virtual SoundResult Stop(bool reset, bool passThrough);
    virtual SoundResult StopInternal(bool reset, bool passThrough);
    virtual SoundResult SetPaused(bool paused);
    virtual SoundResult GetPaused(bool* paused);
    virtual SoundResult SetVolume(float) { return SOUND_OK; }
    virtual SoundResult SetFrequency(float) { return SOUND_OK; }
    virtual SoundResult SetPan(float, float) { return SOUND_OK; }
    virtual SoundResult SetDelay() { return SOUND_OK; }
    // Levels of FL, FR, C, LFE, BL, BR, SL, SR.
    virtual SoundResult SetSpeakerMix(const float levels[8]);
    virtual SoundResult SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count);
    virtual SoundResult SetVolumeWithLevels(float volume);
    virtual SoundResult SetPosition(uint32_t position, uint32_t unit);
    virtual SoundResult GetPosition(uint32_t* position, uint32_t unit);
    virtual SoundResult SetLoopPoints(uint32_t start, uint32_t length);
    virtual SoundResult SetLoopCount(int32_t count);
    virtual SoundResult Set3dAttributes() { return SOUND_OK; }
    virtual SoundResult Set3dMinMaxDistance() { return SOUND_OK; }
    virtual SoundResult Set3dOcclusion(float direct, float reverb);
    virtual SoundResult SetReverbProperties(const SoundReverbChannelProperties* properties);
    virtual SoundResult GetReverbProperties(SoundReverbChannelProperties* properties);
    virtual SoundResult IsPlaying(bool* playing);
    virtual SoundResult IsVirtual(bool* isVirtual);
    virtual SoundResult GetSpectrum() { return SOUND_ERR_NEEDS_SOFTWARE; }
    virtual SoundResult GetWaveData(float*, int32_t, int32_t) { return SOUND_ERR_NEEDS_SOFTWARE; }
    virtual SoundResult GetDspHead(SoundDspUnit** head);
    virtual SoundResult SetMode(uint32_t mode);

    SoundSystem* m_system = nullptr;
    int32_t m_initialised = 0;
    int32_t m_subIndex = 0;  // index among the virtual channel's voices
    SoundChannelPool* m_pool = nullptr;
    SoundChannel* m_channel = nullptr;
    SoundOutput* m_output = nullptr;
    SoundClip* m_sound = nullptr;
    SoundDspUnit* m_dspSource = nullptr;
    uint32_t m_mode = 0;
    uint32_t m_flags = 0;
    int32_t m_poolIndex = 0;
    uint32_t m_position = 0;
    int32_t m_direction = 0;
    int32_t m_loopCount = -1;
    uint32_t m_loopStart = 0;
    uint32_t m_loopLength = 0;
    uint32_t m_length = 0;
    float m_maxFrequency = static_cast<float>(SOUND_FREQUENCY_MAX);
    float m_minFrequency = static_cast<float>(SOUND_FREQUENCY_MIN);
    int32_t m_subSound = 0;  // current entry of the sound's sequence
    uint8_t m_subclassArea[64] = {};
};

// The channel count of what the voice plays: the current part of a sequence, the
// sound, a DSP source, or 0 without either.
int32_t SoundChannelRealSourceChannels(const SoundChannelReal* channel);
// The reverb instance that a channel's send properties address (flags 0x10, 0x20,
// 0x40: 1, 2, 3; else 0).
int32_t SoundChannelRealReverbInstance(uint32_t flags);
