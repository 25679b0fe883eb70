#include "Engine/Sound/SndFilter.h"

#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <vector>

namespace SndFilterTest_cpp {

namespace {

constexpr SndWaveFormat MONO_44K = {SND_WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
constexpr uint32_t BLOCK = 44;  // samples per block at 44100 Hz

// A filter started on a ring of ringLength entries, released at the end.
class SndFilterTest : public ::testing::Test {
protected:
    void Start(uint32_t ringLength) {
        m_filter = SndFilterCreate(SND_FILTER_TYPE_LEVEL);
        m_filter->Start(&MONO_44K, ringLength);
    }
    void TearDown() override {
        if (m_filter)
            SndFilterRelease(m_filter);
    }
    void Feed(int16_t value, uint32_t samples) {
        std::vector<int16_t> pcm(samples, value);
        SndFilterProcess(m_filter, pcm.data(), samples * 2);
    }
    float Level() {
        float level = -1.0f;
        m_filter->GetLevel(&level);
        return level;
    }

    CSndFilter* m_filter = nullptr;
};

TEST_F(SndFilterTest, LevelIsZeroRightAfterStart) {
    Start(1000);
    EXPECT_EQ(0.0f, Level());
    // Started but no block closed: the reader (at 200) reads the zeroed ring, then
    // catches up with the writer at once and reads 0 from then on.
    Feed(32767, BLOCK - 1);
    EXPECT_EQ(0.0f, Level());
    EXPECT_EQ(0u, m_filter->m_readIndex.load());
    EXPECT_EQ(0.0f, Level());
}

TEST_F(SndFilterTest, FullScaleRaisesTheLevelByBoundedAcceleration) {
    Start(4096);
    SndFilterSetStep(m_filter, 0);  // read the live level
    Feed(32767, BLOCK);             // the first block closes with the next sample
    float previous = 0.0f, previousRise = 0.0f;
    bool reachedTop = false;
    for (int block = 1; block <= 200; ++block) {
        Feed(block % 2 ? 32767 : -32767, BLOCK);
        float level = Level();
        float rise = level - previous;
        if (block == 1) {
            EXPECT_NEAR(0.00009f, rise, 1e-7f);
        }
        if (!reachedTop) {
            EXPECT_LE(rise - previousRise, 0.00009f + 1e-6f) << block;
        }
        EXPECT_LE(level, 0.4f) << block;
        reachedTop = reachedTop || level == 0.4f;
        previous = level;
        previousRise = rise;
    }
    EXPECT_TRUE(reachedTop);
}

TEST_F(SndFilterTest, SteppedReadsFollowTheRingAndStopAtTheWriter) {
    Start(210);
    SndFilterSetStep(m_filter, 1);
    // A block closes with the sample after it: silence fills entries 0..200, the full
    // scale entries 201..204.
    Feed(0, BLOCK * 201);
    Feed(32767, BLOCK * 5);
    EXPECT_EQ(0.0f, Level());              // entry 200
    EXPECT_NEAR(0.00009f, Level(), 1e-7f);  // entry 201
    EXPECT_EQ(202u, m_filter->m_readIndex.load());
    SndFilterSetStep(m_filter, 100);
    Level();  // jumps only as far as the writer
    EXPECT_EQ(205u, m_filter->m_readIndex.load());
    EXPECT_EQ(0.0f, Level());
    SndFilterReset(m_filter);
    EXPECT_EQ(200u, m_filter->m_readIndex.load());
}

TEST_F(SndFilterTest, ReaderStartWrapsOnARingShorterThanIt) {
    Start(50);
    SndFilterSetStep(m_filter, 1);
    Feed(32767, BLOCK * 11);  // 10 entries written
    EXPECT_GT(Level(), 0.0f);  // entry 200 mod 50 = 0
    EXPECT_EQ(1u, m_filter->m_readIndex.load());
}

TEST_F(SndFilterTest, ReferencesAndErrors) {
    EXPECT_FATAL(SndFilterCreate(1), "0");
    m_filter = SndFilterCreate(SND_FILTER_TYPE_LEVEL);
    EXPECT_FATAL(m_filter->Start(nullptr, 16), "wfx");
    m_filter->Start(&MONO_44K, 16);
    SndFilterAddRef(m_filter);
    SndFilterRelease(m_filter);  // the decode task's reference
    EXPECT_EQ(1u, m_filter->m_refCount.load());
}

}  // namespace

}  // namespace SndFilterTest_cpp
