/*
 * Shifts pitch without changing duration by taking overlapping windowed frames to the frequency
 * domain, moving each bin's magnitude and measured frequency to a new bin, and resynthesising with
 * running phases. Read hands each selected channel to ProcessChannel, which collects samples in
 * that channel's FIFO and runs ProcessFrame once per hop of a quarter frame. Each channel keeps
 * its own FIFOs, phases and accumulator, while the window, cosine table and work arrays belong to
 * the unit and are shared by its channels in turn. SetParameter allocates the channel states and
 * rebuilds the window, so the defaults that Create applies must go through it before Read can
 * shift anything.
 */
#include "External/Src/Mixr/src/SoundDspPitchShift.h"

#include "External/Src/Mixr/src/SoundDspEffect.h"
#include "External/Src/Mixr/src/SoundDspAnalysis.h"
#include "External/Src/Mixr/src/SoundDspFftVec.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr int32_t kMaxFrame = 4096;
// ProcessFrame walks bins 0 to half + 3, so the phase arrays need half + 4 entries: 2052 at the
// largest frame of 4096.
constexpr int32_t kPhases = kMaxFrame / 2 + 4;
constexpr double kPiD = 3.14159265358979323846;

// History of one channel between blocks. Only the first frameSize entries of the FIFOs and the
// accumulator are in use. The window and cosTable pointers refer to arrays inside the owning
// PitchShift, so a state must not outlive its unit.
struct ChannelState {
    float inFifo[kMaxFrame];
    float outFifo[kMaxFrame];
    float lastPhase[kPhases];
    float sumPhase[kPhases];
    float accumulator[2 * kMaxFrame];
    const float* window;
    int32_t rover;
    float pitchRatio;
    int32_t frameSize;
    int32_t log2FrameSize;
    const float* cosTable;
    uint8_t clearPhases;
};

struct PitchShift {
    float cosTable[SOUND_DSP_COS_ENTRIES];
    float window[kMaxFrame];
    float pitch;
    int32_t fftSize;
    int32_t overlap;
    int32_t maxChannels;
    ChannelState* states;
    int32_t rate;
    int32_t stateCount;
    int32_t log2Size;
    // Transform work arrays of this unit's frames. The bin frequencies are kept in
    // double: a steady tone rounds the same way every frame, and in float that bias
    // adds up in the running phases.
    float workspace[2 * kMaxFrame];
    // Analysis results are indexed by source bin and synthesis results by destination bin.
    // ProcessFrame writes what it reads here within the same frame, so nothing carries over from
    // one channel to the next.
    double anaMagn[kMaxFrame];
    double anaFreq[kMaxFrame];
    double synFreq[kMaxFrame];
    double synMagn[kMaxFrame];
};

PitchShift* Own(SoundDspState* state) {
    return static_cast<PitchShift*>(SoundDspEffectOwn(state));
}

// A rover of 0 marks a cleared channel, and ProcessChannel then moves it to its real starting
// index. The window pointer, pitchRatio and clearPhases are left alone, so a fresh allocation has
// to set them itself.
void ClearState(ChannelState* s, const float* cosTable) {
    memset(s->inFifo, 0, sizeof(s->inFifo));
    memset(s->outFifo, 0, sizeof(s->outFifo));
    memset(s->lastPhase, 0, sizeof(s->lastPhase));
    memset(s->sumPhase, 0, sizeof(s->sumPhase));
    memset(s->accumulator, 0, sizeof(s->accumulator));
    s->rover = 0;
    s->cosTable = cosTable;
}

