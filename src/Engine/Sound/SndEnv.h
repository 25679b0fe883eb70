// Sound environments: the reverb model in the terms of EAX. A table of named reverb
// environments is read once from the EAX init file; sounds whose scripts signal an
// environment pull the listener's environment towards theirs, weighted by their
// volume, and the blend goes to the device as the global environment. Every voiced 3D
// sound gets a per-sound record whose occlusion follows a line-of-sight test between
// the listener and the sound, so that sounds behind walls are muffled; a fading cap
// limits every sound's occlusion.
// Policies: interactive thread only. The file is downloaded data: every value is
// clamped to its field's range, one that is not a number takes the field's default.
// A source naming an environment beyond the table is dropped with a log line. At most
// SND_OCCLUSION_TESTS_PER_FRAME line-of-sight tests run per frame (a sound's first is
// always allowed); a sound re-tests every 1.5 to 2 s and never closer than 240 units.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstddef>
#include <cstdint>

class CSoundImp;

// The global reverb record, 23 values of 32 bits.
struct SndEnvironment {
    int32_t roomEffect;  // mB
    int32_t roomEffectHf;
    int32_t roomEffectLf;
    float roomRolloffFactor;
    float decayTime;  // s
    float decayHfRatio;
    float decayLfRatio;
    int32_t reflections;
    float reflectionsDelay;  // s
    float reflectionsPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    int32_t reverb;
    float reverbDelay;  // s
    float reverbPan[3];
    float environmentDiffusion;
    float airAbsorptionHf;
};
static_assert(sizeof(SndEnvironment) == 92);
static_assert(offsetof(SndEnvironment, reverb) == 64);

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

inline constexpr uint32_t SND_ENV_SOURCES_MAX = 4;
inline constexpr uint32_t SND_OCCLUSION_TESTS_PER_FRAME = 3;

// The default record (missing file keys, SndEnvReset) and the minimum record (the base
// of every blend) and maximum record.
extern const SndEnvironment SND_ENV_DEFAULT;
extern const SndEnvironment SND_ENV_MINIMUM;
extern const SndEnvironment SND_ENV_MAXIMUM;

// Appends one environment per section of the file (a plain or coded file-id path) and
// lifts the occlusion cap; whether the table holds any. Logs a file it cannot read.
bool SndLoadEaxFile(const char16_t* path);
// Frees the table (sound shutdown).
void SndEnvFreeTable();
// Environments in the table.
uint32_t SndEnvCount();
// The environment last sent to the device.
const SndEnvironment& SndEnvCurrent();
// The current environment becomes the default (reverb silent without EAX) and goes to
// the device.
void SndEnvReset(bool eaxOn);
// Blends the first SND_ENV_SOURCES_MAX sources after a listener update.
void SndEnvUpdate();
// Adds a sound whose script signalled to the sources (a second signal moves it to the
// tail); it leaves them when it is destroyed.
void SndEnvAddSource(CSoundImp* sound);
// Holds each field of a record to its range (a NaN takes the field's default); the
// devices send clamped copies.
void SndEnvClamp(SndEnvironment* env);
void SndSoundEnvClamp(SndSoundEnvironment* env);
// The default per-sound record.
void SndSoundEnvGetDefault(SndSoundEnvironment* out);
// Recomputes one 3D sound's record from its position and its category's effects level
// (mB); targetLevel and nextTest (sound clock, ms; 0 before the first test) live in
// the sound.
void SndSoundEnvUpdate(const Coord3f& position, int32_t room, SndSoundEnvironment* env, float* targetLevel,
                       uint32_t* nextTest);
// Fades the occlusion cap to a linear level 0..1 over ms from its present level.
void SndOcclusionFadeTo(float level, uint32_t ms);
// Advances the cap and starts a new frame's test count; before the per-sound updates.
void SndOcclusionUpdate();
