// OpenAL's effects extension (EFX) as the EAX blocks' stand-in: an EAX listener block
// becomes the settings of an EAX reverb effect, a per-source block the two low-pass
// filters of a source (its direct path and its send to the reverb), and the entry points
// come through alGetProcAddress.
#pragma once

#include "Platform/DirectSound/DsEax.h"

#include <AL/al.h>
#include <AL/efx.h>

#include <cstdint>

// The listener flag that limits the high-frequency decay by air absorption.
inline constexpr uint32_t SND_EAX_DECAY_HF_LIMIT = 0x20;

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
SndEfxReverb SndEfxReverbFrom(const SoundEax3Listener& l);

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
SndEfxSource SndEfxSourceFrom(const SoundEax3Source& s);

// The EFX entry points the reverb and the filters need.
struct SndEfxApi {
    LPALGENEFFECTS genEffects;
    LPALDELETEEFFECTS deleteEffects;
    LPALEFFECTI effectI;
    LPALEFFECTF effectF;
    LPALEFFECTFV effectFv;
    LPALGENAUXILIARYEFFECTSLOTS genSlots;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots;
    LPALAUXILIARYEFFECTSLOTI slotI;
    LPALGENFILTERS genFilters;
    LPALDELETEFILTERS deleteFilters;
    LPALFILTERI filterI;
    LPALFILTERF filterF;
    LPALSOURCE3I source3i;
};
// Looks every entry up through getProcAddress (of the current context's library);
// false, the table cleared, when one is missing.
bool SndEfxBind(void* (*getProcAddress)(const ALchar* name), SndEfxApi* api);
// Writes a reverb's settings to an EAX reverb effect. A slot takes them when the effect
// is loaded into it (again).
void SndEfxWriteReverb(const SndEfxApi& api, ALuint effect, const SndEfxReverb& r);
