/*
 * Adds one unit's samples into another's buffer through a matrix of levels, with rows for outputs
 * and columns for inputs. Attach hands the connection its three matrices: target levels without
 * volume, current levels with volume, and the step per sample between them. The setters change
 * targets or volume and start a ramp; SoundDspConnectionMix plays that ramp sample by sample, then
 * passes the rest of the block to a kernel chosen by channel counts and matrix shape. Attach has
 * to come first, followed by a reset or identity, since it leaves the memory unset.
 */
#include "External/Src/Mixr/src/SoundDspConnection.h"

#include "Base/Rtl/Cpu.h"

#include "External/Src/Mixr/src/SoundDsp.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSpeakerMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The share of the remaining gap covered per sample. 64 steps cross all of it, which ties this
// value to SOUND_RAMP_SAMPLES.
constexpr float RAMP_STEP = 0.015625f;  // one 64th
// Cross terms smaller than this are dropped so that the cheaper two-channel kernels can be used.
constexpr float CROSS_TERM_LIMIT = 0.0001f;

// Down-mix rows of the stereo pan law per input count (2, 4, 6, 8): left, then right.
constexpr float DOWNMIX_2[2][8] = {{1, 0}, {0, 1}};
// The third input goes to both sides at 0.707, the fourth to both with opposite signs.
constexpr float DOWNMIX_4[2][8] = {{1, 0, 0.707f, -0.707f}, {0, 1, 0.707f, -0.707f}};
// The fourth input is left out of both sides. The last two reach both sides, negative on the left
// and positive on the right, with their weights swapped.
constexpr float DOWNMIX_6[2][8] = {{1, 0, 0.707f, 0, -0.872f, -0.49f}, {0, 1, 0.707f, 0, 0.49f, 0.872f}};
// The first six columns equal DOWNMIX_6; the last two inputs go at full level to left and right.
constexpr float DOWNMIX_8[2][8] = {{1, 0, 0.707f, 0, -0.872f, -0.49f, 1, 0},
                                   {0, 1, 0.707f, 0, 0.49f, 0.872f, 0, 1}};

// Null rows are skipped, because a connection has memory just for the rows Attach gave it.
void ZeroMatrix(float* const* rows, int32_t count, int32_t columns) {
    for (int32_t r = 0; r < count; ++r) {
        if (rows[r])
            memset(rows[r], 0, sizeof(float) * columns);
    }
}

bool Small(float value) {
    return std::fabs(value) < CROSS_TERM_LIMIT;
}

// Only the left-to-front-left and right-to-front-right terms of an n x 2 matrix count.
bool FrontPairOnly(const float (*m)[SOUND_MAX_LEVEL_ROWS], int32_t rows) {
    // The terms [0][0] and [1][1] may have any value; the rest of the two columns must be
    // negligible.
    for (int32_t o = 0; o < rows; ++o) {
        for (int32_t i = 0; i < 2; ++i) {
            if (o == i)
                continue;
            if (!Small(m[o][i]))
                return false;
        }
    }
    return true;
}

// Steps the output by its full channel count and touches the first two channels alone, so
// outChannels has to be at least 2.
void MixTwoDiagonal(const float* in, float* out, uint32_t samples, int32_t outChannels, float left, float right) {
    for (uint32_t s = 0; s < samples; ++s) {
        out[0] += in[0] * left;
        out[1] += in[1] * right;
        in += 2;
        out += outChannels;
    }
}

}  // namespace

SoundDspConnection::SoundDspConnection() {
    // Both nodes point back at this object, so it can be reached from either one and has to stay
    // at its address.
    m_inputNode.owner = this;
    m_outputNode.owner = this;
}

// Carves the matrices out of the caller's memory and moves the cursor past them. Each present row
// takes three runs of m_columns floats: levels, current, steps. Six rows and two columns become a
// width of 6, so 6 x 3 x 6 = 108 floats are used. The caller must provide that much.
void SoundDspConnectionAttach(SoundDspConnection* c, float** cursor, int32_t rows, int32_t columns) {
    c->m_rows = static_cast<int16_t>(rows);
    // At least as wide as it is high, so that the whole diagonal exists for the identity.
    c->m_columns = static_cast<int16_t>(std::max(rows, columns));
    // Two rows exist even for a single output, because SoundDspConnectionSetPan writes a left and
    // a right row without checking. m_rows keeps the real count.
    int32_t present = std::max(rows, 2);
    for (int32_t r = 0; r < SOUND_MAX_LEVEL_ROWS; ++r) {
        if (r < present) {
            c->m_levels[r] = *cursor;
            c->m_current[r] = *cursor + c->m_columns;
            c->m_steps[r] = *cursor + 2 * c->m_columns;
            *cursor += 3 * c->m_columns;
        } else {
            c->m_levels[r] = c->m_current[r] = c->m_steps[r] = nullptr;
        }
    }
}

