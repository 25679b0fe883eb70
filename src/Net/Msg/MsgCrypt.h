// The key agreement and stream cipher of message connections, exactly as the servers
// speak them. Weaknesses that the wire fixes, kept here and nowhere else:
// - one keystream serves both directions: the send state starts as a copy of the
//   receive state, so the two directions' ciphertexts XOR to their plaintexts' XOR;
// - no integrity check: a changed byte on the wire deciphers to a changed byte;
// - a 512-bit Diffie-Hellman group, and the client trusts whatever server holds the
//   key block's private half.
// Secret bytes (seeds, shared values, keys, cipher states) live in CSecretBuf storage
// of the caller and are never logged.
#pragma once

#include <cstdint>

#include "Base/Crypt/CptRc4.h"

// Key block: u32 tag (1), u32 generator, 64-byte prime, 64-byte server public value,
// the numbers little-endian. Deployment settings give it as 272 hex digits in
// [Servers] KeyBlock.
inline constexpr uint32_t MSG_KEY_BLOCK_BYTES = 136;
inline constexpr uint32_t MSG_KEY_BLOCK_TAG = 1;
inline constexpr uint32_t MSG_KEY_BLOCK_GENERATOR_AT = 4;
inline constexpr uint32_t MSG_KEY_BLOCK_PRIME_AT = 8;
inline constexpr uint32_t MSG_KEY_BLOCK_SERVER_PUBLIC_AT = 72;
inline constexpr uint32_t MSG_KEY_NUMBER_BYTES = 64;
inline constexpr char16_t MSG_SETTINGS_KEY_BLOCK[] = u"KeyBlock";

// Seed, key material and cipher key are 20 bytes.
inline constexpr uint32_t MSG_KEY_BYTES = 20;
// The private exponent's size.
inline constexpr uint32_t MSG_KEY_PRIVATE_BITS = 512;

// The mixing step that turns key material into the RC4 key: five rounds over the five
// little-endian words {a, b, c, d, e}:
//   t = rotl(a, 5) + ((b & MASK[k]) | (c & ~MASK[k])) + d + e + ADD[k]
//   e = d; d = c; c = rotl(b, 30); b = a; a = t
// Client and server must share these values.
inline constexpr uint32_t MSG_MIX_ADD[5] = {0x3C6EF372u, 0xA54FF53Au, 0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu};
inline constexpr uint32_t MSG_MIX_MASK[5] = {0xF0F0F0F0u, 0x33CC33CCu, 0x0FF00FF0u, 0xAAAA5555u, 0x5A5AA5A5u};

using MsgCipherState = Rc4State;

// True for a key block of 136 bytes tagged 1.
bool MsgKeyBlockIsValid(uint32_t bytes, const void* keyBlock);
// The deployment's key block: *bytes = 136 and the block, or 0 and null when the setting
// is absent or not 272 hex digits.
const uint8_t* MsgGetKeyBlock(uint32_t* bytes);
// The client's half of the agreement over a valid key block: from 20 seed bytes, the 20
// key bytes (the low bytes of the shared value, zero-padded) and the public value
// (*publicBytes of at most 64 bytes).
void MsgKeyAgree(const void* keyBlock, const uint8_t seed[MSG_KEY_BYTES], uint8_t key[MSG_KEY_BYTES],
                 uint8_t publicValue[MSG_KEY_NUMBER_BYTES], uint32_t* publicBytes);
// Sets up a cipher state from at most 20 bytes of key material (fatal beyond).
void MsgCipherInit(MsgCipherState* state, const void* key, uint32_t bytes);
// output = input XOR the next keystream bytes; output may equal input.
void MsgCipherApply(MsgCipherState* state, void* output, const void* input, uint32_t bytes);
