// What the built-in effect units share. Each unit is a SoundDspFilter object whose
// memory continues with the unit's own fields; callbacks reach those fields through
// the state's back-pointer to the unit. Read callbacks leave a null input alone, copy
// a block whose channels are all masked off, and copy masked-off channels in place.
// Recursive filters add an alternating tiny offset to every input sample so that
// their memories never decay into denormals; one such value per unit type.
#pragma once

#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundPlugin.h"

#include <cstdint>

// DSP type numbers of the built-in effect units.
enum SoundDspId : int32_t {
    SOUND_DSP_ID_OSCILLATOR = 2,
    SOUND_DSP_ID_LOWPASS = 3,
    SOUND_DSP_ID_ITLOWPASS = 4,
    SOUND_DSP_ID_HIGHPASS = 5,
    SOUND_DSP_ID_ECHO = 6,
    SOUND_DSP_ID_FLANGE = 7,
    SOUND_DSP_ID_DISTORTION = 8,
    SOUND_DSP_ID_NORMALIZE = 9,
    SOUND_DSP_ID_PARAMEQ = 10,
    SOUND_DSP_ID_PITCHSHIFT = 11,
    SOUND_DSP_ID_CHORUS = 12,
    SOUND_DSP_ID_REVERB = 13,
    SOUND_DSP_ID_ITECHO = 16,
    SOUND_DSP_ID_COMPRESSOR = 17,
    SOUND_DSP_ID_SFXREVERB = 18,
    SOUND_DSP_ID_LOWPASS_SIMPLE = 19,
};

inline constexpr uint32_t SOUND_DSP_EFFECT_VERSION = 0x10100;
// Where a unit's own fields start in its object.
inline constexpr uint32_t SOUND_DSP_EFFECT_OFFSET = (sizeof(SoundDspFilter) + 15u) & ~15u;
// Every unit keeps memories for this many interleaved channels.
inline constexpr int32_t SOUND_DSP_EFFECT_MAX_CHANNELS = 16;
// The size of the text buffer a get-parameter callback writes.
inline constexpr int32_t SOUND_DSP_EFFECT_TEXT = 32;

// The unit's own fields from a callback's state; a null state gives null.
void* SoundDspEffectOwn(SoundDspState* state);
// Fills the fields every effect description shares, after the getter cleared the
// record and set its callbacks and parameter table: name, version, type, object size.
void SoundDspEffectDescribe(SoundDspDescription* description, const char* name, int32_t dspType,
                            uint32_t ownSize);
// The shared callback of units whose release or reset has nothing to do.
SoundResult SoundDspEffectNoop(SoundDspState* state);
// Calls the unit's own SetParameter with every default in index order; first error wins.
SoundResult SoundDspEffectSetDefaults(SoundDspState* state);
// The interleaved channels of a block of that many channels that the mask selects.
uint32_t SoundDspEffectMask(const SoundDspState* state, int32_t channels);
// Copies length frames of channels unchanged.
void SoundDspEffectCopy(const float* in, float* out, uint32_t length, int32_t channels);
// The guard offset for the next sample; flips the type's shared value.
float SoundDspEffectGuard(float* guard);
// The starting value of a unit type's guard: the float nearest to 1e-20.
inline constexpr float SOUND_DSP_GUARD = 1e-20f;
// Display texts: "%.02f" of value; "%.1f" of value x 100; "%d".
void SoundDspEffectText(char* text, float value);
void SoundDspEffectTextPercent(char* text, float value);
void SoundDspEffectTextInt(char* text, int32_t value);
