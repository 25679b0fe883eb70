// The system side of the small services: calendar splits through the C library, the
// user's clock format from the locale, the monotonic counter, random GUIDs and names.
#include "Base/Os/OsTime.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsStr.h"

#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

namespace {

void ToDate(uint64_t fileTime, OsDateRec* desc, bool local) {
    // Ten million units make a second. Both values are reduced to signed seconds before
    // subtracting, so a time before 1970 becomes negative instead of wrapping.
    time_t seconds = static_cast<time_t>(fileTime / 10000000) - static_cast<time_t>(EXE_FILETIME_UNIX_EPOCH / 10000000);
    tm t{};
    // The C library returns null when the year doesn't fit its type; the caller then gets a zeroed
    // record.
    if (!(local ? localtime_r(&seconds, &t) : gmtime_r(&seconds, &t))) {
        *desc = OsDateRec{};
        return;
    }
    // The C library counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1.
    desc->year = static_cast<uint32_t>(t.tm_year + 1900);
    desc->month = static_cast<uint32_t>(t.tm_mon + 1);
    desc->day = static_cast<uint32_t>(t.tm_mday);
    desc->dayOfWeek = static_cast<uint32_t>(t.tm_wday);
    desc->hour = static_cast<uint32_t>(t.tm_hour);
    desc->minute = static_cast<uint32_t>(t.tm_min);
    desc->second = static_cast<uint32_t>(t.tm_sec);
}

}  // namespace

void OsTimeToDate(uint64_t fileTime, OsDateRec* desc) {
    ASSERTMSG(desc, "desc");
    ToDate(fileTime, desc, false);
}

void OsTimeToLocalDate(uint64_t fileTime, OsDateRec* desc) {
    ASSERTMSG(desc, "desc");
    ToDate(fileTime, desc, true);
}

uint32_t OsTimeGetLocaleTimeFormat() {
    // The user's locale, read without changing the process's own.
    locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!locale)
        locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    if (!locale)
        return OS_TIME_FORMAT_24_HOUR | OS_TIME_FORMAT_TWO_DIGIT_HOUR;
    char pattern[64];
    // The format string belongs to the locale object, so it is converted into the local buffer
    // before freelocale.
    OsTimeFormatToPattern(nl_langinfo_l(T_FMT, locale), pattern, sizeof pattern);
    freelocale(locale);
    return OsTimeFormatFlags(pattern);
}

uint64_t OsTimeGetCount() {
    // The frequency must not exceed 1,000,000,000, or the integer divisor would be 0.
    return ExeTimeGetCounterNs() / (1000000000 / OS_TIME_COUNT_FREQUENCY);
}

bool OsCreateGuid(uint8_t guid[16]) {
    uint32_t got = 0;
    while (got < 16) {
        // A short read continues at the next unfilled byte. On failure the bytes are cleared, so
        // no partly filled GUID is left behind.
        ssize_t n = getrandom(guid + got, 16 - got, 0);
        if (n <= 0) {
            memset(guid, 0, 16);
            return false;
        }
        got += static_cast<uint32_t>(n);
    }
    // A random (version 4) GUID of the standard variant.
    guid[7] = static_cast<uint8_t>((guid[7] & 0x0F) | 0x40);
    // Sets the top two bits to 10, so 0xFF becomes 0xBF. The version sits in byte 7 because the
    // GUID's third field is stored low byte first.
    guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);
    return true;
}

void OsGetComputerName(uint32_t chars, char16_t* dest) {
    if (!chars)
        return;
    char name[256];
    if (gethostname(name, sizeof name) != 0)
        name[0] = 0;
    // A truncated host name may come back without a terminator.
    name[sizeof name - 1] = 0;
    OsStrToWide(dest, chars < 16 ? chars : 16, name);
}

void OsGetUserName(uint32_t chars, char16_t* dest) {
    if (!chars)
        return;
    passwd entry;
    passwd* found = nullptr;
    char buffer[4096];
    // A user without an entry gives result 0 and a null found, so both are tested.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found) {
        dest[0] = 0;
        return;
    }
    // pw_name points into the local buffer and must be converted before returning.
    OsStrToWide(dest, chars < 257 ? chars : 257, found->pw_name);
}