void BuildWindow(PitchShift* u) {
    const float* T = SoundDspPitchShiftHalfHann();
    const int32_t n = u->fftSize;
    // The window is applied twice, before the forward and after the inverse transform, so its
    // scale acts squared. With overlap 4 that is a division by n, which cancels the gain of the
    // two unscaled transforms: for n = 1024, e is 32 and 32 x 32 = 1024.
    const float e = sqrtf(static_cast<float>(n * u->overlap) * 0.25f);
    for (int32_t i = 0; i < n; ++i) {
        float w;
        if (n == 1024) {
            w = i < 513 ? T[i] : T[1024 - i];
        } else {
            // Maps the sample index onto the 1024-point curve. Sizes 256 and 512 step by 4 and 2
            // and land on whole entries, while 2048 and 4096 step by 0.5 and 0.25 and need values
            // between entries.
            float t = static_cast<float>(i) * (1024.0f / static_cast<float>(n));
            int32_t step = 1;
            if (t > 512.0f) {
                t = 1024.0f - t;
                step = -1;
            }
            int32_t k = static_cast<int32_t>(t);
            // The curve is even about 0: left of the first entry lies the second.
            int32_t next = k + step < 0 ? 1 : k + step;
            w = t == static_cast<float>(k) ? T[k] : T[k] + (T[next] - T[k]) * (t - static_cast<float>(k));
        }
        u->window[i] = w / e;
    }
}

SoundResult Reset(SoundDspState* state) {
    PitchShift* u = Own(state);
    if (u->states) {
        for (int32_t i = 0; i < u->stateCount; ++i)
            ClearState(&u->states[i], u->cosTable);
    }
    memset(u->workspace, 0, sizeof(u->workspace));
    memset(u->anaMagn, 0, sizeof(u->anaMagn));
    memset(u->anaFreq, 0, sizeof(u->anaFreq));
    memset(u->synFreq, 0, sizeof(u->synFreq));
    memset(u->synMagn, 0, sizeof(u->synMagn));
    return SOUND_OK;
}

SoundResult Release(SoundDspState* state) {
    PitchShift* u = Own(state);
    if (u->states)
        SOUND_FREE(u->states);
    u->states = nullptr;
    return SOUND_OK;
}

// Stores the new value, asks the system for the current rate and channel count again, then
// rebuilds only what differs from the values saved on entry. Any parameter change can therefore
// also pick up a new output format.
SoundResult SetParameter(SoundDspState* state, int32_t index, float value) {
    PitchShift* u = Own(state);
    SoundSystem* system = state->instance->m_system;
    const int32_t oldCount = u->stateCount, oldSize = u->fftSize, oldOverlap = u->overlap;
    const float oldPitch = u->pitch;
    bool locked = false;
    // Several conditions below may each ask for the lock. The flag makes sure it is taken once,
    // and lets every exit call unlock whether or not it was taken.
    auto lock = [&] {
        if (!locked)
            SoundSystemLockDsp(system);
        locked = true;
    };
    auto unlock = [&] {
        if (locked)
            SoundSystemUnlockDsp(system);
        locked = false;
    };
    switch (index) {
        // Zero becomes 1 because the stored pitch is the divisor on the next call.
        case 0: u->pitch = value == 0.0f ? 1.0f : value; break;
        case 1: {
            // Rounds up to a power of two, which the transform needs, and clamps to 256 and 4096:
            // 100 gives 256, 1000 gives 1024 and 5000 gives 4096.
            int32_t size = 4096;
            if (value <= 4096.0f) {
                size = 256;
                while (static_cast<float>(size) < value)
                    size *= 2;
            }
            u->fftSize = size;
            if (size != oldSize)
                lock();
            break;
        }
        case 2:
            // The window and scaling assume four-fold overlap, whatever is asked.
            if (u->overlap != 4)
                lock();
            u->overlap = 4;
            break;
        case 3: u->maxChannels = static_cast<int32_t>(value); break;
        default: break;
    }
    SoundResult result =
        SoundSystemGetSoftwareFormat(system, &u->rate, nullptr, &u->stateCount, nullptr, nullptr, nullptr);
    if (result != SOUND_OK) {
        unlock();
        return result;
    }
    // A nonzero channel limit replaces the system's count. Read copies its input unshifted when a
    // block has more channels than this.
    if (u->maxChannels)
        u->stateCount = u->maxChannels;
    if (u->stateCount != oldCount)
        lock();
    // A size change needs existing states, so a call for another parameter has to allocate them
    // first. Create stores overlap 4 beforehand, which leaves the frame size as the only trigger
    // here.
    if (u->fftSize != oldSize || u->overlap != oldOverlap) {
        if (!u->states) {
            unlock();
            return SOUND_ERR_INVALID_HANDLE;
        }
        BuildWindow(u);
        for (int32_t i = 0; i < oldCount; ++i)
            u->states[i].window = u->window;
        state->instance->Reset();
    }
    if (u->stateCount != oldCount || !u->states) {
        if (u->states)
            SOUND_FREE(u->states);
        u->states = static_cast<ChannelState*>(
            SOUND_ALLOC(static_cast<uint32_t>(sizeof(ChannelState) * static_cast<size_t>(u->stateCount))));
        if (!u->states) {
            unlock();
            return SOUND_ERR_MEMORY;
        }
        for (int32_t i = 0; i < u->stateCount; ++i) {
            ClearState(&u->states[i], u->cosTable);
            u->states[i].window = u->window;
            u->states[i].clearPhases = 0;
            u->states[i].pitchRatio = 1.0f;
        }
    }
    for (int32_t i = 0; i < u->stateCount; ++i) {
        u->states[i].pitchRatio = u->pitch / oldPitch;
        // The running phases belong to the old pitch. They are only flagged here, and
        // ProcessChannel clears them when it next handles a block that is not silent.
        if (u->pitch != oldPitch)
            u->states[i].clearPhases = 1;
    }
    // Counts the halvings down to 1, so 1024 gives 10. The transform takes its size in this form,
    // so it must follow every change of fftSize.
    u->log2Size = 0;
    for (int32_t size = u->fftSize; size > 1; size /= 2)
        ++u->log2Size;
    unlock();
    return SOUND_OK;
}

