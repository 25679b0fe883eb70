// The engine's global record, the list of live systems with their indexes, and the
// three handle kinds with their checks.
// - A system handle is the SoundSystem's address, valid while the system is listed.
// - A sound handle is the sound's address; only null is refused (its owner keeps it valid).
// - A channel handle packs the system index (bits 28..31), the channel index (16..27)
//   and a generation (0..15) that counts 1..65535 and wraps to 1; generation 0 names
//   whatever plays on that channel now.
// The list takes no lock: entry points are serialised by their caller.
#pragma once

#include "External/Src/Mixr/src/SoundList.h"
#include "External/Src/Mixr/src/SoundResult.h"

#include <atomic>
#include <cstdint>

class SoundSystem;
class SoundClip;
struct SoundChannel;
struct SoundCrit;

inline constexpr int32_t SOUND_MAX_SYSTEMS = 15;

// The engine-wide callback: told of events no caller waits for (kind, system, two
// objects); kind 3 is a refused connection that would have made a loop (the unit,
// the input).
using SoundGlobalCallback = SoundResult (*)(int32_t kind, SoundSystem* system, void* first, void* second);
inline constexpr int32_t SOUND_CALLBACK_DSP_LOOP = 3;

struct SoundGlobals {
    SoundListNode systemHead;           // live systems, newest first
    int32_t initialisedSystems = 0;     // systems whose init succeeded and that are not closed
    uint64_t updateClock = 0;           // elapsed ms in 32.32 fixed point: mixed blocks, or updates without a mixer
    uint32_t lastTimerMs = 0;           // the millisecond timer at that update
    std::atomic<bool> diskBusy{false};  // set by the file layer around disk reads
    SoundGlobalCallback callback = nullptr;
    SoundCrit* loaderCrit = nullptr;  // the non-blocking loader's list
    SoundListNode loaderList;         // pending non-blocking loads
};

// The global record, built on first use.
SoundGlobals* SoundGetGlobals();

// Creates a system with the lowest free index and lists it first. Null out:
// INVALID_PARAM; no memory or fifteen live systems: MEMORY with *system null.
SoundResult SoundSystemCreate(SoundSystem** system);
// Unlists and destroys a system, freeing its index.
SoundResult SoundSystemRelease(SoundSystem* system);

// The live system with that index; INVALID_PARAM (out null) when there is none.
SoundResult SoundSystemFindByIndex(int32_t index, SoundSystem** system);
// Null handle INVALID_HANDLE; null out INVALID_PARAM; unlisted INVALID_HANDLE.
SoundResult SoundSystemValidate(SoundSystem* handle, SoundSystem** system);
// Null out INVALID_PARAM; null handle INVALID_HANDLE.
SoundResult SoundValidate(SoundClip* handle, SoundClip** sound);

// Channel handle fields.
constexpr uint32_t SoundChannelHandleMake(uint32_t systemIndex, uint32_t channelIndex, uint32_t generation) {
    return (systemIndex << 28) | ((channelIndex & 0xFFF) << 16) | (generation & 0xFFFF);
}
constexpr uint32_t SoundChannelHandleSystem(uint32_t handle) {
    return handle >> 28;
}
constexpr uint32_t SoundChannelHandleIndex(uint32_t handle) {
    return (handle >> 16) & 0xFFF;
}
constexpr uint32_t SoundChannelHandleGeneration(uint32_t handle) {
    return handle & 0xFFFF;
}
// The generation after this one: 1..65535, wrapping from 65535 to 1.
constexpr uint32_t SoundChannelNextGeneration(uint32_t generation) {
    return generation >= 0xFFFF ? 1 : generation + 1;
}
// Whether a handle still names the channel whose current handle is current:
// SOUND_OK for generation 0 or the same handle; one generation behind
// INVALID_HANDLE; anything else (older, ahead) CHANNEL_STOLEN.
SoundResult SoundChannelCheckGeneration(uint32_t current, uint32_t handle);
// The channel a handle names; null out INVALID_PARAM, else the out value is cleared;
// no such system INVALID_HANDLE, system not initialised UNINITIALIZED, index
// beyond the channels INVALID_HANDLE, then the generation rule above.
SoundResult SoundChannelFromHandle(uint32_t handle, SoundChannel** channel);
