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

class SoundChannelSoftware : public SoundChannelReal {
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

    float m_angle3d = 0.0f;  // around the listener, degrees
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
    // The group unit this voice feeds (its channel's group, else the master group).
    SoundDspUnit* GroupUnit() const;
};
