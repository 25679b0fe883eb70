/*
 * Resolves what the game holds into engine objects and refuses the call when that fails. Sound
 * pointers for locking go through SoundValidate, system pointers through SoundSystemValidate and
 * 32-bit channel handles through SoundChannelFromHandle; a failed check's result goes straight
 * back and the object is not called. SoundRelease tests only for null. SoundSystemGetChannel
 * builds a channel handle from a system index and a channel index, and no state is kept here
 * between calls.
 */
#include "External/Src/Mixr/src/SoundApi.h"

#include "External/Src/Mixr/src/SoundChannel.h"
#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundSystem.h"

SoundResult SoundSystemCheckHandle(SoundSystem* system) {
    // The resolved pointer is dropped, since only the result of the check matters here.
    SoundSystem* listed = nullptr;
    return SoundSystemValidate(system, &listed);
}

SoundResult SoundRelease(SoundClip* sound) {
    // Only null is turned away before the member call, so the pointer must still name a live clip.
    if (!sound)
        return SOUND_ERR_INVALID_HANDLE;
    return sound->Release(true);
}

SoundResult SoundLock(SoundClip* handle, uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                      uint32_t* len2) {
    SoundClip* sound = nullptr;
    SoundResult result = SoundValidate(handle, &sound);
    if (result != SOUND_OK)
        return result;
    // Read only after validation, since the state lives in the clip. Any state but READY is
    // refused, because the loader thread may still be working on the data.
    if (sound->m_loadState != SOUND_OPENSTATE_READY)
        return SOUND_ERR_NOT_READY;
    return sound->Lock(offset, length, ptr1, ptr2, len1, len2);
}

SoundResult SoundUnlock(SoundClip* handle, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2) {
    SoundClip* sound = nullptr;
    SoundResult result = SoundValidate(handle, &sound);
    if (result != SOUND_OK)
        return result;
    if (sound->m_loadState != SOUND_OPENSTATE_READY)
        return SOUND_ERR_NOT_READY;
    return sound->Unlock(ptr1, ptr2, len1, len2);
}

SoundResult SoundSystemGetChannel(SoundSystem* handle, int32_t index, uint32_t* channel) {
    SoundSystem* system = nullptr;
    SoundResult result = SoundSystemValidate(handle, &system);
    if (result != SOUND_OK)
        return result;
    // Valid indexes run from 0 to m_numChannels - 1: with 32 channels, 31 passes and 32 is
    // refused.
    if (!channel || index < 0 || index >= system->m_numChannels)
        return SOUND_ERR_INVALID_PARAM;
    *channel = SoundChannelHandleMake(static_cast<uint32_t>(system->m_index), static_cast<uint32_t>(index), 0);
    return SOUND_OK;
}

// The channel a handle names, or the check's failure.
#define SOUND_CHANNEL_ENTRY(handle, call)                               \
    SoundChannel* channel = nullptr;                                    \
    SoundResult result = SoundChannelFromHandle(handle, &channel);      \
    if (result != SOUND_OK)                                             \
        return result;                                                  \
    return channel->call

// The macro declares locals and returns, so it has to be the whole body of a function that uses
// it.
SoundResult SoundChannelStop(uint32_t handle) { SOUND_CHANNEL_ENTRY(handle, Stop()); }
SoundResult SoundChannelSetPaused(uint32_t handle, bool paused) { SOUND_CHANNEL_ENTRY(handle, SetPaused(paused)); }
SoundResult SoundChannelSetVolume(uint32_t handle, float volume) { SOUND_CHANNEL_ENTRY(handle, SetVolume(volume, false)); }
SoundResult SoundChannelSetFrequency(uint32_t handle, float frequency) {
    SOUND_CHANNEL_ENTRY(handle, SetFrequency(frequency));
}
SoundResult SoundChannelSetPan(uint32_t handle, float pan) { SOUND_CHANNEL_ENTRY(handle, SetPan(pan, true)); }
SoundResult SoundChannelSet3dAttributes(uint32_t handle, const SoundVector* position, const SoundVector* velocity) {
    SOUND_CHANNEL_ENTRY(handle, Set3dAttributes(position, velocity));
}
SoundResult SoundChannelSet3dMinMaxDistance(uint32_t handle, float minDistance, float maxDistance) {
    SOUND_CHANNEL_ENTRY(handle, Set3dMinMaxDistance(minDistance, maxDistance));
}
SoundResult SoundChannelSetLoopCount(uint32_t handle, int32_t count) { SOUND_CHANNEL_ENTRY(handle, SetLoopCount(count)); }

SoundResult SoundChannelGetPosition(uint32_t handle, uint32_t* position, uint32_t unit) {
    SoundChannel* channel = nullptr;
    SoundResult result = SoundChannelFromHandle(handle, &channel);
    // Written out instead of using the macro, which would return on a bad handle before the output
    // could be set.
    if (result != SOUND_OK) {
        if (position)
            *position = 0;
        return result;
    }
    return channel->GetPosition(position, unit);
}

SoundResult SoundChannelIsPlaying(uint32_t handle, bool* playing) {
    SoundChannel* channel = nullptr;
    SoundResult result = SoundChannelFromHandle(handle, &channel);
    // A caller that polls this and ignores the result still sees a dead handle as stopped.
    if (result != SOUND_OK) {
        if (playing)
            *playing = false;
        return result;
    }
    return channel->IsPlaying(playing);
}

#undef SOUND_CHANNEL_ENTRY
