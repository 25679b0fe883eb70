// The SFX reverb's signal engine. Per block the input is mixed to mono, filtered, fed
// into a pre-delay line; one tap feeds two diffusers and seven early taps, eight more
// feed an eight-line damped feedback network cross-coupled by a butterfly matrix.
// Every value that changed since the last block is interpolated across the block
// (taps crossfade between old and new read positions), so changes never click.
// All rings are sized at init for the longest delay any setting can ask for; process
// never allocates. Rings are powers of two; positions step down by one per sample.
#pragma once

#include "External/Src/Mixr/src/SoundResult.h"

#include <cstdint>

struct SoundSfxRing {
    float* buffer;
    int32_t size;
    int32_t mask;
    int32_t write;
};

// A value moved across a block when it changed: target written between blocks.
struct SoundSfxSmoothed {
    float target;
    uint8_t changed;
    float current, old, last;
};

struct SoundSfxLateLine {
    SoundSfxRing ring;
    float delayTime;
    int32_t delaySamples, previousDelaySamples, outputTapSamples;
    uint8_t lengthChanged;
    int32_t mainRead, oldMainRead, outputTapRead;
};

struct SoundSfxReverbState {
    float* scratch;
    int32_t scratchLength;
    SoundSfxSmoothed room;
    float roomS1, roomS2;
    float shelfB0, shelfB1, shelfB2, shelfFb1, shelfFb2, roomLf, shelfM1, shelfM2;
    struct {
        float target;
        uint8_t changed;
        float current, oneMinus, old, last;
    } damping[8];
    alignas(16) float z[8];
    alignas(16) float d[24];
    struct {
        float target, current, last, old;
    } gain[8];
    SoundSfxSmoothed diffusion;
    float reflectionsTarget, reverbTarget;
    SoundSfxSmoothed reverb;       // target unused: reverbTarget
    SoundSfxSmoothed reflections;  // target unused: reflectionsTarget
    SoundSfxSmoothed norm;
    float allPass;
    int32_t lateCount;
    SoundSfxLateLine late[8];
    SoundSfxRing pre;
    float reflectionsTapTime, lateBaseTime, lateTapTimes[7];
    int32_t tapSamples[9], previousTapSamples[9];
    uint8_t tapChanged[9];
    int32_t tapRead[9], oldTapRead[9];
    SoundSfxRing early;
    float earlyTimes[7];
    int32_t earlySamples[7], earlyRead[7];
    struct {
        SoundSfxRing ring;
        float time;
        int32_t samples, read;
    } diffusers[2];
};

enum : int32_t {
    SOUND_SFX_ERR_DIFFUSER = 4500,
    SOUND_SFX_ERR_PREDELAY = 4501,
    SOUND_SFX_ERR_EARLY = 4502,
    SOUND_SFX_ERR_LATE = 4503,
};

// 2^(trunc(log2 v) + 1): strictly above v.
int32_t SoundSfxPow2Above(int32_t v);
// The damping pole for gain g at frequency f and rate, in 0..0.99.
float SoundSfxDampingCoef(float g, float f, float rate);
// Low-shelf coefficients for a gain in dB at frequency f.
void SoundSfxShelf(SoundSfxReverbState* s, float dB, float f, float rate);
// Pre-delay taps of the late network from base time a.
void SoundSfxSetLateTaps(SoundSfxReverbState* s, float a, float rate);
// Line lengths and output taps from base time a.
void SoundSfxLayOutLateLines(SoundSfxReverbState* s, float a, float rate);

// Lays out and allocates every ring for the rate; 0 or a SOUND_SFX_ERR_ code.
int32_t SoundSfxReverbInit(SoundSfxReverbState* s, float rate);
// Sizes the mono scratch to length samples; false when the pool fails.
bool SoundSfxReverbSetScratch(SoundSfxReverbState* s, int32_t length);
// Zeroes every ring, memory and work value; keeps the layout.
void SoundSfxReverbClear(SoundSfxReverbState* s);
void SoundSfxReverbFree(SoundSfxReverbState* s);
// Processes n frames of c interleaved channels; dry 0 removes the dry term.
void SoundSfxReverbProcess(SoundSfxReverbState* s, const float* in, float* out, int32_t c, int32_t n, float rate,
                           float dry, uint32_t mask);