// Leaves a silent connection at full volume with no ramp pending; a later change of levels fades
// in from zero.
void SoundDspConnectionReset(SoundDspConnection* c) {
    ZeroMatrix(c->m_levels, SOUND_MAX_LEVEL_ROWS, c->m_columns);
    ZeroMatrix(c->m_current, SOUND_MAX_LEVEL_ROWS, c->m_columns);
    ZeroMatrix(c->m_steps, SOUND_MAX_LEVEL_ROWS, c->m_columns);
    c->m_rampCount = 0;
    c->m_levelsSet = 0;
    c->m_volume = 1.0f;
}

void SoundDspConnectionSetIdentity(SoundDspConnection* c) {
    ZeroMatrix(c->m_levels, SOUND_MAX_LEVEL_ROWS, c->m_columns);
    ZeroMatrix(c->m_current, SOUND_MAX_LEVEL_ROWS, c->m_columns);
    ZeroMatrix(c->m_steps, SOUND_MAX_LEVEL_ROWS, c->m_columns);
    for (int32_t r = 0; r < c->m_rows && r < c->m_columns; ++r) {
        c->m_levels[r][r] = 1.0f;
        // Target and current are set alike and the volume is 1, so the identity applies at once
        // without a ramp.
        c->m_current[r][r] = 1.0f;
    }
    c->m_rampCount = 0;
    c->m_volume = 1.0f;
}

// Takes over a ramp in progress too: current levels, steps and remaining count are copied
// together, so the copy continues from the same point.
void SoundDspConnectionCopy(SoundDspConnection* c, const SoundDspConnection* from) {
    c->m_volume = from->m_volume;
    int32_t columns = std::min(c->m_columns, from->m_columns);
    for (int32_t r = 0; r < SOUND_MAX_LEVEL_ROWS; ++r) {
        if (!c->m_levels[r])
            continue;
        // Rows the source lacks are silenced. From two rows to six, rows 2 to 5 are cleared.
        if (!from->m_levels[r]) {
            memset(c->m_levels[r], 0, sizeof(float) * c->m_columns);
            memset(c->m_current[r], 0, sizeof(float) * c->m_columns);
            memset(c->m_steps[r], 0, sizeof(float) * c->m_columns);
            continue;
        }
        memcpy(c->m_levels[r], from->m_levels[r], sizeof(float) * columns);
        memcpy(c->m_current[r], from->m_current[r], sizeof(float) * columns);
        memcpy(c->m_steps[r], from->m_steps[r], sizeof(float) * columns);
    }
    c->m_rampCount = from->m_rampCount;
    c->m_levelsSet = from->m_levelsSet;
}

// Starts from the current levels, not the old targets, so a change in the middle of a ramp bends
// the curve without a jump.
void SoundDspConnectionStartRamp(SoundDspConnection* c) {
    float sum = 0.0f;
    for (int32_t r = 0; r < SOUND_MAX_LEVEL_ROWS; ++r) {
        if (!c->m_levels[r])
            continue;
        for (int32_t i = 0; i < c->m_columns; ++i) {
            // With volume 0.5, level 1 and current 0 the step is 0.5 / 64 = 0.0078125.
            float step = (c->m_volume * c->m_levels[r][i] - c->m_current[r][i]) * RAMP_STEP;
            c->m_steps[r][i] = step;
            sum += std::fabs(step);
        }
    }
    // A change too small to matter starts no ramp. A ramp already running keeps its count and ends
    // on the new targets.
    if (sum >= 1e-6f)
        c->m_rampCount = SOUND_RAMP_SAMPLES;
}

