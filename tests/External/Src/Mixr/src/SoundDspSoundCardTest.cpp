/*
 * Checks SoundConvertFormat one sample and one array at a time: float to PCM at the limits, PCM
 * back to float, strides, a refused pair of formats, and the SSE routine against the scalar one.
 * The expected values are exact, so they pin down scaling by powers of two, clamping and
 * truncation.
 */
#include "External/Src/Mixr/src/SoundDspSoundCard.h"

#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundOs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace SoundDspSoundCardTest_cpp {

namespace {

// Converts one sample and widens it to 64 bits, so that one table can hold the results of the four
// PCM formats. Formats without a case of their own are read as 32-bit.
int64_t ToPcm(float value, int32_t format, float gain = 1.0f) {
    uint8_t bytes[4] = {};
    EXPECT_EQ(SOUND_OK, SoundConvertFormat(bytes, &value, format, SOUND_FORMAT_PCMFLOAT, 1, 1, 1, gain));
    switch (format) {
        case SOUND_FORMAT_PCM8: return static_cast<int8_t>(bytes[0]);
        case SOUND_FORMAT_PCM16: {
            int16_t v;
            memcpy(&v, bytes, 2);
            return v;
        }
        // Joins three little-endian bytes and fills the top byte from the sign bit: 00 00 80
        // becomes 0xFF800000, which is -8388608.
        case SOUND_FORMAT_PCM24: return static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | (bytes[2] & 0x80 ? 0xFF000000u : 0));
        default: {
            int32_t v;
            memcpy(&v, bytes, 4);
            return v;
        }
    }
}

TEST(SoundConvert, FloatToPcmEdges) {
    struct Case {
        int32_t format;
        float value;
        int64_t expected;
    };
    // Scaling -0.00001f by 32768 gives about -0.33, which has to become 0 and not -1. Beyond the
    // range the 16-bit and 32-bit rows differ: -1.5f lands on the 16-bit minimum, but one above
    // the 32-bit minimum.
    const Case cases[] = {
        {SOUND_FORMAT_PCM16, 1.0f, 32767},       {SOUND_FORMAT_PCM16, -1.0f, -32768},
        {SOUND_FORMAT_PCM16, 0.99999f, 32767},   {SOUND_FORMAT_PCM16, 0.5f, 16384},
        {SOUND_FORMAT_PCM16, -1.5f, -32768},     {SOUND_FORMAT_PCM16, -0.00001f, 0},
        {SOUND_FORMAT_PCM32, 1.0f, 2147483647},  {SOUND_FORMAT_PCM32, -1.0f, -2147483647LL - 1},
        {SOUND_FORMAT_PCM32, -1.5f, -2147483647}, {SOUND_FORMAT_PCM32, 0.5f, 1073741824},
        {SOUND_FORMAT_PCM8, 1.0f, 127},          {SOUND_FORMAT_PCM8, -1.0f, -128},
        {SOUND_FORMAT_PCM8, 0.5f, 64},           {SOUND_FORMAT_PCM24, 1.0f, 8388607},
        {SOUND_FORMAT_PCM24, -1.0f, -8388608},   {SOUND_FORMAT_PCM24, -0.5f, -4194304},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, ToPcm(c.value, c.format)) << c.format << " " << c.value;
    // The gain applies before the clamp to the integer range: 1.0 * 0.5 * 32768 is 16384.
    EXPECT_EQ(16384, ToPcm(1.0f, SOUND_FORMAT_PCM16, 0.5f));
}

