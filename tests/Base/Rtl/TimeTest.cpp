#include "Base/Rtl/Time.h"

#include "Base/Os/Exe/ExeTime.h"
#include "Base/Rtl/Prop.h"
#include "Support/Fatal.h"

#include <ctime>

namespace TimeTest_cpp {

namespace {

// File times below were computed independently from calendar dates (days since
// 1601-01-01 UTC x 864000000000), not from the conversions under test.
constexpr uint64_t kEpoch = 126227808000000000ull;            // 2001-01-01 00:00:00
constexpr uint64_t kLeapDay2004 = 127224864000000000ull;      // 2004-02-29 00:00:00
constexpr uint64_t kMarch2004 = 127225728000000000ull;        // 2004-03-01 00:00:00
constexpr uint64_t kMarch2001 = 126278784000000000ull;        // 2001-03-01 00:00:00
constexpr uint64_t kFeb2100End = 157520159990000000ull;       // 2100-02-28 23:59:59
constexpr uint64_t kMarch2100 = 157520160000000000ull;        // 2100-03-01 00:00:00
constexpr uint64_t kLastSecond = 169177480950000000ull;       // 2137-02-07 06:28:15
constexpr uint64_t kLeapDay2000 = 125962560000000000ull;      // 2000-02-29 00:00:00
constexpr uint64_t kSecondBeforeEpoch = 126227807990000000ull;  // 2000-12-31 23:59:59

uint64_t g_fileTime;
uint64_t FakeFileTime() {
    return g_fileTime;
}

uint32_t g_tick;
uint32_t SteppingTick() {
    return g_tick++;  // moves on every reading
}

// Fake system clocks, system mode, no current context; restored afterwards.
class TimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fileTime = kEpoch;
        g_tick = 0xFFFFFFF0u;
        ExeTimeSetSystemTimeSourceForTest(FakeFileTime);
        ExeTimeSetTickSourceForTest(SteppingTick);
        PropContextSet(nullptr);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        TimeUseSystemClock();
        ExeTimeSetSystemTimeSourceForTest(nullptr);
        ExeTimeSetTickSourceForTest(nullptr);
    }
};

// A context whose clock the test drives, made current with the context clock selected.
class TimeContextTest : public TimeTest {
protected:
    void SetUp() override {
        TimeTest::SetUp();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        TimeTest::TearDown();
    }
    PropContext* m_context = nullptr;
};

}  // namespace

TEST_F(TimeTest, CalendarValuesFromTheSystemClock) {
    struct Case {
        uint64_t fileTime;
        uint32_t seconds;
        uint32_t minutes;
    };
    const Case cases[] = {
        {kEpoch, 0, 0},
        {kEpoch + 864000000000ull, 86400, 1440},
        {kEpoch + 599999999ull, 59, 0},  // a minute less 100 ns
        {kEpoch + 600000000ull, 60, 1},
        {kMarch2001, 5097600, 84960},    // 59 days: 2001 is no leap year
        {kLeapDay2004, 99705600, 1661760},
        {kMarch2004, 99792000, 1663200}, // one day after the leap day
        {kFeb2100End, 3129235199u, 52153919},
        {kMarch2100, 3129235200u, 52153920},  // 2100 is no leap year
        {kLastSecond, 0xFFFFFFFFu, 71582788},
        {kLastSecond + 10000000ull, 0, 71582788},  // seconds wrap after 2137-02-07
        // Before the epoch the unsigned arithmetic wraps: 2^64 - 10^7 units, and so on.
        {kSecondBeforeEpoch, 2133437385u, 0xFFFFFFFFu},
        {kLeapDay2000, 2106912586u, 4294525216u},
    };
    for (const Case& c : cases) {
        g_fileTime = c.fileTime;
        EXPECT_EQ(TimeGetFileTime(), c.fileTime);
        EXPECT_EQ(TimeGetSeconds(), c.seconds) << c.fileTime;
        EXPECT_EQ(TimeGetMinutes(), c.minutes) << c.fileTime;
        EXPECT_EQ(TimeFromFileTime(c.fileTime), c.seconds) << c.fileTime;
    }
}

TEST(TimeConvert, SecondsToFileTimeAndBack) {
    struct Case {
        uint32_t seconds;
        uint64_t fileTime;
    };
    const Case cases[] = {
        {0, kEpoch},
        {86400, kEpoch + 864000000000ull},
        {99705600, kLeapDay2004},
        {3129235200u, kMarch2100},
        {0xFFFFFFFFu, kLastSecond},  // no 32-bit overflow in the product
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeToFileTime(c.seconds), c.fileTime) << c.seconds;
        EXPECT_EQ(TimeFromFileTime(c.fileTime), c.seconds) << c.seconds;
    }
}

