// One small interface over the program's three algorithms, chosen by number:
// SHA-1 (20-byte results, words in host order), SHA-256 (32-byte standard
// digests) and the RC4 stream cipher behind a key handle. The text files keep
// some strings enciphered with RC4 under a key derived by CptDeriveKeyData;
// the entropy pool and the account digests use SHA-1.
// Every misuse (unknown algorithm, null buffers, empty keys, bad handles) is a
// caller error and fatal. Nothing here is shared: a key handle belongs to one
// thread at a time, since the keystream position is its state.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/FourCC.h"

struct HandleRec;
// A cipher key; closed with HandleClose, which destroys the key.
using HCryptKey = HandleRec*;

inline constexpr uint32_t CPT_ALGORITHM_SHA1 = 0;
inline constexpr uint32_t CPT_ALGORITHM_SHA256 = 1;
inline constexpr uint32_t CPT_ALGORITHM_RC4 = 2;

// Access key of HCryptKey handles.
inline constexpr uint32_t CPT_KEY_ACCESS = FourCC("cryp");

// Bytes of derived RC4 key material.
inline constexpr uint32_t CPT_DERIVED_KEY_BYTES = 20;

// Hashes count buffers, in order, as one message into digest (20 or 32 bytes).
void CptHash(uint32_t algorithm, void* digest, uint32_t count, const uint32_t* sizes, const void* const* buffers);
// Hashes one buffer into digest.
void CptHashBuffer(uint32_t algorithm, void* digest, uint32_t bytes, const void* data);
// Folds and mixes bytes (at least 1) of any length into 20 bytes of RC4 key in output.
void CptDeriveKeyData(uint32_t algorithm, uint32_t bytes, const void* data, TArray<uint8_t>* output);
// A key for algorithm 2 (RC4) from bytes (at least 1) of key material.
HCryptKey CptKeyCreate(uint32_t algorithm, uint32_t bytes, const void* data);
// output (resized to bytes) = input run through the key; the key's stream position advances.
void CptKeyProcess(HCryptKey key, TArray<uint8_t>* output, uint32_t bytes, const void* input);
