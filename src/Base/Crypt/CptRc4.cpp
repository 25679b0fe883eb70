#include "Base/Crypt/CptRc4.h"

#include <cstring>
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

namespace {

// One keystream byte: the state step with i and j in registers.
inline uint8_t Rc4Next(uint8_t* perm, uint32_t& i, uint32_t& j) {
    i = (i + 1) & 0xFF;
    const uint32_t si = perm[i];
    j = (j + si) & 0xFF;
    const uint32_t sj = perm[j];
    perm[i] = uint8_t(sj);
    perm[j] = uint8_t(si);
    return perm[(si + sj) & 0xFF];
}

}  // namespace

void Rc4Process(Rc4State* state, void* output, uint32_t bytes, const void* input) {
    ASSERT(input || !bytes);
    ASSERT(output || !bytes);
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    uint32_t i = state->i;
    uint32_t j = state->j;
    uint8_t* perm = state->perm;
    // Eight keystream bytes gathered in a word, then one 8-byte XOR: fewer memory
    // operations beside the state's own loads and stores. Unrolled, each byte's
    // shift is a constant instead of a count kept in a register.
    for (; bytes >= 8; bytes -= 8, in += 8, out += 8) {
        uint64_t key = 0;
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
            key |= uint64_t{Rc4Next(perm, i, j)} << (8 * k);
        uint64_t word;
        std::memcpy(&word, in, 8);
        word ^= key;
        std::memcpy(out, &word, 8);
    }
    for (; bytes; --bytes)
        *out++ = *in++ ^ Rc4Next(perm, i, j);
    state->i = uint8_t(i);
    state->j = uint8_t(j);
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
