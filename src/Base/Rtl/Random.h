// Random numbers with exact, reproducible sequences.
// - The context generator: one state per property context (slot PROP_ID_RANDOM), for
//   anything that only needs variety. Every fresh context starts from the same default
//   seeds; code without a current context shares the default context's static state.
// - RandGen: a value object seeded by its owner, for sequences that must be reproduced
//   from a seed shared with the servers or stored with data. Its sequence must never
//   change, bit for bit.
// - The runtime generator (RandRuntime): the small linear congruence behind effect
//   variety (particles, bolts), results 0..32767, one state per thread starting at 1.
//   Tests and event-log playback seed it explicitly to see the same draws.
// Nothing here locks: a context's generator belongs to the thread running the context.
#pragma once

#include <cstdint>

inline constexpr uint32_t RAND_DEFAULT_SEED_W = 0x1F123BB5;
inline constexpr uint32_t RAND_DEFAULT_SEED_Z = 0x159A55E5;
inline constexpr uint32_t RAND_GEN_DEFAULT_SEED = 123459876;  // 0x075BD924

// State of the context generator: two multiply-with-carry halves and their seeds.
struct RandState {
    uint32_t seedW;
    uint32_t seedZ;
    uint32_t w;
    uint32_t z;
};

// Next value of the current context's generator.
uint32_t RandNext();
// A value in [min, max); max must be greater than min.
uint32_t RandRange(uint32_t min, uint32_t max);
// A float in [0, 1); the largest result is 1 - 2^-24.
float RandFloat();
// min + RandFloat() * (max - min).
float RandFloatRange(float min, float max);
// Restarts the current context's sequence; a zero seed stands for its default.
void RandSeed(uint32_t seedW, uint32_t seedZ);
// Create and destroy functions of slot PROP_ID_RANDOM; the default context's static
// state is never freed.
void* RandContextCreate();
void RandContextDestroy(void* state);

// Seeded generator: Park-Miller style, multiplier 48271, modulus 2^31 - 1.
struct RandGen {
    uint32_t seed;
    uint32_t state;
};

// Seeds the generator; seed 0 stands for RAND_GEN_DEFAULT_SEED.
void RandGenSeed(RandGen* gen, uint32_t seed);
// Next state, in [1, 2^31 - 1].
uint32_t RandGenNext(RandGen* gen);
// A value in [min, max], both ends included; the full u32 range is not allowed.
uint32_t RandGenRange(RandGen* gen, uint32_t min, uint32_t max);
// A float in [0, 1]; states from 2^31 - 64 up give exactly 1.0.
float RandGenFloat(RandGen* gen);

// Largest result of RandRuntime.
inline constexpr int32_t RAND_RUNTIME_MAX = 32767;

// Next value of the calling thread's runtime generator, in [0, RAND_RUNTIME_MAX].
int32_t RandRuntime();
// Restarts the calling thread's runtime generator; a fresh thread starts as if seeded with 1.
void RandRuntimeSeed(uint32_t seed);
