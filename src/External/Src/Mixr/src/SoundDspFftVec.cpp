#include "External/Src/Mixr/src/SoundDspFftVec.h"

#include "Base/Rtl/Cpu.h"
#include "External/Src/Mixr/src/SoundDspAnalysis.h"

#include <array>
#include <cstring>
#include <vector>

#if defined(__x86_64__)

#include <immintrin.h>

// Compiled for AVX2 whatever the build's baseline; called only when CpuFeatures has it.
#define KS_AVX2 __attribute__((target("avx2")))

namespace {

constexpr int32_t MIN_LOG2 = 3;
constexpr int32_t MAX_LOG2 = 14;

struct Twiddle {
    float r, i;
};

uint32_t Reverse(uint32_t value, int32_t bits) {
    uint32_t r = 0;
    for (int32_t b = 0; b < bits; ++b, value >>= 1)
        r = (r << 1) | (value & 1u);
    return r;
}

// ---- Spectrum ------------------------------------------------------------------------

// The twiddle of group g: e = bitreverse_m(2g) / 2^m is the same fraction for every size
// m, so one table of the largest size serves all; its entries are the scalar loop's own
// cosine look-ups.
const Twiddle* SpectrumTwiddles() {
    static const Twiddle* table = [] {
        static Twiddle t[1 << (MAX_LOG2 - 1)];
        const int32_t n = 1 << MAX_LOG2;
        for (int32_t g = 0; g < n / 2; ++g) {
            float e = static_cast<float>(Reverse(static_cast<uint32_t>(2 * g), MAX_LOG2)) / static_cast<float>(n);
            t[g] = {SoundDspCos(e), SoundDspCos(e - 0.25f)};
        }
        return t;
    }();
    return table;
}

KS_AVX2 inline __m256 OddNegated(__m256 v) {
    return _mm256_xor_ps(v, _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f));
}

// (wr q.re + wi q.im, wr q.im - wi q.re) per complex lane, wi given with its odd lanes
// negated: (-wi) q.re added is wi q.re subtracted, exactly.
KS_AVX2 inline __m256 SpectrumRotate(__m256 q, __m256 wr, __m256 wiSigned) {
    return _mm256_add_ps(_mm256_mul_ps(wr, q), _mm256_mul_ps(wiSigned, _mm256_permute_ps(q, 0xB1)));
}