// The levels are row by row, columns values each, and must cover m_rows rows. With columns 2, row
// 1 starts at levels[2]. Input columns the caller does not give become zero, and those beyond
// m_columns are ignored.
SoundResult SoundDspConnectionSetLevels(SoundDspConnection* c, const float* levels, int32_t columns) {
    if (!levels)
        return SOUND_ERR_INVALID_PARAM;
    if (columns <= 0)
        return SOUND_OK;
    for (int32_t r = 0; r < c->m_rows; ++r) {
        for (int32_t i = 0; i < c->m_columns; ++i)
            c->m_levels[r][i] = i < columns ? levels[r * columns + i] : 0.0f;
    }
    c->m_levelsSet = 1;
    SoundDspConnectionStartRamp(c);
    return SOUND_OK;
}

// Returns the targets without volume, so during a ramp the values differ from what is heard.
// Columns beyond the matrix read as zero.
SoundResult SoundDspConnectionGetLevels(SoundDspConnection* c, float* levels, int32_t columns) {
    if (!levels)
        return SOUND_ERR_INVALID_PARAM;
    for (int32_t r = 0; r < c->m_rows; ++r) {
        for (int32_t i = 0; i < columns; ++i)
            levels[r * columns + i] = i < c->m_columns ? c->m_levels[r][i] : 0.0f;
    }
    return SOUND_OK;
}

SoundResult SoundDspConnectionSetVolume(SoundDspConnection* c, float volume) {
    // Negative volumes are allowed and invert the signal.
    volume = std::clamp(volume, -1.0f, 1.0f);
    // An unchanged volume returns without restarting a ramp that may be under way.
    if (volume != c->m_volume) {
        c->m_volume = volume;
        SoundDspConnectionStartRamp(c);
    }
    return SOUND_OK;
}

SoundResult SoundDspConnectionSetPan(SoundDspConnection* c, float pan, int32_t rows, int32_t inputs,
                                     int32_t speakerMode) {
    if (!c->m_inputUnit || !c->m_inputUnit->m_system)
        return SOUND_ERR_INTERNAL;
    // The branches below set just a few terms, so the old targets have to go first. The current
    // levels stay, and the ramp starts from them.
    ZeroMatrix(c->m_levels, SOUND_MAX_LEVEL_ROWS, c->m_columns);
    rows = std::clamp(rows, 0, static_cast<int32_t>(SOUND_MAX_LEVEL_ROWS));
    // Keeps the column writes below within the width of a row.
    inputs = std::clamp(inputs, 0, static_cast<int32_t>(c->m_columns));
    // Maps pan from -1..1 to 0..1. Pan has to stay in that range, because square roots of b and 1
    // - b are taken below.
    float b = (pan + 1.0f) / 2.0f;
    // Balance gains: the side panned toward stays at 1 and the other falls to 0. Pan 0.5 gives b =
    // 0.75, so gl = 0.5 and gr = 1.
    float gl = 1.0f, gr = 1.0f;
    if (b >= 0.5f)
        gl = 2.0f * (1.0f - b);
    else
        gr = 2.0f * b;
    float* left = c->m_levels[0];
    float* right = c->m_levels[1];
    auto identity = [&] {
        for (int32_t r = 0; r < rows && r < inputs; ++r) {
            if (c->m_levels[r])
                c->m_levels[r][r] = 1.0f;
        }
    };
    bool stereo = speakerMode == SOUND_SPEAKERMODE_STEREO || speakerMode == SOUND_SPEAKERMODE_STEREO_LINEAR;
    bool other = speakerMode >= SOUND_SPEAKERMODE_RAW && speakerMode <= SOUND_SPEAKERMODE_MATRIX && !stereo;
    if (stereo && inputs == 1) {
        if (speakerMode == SOUND_SPEAKERMODE_STEREO) {
            // The square roots keep the sum of the squares at 1, so power stays even across the
            // pan: 0.707 on both sides in the centre, 0.5 and 0.866 at pan 0.5. The linear mode
            // keeps the plain sum at 1 instead.
            left[0] = std::sqrt(1.0f - b);
            right[0] = std::sqrt(b);
        } else {
            left[0] = 1.0f - b;
            right[0] = b;
        }
    } else if (stereo) {
        // Input counts without a table fall back to the identity, where pan has no effect.
        const float(*table)[8] = inputs == 2   ? DOWNMIX_2
                                 : inputs == 4 ? DOWNMIX_4
                                 : inputs == 6 ? DOWNMIX_6
                                 : inputs == 8 ? DOWNMIX_8
                                               : nullptr;
        if (table) {
            for (int32_t i = 0; i < inputs; ++i) {
                // Four inputs at pan 0.5 give the left row 0.5, 0, 0.3535, -0.3535, while the
                // right row keeps its table values.
                left[i] = table[0][i] * gl;
                right[i] = table[1][i] * gr;
            }
        } else {
            identity();
        }
    } else if (other && inputs == 1) {
        left[0] = std::sqrt(1.0f - b);
        right[0] = std::sqrt(b);
    } else if (other && inputs == 2) {
        // Two inputs keep to their own sides, so pan acts as a balance and never moves one into
        // the other.
        left[0] = gl;
        right[1] = gr;
    } else if (other) {
        identity();
    }
    c->m_levelsSet = 1;
    SoundDspConnectionStartRamp(c);
    return SOUND_OK;
}

