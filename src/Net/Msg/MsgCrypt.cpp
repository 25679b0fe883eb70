/*
 * Turns a key block and a seed into an RC4 state, then runs message bytes through it. The block,
 * checked by MsgKeyBlockIsValid or read by MsgGetKeyBlock, goes to MsgKeyAgree for key bytes and a
 * public value; MsgCipherInit must set up a state before MsgCipherApply uses it. Only the key
 * block copy is kept here between calls, as cipher states belong to the caller.
 */
#include "Net/Msg/MsgCrypt.h"

#include <cstring>
#include <mutex>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/BigNum.h"
#include "Base/Services/Settings.h"

namespace {

uint32_t Rotl(uint32_t v, uint32_t n) {
    return v << n | v >> (32 - n);
}

uint32_t Get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

bool MsgKeyBlockIsValid(uint32_t bytes, const void* keyBlock) {
    return keyBlock && bytes == MSG_KEY_BLOCK_BYTES && Get32(static_cast<const uint8_t*>(keyBlock)) == MSG_KEY_BLOCK_TAG;
}

const uint8_t* MsgGetKeyBlock(uint32_t* bytes) {
    // The block is public; one copy serves every caller, refreshed on each call.
    static std::mutex s_lock;
    static uint8_t s_block[MSG_KEY_BLOCK_BYTES];
    std::lock_guard<std::mutex> lock(s_lock);
    // Room for 273 characters and the terminator, one more than the 272 wanted, so an overlong
    // value need not look exact.
    char16_t text[2 * MSG_KEY_BLOCK_BYTES + 2];
    char narrow[2 * MSG_KEY_BLOCK_BYTES + 2];
    *bytes = 0;
    if (!SettingsGetString(SETTINGS_SECTION_SERVERS, MSG_SETTINGS_KEY_BLOCK, 0, text, sizeof(text) / sizeof(text[0])) ||
        StrLen(text) != 2 * MSG_KEY_BLOCK_BYTES)
        return nullptr;
    StrToUtf8(narrow, text, sizeof(narrow));
    const char* cursor = narrow;
    // Decoding into a local first leaves s_block unchanged when a digit is bad.
    uint8_t block[MSG_KEY_BLOCK_BYTES];
    if (!StrHexToBytes(&cursor, MSG_KEY_BLOCK_BYTES, block, nullptr))
        return nullptr;
    memcpy(s_block, block, sizeof(block));
    *bytes = MSG_KEY_BLOCK_BYTES;
    return s_block;
}

void MsgKeyAgree(const void* keyBlock, const uint8_t seed[MSG_KEY_BYTES], uint8_t key[MSG_KEY_BYTES],
                 uint8_t publicValue[MSG_KEY_NUMBER_BYTES], uint32_t* publicBytes) {
    const auto* block = static_cast<const uint8_t*>(keyBlock);
    CBigNum seedNum(MSG_KEY_BYTES, seed);
    CBigNum privateValue;
    BigNumFromSeed(&privateValue, MSG_KEY_PRIVATE_BITS, &seedNum);
    CBigNum generator(4, block + MSG_KEY_BLOCK_GENERATOR_AT);
    CBigNum prime(MSG_KEY_NUMBER_BYTES, block + MSG_KEY_BLOCK_PRIME_AT);
    CBigNum serverPublic(MSG_KEY_NUMBER_BYTES, block + MSG_KEY_BLOCK_SERVER_PUBLIC_AT);
    CBigNum clientPublic;
    CBigNum shared;
    BigNumPowMod(&clientPublic, generator, privateValue, prime);
    BigNumPowMod(&shared, serverPublic, privateValue, prime);

    uint32_t sharedBytes;
    const void* sharedData = BigNumGetBytes(shared, &sharedBytes);
    // The shared value's byte length varies: with 18 bytes, key[18] and key[19] stay zero.
    memset(key, 0, MSG_KEY_BYTES);
    memcpy(key, sharedData, sharedBytes < MSG_KEY_BYTES ? sharedBytes : MSG_KEY_BYTES);

    const void* publicData = BigNumGetBytes(clientPublic, publicBytes);
    ASSERT(*publicBytes <= MSG_KEY_NUMBER_BYTES);
    memcpy(publicValue, publicData, *publicBytes);
}

void MsgCipherInit(MsgCipherState* state, const void* key, uint32_t bytes) {
    ASSERTMSG(bytes <= MSG_KEY_BYTES, "init");
    CSecretBuf material(MSG_KEY_BYTES);
    uint8_t* m = material.Data();
    // This XOR needs a zeroed buffer: it then copies the key and leaves zeros after a short one.
    for (uint32_t i = 0; i < bytes; ++i)
        m[i] ^= static_cast<const uint8_t*>(key)[i];
    uint32_t w[5];
    for (uint32_t i = 0; i < 5; ++i)
        w[i] = Get32(m + 4 * i);
    for (uint32_t k = 0; k < 5; ++k) {
        // The mask picks bits from two words: for k = 0, each byte's high nibble comes from w[1]
        // and its low nibble from w[2].
        const uint32_t t = Rotl(w[0], 5) + ((w[1] & MSG_MIX_MASK[k]) | (w[2] & ~MSG_MIX_MASK[k])) + w[3] + w[4] +
                           MSG_MIX_ADD[k];
        w[4] = w[3];
        w[3] = w[2];
        w[2] = Rotl(w[1], 30);
        w[1] = w[0];
        w[0] = t;
    }
    for (uint32_t i = 0; i < 5; ++i) {
        for (uint32_t b = 0; b < 4; ++b)
            m[4 * i + b] = static_cast<uint8_t>(w[i] >> (8 * b));
    }
    // Unlike material, w is a plain stack array holding the derived key, so it is wiped by hand.
    SecretWipe(w, sizeof(w));
    Rc4Init(state, MSG_KEY_BYTES, m);
}

// Each call advances the keystream, so bytes must pass in stream order; 4 then 6 bytes equal one
// call of 10.
void MsgCipherApply(MsgCipherState* state, void* output, const void* input, uint32_t bytes) {
    Rc4Process(state, output, bytes, input);
}