// An unknown index returns SOUND_OK and leaves value and text unwritten.
SoundResult GetParameter(SoundDspState* state, int32_t index, float* value, char* text) {
    PitchShift* u = Own(state);
    float v;
    switch (index) {
        case 0: v = u->pitch; break;
        case 1: v = static_cast<float>(u->fftSize); break;
        case 2: v = static_cast<float>(u->overlap); break;
        case 3: v = static_cast<float>(u->maxChannels); break;
        default: return SOUND_OK;
    }
    if (value)
        *value = v;
    if (text) {
        if (index == 0)
            SoundDspEffectText(text, v);
        else
            SoundDspEffectTextInt(text, static_cast<int32_t>(v));
    }
    return SOUND_OK;
}

void ProcessFrame(PitchShift* u, ChannelState* s, float pitch, int32_t overlap, float rate) {
    const int32_t n = s->frameSize;
    const int32_t half = n / 2;
    const int32_t step = n / overlap;
    // The phase bookkeeping runs in double: in float, k x expct and the running sums of
    // the upper bins lose the fraction of a turn that carries the pitch.
    const double bin = static_cast<double>(rate) / n;
    // Phase that a tone exactly at bin 1 gains over one hop. With overlap 4 it is a quarter turn,
    // and bin k gains k times as much.
    const double expct = 2.0 * kPiD * step / n;
    const double v = overlap;
    float* ws = u->workspace;
    for (int32_t k = 0; k < n; ++k) {
        ws[2 * k] = s->inFifo[k] * s->window[k];
        ws[2 * k + 1] = 0.0f;
    }
    SoundDspPitchShiftFft(ws, s->log2FrameSize, -1.0f, s->cosTable);
    for (int32_t k = 0; k <= half + 3; ++k) {
        float re = ws[2 * k], im = ws[2 * k + 1];
        float magn = 2.0f * sqrtf(re * re + im * im);
        double phase;
        if (im == 0.0f)
            phase = 0.0;
        else if (re == 0.0f)
            phase = im <= 0.0f ? -kPiD / 2.0 : kPiD / 2.0;
        else
            phase = atan2(static_cast<double>(im), static_cast<double>(re));
        double d = phase - s->lastPhase[k];
        s->lastPhase[k] = static_cast<float>(phase);
        d -= k * expct;
        // Wraps the deviation into -pi to pi by removing an even number of half turns. For d = 4,
        // q is 1 and becomes 2, leaving about -2.28.
        int64_t q = static_cast<int64_t>(d / kPiD);
        if (q >= 0)
            q += q & 1;
        else
            q -= q & 1;
        d -= kPiD * static_cast<double>(q);
        // The leftover phase tells how far the tone lies from the bin centre. At 48000 Hz and n =
        // 1024 a bin is 46.875 Hz wide, and a leftover of pi / 2 with overlap 4 means exactly one
        // bin higher.
        u->anaFreq[k] = k * bin + d * v * bin / (2.0 * kPiD);
        u->anaMagn[k] = magn;
    }
    memset(u->synMagn, 0, sizeof(double) * static_cast<size_t>(n));
    memset(u->synFreq, 0, sizeof(double) * static_cast<size_t>(n));
    for (int32_t k = 0; k <= half; ++k) {
        // Rounds to the nearest destination bin and drops what lands above half the frame. When
        // shifting down, sources collide: at pitch 0.5, bins 9 and 10 both go to 5, their
        // magnitudes add and the later one's frequency stays.
        int32_t j = static_cast<int32_t>(static_cast<float>(k) * pitch + 0.5f);
        if (j <= half) {
            u->synFreq[j] = pitch * u->anaFreq[k];
            u->synMagn[j] += u->anaMagn[k];
        }
    }
    for (int32_t k = 0; k <= half + 3; ++k) {
        double sum = s->sumPhase[k];
        // Advances the phase by what the bin's new frequency covers in one hop. For a bin that
        // received nothing the two terms cancel, so its phase stands still.
        sum += k * expct + (u->synFreq[k] / bin - k) * 2.0 * kPiD / v;
        // Dropping whole turns keeps the sum small, since it is stored as float between frames and
        // a large value would lose the fraction that matters.
        if (sum > kPiD || sum < -kPiD)
            sum -= 2.0 * kPiD * trunc(sum / (2.0 * kPiD));
        s->sumPhase[k] = static_cast<float>(sum);
        float x = static_cast<float>(sum * (1.0 / (2.0 * kPiD)));
        ws[2 * k] = static_cast<float>(u->synMagn[k] * SoundDspCosLookup(s->cosTable, x));
        ws[2 * k + 1] = static_cast<float>(u->synMagn[k] * SoundDspCosLookup(s->cosTable, x - 0.25f));
    }
    // Clears everything above bin half, including the extra bins just written. Only the positive
    // frequencies remain, and the doubled magnitude in the analysis makes up for the missing
    // mirror half once the real part is taken.
    for (int32_t k = n + 2; k < 2 * n; ++k)
        ws[k] = 0.0f;
    SoundDspPitchShiftFft(ws, s->log2FrameSize, 1.0f, s->cosTable);
    for (int32_t k = 0; k < n; ++k)
        s->accumulator[k] += s->window[k] * ws[2 * k];
    // The first hop of the accumulator has now received all the frames that overlap it, so it is
    // final and can be played. The shift that follows makes room for the next frame.
    for (int32_t k = 0; k < step; ++k)
        s->outFifo[k] = s->accumulator[k];
    memmove(s->accumulator, s->accumulator + step, sizeof(float) * static_cast<size_t>(n - step));
    memset(s->accumulator + (n - step), 0, sizeof(float) * static_cast<size_t>(step));
    memmove(s->inFifo, s->inFifo + step, sizeof(float) * static_cast<size_t>(n - step));
}