// Tests the targets, not the levels being ramped, and compares exactly: 0.9999 does not count as
// unity. Terms outside the rows x inputs corner are not looked at.
SoundResult SoundDspConnectionIsIdentity(SoundDspConnection* c, int32_t rows, int32_t inputs) {
    if (c->m_volume != 1.0f || rows != inputs || rows > c->m_rows || inputs > c->m_columns)
        return SOUND_ERR_LEVELS_NOT_UNITY;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t i = 0; i < inputs; ++i) {
            if (c->m_levels[r][i] != (r == i ? 1.0f : 0.0f))
                return SOUND_ERR_LEVELS_NOT_UNITY;
        }
    }
    return SOUND_OK;
}

// ---- Kernels ----------------------------------------------------------------------

void SoundMix1To2Scalar(const float* in, float* out, uint32_t samples, float left, float right) {
    // Like all the kernels here it adds to out, so several connections can feed one buffer;
    // clearing that buffer is left to the caller.
    for (uint32_t s = 0; s < samples; ++s) {
        out[2 * s] += in[s] * left;
        out[2 * s + 1] += in[s] * right;
    }
}

void SoundMix2To2DiagScalar(const float* in, float* out, uint32_t samples, float left, float right) {
    MixTwoDiagonal(in, out, samples, 2, left, right);
}

void SoundMix1ToNScalar(const float* in, float* out, uint32_t samples, const float* levels, int32_t n) {
    for (uint32_t s = 0; s < samples; ++s) {
        for (int32_t k = 0; k < n; ++k)
            out[k] += in[s] * levels[k];
        out += n;
    }
}

void SoundMixDiagScalar(const float* in, float* out, uint32_t samples, const float* levels, int32_t n) {
    for (uint32_t s = 0; s < samples; ++s) {
        for (int32_t k = 0; k < n; ++k)
            out[k] += in[k] * levels[k];
        in += n;
        out += n;
    }
}

void SoundMixGeneric(const float* in, float* out, uint32_t samples, const float (*m)[SOUND_MAX_LEVEL_ROWS],
                     int32_t outChannels, int32_t inChannels) {
    for (uint32_t s = 0; s < samples; ++s) {
        for (int32_t o = 0; o < outChannels; ++o) {
            // Starting from the first input requires at least one. The whole sum is formed before
            // it is added to out.
            float sum = in[0] * m[o][0];
            for (int32_t i = 1; i < inChannels; ++i)
                sum += in[i] * m[o][i];
            out[o] += sum;
        }
        in += inChannels;
        out += outChannels;
    }
}

#if defined(__SSE2__)

void SoundMix1To2Sse(const float* in, float* out, uint32_t samples, float left, float right) {
    __m128 lr = _mm_setr_ps(left, right, left, right);
    uint32_t s = 0;
    for (; s + 4 <= samples; s += 4) {
        __m128 x = _mm_loadu_ps(in + s);
        // Doubles the samples to 0 0 1 1 and 2 2 3 3, so one multiply by left right left right
        // gives two finished output frames.
        __m128 lo = _mm_unpacklo_ps(x, x);
        __m128 hi = _mm_unpackhi_ps(x, x);
        _mm_storeu_ps(out + 2 * s, _mm_add_ps(_mm_loadu_ps(out + 2 * s), _mm_mul_ps(lo, lr)));
        _mm_storeu_ps(out + 2 * s + 4, _mm_add_ps(_mm_loadu_ps(out + 2 * s + 4), _mm_mul_ps(hi, lr)));
    }
    // The scalar loop takes the last zero to three samples.
    SoundMix1To2Scalar(in + s, out + 2 * s, samples - s, left, right);
}

