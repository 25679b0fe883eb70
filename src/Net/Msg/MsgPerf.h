// Traffic counters of all message connections, for a rate display: received and sent
// bytes in a ring of 8 slots of 512-ms time buckets, so a rate covers about 4 s.
// Shared by every connection: slot roll-over takes a lock, additions are atomic.
#pragma once

#include <cstdint>

inline constexpr uint32_t MSGPERF_RECV = 0;
inline constexpr uint32_t MSGPERF_SEND = 1;
// What each receive or flush counts beyond its payload: the TCP/IP headers.
inline constexpr uint32_t MSGPERF_PACKET_OVERHEAD = 52;

// Counts bytes on a counter at the current time (TimeGetMs).
void MsgPerfAddBytes(uint32_t counter, uint32_t bytes);
// Bytes per second over the last ~4 s; 0 without an older bucket to compare with.
uint32_t MsgPerfGetRate(uint32_t counter);
// Empties both counters, as at process start.
void MsgPerfReset();
