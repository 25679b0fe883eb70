/*
 * Adds reverberation to the first two channels of a block, with eight parallel combs and four
 * all-passes in series for each side. Create builds the model in the unit's own state;
 * SetParameter changes it through SetModel, and Update turns the settings into the coefficients
 * Read works with. Both sides get the same sum of left and right, and their different delay
 * lengths set them apart. The delay lines and comb stores carry the tail from one Read to the
 * next.
 */
#include "External/Src/Mixr/src/SoundDspReverb.h"

#include "External/Src/Mixr/src/SoundDspEffect.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kCombLeft[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int32_t kAllpassLeft[4] = {556, 441, 341, 225};
// Right lines are this many samples longer than left ones, so the first comb has 1116 left and
// 1139 right.
constexpr int32_t kStereoSpread = 23;
// 2 * (11024 + 1563) + 12 * 23 = 25450 samples, which Init hands out completely.
constexpr int32_t kLineFloats = [] {
    int32_t total = 0;
    for (int32_t v : kCombLeft)
        total += 2 * v + kStereoSpread;
    for (int32_t v : kAllpassLeft)
        total += 2 * v + kStereoSpread;
    return total;
}();
static_assert(kLineFloats == 25450);

constexpr float kGain = 0.015f;
// Set up once at start, as the model's initial wet level.
const float s_initialWet = 1.0f / 3.0f;

struct Comb {
    float feedback;
    float store;
    float damp1;
    float damp2;
    float* buffer;
    int32_t size;
    int32_t index;
};

struct Allpass {
    float feedback;
    float* buffer;
    int32_t size;
    int32_t index;
};

// Update derives feedback, damping, gain, wet1 and wet2 from the other settings, so freezing does
// not lose the room size or damp. The filters point into lines, so a copied object would still
// work on the first one's memory.
struct Reverb {
    float gain;
    float roomSize;
    float feedback;
    float damp;
    float damping;
    float wet;
    float wet1;
    float wet2;
    float dry;
    float width;
    float mode;
    Comb combL[8], combR[8];
    Allpass allpassL[4], allpassR[4];
    float lines[kLineFloats];
};

Reverb* Own(SoundDspState* state) {
    return static_cast<Reverb*>(SoundDspEffectOwn(state));
}

// Zero for zero and denormal values, whose exponent bits are all clear.
float Flush(float v) {
    // A decaying tail sinks into denormals, which many processors handle slowly.
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return (bits & 0x7F800000u) ? v : 0.0f;
}

// Returns what went in size steps earlier. With a damping of 0.2 the store takes 0.8 of that and
// 0.2 of its old value, so high frequencies fade sooner.
float CombStep(Comb* c, float x) {
    float out = Flush(c->buffer[c->index]);
    c->store = Flush(out * c->damp2 + c->store * c->damp1);
    c->buffer[c->index] = x + c->store * c->feedback;
    if (++c->index >= c->size)
        c->index = 0;
    return out;
}

float AllpassStep(Allpass* a, float x) {
    float b = Flush(a->buffer[a->index]);
    a->buffer[a->index] = x + b * a->feedback;
    if (++a->index >= a->size)
        a->index = 0;
    return b - x;
}

void Update(Reverb* r) {
    // Width 1 gives wet1 = wet and wet2 = 0, keeping the sides apart; width 0 gives both half of
    // wet, so both sides get the same reverberation.
    r->wet1 = r->wet * (r->width + 1.0f) * 0.5f;
    r->wet2 = r->wet * (1.0f - r->width) * 0.5f;
    if (r->mode >= 0.5f) {
        // Frozen combs take in nothing new and return their content undamped, so the tail
        // circulates without decay.
        r->feedback = 1.0f;
        r->damping = 0.0f;
        r->gain = 0.0f;
    } else {
        r->feedback = r->roomSize;
        r->damping = r->damp;
        r->gain = kGain;
    }
    for (int32_t i = 0; i < 8; ++i) {
        for (Comb* c : {&r->combL[i], &r->combR[i]}) {
            c->feedback = r->feedback;
            c->damp1 = r->damping;
            c->damp2 = 1.0f - r->damping;
        }
    }
}

void Mute(Reverb* r) {
    if (r->mode >= 0.5f)
        return;
    memset(r->lines, 0, sizeof(r->lines));
}

// The model's set operations; all but dry update the combs.
void SetModel(Reverb* r, int32_t index, float value) {
    // Room size 0 to 1 becomes a feedback of 0.7 to 0.98, below 1 so that the tail dies away; 0.5
    // gives 0.84. Dry returns early because Update does not use it.
    switch (index) {
        case 0: r->roomSize = value * 0.28f + 0.7f; break;
        case 1: r->damp = value * 0.4f; break;
        case 2: r->wet = value * 3.0f; break;
        case 3: r->dry = value * 2.0f; return;
        case 4: r->width = value; break;
        case 5: r->mode = value; break;
        default: return;
    }
    Update(r);
}

float GetModel(const Reverb* r, int32_t index) {
    switch (index) {
        case 0: return (r->roomSize - 0.7f) / 0.28f;
        case 1: return r->damp / 0.4f;
        case 2: return r->wet / 3.0f;
        case 3: return r->dry / 2.0f;
        case 4: return r->width;
        default: return r->mode >= 0.5f ? 1.0f : 0.0f;
    }
}

