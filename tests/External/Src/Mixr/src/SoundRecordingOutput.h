// A test output whose voices record every call that reaches them, in order, across all
// voices. Attached to a system after init it becomes the system output's 2D and 3D pool
// and gains a create-sample callback, so sounds with SOUND_MODE_HARDWARE play on its
// voices; software sounds still take software voices, and the emulated ones stay.
// Level calls (volume, frequency, pan, speaker mix and levels, 3D) are only recorded;
// the others also run the base voice so positions, loops and flags behave.
#pragma once

#include "External/Src/Mixr/src/SoundChannelReal.h"
#include "External/Src/Mixr/src/SoundOutput.h"
#include "External/Src/Mixr/src/SoundSample.h"

#include <deque>
#include <string>
#include <vector>

class SoundRecordingOutput;

struct SoundVoiceCall {
    int32_t voice;  // pool index
    std::string op;
    std::vector<float> args;
};

class SoundRecordingVoice : public SoundChannelReal {
public:
    SoundResult Update3d() override;
    SoundResult SetChannelGroup(SoundChannelGroup* old, SoundChannelGroup* group) override;
    SoundResult PlayDsp(SoundDspUnit* unit) override;
    SoundResult SetupForSound() override;
    SoundResult Start() override;
    SoundResult Update(uint32_t elapsedMs) override;
    SoundResult Stop(bool reset, bool passThrough) override;
    SoundResult SetPaused(bool paused) override;
    SoundResult SetVolume(float volume) override;
    SoundResult SetFrequency(float frequency) override;
    SoundResult SetPan(float pan, float frontBack) override;
    SoundResult SetDelay() override;
    SoundResult SetSpeakerMix(const float levels[8]) override;
    SoundResult SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) override;
    SoundResult SetVolumeWithLevels(float volume) override;
    SoundResult SetPosition(uint32_t position, uint32_t unit) override;
    SoundResult SetLoopPoints(uint32_t start, uint32_t length) override;
    SoundResult SetLoopCount(int32_t count) override;
    SoundResult Set3dAttributes() override;
    SoundResult Set3dMinMaxDistance() override;
    SoundResult Set3dOcclusion(float direct, float reverb) override;
    SoundResult SetReverbProperties(const SoundReverbChannelProperties* properties) override;
    SoundResult SetMode(uint32_t mode) override;

    // Makes the voice report that its sound ended.
    void End() { m_flags &= ~(SOUND_REAL_PLAYING | SOUND_REAL_STARTED); }

    SoundRecordingOutput* m_recorder = nullptr;

private:
    void Record(const char* op, std::vector<float> args = {});
};

class SoundRecordingOutput {
public:
    explicit SoundRecordingOutput(int32_t count);
    ~SoundRecordingOutput();
    SoundRecordingOutput(const SoundRecordingOutput&) = delete;
    SoundRecordingOutput& operator=(const SoundRecordingOutput&) = delete;

    // Becomes the pools of system->m_output (after init); Detach gives them back.
    void Attach(SoundSystem* system);
    void Detach();

    // A 44100-frame sound of mode for the system attached; one of more than one channel
    // is a set of mono members, one voice each, as an output of mono voices makes it.
    // The recorder keeps it.
    SoundSample* Sound(uint32_t mode, int32_t channels);

    // The recorded calls named op (all when op is empty), and forgetting them.
    std::vector<SoundVoiceCall> Calls(const std::string& op = "") const;
    void Clear() { m_calls.clear(); }

    std::vector<SoundRecordingVoice> m_voices;
    std::vector<SoundVoiceCall> m_calls;
    SoundChannelPool* m_pool = nullptr;

private:
    std::deque<SoundSample> m_sounds;
    SoundSystem* m_system = nullptr;
    SoundOutput* m_output = nullptr;
    SoundChannelPool* m_savedPools[2] = {};
    decltype(SoundOutputDescription::createSample) m_savedCreate = nullptr;
};
