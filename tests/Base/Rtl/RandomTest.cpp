#include "Base/Rtl/Random.h"

#include "Base/Rtl/Prop.h"
#include "Support/Fatal.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace RandomTest_cpp {

namespace {

// Each test gets a context of its own, so the shared default state stays untouched
// (tests that use the default state reseed it when done).
class RandomTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext* m_context = nullptr;
};

std::vector<uint32_t> NextValues(int count) {
    std::vector<uint32_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(RandNext());
    return values;
}

// The first values of a fresh context. The first one and its halves are the known
// reference; the rest were worked out from the two multiply-with-carry steps with
// exact integer arithmetic in a throwaway script:
//   z = 36969 * (z & 0xFFFF) + (z >> 16), w = 18000 * (w & 0xFFFF) + (w >> 16),
//   value = (z << 16) + w, all mod 2^32, from z = 0x159A55E5, w = 0x1F123BB5.
const std::vector<uint32_t> kFreshSequence = {0x30ED45A2, 0x8AF31F06, 0xF0696900, 0xBCF1D885,
                                              0x995A2466};

}  // namespace

TEST_F(RandomTest, FreshContextFollowsTheReferenceSequence) {
    EXPECT_EQ(RandNext(), 820856226u);
    auto* state = static_cast<RandState*>(m_context->slot[PROP_ID_RANDOM]);
    EXPECT_EQ(state->z, 0x30742087u);
    EXPECT_EQ(state->w, 0x106645A2u);
    EXPECT_EQ(state->seedW, RAND_DEFAULT_SEED_W);
    EXPECT_EQ(state->seedZ, RAND_DEFAULT_SEED_Z);

    RandSeed(0, 0);
    EXPECT_EQ(NextValues(5), kFreshSequence);
    RandSeed(RAND_DEFAULT_SEED_W, RAND_DEFAULT_SEED_Z);
    EXPECT_EQ(NextValues(5), kFreshSequence);

    // Every fresh context starts from the same seeds, whatever its neighbours did.
    PropContext* other = PropContextCreate(0);
    PropContextSet(other);
    EXPECT_EQ(NextValues(5), kFreshSequence);
    PropContextSet(m_context);
    PropContextDestroy(other);
}

TEST_F(RandomTest, SeedReplacesOnlyAZeroHalfByItsDefault) {
    RandSeed(0, 0x12345678);
    auto* state = static_cast<RandState*>(m_context->slot[PROP_ID_RANDOM]);
    EXPECT_EQ(state->seedW, RAND_DEFAULT_SEED_W);
    EXPECT_EQ(state->seedZ, 0x12345678u);
    // z = 36969 * 0x5678 + 0x1234 = 0x30C7096C, w as in a fresh context (0x106645A2);
    // the value adds the wrapped z << 16: 0x096C0000 + 0x106645A2.
    EXPECT_EQ(RandNext(), 0x19D245A2u);
    RandSeed(0x00010001, 0);
    // w = 18000 * 1 + 1 = 18001, z as in a fresh context (0x30742087).
    EXPECT_EQ(RandNext(), (0x30742087u << 16) + 18001u);
}

TEST_F(RandomTest, AHalfThatReachesZeroRestartsFromItsDefault) {
    // Only a zero half steps to zero, and seeding never stores one; the restart keeps
    // a damaged state from sticking at zero for ever.
    auto* state = static_cast<RandState*>(m_context->slot[PROP_ID_RANDOM]);
    state->z = 0;
    state->w = 0;
    EXPECT_EQ(RandNext(), (RAND_DEFAULT_SEED_Z << 16) + RAND_DEFAULT_SEED_W);
    EXPECT_EQ(state->z, RAND_DEFAULT_SEED_Z);
    EXPECT_EQ(state->w, RAND_DEFAULT_SEED_W);
}

TEST_F(RandomTest, RangesAndFloats) {
    // RandRange reduces the next value: 820856226 mod 1000 = 226.
    EXPECT_EQ(RandRange(5, 1005), 231u);
    EXPECT_EQ(RandRange(7, 8), 7u);
    EXPECT_FATAL(RandRange(3, 3), "max > min");

    // The float is the value over 2^32, a hair under: 820856226 / 2^32 = 0.1911204834,
    // and -1 + 4 * 0x8AF31F06 / 2^32 = 1.1710889395. The exact floats were worked out
    // once in single precision with contraction off.
    RandSeed(0, 0);
    const float first = RandFloat();
    EXPECT_EQ(first, 0x1.876a2cp-3f);
    EXPECT_NEAR(first, 0.1911204834, 1e-7);
    const float ranged = RandFloatRange(-1.0f, 3.0f);
    EXPECT_EQ(ranged, 0x1.2bcc78p+0f);
    EXPECT_NEAR(ranged, 1.1710889395, 1e-6);

    // Halves 0xFFFF0000 step to 0xFFFF each, so the value is 0xFFFFFFFF, whose float is
    // 2^32: the result must still stay below 1.
    RandSeed(0xFFFF0000, 0xFFFF0000);
    EXPECT_EQ(RandFloat(), 1.0f - 0x1p-24f);
}

