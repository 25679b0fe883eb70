// Small system services: calendar conversions between file times (100 ns units since
// 1601-01-01 UTC), packed dates and date records; the performance counter; the user's
// clock format; new GUIDs; the computer's and user's names; wiping memory; and file
// access for every user.
#pragma once

#include <cstdint>

struct OsDateRec {
    uint32_t year;
    uint32_t month;      // 1..12
    uint32_t day;        // 1..31
    uint32_t dayOfWeek;  // 0 = Sunday
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
};

// A packed date: days since 1900-01-01 in the low 16 bits, minutes of the day above.
uint64_t OsTimeFromPackedDate(uint32_t packed);
// A file time as a UTC date, and as the user's local date.
void OsTimeToDate(uint64_t fileTime, OsDateRec* desc);
void OsTimeToLocalDate(uint64_t fileTime, OsDateRec* desc);
// The file time of a UTC date (weekday ignored); 0 when the record is not a valid date.
uint64_t OsTimeFromDate(const OsDateRec& desc);

// Clock-format flags.
inline constexpr uint32_t OS_TIME_FORMAT_24_HOUR = 1;
inline constexpr uint32_t OS_TIME_FORMAT_AM_PM = 2;
inline constexpr uint32_t OS_TIME_FORMAT_TWO_DIGIT_HOUR = 4;
// The flags of the user's time format.
uint32_t OsTimeGetLocaleTimeFormat();
// The flags of a time-format pattern ("HH:mm:ss", "h:mm tt").
uint32_t OsTimeFormatFlags(const char* pattern);
// A strftime time format ("%H:%M:%S") in pattern letters ("HH:mm:ss"), into out.
void OsTimeFormatToPattern(const char* format, char* out, uint32_t outBytes);

// The performance counter, its frequency, and counts as milliseconds and microseconds
// (the microseconds as 32 bits, the product taken modulo 2^64 first).
uint64_t OsTimeGetCount();
inline constexpr uint64_t OS_TIME_COUNT_FREQUENCY = 10000000;
uint64_t OsTimeCountToMs(uint64_t count);
uint32_t OsTimeCountToUs(uint64_t count);

// A new random GUID; false (and 16 zero bytes) when none could be made.
bool OsCreateGuid(uint8_t guid[16]);
// The computer's name (at most 15 characters) and the user's (at most 256); empty when
// unknown. chars counts the terminator.
void OsGetComputerName(uint32_t chars, char16_t* dest);
void OsGetUserName(uint32_t chars, char16_t* dest);
// Clears every byte, in a way that is never optimised away.
void OsZeroMemory(void* buffer, uint32_t bytes);
// Lets every user of the machine update the file. Files here already follow the
// user's own permissions, so there is nothing to open up.
void OsFileAllowEveryone(const char16_t* path);
