#include "Base/Crypt/RandomPool.h"

#include <gtest/gtest.h>

#include "Support/Hex.h"

#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/Exe/ExeTime.h"

namespace RandomPoolTest_cpp {

namespace {


uint32_t FixedTick() { return 0x11223344; }
uint64_t FixedTime() { return 0x0123456789ABCDEFull; }
int32_t FixedCounter(uint32_t index) { return int32_t(0x1000 + index); }
void ZeroOsBytes(void* buffer, uint32_t bytes) { memset(buffer, 0, bytes); }
void PatternOsBytes(void* buffer, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        static_cast<uint8_t*>(buffer)[i] = uint8_t(0xA0 + i);
}

class RandomPoolTest : public ::testing::Test {
protected:
    void Use(void (*osRandom)(void*, uint32_t)) {
        m_sources = {FixedCounter, osRandom};
        RandomPoolSetSourcesForTest(&m_sources);
        ExeTimeSetTickSourceForTest(FixedTick);
        ExeTimeSetSystemTimeSourceForTest(FixedTime);
        RandomPoolResetForTest();
    }
    void TearDown() override {
        RandomPoolSetSourcesForTest(nullptr);
        ExeTimeSetTickSourceForTest(nullptr);
        ExeTimeSetSystemTimeSourceForTest(nullptr);
        RandomPoolResetForTest();
    }
    RandomPoolSources m_sources{};
};

// Expected bytes come from an independent Python model of the pool (hashlib's SHA-1).
TEST_F(RandomPoolTest, MixesBufferClocksAndCountersExactly) {
    // With the system's bytes all zero, only the pool's own mixing shows.
    Use(ZeroOsBytes);

    // Four bytes are stirred in and XORed out 20 times, wrapping over the buffer.
    uint8_t four[4] = {1, 2, 3, 4};
    RandomPoolGetBytes(4, four);
    EXPECT_EQ(HexOf(four, 4), "a92f8bf1");

    // More than 20 bytes wrap over the hash instead; the pool carries state from the last call.
    uint8_t many[25] = {};
    RandomPoolGetBytes(25, many);
    EXPECT_EQ(HexOf(many, 25), "c40815e5e524023204970c7cee251031997e109fc40815e5e5");

    uint8_t seed[4] = {9, 9, 9, 9};
    RandomPoolSeed(seed);
    EXPECT_EQ(HexOf(seed, 4), "ec4c7d8f");
}

TEST_F(RandomPoolTest, SystemRandomBytesEnterThePool) {
    Use(PatternOsBytes);
    uint8_t four[4] = {1, 2, 3, 4};
    RandomPoolGetBytes(4, four);
    EXPECT_EQ(HexOf(four, 4), "f4766e85");
}

TEST_F(RandomPoolTest, RealSourcesGiveFreshBytes) {
    uint8_t a[32] = {}, b[32] = {};
    const uint8_t zeros[32] = {};
    RandomPoolGetBytes(32, a);
    RandomPoolResetForTest();  // even from the same pool state, the system's bytes differ
    RandomPoolGetBytes(32, b);
    EXPECT_NE(memcmp(a, zeros, 32), 0);
    EXPECT_NE(memcmp(a, b, 32), 0);
    RandomPoolGetBytes(0, nullptr);  // nothing asked, nothing touched
}

}  // namespace

}  // namespace RandomPoolTest_cpp
