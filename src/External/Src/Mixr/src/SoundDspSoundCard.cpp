/*
 * Converts samples between float and the integer formats, and ends the graph by delivering its
 * input in the output format. Most conversions go sample by sample through a reader or a writer;
 * contiguous float to 16-bit has a faster routine. Setup allocates an aligned float buffer when
 * the output is not float. Execute then pulls the mix into that buffer and converts it to the
 * caller's memory, while without the buffer the pull goes to the caller directly.
 */
#include "External/Src/Mixr/src/SoundDspSoundCard.h"

#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include "Base/Rtl/RtlMath.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Divides by the format's full scale, so 16384 in 16 bits reads as 0.5. The largest 32-bit value
// rounds to exactly 1.0 as a float. Wider samples are copied out with memcpy because p need not be
// aligned.
float ReadPcm(const uint8_t* p, int32_t format) {
    switch (format) {
        case SOUND_FORMAT_PCM8: return static_cast<int8_t>(p[0]) * 0.0078125f;
        case SOUND_FORMAT_PCM16: {
            int16_t v;
            memcpy(&v, p, 2);
            return v * 0.000030517578125f;
        }
        case SOUND_FORMAT_PCM24: {
            // The sign comes from the third byte.
            int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                             (static_cast<uint32_t>(static_cast<int8_t>(p[2])) << 16));
            return static_cast<float>(v * (1.0 / 8388608.0));
        }
        case SOUND_FORMAT_PCM32: {
            int32_t v;
            memcpy(&v, p, 4);
            return static_cast<float>(v * (1.0 / 2147483648.0));
        }
        default: {
            float v;
            memcpy(&v, p, 4);
            return v;
        }
    }
}

// Applies the gain and the full scale together, then truncates and saturates: in 16 bits 0.5 gives
// 16384, and 1.0 gives 32768, which is held at 32767.
void WritePcm(uint8_t* p, int32_t format, float value, float gain) {
    switch (format) {
        case SOUND_FORMAT_PCM8: {
            int8_t v = MathTruncSaturate<int8_t>(gain * 128.0f * value);
            memcpy(p, &v, 1);
            break;
        }
        case SOUND_FORMAT_PCM16: {
            int16_t v = MathTruncSaturate<int16_t>(value * (gain * 32768.0f));
            memcpy(p, &v, 2);
            break;
        }
        case SOUND_FORMAT_PCM24: {
            // Saturating to 32 bits is not enough here: 1.0 gives 8388608, whose low three bytes
            // would read back as negative full scale. The clamp makes it 8388607.
            int32_t v = std::clamp(MathTruncSaturate<int32_t>(gain * 8388608.0f * value), -8388608, 8388607);
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
            p[2] = static_cast<uint8_t>(v >> 16);
            break;
        }
        case SOUND_FORMAT_PCM32: {
            // Double holds the product of two floats and a power of two exactly, so nothing is
            // rounded before the truncation.
            double v = static_cast<double>(gain) * 2147483648.0 * value;
            // Below the range gives -(2^31 - 1); exactly -1.0 still reaches -2^31.
            int32_t out = v < -2147483648.0 ? -2147483647 : MathTruncSaturate<int32_t>(v);
            memcpy(p, &out, 4);
            break;
        }
        // Float output is limited to -1 to 1 after the gain, whereas the path from integer to
        // float in SoundConvertFormat does not limit.
        default: {
            float v = std::clamp(gain * value, -1.0f, 1.0f);
            memcpy(p, &v, 4);
            break;
        }
    }
}

// Bytes per sample, indexed by the format constant. SoundConvertFormat checks the range of both
// formats before it indexes.
constexpr uint32_t BYTES[] = {0, 1, 2, 3, 4, 4};

}  // namespace

// Also finishes the tail of the vector routine, so the two must compute the same scale and round
// alike.
void SoundConvertFloatTo16Scalar(int16_t* destination, const float* source, uint32_t count, float gain) {
    float scale = gain * 32768.0f;
    for (uint32_t i = 0; i < count; ++i)
        destination[i] = MathTruncSaturate<int16_t>(source[i] * scale);
}

#if defined(__SSE2__)
void SoundConvertFloatTo16Sse(int16_t* destination, const float* source, uint32_t count, float gain) {
    __m128 scale = _mm_set1_ps(gain * 32768.0f);
    __m128 low = _mm_set1_ps(-32768.0f);
    __m128 high = _mm_set1_ps(32767.0f);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128 v = _mm_mul_ps(_mm_loadu_ps(source + i), scale);
        v = _mm_and_ps(v, _mm_cmpord_ps(v, v));  // NaN gives 0, as the scalar path
        // The clamp has to come before the conversion: an out-of-range float converts to the
        // lowest 32-bit integer, which would turn a loud positive peak into -32768.
        v = _mm_min_ps(_mm_max_ps(v, low), high);
        __m128i whole = _mm_cvttps_epi32(v);
        __m128i packed = _mm_packs_epi32(whole, whole);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + i), packed);
    }
    // The vector loop takes four samples at a time and leaves up to three for the scalar routine.
    SoundConvertFloatTo16Scalar(destination + i, source + i, count - i, gain);
}
#else
// Keeps the name available on builds without SSE2, so callers need no condition of their own.
void SoundConvertFloatTo16Sse(int16_t* destination, const float* source, uint32_t count, float gain) {
    SoundConvertFloatTo16Scalar(destination, source, count, gain);
}
#endif

