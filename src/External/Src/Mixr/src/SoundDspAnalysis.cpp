/*
 * Turns a unit's recorded history into either a magnitude spectrum or a plain run of samples. Both
 * getters first switch the history on, then take the graph lock, fetch the ring buffer afresh and
 * copy out its newest frames, oldest first. The spectrum path windows one channel into complex
 * pairs, transforms them in place and reads the bins back through bit-reversed indices. Window
 * shapes and the scalar transform's twiddles share one cosine table, built on first use.
 */
#include "External/Src/Mixr/src/SoundDspAnalysis.h"

#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundDspFftVec.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <algorithm>
#include <cmath>

namespace {

const float* EngineTable() {
    static const float* table = [] {
        static float t[SOUND_DSP_COS_ENTRIES];
        SoundDspCosFill(t);
        return t;
    }();
    return table;
}

// Reverses the low bits of value: with 3 bits, 4 (100) becomes 1 (001).
uint32_t BitReverse(uint32_t value, int32_t bits) {
    uint32_t r = 0;
    for (int32_t b = 0; b < bits; ++b) {
        r = (r << 1) | (value & 1u);
        value >>= 1;
    }
    return r;
}

}  // namespace

void SoundDspCosFill(float* table) {
    for (int32_t k = 0; k < SOUND_DSP_COS_ENTRIES; ++k)
        table[k] = static_cast<float>(cos(k * 2.0 * 3.14159265358979323846 / 32768.0));
}

// x is in turns, not radians, so 0.5 gives index 16384 and returns -table[0], which is -1. The
// mask wraps whole turns, and cosine's symmetry lets negative x use its absolute value. Mirrored
// quadrants subtract from 16383 or 32767 so the index stays within 0 to 8191.
float SoundDspCosLookup(const float* table, float x) {
    int32_t t = static_cast<int32_t>(x * 32768.0f);
    int32_t b = (t < 0 ? -t : t) & 0x7FFF;
    switch (b >> 13) {
        case 0: return table[b];
        case 1: return -table[16383 - b];
        case 2: return -table[b - 16384];
        default: return table[32767 - b];
    }
}

float SoundDspCos(float x) {
    return SoundDspCosLookup(EngineTable(), x);
}

// Forward transform in place over 1 << log2n interleaved real and imaginary pairs. Results stay in
// bit-reversed order, so a caller must map each bin through BitReverse; the vector path has to
// leave the same order.
void SoundDspFft(float* x, int32_t log2n) {
    if (SoundDspFftVector(x, log2n))
        return;
    const int32_t n = 1 << log2n;
    int32_t a = n / 2;
    for (int32_t groups = 1; groups < n; groups *= 2, a /= 2) {
        for (int32_t g = 0; g < groups; ++g) {
            int32_t i = g * 2 * a;
            // The twiddle angle depends on the group alone: for n = 8, a = 2 and g = 1, i / a is
            // 2, which reverses to 2, so e is 0.25 of a turn.
            float e = static_cast<float>(BitReverse(static_cast<uint32_t>(i / a), log2n)) / static_cast<float>(n);
            // Cosine a quarter turn back is the sine, so one table serves both parts.
            float wr = SoundDspCos(e), wi = SoundDspCos(e - 0.25f);
            for (int32_t k = i; k < i + a; ++k) {
                float* p = x + 2 * k;
                float* q = x + 2 * (k + a);
                float r = wr * q[0] + wi * q[1];
                float t = wr * q[1] - wi * q[0];
                float pr = p[0], pi = p[1];
                p[0] = pr + r;
                p[1] = pi + t;
                q[0] = pr - r;
                q[1] = pi - t;
            }
        }
    }
}

// Weights run over i / n, so the peak falls at i = n / 2; the triangle (1) gives 0 at i = 0 and 1
// there. Unlisted numbers leave the samples unweighted.
float SoundDspWindow(int32_t window, int32_t i, int32_t n) {
    float u = static_cast<float>(i) / static_cast<float>(n);
    switch (window) {
        case 1: return 1.0f - fabsf(2.0f * u - 1.0f);
        case 2: return 0.54f - 0.46f * SoundDspCos(u);
        case 3: return 0.5f * (1.0f - SoundDspCos(u));
        case 4: return 0.42f - 0.5f * SoundDspCos(u) + 0.08f * SoundDspCos(2.0f * u);
        case 5:
            return 0.35875f - 0.48829f * SoundDspCos(u) + 0.14128f * SoundDspCos(2.0f * u) -
                   0.01168f * SoundDspCos(3.0f * u);
        default: return 1.0f;
    }
}

