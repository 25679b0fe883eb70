// EAX as the engine's DirectSound and OpenAL outputs speak it: the property sets, the
// property numbers and the packed little-endian records the cards take, built from the
// engine's reverb records, and the effect slots the reverb instances and a voice's
// reverb sends map onto. A slot's reverb effect is loaded the first time the process
// uses that slot; the flags are process-wide (SoundEaxResetSlots starts them again).
#pragma once

#include "External/Src/Mixr/src/SoundReverb.h"
#include "Platform/DirectSound/DsApi.h"
#include "Platform/DirectSound/DsEax.h"

#include <cstdint>

// EAX levels.
enum SoundEaxLevel : int32_t {
    SOUND_EAX_NONE = 0,
    SOUND_EAX5 = 1,
    SOUND_EAX4 = 2,
    SOUND_EAX3 = 3,
    SOUND_EAX2 = 4,
};

// The property sets.
inline constexpr DsGuid SOUND_EAX2_LISTENER = DS_EAX2_LISTENER;
inline constexpr DsGuid SOUND_EAX2_BUFFER = DS_EAX2_BUFFER;
inline constexpr DsGuid SOUND_EAX3_LISTENER = DS_EAX3_LISTENER;
inline constexpr DsGuid SOUND_EAX3_BUFFER = DS_EAX3_BUFFER;
inline constexpr DsGuid SOUND_EAX4_CONTEXT = {
    0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}};
inline constexpr DsGuid SOUND_EAX4_SLOTS[4] = {
    {0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}},
    {0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}},
    {0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}},
    {0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}}};
inline constexpr DsGuid SOUND_EAX4_SOURCE = {
    0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}};
inline constexpr DsGuid SOUND_EAX_REVERB_EFFECT = {
    0x0CF95C8F, 0xA3CC, 0x4849, {0xB0, 0xB6, 0x83, 0x2E, 0xCC, 0x18, 0x22, 0xDF}};
inline constexpr DsGuid SOUND_EAX5_CONTEXT = {
    0x57E13437, 0xB932, 0x4AB2, {0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE}};
inline constexpr DsGuid SOUND_EAX5_SLOTS[4] = {
    {0x91F9590F, 0xC388, 0x407A, {0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC}},
    {0x8F5F7ACA, 0x9608, 0x4965, {0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE}},
    {0x3C0F5252, 0x9834, 0x46F0, {0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30}},
    {0xE2EB0EAA, 0xE806, 0x45E7, {0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3}}};
inline constexpr DsGuid SOUND_EAX5_SOURCE = {
    0x5EDF82F0, 0x24A7, 0x4F38, {0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1}};
inline constexpr DsGuid SOUND_EAX_NONE_GUID = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Property numbers.
enum : uint32_t {
    SOUND_EAX_ALL_PARAMETERS = 1,
    SOUND_EAX2_LISTENER_ROOM = 2,
    SOUND_EAX3_LISTENER_ROOM = 5,  // also an effect slot's reverb room
    SOUND_EAX2_BUFFER_ROOM = 4,
    SOUND_EAX3_BUFFER_ROOM = 7,  // also an EAX 4 or 5 source's
    SOUND_EAX_SOURCE_FLAGS = 22,
    SOUND_EAX_SOURCE_ACTIVE_SLOTS = 27,
    SOUND_EAX_SOURCE_SPEAKER_LEVELS = 29,
    SOUND_EAX_SLOT_ALL = 0x10001,
    SOUND_EAX_SLOT_LOADED_EFFECT = 0x10002,
    SOUND_EAX_SLOT_LOCK = 0x10004,
    SOUND_EAX5_CONTEXT_SPEAKER_CONFIG = 7,
    SOUND_EAX5_CONTEXT_SESSION = 8,
};

// The reverb-send bits of a channel record naming instances 0..3.
inline constexpr uint32_t SOUND_EAX_INSTANCE_BITS = 0x8 | 0x10 | 0x20 | 0x40;

#pragma pack(push, 1)
// The EAX 3 buffer and EAX 4 source record: the engine's channel record as it stands.
using SoundEax3Buffer = SoundReverbChannelProperties;

struct SoundEax5Source {
    SoundReverbChannelProperties channel;
    float macroFxFactor;
};

// The slot set-up that loads the reverb effect.
struct SoundEax4Slot {
    DsGuid effect;
    int32_t volume;
    int32_t lock;
    uint32_t flags;
};
struct SoundEax5Slot {
    DsGuid effect;
    int32_t volume;
    int32_t lock;
    uint32_t flags;
    int32_t occlusion;
    float occlusionLfRatio;
};
#pragma pack(pop)
static_assert(sizeof(SoundEax3Buffer) == 72);
static_assert(sizeof(SoundEax5Source) == 76);
static_assert(sizeof(SoundEax4Slot) == 28);
static_assert(sizeof(SoundEax5Slot) == 36);

// The listener records of a reverb record; a negative environment is sent as 0.
SoundEax2Listener SoundEax2ListenerFrom(const SoundReverbProperties& p);
SoundEax3Listener SoundEax3ListenerFrom(const SoundReverbProperties& p);
// The EAX 2 buffer record of a channel record, and back (exclusion, its LF ratio, the
// doppler and roll-off factors and the occlusion direct ratio come back 0).
SoundEax2Buffer SoundEax2BufferFrom(const SoundReverbChannelProperties& p);
SoundReverbChannelProperties SoundEax2BufferTo(const SoundEax2Buffer& b);

// The EAX 4 slot of a reverb instance: 1 uses slot 2, 2 slot 3, any other slot 0.
int32_t SoundEax4SlotOf(int32_t instance);
// The active slots of a voice's instance bits (0x8, 0x10, 0x20 on EAX 4: slots 0, 2, 3;
// 0x8..0x40 on EAX 5: slots 0..3): the lowest set, the next set or none; no bit gives
// slot 0. UNSUPPORTED when more are set than a voice can feed. slots has 2 (EAX 4) or
// 4 (EAX 5) entries.
SoundResult SoundEaxActiveSlots(uint32_t flags, bool eax5, DsGuid* slots);
// The instance bits a voice's active slots name; 0x8 when none of them names a slot of
// a reverb instance.
uint32_t SoundEaxInstanceBits(const DsGuid* slots, int32_t count, bool eax5);

// Whether slot (0..3) of EAX 4 or EAX 5 still waits for its first use in the process;
// marking it used.
bool SoundEaxSlotFirstUse(bool eax5, int32_t slot);
void SoundEaxMarkSlotUsed(bool eax5, int32_t slot);
// Forgets every first use (for tests).
void SoundEaxResetSlots();
// The defaults of an EAX 3, 4 or 5 source record with the given flags.
SoundReverbChannelProperties SoundEaxSourceDefaults(uint32_t flags);
// 2000 x log10 of a level (0.00001 at least), truncated toward zero.
int32_t SoundEaxMillibels(float level);
