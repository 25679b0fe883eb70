#include "Base/Rtl/Cpu.h"

#include <gtest/gtest.h>

namespace CpuTest_cpp {

TEST(Cpu, LimitingRemovesFeaturesUntilLifted) {
    const uint32_t saved = CpuLimitFeatures(~0u);
    const uint32_t present = CpuFeatures();
    // Wide carry-less multiplication is only offered on top of the 128-bit form.
    EXPECT_TRUE(!(present & CPU_CLMUL_WIDE) || (present & CPU_CLMUL));
    EXPECT_EQ(CpuLimitFeatures(CPU_SHA), ~0u);
    EXPECT_EQ(CpuFeatures(), present & CPU_SHA);
    CpuLimitFeatures(0);
    EXPECT_EQ(CpuFeatures(), 0u);
    CpuLimitFeatures(~0u);
    EXPECT_EQ(CpuFeatures(), present);
    CpuLimitFeatures(saved);
}

}  // namespace CpuTest_cpp
