/*
 * Implements four sound units that the engine drives through callbacks taking a SoundDspState.
 * Their data sits in plain structs reached through SoundDspEffectOwn: the set callbacks turn user
 * values into per-frame factors, and the read callbacks apply them, carrying envelope, peak or
 * phase from block to block where the unit has one. A read without input returns SOUND_OK and
 * leaves out untouched. The three effects copy the block when the channel mask is empty and pass
 * channels outside the mask unchanged. The description functions at the end refill static tables
 * that name the callbacks.
 */
#include "External/Src/Mixr/src/SoundDspDynamicsUnits.h"

#include "External/Src/Mixr/src/SoundDspEffect.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <cmath>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Callers use the rate to turn milliseconds and hertz into per-frame values, so those values fit
// the rate that held when they were computed.
SoundResult OutputRate(SoundDspState* state, int32_t* rate) {
    return SoundSystemGetSoftwareFormat(state->instance->m_system, rate, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

// ---- Compressor -------------------------------------------------------------------------

struct Compressor {
    // Subtracted from a held peak per frame, a linear fall. At 48000 Hz it is 10 / 48000, about
    // 0.00021, so a full-scale peak is gone after 4800 frames, or 0.1 seconds.
    float peakFall;
    float attack;
    // Share of the old envelope kept per frame while over the threshold. The plain attack field
    // keeps the milliseconds as set, for CompressorGet.
    float attackCoef;
    float release;
    float releaseCoef;
    float threshold;
    float thresholdGain;
    float makeUp;
    float makeUpGain;
    // Smoothed level relative to the threshold, one for the whole unit: 1 is exactly at the
    // threshold, 2 is about 6 dB above it.
    float envelope;
    // Held peaks in sample units, indexed by channel number, so the channel count must stay within
    // SOUND_DSP_EFFECT_MAX_CHANNELS.
    float peak[SOUND_DSP_EFFECT_MAX_CHANNELS];
};

Compressor* CompressorOwn(SoundDspState* state) {
    return static_cast<Compressor*>(SoundDspEffectOwn(state));
}

// Keeps the value as given and derives the factor that CompressorRead needs. The rate is fetched
// first, so a failed query changes nothing; an unknown index still refreshes peakFall and answers
// SOUND_OK.
SoundResult CompressorSet(SoundDspState* state, int32_t index, float value) {
    Compressor* u = CompressorOwn(state);
    int32_t r = 0;
    SoundResult result = OutputRate(state, &r);
    if (result != SOUND_OK)
        return result;
    const float rate = static_cast<float>(r);
    u->peakFall = 10.0f / rate;
    switch (index) {
        case 0:
            u->threshold = value;
            // Decibels to linear amplitude, a factor of ten per 20 dB: -20 becomes 0.1 and 0
            // becomes 1.
            u->thresholdGain = powf(10.0f, value * 0.05f);
            break;
        case 1:
            u->attack = value;
            // One-pole factor with the given time as time constant: 50 ms at 48000 Hz gives exp(-1
            // / 2400), about 0.99958, so after 2400 frames some 37 percent of the gap is left. The
            // value must be above zero.
            u->attackCoef = expf(-1000.0f / (value * rate));
            break;
        case 2:
            u->release = value;
            u->releaseCoef = expf(-1000.0f / (value * rate));
            break;
        case 3:
            u->makeUp = value;
            u->makeUpGain = powf(10.0f, value * 0.05f);
            break;
        default: break;
    }
    return SOUND_OK;
}

// The order of fields mirrors the cases of CompressorSet. For an index outside 0 to 3, value and
// text stay untouched.
SoundResult CompressorGet(SoundDspState* state, int32_t index, float* value, char* text) {
    Compressor* u = CompressorOwn(state);
    const float fields[] = {u->threshold, u->attack, u->release, u->makeUp};
    if (index < 0 || index >= 4)
        return SOUND_OK;
    *value = fields[index];
    SoundDspEffectText(text, *value);
    return SOUND_OK;
}

// Takes two passes per frame: the first finds the loudest held peak among the masked channels, the
// second applies one common gain, which keeps the balance between them.
SoundResult CompressorRead(SoundDspState* state, float* in, float* out, uint32_t n, int32_t channels, int32_t) {
    if (!in)
        return SOUND_OK;
    Compressor* u = CompressorOwn(state);
    const uint32_t c = static_cast<uint32_t>(channels);
    uint32_t mask = SoundDspEffectMask(state, channels);
    if (!mask) {
        SoundDspEffectCopy(in, out, n, channels);
        return SOUND_OK;
    }
    for (uint32_t f = 0; f < n; ++f) {
        const float* x = in + f * c;
        float* y = out + f * c;
        float l = 0.0f;
        for (uint32_t j = 0; j < c; ++j) {
            if (!(mask & (1u << j)))
                continue;
            u->peak[j] -= u->peakFall;
            // A peak rises at once but falls slowly. Comparing with an absolute value also keeps
            // it from sinking below zero in silence.
            if (fabsf(x[j]) > u->peak[j])
                u->peak[j] = fabsf(x[j]);
            if (u->peak[j] > l)
                l = u->peak[j];
        }
        // With a threshold of -20 dB (0.1) a held peak of 0.5 becomes 5. Once the envelope has
        // settled at 5, a sample of 0.5 leaves as 0.1 times the make-up gain, so steady loud
        // levels end up at the threshold.
        l = l / u->thresholdGain;
        // The choice depends on being over the threshold, not on the direction of change: a fall
        // from 5 to 3 still moves at the attack speed.
        float k = l > 1.0f ? u->attackCoef : u->releaseCoef;
        u->envelope = l + k * (u->envelope - l);
        for (uint32_t j = 0; j < c; ++j) {
            if (!(mask & (1u << j)))
                y[j] = x[j];
            else if (u->envelope <= 1.0f)
                y[j] = x[j] * u->makeUpGain;
            else
                y[j] = x[j] * u->makeUpGain / u->envelope;
        }
    }
    return SOUND_OK;
}

SoundResult CompressorCreate(SoundDspState* state) {
    Compressor* u = CompressorOwn(state);
    // At 1 there is no reduction yet, so processing starts from the plain make-up gain.
    u->envelope = 1.0f;
    // The compressor takes its defaults whatever each one answers.
    SoundDspUnit* unit = state->instance;
    // Writing the fields directly would leave out the factors that CompressorSet derives from
    // them.
    for (int32_t i = 0; i < unit->m_description.numParameters; ++i)
        unit->SetParameter(i, unit->m_description.paramDesc[i].defaultValue);
    return SOUND_OK;
}

// The position in this table is the index used by CompressorSet and CompressorGet, so the three
// must change together. The numbers are minimum, maximum and default.
SoundDspParameterDesc s_compressorParams[] = {
    {-60.0f, 0.0f, 0.0f, "Threshold", "dB", "Compressor threshold [-60dB, 0dB]  Default = 0dB."},
    {10.0f, 200.0f, 50.0f, "Attack", "ms", "Compressor attack time. [10ms,200ms]  Default = 50ms."},
    {20.0f, 1000.0f, 50.0f, "Release", "ms", "Compressor release time. [10ms,1000ms]  Default = 50ms."},
    {0.0f, 30.0f, 0.0f, "Make up gain", "dB", "Compressor make up gain [0dB, 30dB]  Default = 0dB."},
};

SoundDspDescription s_compressor;

// ---- Normalize --------------------------------------------------------------------------

struct Normalize {
    float lowestVolume;
    float maximumAmp;
    float fadeTime;
    float fall;
    float peak;
    // Taken once at creation. NormalizeSet divides by it, so it must be filled before the first
    // parameter arrives.
    int32_t rate;
};

Normalize* NormalizeOwn(SoundDspState* state) {
    return static_cast<Normalize*>(SoundDspEffectOwn(state));
}

SoundResult NormalizeSet(SoundDspState* state, int32_t index, float value) {
    Normalize* u = NormalizeOwn(state);
    switch (index) {
        case 0: u->fadeTime = value; break;
        case 1: u->lowestVolume = value; break;
        case 2: u->maximumAmp = value; break;
        default: break;
    }
    // Share of full scale the peak loses per frame: 5000 ms at 48000 Hz gives 1 / 240000. A time
    // of 0 would divide by zero, so it gets a fall of 1, which drops the peak to the floor or the
    // current level within a frame.
    u->fall = u->fadeTime != 0.0f ? 1.0f / (u->fadeTime * static_cast<float>(u->rate) * 0.001f) : 1.0f;
    return SOUND_OK;
}

SoundResult NormalizeGet(SoundDspState* state, int32_t index, float* value, char* text) {
    Normalize* u = NormalizeOwn(state);
    const float fields[] = {u->fadeTime, u->lowestVolume, u->maximumAmp};
    if (index < 0 || index >= 3)
        return SOUND_OK;
    *value = fields[index];
    SoundDspEffectText(text, *value);
    return SOUND_OK;
}

// A peak of 1 means a gain of 1, so after a reset quiet material fades up again instead of
// starting boosted.
SoundResult NormalizeReset(SoundDspState* state) {
    NormalizeOwn(state)->peak = 1.0f;
    return SOUND_OK;
}

// Tracks one peak for the masked channels together and scales them by its reciprocal. The order
// matters: fall, then floor, then raise to the current frame, so a sudden loud sample lowers the
// gain before it is output and is not pushed past full scale.
SoundResult NormalizeRead(SoundDspState* state, float* in, float* out, uint32_t n, int32_t channels, int32_t) {
    if (!in)
        return SOUND_OK;
    Normalize* u = NormalizeOwn(state);
    const uint32_t c = static_cast<uint32_t>(channels);
    uint32_t mask = SoundDspEffectMask(state, channels);
    if (!mask) {
        SoundDspEffectCopy(in, out, n, channels);
        return SOUND_OK;
    }
    for (uint32_t f = 0; f < n; ++f) {
        const float* x = in + f * c;
        float* y = out + f * c;
        u->peak -= u->fall;
        // The floor limits the boost as well: at 0.1 the gain cannot exceed 10, so a maximumAmp of
        // 20 takes effect only with a floor below 0.05.
        if (u->lowestVolume > u->peak)
            u->peak = u->lowestVolume;
        for (uint32_t j = 0; j < c; ++j) {
            if ((mask & (1u << j)) && fabsf(x[j]) > u->peak)
                u->peak = fabsf(x[j]);
        }
        // With a floor of 0, silence can bring the peak to 0 and this to infinity; the cap below
        // then replaces it with maximumAmp.
        float gain = 1.0f / u->peak;
        if (u->maximumAmp < gain)
            gain = u->maximumAmp;
        for (uint32_t j = 0; j < c; ++j)
            y[j] = (mask & (1u << j)) ? x[j] * gain : x[j];
    }
    return SOUND_OK;
}

SoundResult NormalizeCreate(SoundDspState* state) {
    Normalize* u = NormalizeOwn(state);
    u->peak = 1.0f;
    // Has to come before the defaults, because NormalizeSet works out fall from this rate.
    SoundResult result = OutputRate(state, &u->rate);
    if (result != SOUND_OK)
        return result;
    return SoundDspEffectSetDefaults(state);
}

SoundDspParameterDesc s_normalizeParams[] = {
    {0.0f, 20000.0f, 5000.0f, "Fade in time", "seconds",
     "Time to ramp the silence to full in ms.  0.0 to 20000.0. Default = 5000.0."},
    {0.0f, 1.0f, 0.1f, "Lowest volume", "",
     "Lower volume range threshold to ignore.  0.0 to 1.0.  Default = 0.1.  Raise higher to stop amplification of "
     "very quiet signals."},
    {0.0f, 100000.0f, 20.0f, "Maximum amp", "x",
     "Maximum amplification allowed.  1.0 to 100000.0.  Default = 20.0.  1.0 = no amplifaction, higher values "
     "allow more boost."},
};

SoundDspDescription s_normalize;

// ---- Distortion -------------------------------------------------------------------------

struct Distortion {
    float level;
    uint8_t useVector;
};

Distortion* DistortionOwn(SoundDspState* state) {
    return static_cast<Distortion*>(SoundDspEffectOwn(state));
}

// There is a single parameter, so the index is ignored.
SoundResult DistortionSet(SoundDspState* state, int32_t, float value) {
    DistortionOwn(state)->level = value;
    return SOUND_OK;
}

SoundResult DistortionGet(SoundDspState* state, int32_t, float* value, char* text) {
    *value = DistortionOwn(state)->level;
    SoundDspEffectText(text, *value);
    return SOUND_OK;
}

// Shapes count samples regardless of channel, which leaves the mask to the caller. The curve is x
// (1 + k) / (1 + k |x|): it keeps 0 and full scale in place and lifts what lies between.
void DistortVector(const float* in, float* out, uint32_t count, float k) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 gain = _mm_set1_ps(1.0f + k);
    const __m128 kk = _mm_set1_ps(k);
    // Clearing the sign bit gives the absolute value of four floats at once.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    for (; i + 8 <= count; i += 8) {
        for (uint32_t half = 0; half < 8; half += 4) {
            __m128 x = _mm_loadu_ps(in + i + half);
            // The estimate is good to about 12 bits, so results differ slightly from the dividing
            // loop in DistortionRead.
            __m128 r = _mm_rcp_ps(_mm_add_ps(one, _mm_mul_ps(kk, _mm_and_ps(x, absMask))));
            _mm_storeu_ps(out + i + half, _mm_mul_ps(_mm_mul_ps(x, gain), r));
        }
    }
    // The tail uses the same kind of estimate, so the last samples of a block match the vector
    // part in precision.
    for (; i < count; ++i) {
        __m128 r = _mm_rcp_ss(_mm_set_ss(1.0f + k * fabsf(in[i])));
        out[i] = in[i] * (1.0f + k) * _mm_cvtss_f32(r);
    }
#else
    for (; i < count; ++i)
        out[i] = in[i] * (1.0f + k) / (1.0f + k * fabsf(in[i]));
#endif
}

