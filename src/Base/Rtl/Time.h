// Time as the program reads it. Two clocks exist:
// - the system clock: the tick clock's 32-bit milliseconds and the current UTC time;
// - the context clock: a real time and a millisecond counter in each property context
//   (slot PROP_ID_TIME), moved only by the event layer's set-time and elapsed-time
//   events, so a recorded event log replays with the same times and every reader in one
//   dispatch pass sees the same time.
// The clock mode picks which one the readers use; the default context never has a
// context clock, so code without a current context always reads the system clock.
// Real time is a file time (100 ns units since 1601-01-01 00:00 UTC); calendar values
// are u32 seconds or minutes since 2001-01-01 00:00 UTC, the program's epoch.
#pragma once

#include <cstdint>

inline constexpr uint64_t TIME_EPOCH_FILETIME = 126227808000000000ull;  // 2001-01-01 00:00 UTC
inline constexpr uint64_t TIME_FILETIME_PER_MS = 10000;
inline constexpr uint64_t TIME_FILETIME_PER_SECOND = 10000000;

// Clock modes; 0 (never set) reads like the system clock.
inline constexpr uint32_t TIME_MODE_CONTEXT = 1;
inline constexpr uint32_t TIME_MODE_SYSTEM = 2;

// Display units of TimeSplitDuration.
enum : uint32_t {
    TIME_UNIT_SECONDS = 0,
    TIME_UNIT_MINUTES = 1,
    TIME_UNIT_HOURS = 2,
    TIME_UNIT_DAYS = 3,
    TIME_UNIT_WEEKS = 4,
    TIME_UNIT_MONTHS = 5,
    TIME_UNIT_YEARS = 6,
};

// The value of slot PROP_ID_TIME.
struct TimeState {
    uint64_t realTime;  // file time; 0 until the clock is set
    uint32_t ms;        // millisecond counter, wrapping
};

// Milliseconds: the context counter in context mode, else the tick clock.
uint32_t TimeGetMs();
// The tick clock's milliseconds, whatever the mode.
uint32_t TimeGetSystemMs();
// The current file time of the context clock or the system clock.
uint64_t TimeGetFileTime();
// Seconds since the epoch, now.
uint32_t TimeGetSeconds();
// Minutes since the epoch, now.
uint32_t TimeGetMinutes();
// Seconds since the epoch of a file time (truncated to 32 bits).
uint32_t TimeFromFileTime(uint64_t fileTime);
// The file time of seconds since the epoch.
uint64_t TimeToFileTime(uint32_t seconds);
// The largest display unit that a duration reaches and the whole number of that unit.
void TimeSplitDuration(uint32_t seconds, uint32_t* unit, uint32_t* count);

// Sets the current context's clock; allowed once per context, never to 0.
void TimeSetRealTime(uint64_t fileTime, uint32_t ms);
// Advances the current context's clock; returns the new counter.
uint32_t TimeAdvance(uint32_t ms);
// Switch the readers to the context clock or back to the system clock.
void TimeUseContextClock();
void TimeUseSystemClock();
// Create and destroy functions of slot PROP_ID_TIME.
void* TimeContextCreate();
void TimeContextDestroy(void* state);
