// The entropy pool: random bytes for the seeds of the message connection's
// key agreement and for client nonces. Twenty bytes of state are stirred with
// the caller's buffer, the clocks, two I/O counters and the operating system's
// random bytes, then hashed with SHA-1; the hash goes both to the caller and
// back into the pool. The operating system's bytes are what makes the output
// unpredictable; the rest only keeps successive outputs distinct.
// No lock: the pool is used from the thread that runs the account connection.
#pragma once

#include <cstdint>

// XORs count random bytes into buffer (its old content is stirred in first).
void RandomPoolGetBytes(uint32_t count, void* buffer);
// Stirs a 4-byte seed into the pool and replaces it with fresh random bytes XORed in.
void RandomPoolSeed(void* seed);

// What the pool reads from outside besides the clocks (which have their own test hooks).
// Tests replace it to get exact results.
struct RandomPoolSources {
    int32_t (*perfCounter)(uint32_t index);          // an I/O counter of the process frame
    void (*osRandom)(void* buffer, uint32_t bytes);  // the operating system's random bytes
};
// Test hook: replaces the sources; null restores the real ones.
void RandomPoolSetSourcesForTest(const RandomPoolSources* sources);
// Test hook: empties the pool, as at process start.
void RandomPoolResetForTest();
