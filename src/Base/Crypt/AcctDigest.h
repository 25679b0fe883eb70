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
