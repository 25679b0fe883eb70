/*
 * Translates environment records into the EAX 2 and EAX 3 blocks for listeners and sources. Each
 * function fills its block by position, so the order of the values must match the driver's field
 * order exactly; a swap between fields of one type would compile and go unnoticed. The functions
 * keep no state.
 */
#include "Engine/Sound/SndDevEax.h"

namespace {

constexpr float ENVIRONMENT_SIZE = 7.5f;
constexpr uint32_t LISTENER_FLAGS = SND_EAX_DECAY_HF_LIMIT;
constexpr uint32_t SOURCE_FLAGS = 7;

}  // namespace

SndEaxListener3 SndEaxListener3From(const SndEnvironment& env) {
    return {0,
            ENVIRONMENT_SIZE,
            env.environmentDiffusion,
            env.roomEffect,
            env.roomEffectHf,
            env.roomEffectLf,
            env.decayTime,
            env.decayHfRatio,
            env.decayLfRatio,
            env.reflections,
            env.reflectionsDelay,
            {env.reflectionsPan[0], env.reflectionsPan[1], env.reflectionsPan[2]},
            env.reverb,
            env.reverbDelay,
            {env.reverbPan[0], env.reverbPan[1], env.reverbPan[2]},
            env.echoTime,
            env.echoDepth,
            env.modulationTime,
            env.modulationDepth,
            env.airAbsorptionHf,
            5000.0f,
            250.0f,
            env.roomRolloffFactor,
            LISTENER_FLAGS};
}

// This block has no place for the low-frequency, pan, echo and modulation values that
// SndEaxListener3From passes on, so they are left out.
SndEaxListener2 SndEaxListener2From(const SndEnvironment& env) {
    return {env.roomEffect,  env.roomEffectHf,     env.roomRolloffFactor, env.decayTime,
            env.decayHfRatio, env.reflections,     env.reflectionsDelay,  env.reverb,
            env.reverbDelay,  0,                   ENVIRONMENT_SIZE,      env.environmentDiffusion,
            env.airAbsorptionHf, LISTENER_FLAGS};
}

// The last two parameters come from the calling device; the other values are the record's or
// fixed.
SndEaxSource3 SndEaxSource3From(const SndSoundEnvironment& env, float dopplerFactor, float airAbsorptionFactor) {
    return {env.direct,
            env.directHf,
            env.room,
            env.roomHf,
            env.obstruction,
            env.obstructionLfRatio,
            env.occlusion,
            env.occlusionLfRatio,
            1.5f,
            1.0f,
            env.exclusion,
            env.exclusionLfRatio,
            0,
            dopplerFactor,
            0.0f,
            0.0f,
            airAbsorptionFactor,
            SOURCE_FLAGS};
}

// Carries the record's room rolloff, which the EAX 3 block does not take from it, and leaves out
// exclusion.
SndEaxSource2 SndEaxSource2From(const SndSoundEnvironment& env) {
    return {env.direct,    env.directHf,           env.room,      env.roomHf,           env.roomRolloffFactor,
            env.obstruction, env.obstructionLfRatio, env.occlusion, env.occlusionLfRatio, 0.5f,
            0,             0.0f,                   SOURCE_FLAGS};
}
