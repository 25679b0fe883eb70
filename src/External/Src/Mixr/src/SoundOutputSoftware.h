// The internal software output ("Mixr Software Output"): its channel pool holds the
// software voices, each feeding the master group's unit until it plays, and it makes
// the software samples whose data sits 16-byte aligned between overflow areas of four
// frames, so that interpolating kernels may read past either end.
#pragma once

#include "External/Src/Mixr/src/SoundOutput.h"

class SoundChannelSoftware;
class SoundSample;
struct SoundChannelGroup;
struct SoundCodecWaveFormat;

inline constexpr int32_t SOUND_OUTPUT_TYPE_SOFTWARE = -2;

class SoundOutputSoftware : public SoundOutput {
public:
    SoundChannelSoftware* m_channels = nullptr;  // one block of m_channelCount voices
    int32_t m_channelCount = 0;
    SoundChannelGroup* m_musicGroup = nullptr;  // the group named "music", when there is one
};

// The output's description record.
const SoundOutputDescription* SoundOutputSoftwareDescription();
// Builds the output for a system (null out on no memory).
SoundResult SoundOutputSoftwareCreate(SoundSystem* system, SoundOutputSoftware** output);
// n software voices in one pool (2D and 3D); 0 makes none.
SoundResult SoundOutputSoftwareInit(SoundOutputSoftware* output, int32_t count);
// Releases the pool (closing every voice), the voices and the object.
SoundResult SoundOutputSoftwareClose(SoundOutputSoftware* output);
// A software sample for a wave format (format 0 or PCM 1..5) or none; with
// SOUND_MODE_OPEN_MEMORY_POINT the caller's memory is used and nothing is allocated.
// *sample may name an existing sample to fill.
SoundResult SoundOutputSoftwareCreateSample(SoundOutputSoftware* output, uint32_t mode,
                                            const SoundCodecWaveFormat* format, SoundSample** sample);
