// Dates, clock times and durations as coded text, and the two weekly rotations.
#include "Const/ConstApi.h"

#include "Base/Os/Assert.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

#include <iterator>

namespace {

constexpr uint32_t TEXT_DATE = 1631;
constexpr uint32_t TEXT_DATE_TIME = 1630;
constexpr uint32_t TEXT_DATE_TIME_SHORT = 61774;
constexpr uint32_t TEXT_HMS = 31895;
constexpr uint32_t TEXT_MS = 31896;
constexpr uint32_t TEXT_ELAPSED = 1635;
constexpr uint32_t TEXT_HOURS_MINUTES = 59835;
constexpr uint32_t TEXT_UNIT_MINUTES = 1637;
constexpr uint32_t TEXT_UNIT_HOURS = 1638;
constexpr uint32_t TEXT_CLOCK_AM_PM = 1634;
constexpr uint32_t TEXT_CLOCK = 100275;
constexpr uint32_t TEXT_AM = 1632;
constexpr uint32_t TEXT_PM = 1633;

// Monday 2001-06-04 15:00 UTC in minutes since 2001-01-01: the rotations turn then.
constexpr uint32_t ROTATION_START_MINUTES = 222660;
// 7 * 24 * 60.
constexpr uint32_t MINUTES_PER_WEEK = 10080;
// The lists have 9 and 6 entries, so the same pair comes round again after 18 weeks.
constexpr uint32_t s_rotationA[] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
constexpr uint32_t s_rotationB[] = {28, 9, 14, 92, 6, 30};

// Fills date in UTC or local time and checks the fields used as table indexes. Months count from
// 1, so entry 0 of a month row is not used.
void Split(uint64_t fileTime, OsDateRec* date, bool utc) {
    if (utc)
        OsTimeToDate(fileTime, date);
    else
        OsTimeToLocalDate(fileTime, date);
    ASSERTMSG(date->month, "month");
    ASSERTMSG(date->month < std::size(IConst::s_monthStr[0].word), "month < arrsize(s_monthStr)");
    ASSERTMSG(date->dayOfWeek < IConst::s_dayStr.size(), "dayOfWeek < arrsize(s_dayStr)");
}

// Returned by value so that the text lives in the caller's frame until TextEncode has read it.
// Twelve characters hold the ten digits of the largest 32-bit number and the terminator.
struct Digits {
    char16_t text[12];
};
Digits Format(const char16_t* format, uint32_t value) {
    Digits d;
    StrPrintf(d.text, 12, format, value);
    return d;
}

// The subtraction is unsigned, so the clock must be at or past the start. Minute 232740 is exactly
// one week later and gives 1.
uint32_t WeeksSinceStart() {
    return (TimeGetMinutes() - ROTATION_START_MINUTES) / MINUTES_PER_WEEK;
}

}  // namespace

// The month runs from 1; second chooses the other row of month texts.
const char16_t* ConstTimeGetMonthName(uint32_t month, bool second) {
    ASSERTMSG(month, "month");
    ASSERTMSG(month < std::size(IConst::s_monthStr[0].word), "month < arrsize(s_monthStr)");
    return TextEncodeId(IConst::s_monthStr[second ? 1 : 0].word[month]);
}

const char16_t* ConstTimeFormatDate(uint64_t fileTime) {
    OsDateRec date;
    Split(fileTime, &date, false);
    // The weekday and month are coded texts themselves and go in as nested parameters. The buffers
    // must stay alive until TextEncode returns.
    CTextWords day, month;
    TextEncodeIdInto(&day, IConst::s_dayStr[date.dayOfWeek]);
    TextEncodeIdInto(&month, IConst::s_monthStr[0].word[date.month]);
    return TextEncode(TEXT_DATE, TEXT_PARAM_CODED1, day.Ptr(), TEXT_PARAM_NUM2, date.day, TEXT_PARAM_CODED3, month.Ptr(),
                      TEXT_PARAM_NUM4, date.year, TEXT_PARAM_END);
}

// The month goes in as a number, so no weekday or month text is needed, unlike in
// ConstTimeFormatDate.
const char16_t* ConstTimeFormatDateTime(uint64_t fileTime, bool withTime) {
    OsDateRec date;
    Split(fileTime, &date, false);
    return TextEncode(withTime ? TEXT_DATE_TIME : TEXT_DATE_TIME_SHORT, TEXT_PARAM_NUM2, date.day, TEXT_PARAM_NUM3,
                      date.month, TEXT_PARAM_NUM4, date.year, TEXT_PARAM_END);
}

