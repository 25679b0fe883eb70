/*
 * Holds the plumbing the effect units have in common: finding a unit's own fields behind its base
 * object, filling the shared part of a description, and loading defaults. The address taken from
 * the state and the size put in the description use the same offset, so the two must change
 * together. Read callbacks build on the mask, copy and guard helpers.
 */
#include "External/Src/Mixr/src/SoundDspEffect.h"

#include "External/Src/Mixr/src/SoundString.h"

#include <cstdio>
#include <cstring>

void* SoundDspEffectOwn(SoundDspState* state) {
    if (!state)
        return nullptr;
    return reinterpret_cast<char*>(state->instance) + SOUND_DSP_EFFECT_OFFSET;
}

void SoundDspEffectDescribe(SoundDspDescription* description, const char* name, int32_t dspType,
                            uint32_t ownSize) {
    SoundStrCopy(description->name, name);
    description->version = SOUND_DSP_EFFECT_VERSION;
    description->dspType = dspType;
    description->size = SOUND_DSP_EFFECT_OFFSET + ownSize;
    description->category = SOUND_DSP_TYPE_FILTER;
}

SoundResult SoundDspEffectNoop(SoundDspState*) {
    return SOUND_OK;
}

SoundResult SoundDspEffectSetDefaults(SoundDspState* state) {
    SoundDspUnit* unit = state->instance;
    for (int32_t i = 0; i < unit->m_description.numParameters; ++i) {
        SoundResult result = unit->SetParameter(i, unit->m_description.paramDesc[i].defaultValue);
        if (result != SOUND_OK)
            return result;
    }
    return SOUND_OK;
}

uint32_t SoundDspEffectMask(const SoundDspState* state, int32_t channels) {
    // With 2 channels the limit is (1 << 2) - 1 = 3, so higher mask bits cannot make a block look
    // selected; channels must stay below 32 for the shift.
    return state->channelMask & ((1u << channels) - 1u);
}

void SoundDspEffectCopy(const float* in, float* out, uint32_t length, int32_t channels) {
    memcpy(out, in, sizeof(float) * length * static_cast<uint32_t>(channels));
}

float SoundDspEffectGuard(float* guard) {
    float value = *guard;
    *guard = -value;
    return value;
}

void SoundDspEffectText(char* text, float value) {
    snprintf(text, SOUND_DSP_EFFECT_TEXT, "%.02f", value);
}

void SoundDspEffectTextPercent(char* text, float value) {
    snprintf(text, SOUND_DSP_EFFECT_TEXT, "%.1f", value * 100.0f);
}

void SoundDspEffectTextInt(char* text, int32_t value) {
    snprintf(text, SOUND_DSP_EFFECT_TEXT, "%d", value);
}
