/*
 * Maps fifteen numbered parameters onto the gains, filter coefficients and tap positions of a
 * reverb network, and runs that network over each block. Setters write raw values to a pending
 * set; the next block that is processed compares it with the applied set and runs one operation
 * per difference. An operation clamps its value, stores it as applied and recomputes the library
 * targets that depend on it, calling other operations where its result feeds theirs. Create
 * fetches the output rate first, because the filter and tap calculations need it. The dry level
 * skips this path and becomes a gain at once.
 */
#include "External/Src/Mixr/src/SoundDspSfxReverb.h"

#include "External/Src/Mixr/lib/sfx/reverb/SoundSfxReverb.h"
#include "External/Src/Mixr/src/SoundDspEffect.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The applied values are clamped and in force, the pending ones are as the setter received them.
// The low shelf keeps its own two pairs of fields because the properties struct has no place for
// them.
struct SfxReverb {
    SoundSfxReverbState lib;
    int32_t stages;
    SoundSfxReverbProperties applied;
    SoundSfxReverbProperties pending;
    uint8_t dirty;
    float dryLevel;
    float dryGain;
    int32_t roomLf;
    float lfReference;
    int32_t pendingRoomLf;
    float pendingLfReference;
    int32_t rate;
    // Channel mask of the last block read, which lets Read reset the unit once on the change from
    // active to inactive rather than on each inactive block.
    uint16_t previousMask;
};

constexpr int32_t kScratchFrames = 1024;
// About 0.3536. Eight equal contributions at this gain add up to unit power, since 8 * 0.3536^2 =
// 1.
const float kSqrtEighth = std::sqrt(0.125f);

float Clamp(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}

int32_t ClampMb(int32_t v, int32_t lo, int32_t hi) {
    return std::min(std::max(v, lo), hi);
}

float Rate(SfxReverb* u) {
    return static_cast<float>(u->rate);
}

void OpReverb(SfxReverb* u, int32_t value);
void OpReflections(SfxReverb* u, int32_t value);
void OpRoomHf(SfxReverb* u, int32_t value);
void OpDecayTime(SfxReverb* u, float value);
void OpRoomLf(SfxReverb* u, int32_t value);

// Room adds to both the reflections and the reverb level in millibels before either becomes a
// gain, so both gains are recomputed from their applied values.
void OpRoom(SfxReverb* u, int32_t value) {
    u->applied.room = ClampMb(value, -10000, 0);
    OpReflections(u, u->applied.reflections);
    OpReverb(u, u->applied.reverb);
}

void OpRoomHf(SfxReverb* u, int32_t value) {
    u->applied.roomHf = ClampMb(value, -10000, 0);
    // Two equal one-pole stages, each carrying half the attenuation.
    float g = std::pow(10.0f, static_cast<float>(u->applied.roomHf) * 0.00025f);
    u->lib.room.target = 1.0f - SoundSfxDampingCoef(g, u->applied.hfReference, Rate(u));
}

void OpRoomRolloff(SfxReverb* u, float value) {
    u->applied.roomRolloff = Clamp(value, 0.0f, 10.0f);
}

void OpDecayTime(SfxReverb* u, float value) {
    float decay = Clamp(value, 0.1f, 10000.0f);
    u->applied.decayTime = decay;
    if (decay != 0.0f) {
        for (int32_t i = 0; i < 8; ++i) {
            float t = u->lib.late[i].delayTime;
            u->lib.gain[i].target = std::pow(10.0f, -60.0f / decay * t * 0.05f);
            float h = std::pow(10.0f, (-60.0f / (u->applied.decayHfRatio * decay) * t + 60.0f / decay * t) * 0.05f);
            u->lib.damping[i].target = 1.0f - SoundSfxDampingCoef(h, u->applied.hfReference, Rate(u));
        }
    }
    // The late level is normalised by the line gains just set, so it must follow them.
    OpReverb(u, u->applied.reverb);
}