TEST(SoundConvert, ToFloat) {
    float out = 0.0f;
    int16_t s16 = -32768;
    ASSERT_EQ(SOUND_OK, SoundConvertFormat(&out, &s16, SOUND_FORMAT_PCMFLOAT, SOUND_FORMAT_PCM16, 1, 1, 1, 1.0f));
    EXPECT_EQ(-1.0f, out);
    int8_t s8 = -128;
    SoundConvertFormat(&out, &s8, SOUND_FORMAT_PCMFLOAT, SOUND_FORMAT_PCM8, 1, 1, 1, 1.0f);
    EXPECT_EQ(-1.0f, out);
    // Two packed samples, the lowest and the highest 24-bit value. The divisor is 8388608 for
    // both, so the highest stays just below 1.
    const uint8_t s24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    float two[2];
    SoundConvertFormat(two, s24, SOUND_FORMAT_PCMFLOAT, SOUND_FORMAT_PCM24, 2, 1, 1, 1.0f);
    EXPECT_EQ(-1.0f, two[0]);
    EXPECT_EQ(8388607.0f / 8388608.0f, two[1]);
    int32_t s32 = std::numeric_limits<int32_t>::min();
    SoundConvertFormat(&out, &s32, SOUND_FORMAT_PCMFLOAT, SOUND_FORMAT_PCM32, 1, 1, 1, 0.5f);
    EXPECT_EQ(-0.5f, out);
    // Float to float still clamps to the range from -1 to 1.
    const float wide[] = {1.5f, -2.0f, 0.25f};
    float clamped[3];
    SoundConvertFormat(clamped, wide, SOUND_FORMAT_PCMFLOAT, SOUND_FORMAT_PCMFLOAT, 3, 1, 1, 1.0f);
    EXPECT_EQ(1.0f, clamped[0]);
    EXPECT_EQ(-1.0f, clamped[1]);
    EXPECT_EQ(0.25f, clamped[2]);
}

TEST(SoundConvert, PcmToPcmIsRefusedAndStridesStep) {
    int16_t a[4] = {1, 2, 3, 4};
    int32_t b[4] = {};
    EXPECT_EQ(SOUND_ERR_DSP_FORMAT, SoundConvertFormat(b, a, SOUND_FORMAT_PCM32, SOUND_FORMAT_PCM16, 4, 1, 1, 1.0f));
    // A refused conversion must leave the destination untouched.
    EXPECT_EQ(0, b[0]);
    // Strides of 2 must skip the 9.0f entries of the source and leave the 7s between the written
    // samples.
    const float in[] = {0.5f, 9.0f, -0.5f, 9.0f};
    int16_t out[4] = {7, 7, 7, 7};
    ASSERT_EQ(SOUND_OK, SoundConvertFormat(out, in, SOUND_FORMAT_PCM16, SOUND_FORMAT_PCMFLOAT, 2, 2, 2, 1.0f));
    EXPECT_EQ(16384, out[0]);
    EXPECT_EQ(7, out[1]);
    EXPECT_EQ(-16384, out[2]);
}

TEST(SoundConvert, SseFloatTo16EqualsScalar) {
    // The fixed seed repeats the same input on each run. Even indices go up to three times beyond
    // full scale, so clamping is covered as well as plain scaling.
    std::mt19937 random(99);
    std::uniform_real_distribution<float> inRange(-1.0f, 1.0f), wide(-3.0f, 3.0f);
    std::vector<float> in;
    for (int i = 0; i < 1000; ++i)
        in.push_back(i % 2 ? inRange(random) : wide(random));
    // Values on which vector and scalar conversion easily part: NaN, infinities, numbers far
    // outside the integer range and half steps next to the 16-bit limits.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              1e10f, -1e10f, 32767.5f / 32768.0f, -32768.5f / 32768.0f, 1.0f, -1.0f, 0.0f};
    in.insert(in.end(), std::begin(specials), std::end(specials));  // 1011: a tail of 3
    for (float gain : {1.0f, 0.7f}) {
        std::vector<int16_t> sse(in.size()), scalar(in.size()), viaConvert(in.size());
        SoundConvertFloatTo16Sse(sse.data(), in.data(), static_cast<uint32_t>(in.size()), gain);
        SoundConvertFloatTo16Scalar(scalar.data(), in.data(), static_cast<uint32_t>(in.size()), gain);
        EXPECT_EQ(scalar, sse);
        // Forcing the scalar path checks that SoundConvertFormat gives the same samples as the
        // direct call. The switch is turned back before the next gain.
        SoundCpuForceScalar(true);
        SoundConvertFormat(viaConvert.data(), in.data(), SOUND_FORMAT_PCM16, SOUND_FORMAT_PCMFLOAT,
                           static_cast<uint32_t>(in.size()), 1, 1, gain);
        SoundCpuForceScalar(false);
        EXPECT_EQ(scalar, viaConvert);
    }
}

}  // namespace

}  // namespace SoundDspSoundCardTest_cpp
