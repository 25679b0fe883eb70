// The EAX property blocks the output devices hand to their drivers, built from the
// environment records. Layouts are the drivers' own: packed 32-bit fields in a fixed
// order, so each block is checked for its size.
#pragma once

#include "Engine/Sound/SndEnv.h"

#include <cstdint>

// A property-set identifier as the drivers take it.
struct SndGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(SndGuid) == 16);

// The EAX 3 (and 4) listener block.
struct SndEaxListener3 {
    uint32_t environment;
    float environmentSize;
    float environmentDiffusion;
    int32_t room;
    int32_t roomHf;
    int32_t roomLf;
    float decayTime;
    float decayHfRatio;
    float decayLfRatio;
    int32_t reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    int32_t reverb;
    float reverbDelay;
    float reverbPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    float airAbsorptionHf;
    float hfReference;
    float lfReference;
    float roomRolloffFactor;
    uint32_t flags;
};
static_assert(sizeof(SndEaxListener3) == 112);

// The EAX 2 listener block.
struct SndEaxListener2 {
    int32_t room;
    int32_t roomHf;
    float roomRolloffFactor;
    float decayTime;
    float decayHfRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay;
    uint32_t environment;
    float environmentSize;
    float environmentDiffusion;
    float airAbsorptionHf;
    uint32_t flags;
};
static_assert(sizeof(SndEaxListener2) == 56);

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

// The EAX 2 per-buffer block.
struct SndEaxSource2 {
    int32_t direct;
    int32_t directHf;
    int32_t room;
    int32_t roomHf;
    float roomRolloffFactor;
    int32_t obstruction;
    float obstructionLfRatio;
    int32_t occlusion;
    float occlusionLfRatio;
    float occlusionRoomRatio;
    int32_t outsideVolumeHf;
    float airAbsorptionFactor;
    uint32_t flags;
};
static_assert(sizeof(SndEaxSource2) == 52);

SndEaxListener3 SndEaxListener3From(const SndEnvironment& env);
SndEaxListener2 SndEaxListener2From(const SndEnvironment& env);
// The drivers differ in the Doppler and air-absorption factors they are given.
SndEaxSource3 SndEaxSource3From(const SndSoundEnvironment& env, float dopplerFactor, float airAbsorptionFactor);
SndEaxSource2 SndEaxSource2From(const SndSoundEnvironment& env);
