// Sound environments: reverb environments blended by place and the per-sound reverb
// send and occlusion. Only what the sound system and the sounds call is here so far,
// with minimal bodies (no reverb, no occlusion) until the environment computation is
// built in.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

class CSoundImp;

// The per-sound reverb and occlusion record the devices read.
struct SndSoundEnvironment {
    int32_t direct;
    int32_t directHf;
    int32_t room;
    int32_t roomHf;
    float roomRolloffFactor;
    int32_t obstruction;
    float occlusionRoomRatio;
    float obstructionLfRatio;
    int32_t occlusion;
    float occlusionLfRatio;
    int32_t exclusion;
    float exclusionLfRatio;
};
static_assert(sizeof(SndSoundEnvironment) == 48);

// The default per-sound record.
void SndSoundEnvGetDefault(SndSoundEnvironment* out);
// Resets the global environment (reverb silent without EAX).
void SndEnvReset(bool eaxOn);
// Blends the environment after a listener update.
void SndEnvUpdate();
// Frees the environment table.
void SndEnvFreeTable();
// Adds a sound whose script signalled to the environment sources.
void SndEnvAddSource(CSoundImp* sound);
// Recomputes one 3D sound's record from its position and its category's effects level.
void SndSoundEnvUpdate(const Coord3f& position, int32_t room, SndSoundEnvironment* env, float* targetLevel,
                       uint32_t* nextTest);
// Advances the occlusion cap; before the per-sound updates of a frame.
void SndOcclusionUpdate();