TEST(TimeConvert, SplitDurationPicksTheLargestUnitReached) {
    struct Case {
        uint32_t seconds;
        uint32_t unit;
        uint32_t count;
    };
    const Case cases[] = {
        {0, TIME_UNIT_SECONDS, 0},       {59, TIME_UNIT_SECONDS, 59},
        {60, TIME_UNIT_MINUTES, 1},      {3599, TIME_UNIT_MINUTES, 59},
        {3600, TIME_UNIT_HOURS, 1},      {86399, TIME_UNIT_HOURS, 23},
        {86400, TIME_UNIT_DAYS, 1},      {604799, TIME_UNIT_DAYS, 6},
        {604800, TIME_UNIT_WEEKS, 1},    {2629743, TIME_UNIT_WEEKS, 4},
        {2629744, TIME_UNIT_MONTHS, 1},  {31556925, TIME_UNIT_MONTHS, 11},
        {31556926, TIME_UNIT_YEARS, 1},  {0xFFFFFFFFu, TIME_UNIT_YEARS, 136},
    };
    for (const Case& c : cases) {
        uint32_t unit = 99;
        uint32_t count = 99;
        TimeSplitDuration(c.seconds, &unit, &count);
        EXPECT_EQ(unit, c.unit) << c.seconds;
        EXPECT_EQ(count, c.count) << c.seconds;
    }
}

TEST_F(TimeTest, RealSystemClockIsCurrent) {
    ExeTimeSetSystemTimeSourceForTest(nullptr);
    // Bounds from the same clock the program reads: time() reads a coarser clock that
    // lags it by up to a scheduler tick, so just after a second begins it would still
    // say the second before.
    auto now = [] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec;
    };
    time_t before = now();
    uint32_t seconds = TimeGetSeconds();
    time_t after = now();
    // 2001-01-01 00:00 UTC is 978307200 in Unix time.
    EXPECT_GE(seconds, static_cast<uint32_t>(before - 978307200));
    EXPECT_LE(seconds, static_cast<uint32_t>(after - 978307200));
}

TEST_F(TimeTest, SystemModeReadsTheTickClockWithOrWithoutAContext) {
    // Mode never set reads like the system clock.
    EXPECT_EQ(TimeGetMs(), 0xFFFFFFF0u);
    EXPECT_EQ(TimeGetMs(), 0xFFFFFFF1u);

    // Context mode with no current context: the default context has no clock.
    TimeUseContextClock();
    EXPECT_EQ(PropGet(PROP_ID_TIME), nullptr);
    EXPECT_EQ(TimeGetMs(), 0xFFFFFFF2u);
    g_fileTime = kLeapDay2004;
    EXPECT_EQ(TimeGetSeconds(), 99705600u);

    // Nor does code running with no context at all.
    PropContextSet(PROP_CONTEXT_NONE);
    EXPECT_EQ(TimeGetMs(), 0xFFFFFFF3u);
    EXPECT_EQ(TimeGetFileTime(), kLeapDay2004);
}

TEST_F(TimeContextTest, ContextClockStandsStillBetweenEvents) {
    ASSERT_NE(m_context->slot[PROP_ID_TIME], nullptr);
    TimeSetRealTime(kLeapDay2004, 0xFFFFFF00u);
    g_fileTime = kMarch2100;  // the system clock is elsewhere

    // Two reads in one pass agree while the system counter moves.
    EXPECT_EQ(TimeGetMs(), 0xFFFFFF00u);
    EXPECT_EQ(TimeGetMs(), 0xFFFFFF00u);
    uint32_t system = TimeGetSystemMs();
    EXPECT_NE(TimeGetSystemMs(), system);
    EXPECT_EQ(TimeGetFileTime(), kLeapDay2004);
    EXPECT_EQ(TimeGetSeconds(), 99705600u);
    EXPECT_EQ(TimeGetMinutes(), 1661760u);

    // An elapsed-time event moves both; the counter wraps.
    EXPECT_EQ(TimeAdvance(0x100 + 60000), 60000u);
    EXPECT_EQ(TimeGetMs(), 60000u);
    EXPECT_EQ(TimeGetFileTime(), kLeapDay2004 + (0x100 + 60000) * 10000ull);
    EXPECT_EQ(TimeGetMinutes(), 1661761u);
    EXPECT_EQ(TimeAdvance(600000), 660000u);
    EXPECT_EQ(TimeGetSeconds(), 99705600u + 660u);  // the 0.256 s carry is dropped

    // Back in system mode the same context reads the system clock.
    TimeUseSystemClock();
    EXPECT_EQ(TimeGetFileTime(), kMarch2100);
}

TEST_F(TimeContextTest, MisusedContextClocksAreFatal) {
    // Read or advanced before the first set-time event.
    EXPECT_FATAL(TimeGetMs(), "context->realTime");
    EXPECT_FATAL(TimeGetSeconds(), "context->realTime");
    EXPECT_FATAL(TimeAdvance(16), "context->realTime");
    // Set to 0, or set twice.
    EXPECT_FATAL(TimeSetRealTime(0, 5), "realTime");
    TimeSetRealTime(kEpoch, 5);
    EXPECT_FATAL(TimeSetRealTime(kMarch2001, 6), "!context->realTime");
    EXPECT_EQ(TimeGetFileTime(), kEpoch);
    EXPECT_EQ(TimeGetMs(), 5u);
    // The default context has no clock to set or advance.
    PropContextSet(nullptr);
    EXPECT_FATAL(TimeSetRealTime(kEpoch, 0), "context");
    EXPECT_FATAL(TimeAdvance(1), "context");
}

}  // namespace TimeTest_cpp
