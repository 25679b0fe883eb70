/*
 * Adapts the engine's functions to the plain signatures the game's device expects and hands them
 * over during static initialisation. Each table entry is a captureless lambda that becomes a
 * function pointer, forwards its arguments and returns the engine's result as an int32_t. Two
 * kinds of data change shape on the way: the game's vectors are reinterpreted in place, and the
 * game's sound info is copied into the engine's larger block. The table is constant and lives as
 * long as the program, so the device can keep its address.
 */
#include "External/Src/Mixr/src/SoundApiTable.h"

#include "Engine/Sound/SndDevMixr.h"
#include "External/Src/Mixr/src/SoundApi.h"
#include "External/Src/Mixr/src/SoundCreate.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundSystem.h"

namespace {

// The game's vectors have the engine's layout.
static_assert(sizeof(Coord3f) == sizeof(SoundVector));

// Reinterprets the pointer without copying, so a null vector stays null and keeps its meaning of
// "not given". The assert above compares sizes only; the order and type of the components must be
// kept the same in both structs by hand.
const SoundVector* VectorOf(const Coord3f* v) {
    return reinterpret_cast<const SoundVector*>(v);
}

// The entries are matched to the fields of SndMixrApi by position alone. Insert or move one only
// together with its field: neighbours with the same signature, such as the volume, frequency and
// pan setters, would swap without a compile error.
constexpr SndMixrApi TABLE = {
    [](SoundSystem** s) -> int32_t { return SoundSystemCreate(s); },
    [](SoundSystem* s) -> int32_t { return SoundSystemRelease(s); },
    [](SoundSystem* s, int32_t type) -> int32_t { return SoundSystemSetOutput(s, type); },
    [](SoundSystem* s, int32_t* type) -> int32_t { return SoundSystemGetOutput(s, type); },
    [](SoundSystem* s, int32_t* count) -> int32_t { return SoundSystemGetNumDrivers(s, count); },
    [](SoundSystem* s, int32_t index, char* name, int32_t capacity) -> int32_t {
        // The device's signature has no counterpart for the last argument, so it is passed as
        // null.
        return SoundSystemGetDriverInfo(s, index, name, capacity, nullptr);
    },
    [](SoundSystem* s, int32_t index, uint32_t* caps, int32_t* minRate, int32_t* maxRate, int32_t* mode) -> int32_t {
        return SoundSystemGetDriverCaps(s, index, caps, minRate, maxRate, mode);
    },
    [](SoundSystem* s, int32_t count) -> int32_t { return SoundSystemSetSoftwareChannels(s, count); },
    [](SoundSystem* s, uint32_t length, int32_t count) -> int32_t {
        return SoundSystemSetDspBufferSize(s, length, count);
    },
    [](SoundSystem* s, int32_t mode) -> int32_t { return SoundSystemSetSpeakerMode(s, mode); },
    [](SoundSystem* s, int32_t channels, uint32_t flags, void* extra) -> int32_t {
        return SoundSystemInit(s, channels, flags, extra);
    },
    [](SoundSystem* s, int32_t* count2d, int32_t* count3d, int32_t* total) -> int32_t {
        return SoundSystemGetHardwareChannels(s, count2d, count3d, total);
    },
    [](SoundSystem* s) -> int32_t { return SoundSystemUpdate(s); },
    [](SoundSystem* s, float doppler, float distance, float rolloff) -> int32_t {
        return SoundSystemSet3dSettings(s, doppler, distance, rolloff);
    },
    [](SoundSystem* s, int32_t listener, const Coord3f* position, const Coord3f* velocity, const Coord3f* forward,
       const Coord3f* up) -> int32_t {
        return SoundSystemSet3dListenerAttributes(s, listener, VectorOf(position), VectorOf(velocity),
                                                  VectorOf(forward), VectorOf(up));
    },
    [](SoundSystem* s, const void* data, uint32_t mode, const SndMixrSoundInfo* info, SoundClip** sound) -> int32_t {
        // Zeroed first, so every field not copied below stays empty, including nonBlockCallback
        // and initialSoundGroup. A sound made through this table therefore has no load callback.
        // The block may live on the stack even for a non-blocking load, because
        // SoundAsyncCreateSound copies it into its record.
        SoundExInfo ex = {};
        ex.size = sizeof ex;
        // info is read without a test, so this entry needs a non-null info for every sound.
        ex.length = info->length;
        ex.channels = info->channels;
        ex.defaultFrequency = info->defaultFrequency;
        ex.format = info->format;
        return SoundSystemCreateSound(s, data, mode, &ex, sound);
    },
    [](SoundClip* sound) -> int32_t { return SoundRelease(sound); },
    [](SoundClip* sound, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1,
       uint32_t* l2) -> int32_t {
        return SoundLock(sound, offset, length, p1, p2, l1, l2);
    },
    [](SoundClip* sound, void* p1, void* p2, uint32_t l1, uint32_t l2) -> int32_t {
        return SoundUnlock(sound, p1, p2, l1, l2);
    },
    [](SoundSystem* s, int32_t index, SoundClip* sound, bool paused, uint32_t* channel) -> int32_t {
        return SoundSystemPlaySound(s, index, sound, paused, channel);
    },
    [](uint32_t channel) -> int32_t { return SoundChannelStop(channel); },
    [](uint32_t channel, bool paused) -> int32_t { return SoundChannelSetPaused(channel, paused); },
    [](uint32_t channel, float volume) -> int32_t { return SoundChannelSetVolume(channel, volume); },
    [](uint32_t channel, float frequency) -> int32_t { return SoundChannelSetFrequency(channel, frequency); },
    [](uint32_t channel, float pan) -> int32_t { return SoundChannelSetPan(channel, pan); },
    [](uint32_t channel, const Coord3f* position, const Coord3f* velocity) -> int32_t {
        return SoundChannelSet3dAttributes(channel, VectorOf(position), VectorOf(velocity));
    },
    [](uint32_t channel, float minDistance, float maxDistance) -> int32_t {
        return SoundChannelSet3dMinMaxDistance(channel, minDistance, maxDistance);
    },
    [](uint32_t channel, bool* playing) -> int32_t { return SoundChannelIsPlaying(channel, playing); },
    [](uint32_t channel, int32_t count) -> int32_t { return SoundChannelSetLoopCount(channel, count); },
    [](uint32_t channel, uint32_t* position, uint32_t unit) -> int32_t {
        return SoundChannelGetPosition(channel, position, unit);
    },
};

// The comma expression makes the call and then yields true, so the variable exists only to run the
// registration before main's work begins. The order of such initialisers across source files is
// not fixed, so MixrDeviceSetApi must not rely on another file's having run. TABLE itself is a
// compile-time constant and is ready by then.
[[maybe_unused]] const bool s_registered = (MixrDeviceSetApi(&TABLE), true);

}  // namespace

const SndMixrApi* SoundApiTable() {
    return &TABLE;
}
