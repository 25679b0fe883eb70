/*
 * Checks a reverb whose state holds a pre ring, an early ring with seven taps and eight late delay
 * lines. Each state is zeroed, initialised and given scratch space before its first block, and
 * freed at the end. Some tests write marks straight into the rings and run one frame, so that the
 * output shows the routing; others send in an impulse and compare or measure what comes out later.
 * Input gains are 0 after initialisation, so the impulse tests must raise the two targets first.
 */
#include "External/Src/Mixr/lib/sfx/reverb/SoundSfxReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace SoundSfxReverbTest_cpp {

namespace {

class SoundSfxReverbTest : public ::testing::Test {
protected:
    // Init reports success as 0, but the scratch call as true. The zero fill comes first because
    // gtest runs TearDown even when SetUp fails, and Free then gets zeros instead of stray bytes.
    void SetUp() override {
        memset(&m_state, 0, sizeof(m_state));
        ASSERT_EQ(0, SoundSfxReverbInit(&m_state, 48000.0f));
        ASSERT_TRUE(SoundSfxReverbSetScratch(&m_state, 1024));
    }
    void TearDown() override { SoundSfxReverbFree(&m_state); }

    SoundSfxReverbState m_state;
};

// An exact power moves on to the next one: 4096 gives 8192 and 1 gives 2.
TEST(SoundSfxReverb, Pow2AboveIsStrictlyAbove) {
    EXPECT_EQ(4096, SoundSfxPow2Above(2929));
    EXPECT_EQ(8192, SoundSfxPow2Above(4096));
    EXPECT_EQ(2, SoundSfxPow2Above(1));
}

// Sizes are powers of two, so positions can be wrapped with a mask.
TEST_F(SoundSfxReverbTest, RingSizesAt48kHz) {
    const int32_t late[8] = {4096, 4096, 8192, 8192, 16384, 16384, 16384, 32768};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(late[i], m_state.late[i].ring.size) << i;
    EXPECT_EQ(32768, m_state.pre.size);
    EXPECT_EQ(4096, m_state.early.size);
}

// Marks each early tap t (E(t)) with 2^t and each line i's output tap with 256 x 2^i,
// with the input gains at 0 so nothing else reaches the outputs, and runs one frame.
TEST_F(SoundSfxReverbTest, RoutesEarlyTapsAndLinesToTheOutputs) {
    struct Row {
        int32_t channels;
        std::vector<std::vector<int>> taps;  // per channel: the E and line indexes it takes
    } rows[] = {
        {1, {{0, 1, 2, 3, 4, 5, 6, 7}}},
        {2, {{0, 2, 4, 6}, {1, 3, 5, 7}}},
        {6, {{0}, {1}, {2}, {3}, {4}, {5}}},
        {10, {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}}},
    };
    for (const Row& row : rows) {
        // Clearing comes before the marks are placed; otherwise marks from the previous row could
        // still be in the rings.
        SoundSfxReverbClear(&m_state);
        // Slot t of earlyRead is E(t + 1), hence 2 << t. E(0) gets no mark and counts as 0 in the
        // expected sum.
        for (int32_t t = 0; t < 7; ++t)
            m_state.early.buffer[(m_state.earlyRead[t] - 1) & m_state.early.mask] = static_cast<float>(2 << t);
        for (int32_t i = 0; i < 8; ++i) {
            SoundSfxLateLine& l = m_state.late[i];
            int32_t at = (l.ring.write + l.outputTapSamples - 2) & l.ring.mask;
            l.ring.buffer[at] = static_cast<float>(256 << i);
        }
        int32_t c = row.channels;
        std::vector<float> in(c, 1.0f), out(c, -1.0f);
        SoundSfxReverbProcess(&m_state, in.data(), out.data(), c, 1, 48000.0f, 0.5f, (1u << c) - 1u);
        for (int32_t k = 0; k < c; ++k) {
            // The dry part is 1.0 * 0.5. All marks are different powers of two, so a missing or
            // doubled route changes the sum, and floats hold it exactly. Left of two channels: 0.5
            // + (4 + 16 + 64) + 256 * (1 + 4 + 16 + 64) = 21844.5.
            float expect = 0.5f;
            for (int idx : row.taps[k])
                expect += (idx ? static_cast<float>(1 << idx) : 0.0f) + static_cast<float>(256 << idx);
            EXPECT_EQ(expect, out[k]) << "channels " << c << " channel " << k;
        }
    }
}

