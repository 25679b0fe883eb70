#include "Base/Os/OsSelfTest.h"

#include "Base/Os/Exe/ExeTime.h"

#include <gtest/gtest.h>

namespace OsSelfTestTest_cpp {

namespace {

// A clock that never moves: every call takes the minimum of 10 steps.
uint32_t StillClock() {
    return 5000;
}
uint64_t StillCounter() {
    return 5000000000ull;
}

class OsSelfTestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeTimeSetTickSourceForTest(StillClock);
        ExeTimeSetCounterSourceForTest(StillCounter);
        OsHardwareSelfTestFree();
    }
    void TearDown() override {
        OsHardwareSelfTestFree();
        ExeTimeSetCounterSourceForTest(nullptr);
        ExeTimeSetTickSourceForTest(nullptr);
    }
};

constexpr uint32_t STEPS_PER_CALL = 10;
constexpr uint32_t CYCLE_STEPS = OS_SELF_TEST_BLOCKS + OS_SELF_TEST_BLOCKS * OS_SELF_TEST_PASSES;

TEST_F(OsSelfTestTest, AFullCycleMatchesTheCommittedTableAndStartsOver) {
    EXPECT_EQ(OsHardwareSelfTestGetTable(), nullptr);  // nothing taken before the first call
    EXPECT_EQ(s_selfTestExpected[0], 0x4C3CDF18u);
    EXPECT_EQ(s_selfTestExpected[OS_SELF_TEST_PASSES - 1], 0xDE704B71u);
    static_assert(CYCLE_STEPS % STEPS_PER_CALL == 0);
    uint32_t calls = CYCLE_STEPS / STEPS_PER_CALL + 1;  // past the end: all refilled, two computed
    for (uint32_t n = 0; n < calls; ++n)
        ASSERT_TRUE(OsHardwareSelfTest(16)) << "call " << n;
    // The last block was refilled again (1.0, 2.0, ...) and not yet worked on.
    const double* t = OsHardwareSelfTestGetTable() + 7 * OS_SELF_TEST_BLOCK_DOUBLES;
    EXPECT_EQ(t[0], 1.0);
    EXPECT_EQ(t[OS_SELF_TEST_BLOCK_DOUBLES - 1], 65536.0);
}

TEST_F(OsSelfTestTest, OneWrongCellFailsThisAndEveryLaterCall) {
    // The first call refills all eight blocks before comparing anything.
    ASSERT_TRUE(OsHardwareSelfTest(16));
    double* t = OsHardwareSelfTestGetTable();
    for (uint32_t b = 0; b < OS_SELF_TEST_BLOCKS; ++b)
        EXPECT_EQ(t[b * OS_SELF_TEST_BLOCK_DOUBLES + 99], 100.0);
    // Run a few passes, then spoil one cell of block 5.
    for (uint32_t n = 0; n < 20; ++n)
        ASSERT_TRUE(OsHardwareSelfTest(16));
    for (uint32_t c = 0; c < OS_SELF_TEST_BLOCK_DOUBLES; ++c)
        t[5 * OS_SELF_TEST_BLOCK_DOUBLES + c] += 1.0;
    bool failed = false;
    for (uint32_t n = 0; n < 50 && !failed; ++n)
        failed = !OsHardwareSelfTest(16);
    EXPECT_TRUE(failed);
    for (uint32_t n = 0; n < 3; ++n)
        EXPECT_FALSE(OsHardwareSelfTest(16));
}

}  // namespace

}  // namespace OsSelfTestTest_cpp
