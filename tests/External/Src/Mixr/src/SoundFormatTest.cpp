/*
 * Checks the conversions between sound formats, frame counts and byte counts. One table gives the
 * bits per sample for each format, and a second turns frames into bytes and those bytes back into
 * frames. The last test covers bad formats and zero channels, where the output must keep its
 * earlier value.
 */
#include "External/Src/Mixr/src/SoundFormat.h"

#include <gtest/gtest.h>

namespace SoundFormatTest_cpp {

TEST(SoundFormat, Bits) {
    static constexpr uint32_t EXPECTED[] = {0, 8, 16, 24, 32, 32, 0, 0, 0, 0, 0};
    for (int32_t format = 0; format <= SOUND_FORMAT_MAX; ++format) {
        // Starts at 99 so that an expected 0 proves the function wrote it.
        uint32_t bits = 99;
        EXPECT_EQ(SoundFormatGetBits(format, &bits), SOUND_OK);
        EXPECT_EQ(bits, EXPECTED[format]) << format;
    }
    uint32_t bits = 99;
    EXPECT_EQ(SoundFormatGetBits(11, &bits), SOUND_ERR_FORMAT);
    EXPECT_EQ(SoundFormatGetBits(-1, &bits), SOUND_ERR_FORMAT);
    EXPECT_EQ(bits, 99u);
}

TEST(SoundFormat, Conversions) {
    struct Case {
        int32_t format;
        uint32_t channels;
        uint32_t frames;
        uint32_t bytes;        // frames to bytes
        uint32_t backFrames;   // bytes to frames, from the bytes column
    };
    // backFrames exceeds frames where a partial block was rounded up: 65 frames of BLOCK64 take 2
    // blocks of 36 bytes, 72 in all, and 72 bytes hold 128 frames.
    static constexpr Case CASES[] = {
        {SOUND_FORMAT_NONE, 2, 100, 0, 0},
        {SOUND_FORMAT_PCM8, 1, 100, 100, 100},
        {SOUND_FORMAT_PCM16, 2, 100, 400, 100},
        {SOUND_FORMAT_PCM24, 2, 1000, 6000, 1000},
        {SOUND_FORMAT_PCM32, 3, 10, 120, 10},
        {SOUND_FORMAT_PCMFLOAT, 6, 7, 168, 7},
        {SOUND_FORMAT_BLOCK14, 2, 100, 128, 112},   // 8 blocks per channel, rounded up
        {SOUND_FORMAT_BLOCK14, 1, 14, 8, 14},
        {SOUND_FORMAT_BLOCK64, 1, 65, 72, 128},
        {SOUND_FORMAT_BLOCK28, 2, 29, 64, 56},
        {SOUND_FORMAT_OPAQUE_A, 2, 1000, 1000, 1000},  // no channel factor
        {SOUND_FORMAT_OPAQUE_B, 6, 17, 17, 17},
    };
    for (const Case& c : CASES) {
        uint32_t bytes = 0, frames = 0;
        EXPECT_EQ(SoundSamplesToBytes(c.frames, &bytes, c.channels, c.format), SOUND_OK);
        EXPECT_EQ(bytes, c.bytes) << "format " << c.format;
        EXPECT_EQ(SoundBytesToSamples(c.bytes, &frames, c.channels, c.format), SOUND_OK);
        EXPECT_EQ(frames, c.backFrames) << "format " << c.format;
    }
    uint32_t frames = 0;
    EXPECT_EQ(SoundBytesToSamples(1000, &frames, 1, SOUND_FORMAT_BLOCK64), SOUND_OK);
    // 1000 * 64 / 36 is 1777.8, cut to 1777. The partial block counts too; 27 whole blocks alone
    // would give 1728.
    EXPECT_EQ(frames, 1777u);
    // Large PCM byte counts do not overflow on the way to frames.
    EXPECT_EQ(SoundBytesToSamples(0xFFFFFFF0u, &frames, 2, SOUND_FORMAT_PCM16), SOUND_OK);
    // 0xFFFFFFF0 divided by 4 bytes per frame.
    EXPECT_EQ(frames, 0x3FFFFFFCu);
}

TEST(SoundFormat, Refusals) {
    uint32_t out = 5;
    EXPECT_EQ(SoundSamplesToBytes(10, &out, 2, 11), SOUND_ERR_FORMAT);
    EXPECT_EQ(SoundBytesToSamples(10, &out, 2, 11), SOUND_ERR_FORMAT);
    // Zero channels are refused before the format is looked at.
    EXPECT_EQ(SoundBytesToSamples(10, &out, 0, 11), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(SoundBytesToSamples(10, &out, 0, SOUND_FORMAT_OPAQUE_A), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(out, 5u);
}

}  // namespace SoundFormatTest_cpp
