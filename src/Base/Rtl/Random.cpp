#include "Base/Rtl/Random.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Prop.h"

// Shared by every thread that runs without a context of its own.
static RandState s_defaultState = {RAND_DEFAULT_SEED_W, RAND_DEFAULT_SEED_Z, RAND_DEFAULT_SEED_W,
                                   RAND_DEFAULT_SEED_Z};

static RandState* GetState() {
    auto* state = static_cast<RandState*>(PropGet(PROP_ID_RANDOM));
    ASSERTMSG(state, "context");
    return state;
}

static void SeedState(RandState* state, uint32_t seedW, uint32_t seedZ) {
    state->seedW = seedW ? seedW : RAND_DEFAULT_SEED_W;
    state->seedZ = seedZ ? seedZ : RAND_DEFAULT_SEED_Z;
    state->w = state->seedW;
    state->z = state->seedZ;
}

uint32_t RandNext() {
    RandState* state = GetState();
    // A half that reaches 0 would stay there for ever: restart it from its default.
    state->z = 36969 * (state->z & 0xFFFF) + (state->z >> 16);
    if (!state->z)
        state->z = RAND_DEFAULT_SEED_Z;
    state->w = 18000 * (state->w & 0xFFFF) + (state->w >> 16);
    if (!state->w)
        state->w = RAND_DEFAULT_SEED_W;
    return (state->z << 16) + state->w;
}

uint32_t RandRange(uint32_t min, uint32_t max) {
    ASSERT(max > min);
    return min + RandNext() % (max - min);
}

float RandFloat() {
    // (2^24 - 1) * 2^-56, just below 2^-32, so that 2^32 (the float of 0xFFFFFFFF)
    // maps to 1 - 2^-24 and the result stays below 1.
    constexpr float scale = 2.3283062977608182e-10f;
    static_assert(scale == static_cast<float>(16777215.0 / 72057594037927936.0));
    return static_cast<float>(RandNext()) * scale;
}

float RandFloatRange(float min, float max) {
    return min + RandFloat() * (max - min);
}

void RandSeed(uint32_t seedW, uint32_t seedZ) {
    SeedState(GetState(), seedW, seedZ);
}

void* RandContextCreate() {
    auto* state = static_cast<RandState*>(MEMALLOC(sizeof(RandState), 0));
    SeedState(state, 0, 0);
    return state;
}

void RandContextDestroy(void* state) {
    if (state != &s_defaultState)
        MEMFREE(state);
}

static bool RegisterRandom() {
    PropRegisterCreate(PROP_ID_RANDOM, RandContextCreate);
    PropRegisterDestroy(PROP_ID_RANDOM, RandContextDestroy);
    PropDefaultContext()->slot[PROP_ID_RANDOM] = &s_defaultState;
    return true;
}

[[maybe_unused]] static const bool s_randomRegistered = RegisterRandom();

void RandGenSeed(RandGen* gen, uint32_t seed) {
    gen->seed = seed ? seed : RAND_GEN_DEFAULT_SEED;
    gen->state = gen->seed;
}

uint32_t RandGenNext(RandGen* gen) {
    // Schrage's method in 32-bit wrapping arithmetic; the exact value is
    // 48271 * (s mod 44488) - 3399 * (s div 44488). A negative result is lifted by
    // 2^31 (not by the modulus): stored sequences depend on exactly this.
    uint32_t s = gen->state;
    s = 48271u * s - (s / 44488u) * 2147483647u;
    if (static_cast<int32_t>(s) < 0)
        s += 0x80000000u;
    if (!s)
        s = RAND_GEN_DEFAULT_SEED;
    gen->state = s;
    return s;
}

uint32_t RandGenRange(RandGen* gen, uint32_t min, uint32_t max) {
    // The whole u32 range would need a modulus of 2^32.
    ASSERT(max - min != 0xFFFFFFFFu);
    return min + RandGenNext(gen) % (max - min + 1);
}

float RandGenFloat(RandGen* gen) {
    constexpr float scale = 1.0f / 2147483648.0f;
    return static_cast<float>(RandGenNext(gen)) * scale;
}

// Per thread, so the render thread's effect draws never interleave with another thread's.
static thread_local uint32_t s_runtimeState = 1;

int32_t RandRuntime() {
    s_runtimeState = s_runtimeState * 214013u + 2531011u;
    return static_cast<int32_t>((s_runtimeState >> 16) & 0x7FFF);
}

void RandRuntimeSeed(uint32_t seed) {
    s_runtimeState = seed;
}