SoundResult DistortionRead(SoundDspState* state, float* in, float* out, uint32_t n, int32_t channels, int32_t) {
    if (!in)
        return SOUND_OK;
    Distortion* u = DistortionOwn(state);
    const uint32_t c = static_cast<uint32_t>(channels);
    uint32_t mask = SoundDspEffectMask(state, channels);
    if (!mask) {
        SoundDspEffectCopy(in, out, n, channels);
        return SOUND_OK;
    }
    // Level 0 gives k = 0, a straight pass. Level 0.5 gives k = 2, which turns a sample of 0.5
    // into 1.5 / 2 = 0.75. Level 1 would divide by zero, hence the fixed large k.
    const float k = u->level < 1.0f ? 2.0f * u->level / (1.0f - u->level) : 19994.681640625f;
    if (u->useVector && SoundCpuHasSse()) {
        DistortVector(in, out, n * c, k);
        // The vector path has shaped the unmasked channels too, so they are restored from in; this
        // needs in and out to be separate buffers.
        for (uint32_t f = 0; f < n; ++f) {
            for (uint32_t j = 0; j < c; ++j) {
                if (!(mask & (1u << j)))
                    out[f * c + j] = in[f * c + j];
            }
        }
        return SOUND_OK;
    }
    for (uint32_t f = 0; f < n; ++f) {
        for (uint32_t j = 0; j < c; ++j) {
            float x = in[f * c + j];
            out[f * c + j] = (mask & (1u << j)) ? (1.0f + k) * x / (1.0f + k * fabsf(x)) : x;
        }
    }
    return SOUND_OK;
}