void ProcessChannel(PitchShift* u, ChannelState* s, const float* in, float* out, uint32_t n, uint32_t stride) {
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
        sum += fabsf(in[i * stride]);
    // The threshold applies to the sum over the whole block. Such a block outputs zeros and leaves
    // the FIFOs, rover and phases as they were.
    if (sum < 0.001f) {
        for (uint32_t i = 0; i < n; ++i)
            out[i * stride] = 0.0f;
        return;
    }
    const int32_t frame = s->frameSize;
    // Index where new samples enter the FIFO, 768 for a frame of 1024; the part below it holds
    // older input. The rover runs from here to the frame end, so a frame is processed every 256
    // samples and reads outFifo at 0 to 255. A sample's finished value leaves 1024 samples after
    // it came in.
    const int32_t latency = frame - frame / u->overlap;
    if (s->rover == 0)
        s->rover = latency;
    if (s->clearPhases) {
        memset(s->lastPhase, 0, sizeof(s->lastPhase));
        memset(s->sumPhase, 0, sizeof(s->sumPhase));
        s->clearPhases = 0;
    }
    for (uint32_t i = 0; i < n; ++i) {
        s->inFifo[s->rover] = in[i * stride];
        out[i * stride] = s->outFifo[s->rover - latency];
        if (++s->rover >= frame) {
            s->rover = latency;
            ProcessFrame(u, s, u->pitch, u->overlap, static_cast<float>(u->rate));
        }
    }
}

