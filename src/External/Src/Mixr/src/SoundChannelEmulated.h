// The emulated output and its voices. An emulated voice plays nothing but moves its
// position with elapsed time as a real voice would, follows loops and stops at the
// end, so that a channel that lost its real voice keeps its timing and resumes at the
// right place. Each keeps a head unit in its group so effects on the channel have a
// place in the graph (none without the software mixer).
#pragma once

#include "External/Src/Mixr/src/SoundChannelReal.h"
#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundOutput.h"

class SoundChannelEmulated : public SoundChannelReal {
public:
    SoundResult Init(int32_t index, SoundSystem* system, SoundOutput* output, SoundDspUnit* target) override;
    SoundResult SetChannelGroup(SoundChannelGroup* old, SoundChannelGroup* group) override;
    SoundResult Close() override;
    SoundResult SetupForSound() override;
    // Advances the position by elapsedMs.
    SoundResult Update(uint32_t elapsedMs) override;
    SoundResult Stop(bool reset, bool passThrough) override;
    SoundResult StopInternal(bool reset, bool passThrough) override;
    SoundResult SetSpeakerLevels(int32_t, const float*, int32_t) override { return SOUND_OK; }
    SoundResult IsVirtual(bool* isVirtual) override;
    SoundResult GetDspHead(SoundDspUnit** head) override;

    SoundDspFilter m_headUnit;
    SoundDspUnit* m_head = nullptr;
};

class SoundOutputEmulated : public SoundOutput {
public:
    SoundChannelEmulated* m_channels = nullptr;
    int32_t m_channelCount = 0;
};

// An output with an empty description (null out on no memory).
SoundResult SoundOutputEmulatedCreate(SoundSystem* system, SoundOutputEmulated** output);
// n emulated voices in one pool without DSP target; 0 makes none.
SoundResult SoundOutputEmulatedInit(SoundOutputEmulated* output, int32_t count);
// Releases the pool (closing every voice), the voices and the object.
SoundResult SoundOutputEmulatedClose(SoundOutputEmulated* output);