KS_AVX2 void SpectrumFft(float* x, int32_t log2n) {
    const int32_t n = 1 << log2n;
    const Twiddle* tw = SpectrumTwiddles();
    int32_t a = n / 2, groups = 1;
    // Two stages per pass while both halves hold four values or more: stage a pairs
    // (k, k + a) of group g, stage a / 2 pairs (k, k + a / 2) of groups 2g and 2g + 1.
    for (; a >= 8; groups *= 4, a /= 4) {
        for (int32_t g = 0; g < groups; ++g) {
            const __m256 wr = _mm256_set1_ps(tw[g].r), wi = OddNegated(_mm256_set1_ps(tw[g].i));
            const __m256 wr0 = _mm256_set1_ps(tw[2 * g].r), wi0 = OddNegated(_mm256_set1_ps(tw[2 * g].i));
            const __m256 wr1 = _mm256_set1_ps(tw[2 * g + 1].r), wi1 = OddNegated(_mm256_set1_ps(tw[2 * g + 1].i));
            float* x0 = x + 2 * g * 2 * a;
            float* x1 = x0 + a;
            float* x2 = x0 + 2 * a;
            float* x3 = x0 + 3 * a;
            for (int32_t k = 0; k < a; k += 8) {
                __m256 v0 = _mm256_loadu_ps(x0 + k), v1 = _mm256_loadu_ps(x1 + k);
                __m256 v2 = _mm256_loadu_ps(x2 + k), v3 = _mm256_loadu_ps(x3 + k);
                __m256 r02 = SpectrumRotate(v2, wr, wi), r13 = SpectrumRotate(v3, wr, wi);
                __m256 u0 = _mm256_add_ps(v0, r02), u2 = _mm256_sub_ps(v0, r02);
                __m256 u1 = _mm256_add_ps(v1, r13), u3 = _mm256_sub_ps(v1, r13);
                __m256 r01 = SpectrumRotate(u1, wr0, wi0), r23 = SpectrumRotate(u3, wr1, wi1);
                _mm256_storeu_ps(x0 + k, _mm256_add_ps(u0, r01));
                _mm256_storeu_ps(x1 + k, _mm256_sub_ps(u0, r01));
                _mm256_storeu_ps(x2 + k, _mm256_add_ps(u2, r23));
                _mm256_storeu_ps(x3 + k, _mm256_sub_ps(u2, r23));
            }
        }
    }
    for (; a >= 4; groups *= 2, a /= 2) {
        for (int32_t g = 0; g < groups; ++g) {
            const __m256 wr = _mm256_set1_ps(tw[g].r), wi = OddNegated(_mm256_set1_ps(tw[g].i));
            float* p = x + 2 * g * 2 * a;
            float* q = p + 2 * a;
            for (int32_t k = 0; k < 2 * a; k += 8) {
                __m256 vp = _mm256_loadu_ps(p + k), rt = SpectrumRotate(_mm256_loadu_ps(q + k), wr, wi);
                _mm256_storeu_ps(p + k, _mm256_add_ps(vp, rt));
                _mm256_storeu_ps(q + k, _mm256_sub_ps(vp, rt));
            }
        }
    }
    // a = 2: two groups of four values per step, their p halves and q halves gathered by lane.
    for (int32_t g = 0; g < groups; g += 2) {
        float* v = x + 8 * g;
        __m256 v0 = _mm256_loadu_ps(v), v1 = _mm256_loadu_ps(v + 8);
        __m256 p = _mm256_permute2f128_ps(v0, v1, 0x20), q = _mm256_permute2f128_ps(v0, v1, 0x31);
        __m256 wr = _mm256_set_m128(_mm_set1_ps(tw[g + 1].r), _mm_set1_ps(tw[g].r));
        __m256 wi = OddNegated(_mm256_set_m128(_mm_set1_ps(tw[g + 1].i), _mm_set1_ps(tw[g].i)));
        __m256 rt = SpectrumRotate(q, wr, wi);
        __m256 pp = _mm256_add_ps(p, rt), qq = _mm256_sub_ps(p, rt);
        _mm256_storeu_ps(v, _mm256_permute2f128_ps(pp, qq, 0x20));
        _mm256_storeu_ps(v + 8, _mm256_permute2f128_ps(pp, qq, 0x31));
    }
    groups *= 2;
    // a = 1: four groups of two values per step; the lanes hold groups g, g + 2 | g + 1, g + 3.
    for (int32_t g = 0; g < groups; g += 4) {
        float* v = x + 4 * g;
        __m256d v0 = _mm256_castps_pd(_mm256_loadu_ps(v)), v1 = _mm256_castps_pd(_mm256_loadu_ps(v + 8));
        __m256 p = _mm256_castpd_ps(_mm256_unpacklo_pd(v0, v1)), q = _mm256_castpd_ps(_mm256_unpackhi_pd(v0, v1));
        __m256 t = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(_mm256_loadu_ps(&tw[g].r)), 0xD8));
        __m256 rt = SpectrumRotate(q, _mm256_moveldup_ps(t), OddNegated(_mm256_movehdup_ps(t)));
        __m256d pp = _mm256_castps_pd(_mm256_add_ps(p, rt)), qq = _mm256_castps_pd(_mm256_sub_ps(p, rt));
        _mm256_storeu_ps(v, _mm256_castpd_ps(_mm256_unpacklo_pd(pp, qq)));
        _mm256_storeu_ps(v + 8, _mm256_castpd_ps(_mm256_unpackhi_pd(pp, qq)));
    }
}

// ---- Pitch shifter -------------------------------------------------------------------

// One stage's twiddles, from the scalar loop's double recurrence on the stage's two table
// cosines; kept per thread for the cosines they were made from.
struct PitchStage {
    float wr = 0, wi = 0;
    bool valid = false;
    std::vector<Twiddle> f;
};