SoundResult Read(SoundDspState* state, float* in, float* out, uint32_t n, int32_t channels, int32_t) {
    if (!in)
        return SOUND_OK;
    PitchShift* u = Own(state);
    uint32_t mask = SoundDspEffectMask(state, channels);
    if (u->stateCount < channels || !u->states || !mask) {
        SoundDspEffectCopy(in, out, n, channels);
        return SOUND_OK;
    }
    const uint32_t c = static_cast<uint32_t>(channels);
    for (uint32_t j = 0; j < c; ++j) {
        if (mask & (1u << j)) {
            ChannelState* s = &u->states[j];
            // Copied once per block, so every frame within the block uses the same size.
            s->frameSize = u->fftSize;
            s->log2FrameSize = u->log2Size;
            ProcessChannel(u, s, in + j, out + j, n, c);
        } else {
            for (uint32_t f = 0; f < n; ++f)
                out[f * c + j] = in[f * c + j];
        }
    }
    return SOUND_OK;
}

// The order matters: the channel states receive a pointer to the cosine table, and SetParameter
// divides by the previous pitch, compares the previous overlap and allocates when states is null.
// All four must be set before the defaults are applied.
SoundResult Create(SoundDspState* state) {
    PitchShift* u = Own(state);
    SoundDspCosFill(u->cosTable);
    u->overlap = 4;
    u->pitch = 1.0f;
    u->states = nullptr;
    return SoundDspEffectSetDefaults(state);
}

// The entries stand in the order of the indices that SetParameter and GetParameter switch on.
SoundDspParameterDesc s_params[] = {
    {0.5f, 2.0f, 1.0f, "Pitch", "x",
     "Pitch value.  0.5 to 2.0.  Default = 1.0. 0.5 = one octave down, 2.0 = one octave up.  1.0 does not change "
     "the pitch."},
    {256.0f, 4096.0f, 1024.0f, "FFT size", "",
     "FFT window size.  256, 512, 1024, 2048, 4096.  Default = 1024.  Increase this to reduce 'smearing'.  This "
     "effect is a warbling sound similar to when an mp3 is encoded at very low bitrates."},
    {1.0f, 32.0f, 4.0f, "Overlap", "",
     "Window overlap.  1 to 32.  Default = 4.  Increase this to reduce 'tremolo' effect.  Increasing it by a "
     "factor of 2 doubles the CPU usage."},
    {0.0f, 16.0f, 0.0f, "Max channels", "channels",
     "Maximum channels supported.  0 to 16.  0 = same as mixr's default output polyphony, 1 = mono, 2 = stereo "
     "etc.  See remarks for more.  Default = 0.  It is suggested to leave at 0!"},
};