// The ratio acts through the line damping, which OpDecayTime computes, so the applied decay time
// is run again.
void OpDecayHfRatio(SfxReverb* u, float value) {
    u->applied.decayHfRatio = Clamp(value, 0.1f, 2.0f);
    OpDecayTime(u, u->applied.decayTime);
}

void OpReflections(SfxReverb* u, int32_t value) {
    u->applied.reflections = ClampMb(value, -10000, 1000);
    u->lib.reflectionsTarget =
        kSqrtEighth * std::pow(10.0f, static_cast<float>(u->applied.room + u->applied.reflections) * 0.0005f);
}

// The late taps start after both delays: 0.02 s of reflections delay and 0.04 s of reverb delay
// put them at 0.06 s.
void OpReverbDelay(SfxReverb* u, float value) {
    u->applied.reverbDelay = Clamp(value, 0.0f, 0.1f);
    SoundSfxSetLateTaps(&u->lib, u->applied.reverbDelay + u->applied.reflectionsDelay, Rate(u));
}

// The tap lies at least one sample back, even for a delay of zero. The late taps are measured from
// this delay as well, so they are set again afterwards.
void OpReflectionsDelay(SfxReverb* u, float value) {
    u->applied.reflectionsDelay = Clamp(value, 0.0f, 0.3f);
    u->lib.reflectionsTapTime = u->applied.reflectionsDelay;
    u->lib.tapSamples[0] = std::max(1, static_cast<int32_t>(u->applied.reflectionsDelay * Rate(u)));
    OpReverbDelay(u, u->applied.reverbDelay);
}

// Keeps the late level steady as the decay changes. With r the mean squared line gain, d equals 1
// / (1 - r), the energy sum of a signal that recirculates with power r. For r = 0.5, d is 2 and
// the target is 0.3536 * b / 1.414 = 0.25 * b. An r of exactly 1 would divide by zero and takes d
// = 1; an r above 1 makes d negative, and b is used unscaled to keep it out of the square root.
void OpReverb(SfxReverb* u, int32_t value) {
    u->applied.reverb = ClampMb(value, -10000, 2000);
    float b = std::pow(10.0f, static_cast<float>(u->applied.room + u->applied.reverb) * 0.0005f);
    float r = 0.0f;
    for (int32_t i = 0; i < 8; ++i)
        r += u->lib.gain[i].target * u->lib.gain[i].target;
    r /= 8.0f;
    float d = r != 1.0f ? r / (1.0f - r) + 1.0f : 1.0f;
    u->lib.reverbTarget = d > 0.0f ? kSqrtEighth * b / std::sqrt(d) : b;
}

// Maps 0 to 100 percent onto an angle of 0 to pi/4. Full diffusion gives a coefficient of
// tan(pi/4) = 1 and, with three stages, a norm of 0.7071^3 = 0.354; zero gives 0 and 1.
void OpDiffusion(SfxReverb* u, float value) {
    u->applied.diffusion = Clamp(value, 0.0f, 100.0f);
    float x = u->applied.diffusion * 0.01f * 0.7853982f;
    u->lib.diffusion.target = std::tan(x);
    u->lib.norm.target = std::pow(std::cos(x), static_cast<float>(u->stages));
}

// The cube keeps the lines short over much of the range: 50 percent gives 0.125 * 0.9 + 0.1 =
// 0.2125, so the layout gets about 0.013 s instead of the 0.061 s of full density. OpDecayTime
// reads the line delays, so it runs after the layout.
void OpDensity(SfxReverb* u, float value) {
    u->applied.density = Clamp(value, 0.0f, 100.0f);
    float a = u->applied.density * 0.01f;
    float s = Clamp(a * a * a * 0.9f + 0.1f, 0.1f, 1.0f);
    SoundSfxLayOutLateLines(&u->lib, s * 0.061f, Rate(u));
    OpDecayTime(u, u->applied.decayTime);
}