// Mask 0x2 selects channel 1 alone. Channel 0 keeps its input of 0.25, while channel 1 has no dry
// part and an empty reverb, so it gives 0.
TEST_F(SoundSfxReverbTest, MaskedOffChannelsPassAndDryZeroDropsTheDryTerm) {
    std::vector<float> in = {0.25f, 0.75f}, out(2);
    SoundSfxReverbProcess(&m_state, in.data(), out.data(), 2, 1, 48000.0f, 0.0f, 0x2);
    EXPECT_EQ(0.25f, out[0]);
    EXPECT_EQ(0.0f, out[1]);
}

TEST_F(SoundSfxReverbTest, AGainChangeStartsTheBlockOnTheOldGain) {
    SoundSfxReverbState other;
    memset(&other, 0, sizeof(other));
    ASSERT_EQ(0, SoundSfxReverbInit(&other, 48000.0f));
    ASSERT_TRUE(SoundSfxReverbSetScratch(&other, 1024));
    for (SoundSfxReverbState* s : {&m_state, &other}) {
        s->reverbTarget = 1.0f;
        s->reflectionsTarget = 1.0f;
    }
    std::vector<float> in(1024), out(1024);
    in[0] = 1.0f;
    // Both states get the same impulse and then silence, 8192 frames in all, so the lines carry
    // signal when the gains part. With empty lines a new gain would change nothing.
    for (int block = 0; block < 8; ++block) {
        SoundSfxReverbProcess(&m_state, in.data(), out.data(), 1, 1024, 48000.0f, 0.0f, 1);
        SoundSfxReverbProcess(&other, in.data(), out.data(), 1, 1024, 48000.0f, 0.0f, 1);
        in[0] = 0.0f;
    }
    for (int32_t i = 0; i < 8; ++i)
        other.gain[i].target = 0.9f;
    // One frame: interpolation at frame 0 weighs only the old gain.
    SoundSfxReverbProcess(&m_state, in.data(), out.data(), 1, 1, 48000.0f, 0.0f, 1);
    SoundSfxReverbProcess(&other, in.data(), out.data(), 1, 1, 48000.0f, 0.0f, 1);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(m_state.z[i], other.z[i]) << i;
    // A longer block lets the new gain take effect, and a single differing line is enough.
    SoundSfxReverbProcess(&m_state, in.data(), out.data(), 1, 64, 48000.0f, 0.0f, 1);
    SoundSfxReverbProcess(&other, in.data(), out.data(), 1, 64, 48000.0f, 0.0f, 1);
    bool differs = false;
    for (int32_t i = 0; i < 8; ++i)
        differs |= m_state.z[i] != other.z[i];
    EXPECT_TRUE(differs);
    SoundSfxReverbFree(&other);
}

TEST_F(SoundSfxReverbTest, ClearSilencesTheTail) {
    m_state.reverbTarget = m_state.reflectionsTarget = 1.0f;
    std::vector<float> in(1024, 0.0f), out(1024);
    in[0] = 1.0f;
    SoundSfxReverbProcess(&m_state, in.data(), out.data(), 1, 1024, 48000.0f, 0.0f, 1);
    in[0] = 0.0f;
    SoundSfxReverbProcess(&m_state, in.data(), out.data(), 1, 1024, 48000.0f, 0.0f, 1);
    float peak = 0;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    // Input and dry gain are 0 in this block, so the peak is pure tail. Without this check,
    // silence after the clear would prove nothing.
    EXPECT_GT(peak, 1e-4f);
    SoundSfxReverbClear(&m_state);
    SoundSfxReverbProcess(&m_state, in.data(), out.data(), 1, 1024, 48000.0f, 0.0f, 1);
    peak = 0;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 1e-12f);
}

}  // namespace

}  // namespace SoundSfxReverbTest_cpp
