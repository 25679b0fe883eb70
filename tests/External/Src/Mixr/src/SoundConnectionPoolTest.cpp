/*
 * Pins down how two pools hand out, reuse and limit their storage: one of speaker level matrices,
 * one of DSP connections that carry such matrices. A fixture creates the system that both pools
 * are tied to, and each test then gives a pool its size and drives it until it refuses. The tests
 * check the content of what comes back as well as the result codes, because recycled storage must
 * not carry old levels into a new connection.
 */
#include "External/Src/Mixr/src/SoundConnectionPool.h"

#include "External/Src/Mixr/src/SoundDspConnection.h"
#include "External/Src/Mixr/src/SoundHandle.h"
#include "External/Src/Mixr/src/SoundSystem.h"

#include <gtest/gtest.h>

#include <vector>

namespace SoundConnectionPoolTest_cpp {

namespace {

class SoundPools : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SOUND_OK, SoundSystemCreate(&m_system)); }
    // Both pools go before the system they were set up with. Tests that never set up a pool pass
    // through here too, so releasing an untouched pool has to work.
    void TearDown() override {
        SoundConnectionPoolRelease(&m_pool);
        SoundLevelPoolRelease(&m_levels);
        SoundSystemRelease(m_system);
    }
    SoundSystem* m_system = nullptr;
    SoundConnectionPool m_pool;
    SoundLevelPool m_levels;
};

TEST_F(SoundPools, FreedMatrixComesBackZeroed) {
    m_system->m_numChannels = 2;
    m_levels.system = m_system;
    float* a = nullptr;
    float* b = nullptr;
    float* c = nullptr;
    ASSERT_EQ(SOUND_OK, SoundLevelPoolAlloc(&m_levels, &a));
    ASSERT_EQ(SOUND_OK, SoundLevelPoolAlloc(&m_levels, &b));
    EXPECT_NE(a, b);
    EXPECT_EQ(SOUND_ERR_MEMORY, SoundLevelPoolAlloc(&m_levels, &c));  // one per channel
    a[0] = 0.5f;
    a[2 * 6 - 1] = 0.25f;  // the last of 2 speakers x 6 inputs
    SoundLevelPoolFree(&m_levels, a);
    SoundLevelPoolFree(&m_levels, reinterpret_cast<float*>(this));  // unknown: ignored
    ASSERT_EQ(SOUND_OK, SoundLevelPoolAlloc(&m_levels, &c));
    EXPECT_EQ(a, c);
    EXPECT_EQ(0.0f, c[0]);
    // Index 11 is 2 * 6 - 1, the element set to 0.25 before the free, so the whole matrix was
    // cleared and not just its start.
    EXPECT_EQ(0.0f, c[11]);
}

TEST_F(SoundPools, ConnectionsComeInBlocksOf128) {
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundConnectionPoolInit(&m_pool, m_system, -1, 2, 6));
    ASSERT_EQ(SOUND_OK, SoundConnectionPoolInit(&m_pool, m_system, 0, 2, 6));
    // The count is rounded to the next multiple of 128 above it: 0 gives 128 here, and 128 gives
    // 256 in the next test.
    EXPECT_EQ(128, m_pool.perBlock);
    std::vector<SoundDspConnection*> taken(129);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(SOUND_OK, SoundConnectionPoolAlloc(&m_pool, &taken[i], false));
    // Blocks are made on demand: 128 connections fit in the first, and only the 129th brings the
    // second into being.
    EXPECT_EQ(nullptr, m_pool.blocks[1]);
    ASSERT_EQ(SOUND_OK, SoundConnectionPoolAlloc(&m_pool, &taken[128], false));
    EXPECT_NE(nullptr, m_pool.blocks[1]);
    // Every connection has its own three matrices of 2 rows x 6 columns.
    taken[0]->m_levels[1][5] = 1.0f;
    EXPECT_EQ(0.0f, taken[1]->m_levels[0][0]);
    EXPECT_EQ(2, taken[0]->m_rows);
    EXPECT_EQ(6, taken[0]->m_columns);
    EXPECT_EQ(nullptr, taken[0]->m_levels[2]);
    EXPECT_EQ(1.0f, taken[0]->m_volume);
    // A freed connection is the next one handed out.
    SoundDspConnection* back = taken[7];
    ASSERT_EQ(SOUND_OK, SoundConnectionPoolFree(&m_pool, back, false));
    SoundDspConnection* again = nullptr;
    ASSERT_EQ(SOUND_OK, SoundConnectionPoolAlloc(&m_pool, &again, false));
    EXPECT_EQ(back, again);
    EXPECT_EQ(SOUND_ERR_INVALID_PARAM, SoundConnectionPoolFree(&m_pool, nullptr, false));
}

TEST_F(SoundPools, RoundsUpAndStopsAfter128Blocks) {
    SoundConnectionPool pool;
    SoundDspConnection* c = nullptr;
    EXPECT_EQ(SOUND_ERR_UNINITIALIZED, SoundConnectionPoolAlloc(&pool, &c, false));
    ASSERT_EQ(SOUND_OK, SoundConnectionPoolInit(&m_pool, m_system, 128, 1, 1));
    EXPECT_EQ(256, m_pool.perBlock);
    SoundConnectionPoolRelease(&m_pool);
    ASSERT_EQ(SOUND_OK, SoundConnectionPoolInit(&m_pool, m_system, 0, 1, 1));
    // A request of 0 gives blocks of 128, and 128 of them hold 16384 connections. The next request
    // finds no block left and fails.
    for (int i = 0; i < 128 * 128; ++i)
        ASSERT_EQ(SOUND_OK, SoundConnectionPoolAlloc(&m_pool, &c, false)) << i;
    EXPECT_EQ(SOUND_ERR_INTERNAL, SoundConnectionPoolAlloc(&m_pool, &c, false));
    // One output speaker still gets two rows: the pan law writes both.
    ASSERT_NE(nullptr, c->m_levels[1]);
    c->m_levels[1][1] = 1.0f;
}

}  // namespace

}  // namespace SoundConnectionPoolTest_cpp
