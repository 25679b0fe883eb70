/*
 * Adds reverberation to interleaved audio, one block at a time. The channels are summed to mono,
 * filtered and written to a pre-delay ring; one tap of it feeds diffusers and early echoes, and
 * eight more feed damped delay lines that are mixed back into each other. Init must succeed, and a
 * scratch buffer at least as long as the block must be set, before processing has any effect.
 * Parameter changes are stored as targets or sample counts, which the next block picks up and
 * fades in over its length.
 */
#include "External/Src/Mixr/lib/sfx/reverb/SoundSfxReverb.h"

#include "External/Src/Mixr/src/SoundMemory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr float PI = 3.14159265358979f;

// The ring is made strictly larger than longest, and a power of two so that mask can wrap
// positions. It starts zeroed, hence silent; false means the allocation failed.
bool Allocate(SoundSfxRing* ring, int32_t longest) {
    ring->size = SoundSfxPow2Above(longest);
    ring->mask = ring->size - 1;
    ring->write = 0;
    ring->buffer = static_cast<float*>(SOUND_ALLOC_ZERO(sizeof(float) * static_cast<uint32_t>(ring->size)));
    return ring->buffer != nullptr;
}

// Clears the samples but keeps the write position. The early and diffuser read positions are set
// only by Init and then step along with it, so resetting write here would change their delays.
void ClearRing(SoundSfxRing* ring) {
    if (ring->buffer)
        memset(ring->buffer, 0, sizeof(float) * static_cast<uint32_t>(ring->size));
}

// The pointer is nulled so that a second call, or a later ClearRing, does nothing.
void FreeRing(SoundSfxRing* ring) {
    if (ring->buffer)
        SOUND_FREE(ring->buffer);
    ring->buffer = nullptr;
}

// Rings are written downwards, so older samples lie at higher indices. The -1 fits a loop that
// steps the read position before using it: with write 0 and 5 samples it gives 4, and after one
// step write is at mask and the read at 3, four samples behind.
int32_t Tap(int32_t write, int32_t samples, int32_t mask) {
    return (write + samples - 1) & mask;
}

// Latches the value for one block. On a change, old keeps the previous block's value as the start
// of the ramp; with the same target in the next block, changed drops to 0 and the ramp is over.
void Start(SoundSfxSmoothed* v, float target) {
    v->current = target;
    if (v->current != v->last) {
        v->changed = 1;
        v->old = v->last;
        v->last = v->current;
    } else {
        v->changed = 0;
    }
}

// With all four values equal, the next Start sees no change and does not ramp.
void SetAll(SoundSfxSmoothed* v, float value) {
    v->target = v->current = v->old = v->last = value;
    v->changed = 0;
}

}  // namespace

// The result is strictly above v: 5 gives 8 and 8 gives 16. v must stay below 2^30 for the result
// to remain positive.
int32_t SoundSfxPow2Above(int32_t v) {
    // Integer form of 2^(trunc(log2 v) + 1): exact at powers of two.
    return 1 << std::bit_width(static_cast<uint32_t>(v));
}

// Finds the feedback r for which the one-pole low-pass y = (1 - r) * x + r * y1 has gain g at
// frequency f, by solving q * r^2 + e * r + q = 0. For g = 0.5 at a quarter of the rate, c is 0, e
// is 2, q is -0.75 and r comes to about 0.45.
float SoundSfxDampingCoef(float g, float f, float rate) {
    g = std::min(g, 1.0f);
    // Unity gain needs no filtering, and it would make q zero and the division below invalid.
    if (g == 1.0f)
        return 0.0f;
    float c = std::cos(2.0f * PI * f / rate);
    float e = 2.0f * (1.0f - c * g * g);
    float q = g * g - 1.0f;
    // The two roots multiply to 1, and this is the smaller one, which keeps the filter stable. The
    // max guards the square root against a slightly negative value from rounding.
    float r = (std::sqrt(std::max(e * e - 4.0f * q * q, 0.0f)) - e) / (2.0f * q);
    return std::min(std::max(r, 0.0f), 0.99f);
}

