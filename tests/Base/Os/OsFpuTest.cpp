/*
 * Checks the x87 precision setting: what it affects, what the setter returns, and that it belongs
 * to one thread. Each test puts the original value back, because the setting would otherwise carry
 * over to later code on the thread.
 */
#include "Base/Os/OsFpu.h"

#include <gtest/gtest.h>

#include <thread>

namespace OsFpuTest_cpp {

namespace {

long double Third() {
    // Volatile operands force the division to happen at run time, under the precision then in
    // force.
    volatile long double one = 1, three = 3;
    return one / three;
}

TEST(OsFpuTest, PrecisionBitsGovernX87ArithmeticOnly) {
    uint32_t original = OsSetFpuPrecision(OS_FPU_PRECISION_SINGLE);
    EXPECT_EQ(OsGetFpuPrecision(), OS_FPU_PRECISION_SINGLE);
    long double single = Third();
    volatile float f = 1.0f, d = 3.0f;
    EXPECT_EQ(f / d, 0.333333343f);  // SSE arithmetic is the same under every setting
    volatile double g = 1.0, h = 3.0;
    EXPECT_EQ(g / h, 1.0 / 3.0);
    // The extra bit 0x1000 must be ignored: the read below gives the plain extended value.
    EXPECT_EQ(OsSetFpuPrecision(OS_FPU_PRECISION_EXTENDED | 0x1000), OS_FPU_PRECISION_SINGLE);
    EXPECT_EQ(OsGetFpuPrecision(), OS_FPU_PRECISION_EXTENDED);
    long double extended = Third();
#if defined(__x86_64__) || defined(__i386__)
    // Under single precision the quotient is rounded like a float, while extended keeps more
    // digits of 1/3.
    EXPECT_EQ(single, static_cast<long double>(1.0f / 3.0f));
    EXPECT_NE(extended, single);
#endif
    EXPECT_EQ(OsSetFpuPrecision(original), OS_FPU_PRECISION_EXTENDED);
    EXPECT_EQ(OsGetFpuPrecision(), original);
}

TEST(OsFpuTest, EachThreadChangesOnlyItsOwnSetting) {
    uint32_t original = OsSetFpuPrecision(OS_FPU_PRECISION_DOUBLE);
    uint32_t seen = 0;
    std::thread([&] {
        seen = OsSetFpuPrecision(OS_FPU_PRECISION_SINGLE);
    }).join();
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(seen, OS_FPU_PRECISION_DOUBLE);  // a new thread starts with its creator's
#endif
    EXPECT_EQ(OsSetFpuPrecision(original), OS_FPU_PRECISION_DOUBLE);  // untouched by the thread's change
}

}  // namespace

}  // namespace OsFpuTest_cpp
