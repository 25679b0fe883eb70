// Key names, time texts, rotations and the small lookups of the interface.
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsTime.h"
#include "Const/ConstApi.h"
#include "Support/Fatal.h"
#include "Support/TimeZone.h"

#include <gtest/gtest.h>

#include <string>

namespace ConstFormatTest_cpp {

namespace {

// Copies a null-terminated text into a string, so that EXPECT_EQ compares characters and not
// addresses, and so that the copy does not depend on what later calls do with the source buffer.
// The pointer must not be null.
std::u16string Coded(const char16_t* text) {
    return text;
}

TEST(ConstKey, NamesCarryTheirNumbers) {
    // The first 117 keys name themselves with text 98000 + their code; an action names
    // itself with text 98630 + its offset, a numbered one with the text of its run's first.
    constexpr auto own = [](uint32_t key) { return 98000 + key; };
    // The argument is the first key of a run, not the key itself: keys 129 and 130 share the text
    // of 129 and differ in the number passed with it.
    constexpr auto action = [](uint32_t first) { return 98630 + first - CONST_KEY_FIRST; };
    // A numbered action usually counts from the start of its run: key 240 is three past 237, so
    // its number is 4, and key 293 is seven past 286, so 8. Key 200 shows that the count need not
    // begin at one: it is two past 198 but carries 11. Keys 240 and 293 pass a second number as
    // well.
    struct Case {
        uint32_t key;
        std::u16string expected;
    } cases[] = {
        {35, Coded(TextEncode(own(35), TEXT_PARAM_NUM1, 4, TEXT_PARAM_END))},           // F4
        {96, Coded(TextEncode(own(96), TEXT_PARAM_NUM1, 1, TEXT_PARAM_END))},           // numeric 1
        {110, Coded(TextEncode(own(110), TEXT_PARAM_NUM1, 4, TEXT_PARAM_END))},         // mouse button 4
        {0, Coded(TextEncodeId(own(0)))},
        {130, Coded(TextEncode(action(129), TEXT_PARAM_NUM1, 2, TEXT_PARAM_END))},
        {200, Coded(TextEncode(action(198), TEXT_PARAM_NUM1, 11, TEXT_PARAM_END))},
        {240, Coded(TextEncode(action(237), TEXT_PARAM_NUM1, 4, TEXT_PARAM_NUM2, 2, TEXT_PARAM_END))},
        {293, Coded(TextEncode(action(286), TEXT_PARAM_NUM1, 8, TEXT_PARAM_NUM2, 7, TEXT_PARAM_END))},
        {294, Coded(TextEncodeId(action(294)))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Coded(ConstKeyGetName(c.key)), c.expected) << c.key;
    // Index 6 is the row of key 240, so a row added above it would break this check. For this
    // action the alternate name equals the normal one.
    EXPECT_EQ(Coded(ConstKeyGetAltName(240)), cases[6].expected);
    // A key with a printable character in the current layout is named by it.
    char16_t ch = OsInputKeyToChar(65);
    // What key 65 gives depends on the keyboard layout of the machine. Control characters, the
    // space and 127 are not printable names, so the check is skipped for them.
    if (ch > 32 && ch != 127) {
        // The second element is the terminator, since a literal parameter is passed as a bare
        // pointer without a length.
        char16_t literal[2] = {ch, 0};
        EXPECT_EQ(Coded(ConstKeyGetName(65)), Coded(TextEncode(8, TEXT_PARAM_LIT1, literal, TEXT_PARAM_END)));
    }
    // Key 120 lies after the 117 self-named keys (0 to 116) and before CONST_KEY_FIRST. The
    // unsigned subtraction therefore wraps to a huge number, and the same bound that stops 298 at
    // the upper end stops it too.
    EXPECT_FATAL(ConstKeyGetName(120), "key - CONST_KEY_FIRST < arrsize(s_keyInfo)");
    EXPECT_FATAL(ConstKeyGetName(298), "key - CONST_KEY_FIRST < arrsize(s_keyInfo)");
    // The alternate name checks the two ends separately, so a key that is too low and one that is
    // too high give different messages.
    EXPECT_FATAL(ConstKeyGetAltName(127), "key >= CONST_KEY_FIRST");
    EXPECT_FATAL(ConstKeyGetAltName(298), "key < CONST_KEY_TERM");
    const uint32_t* map = ConstKeyGetDefaultMap();
    // Entry 0 maps to an action key, while 57 and 116, the last of the self-named keys, map to
    // themselves.
    EXPECT_EQ(map[0], 137u);
    EXPECT_EQ(map[57], 57u);
    EXPECT_EQ(map[116], 116u);
}

// The time that Now reports. It is a global because the time source is handed over as a plain
// function, which cannot carry state of its own.
uint64_t s_now;
uint64_t Now() {
    return s_now;
}

// Gives a UTC time in units of 100 nanoseconds, which is why the rotation test below multiplies
// seconds by 10000000 before adding them to such a value.
uint64_t Utc(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute) {
    return OsTimeFromDate(OsDateRec{year, month, day, 0, hour, minute, 0});
}

// Flag 1 selects the 24-hour clock, 2 selects text 1634 with the am or pm mark, and 4 pads the
// hour to two digits. Flags 1 and 2 exclude each other, so 3 is fatal. CONST_TIME_UTC keeps the
// result independent of the zone of the machine.
TEST(ConstTime, ClockTimesUnderEachFlag) {
    // Five past midnight is where the two clocks differ at the low end: the 12-hour clock shows
    // 12, the 24-hour clock 0, or 00 when padded.
    uint64_t t = Utc(2001, 6, 11, 0, 5);
    struct Case {
        uint32_t flags;
        const char16_t* hour;
        uint32_t text;
    } cases[] = {
        {0, u"12", 100275}, {1, u"0", 100275}, {4, u"12", 100275}, {5, u"00", 100275}, {2, u"12", 1634}, {6, u"12", 1634},
    };
    for (const Case& c : cases) {
        const char16_t* am = TextEncodeId(1632);
        // The am text is passed as the third parameter under every flag; the choice of text id
        // decides the form.
        std::u16string expected = TextEncode(c.text, TEXT_PARAM_LIT1, c.hour, TEXT_PARAM_LIT2, u"05", TEXT_PARAM_CODED3,
                                             am, TEXT_PARAM_END);
        EXPECT_EQ(Coded(ConstTimeFormatClock(t, c.flags | CONST_TIME_UTC)), expected) << c.flags;
    }
    const char16_t* pm = TextEncodeId(1633);
    EXPECT_EQ(Coded(ConstTimeFormatClock(Utc(2001, 6, 11, 13, 0), CONST_TIME_UTC)),
              Coded(TextEncode(100275, TEXT_PARAM_LIT1, u"1", TEXT_PARAM_LIT2, u"00", TEXT_PARAM_CODED3, pm, TEXT_PARAM_END)));
    EXPECT_FATAL(ConstTimeFormatClock(t, 3), "!showAmPm || !use24");
}

TEST(ConstTime, DurationsAndMonths) {
    // Below one hour a text without an hour parameter is used, so 59 seconds gives 00 and 59. 3661
    // seconds is 1 hour, 1 minute and 1 second, and each part is padded to two digits.
    EXPECT_EQ(Coded(ConstTimeFormatHms(59)),
              Coded(TextEncode(31896, TEXT_PARAM_LIT2, u"00", TEXT_PARAM_LIT3, u"59", TEXT_PARAM_END)));
    EXPECT_EQ(Coded(ConstTimeFormatHms(3661)), Coded(TextEncode(31895, TEXT_PARAM_LIT1, u"01", TEXT_PARAM_LIT2, u"01",
                                                                 TEXT_PARAM_LIT3, u"01", TEXT_PARAM_END)));
    const char16_t* hours = TextEncodeId(1638);
    const char16_t* minutes = TextEncodeId(1637);
    // The 9 seconds left over are dropped, not rounded into the minutes.
    EXPECT_EQ(Coded(ConstTimeFormatHoursMinutes(2 * 3600 + 7 * 60 + 9)),
              Coded(TextEncode(59835, TEXT_PARAM_NUM1, 2, TEXT_PARAM_CODED1, hours, TEXT_PARAM_NUM2, 7,
                               TEXT_PARAM_CODED2, minutes, TEXT_PARAM_END)));
    const char16_t* days = TextEncodeId(1639);
    // Three days and 5 seconds is told in the largest unit alone, as 3 days.
    EXPECT_EQ(Coded(ConstTimeFormatElapsed(3 * 86400 + 5)),
              Coded(TextEncode(1635, TEXT_PARAM_NUM1, 3, TEXT_PARAM_CODED1, days, TEXT_PARAM_END)));
    EXPECT_EQ(Coded(ConstTimeGetMonthName(1, false)), Coded(TextEncodeId(1606)));
    EXPECT_EQ(Coded(ConstTimeGetMonthName(12, true)), Coded(TextEncodeId(1629)));
    // Months count from 1. Month 0 has a check of its own because it would pass the table bound,
    // which 12 still meets and 13 does not.
    EXPECT_FATAL(ConstTimeGetMonthName(0, false), "month");
    EXPECT_FATAL(ConstTimeGetMonthName(13, false), "month < arrsize(s_monthStr)");
}

TEST(ConstTime, DatesInLocalTime) {
    // In POSIX notation EST5 is five hours behind UTC without daylight saving, so 03:00 UTC falls
    // on the previous local day. A formatter that used UTC would give the 11th and fail.
    CTestTimeZone zone("EST5");
    uint64_t t = Utc(2001, 6, 11, 3, 0);  // Sunday the 10th, 22:00 in the zone
    const char16_t* sunday = TextEncodeId(1592);
    const char16_t* june = TextEncodeId(1611);
    EXPECT_EQ(Coded(ConstTimeFormatDate(t)), Coded(TextEncode(1631, TEXT_PARAM_CODED1, sunday, TEXT_PARAM_NUM2, 10,
                                                              TEXT_PARAM_CODED3, june, TEXT_PARAM_NUM4, 2001,
                                                              TEXT_PARAM_END)));
    // The flag picks the text, and both forms receive the same numbers: day, month as a number,
    // and year.
    EXPECT_EQ(Coded(ConstTimeFormatDateTime(t, false)),
              Coded(TextEncode(61774, TEXT_PARAM_NUM2, 10, TEXT_PARAM_NUM3, 6, TEXT_PARAM_NUM4, 2001, TEXT_PARAM_END)));
    EXPECT_EQ(Coded(ConstTimeFormatDateTime(t, true)),
              Coded(TextEncode(1630, TEXT_PARAM_NUM2, 10, TEXT_PARAM_NUM3, 6, TEXT_PARAM_NUM4, 2001, TEXT_PARAM_END)));
}

// The first two cases lie one minute apart on a Monday and must differ in both rotations, which
// fixes the moment of change. The last case starts one week before that change and adds nine
// weeks: A is back at 12, so it has come round, while B gives 92 where it gave 28.
TEST(ConstTime, WeeklyRotationsTurnOnMondaysAt1500Utc) {
    // The source is set for the whole process, so it has to be cleared again at the end; otherwise
    // later tests would keep reading the last s_now. The EXPECT macros do not return on failure,
    // so the reset is still reached.
    ExeTimeSetSystemTimeSourceForTest(Now);
    struct Case {
        uint64_t time;
        uint32_t a, b;
    } cases[] = {
        {Utc(2001, 6, 11, 14, 59), 12, 28},
        {Utc(2001, 6, 11, 15, 0), 130, 9},
        {Utc(2001, 6, 18, 15, 0), 25, 14},
        {Utc(2001, 6, 4, 15, 0) + 9ull * 7 * 86400 * 10000000, 12, 92},
    };
    for (const Case& c : cases) {
        s_now = c.time;
        EXPECT_EQ(ConstWeeklyRotationA(), c.a);
        EXPECT_EQ(ConstWeeklyRotationB(), c.b);
    }
    ExeTimeSetSystemTimeSourceForTest(nullptr);
}

TEST(ConstAccount, PromotionsOffersAndSmallLookups) {
    EXPECT_EQ(ConstAccountGetFeatureName(44), 2074u);
    EXPECT_EQ(ConstAccountGetFeatureName(36), 78987u);
    EXPECT_EQ(ConstAccountGetFeatureName(131), CONST_TEXT_NONE);
    EXPECT_EQ(ConstAccountGetPromotionImage(7), 326477u);
    EXPECT_EQ(ConstAccountGetPromotionTitle(9, 0), 82798u);
    EXPECT_EQ(ConstAccountGetPromotionTitle(9, 79), 82764u);
    // Arguments 82 and 83 stand on either side of a change of text for promotion 4, just as 97 and
    // 98 do for the offer texts below.
    EXPECT_EQ(ConstAccountGetPromotionBody(4, 82), 88082u);
    EXPECT_EQ(ConstAccountGetPromotionBody(4, 83), 73491u);
    EXPECT_EQ(ConstAccountGetOfferText(97), 82405u);
    EXPECT_EQ(ConstAccountGetOfferText(98), 81955u);
    EXPECT_EQ(ConstAccountGetOfferImage(82), 359265u);
    EXPECT_EQ(Coded(ConstTournamentGetDescription(9, 3, 4)),
              Coded(TextEncode(73496, TEXT_PARAM_NUM1, 3, TEXT_PARAM_NUM2, 4, TEXT_PARAM_END)));
    EXPECT_EQ(ConstCharGetHenchmanSlot(7), 35u);
    EXPECT_FATAL(ConstCharGetHenchmanSlot(8), "id < 8");
    // The first character sits in the lowest byte, so cnon + 1 turns the c into a d and is no
    // longer one of the tags.
    const uint32_t cnon = 'c' | 'n' << 8 | 'o' << 16 | static_cast<uint32_t>('n') << 24;
    const uint32_t nnon = 'n' | 'n' << 8 | 'o' << 16 | static_cast<uint32_t>('n') << 24;
    EXPECT_TRUE(ConstCharIsNonTag(cnon));
    EXPECT_TRUE(ConstCharIsNonTag(nnon));
    EXPECT_FALSE(ConstCharIsNonTag(cnon + 1));
    // With 2 as the first argument the second one matters: 3 leads to group 5, and 9 falls back to
    // 2. With 1 the same 3 gives 1.
    EXPECT_EQ(ConstStoreGetItemGroup(2, 3), 5u);
    EXPECT_EQ(ConstStoreGetItemGroup(2, 9), 2u);
    EXPECT_EQ(ConstStoreGetItemGroup(1, 3), 1u);
}

}  // namespace

}  // namespace ConstFormatTest_cpp