// Computes a second-order low shelf by the bilinear transform: gain dB at zero frequency, falling
// to unity at half the rate. At -20 dB, a is about 0.316 and the gain at zero frequency is a * a =
// 0.1. At 0 dB k equals t and the signal passes unchanged.
void SoundSfxShelf(SoundSfxReverbState* s, float dB, float f, float rate) {
    float a = std::exp(dB * 0.057564627f);
    float t = std::tan(PI * f / rate);
    float k = t / a;
    float g = 1.0f / (k * (k + 1.4142135f) + 1.0f);
    s->shelfB0 = g * (t * (t + 1.4142135f) + 1.0f);
    s->shelfB1 = 2.0f * g * (t * t - 1.0f);
    s->shelfB2 = g * (t * (t - 1.4142135f) + 1.0f);
    // The feedback terms are stored negated, so that the processing loop can add them.
    s->shelfFb1 = -2.0f * g * (k * k - 1.0f);
    s->shelfFb2 = -g * (k * (k - 1.4142135f) + 1.0f);
}

// Fills taps 1 to 8; tap 0 belongs to the reflections. For a = 0.06 the seven spread taps run from
// about 0.079 s to 0.146 s. Only counts change here, and the next block crossfades from the old
// positions.
void SoundSfxSetLateTaps(SoundSfxReverbState* s, float a, float rate) {
    s->lateBaseTime = a;
    // With 0 samples the tap would fall just below the write position, which holds the oldest
    // sample in the ring, not the newest.
    s->tapSamples[1] = std::max(1, static_cast<int32_t>(a * rate));
    for (int32_t i = 0; i < 7; ++i) {
        s->lateTapTimes[i] = a + 0.0187f * std::pow(1.29f, static_cast<float>(i));
        s->tapSamples[i + 2] = static_cast<int32_t>(rate * s->lateTapTimes[i]);
    }
}

// Delays grow by 1.32 per line: from a = 0.061 s, the last line gets about 0.426 s. Init sizes the
// rings for that value, so a longer a can exceed a ring and wrap. The output taps, about 1.5 ms to
// 22 ms, do not depend on a.
void SoundSfxLayOutLateLines(SoundSfxReverbState* s, float a, float rate) {
    for (int32_t i = 0; i < 8; ++i) {
        SoundSfxLateLine& l = s->late[i];
        l.delayTime = a * std::pow(1.32f, static_cast<float>(i));
        l.delaySamples = static_cast<int32_t>(rate * l.delayTime + 0.5f);
        l.mainRead = Tap(l.ring.write, l.delaySamples, l.ring.mask);
        l.outputTapSamples = static_cast<int32_t>(0.0015f * rate * std::pow(1.47f, static_cast<float>(i)) + 0.5f);
        l.outputTapRead = Tap(l.ring.write, l.outputTapSamples, l.ring.mask);
    }
}

