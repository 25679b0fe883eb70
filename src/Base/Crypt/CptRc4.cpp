#include "Base/Crypt/CptRc4.h"

#include <utility>

#include "Base/Crypt/SecretBuf.h"
#include "Base/Os/Assert.h"

void Rc4Init(Rc4State* state, uint32_t bytes, const void* data) {
    ASSERT(bytes);
    ASSERT(data);
    const uint8_t* key = static_cast<const uint8_t*>(data);
    for (uint32_t k = 0; k < 256; ++k)
        state->perm[k] = uint8_t(k);
    uint8_t j = 0;
    uint32_t keyIndex = 0;
    for (uint32_t k = 0; k < 256; ++k) {
        j = uint8_t(j + state->perm[k] + key[keyIndex]);
        std::swap(state->perm[k], state->perm[j]);
        if (++keyIndex == bytes)
            keyIndex = 0;
    }
    state->i = 0;
    state->j = 0;
}

void Rc4Process(Rc4State* state, void* output, uint32_t bytes, const void* input) {
    ASSERT(input || !bytes);
    ASSERT(output || !bytes);
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    uint8_t i = state->i;
    uint8_t j = state->j;
    uint8_t* perm = state->perm;
    for (uint32_t k = 0; k < bytes; ++k) {
        i = uint8_t(i + 1);
        j = uint8_t(j + perm[i]);
        const uint8_t si = perm[i];
        perm[i] = perm[j];
        perm[j] = si;
        out[k] = in[k] ^ perm[uint8_t(si + perm[i])];
    }
    state->i = i;
    state->j = j;
}

CRc4Key::CRc4Key(uint32_t bytes, const void* data) {
    Rc4Init(&m_state, bytes, data);
}

CRc4Key::~CRc4Key() {
    SecretWipe(&m_state, sizeof(m_state));
}

void CRc4Key::Process(TArray<uint8_t>* output, uint32_t bytes, const void* input) {
    ASSERT(output);
    output->Grow(bytes, bytes);
    Rc4Process(&m_state, output->Ptr(), bytes, input);
}
