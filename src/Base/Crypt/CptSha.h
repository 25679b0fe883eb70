// SHA-1 and SHA-256 (FIPS 180-4) as incremental hash states.
// SHA-1 results are the five chaining words in host (little-endian) order, so
// each 4-byte group is the byte reverse of the usual digest string; stored
// account digests and derived keys depend on that order. SHA-256 results are
// the standard digest string. Final wipes the state, since hashed input is
// often a secret. States live on the caller's stack; nothing here locks.
#pragma once

#include <cstdint>

inline constexpr uint32_t SHA1_DIGEST_BYTES = 20;
inline constexpr uint32_t SHA256_DIGEST_BYTES = 32;

struct ShsInfo {
    uint32_t countLo;  // message length in bits, low half
    uint32_t countHi;  // message length in bits, high half
    uint8_t block[64];
    uint32_t digest[5];
};

struct Sha256Info {
    uint64_t bitCount;
    uint8_t block[64];
    uint32_t state[8];
};

// Starts a SHA-1 message.
void ShaInit(ShsInfo* shsInfo);
// Appends bytes to the message; a buffer of 0 bytes may be null.
void ShaUpdate(ShsInfo* shsInfo, const void* buffer, uint32_t bytes);
// Writes the 20-byte result (words in host order) and wipes the state.
void ShaFinal(ShsInfo* shsInfo, uint8_t* digest);

// Runs rounds 0-4 of the SHA-1 compression over the five words from the
// initial hash value and adds the working variables into the words.
void ShaMixFiveRounds(uint32_t words[5]);

// Starts a SHA-256 message.
void Sha256Init(Sha256Info* shsInfo);
// Appends bytes to the message; a buffer of 0 bytes may be null.
void Sha256Update(Sha256Info* shsInfo, const void* buffer, uint32_t bytes);
// Writes the standard 32-byte digest and wipes the state.
void Sha256Final(Sha256Info* shsInfo, uint8_t* digest);