// Both the room filter and the damping of the lines are computed at this frequency, so both are
// run again.
void OpHfReference(SfxReverb* u, float value) {
    u->applied.hfReference = Clamp(value, 20.0f, 20000.0f);
    OpRoomHf(u, u->applied.roomHf);
    OpDecayTime(u, u->applied.decayTime);
}

void OpRoomLf(SfxReverb* u, int32_t value) {
    u->roomLf = ClampMb(value, -10000, 0);
    u->lib.roomLf = static_cast<float>(u->roomLf) * 0.01f;
    SoundSfxShelf(&u->lib, u->lib.roomLf, u->lfReference, Rate(u));
}

void OpLfReference(SfxReverb* u, float value) {
    u->lfReference = Clamp(value, 20.0f, 1000.0f);
    OpRoomLf(u, u->roomLf);
}

// Runs the operations in their fixed order: every one (all) or those whose pending
// value differs from the applied one.
void Apply(SfxReverb* u, bool all) {
    // The operations write to a while the comparisons go on. A pending value outside its range
    // stays different from its clamped applied value, so its operation runs on each later apply
    // too.
    const SoundSfxReverbProperties p = u->pending;
    SoundSfxReverbProperties& a = u->applied;
    if (all || p.room != a.room) OpRoom(u, p.room);
    if (all || p.roomHf != a.roomHf) OpRoomHf(u, p.roomHf);
    if (all || p.roomRolloff != a.roomRolloff) OpRoomRolloff(u, p.roomRolloff);
    if (all || p.decayTime != a.decayTime) OpDecayTime(u, p.decayTime);
    if (all || p.decayHfRatio != a.decayHfRatio) OpDecayHfRatio(u, p.decayHfRatio);
    if (all || p.reflections != a.reflections) OpReflections(u, p.reflections);
    if (all || p.reflectionsDelay != a.reflectionsDelay) OpReflectionsDelay(u, p.reflectionsDelay);
    if (all || p.reverb != a.reverb) OpReverb(u, p.reverb);
    if (all || p.reverbDelay != a.reverbDelay) OpReverbDelay(u, p.reverbDelay);
    if (all || p.diffusion != a.diffusion) OpDiffusion(u, p.diffusion);
    if (all || p.density != a.density) OpDensity(u, p.density);
    if (all || p.hfReference != a.hfReference) OpHfReference(u, p.hfReference);
    if (all || u->pendingRoomLf != u->roomLf) OpRoomLf(u, u->pendingRoomLf);
    if (all || u->pendingLfReference != u->lfReference) OpLfReference(u, u->pendingLfReference);
}

SfxReverb* Own(SoundDspState* state) {
    return static_cast<SfxReverb*>(SoundDspEffectOwn(state));
}

uint32_t BlockLength(SoundDspState* state) {
    uint32_t length = 0;
    int32_t count = 0;
    SoundSystemGetDspBufferSize(state->instance->m_system, &length, &count);
    return length;
}

SoundResult Create(SoundDspState* state) {
    SfxReverb* u = Own(state);
    // All bits set makes the unit count as active before its first block, so a first block without
    // active channels resets it.
    u->previousMask = 0xFFFF;
    SoundResult result = SoundSystemGetSoftwareFormat(state->instance->m_system, &u->rate, nullptr, nullptr, nullptr,
                                                      nullptr, nullptr);
    if (result != SOUND_OK)
        return result;
    if (SoundSfxReverbInit(&u->lib, Rate(u)) != 0)
        return SOUND_ERR_MEMORY;
    if (!SoundSfxReverbSetScratch(&u->lib, static_cast<int32_t>(BlockLength(state))))
        return SOUND_ERR_MEMORY;
    u->lib.lateCount = 8;
    // log2(8) = 3 stages; adding 0.5 rounds, so a quotient slightly below 3 is not cut to 2.
    u->stages = static_cast<int32_t>(std::log(8.0) / std::log(2.0) + 0.5);
    SoundSfxReverbClear(&u->lib);
    result = SoundDspEffectSetDefaults(state);
    if (result != SOUND_OK)
        return result;
    // Operations read neighbouring applied values, as OpRoom does with the reflections, so the
    // whole set is filled before the first one runs. Nothing differs after this copy, which is why
    // Apply is told to run them all.
    u->applied = u->pending;
    u->roomLf = u->pendingRoomLf;
    u->lfReference = u->pendingLfReference;
    u->dirty = 0;
    Apply(u, true);
    return SOUND_OK;
}