SoundResult DistortionCreate(SoundDspState* state) {
    DistortionOwn(state)->useVector = SoundCpuHasSse();
    return SoundDspEffectSetDefaults(state);
}

SoundDspParameterDesc s_distortionParams[] = {
    {0.0f, 1.0f, 0.5f, "Level", "", "Distortion value.  0.0 to 1.0.  Default = 0.5."},
};

SoundDspDescription s_distortion;

// ---- Oscillator -------------------------------------------------------------------------

struct Oscillator {
    // Cycles per output sample: 480 Hz at 48000 Hz is 0.01.
    float increment;
    int32_t waveform;
    float frequency;
    // Either 1 or -1 once a parameter is set: the sign of the square and the slope of the
    // triangle.
    int32_t direction;
    // Its unit depends on the waveform: radians for the sine, 0 to 1 for square and saws, the
    // output value itself for the triangle.
    float phase;
};

// Indexed by the waveform number, in the order of the cases in OscillatorRead.
const char* const kWaveforms[] = {"sine", "square", "saw up", "saw down", "triangle", "noise"};

Oscillator* OscillatorOwn(SoundDspState* state) {
    return static_cast<Oscillator*>(SoundDspEffectOwn(state));
}

// Leaves the phase alone, so a sine or saw goes on from where it was when the frequency changes.
// The waveform is cut to a whole number: 2.9 selects 2.
SoundResult OscillatorSet(SoundDspState* state, int32_t index, float value) {
    Oscillator* u = OscillatorOwn(state);
    if (index == 0)
        u->waveform = static_cast<int32_t>(value);
    else if (index == 1)
        u->frequency = value;
    u->direction = 1;
    int32_t rate = 0;
    SoundResult result = OutputRate(state, &rate);
    if (result != SOUND_OK)
        return result;
    u->increment = u->frequency / static_cast<float>(rate);
    return SOUND_OK;
}