SoundResult SoundConvertFormat(void* destination, const void* source, int32_t destinationFormat,
                               int32_t sourceFormat, uint32_t count, int32_t destinationStride, int32_t sourceStride,
                               float gain) {
    if (destinationFormat != SOUND_FORMAT_PCMFLOAT && sourceFormat != SOUND_FORMAT_PCMFLOAT)
        return SOUND_ERR_DSP_FORMAT;
    if (destinationFormat < SOUND_FORMAT_PCM8 || destinationFormat > SOUND_FORMAT_PCMFLOAT ||
        sourceFormat < SOUND_FORMAT_PCM8 || sourceFormat > SOUND_FORMAT_PCMFLOAT)
        return SOUND_ERR_DSP_FORMAT;
    if (destinationFormat == SOUND_FORMAT_PCM16 && sourceFormat == SOUND_FORMAT_PCMFLOAT && destinationStride == 1 &&
        sourceStride == 1) {
        (SoundCpuHasSse() ? SoundConvertFloatTo16Sse : SoundConvertFloatTo16Scalar)(
            static_cast<int16_t*>(destination), static_cast<const float*>(source), count, gain);
        return SOUND_OK;
    }
    auto* d = static_cast<uint8_t*>(destination);
    auto* s = static_cast<const uint8_t*>(source);
    // Strides become byte steps: one channel of interleaved 16-bit stereo has a stride of 2 and
    // steps 4 bytes.
    size_t dStep = static_cast<size_t>(destinationStride) * BYTES[destinationFormat];
    size_t sStep = static_cast<size_t>(sourceStride) * BYTES[sourceFormat];
    for (uint32_t i = 0; i < count; ++i, d += dStep, s += sStep) {
        if (sourceFormat == SOUND_FORMAT_PCMFLOAT) {
            float v;
            memcpy(&v, s, 4);
            WritePcm(d, destinationFormat, v, gain);
        } else {
            float v = gain * ReadPcm(s, sourceFormat);
            memcpy(d, &v, 4);
        }
    }
    return SOUND_OK;
}

SoundResult SoundDspSoundCard::Setup(const SoundDspDescription* description) {
    SoundResult result = SoundDspUnit::Setup(description);
    if (result != SOUND_OK)
        return result;
    // A buffer left from an earlier Setup is kept. The 16 spare bytes leave room to round the
    // start up to a 16-byte boundary, for example from 0x1008 to 0x1010.
    if (m_description.format != SOUND_FORMAT_PCMFLOAT && !m_convertRaw) {
        m_convertRaw = SOUND_ALLOC_ZERO(
            static_cast<uint32_t>(m_system->m_dspBlockLength * m_description.channels * sizeof(float) + 16));
        if (!m_convertRaw)
            return SOUND_ERR_MEMORY;
        m_convertBuffer = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(m_convertRaw) + 15) & ~uintptr_t{15});
    }
    return SoundDspSetTreeLevel(this, 0);
}

// Frees the raw pointer, as the aligned one may point inside the allocation. Clearing both lets a
// later Setup allocate again.
SoundResult SoundDspSoundCard::Release(bool freeMemory) {
    if (m_convertRaw)
        SOUND_FREE(m_convertRaw);
    m_convertRaw = nullptr;
    m_convertBuffer = nullptr;
    return SoundDspFilter::Release(freeMemory);
}

SoundResult SoundDspSoundCard::Read(float* scratch, float** out, uint32_t* length, int32_t channels,
                                    int32_t* outChannels, int32_t speakerMode) {
    return PullRead(scratch, out, length, channels, outChannels, speakerMode);
}

SoundResult SoundDspSoundCard::Execute(float* scratch, float** out, uint32_t* length, int32_t channels,
                                       int32_t* outChannels, int32_t speakerMode) {
    if (!m_convertBuffer)
        return PullRead(scratch, out, length, channels, outChannels, speakerMode);
    // The caller's buffer is remembered here because the pull is given another one and may change
    // *out. It is put back after the conversion.
    void* destination = *out;
    SoundResult result = PullRead(m_convertBuffer, out, length, channels, outChannels, speakerMode);
    if (result != SOUND_OK)
        return result;
    // The count is in single samples, so 512 frames of stereo convert 1024.
    result = SoundConvertFormat(destination, *out, m_description.format, SOUND_FORMAT_PCMFLOAT,
                                *length * static_cast<uint32_t>(*outChannels), 1, 1, 1.0f);
    *out = static_cast<float*>(destination);
    return result;
}
