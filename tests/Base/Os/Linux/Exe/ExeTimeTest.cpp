#include "Base/Os/Linux/Exe/ExeTime.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

struct OffsetCase {
    uint32_t t;
    uint32_t offset;
};

TEST(ExeTimeTest, FirstReadingStartsJustBelowAWrap) {
    const OffsetCase cases[] = {
        {0x00000000, 0xFFFF0001},  // bit 7 clear: just below 2^32
        {0x00000080, 0x7FFF0001},  // bit 7 set: just below 2^31
        {0x12345678, 0xEDCB0001},
        {0xFFFFFFFF, 0x80000001},
        {0x0000FFFE, 0x7FFF0001},
    };
    for (const OffsetCase& c : cases)
        EXPECT_EQ(ExeTimeTickOffsetFor(c.t), c.offset) << std::hex << c.t;

    for (uint32_t t = 1; t != 0 && t < 0xF0000000u; t = t * 3 + 0x1357) {
        uint32_t offset = ExeTimeTickOffsetFor(t);
        uint32_t first = t + offset;
        uint32_t wrap = (t & 0x80) ? 0x80000000u : 0u;
        EXPECT_EQ(offset & 1, 1u);
        EXPECT_LT(wrap - first, 0x10000u) << std::hex << t;
    }
}

uint32_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

TEST(ExeTimeTest, RealClockKeepsAnOddOffsetAndNeverStepsBack) {
    // Retry until no millisecond boundary falls between the readings.
    for (;;) {
        uint32_t before = MonotonicMs();
        uint32_t tick = ExeTimeGetTickMs();
        if (MonotonicMs() != before)
            continue;
        EXPECT_EQ((tick - before) & 1, 1u);
        break;
    }
    uint32_t previous = ExeTimeGetTickMs();
    for (int i = 0; i < 1000; ++i) {
        uint32_t now = ExeTimeGetTickMs();
        EXPECT_GE(static_cast<int32_t>(now - previous), 0);
        previous = now;
    }
}

uint32_t g_fakeTick;
uint32_t FakeTick() {
    return g_fakeTick;
}

TEST(ExeTimeTest, InjectedSourceReplacesTheClockUntilReset) {
    uint32_t before = ExeTimeGetTickMs();
    g_fakeTick = 0xFFFFFFF0u;
    ExeTimeSetTickSourceForTest(FakeTick);
    EXPECT_EQ(ExeTimeGetTickMs(), 0xFFFFFFF0u);
    g_fakeTick += 0x20;
    EXPECT_EQ(ExeTimeGetTickMs(), 0x10u);
    ExeTimeSetTickSourceForTest(nullptr);
    EXPECT_GE(static_cast<int32_t>(ExeTimeGetTickMs() - before), 0);
}

}  // namespace