SoundResult OscillatorGet(SoundDspState* state, int32_t index, float* value, char* text) {
    Oscillator* u = OscillatorOwn(state);
    if (index == 0) {
        *value = static_cast<float>(u->waveform);
        // The check keeps the table access in range; otherwise the text stays as it was.
        if (u->waveform >= 0 && u->waveform <= 5)
            snprintf(text, SOUND_DSP_EFFECT_TEXT, "%s", kWaveforms[u->waveform]);
    } else if (index == 1) {
        *value = u->frequency;
        SoundDspEffectText(text, *value);
    }
    return SOUND_OK;
}

// Writes n consecutive floats and ignores the channel count, which fits the one channel set in the
// description. The input is tested for null but its samples are not used.
SoundResult OscillatorRead(SoundDspState* state, float* in, float* out, uint32_t n, int32_t, int32_t) {
    if (!in)
        return SOUND_OK;
    Oscillator* u = OscillatorOwn(state);
    constexpr float kTwoPi = 6.2831853071795865f;
    float p = u->phase;
    switch (u->waveform) {
        case 0:
            for (uint32_t i = 0; i < n; ++i) {
                out[i] = sinf(p);
                p += u->increment * kTwoPi;
                // Wrapping keeps the argument small, so float precision does not fade over a long
                // tone. One subtraction is enough while the frequency stays below the sample rate.
                if (p >= kTwoPi)
                    p -= kTwoPi;
            }
            break;
        case 1:
            for (uint32_t i = 0; i < n; ++i) {
                out[i] = static_cast<float>(u->direction);
                p += u->increment;
                if (p >= 1.0f) {
                    u->direction = -u->direction;
                    p -= 1.0f;
                }
            }
            break;
        case 2:
        case 3:
            for (uint32_t i = 0; i < n; ++i) {
                // Stretches 0 to 1 over -1 to 1: a phase of 0.25 gives -0.5 rising, 0.5 falling.
                out[i] = u->waveform == 2 ? 2.0f * p - 1.0f : 1.0f - 2.0f * p;
                p += u->increment;
                if (p >= 1.0f)
                    p -= 1.0f;
            }
            break;
        case 4:
            for (uint32_t i = 0; i < n; ++i) {
                out[i] = p;
                float next = p + static_cast<float>(u->direction) * u->increment * 2.0f;
                // A step that would leave the range only turns the direction, so the current value
                // is output twice and the triangle stays within -1 to 1.
                if (next > 1.0f || next < -1.0f)
                    u->direction = -u->direction;
                else
                    p = next;
            }
            break;
        case 5:
            // A remainder of 0 gives -1, 16384 gives 0 and 32767 just under 1. The phase is not
            // used.
            for (uint32_t i = 0; i < n; ++i)
                out[i] = static_cast<float>(SoundRand() % 32768) / 16384.0f - 1.0f;
            break;
        default: break;
    }
    u->phase = p;
    return SOUND_OK;
}