// Hours are not wrapped at 24: 3725 seconds give "01", "02", "05" and 360000 give "100", "00",
// "00".
const char16_t* ConstTimeFormatHms(uint32_t seconds) {
    uint32_t hours = seconds / 3600;
    Digits m = Format(u"%02u", seconds / 60 % 60), s = Format(u"%02u", seconds % 60);
    if (hours) {
        Digits h = Format(u"%02u", hours);
        return TextEncode(TEXT_HMS, TEXT_PARAM_LIT1, h.text, TEXT_PARAM_LIT2, m.text, TEXT_PARAM_LIT3, s.text,
                          TEXT_PARAM_END);
    }
    // Minutes and seconds keep parameters 2 and 3 in both texts; only the hours are left out. 125
    // seconds give "02" and "05".
    return TextEncode(TEXT_MS, TEXT_PARAM_LIT2, m.text, TEXT_PARAM_LIT3, s.text, TEXT_PARAM_END);
}

// For callers that already hold a unit and count; unit is an index into s_unitStrs.
const char16_t* ConstTimeFormatElapsedDesc(uint32_t unit, uint32_t count) {
    ASSERTMSG(unit < IConst::s_unitStrs.size(), "desc.unit < arrsize(s_unitStrs)");
    CTextWords name;
    TextEncodeIdInto(&name, IConst::s_unitStrs[unit]);
    return TextEncode(TEXT_ELAPSED, TEXT_PARAM_NUM1, count, TEXT_PARAM_CODED1, name.Ptr(), TEXT_PARAM_END);
}

const char16_t* ConstTimeFormatElapsed(uint32_t seconds) {
    uint32_t unit, count;
    TimeSplitDuration(seconds, &unit, &count);
    return ConstTimeFormatElapsedDesc(unit, count);
}

// Leftover seconds are dropped: 7265 gives 2 hours and 1 minute, and 59 gives 0 and 0.
const char16_t* ConstTimeFormatHoursMinutes(uint32_t seconds) {
    CTextWords hours, minutes;
    TextEncodeIdInto(&hours, TEXT_UNIT_HOURS);
    TextEncodeIdInto(&minutes, TEXT_UNIT_MINUTES);
    return TextEncode(TEXT_HOURS_MINUTES, TEXT_PARAM_NUM1, seconds / 3600, TEXT_PARAM_CODED1, hours.Ptr(),
                      TEXT_PARAM_NUM2, seconds / 60 % 60, TEXT_PARAM_CODED2, minutes.Ptr(), TEXT_PARAM_END);
}

// The time is local unless CONST_TIME_UTC is set. An AM or PM marker makes no sense with a 24-hour
// clock, so the two flags exclude each other.
const char16_t* ConstTimeFormatClock(uint64_t fileTime, uint32_t flags) {
    bool use24 = flags & CONST_TIME_24_HOUR;
    bool showAmPm = flags & CONST_TIME_AM_PM;
    ASSERTMSG(!showAmPm || !use24, "!showAmPm || !use24");
    OsDateRec date;
    Split(fileTime, &date, flags & CONST_TIME_UTC);
    uint32_t hour = date.hour;
    if (!use24) {
        // Midnight and noon both leave 0 and are shown as 12, while 13 becomes 1.
        hour %= 12;
        if (!hour)
            hour = 12;
    }
    Digits h = Format(flags & CONST_TIME_TWO_DIGIT_HOUR ? u"%02u" : u"%u", hour);
    Digits m = Format(u"%02u", date.minute);
    CTextWords marker;
    // Taken from the full hour in date, because the local hour may already be reduced to 1 to 12.
    // The marker is passed to both texts.
    TextEncodeIdInto(&marker, date.hour >= 12 ? TEXT_PM : TEXT_AM);
    return TextEncode(showAmPm ? TEXT_CLOCK_AM_PM : TEXT_CLOCK, TEXT_PARAM_LIT1, h.text, TEXT_PARAM_LIT2, m.text,
                      TEXT_PARAM_CODED3, marker.Ptr(), TEXT_PARAM_END);
}

// Week 10 takes entry 10 % 9 = 1, which is 130; for the other list it is entry 10 % 6 = 4, which
// is 6.
uint32_t ConstWeeklyRotationA() {
    return s_rotationA[WeeksSinceStart() % std::size(s_rotationA)];
}

uint32_t ConstWeeklyRotationB() {
    return s_rotationB[WeeksSinceStart() % std::size(s_rotationB)];
}
