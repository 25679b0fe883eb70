// An output's fixed set of real channels. Allocation takes the lowest-numbered idle
// channels and never steals: with too few idle channels it fails and leaves nothing
// taken, and the system decides which virtual channel gives its voice up.
#pragma once

#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>
#include <new>

class SoundSystem;
class SoundOutput;
class SoundChannelReal;
class SoundDspUnit;

struct SoundChannelPool {
    int32_t count = 0;
    int32_t playingCount = 0;  // voices set up to play
    SoundSystem* system = nullptr;
    SoundOutput* output = nullptr;
    SoundChannelReal** channels = nullptr;  // owned; the channel objects are the output's
};

// A pool of count empty slots (out null on failure).
SoundResult SoundChannelPoolInit(SoundChannelPool** pool, SoundSystem* system, SoundOutput* output, int32_t count);
// Puts a channel in slot index and runs its Init.
SoundResult SoundChannelPoolSetChannel(SoundChannelPool* pool, int32_t index, SoundChannelReal* channel,
                                       SoundDspUnit* target);
SoundResult SoundChannelPoolGetChannel(SoundChannelPool* pool, int32_t index, SoundChannelReal** channel);
SoundResult SoundChannelPoolGetCount(SoundChannelPool* pool, int32_t* count);
SoundResult SoundChannelPoolGetPlayingCount(SoundChannelPool* pool, int32_t* count);
// Takes wanted idle channels into channels (index -1), or channel index whatever it
// does; CHANNEL_ALLOC with *found set and nothing taken when short.
SoundResult SoundChannelPoolAllocate(SoundChannelPool* pool, SoundChannelReal** channels, int32_t index,
                                     int32_t wanted, int32_t* found, bool allowReserved);
// Closes every channel, frees the array and the pool.
SoundResult SoundChannelPoolRelease(SoundChannelPool* pool);

// An output's own block of count voices of type Channel, all in one pool used for 2D and 3D,
// each voice's head connected to target (may be null). Output holds m_system, m_pool2d,
// m_pool3d, m_channels and m_channelCount.
template <class Channel, class Output>
SoundResult SoundChannelPoolInitVoices(Output* output, int32_t count, SoundDspUnit* target) {
    SoundSystem* s = output->m_system;
    if (!s)
        return SOUND_ERR_UNINITIALIZED;
    if (count <= 0)
        return SOUND_OK;
    SoundChannelPool* pool = nullptr;
    SoundResult result = SoundChannelPoolInit(&pool, s, output, count);
    if (result != SOUND_OK)
        return result == SOUND_ERR_INVALID_PARAM ? SOUND_ERR_MEMORY : result;
    output->m_pool2d = output->m_pool3d = pool;
    void* block = SOUND_ALLOC_ZERO(static_cast<uint32_t>(sizeof(Channel) * count));
    if (!block)
        return SOUND_ERR_MEMORY;
    output->m_channels = static_cast<Channel*>(block);
    output->m_channelCount = count;
    for (int32_t i = 0; i < count; ++i)
        new (&output->m_channels[i]) Channel;
    for (int32_t i = 0; i < count; ++i)
        if ((result = SoundChannelPoolSetChannel(pool, i, &output->m_channels[i], target)) != SOUND_OK)
            return result;
    return SOUND_OK;
}

// Releases the pool and the voices of SoundChannelPoolInitVoices; the pool release's result.
template <class Channel, class Output>
SoundResult SoundChannelPoolCloseVoices(Output* output) {
    SoundResult result = SOUND_OK;
    if (output->m_pool2d)
        result = SoundChannelPoolRelease(output->m_pool2d);
    output->m_pool2d = output->m_pool3d = nullptr;
    if (output->m_channels) {
        for (int32_t i = 0; i < output->m_channelCount; ++i)
            output->m_channels[i].~Channel();
        SOUND_FREE(output->m_channels);
    }
    output->m_channels = nullptr;
    return result;
}
