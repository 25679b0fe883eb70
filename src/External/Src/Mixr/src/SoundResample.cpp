#include "External/Src/Mixr/src/SoundResample.h"

#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundOs.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include "Base/Rtl/Cpu.h"

#include <immintrin.h>
#endif

// One loop per kernel, source format and shape: the format and channel count are
// template arguments, so nothing inside a loop branches on them.

namespace {

constexpr float FRACTION_SCALE = 2.3283064e-10f;    // 2^-32
constexpr float FRACTION31_SCALE = 4.6566129e-10f;  // 2^-31, the SSE paths' fraction
constexpr float ONE_24TH = 0.041666668f;

float Fraction(SoundFixed position) {
    return static_cast<float>(SoundFixedFraction(position)) * FRACTION_SCALE;
}

// Sample readers: element i of the source as a float.
struct Pcm8 {
    static float Get(const void* s, ptrdiff_t i) {
        return static_cast<float>(static_cast<const int8_t*>(s)[i]) * (1.0f / 128.0f);
    }
};
struct Pcm16 {
    static float Get(const void* s, ptrdiff_t i) {
        return static_cast<float>(static_cast<const int16_t*>(s)[i]) * (1.0f / 32768.0f);
    }
};
struct Pcm24 {
    static float Get(const void* s, ptrdiff_t i) {
        const uint8_t* b = static_cast<const uint8_t*>(s) + i * 3;
        int32_t value = static_cast<int32_t>(b[0]) | (static_cast<int32_t>(b[1]) << 8) |
                        (static_cast<int32_t>(static_cast<int8_t>(b[2])) * 65536);
        return static_cast<float>(value) * (1.0f / 8388608.0f);
    }
};
struct Pcm32 {
    static float Get(const void* s, ptrdiff_t i) {
        return static_cast<float>(static_cast<const int32_t*>(s)[i]) * (1.0f / 2147483648.0f);
    }
};
struct PcmFloat {
    static float Get(const void* s, ptrdiff_t i) { return static_cast<const float*>(s)[i]; }
};

// Kernels: the value at element i (frame p, one channel) with c elements per frame.
struct KNone {
    template <class R>
    static float Eval(const void* s, ptrdiff_t i, ptrdiff_t, float) {
        return R::Get(s, i);
    }
};

struct KLinear {
    template <class R>
    static float Eval(const void* s, ptrdiff_t i, ptrdiff_t c, float t) {
        float x0 = R::Get(s, i);
        float x1 = R::Get(s, i + c);
        return x0 * (1.0f - t) + x1 * t;
    }
};

struct KCubic {
    template <class R>
    static float Eval(const void* s, ptrdiff_t i, ptrdiff_t c, float t) {
        float xm1 = R::Get(s, i - c);
        float x0 = R::Get(s, i);
        float x1 = R::Get(s, i + c);
        float x2 = R::Get(s, i + 2 * c);
        return x0 + t * ((x1 - xm1) / 2.0f +
                         t * (xm1 + 2.0f * x1 - (5.0f * x0 + x2) / 2.0f + t * (x2 + 3.0f * (x0 - x1) - xm1) / 2.0f));
    }
};

struct KSpline {
    template <class R>
    static float Eval(const void* s, ptrdiff_t i, ptrdiff_t c, float t) {
        float xm2 = R::Get(s, i - 2 * c);
        float xm1 = R::Get(s, i - c);
        float x0 = R::Get(s, i);
        float x1 = R::Get(s, i + c);
        float x2 = R::Get(s, i + 2 * c);
        float x3 = R::Get(s, i + 3 * c);
        return x0 +
               (t * ONE_24TH) *
                   (16.0f * (x1 - xm1) + 2.0f * (xm2 - x2) +
                    t * (16.0f * (xm1 + x1) - xm2 - 30.0f * x0 - x2 +
                         t * (66.0f * x1 - 70.0f * x0 - 33.0f * x2 + 7.0f * x3 + 39.0f * xm1 - 9.0f * xm2 +
                              t * (126.0f * x0 - 124.0f * x1 + 61.0f * x2 - 64.0f * xm1 - 12.0f * x3 + 13.0f * xm2 +
                                   t * (25.0f * (xm1 - x2) + 50.0f * (x1 - x0) + 5.0f * (x3 - xm2))))));
    }
};

// Any channel count: one frame at a time, every channel from the same position.
template <class K, class R>
void Frames(float* out, uint32_t frames, const void* src, SoundFixed* position, SoundFixed step, int32_t channels) {
    SoundFixed pos = *position;
    ptrdiff_t c = channels;
    for (uint32_t n = 0; n < frames; ++n) {
        ptrdiff_t base = static_cast<ptrdiff_t>(SoundFixedWhole(pos)) * c;
        float t = Fraction(pos);
        for (ptrdiff_t j = 0; j < c; ++j)
            *out++ = K::template Eval<R>(src, base + j, c, t);
        pos += step;
    }
    *position = pos;
}

// One output frame of a fixed channel count, then the position steps.
template <class K, class R, int C>
inline void Frame(float*& out, const void* src, SoundFixed& pos, SoundFixed step) {
    ptrdiff_t base = static_cast<ptrdiff_t>(SoundFixedWhole(pos)) * C;
    float t = Fraction(pos);
    for (int j = 0; j < C; ++j)
        *out++ = K::template Eval<R>(src, base + j, C, t);
    pos += step;
}

// Mono or stereo: four frames per step, then the remaining zero to three.
template <class K, class R, int C>
void Frames4(float* out, uint32_t frames, const void* src, SoundFixed* position, SoundFixed step, int32_t) {
    SoundFixed pos = *position;
    for (uint32_t n = frames >> 2; n; --n) {
        Frame<K, R, C>(out, src, pos, step);
        Frame<K, R, C>(out, src, pos, step);
        Frame<K, R, C>(out, src, pos, step);
        Frame<K, R, C>(out, src, pos, step);
    }
    for (uint32_t n = frames & 3; n; --n)
        Frame<K, R, C>(out, src, pos, step);
    *position = pos;
}

#if defined(__SSE2__)
// 16-bit linear, four frames per step with the fraction's top 31 bits.
void LinearMono16Sse(float* out, uint32_t frames, const void* src, SoundFixed* position, SoundFixed step, int32_t) {
    const int16_t* s = static_cast<const int16_t*>(src);
    SoundFixed pos = *position;
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    const __m128 tScale = _mm_set1_ps(FRACTION31_SCALE);
    const __m128 one = _mm_set1_ps(1.0f);
    for (uint32_t n = frames >> 2; n; --n) {
        alignas(16) int32_t a[4], b[4], f[4];
        for (int k = 0; k < 4; ++k) {
            ptrdiff_t p = SoundFixedWhole(pos);
            a[k] = s[p];
            b[k] = s[p + 1];
            f[k] = static_cast<int32_t>(SoundFixedFraction(pos) >> 1);
            pos += step;
        }
        __m128 x0 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(a))), scale);
        __m128 x1 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(b))), scale);
        __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(f))), tScale);
        _mm_storeu_ps(out, _mm_add_ps(_mm_mul_ps(x0, _mm_sub_ps(one, t)), _mm_mul_ps(x1, t)));
        out += 4;
    }
    for (uint32_t n = frames & 3; n; --n)
        Frame<KLinear, Pcm16, 1>(out, src, pos, step);
    *position = pos;
}

