// The EAX 2 and EAX 3 property blocks a DirectSound driver takes for its listener and
// its buffers: packed 32-bit fields in the drivers' fixed order, checked for size. The
// sound engine's outputs and the game's own sound devices both hand these to drivers.
#pragma once

#include <cstdint>

struct SoundEax2Listener {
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
static_assert(sizeof(SoundEax2Listener) == 56);

// Also an EAX 4 or 5 effect slot's reverb.
struct SoundEax3Listener {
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
static_assert(sizeof(SoundEax3Listener) == 112);

struct SoundEax2Buffer {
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
static_assert(sizeof(SoundEax2Buffer) == 52);

// The EAX 3 buffer (and EAX 4 source) block.
struct SoundEax3Source {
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
static_assert(sizeof(SoundEax3Source) == 72);
