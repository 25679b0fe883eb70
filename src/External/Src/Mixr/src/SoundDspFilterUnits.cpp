/*
 * Implements five filter units as callbacks over plain structs: a two-pole highpass, a two-stage
 * smoothing lowpass, a resonant two-pole lowpass, a four-pole lowpass and a peaking equaliser. Set
 * callbacks store targets; the read callback compares them with the applied values, recomputes the
 * coefficients if they differ and filters the block, so a change starts at a block boundary.
 * Create loads the defaults, copies targets to applied values and computes the first coefficients.
 * Filter memories are kept per interleaved channel, while the guard value is shared by all units
 * of a type. The getters at the end tie callbacks, parameter table and struct size together.
 */
#include "External/Src/Mixr/src/SoundDspFilterUnits.h"

#include "External/Src/Mixr/src/SoundDspEffect.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <cmath>
#include <cstring>

namespace {

// Bounds the per-channel arrays below. The read loops index them with i % channels and do not
// check, so a block may carry at most 16 channels.
constexpr int32_t N = SOUND_DSP_EFFECT_MAX_CHANNELS;
constexpr double PI = 3.14159265358979323846;

// Writes *rate whatever the query returned, so a caller has to test the result before using it, as
// the set callbacks do.
SoundResult OutputRate(SoundDspState* state, float* rate) {
    int32_t r = 0;
    SoundResult result = SoundSystemGetSoftwareFormat(state->instance->m_system, &r, nullptr, nullptr, nullptr,
                                                      nullptr, nullptr);
    *rate = static_cast<float>(r);
    return result;
}

// The compute functions divide by this value, so they need a system whose output rate is nonzero;
// the result code is not passed on.
float Rate(SoundDspState* state) {
    float rate = 0.0f;
    OutputRate(state, &rate);
    return rate;
}

// ---- Highpass -------------------------------------------------------------------------

struct Highpass {
    // Applied values are those the coefficients were computed from, targets are what the set
    // callback stored last. A difference between them is the only sign that a recompute is due.
    float appliedCutoff, targetCutoff, appliedResonance, targetResonance;
    // The last two inputs and outputs of each channel, 1 being the newer.
    float x1[N], x2[N], y1[N], y2[N];
    float a0, a1, a2, b0, b1, b2;
};

float s_highpassGuard = SOUND_DSP_GUARD;

void HighpassClear(Highpass* h, int32_t channels) {
    for (int32_t c = 0; c < channels; ++c)
        h->x1[c] = h->x2[c] = h->y1[c] = h->y2[c] = 0.0f;
}

// Computes a second-order section from the cutoff angle w and the resonance q, which must not be
// zero. At 48000 Hz a cutoff of 12000 and q = 1 give w = pi / 2, so b = 0.5, -1, 0.5 and a = 1.5,
// 0, 0.5. The b values sum to zero, which removes a constant input, while at half the rate the
// gain is (0.5 + 1 + 0.5) / (1.5 + 0.5) = 1.
void HighpassCompute(SoundDspState* state, Highpass* h) {
    double w = h->appliedCutoff * 2.0 * PI / Rate(state);
    double s = sin(w), co = cos(w), q = h->appliedResonance;
    h->b0 = static_cast<float>((co + 1.0) * 0.5);
    h->b1 = static_cast<float>(-(co + 1.0));
    h->b2 = static_cast<float>((co + 1.0) * 0.5);
    h->a0 = static_cast<float>(1.0 + s / (2.0 * q));
    h->a1 = static_cast<float>(-2.0 * co);
    h->a2 = static_cast<float>(1.0 - s / (2.0 * q));
}

SoundResult HighpassCreate(SoundDspState* state) {
    auto* h = static_cast<Highpass*>(SoundDspEffectOwn(state));
    // The defaults fill the targets that are copied below. The cutoff needs the output rate, so a
    // failed rate query ends the creation here.
    SoundResult result = SoundDspEffectSetDefaults(state);
    if (result != SOUND_OK)
        return result;
    HighpassClear(h, N);
    h->appliedCutoff = h->targetCutoff;
    h->appliedResonance = h->targetResonance;
    HighpassCompute(state, h);
    return SOUND_OK;
}

SoundResult HighpassReset(SoundDspState* state) {
    HighpassClear(static_cast<Highpass*>(SoundDspEffectOwn(state)), N);
    return SOUND_OK;
}

SoundResult HighpassRead(SoundDspState* state, float* in, float* out, uint32_t length, int32_t channels, int32_t) {
    if (!in)
        return SOUND_OK;
    auto* h = static_cast<Highpass*>(SoundDspEffectOwn(state));
    if (h->targetCutoff != h->appliedCutoff || h->targetResonance != h->appliedResonance) {
        // Kept before the overwrite because the jump test below compares old with new: 5000 to
        // 5500 keeps the memory, 5000 to 6000 clears it.
        float old = h->appliedCutoff;
        h->appliedCutoff = h->targetCutoff;
        h->appliedResonance = h->targetResonance;
        HighpassCompute(state, h);
        // A large jump would ring through the old memory.
        if (fabsf(old - h->appliedCutoff) >= 1000.0f)
            HighpassClear(h, N);
    }
    uint32_t mask = SoundDspEffectMask(state, channels);
    // A cutoff under 2 Hz passes the block through unfiltered, and the channel memories stay as
    // they were.
    if (!mask || h->appliedCutoff < 2.0f) {
        SoundDspEffectCopy(in, out, length, channels);
        return SOUND_OK;
    }
    // The table's maximum means silence. The test is exact, so it is met only if HighpassSet left
    // the value alone: at 48000 Hz its limit is 23990, but at 32000 Hz a request for 22000 is
    // stored as 15990 and gets filtered normally.
    if (h->appliedCutoff == 22000.0f) {
        memset(out, 0, sizeof(float) * length * static_cast<uint32_t>(channels));
        HighpassClear(h, channels);
        return SOUND_OK;
    }
    // i counts single samples of the interleaved block, so i % channels is both the memory index
    // and the mask bit.
    for (uint32_t i = 0; i < length * static_cast<uint32_t>(channels); ++i) {
        int32_t c = static_cast<int32_t>(i % static_cast<uint32_t>(channels));
        if (!(mask & (1u << c))) {
            out[i] = in[i];
            continue;
        }
        float x = in[i] + SoundDspEffectGuard(&s_highpassGuard);
        float y = (h->b0 * x + h->b1 * h->x1[c] + h->b2 * h->x2[c] - h->a1 * h->y1[c] - h->a2 * h->y2[c]) / h->a0;
        // The older slot is filled first; writing x1 before x2 would lose the previous input. The
        // stored x includes the guard offset, so the offset reaches the input memory as well as
        // the output.
        h->x2[c] = h->x1[c];
        h->x1[c] = x;
        h->y2[c] = h->y1[c];
        h->y1[c] = y;
        out[i] = y;
    }
    return SOUND_OK;
}

SoundResult HighpassSet(SoundDspState* state, int32_t index, float value) {
    auto* h = static_cast<Highpass*>(SoundDspEffectOwn(state));
    if (index == 0) {
        float rate = 0.0f;
        SoundResult result = OutputRate(state, &rate);
        if (result != SOUND_OK)
            return result;
        // Keeps the cutoff 10 Hz under half the rate. At half the rate itself w would be pi and
        // all three b coefficients zero.
        float top = rate * 0.5f - 10.0f;
        h->targetCutoff = value >= top ? top : value;
    } else if (index == 1) {
        h->targetResonance = value;
    }
    return SOUND_OK;
}

// Reports the target, not the applied value, so a get right after a set already shows the new
// (possibly limited) setting. An unknown index succeeds and leaves value and text unwritten.
SoundResult HighpassGet(SoundDspState* state, int32_t index, float* value, char* text) {
    auto* h = static_cast<Highpass*>(SoundDspEffectOwn(state));
    if (index == 0)
        *value = h->targetCutoff;
    else if (index == 1)
        *value = h->targetResonance;
    else
        return SOUND_OK;
    SoundDspEffectText(text, *value);
    return SOUND_OK;
}

// ---- Lowpass Simple ---------------------------------------------------------------------

struct LowpassSimple {
    float appliedCutoff, targetCutoff;
    // Two smoothing stages per channel: [0] follows the input, [1] follows [0].
    float s[N][2];
    float k, oneMinusK;
};

float s_lowpassSimpleGuard = SOUND_DSP_GUARD;

// k is the share of the new sample in each smoothing step. The normal case is dt / (dt + 1 / (2 pi
// f)); at 48000 Hz a cutoff of 1000 gives about 0.116.
void LowpassSimpleCompute(SoundDspState* state, LowpassSimple* l) {
    float f = l->appliedCutoff;
    float k;
    if (f >= 22000.0f) {
        k = 1.0f;
    } else {
        float rate = Rate(state);
        float dt = 1.0f / rate;
        float m = rate * 0.31830987f;
        // Above m, the rate divided by pi, a straight line takes over. It starts at 2/3, the value
        // the other formula has at m, and reaches 1 at 22000. At 48000 Hz m is about 15279, so a
        // cutoff of 20000 gives about 0.90. This branch runs only for m < f < 22000, so its
        // divisor is positive.
        if (f > m)
            k = (f - m) / ((22000.0f - m) * 3.0f) + 0.6666667f;
        else
            k = dt / (dt + 1.0f / (f * 2.0f * static_cast<float>(PI)));
    }
    l->k = k;
    l->oneMinusK = 1.0f - k;
}

SoundResult LowpassSimpleCreate(SoundDspState* state) {
    auto* l = static_cast<LowpassSimple*>(SoundDspEffectOwn(state));
    SoundResult result = SoundDspEffectSetDefaults(state);
    if (result != SOUND_OK)
        return result;
    memset(l->s, 0, sizeof(l->s));
    l->appliedCutoff = l->targetCutoff;
    LowpassSimpleCompute(state, l);
    return SOUND_OK;
}

SoundResult LowpassSimpleReset(SoundDspState* state) {
    memset(static_cast<LowpassSimple*>(SoundDspEffectOwn(state))->s, 0, sizeof(LowpassSimple::s));
    return SOUND_OK;
}

SoundResult LowpassSimpleRead(SoundDspState* state, float* in, float* out, uint32_t length, int32_t channels,
                              int32_t) {
    if (!in)
        return SOUND_OK;
    auto* l = static_cast<LowpassSimple*>(SoundDspEffectOwn(state));
    if (l->targetCutoff != l->appliedCutoff) {
        l->appliedCutoff = l->targetCutoff;
        LowpassSimpleCompute(state, l);
    }
    uint32_t mask = SoundDspEffectMask(state, channels);
    // k is exactly 1 for cutoffs from 22000 up, where both stages would just repeat their input;
    // copying gives that result without the loop.
    if (l->k == 1.0f || !mask) {
        SoundDspEffectCopy(in, out, length, channels);
        return SOUND_OK;
    }
    // A cutoff of 0 leads here, because 1 / (f * 2 pi) is then infinite and k becomes 0. Clearing
    // the stages keeps old sound from coming back when the cutoff rises again.
    if (l->k == 0.0f) {
        memset(out, 0, sizeof(float) * length * static_cast<uint32_t>(channels));
        memset(l->s, 0, sizeof(float) * 2 * static_cast<uint32_t>(channels));
        return SOUND_OK;
    }
    float k = l->k, k1 = l->oneMinusK;
    for (uint32_t i = 0; i < length * static_cast<uint32_t>(channels); ++i) {
        int32_t c = static_cast<int32_t>(i % static_cast<uint32_t>(channels));
        if (!(mask & (1u << c))) {
            out[i] = in[i];
            continue;
        }
        float x = in[i] + SoundDspEffectGuard(&s_lowpassSimpleGuard);
        // The second stage uses the first stage's new value. With k = 0.5, cleared stages and
        // inputs 1, 1 the outputs are 0.25, then 0.5. The weights k and k1 add up to 1, so a
        // constant input settles at its own level.
        l->s[c][0] = k * x + k1 * l->s[c][0];
        l->s[c][1] = k1 * l->s[c][1] + k * l->s[c][0];
        out[i] = l->s[c][1];
    }
    return SOUND_OK;
}

SoundResult LowpassSimpleSet(SoundDspState* state, int32_t index, float value) {
    if (index == 0)
        static_cast<LowpassSimple*>(SoundDspEffectOwn(state))->targetCutoff = value;
    return SOUND_OK;
}

SoundResult LowpassSimpleGet(SoundDspState* state, int32_t index, float* value, char* text) {
    if (index != 0)
        return SOUND_OK;
    *value = static_cast<LowpassSimple*>(SoundDspEffectOwn(state))->targetCutoff;
    SoundDspEffectText(text, *value);
    return SOUND_OK;
}

// ---- IT Lowpass and Lowpass: resonance, then cutoff -----------------------------------

struct ResonantTargets {
    // This struct must stay the first member of each unit that uses it: ResonantSet and
    // ResonantGet cast the start of the unit's own fields to it without knowing which filter they
    // serve. Resonance comes first in memory, although parameter index 0 is the cutoff.
    float appliedResonance, targetResonance, appliedCutoff, targetCutoff;
};

SoundResult ResonantSet(SoundDspState* state, int32_t index, float value) {
    auto* t = static_cast<ResonantTargets*>(SoundDspEffectOwn(state));
    if (index == 0)
        t->targetCutoff = value;
    else if (index == 1)
        t->targetResonance = value;
    return SOUND_OK;
}

SoundResult ResonantGet(SoundDspState* state, int32_t index, float* value, char* text) {
    auto* t = static_cast<ResonantTargets*>(SoundDspEffectOwn(state));
    if (index == 0)
        *value = t->targetCutoff;
    else if (index == 1)
        *value = t->targetResonance;
    else
        return SOUND_OK;
    SoundDspEffectText(text, *value);
    return SOUND_OK;
}

// Takes over the targets as well as comparing them, so after a true result the caller has to
// recompute at once; the next call returns false.
bool ResonantChanged(ResonantTargets* t) {
    if (t->targetCutoff == t->appliedCutoff && t->targetResonance == t->appliedResonance)
        return false;
    t->appliedCutoff = t->targetCutoff;
    t->appliedResonance = t->targetResonance;
    return true;
}

struct ItLowpass {
    ResonantTargets t;
    // [0] is the channel's last output, [1] the one before it.
    float y[N][2];
    float fg, fb0, fb1;
};

float s_itLowpassGuard = SOUND_DSP_GUARD;

// Derives an input gain and two feedback gains from w, the cutoff in radians per sample, and d,
// which falls as resonance rises. With w = 1 and d = 2: e = -1, e2 = 3, h = 1 and m = 5, so fg =
// 0.2, fb0 = 1 and fb1 = -0.2. Since 1 - fb0 - fb1 = 1 / m, which is fg, a constant input keeps
// its level as long as the rounding below does not apply.
void ItLowpassCompute(SoundDspState* state, ItLowpass* l) {
    double w = (2.0 * PI / Rate(state)) * l->t.appliedCutoff;
    // Each resonance step lowers d by 0.1875 dB, starting from 2 at zero: 1 gives about 1.957, 127
    // about 0.129.
    double d = static_cast<float>(2.0 * pow(10.0, l->t.appliedResonance * 0.1875 * -0.05));
    // e is positive only once d is under 1, above a resonance of about 32, so the cap of 2 acts
    // only on high resonance with a high cutoff. At 48000 Hz, 22000 with resonance 127 gives about
    // 2.5 before the cap.
    double e = (1.0 - d) * w;
    if (e > 2.0)
        e = 2.0;
    double e2 = (d - e) / w;
    double h = (1.0 / w) * (1.0 / w);
    double m = h + e2 + 1.0;
    double fg = 1.0 / m;
    // Very low cutoffs are rounded to exact values that ItLowpassRead can test with ==. At 48000
    // Hz a cutoff of 1 with resonance 1 gives fg about 1.7e-8, fb0 about 1.9997 and fb1 about
    // -0.9997, which become 0, 2 and -1.
    l->fg = fg < 0.00001 ? 0.0f : static_cast<float>(fg);
    l->fb0 = static_cast<float>((2.0 * h + e2) / m);
    l->fb1 = static_cast<float>(-h / m);
    if (l->fb0 > 1.999f && l->fb1 < -0.999f) {
        l->fb0 = 2.0f;
        l->fb1 = -1.0f;
    }
}

SoundResult ItLowpassCreate(SoundDspState* state) {
    auto* l = static_cast<ItLowpass*>(SoundDspEffectOwn(state));
    SoundResult result = SoundDspEffectSetDefaults(state);
    if (result != SOUND_OK)
        return result;
    memset(l->y, 0, sizeof(l->y));
    l->t.appliedCutoff = l->t.targetCutoff;
    l->t.appliedResonance = l->t.targetResonance;
    ItLowpassCompute(state, l);
    return SOUND_OK;
}

SoundResult ItLowpassReset(SoundDspState* state) {
    memset(static_cast<ItLowpass*>(SoundDspEffectOwn(state))->y, 0, sizeof(ItLowpass::y));
    return SOUND_OK;
}

SoundResult ItLowpassRead(SoundDspState* state, float* in, float* out, uint32_t length, int32_t channels, int32_t) {
    if (!in)
        return SOUND_OK;
    auto* l = static_cast<ItLowpass*>(SoundDspEffectOwn(state));
    if (ResonantChanged(&l->t))
        ItLowpassCompute(state, l);
    uint32_t mask = SoundDspEffectMask(state, channels);
    if (!mask) {
        SoundDspEffectCopy(in, out, length, channels);
        return SOUND_OK;
    }
    // With these gains each output would be 2 * y[0] - y[1], which continues the line through the
    // last two outputs and never decays. The block is silenced and the memory cleared instead.
    if (l->fg == 0.0f && l->fb0 == 2.0f && l->fb1 == -1.0f) {
        memset(out, 0, sizeof(float) * length * static_cast<uint32_t>(channels));
        memset(l->y, 0, sizeof(float) * 2 * static_cast<uint32_t>(channels));
        return SOUND_OK;
    }
    for (uint32_t i = 0; i < length * static_cast<uint32_t>(channels); ++i) {
        int32_t c = static_cast<int32_t>(i % static_cast<uint32_t>(channels));
        if (!(mask & (1u << c))) {
            out[i] = in[i];
            continue;
        }
        float x = in[i] + SoundDspEffectGuard(&s_itLowpassGuard);
        float y = l->fg * x + l->fb1 * l->y[c][1] + l->fb0 * l->y[c][0];
        l->y[c][1] = l->y[c][0];
        l->y[c][0] = y;
        out[i] = y;
    }
    return SOUND_OK;
}

struct Lowpass {
    ResonantTargets t;
    float previousGain[2];
    float w[N][4];  // section 0 w1, w2, section 1 w1, w2
    float gain;
    // Per section, two feedback factors and then two feedforward factors, scaled so that the
    // leading ones are 1.
    float c[2][4];
    float proto[2][6];  // a0, a1, a2, b0, b1, b2
};

float s_lowpassGuard = SOUND_DSP_GUARD;

// Turns two analogue second-order sections, a over b in powers of s, into digital ones by the
// bilinear transform. With the cutoff at a quarter of the rate and q = 1, wp is 2 fs; section 0
// then has ad = 1 and bd = 1 + 0.765 + 1 = 2.765, so its gain is about 0.362 and its c values
// about 0, 0.446, 2 and 1.
void LowpassCompute(SoundDspState* state, Lowpass* l) {
    double q = l->t.appliedResonance;
    // The table's lowest resonance is 1; a smaller value leaves the current coefficients in force.
    if (q < 1.0)
        return;
    double fs = Rate(state);
    // tan() runs away at half the rate: hold the cutoff just below it.
    double f = l->t.appliedCutoff;
    if (f >= fs * 0.5 - 10.0)
        f = fs * 0.5 - 10.0;
    double pi = 4.0 * atan(1.0);
    // The transform squeezes the frequency axis, and the tangent bends the analogue cutoff
    // beforehand so that the digital one lands on f.
    double wp = 2.0 * fs * tan(pi * f / fs);
    double gains[2];
    for (int s = 0; s < 2; ++s) {
        double a0 = l->proto[s][0], a1 = l->proto[s][1], a2 = l->proto[s][2];
        // Only b1 is divided by q: more resonance means less damping near the cutoff, while the
        // level of a constant input depends on a0 / b0 and does not move.
        double b0 = l->proto[s][3], b1 = l->proto[s][4] / q, b2 = l->proto[s][5];
        a1 /= wp;
        a2 /= wp * wp;
        b1 /= wp;
        b2 /= wp * wp;
        double ad = 4.0 * a2 * fs * fs + 2.0 * a1 * fs + a0;
        double bd = 4.0 * b2 * fs * fs + 2.0 * b1 * fs + b0;
        // The leading factors of both sections are taken out here, and LowpassRead applies their
        // product once, to the input.
        gains[s] = ad / bd;
        l->c[s][0] = static_cast<float>((2.0 * b0 - 8.0 * b2 * fs * fs) / bd);
        l->c[s][1] = static_cast<float>((4.0 * b2 * fs * fs - 2.0 * b1 * fs + b0) / bd);
        l->c[s][2] = static_cast<float>((2.0 * a0 - 8.0 * a2 * fs * fs) / ad);
        l->c[s][3] = static_cast<float>((4.0 * a2 * fs * fs - 2.0 * a1 * fs + a0) / ad);
        float g = static_cast<float>(gains[s]);
        if (l->previousGain[s] != 0.0f) {
            for (int32_t ch = 0; ch < N; ++ch)
                l->w[ch][s] *= g / l->previousGain[s];
        }
        l->previousGain[s] = g;
    }
    l->gain = static_cast<float>(gains[0] * gains[1]);
}

SoundResult LowpassCreate(SoundDspState* state) {
    auto* l = static_cast<Lowpass*>(SoundDspEffectOwn(state));
    // The two b1 values are the damping terms of a fourth-order Butterworth lowpass split into two
    // sections. The table has to be in the unit before LowpassCompute reads it.
    static constexpr float prototypes[2][6] = {{1.0f, 0.0f, 0.0f, 1.0f, 0.7653670f, 1.0f},
                                               {1.0f, 0.0f, 0.0f, 1.0f, 1.8477590f, 1.0f}};
    memcpy(l->proto, prototypes, sizeof(prototypes));
    l->previousGain[0] = l->previousGain[1] = 1.0f;
    SoundResult result = SoundDspEffectSetDefaults(state);
    if (result != SOUND_OK)
        return result;
    l->t.appliedCutoff = l->t.targetCutoff;
    l->t.appliedResonance = l->t.targetResonance;
    LowpassCompute(state, l);
    return SOUND_OK;
}

SoundResult LowpassRead(SoundDspState* state, float* in, float* out, uint32_t length, int32_t channels, int32_t) {
    if (!in)
        return SOUND_OK;
    auto* l = static_cast<Lowpass*>(SoundDspEffectOwn(state));
    if (ResonantChanged(&l->t))
        LowpassCompute(state, l);
    uint32_t mask = SoundDspEffectMask(state, channels);
    if (!mask) {
        SoundDspEffectCopy(in, out, length, channels);
        return SOUND_OK;
    }
    for (uint32_t i = 0; i < length * static_cast<uint32_t>(channels); ++i) {
        int32_t ch = static_cast<int32_t>(i % static_cast<uint32_t>(channels));
        if (!(mask & (1u << ch))) {
            out[i] = in[i];
            continue;
        }
        float v = (in[i] + SoundDspEffectGuard(&s_lowpassGuard)) * l->gain;
        // Section 1 filters what section 0 put out. A section remembers its intermediate value w0
        // rather than past inputs and outputs separately, so two values each are enough.
        for (int s = 0; s < 2; ++s) {
            float* w = &l->w[ch][s * 2];
            const float* c = l->c[s];
            float w0 = v - c[0] * w[0] - c[1] * w[1];
            v = w0 + c[2] * w[0] + c[3] * w[1];
            w[1] = w[0];
            w[0] = w0;
        }
        out[i] = v;
    }
    return SOUND_OK;
}

// ---- ParamEQ -----------------------------------------------------------------------------

struct ParamEq {
    float appliedCentre, appliedOctaves, appliedGain, targetCentre, targetOctaves, targetGain;
    float x[N][2];
    float y[N][2];
    float a0, a1, a2, b0, b1, b2;
};

float s_paramEqGuard = SOUND_DSP_GUARD;

// At 48000 Hz with centre 12000, one octave and gain 2, alpha is 0.5, b = 2, 0, 0 and a = 1.25, 0,
// 0.75. The level at the centre is then 2 / (1.25 - 0.75) = 4, the square of the gain, while a
// constant input keeps its level because b and a have the same sum. A gain of 1 makes b equal to
// a, so the sound passes unchanged. Octaves and gain are divisors and must not be zero.
void ParamEqCompute(SoundDspState* state, ParamEq* e) {
    double w = e->appliedCentre * 2.0 * PI / Rate(state);
    double alpha = sin(w) / ((1.0 / e->appliedOctaves) * 2.0);
    double a = e->appliedGain;
    e->b0 = static_cast<float>(1.0 + alpha * a);
    e->b1 = static_cast<float>(-2.0 * cos(w));
    e->b2 = static_cast<float>(1.0 - alpha * a);
    e->a0 = static_cast<float>(1.0 + alpha / a);
    e->a1 = static_cast<float>(-2.0 * cos(w));
    e->a2 = static_cast<float>(1.0 - alpha / a);
}

void ParamEqApply(ParamEq* e) {
    e->appliedCentre = e->targetCentre;
    e->appliedOctaves = e->targetOctaves;
    e->appliedGain = e->targetGain;
}

SoundResult ParamEqCreate(SoundDspState* state) {
    auto* e = static_cast<ParamEq*>(SoundDspEffectOwn(state));
    SoundResult result = SoundDspEffectSetDefaults(state);
    if (result != SOUND_OK)
        return result;
    memset(e->x, 0, sizeof(e->x));
    memset(e->y, 0, sizeof(e->y));
    ParamEqApply(e);
    ParamEqCompute(state, e);
    return SOUND_OK;
}

SoundResult ParamEqReset(SoundDspState* state) {
    auto* e = static_cast<ParamEq*>(SoundDspEffectOwn(state));
    memset(e->x, 0, sizeof(e->x));
    memset(e->y, 0, sizeof(e->y));
    return SOUND_OK;
}

SoundResult ParamEqRead(SoundDspState* state, float* in, float* out, uint32_t length, int32_t channels, int32_t) {
    if (!in)
        return SOUND_OK;
    auto* e = static_cast<ParamEq*>(SoundDspEffectOwn(state));
    uint32_t mask = SoundDspEffectMask(state, channels);
    // Tested before the targets, so a change made while all channels are masked off waits for a
    // block with a selected channel.
    if (!mask) {
        SoundDspEffectCopy(in, out, length, channels);
        return SOUND_OK;
    }
    if (e->targetCentre != e->appliedCentre || e->targetOctaves != e->appliedOctaves ||
        e->targetGain != e->appliedGain) {
        ParamEqApply(e);
        ParamEqCompute(state, e);
    }
    // Taken after the possible recompute, which may have changed a0; one division then serves the
    // whole block.
    float inverse = 1.0f / e->a0;
    for (uint32_t i = 0; i < length * static_cast<uint32_t>(channels); ++i) {
        int32_t c = static_cast<int32_t>(i % static_cast<uint32_t>(channels));
        if (!(mask & (1u << c))) {
            out[i] = in[i];
            continue;
        }
        float x = in[i] + SoundDspEffectGuard(&s_paramEqGuard);
        float y = (e->b0 * x + e->b1 * e->x[c][0] + e->b2 * e->x[c][1] - e->a1 * e->y[c][0] - e->a2 * e->y[c][1]) *
                  inverse;
        e->x[c][1] = e->x[c][0];
        e->x[c][0] = x;
        e->y[c][1] = e->y[c][0];
        e->y[c][0] = y;
        out[i] = y;
    }
    return SOUND_OK;
}

SoundResult ParamEqSet(SoundDspState* state, int32_t index, float value) {
    auto* e = static_cast<ParamEq*>(SoundDspEffectOwn(state));
    if (index == 0) {
        float rate = 0.0f;
        SoundResult result = OutputRate(state, &rate);
        if (result != SOUND_OK)
            return result;
        // Holds the centre 100 Hz below half the rate. At 48000 Hz the limit of 23900 lies above
        // the table's maximum, but at 32000 Hz a request for 22000 is stored as 15900.
        float top = rate * 0.5f - 100.0f;
        e->targetCentre = value >= top ? top : value;
    } else if (index == 1) {
        e->targetOctaves = value;
    } else if (index == 2) {
        e->targetGain = value;
    }
    return SOUND_OK;
}

SoundResult ParamEqGet(SoundDspState* state, int32_t index, float* value, char* text) {
    auto* e = static_cast<ParamEq*>(SoundDspEffectOwn(state));
    switch (index) {
        case 0: *value = e->targetCentre; break;
        case 1: *value = e->targetOctaves; break;
        case 2: *value = e->targetGain; break;
        default: return SOUND_OK;
    }
    SoundDspEffectText(text, *value);
    return SOUND_OK;
}

// ---- Parameter tables and descriptions --------------------------------------------------

SoundDspParameterDesc s_lowpassParams[] = {
    {10.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Lowpass cutoff frequency in hz.   1.0 to output 22000.0.  Default = 5000.0."},
    {1.0f, 10.0f, 1.0f, "Resonance", "", "Lowpass resonance Q value. 1.0 to 10.0.  Default = 1.0."},
};
// An entry's position is the index that the set and get callbacks test, so entries cannot be
// reordered alone. The numbers are minimum, maximum and default.
SoundDspParameterDesc s_itLowpassParams[] = {
    {1.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0"},
    {1.0f, 127.0f, 1.0f, "Resonance", "", "Lowpass resonance Q value. 0.0 to 127.0.  Default = 1.0"},
};
SoundDspParameterDesc s_lowpassSimpleParams[] = {
    {10.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Lowpass cutoff frequency in hz.  1.0 to 22000.0.  Default = 5000.0"},
};
SoundDspParameterDesc s_highpassParams[] = {
    {1.0f, 22000.0f, 5000.0f, "Cutoff freq", "hz",
     "Highpass cutoff frequency in hz.   10.0 to 22000.0.  Default = 5000.0."},
    {1.0f, 10.0f, 1.0f, "Resonance", "", "Highpass resonance Q value. 1.0 to 10.0.  Default = 1.0."},
};
// The minima of octave range and gain lie above zero, which ParamEqCompute needs because it
// divides by both.
SoundDspParameterDesc s_paramEqParams[] = {
    {20.0f, 22000.0f, 8000.0f, "Center freq", "hz", "Frequency center.  20.0 to 22000.0.  Default = 8000.0."},
    {0.2f, 5.0f, 1.0f, "Octave range", "octaves",
     "Octave range around the center frequency to filter.  0.2 to 5.0.  Default = 1.0."},
    {0.05f, 3.0f, 1.0f, "Frequency gain", "", "Frequency Gain.  0.05 to 3.0.  Default = 1.0."},
};

// One static record per unit type. Its getter refills it on each call and returns its address, so
// all callers share it.
SoundDspDescription s_lowpass, s_itLowpass, s_lowpassSimple, s_highpass, s_paramEq;

// Clears the whole record first, so it has to run before SoundDspEffectDescribe; the other order
// would wipe the name, type and size.
SoundDspDescription* Fill(SoundDspDescription* d, SoundResult (*create)(SoundDspState*),
                          SoundResult (*reset)(SoundDspState*),
                          SoundResult (*read)(SoundDspState*, float*, float*, uint32_t, int32_t, int32_t),
                          SoundDspParameterDesc* params, int32_t count,
                          SoundResult (*set)(SoundDspState*, int32_t, float),
                          SoundResult (*get)(SoundDspState*, int32_t, float*, char*)) {
    *d = {};
    d->create = create;
    d->reset = reset;
    d->read = read;
    d->paramDesc = params;
    d->numParameters = count;
    d->setParameter = set;
    d->getParameter = get;
    return d;
}

}  // namespace

SoundDspDescription* SoundDspLowpassDescription() {
    Fill(&s_lowpass, LowpassCreate, nullptr, LowpassRead, s_lowpassParams, 2, ResonantSet, ResonantGet);
    // The size must be that of the struct the callbacks cast to, since the description's object
    // size is built from it.
    SoundDspEffectDescribe(&s_lowpass, "Mixr Lowpass", SOUND_DSP_ID_LOWPASS, sizeof(Lowpass));
    return &s_lowpass;
}

SoundDspDescription* SoundDspItLowpassDescription() {
    // Uses the same set and get callbacks as the plain lowpass, which works because both structs
    // begin with ResonantTargets.
    Fill(&s_itLowpass, ItLowpassCreate, ItLowpassReset, ItLowpassRead, s_itLowpassParams, 2, ResonantSet,
         ResonantGet);
    SoundDspEffectDescribe(&s_itLowpass, "Mixr IT Lowpass", SOUND_DSP_ID_ITLOWPASS, sizeof(ItLowpass));
    return &s_itLowpass;
}

SoundDspDescription* SoundDspLowpassSimpleDescription() {
    Fill(&s_lowpassSimple, LowpassSimpleCreate, LowpassSimpleReset, LowpassSimpleRead, s_lowpassSimpleParams, 1,
         LowpassSimpleSet, LowpassSimpleGet);
    SoundDspEffectDescribe(&s_lowpassSimple, "Mixr Lowpass Simple", SOUND_DSP_ID_LOWPASS_SIMPLE,
                           sizeof(LowpassSimple));
    return &s_lowpassSimple;
}

SoundDspDescription* SoundDspHighpassDescription() {
    Fill(&s_highpass, HighpassCreate, HighpassReset, HighpassRead, s_highpassParams, 2, HighpassSet, HighpassGet);
    SoundDspEffectDescribe(&s_highpass, "Mixr Highpass", SOUND_DSP_ID_HIGHPASS, sizeof(Highpass));
    return &s_highpass;
}

SoundDspDescription* SoundDspParamEqDescription() {
    Fill(&s_paramEq, ParamEqCreate, ParamEqReset, ParamEqRead, s_paramEqParams, 3, ParamEqSet, ParamEqGet);
    SoundDspEffectDescribe(&s_paramEq, "Mixr ParamEQ", SOUND_DSP_ID_PARAMEQ, sizeof(ParamEq));
    return &s_paramEq;
}