int32_t SoundSfxReverbInit(SoundSfxReverbState* s, float rate) {
    // Buffer pointers are dropped here, not freed, so a state that already owns rings must be
    // freed before it is initialised again.
    for (SoundSfxLateLine& l : s->late)
        l.ring = {};
    s->pre = {};
    s->early = {};
    for (auto& d : s->diffusers)
        d.ring = {};
    s->reflectionsTapTime = 0.04f;
    s->tapSamples[0] = static_cast<int32_t>(rate * 0.04f);
    SoundSfxSetLateTaps(s, 0.06f, rate);
    // Equal counts keep the first block from crossfading its taps.
    memcpy(s->previousTapSamples, s->tapSamples, sizeof(s->tapSamples));
    for (int32_t t = 0; t < 7; ++t) {
        s->earlyTimes[t] = 0.005f * std::pow(1.59f, static_cast<float>(t));
        s->earlySamples[t] = static_cast<int32_t>(s->earlyTimes[t] * rate);
        // Same position as Tap gives for a write position of 0. It is not recomputed per block,
        // only stepped in time with the ring.
        s->earlyRead[t] = s->earlySamples[t] - 1;
    }
    const float diffuserTimes[2] = {0.0059f, 0.0077f};
    for (int32_t i = 0; i < 2; ++i) {
        s->diffusers[i].time = diffuserTimes[i];
        s->diffusers[i].samples = static_cast<int32_t>(rate * diffuserTimes[i]);
        s->diffusers[i].read = s->diffusers[i].samples - 1;
    }
    SoundSfxLayOutLateLines(s, 0.061f, rate);
    for (int32_t i = 0; i < 8; ++i) {
        // The second layout below yields the same delays, so the first block finds no length
        // change.
        s->late[i].previousDelaySamples = s->late[i].delaySamples;
        s->late[i].lengthChanged = 0;
        s->damping[i].changed = 0;
    }
    for (int32_t i = 0; i < 8; ++i) {
        if (!Allocate(&s->late[i].ring,
                      static_cast<int32_t>(rate * 0.061f * std::pow(1.32f, static_cast<float>(i))) + 1))
            return SOUND_SFX_ERR_LATE;
    }
    // The spread taps reach about 0.086 s past the base time, so this leaves room for a base of up
    // to 0.4 s.
    if (!Allocate(&s->pre, static_cast<int32_t>((s->lateTapTimes[6] + 0.4f - s->lateBaseTime) * rate) + 1))
        return SOUND_SFX_ERR_PREDELAY;
    for (auto& d : s->diffusers) {
        if (!Allocate(&d.ring, static_cast<int32_t>(rate * d.time) + 1))
            return SOUND_SFX_ERR_DIFFUSER;
    }
    if (!Allocate(&s->early, static_cast<int32_t>(s->earlyTimes[6] * rate) + 1))
        return SOUND_SFX_ERR_EARLY;
    // The layout read positions were taken before the masks existed.
    SoundSfxLayOutLateLines(s, 0.061f, rate);
    // Without a scratch buffer the processing call returns at once and leaves its output
    // untouched.
    s->scratch = nullptr;
    s->scratchLength = 0;
    for (int32_t i = 0; i < 8; ++i) {
        s->gain[i] = {0.32f, 0.32f, 0.32f, 0.32f};
        s->damping[i].target = s->damping[i].current = s->damping[i].old = s->damping[i].last = 0.4f;
        s->damping[i].oneMinus = 0.6f;
    }
    SetAll(&s->diffusion, 1.0f);
    SetAll(&s->norm, 1.0f);
    // Only the target differs from the other fields, so the first block ramps norm from 1 to 0.25.
    s->norm.target = 0.25f;
    SetAll(&s->room, 0.98f);
    // These coefficients pass the signal unchanged; with roomLf at 0 the shelf is skipped
    // altogether.
    s->shelfB0 = 1.0f;
    s->shelfB1 = s->shelfB2 = s->shelfFb1 = s->shelfFb2 = 0.0f;
    s->roomLf = 0.0f;
    s->allPass = 0.63f;
    SetAll(&s->reverb, 0.0f);
    SetAll(&s->reflections, 0.0f);
    // Both wet parts stay silent until these targets are raised.
    s->reverbTarget = s->reflectionsTarget = 0.0f;
    SoundSfxReverbClear(s);
    return 0;
}

// Length counts frames, not samples of all channels. Any other length replaces the buffer, even a
// shorter one. After a failure the stored length is 0, so processing does nothing until a later
// call succeeds.
bool SoundSfxReverbSetScratch(SoundSfxReverbState* s, int32_t length) {
    if (length == s->scratchLength && s->scratch)
        return true;
    if (s->scratch)
        SOUND_FREE(s->scratch);
    s->scratch = static_cast<float*>(SOUND_ALLOC(sizeof(float) * static_cast<uint32_t>(length)));
    s->scratchLength = s->scratch ? length : 0;
    return s->scratch != nullptr;
}

