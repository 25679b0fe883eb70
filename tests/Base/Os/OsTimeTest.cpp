/*
 * Checks the conversions between file times, packed dates, date records and clock formats, and the
 * small system helpers beside them. File times count 100 ns steps from the start of 1601, and most
 * date tests go through Utc and OsTimeToDate, so they check both directions together. Tests that
 * depend on the time zone or the counter put their own source in place first.
 */
#include "Base/Os/OsTime.h"

#include "Base/Os/Exe/ExeTime.h"
#include "Support/Fatal.h"
#include "Support/TimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace OsTimeTest_cpp {

namespace {

// The weekday is passed as 0 for any date, so the result must not depend on it. An impossible date
// gives 0.
uint64_t Utc(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second = 0) {
    return OsTimeFromDate(OsDateRec{year, month, day, 0, hour, minute, second});
}

void ExpectDate(const OsDateRec& d, uint32_t year, uint32_t month, uint32_t day, uint32_t weekday, uint32_t hour,
                uint32_t minute) {
    EXPECT_EQ(d.year, year);
    EXPECT_EQ(d.month, month);
    EXPECT_EQ(d.day, day);
    EXPECT_EQ(d.dayOfWeek, weekday);
    EXPECT_EQ(d.hour, hour);
    EXPECT_EQ(d.minute, minute);
}

TEST(OsTime, PackedDatesAndDateRecords) {
    OsDateRec d;
    OsTimeToDate(OsTimeFromPackedDate(0), &d);
    ExpectDate(d, 1900, 1, 1, 1, 0, 0);  // a Monday
    // The low word counts days from 1 January 1900 and the high word minutes: one day and 90
    // minutes give 2 January, 01:30.
    OsTimeToDate(OsTimeFromPackedDate(1 | 90u << 16), &d);
    ExpectDate(d, 1900, 1, 2, 2, 1, 30);
    // 109207 days lie between 1601 and 1900, times 864000000000 steps a day.
    EXPECT_EQ(OsTimeFromPackedDate(0), 94354848000000000ull);
    // Dates and file times agree both ways, across leap days and the Unix epoch.
    struct Case {
        uint32_t year, month, day, weekday, hour, minute;
    } cases[] = {
        {1601, 1, 1, 1, 0, 0}, {1970, 1, 1, 4, 0, 0}, {2000, 2, 29, 2, 23, 59}, {2001, 6, 11, 1, 15, 0},
        {2100, 3, 1, 1, 12, 30},
    };
    for (const Case& c : cases) {
        uint64_t t = Utc(c.year, c.month, c.day, c.hour, c.minute);
        OsTimeToDate(t, &d);
        ExpectDate(d, c.year, c.month, c.day, c.weekday, c.hour, c.minute);
    }
    // 0 is a valid time here and also the answer for a refused date, so the value alone does not
    // tell the two apart.
    EXPECT_EQ(Utc(1601, 1, 1, 0, 0), 0u);  // the epoch itself
    EXPECT_EQ(Utc(1970, 1, 1, 0, 0), EXE_FILETIME_UNIX_EPOCH);
    EXPECT_EQ(Utc(1900, 2, 29, 0, 0), 0u);  // not a leap year
    EXPECT_EQ(Utc(2001, 13, 1, 0, 0), 0u);
    EXPECT_EQ(Utc(2001, 4, 31, 0, 0), 0u);
    EXPECT_EQ(Utc(2001, 1, 1, 24, 0), 0u);
    EXPECT_EQ(Utc(1600, 12, 31, 0, 0), 0u);
    EXPECT_FATAL(OsTimeToDate(0, nullptr), "desc");
}

TEST(OsTime, LocalDatesFollowTheTimeZone) {
    CTestTimeZone zone("EST5");
    OsDateRec d;
    // EST5 is five hours behind UTC with no summer time: 03:00 on the 11th becomes 22:00 on the
    // 10th, a Sunday, so the weekday has to move as well.
    OsTimeToLocalDate(Utc(2001, 6, 11, 3, 0), &d);
    ExpectDate(d, 2001, 6, 10, 0, 22, 0);
}

TEST(OsTime, ClockFormats) {
    // In the flags, 1 is a 24-hour clock, 2 an AM/PM marker and 4 a two-digit hour: "hh:mm tt"
    // gives 2 + 4 = 6.
    struct Case {
        const char* format;
        const char* pattern;
        uint32_t flags;
    } cases[] = {
        {"%H:%M:%S", "HH:mm:ss", 5},  {"%T", "HH:mm:ss", 5},           {"%k:%M", "H:mm", 1},
        {"%l:%M:%S %p", "h:mm:ss tt", 2}, {"%I:%M %p", "hh:mm tt", 6}, {"%r", "hh:mm:ss tt", 6},
        {"%-I.%M %P", "h.mm tt", 2},  {"%OH時%M分", "HH時mm分", 5},
    };
    for (const Case& c : cases) {
        char pattern[64];
        OsTimeFormatToPattern(c.format, pattern, sizeof pattern);
        EXPECT_STREQ(pattern, c.pattern) << c.format;
        EXPECT_EQ(OsTimeFormatFlags(c.pattern), c.flags) << c.pattern;
    }
    // Room for four characters holds "HH:" and the terminator; the rest is cut off.
    char small[4];
    OsTimeFormatToPattern("%H:%M:%S", small, sizeof small);
    EXPECT_STREQ(small, "HH:");
    // The machine's locale decides the value, so only a rule that holds for any locale is checked.
    uint32_t flags = OsTimeGetLocaleTimeFormat();
    EXPECT_NE(flags & 3, 3u);  // never both a 24-hour clock and a marker
}

uint64_t s_counterNs;
uint64_t Counter() {
    return s_counterNs;
}

TEST(OsTime, CounterAndItsConversions) {
    ExeTimeSetCounterSourceForTest(Counter);
    // 2500000000 ns in steps of 100 ns are 25000000 counts.
    s_counterNs = 2500000000ull;
    EXPECT_EQ(OsTimeGetCount(), 25000000u);
    ExeTimeSetCounterSourceForTest(nullptr);
    EXPECT_EQ(OsTimeCountToMs(25000000), 2500u);
    EXPECT_EQ(OsTimeCountToUs(25000000), 2500000u);
    // Ten counts make a microsecond and the result has 32 bits, so 2^32 microseconds come back as
    // 0 and ten counts more as 1.
    EXPECT_EQ(OsTimeCountToUs(10ull << 32), 0u);  // 2^32 microseconds wrap
    EXPECT_EQ(OsTimeCountToUs((10ull << 32) + 10), 1u);
}

TEST(OsTime, GuidsNamesAndWiping) {
    uint8_t a[16], b[16];
    ASSERT_TRUE(OsCreateGuid(a));
    ASSERT_TRUE(OsCreateGuid(b));
    EXPECT_NE(memcmp(a, b, 16), 0);
    // The version, 4 for a random GUID, is in byte 7 because that field is stored low byte first.
    // The top two bits of byte 8 are the variant.
    EXPECT_EQ(a[7] >> 4, 4);
    EXPECT_EQ(a[8] >> 6, 2);
    char16_t name[300];
    OsGetComputerName(300, name);
    // The name is held to 15 characters even though the buffer has room for 300.
    EXPECT_LE(std::u16string(name).size(), 15u);
    OsGetUserName(300, name);
    EXPECT_FALSE(std::u16string(name).empty());
    // The size includes the terminator, so 3 leaves room for two characters.
    OsGetUserName(3, name);
    EXPECT_LE(std::u16string(name).size(), 2u);
    uint8_t bytes[5] = {1, 2, 3, 4, 5};
    // One byte fewer than the array, to show that the wipe stops at its length.
    OsZeroMemory(bytes, 4);
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[4], 5);
}

}  // namespace

}  // namespace OsTimeTest_cpp
