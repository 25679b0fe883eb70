// The tick clock: 32-bit milliseconds that every timing decision of the program uses.
// It is the monotonic clock plus a per-process offset chosen so that the first readings
// lie in the 65,536 ms that end at 2^31 or 2^32; a wrap therefore happens early in the life
// of many processes, and code that compares tick values the wrong way fails fast.
// Tick values wrap (u32) and are compared by their signed 32-bit difference only.
// Tests can replace the clock with their own source to start near a wrap and step
// time without sleeping.
#pragma once

#include <cstdint>

// The tick clock in milliseconds.
uint32_t ExeTimeGetTickMs();

// The offset added to a raw millisecond reading t when t is the first one: odd, never 0,
// and t + offset lies in the 65,536 ms that end at 2^31 (bit 7 of t set) or at 2^32.
uint32_t ExeTimeTickOffsetFor(uint32_t t);

// Test hook: while set, ExeTimeGetTickMs returns source() as it is (no offset).
// Null restores the real clock.
using ExeTimeTickSource = uint32_t (*)();
void ExeTimeSetTickSourceForTest(ExeTimeTickSource source);