// work needs 2 * n floats and values n / 2; n must be a power of two.
void SoundDspSpectrum(const float* history, uint32_t start, uint32_t historyLength, float* values, int32_t n,
                      int32_t channelOffset, int32_t channels, int32_t window, float* work) {
    int32_t log2n = 0;
    while ((1 << log2n) < n)
        ++log2n;
    uint32_t pos = start;
    for (int32_t i = 0; i < n; ++i) {
        float s = history[channelOffset + static_cast<size_t>(channels) * pos];
        work[2 * i] = s * SoundDspWindow(window, i, n) / static_cast<float>(n);
        // A tiny imaginary part keeps silence away from denormal arithmetic.
        work[2 * i + 1] = 1e-8f;
        if (++pos >= historyLength)
            pos = 0;
    }
    SoundDspFft(work, log2n);
    // Real input mirrors its upper half, so n / 2 bins suffice. Unwindowed, a sine of amplitude
    // 0.4 centred on a bin has magnitude 0.2 and reads 0.5.
    for (int32_t i = 0; i < n / 2; ++i) {
        const float* X = work + 2 * BitReverse(static_cast<uint32_t>(i), log2n);
        values[i] = std::min(1.0f, 2.5f * sqrtf(X[0] * X[0] + X[1] * X[1]));
    }
}

SoundResult SoundDspGetSpectrum(SoundDspUnit* unit, float* values, int32_t count, int32_t channelOffset,
                                int32_t channels, int32_t window) {
    // Two samples are needed per bin, so count must be a power of two from 64 to 8192.
    int32_t n = count * 2;
    if (!unit || !values || n < 128 || n > 16384 || (n & (n - 1)))
        return SOUND_ERR_INVALID_PARAM;
    SoundResult result = SoundDspEnableHistory(unit, SOUND_DSP_HISTORY_FRAMES);
    if (result != SOUND_OK)
        return result;
    auto* work = static_cast<float*>(SOUND_ALLOC(static_cast<uint32_t>(sizeof(float) * 2 * n)));
    if (!work)
        return SOUND_ERR_MEMORY;
    // The mixer writes the history under the graph lock on its own thread, and a close
    // frees it there: read it under the same lock.
    CSoundCritLock lock(unit->m_system->m_dspGraphCrit);
    float* history = nullptr;
    uint32_t position = 0, length = 0;
    SoundDspGetHistory(unit, &history, &position, &length);
    // Enabling happened before the lock was taken, so the buffer is checked again here.
    if (!history || length < static_cast<uint32_t>(n)) {
        SOUND_FREE(work);
        return SOUND_ERR_INVALID_PARAM;
    }
    // Adding length first keeps the unsigned subtraction from wrapping. With position 100, length
    // 1024 and n 128, start is 996: 28 frames up to the end, then 100 from the front.
    uint32_t start = (position + length - static_cast<uint32_t>(n)) % length;
    SoundDspSpectrum(history, start, length, values, n, channelOffset, channels, window, work);
    SOUND_FREE(work);
    return SOUND_OK;
}

// Copies the newest count frames of one channel unscaled; unlike the spectrum, count need not be a
// power of two.
SoundResult SoundDspGetWaveData(SoundDspUnit* unit, float* values, int32_t count, int32_t channelOffset,
                                int32_t channels) {
    if (!unit || !values || count < 0)
        return SOUND_ERR_INVALID_PARAM;
    SoundResult result = SoundDspEnableHistory(unit, SOUND_DSP_HISTORY_FRAMES);
    if (result != SOUND_OK)
        return result;
    CSoundCritLock lock(unit->m_system->m_dspGraphCrit);
    float* history = nullptr;
    uint32_t position = 0, length = 0;
    SoundDspGetHistory(unit, &history, &position, &length);
    if (!history || static_cast<uint32_t>(count) > length)
        return SOUND_ERR_INVALID_PARAM;
    uint32_t pos = (position + length - static_cast<uint32_t>(count)) % length;
    for (int32_t i = 0; i < count; ++i) {
        values[i] = history[channelOffset + static_cast<size_t>(channels) * pos];
        if (++pos >= length)
            pos = 0;
    }
    return SOUND_OK;
}
