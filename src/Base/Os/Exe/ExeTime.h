// The clocks every timing decision of the program is built on.
// - The tick clock: 32-bit milliseconds, the monotonic clock plus a per-process offset
//   chosen so that the first readings lie in the 65,536 ms that end at 2^31 or 2^32; a
//   wrap therefore happens early in the life of many processes, and code that compares
//   tick values the wrong way fails fast. Tick values wrap (u32) and are compared by
//   their signed 32-bit difference only.
// - The precise clock: milliseconds from a high-resolution counter that stay on the tick
//   clock's time base; when the two disagree by more than 100 ms (a suspended machine, a
//   stalled counter) it falls back to the tick clock and never steps back.
// - The system time: the current UTC time as a file time (100 ns units since
//   1601-01-01 00:00 UTC).
// Every clock can be replaced by a test source, so tests start near a wrap and step time
// without sleeping.
#pragma once

#include <cstdint>

struct timespec;

// The tick clock in milliseconds.
uint32_t ExeTimeGetTickMs();

// The offset added to a raw millisecond reading t when t is the first one: odd, never 0,
// and t + offset lies in the 65,536 ms that end at 2^31 (bit 7 of t set) or at 2^32.
uint32_t ExeTimeTickOffsetFor(uint32_t t);

// One user's precise clock; each thread that reads one keeps its own.
struct ExeTimePrecise {
    uint64_t frequency;    // counter units per second
    uint64_t baseCounter;  // counter at baseMs
    uint32_t baseMs;       // on the tick clock's time base
    uint32_t lastMs;       // the last value returned
};

// Starts a precise clock at the tick clock's current time.
void ExeTimePreciseInit(ExeTimePrecise* clock);
// The precise clock's milliseconds; never below a value returned before by this clock
// when it falls back to the tick clock.
uint32_t ExeTimePreciseGetMs(ExeTimePrecise* clock);

// The high-resolution counter in nanoseconds, on the tick clock's time base (the test
// counter source when one is set).
uint64_t ExeTimeGetCounterNs();

// The current UTC time as a file time.
uint64_t ExeTimeGetSystemTime();

// The file time of 1970-01-01 00:00 UTC, where the system's calendar time counts from.
inline constexpr uint64_t EXE_FILETIME_UNIX_EPOCH = 116444736000000000ull;
// A system calendar time (the real-time clock, a file's stamps) as a file time; a time
// before 1601 gives 0, one past the file time's range the largest file time.
uint64_t ExeTimeFileTimeFromTimespec(const timespec& ts);

// Test hook: while set, ExeTimeGetTickMs returns source() as it is (no offset).
// Null restores the real clock.
using ExeTimeTickSource = uint32_t (*)();
void ExeTimeSetTickSourceForTest(ExeTimeTickSource source);

// Test hook: while set, the precise clock's counter reads source(), in nanoseconds.
// Null restores the real counter.
using ExeTimeCounterSource = uint64_t (*)();
void ExeTimeSetCounterSourceForTest(ExeTimeCounterSource source);

// Test hook: while set, ExeTimeGetSystemTime returns source(), a file time.
// Null restores the real clock.
using ExeTimeSystemTimeSource = uint64_t (*)();
void ExeTimeSetSystemTimeSourceForTest(ExeTimeSystemTimeSource source);
