// The unit that plays a sound held in memory: it reads the sample data in place at a
// fractional position through the resampling kernels, follows its channel's loop mode,
// points and count, plays backwards for bidirectional loops, walks a sequence's
// sub-sounds and honours start and stop clocks. It finishes (SOUND_DSP_FLAG_FINISHED)
// when a sound without a loop ends.
#pragma once

#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundResample.h"

#include <cstdint>

class SoundClip;
class SoundChannelReal;

class SoundDspWaveTable : public SoundDspUnit {
public:
    SoundResult Setup(const SoundDspDescription* description) override;
    SoundResult Read(float* scratch, float** out, uint32_t* length, int32_t channels, int32_t* outChannels,
                     int32_t speakerMode) override;
    // Negative plays backwards; a bidirectional loop keeps its direction otherwise.
    SoundResult SetFrequency(float frequency);

    SoundFixed m_position = 0;  // frame of the whole sound (over every part of a sequence)
    SoundFixed m_speed = 0;     // always positive
    int32_t m_direction = 0;    // 0 forward, 1 backward
    float m_frequency = 0.0f;
    SoundChannelReal* m_channel = nullptr;
    SoundClip* m_sound = nullptr;
    uint64_t m_startClock = 0;
    uint64_t m_stopClock = 0;
};

// The wave-table unit's description ("Mixr WaveTable Unit").
SoundDspDescription SoundDspWaveTableDescription();