// Stage le (in floats) with its le / 4 twiddles; stage numbers le = 4 as 0.
const Twiddle* PitchTwiddles(int32_t stage, float sign, const float* cosTable) {
    thread_local PitchStage t_stages[2][MAX_LOG2 + 1];
    const int32_t le = 4 << stage, le2 = le / 2;
    const float d = 1.0f / static_cast<float>(le2);
    const float wrf = SoundDspCosLookup(cosTable, d);
    const float wif = sign * SoundDspCosLookup(cosTable, d - 0.25f);
    PitchStage& s = t_stages[sign > 0][stage];
    if (s.valid && std::memcmp(&s.wr, &wrf, sizeof wrf) == 0 && std::memcmp(&s.wi, &wif, sizeof wif) == 0)
        return s.f.data();
    const double wr = wrf, wi = wif;
    s.f.resize(static_cast<size_t>(le2 / 2));
    double ur = 1.0, ui = 0.0;
    for (int32_t j = 0; j < le2 / 2; ++j) {
        s.f[static_cast<size_t>(j)] = {static_cast<float>(ur), static_cast<float>(ui)};
        double nr = ur * wr - ui * wi;
        ui = ur * wi + ui * wr;
        ur = nr;
    }
    s.wr = wrf;
    s.wi = wif;
    s.valid = true;
    return s.f.data();
}

constexpr std::array<uint8_t, 256> REVERSED_BYTES = [] {
    std::array<uint8_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v)
        for (uint32_t b = 0; b < 8; ++b)
            t[v] = static_cast<uint8_t>(t[v] | (v >> b & 1) << (7 - b));
    return t;
}();

// (p.re f.re - p.im f.im, p.re f.im + p.im f.re) per complex lane; addsub subtracts in the
// even lanes and adds in the odd ones.
KS_AVX2 inline __m256 PitchRotate(__m256 p, __m256 f) {
    __m256 a = _mm256_mul_ps(p, _mm256_moveldup_ps(f));                            // p.re f.re, p.im f.re
    __m256 b = _mm256_mul_ps(_mm256_permute_ps(p, 0xB1), _mm256_movehdup_ps(f));  // p.im f.im, p.re f.im
    return _mm256_addsub_ps(a, b);
}

