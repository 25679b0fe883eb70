// Unsigned integers of any length, for the key agreement of the message
// connection: a 512-bit secret exponent made from a seed, and modular powers
// of the server's values. Results are exact and must agree bit for bit with
// any other correct big-integer arithmetic; the seed generator's sequence is
// part of the protocol and must never change.
// Words are u32, least significant first. After every operation the top word
// is non-zero, or the count is 0 for the value 0. Byte form is little-endian.
// Operands may alias the result. Temporaries of division and exponentiation
// live on the stack (heap only for very long numbers) and are wiped, since
// they hold secrets. Numbers do not lock; their owners do.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

class CBigNum {
public:
    // Zero.
    CBigNum() = default;
    // The value w.
    explicit CBigNum(uint32_t w);
    // The value of bytes little-endian bytes.
    CBigNum(uint32_t bytes, const void* data);
    // Wipes the words before they are released: a number may be a secret.
    ~CBigNum();
    CBigNum(const CBigNum&) = delete;
    CBigNum& operator=(const CBigNum&) = delete;

    uint32_t Count() const { return m_words.Count(); }
    // Word i; fatal "index < m_count" beyond the count.
    uint32_t operator[](uint32_t index) const { return m_words[index]; }
    const uint32_t* Words() const { return m_words.Ptr(); }

private:
    friend struct IBigNum;
    TArray<uint32_t> m_words{64};
};

// this = w (count 0 for w = 0).
void BigNumSetWord(CBigNum* instance, uint32_t w);
// Largest byte count BigNumSetBytes takes (fatal beyond it): a caller holding a count
// from outside (a peer's key) refuses a larger one itself.
inline constexpr uint32_t BIGNUM_MAX_BYTES = 0x10000000;
// this = the value of bytes little-endian bytes.
void BigNumSetBytes(CBigNum* instance, uint32_t bytes, const void* data);
// The words as little-endian bytes; *bytes = 4 x count (top zero bytes of the last word included).
const void* BigNumGetBytes(const CBigNum& instance, uint32_t* bytes);
// this = a.
void BigNumCopy(CBigNum* instance, const CBigNum& a);
// 1, 0 or -1 as this is greater than, equal to or smaller than a.
int32_t BigNumCompare(const CBigNum& instance, const CBigNum& a);
// this = a << b and this = a >> b, for 0 <= b <= 31.
void BigNumShiftLeft(CBigNum* instance, const CBigNum& a, uint32_t b);
void BigNumShiftRight(CBigNum* instance, const CBigNum& a, uint32_t b);
// this = a x b.
void BigNumMul(CBigNum* instance, const CBigNum& a, const CBigNum& b);
// this = a x a.
void BigNumSquare(CBigNum* instance, const CBigNum& a);
// remainder = a mod b and, unless quotient is null, quotient = a div b; b must not be 0.
void BigNumDivMod(const CBigNum& a, const CBigNum& b, CBigNum* remainder, CBigNum* quotient);
// this = a mod b, for a divisor whose top bit is set.
void BigNumMod(CBigNum* instance, const CBigNum& a, const CBigNum& b);
// this = base ^ exponent mod modulus (modulus not 0).
void BigNumPowMod(CBigNum* instance, const CBigNum& base, const CBigNum& exponent, const CBigNum& modulus);
// this = ones in bits first .. first + count - 1 (0 for count 0).
void BigNumSetBitRange(CBigNum* instance, uint32_t first, uint32_t count);
// this = a number of at most bits bits generated from seed (bits at most
// 8 * BIGNUM_MAX_BYTES, fatal beyond); the seed advances so a following call continues
// the sequence.
void BigNumFromSeed(CBigNum* instance, uint32_t bits, CBigNum* seed);

// Storage operations.
// Sets the word count, growing by the array growth rule; new words are uninitialised.
void BigNumSetCount(CBigNum* instance, uint32_t count);
// Lowers the count.
void BigNumTruncate(CBigNum* instance, uint32_t count);
// Lowers the count to count, then drops the top zero words.
void BigNumTrim(CBigNum* instance, uint32_t count);
// Checked access to word index.
uint32_t* BigNumAt(CBigNum* instance, uint32_t index);
const uint32_t* BigNumAtConst(const CBigNum& instance, uint32_t index);
