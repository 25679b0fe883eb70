#include "Base/Os/OsFpu.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(OsFpuTest, SettingAndRestoringPairUpPerThread) {
    uint32_t original = OsSetFpuPrecision(OS_FPU_PRECISION_SINGLE);
    volatile float third = 1.0f / 3.0f;  // SSE arithmetic is unaffected either way
    EXPECT_EQ(third, 0.333333343f);
    std::thread([] { EXPECT_EQ(OsSetFpuPrecision(3), 2u); }).join();
    EXPECT_EQ(OsSetFpuPrecision(original), OS_FPU_PRECISION_SINGLE);
    EXPECT_EQ(OsSetFpuPrecision(original), original);
}

}  // namespace