SoundResult Release(SoundDspState* state) {
    SoundSfxReverbFree(&Own(state)->lib);
    return SOUND_OK;
}

// Clears the library's signal state but leaves the applied and pending parameters as they are.
SoundResult Reset(SoundDspState* state) {
    SfxReverb* u = Own(state);
    // At least one whole block, or process would run past the scratch.
    int32_t frames = std::max<int32_t>(kScratchFrames, static_cast<int32_t>(BlockLength(state)));
    if (!SoundSfxReverbSetScratch(&u->lib, frames))
        return SOUND_ERR_MEMORY;
    SoundSfxReverbClear(&u->lib);
    return SOUND_OK;
}

SoundResult Read(SoundDspState* state, float* in, float* out, uint32_t length, int32_t channels, int32_t) {
    if (!in)
        return SOUND_OK;
    SfxReverb* u = Own(state);
    uint32_t bits = (1u << channels) - 1u;
    // None of the block's channels is active, so the input passes through unchanged. The first
    // such block also resets the unit, or the old tail would sound when it becomes active again.
    // Pending parameters wait until then.
    if (!(state->channelMask & bits)) {
        SoundDspEffectCopy(in, out, length, channels);
        if (u->previousMask & bits) {
            u->previousMask = state->channelMask;
            Reset(state);
        }
        return SOUND_OK;
    }
    u->previousMask = state->channelMask;
    if (u->dirty) {
        Apply(u, false);
        u->dirty = 0;
    }
    // A block longer than the scratch (a changed block length) regrows it off the hot path.
    if (static_cast<int32_t>(length) > u->lib.scratchLength &&
        !SoundSfxReverbSetScratch(&u->lib, static_cast<int32_t>(length))) {
        // With no scratch large enough, the input is passed through and the block still succeeds.
        SoundDspEffectCopy(in, out, length, channels);
        return SOUND_OK;
    }
    SoundSfxReverbProcess(&u->lib, in, out, channels, static_cast<int32_t>(length), Rate(u), u->dryGain,
                          state->channelMask);
    return SOUND_OK;
}

// Rounds halves away from zero: -10.5 becomes -11, where a plain cast would give -10.
int32_t RoundMb(float value) {
    return static_cast<int32_t>(value >= 0.0f ? value + 0.5f : value - 0.5f);
}

// Values are stored without clamping, as the operations do that when they are applied. An unknown
// index returns before the dirty flag is set.
SoundResult SetParameter(SoundDspState* state, int32_t index, float value) {
    SfxReverb* u = Own(state);
    SoundSfxReverbProperties& p = u->pending;
    switch (index) {
        // Goes straight into the gain that the next process call receives, without the dirty flag:
        // -2000 mB gives 0.1.
        case 0:
            u->dryLevel = value;
            u->dryGain = std::pow(10.0f, value * 0.0005f);
            return SOUND_OK;
        case 1: p.room = RoundMb(value); break;
        case 2: p.roomHf = RoundMb(value); break;
        case 3: p.roomRolloff = value; break;
        case 4: p.decayTime = value; break;
        case 5: p.decayHfRatio = value; break;
        case 6: p.reflections = RoundMb(value); break;
        case 7: p.reflectionsDelay = value; break;
        case 8: p.reverb = RoundMb(value); break;
        case 9: p.reverbDelay = value; break;
        case 10: p.diffusion = value; break;
        case 11: p.density = value; break;
        case 12: p.hfReference = value; break;
        case 13: u->pendingRoomLf = RoundMb(value); break;
        case 14: u->pendingLfReference = value; break;
        default: return SOUND_ERR_INVALID_PARAM;
    }
    u->dirty = 1;
    return SOUND_OK;
}

