// The OpenAL output's voices. A voice runs a private chain like a software voice (head,
// wave table or resampler, optional low-pass) but its head feeds no group: the voice
// reads the head itself a block at a time, splits the block into one mono 16-bit
// stream per channel and queues those on its own OpenAL sources, which do the
// positioning, distance and doppler. This is the class for devices without EAX.
#pragma once

#include "External/Src/Mixr/src/SoundChannelSoftware.h"
#include "External/Src/Mixr/src/SoundReverb.h"

#include <cstdint>

class SoundOutputOpenAL;
struct SoundOpenALSource;

inline constexpr int32_t SOUND_OPENAL_CHANNEL_SOURCES = 16;

class SoundChannelOpenAL : public SoundChannelSoftware {
public:
    SoundResult Init(int32_t index, SoundSystem* system, SoundOutput* output, SoundDspUnit* target) override;
    SoundResult Close() override;
    SoundResult PlayDsp(SoundDspUnit* unit) override;
    SoundResult SetupForSound() override;
    SoundResult Start() override;
    SoundResult Stop(bool reset, bool passThrough) override;
    SoundResult StopInternal(bool reset, bool passThrough) override;
    SoundResult SetPaused(bool paused) override;
    SoundResult SetVolume(float volume) override;
    SoundResult SetFrequency(float frequency) override;
    SoundResult SetPan(float pan, float frontBack) override;
    SoundResult SetSpeakerMix(const float levels[8]) override;
    SoundResult SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) override;
    SoundResult Set3dAttributes() override;
    SoundResult Set3dMinMaxDistance() override;
    SoundResult Set3dOcclusion(float direct, float reverb) override;
    SoundResult SetReverbProperties(const SoundReverbChannelProperties* properties) override;
    SoundResult GetReverbProperties(SoundReverbChannelProperties* properties) override;
    SoundResult Update3d() override { return SOUND_OK; }
    SoundResult SetChannelGroup(SoundChannelGroup*, SoundChannelGroup*) override { return SOUND_OK; }
    // Writes the reverb defaults to the sources; nothing without EAX.
    virtual SoundResult ResetReverbProperties() { return SOUND_OK; }

    // Queues the blocks the sources have played (every block on the first fill) and
    // restarts the sources when all of them had run dry.
    SoundResult Refill();

    SoundOutputOpenAL* m_openal = nullptr;
    int32_t m_sourceCount = 0;
    SoundOpenALSource* m_sources[SOUND_OPENAL_CHANNEL_SOURCES] = {};
    int16_t* m_block16 = nullptr;
    float* m_blockFloat = nullptr;
    bool m_firstFill = false;
    // The pause state as the refills see it: the virtual channel also writes the pause
    // flag, outside the lock the refills run under.
    bool m_refillPaused = false;
    // The send record an EFX voice last wrote: EFX gives nothing back to read.
    SoundReverbChannelProperties m_efxSend = {};

private:
    // Takes unused sources of the output for the sound's channels (at most the output's
    // speaker count).
    void TakeSources();
    // Stops the sources and gives them back.
    void ReleaseSources();
    // The head keeps feeding nothing but this voice's reads.
    void DetachHead();
    void SetSpeakerPositions();
};

// The voices of a device with EAX: a voice's reverb sends are the EAX properties of
// each of its sources (EAX 4 and 5: active effect slots too; EAX 5 also speaker levels).
class SoundChannelOpenALEax2 : public SoundChannelOpenAL {
public:
    SoundResult SetReverbProperties(const SoundReverbChannelProperties* properties) override;
    SoundResult GetReverbProperties(SoundReverbChannelProperties* properties) override;
    SoundResult ResetReverbProperties() override;
};
class SoundChannelOpenALEax3 : public SoundChannelOpenAL {
public:
    SoundResult SetReverbProperties(const SoundReverbChannelProperties* properties) override;
    SoundResult GetReverbProperties(SoundReverbChannelProperties* properties) override;
    SoundResult ResetReverbProperties() override;
};
class SoundChannelOpenALEax4 : public SoundChannelOpenAL {
public:
    SoundResult SetReverbProperties(const SoundReverbChannelProperties* properties) override;
    SoundResult GetReverbProperties(SoundReverbChannelProperties* properties) override;
    SoundResult ResetReverbProperties() override;
};
class SoundChannelOpenALEax5 : public SoundChannelOpenAL {
public:
    SoundResult SetReverbProperties(const SoundReverbChannelProperties* properties) override;
    SoundResult GetReverbProperties(SoundReverbChannelProperties* properties) override;
    SoundResult ResetReverbProperties() override;
    // Speaker levels of the sources, in millibels, after the 3D pan flag.
    SoundResult SetSpeakerMix(const float levels[8]) override;
    SoundResult SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) override;
};

// The voices of a device without EAX that has OpenAL's effects extension: a voice's
// reverb send is the direct and send filters and the auxiliary sends of its sources.
class SoundChannelOpenALEfx : public SoundChannelOpenAL {
public:
    SoundResult SetReverbProperties(const SoundReverbChannelProperties* properties) override;
    SoundResult GetReverbProperties(SoundReverbChannelProperties* properties) override;
    SoundResult ResetReverbProperties() override;
};

// Where a 2D voice's source index of count sources sits around the listener.
void SoundChannelOpenALSpeakerPosition(int32_t count, int32_t index, float position[3]);
// The share of the spread angle a source is turned by.
float SoundChannelOpenALSpreadFactor(int32_t count, int32_t index);
// The output's after-mix entry: refreshes one voice for every two, round robin.
SoundResult SoundOutputOpenALRefill(SoundOutputOpenAL* output);
