// The RC4 stream cipher. Enciphering and deciphering are the same operation:
// each call XORs the input with the next keystream bytes, so consecutive calls
// on one state continue a single stream. The state is the key material itself
// and is wiped when the key goes away.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

struct Rc4State {
    uint8_t perm[256];
    uint8_t i;
    uint8_t j;
};

// Runs the key schedule over bytes of key (at least 1), used cyclically.
void Rc4Init(Rc4State* state, uint32_t bytes, const void* data);
// output = input XOR the next bytes of keystream; output may equal input.
void Rc4Process(Rc4State* state, void* output, uint32_t bytes, const void* input);

// A cipher key behind an HCryptKey handle.
class CCryptKey : public CRefObject {
public:
    // Enciphers or deciphers bytes of input into output (resized to bytes).
    virtual void Process(TArray<uint8_t>* output, uint32_t bytes, const void* input) = 0;
    // 1 for a stream cipher, whose output has the input's length.
    virtual uint32_t IsStreamCipher() const = 0;
};

class CRc4Key final : public CCryptKey {
public:
    CRc4Key(uint32_t bytes, const void* data);
    ~CRc4Key() override;
    void Process(TArray<uint8_t>* output, uint32_t bytes, const void* input) override;
    uint32_t IsStreamCipher() const override { return 1; }

private:
    Rc4State m_state;
};
