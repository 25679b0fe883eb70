// An output's fixed set of real channels. Allocation takes the lowest-numbered idle
// channels and never steals: with too few idle channels it fails and leaves nothing
// taken, and the system decides which virtual channel gives its voice up.
#pragma once

#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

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