SoundDspDescription s_pitchShift;

}  // namespace

// Transforms 2^log2n interleaved complex values in place, with sign -1 for forward and 1 for
// inverse. Neither direction scales, so the caller's window has to. The scalar code runs only when
// the vector version reports that it did not do the work.
void SoundDspPitchShiftFft(float* data, int32_t log2n, float sign, const float* cosTable) {
    if (SoundDspPitchShiftFftVector(data, log2n, sign, cosTable))
        return;
    const int32_t n = 1 << log2n;
    // Reorders the values by reversed index bits; with 8 points, 1 (001) trades places with 4
    // (100). The test i < r swaps each pair once, as a second swap would undo the first. The first
    // and last index map to themselves.
    for (int32_t i = 1; i < n - 1; ++i) {
        int32_t r = 0;
        for (int32_t b = 0, v = i; b < log2n; ++b, v >>= 1)
            r = (r << 1) | (v & 1);
        if (i < r) {
            std::swap(data[2 * i], data[2 * r]);
            std::swap(data[2 * i + 1], data[2 * r + 1]);
        }
    }
    // Strides count floats, two per complex value, so le = 4 joins single points into pairs. le2
    // is the float distance between partners and also the number of points in the merged group,
    // which is why the twiddle step is 1 / le2 of a turn. The sine is the cosine a quarter turn
    // back.
    for (int32_t le = 4; le <= 2 * n; le *= 2) {
        const int32_t le2 = le / 2;
        const float d = 1.0f / static_cast<float>(le2);
        const double wr = SoundDspCosLookup(cosTable, d);
        const double wi = sign * SoundDspCosLookup(cosTable, d - 0.25f);
        // The twiddle recurrence runs in double: in float it drifts by thousands of
        // steps at the largest sizes.
        double ur = 1.0, ui = 0.0;
        for (int32_t j = 0; j < le2; j += 2) {
            const float fr = static_cast<float>(ur), fi = static_cast<float>(ui);
            for (int32_t i = j; i < 2 * n; i += le) {
                float* p1 = data + i;
                float* p2 = data + i + le2;
                float tr = p2[0] * fr - p2[1] * fi;
                float ti = p2[0] * fi + p2[1] * fr;
                p2[0] = p1[0] - tr;
                p2[1] = p1[1] - ti;
                p1[0] += tr;
                p1[1] += ti;
            }
            double nr = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = nr;
        }
    }
}

// Rising half of a 1024-point Hann curve with both ends included: entry 0 is 0, 256 is 0.5 and 512
// is 1. BuildWindow mirrors it for the falling half. The table is filled on the first call and
// shared by all units.
const float* SoundDspPitchShiftHalfHann() {
    static const float* table = [] {
        static float t[513];
        for (int32_t k = 0; k <= 512; ++k)
            t[k] = static_cast<float>(0.5 - 0.5 * cos(2.0 * 3.14159265358979323846 * k / 1024.0));
        return t;
    }();
    return table;
}

SoundDspDescription* SoundDspPitchShiftDescription() {
    s_pitchShift = {};
    s_pitchShift.create = Create;
    s_pitchShift.release = Release;
    s_pitchShift.reset = Reset;
    s_pitchShift.read = Read;
    s_pitchShift.numParameters = 4;
    s_pitchShift.paramDesc = s_params;
    s_pitchShift.setParameter = SetParameter;
    s_pitchShift.getParameter = GetParameter;
    SoundDspEffectDescribe(&s_pitchShift, "Mixr Pitch Shifter", SOUND_DSP_ID_PITCHSHIFT, sizeof(PitchShift));
    return &s_pitchShift;
}