// Reports applied values, so a new setting shows up, clamped, after the next active block has run.
// The dry level is the exception and reads back at once, as it was set.
SoundResult GetParameter(SoundDspState* state, int32_t index, float* value, char* text) {
    SfxReverb* u = Own(state);
    const SoundSfxReverbProperties& a = u->applied;
    float f = 0.0f;
    bool mb = false;
    switch (index) {
        case 0: f = u->dryLevel; break;
        case 1: f = static_cast<float>(a.room); mb = true; break;
        case 2: f = static_cast<float>(a.roomHf); mb = true; break;
        case 3: f = a.roomRolloff; break;
        case 4: f = a.decayTime; break;
        case 5: f = a.decayHfRatio; break;
        case 6: f = static_cast<float>(a.reflections); mb = true; break;
        case 7: f = a.reflectionsDelay; break;
        case 8: f = static_cast<float>(a.reverb); mb = true; break;
        case 9: f = a.reverbDelay; break;
        case 10: f = a.diffusion; break;
        case 11: f = a.density; break;
        case 12: f = a.hfReference; break;
        case 13: f = static_cast<float>(u->roomLf); mb = true; break;
        case 14: f = u->lfReference; break;
        default: return SOUND_ERR_INVALID_PARAM;
    }
    if (value)
        *value = f;
    if (text) {
        if (mb)
            SoundDspEffectTextInt(text, static_cast<int32_t>(f));
        else
            snprintf(text, SOUND_DSP_EFFECT_TEXT, "%f", f);
    }
    return SOUND_OK;
}

// The position in this table is the parameter index, so the order must match the cases in
// SetParameter and GetParameter, and the length must match numParameters.
SoundDspParameterDesc s_params[] = {
    {-10000.0f, 0.0f, 0.0f, "Dry Level", "mB", "Dry Level"},
    {-10000.0f, 0.0f, -10000.0f, "Room", "mB", "Room"},
    {-10000.0f, 0.0f, 0.0f, "Room HF", "mB", "Room HF"},
    {0.0f, 10.0f, 0.0f, "Room Rolloff", "", "Room Rolloff Factor"},
    {0.1f, 20.0f, 1.0f, "Decay Time", "s", "Decay Time"},
    {0.1f, 2.0f, 0.5f, "Decay HF Ratio", "", "Decay HF Ratio"},
    {-10000.0f, 1000.0f, -10000.0f, "Reflections", "mB", "Reflections"},
    {0.0f, 0.3f, 0.02f, "Reflect Delay", "", "Reflections Delay"},
    {-10000.0f, 2000.0f, 0.0f, "Reverb", "mB", "Reverb"},
    {0.0f, 0.1f, 0.04f, "Reverb Delay", "s", "Reverb Delay"},
    {0.0f, 100.0f, 100.0f, "Diffusion", "%", "Diffusion"},
    {0.0f, 100.0f, 100.0f, "Density", "%", "Density"},
    {20.0f, 20000.0f, 5000.0f, "HF Reference", "Hz", "HF Reference"},
    {-10000.0f, 0.0f, 0.0f, "Room LF", "mB", "Room LF"},
    {20.0f, 1000.0f, 250.0f, "LF Reference", "Hz", "LF Reference"},
};

SoundDspDescription s_description;

}  // namespace

// Refills and returns one static description, so each call yields the same address and the caller
// must not free it.
SoundDspDescription* SoundDspSfxReverbDescription() {
    s_description = {};
    s_description.create = Create;
    s_description.release = Release;
    s_description.reset = Reset;
    s_description.read = Read;
    s_description.numParameters = 15;
    s_description.paramDesc = s_params;
    s_description.setParameter = SetParameter;
    s_description.getParameter = GetParameter;
    SoundDspEffectDescribe(&s_description, "SFX Reverb", SOUND_DSP_ID_SFXREVERB, sizeof(SfxReverb));
    return &s_description;
}