#if defined(__x86_64__)
// The same four-frame groups as LinearMono16Sse, each lane's operations the same, two
// groups per step: the positions advance as 64-bit lanes, and one 32-bit read at s[p]
// brings both s[p] and s[p + 1] into a lane (put together in registers: the SSE loop's
// four scalar stores read back as one vector stall store forwarding, and a gather is
// slower than eight plain reads on some processors). The last group when the count of
// groups is odd and the remaining zero to three frames run as there.
__attribute__((target("avx2"))) void LinearMono16Avx2(float* out, uint32_t frames, const void* src,
                                                       SoundFixed* position, SoundFixed step, int32_t) {
    const int16_t* s = static_cast<const int16_t*>(src);
    SoundFixed pos = *position;
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    const __m256 tScale = _mm256_set1_ps(FRACTION31_SCALE);
    const __m256 one = _mm256_set1_ps(1.0f);
    // Whole parts (the high halves) to the low lane, fractions to the high one.
    const __m256i split = _mm256_setr_epi32(1, 3, 5, 7, 0, 2, 4, 6);
    const uint32_t pairs = frames >> 3;
    if (pairs) {
        const auto at = [&](uint64_t k) { return static_cast<long long>(pos + k * step); };
        __m256i lo = _mm256_setr_epi64x(at(0), at(1), at(2), at(3));
        __m256i hi = _mm256_setr_epi64x(at(4), at(5), at(6), at(7));
        const __m256i advance = _mm256_set1_epi64x(static_cast<long long>(8 * step));
        for (uint32_t n = pairs; n; --n) {
            const __m256i a = _mm256_permutevar8x32_epi32(lo, split), b = _mm256_permutevar8x32_epi32(hi, split);
            const __m256i whole = _mm256_permute2x128_si256(a, b, 0x20);
            const __m256i fraction = _mm256_srli_epi32(_mm256_permute2x128_si256(a, b, 0x31), 1);
            alignas(32) int32_t index[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(index), whole);
            const auto word = [&](int k) {  // s[p] in the low half, s[p + 1] in the high one
                int32_t w;
                memcpy(&w, s + index[k], 4);
                return w;
            };
            const __m256i pair = _mm256_setr_epi32(word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7));
            const __m256i first = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16);
            const __m256i second = _mm256_srai_epi32(pair, 16);
            const __m256 x0 = _mm256_mul_ps(_mm256_cvtepi32_ps(first), scale);
            const __m256 x1 = _mm256_mul_ps(_mm256_cvtepi32_ps(second), scale);
            const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(fraction), tScale);
            _mm256_storeu_ps(out, _mm256_add_ps(_mm256_mul_ps(x0, _mm256_sub_ps(one, t)), _mm256_mul_ps(x1, t)));
            out += 8;
            lo = _mm256_add_epi64(lo, advance);
            hi = _mm256_add_epi64(hi, advance);
        }
        pos += static_cast<SoundFixed>(pairs) * 8 * step;
    }
    *position = pos;
    // The compiler leaves the upper halves in use on a tail call: until they are cleared, every
    // SSE instruction on this thread (the SSE loop below and the whole mixer) merges with them,
    // several times slower.
    _mm256_zeroupper();
    LinearMono16Sse(out, frames & 7, src, position, step, 1);
}
#endif

