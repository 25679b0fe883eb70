// The calendar arithmetic and format parsing that need no system call.
#include "Base/Os/OsTime.h"

#include "Base/Crypt/SecretBuf.h"

#include <cstring>

namespace {

// This is 109207 days in 100 ns units, the same day count that DaysBefore(1900, 1) returns.
constexpr uint64_t FILETIME_1900 = 94354848000000000ull;
constexpr uint64_t FILETIME_PER_DAY = 864000000000ull;
constexpr uint64_t FILETIME_PER_MINUTE = 600000000ull;
constexpr uint64_t FILETIME_PER_SECOND = 10000000ull;

bool IsLeap(uint32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t DaysInMonth(uint32_t year, uint32_t month) {
    static constexpr uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// Days from 1601-01-01 to the first of the month (the proleptic Gregorian calendar).
uint64_t DaysBefore(uint32_t year, uint32_t month) {
    // The subtraction is unsigned, so the year must be 1601 or later. 1601 opens a 400-year cycle,
    // so plain divisions count the leap days of the finished years: for 1900, y is 299 and 109135
    // + 74 - 2 + 0 gives 109207.
    uint64_t y = year - 1601;
    uint64_t days = y * 365 + y / 4 - y / 100 + y / 400;
    for (uint32_t m = 1; m < month; ++m)
        days += DaysInMonth(year, m);
    return days;
}

bool ContainsHh(const char* text) {
    for (const char* p = text; p[0] && p[1]; ++p)
        if ((p[0] == 'h' || p[0] == 'H') && (p[1] == 'h' || p[1] == 'H'))
            return true;
    return false;
}

}  // namespace

// 0x003C0001 is day 1, minute 60: 1900-01-02 01:00. Neither half is range-checked, so minutes from
// 1440 up carry into the following days.
uint64_t OsTimeFromPackedDate(uint32_t packed) {
    return FILETIME_1900 + (packed & 0xFFFF) * FILETIME_PER_DAY + (packed >> 16) * FILETIME_PER_MINUTE;
}

uint64_t OsTimeFromDate(const OsDateRec& desc) {
    // The month must be tested before DaysInMonth uses it as a table index, so the order of these
    // tests matters.
    if (desc.year < 1601 || desc.year > 30827 || desc.month < 1 || desc.month > 12 || desc.day < 1 ||
        desc.day > DaysInMonth(desc.year, desc.month) || desc.hour > 23 || desc.minute > 59 || desc.second > 59)
        return 0;
    uint64_t days = DaysBefore(desc.year, desc.month) + desc.day - 1;
    return days * FILETIME_PER_DAY + (desc.hour * 3600ull + desc.minute * 60ull + desc.second) * FILETIME_PER_SECOND;
}

uint32_t OsTimeFormatFlags(const char* pattern) {
    // An 'H' settles the 24-hour clock and any 't' is then ignored: "HH:mm:ss" gives 5, "h:mm tt"
    // gives 2.
    if (strchr(pattern, 'H'))
        return ContainsHh(pattern) ? OS_TIME_FORMAT_24_HOUR | OS_TIME_FORMAT_TWO_DIGIT_HOUR : OS_TIME_FORMAT_24_HOUR;
    uint32_t flags = ContainsHh(pattern) ? OS_TIME_FORMAT_TWO_DIGIT_HOUR : 0;
    if (strchr(pattern, 't'))
        flags |= OS_TIME_FORMAT_AM_PM;
    return flags;
}

void OsTimeFormatToPattern(const char* format, char* out, uint32_t outBytes) {
    if (!outBytes)
        return;
    uint32_t used = 0;
    auto put = [&](const char* text) {
        // Stops one byte early to leave room for the terminator: with outBytes 6, "%H:%M:%S"
        // becomes "HH:mm".
        for (; *text && used + 1 < outBytes; ++text)
            out[used++] = *text;
    };
    for (const char* p = format; *p; ++p) {
        // A '%' that ends the format is copied as it stands.
        if (*p != '%' || !p[1]) {
            char c[2] = {*p, 0};
            put(c);
            continue;
        }
        ++p;
        bool unpadded = false;
        while (*p == '-' || *p == '_' || *p == '0' || *p == 'E' || *p == 'O') {  // padding and era modifiers
            unpadded |= *p == '-';
            ++p;
        }
        switch (*p) {
        case 'H': put(unpadded ? "H" : "HH"); break;
        case 'k': put("H"); break;
        case 'I': put(unpadded ? "h" : "hh"); break;
        case 'l': put("h"); break;
        case 'M': put("mm"); break;
        case 'S': put("ss"); break;
        case 'p':
        case 'P': put("tt"); break;
        case 'T': put("HH:mm:ss"); break;
        case 'R': put("HH:mm"); break;
        case 'r': put("hh:mm:ss tt"); break;
        case '%': put("%"); break;
        // The format ended inside a specifier such as "%-". Stepping back lets the loop's
        // increment land on the terminator, not past it.
        case 0: --p; break;
        default: break;
        }
    }
    out[used] = 0;
}

uint64_t OsTimeCountToMs(uint64_t count) {
    // Multiplying before dividing keeps the precision: 15000 counts give 1 ms, where dividing
    // first would give 0.
    return count * 1000 / OS_TIME_COUNT_FREQUENCY;
}

uint32_t OsTimeCountToUs(uint64_t count) {
    return static_cast<uint32_t>(count * 1000000 / OS_TIME_COUNT_FREQUENCY);
}

void OsZeroMemory(void* buffer, uint32_t bytes) {
    SecretWipe(buffer, bytes);
}

void OsFileAllowEveryone(const char16_t*) {}
