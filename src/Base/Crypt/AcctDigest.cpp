/*
 * Builds the two messages that get hashed with SHA-1 through CptHashBuffer. AcctChallengeDigest
 * takes the 20 bytes AcctCredentialDigest produces, so the credential digest comes first. Shifts
 * split characters and integers into bytes, so the hashed messages don't depend on host byte
 * order.
 */
#include "Base/Crypt/AcctDigest.h"

#include "Base/Crypt/CptApi.h"
#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"

void AcctCredentialDigest(const char16_t* accountName, const char16_t* password, uint8_t* digest20) {
    ASSERT(accountName);
    ASSERT(password);
    ASSERT(digest20);
    constexpr uint32_t kChars = ACCT_PASSWORD_MAX_CHARS + ACCT_NAME_MAX_CHARS + 1;
    CSecretBuf text(kChars * sizeof(char16_t));
    char16_t* chars = reinterpret_cast<char16_t*>(text.Data());
    const uint32_t passwordChars = StrCopyLen(chars, password, ACCT_PASSWORD_MAX_CHARS + 1);
    // The name starts on the password's terminator, so "Secret1" and "Bob" hash as "Secret1bob",
    // 20 bytes. At 100 and 63 characters the final terminator takes the last of the 164 places.
    StrCopyLower(chars + passwordChars, accountName, ACCT_NAME_MAX_CHARS + 1);
    const uint32_t totalChars = passwordChars + StrLen(chars + passwordChars);

    // The digest covers the UTF-16 bytes in little-endian order, as sent on the wire.
    CSecretBuf bytes(totalChars * 2);
    for (uint32_t k = 0; k < totalChars; ++k) {
        bytes.Data()[2 * k] = uint8_t(chars[k]);
        bytes.Data()[2 * k + 1] = uint8_t(chars[k] >> 8);
    }
    CptHashBuffer(CPT_ALGORITHM_SHA1, digest20, totalChars * 2, bytes.Data());
}

void AcctChallengeDigest(uint32_t clientNonce, uint32_t serverValue, const uint8_t* credentialDigest20,
                         uint8_t* digest20) {
    ASSERT(credentialDigest20);
    ASSERT(digest20);
    uint8_t message[28];
    for (uint32_t k = 0; k < 4; ++k) {
        message[k] = uint8_t(clientNonce >> (8 * k));
        message[4 + k] = uint8_t(serverValue >> (8 * k));
    }
    for (uint32_t k = 0; k < 20; ++k)
        message[8 + k] = credentialDigest20[k];
    CptHashBuffer(CPT_ALGORITHM_SHA1, digest20, sizeof(message), message);
    // Bytes 8 to 27 still hold the credential digest, so the stack copy is cleared.
    SecretWipe(message, sizeof(message));
}

bool AcctPasswordLongEnough(const char16_t* text) {
    ASSERT(text);
    return StrLen(text) > 6;
}
