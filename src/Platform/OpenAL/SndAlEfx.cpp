/*
 * Turns EAX settings into values for OpenAL's effects extension and sends the reverb ones to an
 * effect. The two conversions are pure calculations that share the millibel-to-gain helper and
 * need no OpenAL context. Binding fills the table of entry points that the reverb writer then
 * calls, so it has to succeed first. The filter gains are only returned here; applying them to a
 * source is left to the caller.
 */
#include "Platform/OpenAL/SndAlEfx.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Millibels are hundredths of a decibel, so the amplitude gain is 10^(mB/2000): 0 gives 1, -2000
// gives 0.1 and 1000 gives about 3.16. Levels above the limit flatten to it.
float Gain(float millibels, float most) {
    return std::clamp(std::pow(10.0f, millibels / 2000.0f), 0.0f, most);
}

// A low-pass filter whose low band is at lf and high band at hf (millibels): the
// filter's gain is the low band, its high-frequency gain the high band relative to it.
SndEfxFilter Filter(float lf, float hf) {
    const float gain = Gain(lf, 1.0f);
    // EFX multiplies the two gains for high frequencies, hence the difference: lf -1000 and hf
    // -3000 give 0.316 and 0.1. The floor of -10000 keeps an extremely low lf from making the high
    // band look loud beside it. A high band above the low one is held to 1, so the filter never
    // boosts treble.
    return {gain, Gain(hf - std::max(lf, -10000.0f), 1.0f)};
}

}  // namespace

SndEfxReverb SndEfxReverbFrom(const SoundEax3Listener& l) {
    SndEfxReverb r;
    // The cube of the size over 16: a size of 2 gives 0.5, and from about 2.52 upwards the density
    // stays at 1.
    r.density = std::clamp(l.environmentSize * l.environmentSize * l.environmentSize / 16.0f, 0.0f, 1.0f);
    r.diffusion = std::clamp(l.environmentDiffusion, 0.0f, 1.0f);
    r.gain = Gain(static_cast<float>(l.room), 1.0f);
    r.gainHf = Gain(static_cast<float>(l.roomHf), 1.0f);
    r.gainLf = Gain(static_cast<float>(l.roomLf), 1.0f);
    r.decayTime = std::clamp(l.decayTime, 0.1f, 20.0f);
    r.decayHfRatio = std::clamp(l.decayHfRatio, 0.1f, 2.0f);
    r.decayLfRatio = std::clamp(l.decayLfRatio, 0.1f, 2.0f);
    // Reflections and late reverb may amplify, unlike the gains above: their limits match about
    // 1000 and 2000 millibels.
    r.reflectionsGain = Gain(static_cast<float>(l.reflections), 3.16f);
    r.reflectionsDelay = std::clamp(l.reflectionsDelay, 0.0f, 0.3f);
    r.lateReverbGain = Gain(static_cast<float>(l.reverb), 10.0f);
    r.lateReverbDelay = std::clamp(l.reverbDelay, 0.0f, 0.1f);
    // The pan vectors are copied as they are, without a clamp.
    for (int i = 0; i < 3; ++i) {
        r.reflectionsPan[i] = l.reflectionsPan[i];
        r.lateReverbPan[i] = l.reverbPan[i];
    }
    r.echoTime = std::clamp(l.echoTime, 0.075f, 0.25f);
    r.echoDepth = std::clamp(l.echoDepth, 0.0f, 1.0f);
    r.modulationTime = std::clamp(l.modulationTime, 0.04f, 4.0f);
    r.modulationDepth = std::clamp(l.modulationDepth, 0.0f, 1.0f);
    // The lower limit is reached at about -100 millibels; -5 gives 0.994.
    r.airAbsorptionGainHf = std::clamp(Gain(l.airAbsorptionHf, 1.0f), 0.892f, 1.0f);
    r.hfReference = std::clamp(l.hfReference, 1000.0f, 20000.0f);
    r.lfReference = std::clamp(l.lfReference, 20.0f, 1000.0f);
    r.roomRolloffFactor = std::clamp(l.roomRolloffFactor, 0.0f, 10.0f);
    r.decayHfLimit = (l.flags & SND_EAX_DECAY_HF_LIMIT) ? 1 : 0;
    return r;
}