SoundResult OscillatorCreate(SoundDspState* state) {
    return SoundDspEffectSetDefaults(state);
}

SoundDspParameterDesc s_oscillatorParams[] = {
    {0.0f, 5.0f, 0.0f, "Oscillator type", "", "Select a waveform type"},
    {1.0f, 22000.0f, 220.0f, "Frequency", "hz",
     "Playback frequency of tone, for example music note A above middle C is 440.0."},
};

SoundDspDescription s_oscillator;

// The count must equal the length of params, since CompressorCreate walks the table by
// numParameters.
SoundDspDescription* Fill(SoundDspDescription* d, const char* name, int32_t type, uint32_t size,
                          SoundDspParameterDesc* params, int32_t count) {
    d->numParameters = count;
    d->paramDesc = params;
    SoundDspEffectDescribe(d, name, type, size);
    return d;
}

}  // namespace

// Clears the static table first so nothing from an earlier call survives. The caller gets its
// address, not a copy, and must not free it.
SoundDspDescription* SoundDspCompressorDescription() {
    s_compressor = {};
    s_compressor.create = CompressorCreate;
    s_compressor.read = CompressorRead;
    s_compressor.setParameter = CompressorSet;
    s_compressor.getParameter = CompressorGet;
    return Fill(&s_compressor, "Mixr Compressor", SOUND_DSP_ID_COMPRESSOR, sizeof(Compressor), s_compressorParams,
                4);
}