#if defined(__x86_64__)
// Eight samples a step, each output the same product and sum as in the four-sample loop,
// which takes what is left.
__attribute__((target("avx2"))) void SoundMix1To2Avx2(const float* in, float* out, uint32_t samples, float left,
                                                      float right) {
    // Must be reached only on a processor with AVX2; SoundDspConnectionMix checks that before
    // choosing it.
    const __m256 lr = _mm256_setr_ps(left, right, left, right, left, right, left, right);
    uint32_t s = 0;
    for (; s + 8 <= samples; s += 8) {
        const __m256 x = _mm256_loadu_ps(in + s);
        const __m256 lo = _mm256_unpacklo_ps(x, x), hi = _mm256_unpackhi_ps(x, x);  // 0 0 1 1 4 4 5 5, 2 2 3 3 ...
        float* o = out + 2 * s;
        // The unpacks work within each 128-bit half, so the halves are put back in order here:
        // 0x20 joins the low ones to 0 0 1 1 2 2 3 3, and 0x31 the high ones to 4 4 5 5 6 6 7 7.
        _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_mul_ps(_mm256_permute2f128_ps(lo, hi, 0x20), lr)));
        _mm256_storeu_ps(o + 8, _mm256_add_ps(_mm256_loadu_ps(o + 8),
                                              _mm256_mul_ps(_mm256_permute2f128_ps(lo, hi, 0x31), lr)));
    }
    // The compiler leaves the upper halves in use on a tail call: until they are cleared, every
    // SSE instruction on this thread (the SSE loop below and the whole mixer) merges with them,
    // several times slower.
    _mm256_zeroupper();
    SoundMix1To2Sse(in + s, out + 2 * s, samples - s, left, right);
}
#else
// Keeps the name available on other targets, so the choice in SoundDspConnectionMix compiles
// unchanged.
void SoundMix1To2Avx2(const float* in, float* out, uint32_t samples, float left, float right) {
    SoundMix1To2Sse(in, out, samples, left, right);
}
#endif

void SoundMix2To2DiagSse(const float* in, float* out, uint32_t samples, float left, float right) {
    __m128 lr = _mm_setr_ps(left, right, left, right);
    uint32_t s = 0;
    // A step covers two stereo frames; an odd last frame goes to the scalar loop.
    for (; s + 2 <= samples; s += 2)
        _mm_storeu_ps(out + 2 * s, _mm_add_ps(_mm_loadu_ps(out + 2 * s), _mm_mul_ps(_mm_loadu_ps(in + 2 * s), lr)));
    SoundMix2To2DiagScalar(in + 2 * s, out + 2 * s, samples - s, left, right);
}

void SoundMix1To6Sse(const float* in, float* out, uint32_t samples, const float* l) {
    __m128 l0 = _mm_setr_ps(l[0], l[1], l[2], l[3]);
    // Two frames of six make twelve outputs, or three vectors. The middle one holds the end of the
    // first frame and the start of the second, so its levels run 4, 5, 0, 1.
    __m128 l1 = _mm_setr_ps(l[4], l[5], l[0], l[1]);
    __m128 l2 = _mm_setr_ps(l[2], l[3], l[4], l[5]);
    uint32_t s = 0;
    for (; s + 2 <= samples; s += 2) {
        float* o = out + 6 * s;
        __m128 a = _mm_set1_ps(in[s]);
        __m128 b = _mm_set1_ps(in[s + 1]);
        // Gives a a b b, matching the middle vector: two outputs from the first sample, two from
        // the second.
        __m128 ab = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 0, 0));
        _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(a, l0)));
        _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(ab, l1)));
        _mm_storeu_ps(o + 8, _mm_add_ps(_mm_loadu_ps(o + 8), _mm_mul_ps(b, l2)));
    }
    SoundMix1ToNScalar(in + s, out + 6 * s, samples - s, l, 6);
}

void SoundMix6To6DiagSse(const float* in, float* out, uint32_t samples, const float* l) {
    // The six levels repeat over two frames, split across three vectors as in SoundMix1To6Sse.
    __m128 l0 = _mm_setr_ps(l[0], l[1], l[2], l[3]);
    __m128 l1 = _mm_setr_ps(l[4], l[5], l[0], l[1]);
    __m128 l2 = _mm_setr_ps(l[2], l[3], l[4], l[5]);
    uint32_t s = 0;
    for (; s + 2 <= samples; s += 2) {
        float* o = out + 6 * s;
        const float* x = in + 6 * s;
        _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(_mm_loadu_ps(x), l0)));
        _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(_mm_loadu_ps(x + 4), l1)));
        _mm_storeu_ps(o + 8, _mm_add_ps(_mm_loadu_ps(o + 8), _mm_mul_ps(_mm_loadu_ps(x + 8), l2)));
    }
    SoundMixDiagScalar(in + 6 * s, out + 6 * s, samples - s, l, 6);
}