// Silences the tail but keeps delays, gains and ring positions, so processing can go on with the
// same settings.
void SoundSfxReverbClear(SoundSfxReverbState* s) {
    if (s->scratch)
        memset(s->scratch, 0, sizeof(float) * static_cast<uint32_t>(s->scratchLength));
    for (SoundSfxLateLine& l : s->late)
        ClearRing(&l.ring);
    ClearRing(&s->pre);
    ClearRing(&s->early);
    for (auto& d : s->diffusers)
        ClearRing(&d.ring);
    memset(s->z, 0, sizeof(s->z));
    memset(s->d, 0, sizeof(s->d));
    s->roomS1 = s->roomS2 = 0.0f;
    s->shelfM1 = s->shelfM2 = 0.0f;
}

void SoundSfxReverbFree(SoundSfxReverbState* s) {
    if (s->scratch)
        SOUND_FREE(s->scratch);
    s->scratch = nullptr;
    s->scratchLength = 0;
    for (SoundSfxLateLine& l : s->late)
        FreeRing(&l.ring);
    FreeRing(&s->pre);
    for (auto& d : s->diffusers)
        FreeRing(&d.ring);
    FreeRing(&s->early);
}

void SoundSfxReverbProcess(SoundSfxReverbState* s, const float* in, float* out, int32_t c, int32_t n, float,
                           float dry, uint32_t mask) {
    // On this path out is not written at all, not even with the dry signal.
    if (n <= 0 || !s->scratch || s->scratchLength < n)
        return;
    // 1-2: offset copy against denormals, then the mono sum of every channel.
    for (int32_t j = 0; j < n; ++j) {
        // The sign alternates per frame, so the offset adds no lasting level while it keeps
        // decaying values out of the slow denormal range.
        float offset = (j & 1) ? -1e-15f : 1e-15f;
        float sum = 0.0f;
        for (int32_t k = 0; k < c; ++k) {
            float v = in[j * c + k] + offset;
            out[j * c + k] = v;
            sum += v;
        }
        // A plain sum, not an average, so the level fed to the reverb grows with the channel
        // count.
        s->scratch[j] = sum;
    }
    // 3: pre-delay taps.
    for (int32_t k = 0; k < 9; ++k) {
        // Recomputed every block because the write position has moved on by the length of the last
        // one.
        s->tapRead[k] = Tap(s->pre.write, s->tapSamples[k], s->pre.mask);
        if (s->tapSamples[k] != s->previousTapSamples[k]) {
            s->tapChanged[k] = 1;
            s->oldTapRead[k] = Tap(s->pre.write, s->previousTapSamples[k], s->pre.mask);
            s->previousTapSamples[k] = s->tapSamples[k];
        } else {
            s->tapChanged[k] = 0;
        }
    }
    // 4: late lines.
    for (int32_t i = 0; i < 8; ++i) {
        SoundSfxLateLine& l = s->late[i];
        l.mainRead = Tap(l.ring.write, l.delaySamples, l.ring.mask);
        l.outputTapRead = Tap(l.ring.write, l.outputTapSamples, l.ring.mask);
        if (l.delaySamples != l.previousDelaySamples) {
            l.lengthChanged = 1;
            l.oldMainRead = Tap(l.ring.write, l.previousDelaySamples, l.ring.mask);
            l.previousDelaySamples = l.delaySamples;
        } else {
            l.lengthChanged = 0;
        }
        auto& g = s->gain[i];
        g.current = g.target;
        if (g.current != g.last) {
            g.old = g.last;
            g.last = g.current;
            // A gain change borrows the crossfade of a length change. Pointing the old read at the
            // current one makes the fade act on the gain alone.
            if (!l.lengthChanged) {
                l.lengthChanged = 1;
                l.oldMainRead = l.mainRead;
            }
        } else {
            // When only the length changes, both ends of the crossfade use the same gain.
            g.old = g.target;
        }
        auto& dm = s->damping[i];
        dm.current = dm.target;
        dm.oneMinus = 1.0f - dm.current;
        if (dm.current != dm.last) {
            dm.changed = 1;
            dm.old = dm.last;
            dm.last = dm.current;
        } else {
            dm.changed = 0;
        }
    }
    // 5: scalars.
    Start(&s->reverb, s->reverbTarget);
    Start(&s->reflections, s->reflectionsTarget);
    Start(&s->room, s->room.target);
    Start(&s->diffusion, s->diffusion.target);
    Start(&s->norm, s->norm.target);

    const float fn = static_cast<float>(n);
    // The ramp starts at old and stops one step short of current: from 0 to 1 over four frames it
    // gives 0, 0.25, 0.5, 0.75, and the next block goes on at 1.
    auto interp = [fn](const SoundSfxSmoothed& v, float fj) {
        return v.changed ? ((fn - fj) * v.old + fj * v.current) / fn : v.current;
    };
    // How many of the eight taps each channel adds up: 4 for stereo, 1 for six channels (two taps
    // go unused), 0 above eight. The test avoids dividing by zero channels.
    const int32_t per = c > 0 ? 8 / c : 0;
    for (int32_t j = 0; j < n; ++j) {
        float fj = static_cast<float>(j);
        float roomE = interp(s->room, fj), a = interp(s->diffusion, fj), w = interp(s->norm, fj);
        float gEarly = interp(s->reflections, fj), gLate = interp(s->reverb, fj);
        // b-c: room filter and shelf.
        float x = s->scratch[j];
        // Two identical one-pole low-passes in series; at roomE = 1 they let the signal through
        // unchanged.
        s->roomS1 = x * roomE + (1.0f - roomE) * s->roomS1;
        s->roomS2 = s->roomS1 * roomE + (1.0f - roomE) * s->roomS2;
        float y = s->roomS2;
        if (s->roomLf != 0.0f) {
            // The order matters: the output uses shelfM1 from the previous frame, and shelfM1
            // takes in shelfM2 before that is updated.
            float y2 = s->shelfB0 * y + s->shelfM1;
            s->shelfM1 = s->shelfB1 * y + s->shelfFb1 * y2 + s->shelfM2;
            s->shelfM2 = s->shelfFb2 * y2 + s->shelfB2 * y;
            y = y2;
        }
        // d: pre-delay.
        SoundSfxRing& pre = s->pre;
        pre.write = (pre.write - 1) & pre.mask;
        // Stored before the taps are read, so a tap of one sample returns this very frame.
        pre.buffer[pre.write] = y;
        // e: reflections tap.
        s->tapRead[0] = (s->tapRead[0] - 1) & pre.mask;
        float sig = gEarly * pre.buffer[s->tapRead[0]];
        if (s->tapChanged[0]) {
            s->oldTapRead[0] = (s->oldTapRead[0] - 1) & pre.mask;
            // sig already contains gEarly, so only the old tap is scaled here. Frame 0 uses the
            // old position alone.
            sig = (gEarly * pre.buffer[s->oldTapRead[0]] * (fn - fj) + sig * fj) / fn;
        }
        // f: diffusers.
        for (auto& d : s->diffusers) {
            d.ring.write = (d.ring.write - 1) & d.ring.mask;
            d.read = (d.read - 1) & d.ring.mask;
            // An all-pass stage: the delayed value minus a share of the input goes out, and the
            // input plus the same share of that output goes into the ring. It smears echoes in
            // time without colouring the spectrum.
            float xd = d.ring.buffer[d.read] - sig * s->allPass;
            d.ring.buffer[d.ring.write] = sig + xd * s->allPass;
            sig = xd;
        }
        // g: early taps.
        float early[8];
        SoundSfxRing& er = s->early;
        er.write = (er.write - 1) & er.mask;
        er.buffer[er.write] = sig;
        // The first early value is the diffused signal itself, with no further delay.
        early[0] = sig;
        for (int32_t t = 0; t < 7; ++t) {
            s->earlyRead[t] = (s->earlyRead[t] - 1) & er.mask;
            early[t + 1] = er.buffer[s->earlyRead[t]];
        }
        // h: late inputs and damping.
        for (int32_t i = 0; i < 8; ++i) {
            // Line i listens to tap i + 1, as tap 0 is the reflections tap.
            int32_t k = i + 1;
            s->tapRead[k] = (s->tapRead[k] - 1) & pre.mask;
            float u = pre.buffer[s->tapRead[k]];
            if (s->tapChanged[k]) {
                s->oldTapRead[k] = (s->oldTapRead[k] - 1) & pre.mask;
                u = (pre.buffer[s->oldTapRead[k]] * (fn - fj) + u * fj) / fn;
            }
            // Scales only what enters the lines. Sound already circulating fades by its own gains
            // when the reverb level drops.
            u *= gLate;
            SoundSfxLateLine& l = s->late[i];
            // Read before this frame's feedback is written, since that feedback depends on all
            // eight lines.
            l.mainRead = (l.mainRead - 1) & l.ring.mask;
            float v;
            if (l.lengthChanged) {
                l.oldMainRead = (l.oldMainRead - 1) & l.ring.mask;
                v = (l.ring.buffer[l.mainRead] * s->gain[i].current * fj +
                     l.ring.buffer[l.oldMainRead] * s->gain[i].old * (fn - fj)) / fn;
            } else {
                v = l.ring.buffer[l.mainRead] * s->gain[i].current;
            }
            float yy = w * (u + v);
            auto& dm = s->damping[i];
            if (dm.changed) {
                float ad = ((fn - fj) * dm.old + fj * dm.current) / fn;
                s->z[i] = (1.0f - ad) * s->z[i] + ad * yy;
            } else {
                s->z[i] = dm.current * yy + dm.oneMinus * s->z[i];
            }
            // Only the position moves here; the sample is stored after the mixing below.
            l.ring.write = (l.ring.write - 1) & l.ring.mask;
        }
        // i: butterfly.
        float* d = s->d;
        const float* z = s->z;
        // Three stages of pairs (x + a * y, y - a * x) mix all eight lines. Each stage multiplies
        // the energy by 1 + a * a, so at a = 1 the amplitude grows by about 2.83, which the factor
        // w applied earlier offsets. At a = 0 the values pass through unmixed.
        for (int32_t p = 0; p < 4; ++p) {
            d[2 * p] = z[2 * p] + a * z[2 * p + 1];
            d[2 * p + 1] = z[2 * p + 1] - a * z[2 * p];
        }
        d[8] = d[0] + a * d[2];
        d[9] = d[1] + a * d[3];
        d[10] = d[2] - a * d[0];
        d[11] = d[3] - a * d[1];
        d[12] = d[4] + a * d[6];
        d[13] = d[5] + a * d[7];
        d[14] = d[6] - a * d[4];
        d[15] = d[7] - a * d[5];
        d[16] = d[8] + a * d[12];
        d[17] = d[9] + a * d[13];
        d[18] = d[10] + a * d[14];
        d[19] = d[11] + a * d[15];
        d[20] = d[12] - a * d[8];
        d[21] = d[13] - a * d[9];
        d[22] = d[14] - a * d[10];
        d[23] = d[15] - a * d[11];
        // j: feedback.
        for (int32_t i = 0; i < 7; ++i)
            s->late[i].ring.buffer[s->late[i].ring.write] = d[17 + i];
        s->late[7].ring.buffer[s->late[7].ring.write] = d[16];
        // k: outputs; every line's output tap steps once per frame.
        float tapValue[8];
        for (int32_t i = 0; i < 8; ++i) {
            SoundSfxLateLine& l = s->late[i];
            l.outputTapRead = (l.outputTapRead - 1) & l.ring.mask;
            tapValue[i] = l.ring.buffer[l.outputTapRead];
        }
        for (int32_t k = 0; k < c; ++k) {
            // Taken before out is written at the same index, so in and out may be the same buffer.
            float input = in[j * c + k];
            // A channel whose bit is clear passes its input on at full level; dry does not apply
            // to it.
            if (!(mask & (1u << k))) {
                out[j * c + k] = input;
                continue;
            }
            float e = 0.0f, lsum = 0.0f;
            for (int32_t m = 0; m < per; ++m) {
                // Taps are dealt out in turn: in stereo channel 0 adds 0, 2, 4, 6 and channel 1
                // adds 1, 3, 5, 7, so the channels differ.
                e += early[k + m * c];
                lsum += tapValue[k + m * c];
            }
            out[j * c + k] = dry == 0.0f ? e + lsum : dry * input + e + lsum;
        }
    }
}
