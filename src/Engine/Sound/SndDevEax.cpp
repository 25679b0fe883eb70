#include "Engine/Sound/SndDevEax.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float ENVIRONMENT_SIZE = 7.5f;
constexpr uint32_t DECAY_HF_LIMIT_FLAG = 0x20;
constexpr uint32_t LISTENER_FLAGS = DECAY_HF_LIMIT_FLAG;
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

SndEaxListener2 SndEaxListener2From(const SndEnvironment& env) {
    return {env.roomEffect,  env.roomEffectHf,     env.roomRolloffFactor, env.decayTime,
            env.decayHfRatio, env.reflections,     env.reflectionsDelay,  env.reverb,
            env.reverbDelay,  0,                   ENVIRONMENT_SIZE,      env.environmentDiffusion,
            env.airAbsorptionHf, LISTENER_FLAGS};
}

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

SndEaxSource2 SndEaxSource2From(const SndSoundEnvironment& env) {
    return {env.direct,    env.directHf,           env.room,      env.roomHf,           env.roomRolloffFactor,
            env.obstruction, env.obstructionLfRatio, env.occlusion, env.occlusionLfRatio, 0.5f,
            0,             0.0f,                   SOURCE_FLAGS};
}

namespace {

float Gain(float millibels, float most) {
    return std::clamp(std::pow(10.0f, millibels / 2000.0f), 0.0f, most);
}

// A low-pass filter whose low band is at lf and high band at hf (millibels): the
// filter's gain is the low band, its high-frequency gain the high band relative to it.
SndEfxFilter Filter(float lf, float hf) {
    const float gain = Gain(lf, 1.0f);
    return {gain, Gain(hf - std::max(lf, -10000.0f), 1.0f)};
}

}  // namespace

SndEfxReverb SndEfxReverbFrom(const SndEaxListener3& l) {
    SndEfxReverb r;
    r.density = std::clamp(l.environmentSize * l.environmentSize * l.environmentSize / 16.0f, 0.0f, 1.0f);
    r.diffusion = std::clamp(l.environmentDiffusion, 0.0f, 1.0f);
    r.gain = Gain(static_cast<float>(l.room), 1.0f);
    r.gainHf = Gain(static_cast<float>(l.roomHf), 1.0f);
    r.gainLf = Gain(static_cast<float>(l.roomLf), 1.0f);
    r.decayTime = std::clamp(l.decayTime, 0.1f, 20.0f);
    r.decayHfRatio = std::clamp(l.decayHfRatio, 0.1f, 2.0f);
    r.decayLfRatio = std::clamp(l.decayLfRatio, 0.1f, 2.0f);
    r.reflectionsGain = Gain(static_cast<float>(l.reflections), 3.16f);
    r.reflectionsDelay = std::clamp(l.reflectionsDelay, 0.0f, 0.3f);
    r.lateReverbGain = Gain(static_cast<float>(l.reverb), 10.0f);
    r.lateReverbDelay = std::clamp(l.reverbDelay, 0.0f, 0.1f);
    for (int i = 0; i < 3; ++i) {
        r.reflectionsPan[i] = l.reflectionsPan[i];
        r.lateReverbPan[i] = l.reverbPan[i];
    }
    r.echoTime = std::clamp(l.echoTime, 0.075f, 0.25f);
    r.echoDepth = std::clamp(l.echoDepth, 0.0f, 1.0f);
    r.modulationTime = std::clamp(l.modulationTime, 0.04f, 4.0f);
    r.modulationDepth = std::clamp(l.modulationDepth, 0.0f, 1.0f);
    r.airAbsorptionGainHf = std::clamp(Gain(l.airAbsorptionHf, 1.0f), 0.892f, 1.0f);
    r.hfReference = std::clamp(l.hfReference, 1000.0f, 20000.0f);
    r.lfReference = std::clamp(l.lfReference, 20.0f, 1000.0f);
    r.roomRolloffFactor = std::clamp(l.roomRolloffFactor, 0.0f, 10.0f);
    r.decayHfLimit = (l.flags & DECAY_HF_LIMIT_FLAG) ? 1 : 0;
    return r;
}

SndEfxSource SndEfxSourceFrom(const SndEaxSource3& s) {
    // Obstruction muffles the direct path only; occlusion both paths, weighted by its
    // ratios; exclusion the send only. Each LF ratio scales the attenuation of the low band.
    const float obstruction = static_cast<float>(s.obstruction);
    const float occlusion = static_cast<float>(s.occlusion);
    const float exclusion = static_cast<float>(s.exclusion);
    const float directLf = static_cast<float>(s.direct) + obstruction * s.obstructionLfRatio +
                           occlusion * s.occlusionLfRatio * s.occlusionDirectRatio;
    const float directHf = static_cast<float>(s.direct + s.directHf) + obstruction + occlusion * s.occlusionDirectRatio;
    const float sendLf = static_cast<float>(s.room) + occlusion * s.occlusionLfRatio * s.occlusionRoomRatio +
                         exclusion * s.exclusionLfRatio;
    const float sendHf = static_cast<float>(s.room + s.roomHf) + occlusion * s.occlusionRoomRatio + exclusion;
    return {Filter(directLf, directHf), Filter(sendLf, sendHf)};
}
