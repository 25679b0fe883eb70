// The engine's public entry points for sounds and channels: free functions that take
// a handle first, check it and forward to the object's operation. The system's entry
// points are the SoundSystem... functions themselves (SoundSystem.h, SoundCreate.h),
// which check their handle the same way. The caller serialises the calls: no entry
// point takes a lock of its own.
#pragma once

#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

class SoundClip;
class SoundSystem;
struct SoundVector;

// INVALID_HANDLE for a null handle; otherwise the sound's release, freeing it.
SoundResult SoundRelease(SoundClip* sound);
// Byte offsets into the sound's data; the second region is the wrapped part. NOT_READY
// while the sound is still being created.
SoundResult SoundLock(SoundClip* sound, uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                      uint32_t* len2);
SoundResult SoundUnlock(SoundClip* sound, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
// The generation-0 handle of a channel index: it names whatever plays there.
SoundResult SoundSystemGetChannel(SoundSystem* system, int32_t index, uint32_t* channel);
// Channel handles (SoundHandle.h): each forwards to the channel the handle names.
SoundResult SoundChannelStop(uint32_t channel);
SoundResult SoundChannelSetPaused(uint32_t channel, bool paused);
// Linear 0..1.
SoundResult SoundChannelSetVolume(uint32_t channel, float volume);
// Hz.
SoundResult SoundChannelSetFrequency(uint32_t channel, float frequency);
// -1..1.
SoundResult SoundChannelSetPan(uint32_t channel, float pan);
// *position is 0 when the handle fails.
SoundResult SoundChannelGetPosition(uint32_t channel, uint32_t* position, uint32_t unit);
// Each vector optional.
SoundResult SoundChannelSet3dAttributes(uint32_t channel, const SoundVector* position, const SoundVector* velocity);
SoundResult SoundChannelSet3dMinMaxDistance(uint32_t channel, float minDistance, float maxDistance);
// *playing is false when the handle fails.
SoundResult SoundChannelIsPlaying(uint32_t channel, bool* playing);
// -1 loops for ever.
SoundResult SoundChannelSetLoopCount(uint32_t channel, int32_t count);
// What the system entry points run first: SOUND_OK for a listed system.
SoundResult SoundSystemCheckHandle(SoundSystem* system);
