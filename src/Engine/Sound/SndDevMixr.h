// The Mixr device: sound through the project's own mixer engine. The device owns one
// engine system; every device buffer is an engine sound, shared between duplicates,
// and the channel that plays it. On Linux the engine sends its mix to OpenAL (output
// type 8); the switches sndwinmm and sndasio keep the WinMM (7) and ASIO (10) outputs.
// When the chosen output does not come up (its server or device is absent) the others
// are tried in SND_MIXR_OUTPUT_ORDER, and the log says once which one plays.
// Policies:
// - The engine's entry points come as one table that the engine registers at start-up
//   (the engine sits above this layer); tests swap it. Without a table Init fails.
// - Every call into the engine is made under the device's one recursive lock: the
//   engine takes none of its own for these calls, and the interactive and decode
//   threads both use the device.
// - The device never raises its error flag.
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <cstdint>

class SoundSystem;
class SoundClip;

// What creation states beyond the data and the mode: a block of 16-bit PCM.
struct SndMixrSoundInfo {
    uint32_t length;  // bytes
    int32_t channels;
    int32_t defaultFrequency;
    int32_t format;  // 2: 16-bit PCM
};

// The engine's entry points the device uses; 0 is success.
struct SndMixrApi {
    int32_t (*systemCreate)(SoundSystem** system);
    int32_t (*systemRelease)(SoundSystem* system);
    int32_t (*setOutput)(SoundSystem* system, int32_t type);
    int32_t (*getOutput)(SoundSystem* system, int32_t* type);
    int32_t (*getNumDrivers)(SoundSystem* system, int32_t* count);
    int32_t (*getDriverInfo)(SoundSystem* system, int32_t index, char* name, int32_t capacity);
    // Each out may be null.
    int32_t (*getDriverCaps)(SoundSystem* system, int32_t index, uint32_t* caps, int32_t* minRate, int32_t* maxRate,
                             int32_t* speakerMode);
    int32_t (*setSoftwareChannels)(SoundSystem* system, int32_t count);
    int32_t (*setDspBufferSize)(SoundSystem* system, uint32_t length, int32_t count);
    int32_t (*setSpeakerMode)(SoundSystem* system, int32_t mode);
    int32_t (*init)(SoundSystem* system, int32_t channels, uint32_t flags, void* extra);
    int32_t (*getHardwareChannels)(SoundSystem* system, int32_t* count2d, int32_t* count3d, int32_t* total);
    int32_t (*update)(SoundSystem* system);
    int32_t (*set3dSettings)(SoundSystem* system, float doppler, float distanceFactor, float rolloff);
    int32_t (*set3dListenerAttributes)(SoundSystem* system, int32_t listener, const Coord3f* position,
                                       const Coord3f* velocity, const Coord3f* forward, const Coord3f* up);
    int32_t (*createSound)(SoundSystem* system, const void* data, uint32_t mode, const SndMixrSoundInfo* info,
                           SoundClip** sound);
    int32_t (*soundRelease)(SoundClip* sound);
    int32_t (*soundLock)(SoundClip* sound, uint32_t offset, uint32_t length, void** ptr1, void** ptr2, uint32_t* len1,
                         uint32_t* len2);
    int32_t (*soundUnlock)(SoundClip* sound, void* ptr1, void* ptr2, uint32_t len1, uint32_t len2);
    int32_t (*playSound)(SoundSystem* system, int32_t index, SoundClip* sound, bool paused, uint32_t* channel);
    int32_t (*channelStop)(uint32_t channel);
    int32_t (*channelSetPaused)(uint32_t channel, bool paused);
    int32_t (*channelSetVolume)(uint32_t channel, float volume);
    int32_t (*channelSetFrequency)(uint32_t channel, float frequency);
    int32_t (*channelSetPan)(uint32_t channel, float pan);
    int32_t (*channelSet3dAttributes)(uint32_t channel, const Coord3f* position, const Coord3f* velocity);
    int32_t (*channelSet3dMinMaxDistance)(uint32_t channel, float minDistance, float maxDistance);
    int32_t (*channelIsPlaying)(uint32_t channel, bool* playing);
    int32_t (*channelSetLoopCount)(uint32_t channel, int32_t count);
    int32_t (*channelGetPosition)(uint32_t channel, uint32_t* position, uint32_t unit);
};

// Output types the device passes.
inline constexpr int32_t SND_MIXR_OUTPUT_WINMM = 7;
inline constexpr int32_t SND_MIXR_OUTPUT_OPENAL = 8;
inline constexpr int32_t SND_MIXR_OUTPUT_WASAPI = 9;
inline constexpr int32_t SND_MIXR_OUTPUT_ASIO = 10;
// The outputs tried, in this order, when the chosen one does not come up.
inline constexpr int32_t SND_MIXR_OUTPUT_ORDER[] = {SND_MIXR_OUTPUT_WINMM, SND_MIXR_OUTPUT_WASAPI, SND_MIXR_OUTPUT_ASIO,
                                                    SND_MIXR_OUTPUT_OPENAL};
// The sound values of the start-up switches the device reads.
inline constexpr uint32_t SND_VALUE_SNDWINMM = 0x30311CD0;
inline constexpr uint32_t SND_VALUE_SNDASIO = 0x30027BEA;
inline constexpr uint32_t SND_VALUE_SNDFASTBUF = 0x636FFF0F;
// Streams start from a zeroed block of this many bytes (8 s of 44.1 kHz 16-bit stereo).
inline constexpr uint32_t SND_MIXR_SCRATCH_BYTES = 1411200;

// The Mixr device; it registers itself as preference SND_DEVICE_MIXR.
CSndDevice* MixrDevice();
// The engine's table; the engine sets it at start-up, tests swap it (null: none).
void MixrDeviceSetApi(const SndMixrApi* api);
const SndMixrApi* MixrDeviceGetApi();
