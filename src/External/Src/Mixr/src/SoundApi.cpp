#include "External/Src/Mixr/src/SoundApi.h"

#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundSystem.h"

SoundResult SoundSystemCheckHandle(SoundSystem* system) {
    SoundSystem* listed = nullptr;
    return SoundSystemValidate(system, &listed);
}

SoundResult SoundRelease(SoundClip* sound) {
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
    if (!channel || index < 0 || index >= system->m_numChannels)
        return SOUND_ERR_INVALID_PARAM;
    *channel = SoundChannelHandleMake(static_cast<uint32_t>(system->m_index), static_cast<uint32_t>(index), 0);
    return SOUND_OK;
}