void LinearStereo16Sse(float* out, uint32_t frames, const void* src, SoundFixed* position, SoundFixed step, int32_t) {
    const int16_t* s = static_cast<const int16_t*>(src);
    SoundFixed pos = *position;
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    const __m128 tScale = _mm_set1_ps(FRACTION31_SCALE);
    const __m128 one = _mm_set1_ps(1.0f);
    for (uint32_t n = frames >> 2; n; --n) {
        // Two vectors of two frames each: left, right, left, right.
        for (int half = 0; half < 2; ++half) {
            alignas(16) int32_t a[4], b[4], f[4];
            for (int k = 0; k < 2; ++k) {
                ptrdiff_t p = static_cast<ptrdiff_t>(SoundFixedWhole(pos)) * 2;
                a[2 * k] = s[p];
                a[2 * k + 1] = s[p + 1];
                b[2 * k] = s[p + 2];
                b[2 * k + 1] = s[p + 3];
                f[2 * k] = f[2 * k + 1] = static_cast<int32_t>(SoundFixedFraction(pos) >> 1);
                pos += step;
            }
            __m128 x0 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(a))), scale);
            __m128 x1 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(b))), scale);
            __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(f))), tScale);
            _mm_storeu_ps(out, _mm_add_ps(_mm_mul_ps(x0, _mm_sub_ps(one, t)), _mm_mul_ps(x1, t)));
            out += 4;
        }
    }
    for (uint32_t n = frames & 3; n; --n)
        Frame<KLinear, Pcm16, 2>(out, src, pos, step);
    *position = pos;
}
#endif