TEST_F(RandomTest, NoStateIsFatal) {
    PropContextSet(PROP_CONTEXT_NONE);
    EXPECT_FATAL(RandNext(), "context");
    EXPECT_FATAL(RandSeed(1, 2), "context");
    PropContextSet(m_context);
}

TEST(RandomDefault, ThreadsWithoutAContextShareTheStaticState) {
    PropContextSet(nullptr);
    auto* state = static_cast<RandState*>(PropDefaultContext()->slot[PROP_ID_RANDOM]);
    ASSERT_NE(state, nullptr);
    RandSeed(0, 0);
    EXPECT_EQ(RandNext(), kFreshSequence[0]);
    EXPECT_EQ(state->w, 0x106645A2u);
    // Destroying through the slot's destroy function leaves the static state alone.
    RandContextDestroy(state);
    EXPECT_EQ(RandNext(), kFreshSequence[1]);
    RandSeed(0, 0);
}

TEST(RandGen, FollowsTheReferenceSequences) {
    struct Case {
        uint32_t seed;
        std::vector<uint32_t> values;
    };
    // Seed 1: 48271, then 48271^2 mod (2^31 - 1); the later values and the default
    // seed's were worked out with exact integer arithmetic from the step.
    // Seed 44488000 = 44488 * 1000: the exact step is 0 - 3399 * 1000, negative, so it
    // is lifted by 2^31: 2147483648 - 3399000 (a true modulus would give one less).
    const Case cases[] = {
        {1, {48271, 182605794, 1291394886, 1914720637, 2078669042}},
        {0, {264553971, 1346969079, 182032190}},
        {RAND_GEN_DEFAULT_SEED, {264553971, 1346969079, 182032190}},
        {44488000, {2144084648}},
    };
    for (const Case& c : cases) {
        RandGen gen;
        RandGenSeed(&gen, c.seed);
        EXPECT_EQ(gen.seed, c.seed ? c.seed : RAND_GEN_DEFAULT_SEED);
        EXPECT_EQ(gen.state, gen.seed);
        for (uint32_t expected : c.values)
            EXPECT_EQ(RandGenNext(&gen), expected) << "seed " << c.seed;
    }
}

TEST(RandGen, RangesAndFloats) {
    RandGen gen;
    RandGenSeed(&gen, 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(RandGenRange(&gen, 5, 5), 5u);
    RandGenSeed(&gen, 1);
    EXPECT_EQ(RandGenRange(&gen, 10, 19), 11u);                      // 48271 mod 10 = 1; both ends included
    EXPECT_EQ(RandGenRange(&gen, 0, 0xFFFFFFFE), 182605794u);        // widest allowed
    EXPECT_FATAL(RandGenRange(&gen, 0, 0xFFFFFFFF), "max - min != 0xFFFFFFFFu");

    // The seeds below were found by stepping back with the inverse of 48271 mod
    // 2^31 - 1 and checked forward against the step; their next states are 2^31 - 65,
    // 2^31 - 64 and 2^31 - 63. States from 2^31 - 64 up round to 2^31 as floats.
    struct FloatCase {
        uint32_t seed;
        float expected;
    };
    const FloatCase floatCases[] = {
        {1, 2.2477935999631882e-05f},  // 48271 / 2^31, exact in a float
        {1065845191, 2147483520.0f * 0x1p-31f},
        {818180103, 1.0f},
        {570515015, 1.0f},
    };
    for (const FloatCase& c : floatCases) {
        RandGenSeed(&gen, c.seed);
        EXPECT_EQ(RandGenFloat(&gen), c.expected) << "seed " << c.seed;
    }
}

// The runtime generator: a fresh thread behaves as if seeded with 1 (41, 18467, … is the
// well-known start of this congruence); a seed restarts the sequence exactly.
TEST(RandRuntime, FollowsItsSequenceFromASeedAndStaysInRange) {
    const struct {
        uint32_t seed;
        std::vector<int32_t> values;
    } kCases[] = {
        {1, {41, 18467, 6334, 26500, 19169}},
        {12345, {7584, 19164, 25795, 22125, 5828}},
    };
    for (const auto& c : kCases) {
        RandRuntimeSeed(c.seed);
        for (int32_t expected : c.values)
            EXPECT_EQ(RandRuntime(), expected) << "seed " << c.seed;
    }
    std::vector<int32_t> fresh;
    std::thread([&] {
        for (int i = 0; i < 2; ++i)
            fresh.push_back(RandRuntime());
    }).join();
    EXPECT_EQ(fresh, (std::vector<int32_t>{41, 18467}));

    RandRuntimeSeed(99);
    int32_t lo = RAND_RUNTIME_MAX, hi = 0;
    for (int i = 0; i < 100000; ++i) {
        int32_t v = RandRuntime();
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, RAND_RUNTIME_MAX);
    RandRuntimeSeed(1);
}

}  // namespace RandomTest_cpp