SoundDspDescription* SoundDspNormalizeDescription() {
    s_normalize = {};
    s_normalize.create = NormalizeCreate;
    s_normalize.release = SoundDspEffectNoop;
    s_normalize.reset = NormalizeReset;
    s_normalize.read = NormalizeRead;
    s_normalize.setParameter = NormalizeSet;
    s_normalize.getParameter = NormalizeGet;
    return Fill(&s_normalize, "Mixr Normalize", SOUND_DSP_ID_NORMALIZE, sizeof(Normalize), s_normalizeParams, 3);
}

SoundDspDescription* SoundDspDistortionDescription() {
    s_distortion = {};
    s_distortion.create = DistortionCreate;
    s_distortion.release = SoundDspEffectNoop;
    s_distortion.reset = SoundDspEffectNoop;
    s_distortion.read = DistortionRead;
    s_distortion.setParameter = DistortionSet;
    s_distortion.getParameter = DistortionGet;
    return Fill(&s_distortion, "Mixr Distortion", SOUND_DSP_ID_DISTORTION, sizeof(Distortion), s_distortionParams,
                1);
}

SoundDspDescription* SoundDspOscillatorDescription() {
    s_oscillator = {};
    s_oscillator.channels = 1;
    s_oscillator.create = OscillatorCreate;
    s_oscillator.release = SoundDspEffectNoop;
    s_oscillator.read = OscillatorRead;
    s_oscillator.setParameter = OscillatorSet;
    s_oscillator.getParameter = OscillatorGet;
    return Fill(&s_oscillator, "Mixr Oscillator", SOUND_DSP_ID_OSCILLATOR, sizeof(Oscillator), s_oscillatorParams,
                2);
}
