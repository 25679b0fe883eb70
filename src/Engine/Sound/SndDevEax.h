// The EAX property blocks the output devices hand to their drivers, built from the
// environment records. Layouts are the drivers' own: packed 32-bit fields in a fixed
// order, so each block is checked for its size.
#pragma once

#include "Engine/Sound/SndEnv.h"
#include "Platform/DirectSound/DsEax.h"

#include <cstdint>

// A property-set identifier as the drivers take it.
struct SndGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(SndGuid) == 16);

// The EAX 3 (and 4) listener, EAX 2 listener and EAX 2 per-buffer blocks: the drivers' layouts.
using SndEaxListener3 = SoundEax3Listener;
using SndEaxListener2 = SoundEax2Listener;
using SndEaxSource2 = SoundEax2Buffer;

// The EAX 3 (and 4) per-source block.
struct SndEaxSource3 {
    int32_t direct;
    int32_t directHf;
    int32_t room;
    int32_t roomHf;
    int32_t obstruction;
    float obstructionLfRatio;
    int32_t occlusion;
    float occlusionLfRatio;
    float occlusionRoomRatio;
    float occlusionDirectRatio;
    int32_t exclusion;
    float exclusionLfRatio;
    int32_t outsideVolumeHf;
    float dopplerFactor;
    float rolloffFactor;
    float roomRolloffFactor;
    float airAbsorptionFactor;
    uint32_t flags;
};
static_assert(sizeof(SndEaxSource3) == 72);

SndEaxListener3 SndEaxListener3From(const SndEnvironment& env);
SndEaxListener2 SndEaxListener2From(const SndEnvironment& env);
// The drivers differ in the Doppler and air-absorption factors they are given.
SndEaxSource3 SndEaxSource3From(const SndSoundEnvironment& env, float dopplerFactor, float airAbsorptionFactor);
SndEaxSource2 SndEaxSource2From(const SndSoundEnvironment& env);

// The EAX reverb of a listener block in EFX terms (OpenAL Soft's EAX reverb effect):
// levels in millibels become linear gains, the rest carries over, each value held to
// the effect's range. Density follows the environment size as EAX defines it.
struct SndEfxReverb {
    float density;
    float diffusion;
    float gain;
    float gainHf;
    float gainLf;
    float decayTime;
    float decayHfRatio;
    float decayLfRatio;
    float reflectionsGain;
    float reflectionsDelay;
    float reflectionsPan[3];
    float lateReverbGain;
    float lateReverbDelay;
    float lateReverbPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    float airAbsorptionGainHf;
    float hfReference;
    float lfReference;
    float roomRolloffFactor;
    int32_t decayHfLimit;
};
SndEfxReverb SndEfxReverbFrom(const SndEaxListener3& l);

// A per-source block as the two low-pass filters of EFX: the direct path's (direct
// level, obstruction and occlusion) and the send's to the reverb (room level,
// occlusion and exclusion). Gains are linear, each at most 1.
struct SndEfxFilter {
    float gain;
    float gainHf;
};
struct SndEfxSource {
    SndEfxFilter direct;
    SndEfxFilter send;
};
SndEfxSource SndEfxSourceFrom(const SndEaxSource3& s);