using Loop = void (*)(float*, uint32_t, const void*, SoundFixed*, SoundFixed, int32_t);

// The loops of one kernel for one format: mono, stereo and any channel count.
struct Shapes {
    Loop mono;
    Loop stereo;
    Loop any;
};

template <class K, class R, bool MONO4, bool STEREO4>
constexpr Shapes ShapesOf() {
    return {MONO4 ? Frames4<K, R, 1> : Frames<K, R>, STEREO4 ? Frames4<K, R, 2> : Frames<K, R>, Frames<K, R>};
}

// Per kernel, the shapes of formats 1..5.
template <class K, bool MONO4, bool STEREO4_8_16>
constexpr Shapes TABLE[5] = {
    ShapesOf<K, Pcm8, MONO4, STEREO4_8_16>(),  ShapesOf<K, Pcm16, MONO4, STEREO4_8_16>(),
    ShapesOf<K, Pcm24, MONO4, false>(),        ShapesOf<K, Pcm32, MONO4, false>(),
    ShapesOf<K, PcmFloat, MONO4, false>(),
};

void Run(const Shapes* table, float* out, uint32_t frames, const void* src, int32_t format, SoundFixed* position,
         SoundFixed step, int32_t channels) {
    if (format < SOUND_FORMAT_PCM8 || format > SOUND_FORMAT_PCMFLOAT || channels <= 0)
        return;
    const Shapes& shapes = table[format - SOUND_FORMAT_PCM8];
    Loop loop = channels == 1 ? shapes.mono : channels == 2 ? shapes.stereo : shapes.any;
    loop(out, frames, src, position, step, channels);
}

}  // namespace

void SoundResampleNone(float* out, uint32_t frames, const void* src, int32_t format, SoundFixed* position,
                       SoundFixed step, int32_t channels) {
    Run(TABLE<KNone, true, false>, out, frames, src, format, position, step, channels);
}

void SoundResampleLinear(float* out, uint32_t frames, const void* src, int32_t format, SoundFixed* position,
                         SoundFixed step, int32_t channels) {
#if defined(__SSE2__)
    if (format == SOUND_FORMAT_PCM16 && channels <= 2 && channels > 0 && SoundCpuHasSse()) {
#if defined(__x86_64__)
        if (channels == 1 && (CpuFeatures() & CPU_AVX2)) {
            LinearMono16Avx2(out, frames, src, position, step, channels);
            return;
        }
#endif
        (channels == 1 ? LinearMono16Sse : LinearStereo16Sse)(out, frames, src, position, step, channels);
        return;
    }
#endif
    Run(TABLE<KLinear, true, true>, out, frames, src, format, position, step, channels);
}

void SoundResampleCubic(float* out, uint32_t frames, const void* src, int32_t format, SoundFixed* position,
                        SoundFixed step, int32_t channels) {
    Run(TABLE<KCubic, true, false>, out, frames, src, format, position, step, channels);
}

void SoundResampleSpline(float* out, uint32_t frames, const void* src, int32_t format, SoundFixed* position,
                         SoundFixed step, int32_t channels) {
    Run(TABLE<KSpline, false, false>, out, frames, src, format, position, step, channels);
}

SoundResampleKernel SoundResampleSelect(int32_t method, SoundFixed step) {
    if (step == SOUND_FIXED_ONE)
        return SoundResampleNone;
    switch (method) {
        case SOUND_RESAMPLER_NOINTERP:
            return SoundResampleNone;
        case SOUND_RESAMPLER_CUBIC:
            return SoundResampleCubic;
        case SOUND_RESAMPLER_SPLINE:
            return SoundResampleSpline;
        default:
            return SoundResampleLinear;
    }
}