SndEfxSource SndEfxSourceFrom(const SoundEax3Source& s) {
    // Obstruction muffles the direct path only; occlusion both paths, weighted by its
    // ratios; exclusion the send only. Each LF ratio scales the attenuation of the low band.
    const float obstruction = static_cast<float>(s.obstruction);
    const float occlusion = static_cast<float>(s.occlusion);
    const float exclusion = static_cast<float>(s.exclusion);
    // For an occlusion of -2000 with LF ratio 0.25, direct ratio 0.5 and room ratio 1.5, all else
    // 0, the direct path gets -250 low and -1000 high, the send -750 and -3000.
    const float directLf = static_cast<float>(s.direct) + obstruction * s.obstructionLfRatio +
                           occlusion * s.occlusionLfRatio * s.occlusionDirectRatio;
    // The block's high-frequency levels are relative to its main level, so they are added to it
    // here; Filter takes the low band off again.
    const float directHf = static_cast<float>(s.direct + s.directHf) + obstruction + occlusion * s.occlusionDirectRatio;
    const float sendLf = static_cast<float>(s.room) + occlusion * s.occlusionLfRatio * s.occlusionRoomRatio +
                         exclusion * s.exclusionLfRatio;
    const float sendHf = static_cast<float>(s.room + s.roomHf) + occlusion * s.occlusionRoomRatio + exclusion;
    return {Filter(directLf, directHf), Filter(sendLf, sendHf)};
}

bool SndEfxBind(void* (*getProcAddress)(const ALchar* name), SndEfxApi* api) {
    bool ok = true;
    auto bind = [&](auto* slot, const char* name) {
        void* found = getProcAddress(name);
        // The slots have different function pointer types, so the address is copied as bytes. A
        // miss does not stop the remaining lookups but keeps ok false.
        std::memcpy(slot, &found, sizeof found);
        ok = ok && found != nullptr;
    };
    bind(&api->genEffects, "alGenEffects");
    bind(&api->deleteEffects, "alDeleteEffects");
    bind(&api->effectI, "alEffecti");
    bind(&api->effectF, "alEffectf");
    bind(&api->effectFv, "alEffectfv");
    bind(&api->genSlots, "alGenAuxiliaryEffectSlots");
    bind(&api->deleteSlots, "alDeleteAuxiliaryEffectSlots");
    bind(&api->slotI, "alAuxiliaryEffectSloti");
    bind(&api->genFilters, "alGenFilters");
    bind(&api->deleteFilters, "alDeleteFilters");
    bind(&api->filterI, "alFilteri");
    bind(&api->filterF, "alFilterf");
    bind(&api->source3i, "alSource3i");
    // Clearing the whole table leaves no half-bound set that could be called by mistake.
    if (!ok)
        *api = {};
    return ok;
}

// The effect must already have the EAX reverb type, since these parameters are not valid on
// another type and the type is not set here.
void SndEfxWriteReverb(const SndEfxApi& api, ALuint effect, const SndEfxReverb& r) {
    const struct {
        ALenum param;
        float value;
    } values[] = {
        {AL_EAXREVERB_DENSITY, r.density},
        {AL_EAXREVERB_DIFFUSION, r.diffusion},
        {AL_EAXREVERB_GAIN, r.gain},
        {AL_EAXREVERB_GAINHF, r.gainHf},
        {AL_EAXREVERB_GAINLF, r.gainLf},
        {AL_EAXREVERB_DECAY_TIME, r.decayTime},
        {AL_EAXREVERB_DECAY_HFRATIO, r.decayHfRatio},
        {AL_EAXREVERB_DECAY_LFRATIO, r.decayLfRatio},
        {AL_EAXREVERB_REFLECTIONS_GAIN, r.reflectionsGain},
        {AL_EAXREVERB_REFLECTIONS_DELAY, r.reflectionsDelay},
        {AL_EAXREVERB_LATE_REVERB_GAIN, r.lateReverbGain},
        {AL_EAXREVERB_LATE_REVERB_DELAY, r.lateReverbDelay},
        {AL_EAXREVERB_ECHO_TIME, r.echoTime},
        {AL_EAXREVERB_ECHO_DEPTH, r.echoDepth},
        {AL_EAXREVERB_MODULATION_TIME, r.modulationTime},
        {AL_EAXREVERB_MODULATION_DEPTH, r.modulationDepth},
        {AL_EAXREVERB_AIR_ABSORPTION_GAINHF, r.airAbsorptionGainHf},
        {AL_EAXREVERB_HFREFERENCE, r.hfReference},
        {AL_EAXREVERB_LFREFERENCE, r.lfReference},
        {AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, r.roomRolloffFactor},
    };
    for (const auto& v : values)
        api.effectF(effect, v.param, v.value);
    // The pans are three-float vectors and the decay limit is an integer, so they need their own
    // setters outside the float table.
    api.effectFv(effect, AL_EAXREVERB_REFLECTIONS_PAN, r.reflectionsPan);
    api.effectFv(effect, AL_EAXREVERB_LATE_REVERB_PAN, r.lateReverbPan);
    api.effectI(effect, AL_EAXREVERB_DECAY_HFLIMIT, r.decayHfLimit);
}
