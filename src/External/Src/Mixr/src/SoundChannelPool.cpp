/*
 * Keeps an output's voices in numbered slots and lends out idle ones. A pool starts with empty
 * slots, SoundChannelPoolSetChannel fills them and initialises the voices, and
 * SoundChannelPoolAllocate then marks voices as in use through their m_flags, which is what later
 * searches read. No lock is taken here, and playingCount is reported but not changed by these
 * functions.
 */
#include "External/Src/Mixr/src/SoundChannelPool.h"

#include "External/Src/Mixr/src/SoundChannelReal.h"
#include "External/Src/Mixr/src/SoundMemory.h"

SoundResult SoundChannelPoolInit(SoundChannelPool** pool, SoundSystem* system, SoundOutput* output, int32_t count) {
    if (!pool)
        return SOUND_ERR_INVALID_PARAM;
    *pool = nullptr;
    if (count < 0)
        return SOUND_ERR_INVALID_PARAM;
    SoundChannelPool* made = SOUND_NEW(SoundChannelPool);
    if (!made)
        return SOUND_ERR_MEMORY;
    // Never a zero-byte request: an empty pool still has its (unused) array.
    made->channels = static_cast<SoundChannelReal**>(
        SOUND_ALLOC_ZERO(sizeof(SoundChannelReal*) * static_cast<uint32_t>(count > 0 ? count : 1)));
    // SoundChannelPoolInitVoices reports an INVALID_PARAM from this function as MEMORY.
    if (!made->channels) {
        SOUND_DELETE(made);
        return SOUND_ERR_INVALID_PARAM;
    }
    made->count = count;
    made->system = system;
    made->output = output;
    *pool = made;
    return SOUND_OK;
}

SoundResult SoundChannelPoolSetChannel(SoundChannelPool* pool, int32_t index, SoundChannelReal* channel,
                                       SoundDspUnit* target) {
    if (!pool || index < 0 || index >= pool->count || !channel)
        return SOUND_ERR_INVALID_PARAM;
    // The slot is filled before Init runs, so a voice whose Init fails is still closed by
    // SoundChannelPoolRelease.
    pool->channels[index] = channel;
    channel->m_pool = pool;
    return channel->Init(index, pool->system, pool->output, target);
}

// An empty slot gives null with SOUND_OK, so the result alone does not promise a channel.
SoundResult SoundChannelPoolGetChannel(SoundChannelPool* pool, int32_t index, SoundChannelReal** channel) {
    if (!pool || index < 0 || index >= pool->count || !channel)
        return SOUND_ERR_INVALID_PARAM;
    *channel = pool->channels[index];
    return SOUND_OK;
}

SoundResult SoundChannelPoolGetCount(SoundChannelPool* pool, int32_t* count) {
    if (!pool || !count)
        return SOUND_ERR_INVALID_PARAM;
    *count = pool->count;
    return SOUND_OK;
}

SoundResult SoundChannelPoolGetPlayingCount(SoundChannelPool* pool, int32_t* count) {
    if (!pool || !count)
        return SOUND_ERR_INVALID_PARAM;
    *count = pool->playingCount;
    return SOUND_OK;
}

SoundResult SoundChannelPoolAllocate(SoundChannelPool* pool, SoundChannelReal** channels, int32_t index,
                                     int32_t wanted, int32_t* found, bool allowReserved) {
    if (!channels) {
        if (found)
            *found = 0;
        return SOUND_ERR_INVALID_PARAM;
    }
    int32_t taken = 0;
    if (index == -1) {
        for (int32_t i = 0; i < pool->count && taken < wanted; ++i) {
            SoundChannelReal* c = pool->channels[i];
            // The flags are tested first; only a voice they show as idle is asked whether it still
            // plays.
            if (!c || (c->m_flags & (SOUND_REAL_PLAYING | SOUND_REAL_TAKEN)))
                continue;
            if ((c->m_flags & SOUND_REAL_RESERVED) && !allowReserved)
                continue;
            // Starts as true and a failed query skips the voice too, so a voice in an unknown
            // state is not lent out.
            bool playing = true;
            if (c->IsPlaying(&playing) != SOUND_OK || playing)
                continue;
            // Marked at once. A reserved voice that was allowed loses its reservation.
            c->m_flags = (c->m_flags | SOUND_REAL_PLAYING | SOUND_REAL_TAKEN) & ~(SOUND_REAL_STOPPED | SOUND_REAL_RESERVED);
            channels[taken++] = c;
        }
        if (taken == wanted) {
            if (found)
                *found = wanted;
            return SOUND_OK;
        }
    } else if (index >= 0 && index < pool->count && pool->channels[index]) {
        // A fixed index names one voice, so it cannot serve a request for several.
        if (wanted > 1)
            return SOUND_ERR_CHANNEL_ALLOC;
        SoundChannelReal* c = pool->channels[index];
        c->m_flags = (c->m_flags | SOUND_REAL_PLAYING | SOUND_REAL_TAKEN) & ~SOUND_REAL_STOPPED;
        channels[0] = c;
        if (found)
            *found = 1;
        return SOUND_OK;
    }
    // Too few were idle, so those marked above go back to stopped. With 4 wanted and 2 idle, both
    // are returned and *found is 2, which tells the caller how many there were.
    for (int32_t i = 0; i < taken; ++i)
        channels[i]->m_flags = (channels[i]->m_flags & ~(SOUND_REAL_PLAYING | SOUND_REAL_TAKEN)) | SOUND_REAL_STOPPED;
    if (found)
        *found = taken;
    return SOUND_ERR_CHANNEL_ALLOC;
}

SoundResult SoundChannelPoolRelease(SoundChannelPool* pool) {
    if (!pool)
        return SOUND_ERR_INVALID_PARAM;
    // Slots that were not filled are null and are skipped. Only the array and the pool are freed,
    // not the channel objects.
    for (int32_t i = 0; i < pool->count; ++i) {
        if (pool->channels[i])
            pool->channels[i]->Close();
    }
    SOUND_FREE(pool->channels);
    SOUND_DELETE(pool);
    return SOUND_OK;
}