// The passes run from data into a work array and back: the gather into it, the last pass
// out of it into data, the others in place there.
KS_AVX2 void PitchFft(float* data, int32_t log2n, float sign, const float* cosTable) {
    const int32_t n = 1 << log2n;
    thread_local std::vector<float> t_work;
    if (t_work.size() < static_cast<size_t>(2 * n))
        t_work.resize(static_cast<size_t>(2 * n));
    float* work = t_work.data();
    // The bit-reversed order gathered eight values at a time straight into the first two
    // stages; bitreverse(c + j) = bitreverse(c) + bitreverse_3(j) n / 8 for c a multiple of 8.
    const __m256 t4 = _mm256_castpd_ps(
        _mm256_broadcast_sd(reinterpret_cast<const double*>(&PitchTwiddles(0, sign, cosTable)->r)));
    const __m256 t8 = _mm256_castpd_ps(
        _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(&PitchTwiddles(1, sign, cosTable)->r)));
    const uint32_t shift = 16 - static_cast<uint32_t>(log2n), eighth = static_cast<uint32_t>(n) / 8;
    for (uint32_t c = 0; c < static_cast<uint32_t>(n); c += 8) {
        const float* base = data + 2 * ((uint32_t{REVERSED_BYTES[c & 255]} << 8 | REVERSED_BYTES[c >> 8]) >> shift);
        auto at = [&](uint32_t j) {
            // One complex value; data is only float-aligned.
            return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + 2 * j * eighth)));
        };
        // Stage le = 4 pairs (c, c + 1), ...: p = (c, c + 2 | c + 4, c + 6), q = (c + 1, c + 3 | c + 5, c + 7).
        __m256 p = _mm256_set_m128(_mm_movelh_ps(at(1), at(3)), _mm_movelh_ps(at(0), at(2)));
        __m256 q = _mm256_set_m128(_mm_movelh_ps(at(5), at(7)), _mm_movelh_ps(at(4), at(6)));
        __m256 rt = PitchRotate(q, t4);
        __m256d pp = _mm256_castps_pd(_mm256_add_ps(p, rt)), qq = _mm256_castps_pd(_mm256_sub_ps(p, rt));
        // v0 = (c, c + 1 | c + 4, c + 5), v1 = (c + 2, c + 3 | c + 6, c + 7): the pairs of stage le = 8.
        __m256 v0 = _mm256_castpd_ps(_mm256_unpacklo_pd(pp, qq)), v1 = _mm256_castpd_ps(_mm256_unpackhi_pd(pp, qq));
        __m256 r8 = PitchRotate(v1, t8);
        __m256 a8 = _mm256_add_ps(v0, r8), b8 = _mm256_sub_ps(v0, r8);
        _mm256_storeu_ps(work + 2 * c, _mm256_permute2f128_ps(a8, b8, 0x20));
        _mm256_storeu_ps(work + 2 * c + 8, _mm256_permute2f128_ps(a8, b8, 0x31));
    }
    for (int32_t stage = 2; stage < log2n;) {
        const int32_t h = 1 << stage;  // complex values per half of a stage-le block
        if (stage + 1 < log2n) {
            // Two stages: stage le pairs (k, k + h) and (k + 2h, k + 3h) with twiddle k, stage
            // 2 le pairs (k, k + 2h) with twiddle k and (k + h, k + 3h) with twiddle k + h.
            const Twiddle* f = PitchTwiddles(stage, sign, cosTable);
            const Twiddle* g = PitchTwiddles(stage + 1, sign, cosTable);
            stage += 2;
            float* out = stage < log2n ? work : data;
            for (int32_t b = 0; b < n; b += 4 * h) {
                const float* x0 = work + 2 * b;
                float* y0 = out + 2 * b;
                for (int32_t k = 0; k < 2 * h; k += 8) {
                    __m256 t = _mm256_loadu_ps(&f[k / 2].r);
                    __m256 v0 = _mm256_loadu_ps(x0 + k), v1 = _mm256_loadu_ps(x0 + 2 * h + k);
                    __m256 v2 = _mm256_loadu_ps(x0 + 4 * h + k), v3 = _mm256_loadu_ps(x0 + 6 * h + k);
                    __m256 r1 = PitchRotate(v1, t), r3 = PitchRotate(v3, t);
                    __m256 u0 = _mm256_add_ps(v0, r1), u1 = _mm256_sub_ps(v0, r1);
                    __m256 u2 = _mm256_add_ps(v2, r3), u3 = _mm256_sub_ps(v2, r3);
                    __m256 s2 = PitchRotate(u2, _mm256_loadu_ps(&g[k / 2].r));
                    __m256 s3 = PitchRotate(u3, _mm256_loadu_ps(&g[k / 2 + h].r));
                    _mm256_storeu_ps(y0 + k, _mm256_add_ps(u0, s2));
                    _mm256_storeu_ps(y0 + 4 * h + k, _mm256_sub_ps(u0, s2));
                    _mm256_storeu_ps(y0 + 2 * h + k, _mm256_add_ps(u1, s3));
                    _mm256_storeu_ps(y0 + 6 * h + k, _mm256_sub_ps(u1, s3));
                }
            }
        } else {
            // The last stage alone when the count is odd.
            const Twiddle* f = PitchTwiddles(stage, sign, cosTable);
            stage += 1;
            for (int32_t b = 0; b < n; b += 2 * h) {
                const float* x0 = work + 2 * b;
                float* y0 = data + 2 * b;
                for (int32_t k = 0; k < 2 * h; k += 8) {
                    __m256 vp = _mm256_loadu_ps(x0 + k);
                    __m256 rt = PitchRotate(_mm256_loadu_ps(x0 + 2 * h + k), _mm256_loadu_ps(&f[k / 2].r));
                    _mm256_storeu_ps(y0 + 2 * h + k, _mm256_sub_ps(vp, rt));
                    _mm256_storeu_ps(y0 + k, _mm256_add_ps(vp, rt));
                }
            }
        }
    }
}

bool Applies(int32_t log2n) {
    return log2n >= MIN_LOG2 && log2n <= MAX_LOG2 && (CpuFeatures() & CPU_AVX2);
}

}  // namespace

bool SoundDspFftVector(float* data, int32_t log2n) {
    if (!Applies(log2n))
        return false;
    SpectrumFft(data, log2n);
    return true;
}

bool SoundDspPitchShiftFftVector(float* data, int32_t log2n, float sign, const float* cosTable) {
    if (!Applies(log2n))
        return false;
    PitchFft(data, log2n, sign, cosTable);
    return true;
}

#else

bool SoundDspFftVector(float*, int32_t) {
    return false;
}

bool SoundDspPitchShiftFftVector(float*, int32_t, float, const float*) {
    return false;
}

#endif

#undef KS_AVX2
