// The software output's voice: a small chain of units that ends in its channel group's
// unit. A sound plays through the embedded wave table, a DSP unit through a resampler
// taken at play; an optional low-pass sits before the embedded head, and the head's
// connection to the group carries every level of the voice. Reverb sends leave from
// the head (init flag 0x40) or from the source. Graph changes are queued, so a stop or
// a new play never tears a mix block.
#pragma once

#include "External/Src/Mixr/src/SoundChannelReal.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspWaveTable.h"

class SoundDspResampler;
class SoundDspCodec;
class SoundReverb;

// A real channel that knows its bearing around the listener.
class SoundChannelSoftwareBase : public SoundChannelReal {
public:
    float m_angle3d = 0.0f;  // around the listener, degrees
};

class SoundChannelSoftware : public SoundChannelSoftwareBase {
public:
    // target is the unit whose channel count and format the wave table takes and
    // whose default frequency is its output rate (the master group's unit).
    SoundResult Init(int32_t index, SoundSystem* system, SoundOutput* output, SoundDspUnit* target) override;
    SoundResult Close() override;
    SoundResult SetupForSound() override;
    SoundResult PlayDsp(SoundDspUnit* unit) override;
    SoundResult Start() override;
    SoundResult Stop(bool reset, bool passThrough) override;
    SoundResult StopInternal(bool reset, bool passThrough) override;
    SoundResult SetPaused(bool paused) override;
    SoundResult SetPosition(uint32_t position, uint32_t unit) override;
    SoundResult GetPosition(uint32_t* position, uint32_t unit) override;
    SoundResult SetLoopPoints(uint32_t start, uint32_t length) override;
    SoundResult SetDelay() override;
    SoundResult IsPlaying(bool* playing) override;
    SoundResult GetWaveData(float* values, int32_t count, int32_t channelOffset) override;
    SoundResult GetDspHead(SoundDspUnit** head) override;
    SoundResult SetChannelGroup(SoundChannelGroup* old, SoundChannelGroup* group) override;

    // Stops with the head marked finished under the graph lock when lockGraph is set.
    SoundResult StopEx(bool reset, bool passThrough, bool lockGraph);
    // Connects the send source to every reverb unit of the system.
    SoundResult ConnectReverbs();

    // ---- Levels, reverb sends and 3D panning (first voice only; others answer 0) ----
    // Everything heard of the voice is the head connection's volume and levels and the
    // send volumes of its reverb connections; these compute them from the virtual
    // channel's state, its groups and the 3D results.
    SoundResult SetVolume(float volume) override;
    SoundResult SetFrequency(float frequency) override;
    SoundResult SetPan(float pan, float frontBack) override;
    SoundResult SetSpeakerMix(const float levels[8]) override;
    SoundResult SetSpeakerLevels(int32_t speaker, const float* levels, int32_t count) override;
    SoundResult Set3dOcclusion(float direct, float reverb) override;
    SoundResult SetReverbProperties(const SoundReverbChannelProperties* properties) override;
    SoundResult GetReverbProperties(SoundReverbChannelProperties* properties) override;
    // Turns the position around the first listener into speaker levels; 39 when the
    // listener's vectors are not of unit length.
    SoundResult Update3d() override;
    // The head connection's volume and the low-pass for volume v.
    SoundResult UpdateVolume(float volume);
    // The send volumes of reverb's instances for this channel at volume v.
    SoundResult UpdateReverbSends(SoundReverb* reverb, float volume);
    // Connects the send source (chosen now when there is none) to one reverb instance.
    SoundResult ConnectReverb(SoundReverb* reverb, int32_t instance);

    SoundDspUnit* m_head = nullptr;
    SoundDspFilter m_headUnit;
    SoundDspWaveTable* m_waveTable = nullptr;
    SoundDspWaveTable m_waveTableUnit;
    SoundDspResampler* m_resampler = nullptr;
    SoundDspUnit* m_lowpass = nullptr;
    SoundDspUnit* m_sendSource = nullptr;
    SoundDspCodec* m_codec = nullptr;  // no codec units in this system
    SoundDspConnection* m_headConnection = nullptr;

private:
    // This voice's number in the reverbs' send tables (its virtual channel's index).
    int32_t ChannelNumber() const;
    // The group unit this voice feeds (its channel's group, else the master group).
    SoundDspUnit* GroupUnit() const;
};
