// Digests by which the account connection proves a password without sending
// it: the credential digest binds the password to the lower-cased account
// name, the challenge digest binds that to a client nonce and a server value.
// Passwords pass through only as borrowed text; every copy made here is a
// wiped secret buffer.
#pragma once

#include <cstdint>

// Characters of the password and of the account name that enter the digest.
inline constexpr uint32_t ACCT_PASSWORD_MAX_CHARS = 100;
inline constexpr uint32_t ACCT_NAME_MAX_CHARS = 63;

// SHA-1 of the UTF-16 password followed by the ASCII-lower-cased account name,
// without separator or terminator.
void AcctCredentialDigest(const char16_t* accountName, const char16_t* password, uint8_t* digest20);
// SHA-1 of the nonce and server value (4 bytes each, little-endian) and the credential digest.
void AcctChallengeDigest(uint32_t clientNonce, uint32_t serverValue, const uint8_t* credentialDigest20,
                         uint8_t* digest20);
// True when the text has more than 6 characters.
bool AcctPasswordLongEnough(const char16_t* text);

// Rights that an account type implies once bit 62 of mask 1 is set: types 10 and 12
// gain bits 0x2D of mask 1's low word; every other type gains 0x3F there, 0x20000 in
// mask 2's low word and 1 in mask 2's high word. The bits are set (ORed), so applying
// twice changes nothing.
inline void AccountRightsApplyType(uint64_t* rights1, uint64_t* rights2, uint32_t accountType) {
    if (!(*rights1 & (uint64_t{1} << 62)))
        return;
    if (accountType == 10 || accountType == 12) {
        *rights1 |= 0x2D;
        return;
    }
    *rights1 |= 0x3F;
    *rights2 |= 0x20000 | (uint64_t{1} << 32);
}