void SoundMix1To8Sse(const float* in, float* out, uint32_t samples, const float* l) {
    __m128 l0 = _mm_loadu_ps(l);
    __m128 l1 = _mm_loadu_ps(l + 4);
    // One frame of eight fills exactly two vectors, so no samples are left for a scalar loop.
    for (uint32_t s = 0; s < samples; ++s) {
        float* o = out + 8 * s;
        __m128 x = _mm_set1_ps(in[s]);
        _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(x, l0)));
        _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(x, l1)));
    }
}

void SoundMix8To8DiagSse(const float* in, float* out, uint32_t samples, const float* l) {
    __m128 l0 = _mm_loadu_ps(l);
    __m128 l1 = _mm_loadu_ps(l + 4);
    for (uint32_t s = 0; s < samples; ++s) {
        float* o = out + 8 * s;
        const float* x = in + 8 * s;
        _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(_mm_loadu_ps(x), l0)));
        _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(_mm_loadu_ps(x + 4), l1)));
    }
}

#else

// Without SSE2 the names remain and forward to the scalar loops.
void SoundMix1To2Sse(const float* in, float* out, uint32_t samples, float left, float right) {
    SoundMix1To2Scalar(in, out, samples, left, right);
}
void SoundMix1To2Avx2(const float* in, float* out, uint32_t samples, float left, float right) {
    SoundMix1To2Scalar(in, out, samples, left, right);
}
void SoundMix2To2DiagSse(const float* in, float* out, uint32_t samples, float left, float right) {
    SoundMix2To2DiagScalar(in, out, samples, left, right);
}
void SoundMix1To6Sse(const float* in, float* out, uint32_t samples, const float* l) {
    SoundMix1ToNScalar(in, out, samples, l, 6);
}
void SoundMix6To6DiagSse(const float* in, float* out, uint32_t samples, const float* l) {
    SoundMixDiagScalar(in, out, samples, l, 6);
}
void SoundMix1To8Sse(const float* in, float* out, uint32_t samples, const float* l) {
    SoundMix1ToNScalar(in, out, samples, l, 8);
}
void SoundMix8To8DiagSse(const float* in, float* out, uint32_t samples, const float* l) {
    SoundMixDiagScalar(in, out, samples, l, 8);
}

#endif

// ---- The mix ------------------------------------------------------------------------

