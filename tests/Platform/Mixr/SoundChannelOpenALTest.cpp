/*
 * Checks how an OpenAL sample lays out its memory, by creating samples with a null first argument
 * and reading their fields directly. PCM data is padded on both sides, and the bytes a loop's
 * guard overwrites are kept in a save area until a lock puts them back. The last test therefore
 * fills the data, writes the guard and locks, in that order.
 */
#include "Platform/Mixr/SoundSampleOpenAL.h"

#include "External/Src/Mixr/src/SoundClip.h"
#include "External/Src/Mixr/src/SoundCodec.h"
#include "External/Src/Mixr/src/SoundFormat.h"
#include "External/Src/Mixr/src/SoundMemory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace SoundChannelOpenALTest_cpp {

namespace {

// Fields not set here stay zero, lengthBytes among them, so the compressed case sets it itself.
SoundCodecWaveFormat Format(int32_t format, int32_t channels, uint32_t frames) {
    SoundCodecWaveFormat f = {};
    f.format = format;
    f.channels = channels;
    f.lengthPcm = frames;
    return f;
}

// Steps back from the raw pointer to the pool header in front of it. The pointer must be m_rawData
// and not null: m_data lies further on, past padding and alignment.
uint32_t AllocationBytes(const SoundSampleOpenAL* sample) {
    const auto* header = reinterpret_cast<const SoundPoolHeader*>(static_cast<const uint8_t*>(sample->m_rawData) -
                                                                  SOUND_POOL_HEADER_BYTES);
    return header->size;
}

TEST(SoundSampleOpenAL, DataIsAlignedBetweenPaddingKeptInlineOrInItsOwnBlock) {
    struct Case {
        int32_t format;
        int32_t channels;
        uint32_t padding;
        bool inlineArea;
    };
    const Case cases[] = {
        {SOUND_FORMAT_PCM8, 1, 4, true},
        {SOUND_FORMAT_PCM16, 1, 8, true},
        {SOUND_FORMAT_PCM16, 2, 16, false},
        {SOUND_FORMAT_PCMFLOAT, 1, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " channels " << c.channels);
        SoundCodecWaveFormat format = Format(c.format, c.channels, 100);
        SoundSample* made = nullptr;
        ASSERT_EQ(SOUND_OK, SoundOutputOpenALCreateSample(nullptr, 0, &format, &made));
        auto* sample = static_cast<SoundSampleOpenAL*>(made);
        uint32_t bytes = 0;
        SoundSamplesToBytes(100, &bytes, static_cast<uint32_t>(c.channels), c.format);
        EXPECT_EQ(c.padding, sample->m_padding);
        // For stereo 16-bit, 400 bytes of data, 16 of padding on each side and 16 spare for
        // alignment give 448. The padding is four frames in each case.
        EXPECT_EQ(bytes + 2 * c.padding + 16, AllocationBytes(sample));
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(sample->m_data) % 16);
        EXPECT_GE(sample->m_data - static_cast<uint8_t*>(sample->m_rawData), static_cast<ptrdiff_t>(c.padding));
        EXPECT_EQ(c.inlineArea, sample->m_save == sample->m_saveArea);
        EXPECT_EQ(100u, sample->m_length);
        SOUND_DELETE(sample);
    }
}

TEST(SoundSampleOpenAL, CompressedDataKeepsItsBytesWithoutPaddingAndUnknownFormatsFail) {
    SoundCodecWaveFormat format = Format(SOUND_FORMAT_BLOCK64, 2, 640);
    // The block is sized from these 720 bytes, not from the 640 frames.
    format.lengthBytes = 720;
    SoundSample* made = nullptr;
    ASSERT_EQ(SOUND_OK, SoundOutputOpenALCreateSample(nullptr, 0, &format, &made));
    auto* sample = static_cast<SoundSampleOpenAL*>(made);
    EXPECT_EQ(0u, sample->m_padding);
    EXPECT_EQ(720u + 16u, AllocationBytes(sample));
    SOUND_DELETE(sample);

    made = nullptr;
    format = Format(SOUND_FORMAT_PCM16, 1, 100);
    ASSERT_EQ(SOUND_OK, SoundOutputOpenALCreateSample(nullptr, SOUND_MODE_OPEN_MEMORY_POINT, &format, &made));
    EXPECT_EQ(nullptr, static_cast<SoundSampleOpenAL*>(made)->m_rawData);
    SOUND_DELETE(static_cast<SoundSampleOpenAL*>(made));

    made = nullptr;
    format = Format(SOUND_FORMAT_BLOCK14, 1, 100);
    EXPECT_EQ(SOUND_ERR_FORMAT, SoundOutputOpenALCreateSample(nullptr, 0, &format, &made));
    EXPECT_EQ(nullptr, made);
    // The format is still the refused one, so this result shows that the null output pointer is
    // checked first.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundOutputOpenALCreateSample(nullptr, 0, &format, nullptr));
}

TEST(SoundSampleOpenAL, LockWrapsAtTheEndRestoresLoopPaddingAndFailsPastTheData) {
    SoundCodecWaveFormat format = Format(SOUND_FORMAT_PCM16, 2, 100);  // 400 bytes, padding in its own block
    SoundSample* made = nullptr;
    ASSERT_EQ(SOUND_OK, SoundOutputOpenALCreateSample(nullptr, 0, &format, &made));
    auto* sample = static_cast<SoundSampleOpenAL*>(made);
    // With a step of 7, bytes 0..15 differ from bytes 200..215, so both the guard copy and its
    // undoing show.
    for (uint32_t i = 0; i < 400; ++i)
        sample->m_data[i] = static_cast<uint8_t>(i * 7 + 1);

    void *p1 = nullptr, *p2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    // 360 + 100 runs 60 bytes past the 400, so the lock gives 40 up to the end and 60 from the
    // start.
    ASSERT_EQ(SOUND_OK, sample->LockRaw(360, 100, &p1, &p2, &l1, &l2));
    EXPECT_EQ(sample->m_data + 360, p1);
    EXPECT_EQ(40u, l1);
    EXPECT_EQ(sample->m_data, p2);
    EXPECT_EQ(60u, l2);
    ASSERT_EQ(SOUND_OK, sample->LockRaw(100, 20, &p1, &p2, &l1, &l2));
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(0u, l2);
    // An offset equal to the length is already outside, and the results left by the lock before
    // must be cleared.
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, sample->LockRaw(400, 4, &p1, &p2, &l1, &l2));
    EXPECT_EQ(nullptr, p1);
    EXPECT_EQ(0u, l1);

    // A loop over frames 0..49 copies its start over the 4 frames after its end.
    sample->m_mode = SOUND_MODE_LOOP_NORMAL;
    sample->m_loopStart = 0;
    sample->m_loopLength = 50;
    sample->WriteGuard();
    EXPECT_NE(sample->m_saveArea, sample->m_save);
    EXPECT_EQ(0, memcmp(sample->m_data + 200, sample->m_data, 16));
    // The lock covers only bytes 204..211 of the guard at 200..215, yet all 16 must be restored.
    ASSERT_EQ(SOUND_OK, sample->LockRaw(204, 8, &p1, &p2, &l1, &l2));
    for (uint32_t i = 200; i < 216; ++i)
        EXPECT_EQ(static_cast<uint8_t>(i * 7 + 1), sample->m_data[i]) << i;
    SOUND_DELETE(sample);
}

}  // namespace

}  // namespace SoundChannelOpenALTest_cpp
