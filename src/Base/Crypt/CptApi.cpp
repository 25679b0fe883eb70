/*
 * Dispatches on an algorithm number to the SHA-1, SHA-256 and RC4 code, and an unknown number ends
 * in FATAL_SWITCH. Hashing keeps its state on the stack for one call. For ciphering, data can go
 * through CptDeriveKeyData to make key bytes, CptKeyCreate wraps key bytes in a handle, and
 * CptKeyProcess runs buffers through that handle in stream order.
 */
#include "Base/Crypt/CptApi.h"

#include <cstring>

#include "Base/Crypt/CptRc4.h"
#include "Base/Crypt/CptSha.h"
#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"

void CptHash(uint32_t algorithm, void* digest, uint32_t count, const uint32_t* sizes, const void* const* buffers) {
    ASSERT(digest);
    ASSERT(!count || (sizes && buffers));
    switch (algorithm) {
        case CPT_ALGORITHM_SHA1: {
            ShsInfo shsInfo;
            ShaInit(&shsInfo);
            // Buffer boundaries leave no trace in the digest: "ab" then "c" hashes like "abc". A
            // null buffer is accepted only with size 0, and a count of 0 gives the digest of the
            // empty message.
            for (uint32_t k = 0; k < count; ++k) {
                ASSERTMSG(buffers[k] || !sizes[k], "buffer || !bytes");
                ShaUpdate(&shsInfo, buffers[k], sizes[k]);
            }
            ShaFinal(&shsInfo, static_cast<uint8_t*>(digest));
            break;
        }
        case CPT_ALGORITHM_SHA256: {
            Sha256Info shsInfo;
            Sha256Init(&shsInfo);
            for (uint32_t k = 0; k < count; ++k) {
                ASSERTMSG(buffers[k] || !sizes[k], "buffer || !bytes");
                Sha256Update(&shsInfo, buffers[k], sizes[k]);
            }
            Sha256Final(&shsInfo, static_cast<uint8_t*>(digest));
            break;
        }
        default:
            FATAL_SWITCH(algorithm);
    }
}

void CptHashBuffer(uint32_t algorithm, void* digest, uint32_t bytes, const void* data) {
    CptHash(algorithm, digest, 1, &bytes, &data);
}

void CptDeriveKeyData(uint32_t algorithm, uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    switch (algorithm) {
        case CPT_ALGORITHM_RC4:
            break;
        default:
            FATAL_SWITCH(algorithm);
    }
    // Zero bytes must stop here, since the fold below takes k % bytes.
    ASSERT(bytes);
    ASSERT(data);
    ASSERT(output);
    const uint8_t* in = static_cast<const uint8_t*>(data);

    // Fold: a short input repeats, a long one wraps its tail over the start.
    uint8_t folded[CPT_DERIVED_KEY_BYTES];
    // With 3 input bytes, folded[3] is in[0] again. With 25, the first loop copies in[0..19] and
    // the second XORs in[20..24] into folded[0..4], so every input byte counts.
    for (uint32_t k = 0; k < CPT_DERIVED_KEY_BYTES; ++k)
        folded[k] = in[k % bytes];
    for (uint32_t k = CPT_DERIVED_KEY_BYTES; k < bytes; ++k)
        folded[k % CPT_DERIVED_KEY_BYTES] ^= in[k];

    // Mix: five SHA-1 rounds over the folded bytes read as little-endian words.
    uint32_t words[5];
    for (uint32_t i = 0; i < 5; ++i)
        words[i] = uint32_t{folded[4 * i]} | (uint32_t{folded[4 * i + 1]} << 8) |
                   (uint32_t{folded[4 * i + 2]} << 16) | (uint32_t{folded[4 * i + 3]} << 24);
    ShaMixFiveRounds(words);

    output->Grow(CPT_DERIVED_KEY_BYTES, CPT_DERIVED_KEY_BYTES);
    uint8_t* out = output->Ptr();
    // Writing the low byte first mirrors the load above, so the key bytes are the same on any
    // host.
    for (uint32_t i = 0; i < 5; ++i) {
        out[4 * i] = uint8_t(words[i]);
        out[4 * i + 1] = uint8_t(words[i] >> 8);
        out[4 * i + 2] = uint8_t(words[i] >> 16);
        out[4 * i + 3] = uint8_t(words[i] >> 24);
    }
    // The words are the key itself, and the folded bytes would give it again through the same mix.
    SecretWipe(folded, sizeof(folded));
    SecretWipe(words, sizeof(words));
}

HCryptKey CptKeyCreate(uint32_t algorithm, uint32_t bytes, const void* data) {
    switch (algorithm) {
        case CPT_ALGORITHM_RC4:
            return HandleCreate(new CRc4Key(bytes, data), "HCryptKey", CPT_KEY_ACCESS, nullptr, nullptr);
        default:
            FATAL_SWITCH(algorithm);
    }
    return nullptr;
}

void CptKeyProcess(HCryptKey key, TArray<uint8_t>* output, uint32_t bytes, const void* input) {
    ASSERT(key);
    // The access value must match the one CptKeyCreate passed to HandleCreate. Process is called
    // on the shared CCryptKey type, so this function needs no algorithm number.
    CCryptKey* object = static_cast<CCryptKey*>(HandleGetObject(key, CPT_KEY_ACCESS));
    object->Process(output, bytes, input);
}
