/*
 * Compares account digests with fixed expected values and checks the password length rule.
 * AcctCredentialDigest turns a name and password into 20 bytes, and AcctChallengeDigest combines
 * those bytes with two 32-bit numbers, so the credential must be computed first. Digests are
 * compared as hex text, which makes a mismatch readable.
 */
#include "Base/Crypt/AcctDigest.h"

#include <gtest/gtest.h>

#include "Support/Hex.h"

#include <string>

namespace AcctDigestTest_cpp {

namespace {


std::string Credential(const std::u16string& name, const std::u16string& password) {
    uint8_t digest[20];
    AcctCredentialDigest(name.c_str(), password.c_str(), digest);
    return HexOf(digest, 20);
}

// Expected digests computed with Python: SHA-1 of the UTF-16LE text with ASCII-only lower
// casing of the name, words in host order.
TEST(AcctDigest, CredentialDigest) {
    struct Case {
        std::u16string name;
        std::u16string password;
        const char* digest;
    } cases[] = {
        {u"Player@Example.com", u"secret1", "ae3f387de80f2774327755a25a90bf2c3b22d12e"},
        {u"PLAYER@example.COM", u"secret1", "ae3f387de80f2774327755a25a90bf2c3b22d12e"},  // ASCII case folds
        {std::u16string(70, u'x'), std::u16string(120, u'p'), "8d34c5b966ae7d59bcecf99787f2862ddba6458e"},  // 100 + 63
        {u"\u00c4rger", u"pw12345", "95ab441176c490b89e7180e7b59429d512a87481"},  // only ASCII is lowered
        {u"", u"", "eea339da0d4b6b5eefbf5532901860950907d8af"},
    };
    // The first two names differ only in ASCII case and must give one digest.
    for (const Case& c : cases)
        EXPECT_EQ(Credential(c.name, c.password), c.digest);
}

TEST(AcctDigest, ChallengeDigest) {
    uint8_t credential[20], digest[20];
    AcctCredentialDigest(u"Player@Example.com", u"secret1", credential);
    // The four bytes of each number differ, so swapped numbers or a changed byte order would alter
    // the digest.
    AcctChallengeDigest(0x01020304, 0xA1B2C3D4, credential, digest);
    EXPECT_EQ(HexOf(digest, 20), "b2a2e5d1b91292de07a2920529696fb1363db4a8");
}

TEST(AcctDigest, PasswordLength) {
    EXPECT_FALSE(AcctPasswordLongEnough(u""));
    EXPECT_FALSE(AcctPasswordLongEnough(u"abcdef"));
    // Seven characters is the shortest accepted length; six is refused above.
    EXPECT_TRUE(AcctPasswordLongEnough(u"abcdefg"));
}

}  // namespace

}  // namespace AcctDigestTest_cpp