void Init(Reverb* r) {
    float* line = r->lines;
    for (int32_t i = 0; i < 8; ++i) {
        for (int32_t side = 0; side < 2; ++side) {
            Comb* c = side ? &r->combR[i] : &r->combL[i];
            c->index = 0;
            c->store = 0.0f;
            c->size = kCombLeft[i] + side * kStereoSpread;
            c->buffer = line;
            line += c->size;
        }
    }
    for (int32_t i = 0; i < 4; ++i) {
        for (int32_t side = 0; side < 2; ++side) {
            Allpass* a = side ? &r->allpassR[i] : &r->allpassL[i];
            a->index = 0;
            a->feedback = 0.5f;
            a->size = kAllpassLeft[i] + side * kStereoSpread;
            a->buffer = line;
            line += a->size;
        }
    }
    // Each call but dry recomputes the coefficients, so the last one leaves them built from all
    // settings. Mode must be 0 before Mute, which skips the clearing when frozen.
    SetModel(r, 2, s_initialWet);
    SetModel(r, 0, 0.5f);
    SetModel(r, 3, 0.0f);
    SetModel(r, 1, 0.5f);
    SetModel(r, 4, 1.0f);
    SetModel(r, 5, 0.0f);
    Mute(r);
}

// One side's combs and all-passes on x.
float Side(Comb* combs, Allpass* allpasses, float x) {
    float sum = 0.0f;
    for (int32_t i = 0; i < 8; ++i)
        sum += CombStep(&combs[i], x);
    for (int32_t i = 0; i < 4; ++i)
        sum = AllpassStep(&allpasses[i], sum);
    return sum;
}

SoundResult Read(SoundDspState* state, float* in, float* out, uint32_t n, int32_t channels, int32_t) {
    if (!in)
        return SOUND_OK;
    Reverb* r = Own(state);
    uint32_t mask = state->channelMask & 3u;
    if (channels < 2)
        mask &= 1u;
    if (!mask) {
        SoundDspEffectCopy(in, out, n, channels);
        return SOUND_OK;
    }
    // Channels the loop does not write must pass through; with both sides of a stereo block it
    // writes them all.
    if (channels != 2 || mask != 3u)
        SoundDspEffectCopy(in, out, n, channels);
    const uint32_t s = static_cast<uint32_t>(channels);
    for (uint32_t f = 0; f < n; ++f) {
        float inL = in[f * s];
        float inR = channels > 1 ? in[f * s + 1] : 0.0f;
        float x = (inR + inL) * r->gain;
        // A masked side is not stepped: it adds nothing to the other side and its lines stand
        // still.
        float L = (mask & 1u) ? Side(r->combL, r->allpassL, x) : 0.0f;
        float R = (mask & 2u) ? Side(r->combR, r->allpassR, x) : 0.0f;
        if (mask & 1u)
            out[f * s] = inL * r->dry + R * r->wet2 + L * r->wet1;
        if (mask & 2u)
            out[f * s + 1] = inR * r->dry + R * r->wet1 + L * r->wet2;
    }
    return SOUND_OK;
}

SoundResult SetParameter(SoundDspState* state, int32_t index, float value) {
    Reverb* r = Own(state);
    SoundSystem* system = state->instance->m_system;
    SoundSystemLockDsp(system);
    // The clamp keeps the comb feedback within its range; an index outside 0 to 5 reaches
    // SetModel's default and changes nothing.
    if (index >= 0 && index <= 4)
        value = std::min(std::max(value, 0.0f), 1.0f);
    else if (index == 5)
        value = value >= 0.5f ? 1.0f : 0.0f;
    SetModel(r, index, value);
    SoundSystemUnlockDsp(system);
    return SOUND_OK;
}

SoundResult GetParameter(SoundDspState* state, int32_t index, float* value, char* text) {
    Reverb* r = Own(state);
    // An unknown index reports success but leaves value and text unwritten.
    if (index < 0 || index > 5)
        return SOUND_OK;
    *value = GetModel(r, index);
    if (index == 5)
        snprintf(text, SOUND_DSP_EFFECT_TEXT, "%s", *value != 0.0f ? "FREEZE" : "NORMAL");
    else
        snprintf(text, SOUND_DSP_EFFECT_TEXT, "%0.2f", *value);
    return SOUND_OK;
}

SoundResult Create(SoundDspState* state) {
    // Init goes first, so that the defaults are applied to combs that already have their lines.
    Init(Own(state));
    return SoundDspEffectSetDefaults(state);
}

SoundDspParameterDesc s_params[] = {
    {0.0f, 1.0f, 0.5f, "Roomsize", "", "Roomsize.  0.0 to 1.0.  Default = 0.5"},
    {0.0f, 1.0f, 0.5f, "Damp", "", "Damp.  0.0 to 1.0.  Default = 0.5"},
    {0.0f, 1.0f, 0.33f, "Wet", "", "Wet mix.  0.0 to 1.0.  Default = 0.33"},
    {0.0f, 1.0f, 0.66f, "Dry", "", "Dry mix.  0.0 to 1.0.  Default = 0.66"},
    {0.0f, 1.0f, 1.0f, "Width", "", "Width.  0.0 to 1.0.  Default = 1.0"},
    {0.0f, 1.0f, 0.0f, "Mode", "", "Mode.  0, 1.  Default = 0"},
};

SoundDspDescription s_reverb;

}  // namespace

SoundDspDescription* SoundDspReverbDescription() {
    // The one static record is rebuilt on every call, so callers share it and changes made to it
    // are lost.
    s_reverb = {};
    s_reverb.create = Create;
    s_reverb.release = SoundDspEffectNoop;
    s_reverb.reset = SoundDspEffectNoop;
    s_reverb.read = Read;
    s_reverb.numParameters = 6;
    s_reverb.paramDesc = s_params;
    s_reverb.setParameter = SetParameter;
    s_reverb.getParameter = GetParameter;
    SoundDspEffectDescribe(&s_reverb, "Mixr Reverb", SOUND_DSP_ID_REVERB, sizeof(Reverb));
    // No library stands behind this unit.
    s_reverb.library = nullptr;
    return &s_reverb;
}
