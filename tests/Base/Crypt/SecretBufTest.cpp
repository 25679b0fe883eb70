/*
 * Checks that a secret buffer starts out zeroed, hands its bytes over when moved and is empty
 * after a clear, and that the separate wipe function zeroes ordinary memory.
 */
#include "Base/Crypt/SecretBuf.h"

#include <gtest/gtest.h>

#include <utility>

namespace SecretBufTest_cpp {

namespace {

TEST(SecretBuf, OwnsZeroFilledBytesAndMovesOwnership) {
    CSecretBuf a(16);
    ASSERT_EQ(a.Bytes(), 16u);
    for (size_t i = 0; i < a.Bytes(); ++i)
        EXPECT_EQ(a.Data()[i], 0);
    a.Data()[3] = 0x5A;

    CSecretBuf b(std::move(a));
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_EQ(a.Bytes(), 0u);
    EXPECT_EQ(b.Data()[3], 0x5A);

    CSecretBuf c(4);
    // The target already holds 4 bytes here, so this covers replacing a live buffer.
    c = std::move(b);
    EXPECT_EQ(c.Bytes(), 16u);
    c.Clear();
    EXPECT_EQ(c.Data(), nullptr);
    EXPECT_EQ(c.Bytes(), 0u);

    uint8_t onStack[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SecretWipe(onStack, sizeof(onStack));
    for (uint8_t v : onStack)
        EXPECT_EQ(v, 0);
}

}  // namespace

}  // namespace SecretBufTest_cpp
