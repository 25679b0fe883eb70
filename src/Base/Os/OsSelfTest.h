// The processor self-test run under the stress switch: a fixed floating-point and memory
// workout over a 4 MB table of doubles, a little on every frame, whose running hash is
// compared with the hashes a correct machine gives. A difference means the processor or
// memory computed wrongly; the caller then reports a hardware malfunction.
// Policies:
// - Nothing is taken before the first call; the table is released at exit.
// - Each call spends about its budget, paced by the test's own measured speed, and never
//   fewer than 10 steps (a step is one block refill or 1,024 iterations).
// - Once a difference is found, every later call fails at once.
#pragma once

#include <cstdint>

inline constexpr uint32_t OS_SELF_TEST_PASSES = 1024;
inline constexpr uint32_t OS_SELF_TEST_BLOCKS = 8;
inline constexpr uint32_t OS_SELF_TEST_BLOCK_DOUBLES = 65536;

// The hash each block has after each pass on a correct machine (tools/make-selftest).
extern const uint32_t s_selfTestExpected[OS_SELF_TEST_PASSES];

// Runs the test for about budgetMs; false when a difference was found, now or earlier.
bool OsHardwareSelfTest(uint32_t budgetMs);
// Releases the work table and forgets all progress (at exit; tests start over with it).
void OsHardwareSelfTestFree();
// The work table, OS_SELF_TEST_BLOCKS blocks of doubles; null before the first call.
double* OsHardwareSelfTestGetTable();