SoundResult SoundDspConnectionMix(SoundDspConnection* c, float* out, const float* in, int32_t outChannels,
                                  int32_t inChannels, uint32_t samples) {
    if (!in || !out || outChannels <= 0 || inChannels <= 0)
        return SOUND_OK;
    outChannels = std::min(outChannels, SOUND_MAX_LEVEL_ROWS);
    inChannels = std::min(inChannels, SOUND_MAX_LEVEL_ROWS);
    // Inputs beyond the matrix width are not heard, but the input pointer still steps by
    // inChannels.
    int32_t columns = std::min<int32_t>(inChannels, c->m_columns);

    if (c->m_rampCount > 0) {
        // The ramp may end inside the block: with 64 steps left and 256 samples, 64 are ramped
        // here and 192 go to a kernel. A shorter block uses up part of the ramp and the next one
        // continues it.
        uint32_t n = std::min<uint32_t>(samples, static_cast<uint32_t>(c->m_rampCount));
        if (columns == 1 && outChannels == 2 && c->m_current[0] && c->m_current[1]) {
            // One column into two outputs (a mono voice panned, the usual ramp): the
            // same products, sums and level steps as below, the levels kept in registers
            // rather than stepped through memory that the output stores might alias.
            float left = c->m_current[0][0], right = c->m_current[1][0];
            const float leftStep = c->m_steps[0][0], rightStep = c->m_steps[1][0];
            for (uint32_t s = 0; s < n; ++s) {
                out[0] += in[0] * left;
                left += leftStep;
                out[1] += in[0] * right;
                right += rightStep;
                in += inChannels;
                out += 2;
            }
            // Written back so that a ramp cut off by the end of the block resumes at the right
            // level.
            c->m_current[0][0] = left;
            c->m_current[1][0] = right;
        } else {
            for (uint32_t s = 0; s < n; ++s) {
                for (int32_t o = 0; o < outChannels; ++o) {
                    float* current = c->m_current[o];
                    const float* steps = c->m_steps[o];
                    if (!current || columns <= 0)
                        continue;
                    // Each sample is mixed before the level moves, so the first one still plays at
                    // the old level.
                    float sum = in[0] * current[0];
                    current[0] += steps[0];
                    for (int32_t i = 1; i < columns; ++i) {
                        sum += in[i] * current[i];
                        current[i] += steps[i];
                    }
                    out[o] += sum;
                }
                in += inChannels;
                out += outChannels;
            }
        }
        c->m_rampCount = static_cast<int16_t>(c->m_rampCount - n);
        if (c->m_rampCount == 0) {
            // Sets the exact targets, removing the rounding gathered by repeated additions. All
            // rows and columns are set, including those this block did not mix.
            for (int32_t r = 0; r < SOUND_MAX_LEVEL_ROWS; ++r) {
                if (!c->m_current[r])
                    continue;
                for (int32_t i = 0; i < c->m_columns; ++i)
                    c->m_current[r][i] = c->m_volume * c->m_levels[r][i];
            }
        }
        samples -= n;
    }
    // Has to follow the ramp, or a fade to zero volume would be cut off. Samples are left here
    // only when no ramp remains, so the levels are constant from now on.
    if (c->m_volume == 0.0f || samples == 0)
        return SOUND_OK;

    // Copied into a zeroed square, so missing rows and columns count as silence and the kernels
    // need no null checks.
    float m[SOUND_MAX_LEVEL_ROWS][SOUND_MAX_LEVEL_ROWS] = {};
    for (int32_t o = 0; o < outChannels; ++o) {
        if (c->m_current[o])
            memcpy(m[o], c->m_current[o], sizeof(float) * columns);
    }
    bool sse = SoundCpuHasSse();
    if (outChannels == 2 && inChannels == 1) {
        (!sse ? SoundMix1To2Scalar : (CpuFeatures() & CPU_AVX2) ? SoundMix1To2Avx2 : SoundMix1To2Sse)(
            in, out, samples, m[0][0], m[1][0]);
    } else if (outChannels == 2 && inChannels == 2 && Small(m[0][1]) && Small(m[1][0])) {
        (sse ? SoundMix2To2DiagSse : SoundMix2To2DiagScalar)(in, out, samples, m[0][0], m[1][1]);
    } else if ((outChannels == 6 || outChannels == 8) && inChannels == 1) {
        // Gathers the single input column into one run, as the kernels read the levels side by
        // side.
        float levels[8];
        for (int32_t k = 0; k < outChannels; ++k)
            levels[k] = m[k][0];
        if (sse)
            (outChannels == 6 ? SoundMix1To6Sse : SoundMix1To8Sse)(in, out, samples, levels);
        else
            SoundMix1ToNScalar(in, out, samples, levels, outChannels);
    } else if ((outChannels == 6 || outChannels == 8) && inChannels == 2 && FrontPairOnly(m, outChannels)) {
        // Two inputs into six or eight outputs leave the other channels untouched when the
        // remaining terms are negligible.
        MixTwoDiagonal(in, out, samples, outChannels, m[0][0], m[1][1]);
    } else if ((outChannels == 6 || outChannels == 8) && inChannels == outChannels &&
               SoundDspConnectionIsIdentity(c, outChannels, inChannels) == SOUND_OK) {
        // The identity test requires volume 1 and exact levels, so an equal channel count at
        // volume 0.5 goes to the generic loop instead.
        float levels[8];
        for (int32_t k = 0; k < outChannels; ++k)
            levels[k] = m[k][k];
        if (sse)
            (outChannels == 6 ? SoundMix6To6DiagSse : SoundMix8To8DiagSse)(in, out, samples, levels);
        else
            SoundMixDiagScalar(in, out, samples, levels, outChannels);
    } else {
        // Takes the remaining shapes, such as two inputs with real cross terms or a six-channel
        // downmix to stereo.
        SoundMixGeneric(in, out, samples, m, outChannels, inChannels);
    }
    return SOUND_OK;
}
