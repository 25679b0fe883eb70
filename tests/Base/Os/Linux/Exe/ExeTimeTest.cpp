#include "Base/Os/Exe/ExeTime.h"

#include <gtest/gtest.h>

#include <ctime>

namespace ExeTimeTest_cpp {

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

uint64_t g_counterNs;
uint64_t FakeCounter() {
    return g_counterNs;
}

constexpr uint64_t kMs = 1000000;  // counter units (ns) per ms

// Injected tick clock and counter, restored afterwards.
class ExePreciseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ExeTimeSetTickSourceForTest(FakeTick);
        ExeTimeSetCounterSourceForTest(FakeCounter);
    }
    void TearDown() override {
        ExeTimeSetTickSourceForTest(nullptr);
        ExeTimeSetCounterSourceForTest(nullptr);
    }
};

TEST_F(ExePreciseTest, FollowsTheCounterOnTheTickBaseAndFallsBackWithoutSteppingBack) {
    // Starts just below the tick clock's wrap; the counter starts anywhere.
    const uint32_t t0 = 0xFFFFFF00u;
    const uint64_t c0 = 987654321012345ull;
    g_fakeTick = t0;
    g_counterNs = c0;
    ExeTimePrecise clock;
    ExeTimePreciseInit(&clock);
    EXPECT_EQ(clock.frequency, 1000000000u);
    EXPECT_EQ(clock.baseMs, t0);
    EXPECT_EQ(clock.lastMs, t0);

    struct Step {
        uint64_t counterNs;  // counter - c0
        uint32_t tick;       // tick - t0
        uint32_t result;     // result - t0
        uint32_t baseMs;     // base after the read - t0
        const char* what;
    };
    const Step steps[] = {
        {250 * kMs + 999999, 250, 250, 0, "sub-millisecond counter time is truncated"},
        {400 * kMs, 300, 400, 0, "100 ms ahead of the tick clock still follows the counter"},
        {600 * kMs, 700, 600, 0, "100 ms behind as well"},
        {1500 * kMs, 1400, 1500, 1000, "past a second on both: the base moves by one second"},
        {1700 * kMs, 1599, 1599, 1599, "101 ms apart: back to the tick clock"},
        {1801 * kMs, 1700, 1700, 1599, "follows the counter from the new base"},
        {1810 * kMs, 61800, 61800, 61800, "a suspended counter: the tick clock"},
        {1890 * kMs, 61850, 61880, 61800, "in step again, 30 ms ahead of the tick clock"},
        {90000 * kMs, 61860, 61880, 61880, "a counter that leapt: the last value, not the tick"},
        {90050 * kMs, 61900, 61930, 61880, "in step again"},
    };
    for (const Step& s : steps) {
        g_counterNs = c0 + s.counterNs;
        g_fakeTick = t0 + s.tick;
        EXPECT_EQ(ExeTimePreciseGetMs(&clock), t0 + s.result) << s.what;
        EXPECT_EQ(clock.baseMs, t0 + s.baseMs) << s.what;
        EXPECT_EQ(clock.lastMs, t0 + s.result) << s.what;
    }
}

TEST_F(ExePreciseTest, LongUnreadCounterDoesNotOverflow) {
    g_fakeTick = 5000;
    g_counterNs = 0;
    ExeTimePrecise clock;
    ExeTimePreciseInit(&clock);
    // A year of counter time (the plain product of counter units and 1000 would overflow
    // 64 bits) with the tick clock 50 ms behind: the clock still follows its counter, and
    // the 32-bit elapsed time wraps like the tick clock does.
    const uint64_t yearMs = 365ull * 86400 * 1000;
    g_counterNs = yearMs * kMs;
    g_fakeTick = static_cast<uint32_t>(5000 + yearMs - 50);
    EXPECT_EQ(ExeTimePreciseGetMs(&clock), static_cast<uint32_t>(5000 + yearMs));
    EXPECT_EQ(clock.baseMs, 6000u);
}

TEST(ExeTimeTest, RealPreciseClockStaysOnTheTickClock) {
    ExeTimePrecise clock;
    ExeTimePreciseInit(&clock);
    for (int i = 0; i < 100; ++i) {
        uint32_t before = ExeTimeGetTickMs();
        uint32_t precise = ExeTimePreciseGetMs(&clock);
        uint32_t after = ExeTimeGetTickMs();
        EXPECT_LE(static_cast<int32_t>(before - precise), 1);
        EXPECT_LE(static_cast<int32_t>(precise - after), 1);
    }
}

uint64_t g_fileTime;
uint64_t FakeFileTime() {
    return g_fileTime;
}

TEST(ExeTimeTest, SystemTimeIsCurrentUtcOrTheInjectedSource) {
    // 1970-01-01 00:00 UTC is this file time; Unix seconds count from there.
    constexpr uint64_t kUnixEpoch = 116444736000000000ull;
    // Bounds from the precise calendar clock: time() reads a coarse one that can still
    // show the last second a few milliseconds into the next.
    auto fileTimeNow = [] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return kUnixEpoch + uint64_t(ts.tv_sec) * 10000000u + uint64_t(ts.tv_nsec) / 100u;
    };
    uint64_t before = fileTimeNow();
    uint64_t now = ExeTimeGetSystemTime();
    uint64_t after = fileTimeNow();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);

    g_fileTime = 127224864000000000ull;
    ExeTimeSetSystemTimeSourceForTest(FakeFileTime);
    EXPECT_EQ(ExeTimeGetSystemTime(), g_fileTime);
    ExeTimeSetSystemTimeSourceForTest(nullptr);
    EXPECT_GE(ExeTimeGetSystemTime(), now);
}

TEST(ExeTimeTest, TimespecBecomesFileTimeWithinItsRange) {
    // File times computed from calendar dates (days since 1601-01-01 x 864000000000).
    struct Case {
        int64_t seconds;  // from 1970-01-01 00:00 UTC
        long nanoseconds;
        uint64_t fileTime;
    };
    const Case cases[] = {
        {0, 0, 116444736000000000ull},                    // 1970-01-01
        {978307200, 0, 126227808000000000ull},            // 2001-01-01
        {978307200, 999, 126227808000000009ull},          // below 100 ns is dropped
        {978307200, 999999999, 126227808009999999ull},
        {-1, 500000000, 116444735995000000ull},           // half a second before 1970
        {-11644473600, 0, 0},                             // 1601-01-01, where file time starts
        {-11644473601, 999999999, 0},                     // before it
        {INT64_MAX, 0, UINT64_MAX},                       // past the range
    };
    for (const Case& c : cases) {
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(c.seconds);
        ts.tv_nsec = c.nanoseconds;
        EXPECT_EQ(ExeTimeFileTimeFromTimespec(ts), c.fileTime) << c.seconds << " " << c.nanoseconds;
    }
    // The last second that fits, and the one after it.
    timespec last{};
    last.tv_sec = static_cast<time_t>(UINT64_MAX / 10000000u - 1 - 11644473600);
    last.tv_nsec = 999999999;
    EXPECT_EQ(ExeTimeFileTimeFromTimespec(last), (UINT64_MAX / 10000000u - 1) * 10000000u + 9999999u);
    ++last.tv_sec;
    EXPECT_EQ(ExeTimeFileTimeFromTimespec(last), UINT64_MAX);
}

}  // namespace

}  // namespace ExeTimeTest_cpp
