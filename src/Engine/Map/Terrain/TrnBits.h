// Bit streams and the canonical Huffman code of the terrain's compressed data.
// Bits run most significant first. The reader keeps a full 32-bit window and a 32-bit
// lookahead, so a peek is one shift; bits past the end read as zeros. The writer never
// stores past its end: bytes that do not fit are dropped. A stored code table is refused
// when its counts form no prefix code, its count width exceeds 30 bits or the input is too
// short for its symbols, so a decoder is only ever built from a consistent table.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

class CTrnBitReader {
public:
    // Reads [data, data + length).
    void Create(const uint8_t* data, uint32_t length);
    // The window's top n bits (0 ≤ n ≤ 32).
    uint32_t Peek(uint32_t n) const { return n ? m_window >> (32 - n) : 0; }
    // Drops n bits, 0 ≤ n < 32.
    void Skip(uint32_t n);
    // Peek then skip, 1 ≤ n < 32.
    uint32_t Read(uint32_t n);
    // Whether every input bit has been consumed.
    bool Exhausted() const { return m_windowBits == 0; }
    // Bits consumed so far.
    uint32_t BitsConsumed() const;
    // Input bits not consumed yet.
    uint32_t BitsLeft() const { return 8 * uint32_t(m_end - m_start) - BitsConsumed(); }
    // Moves to the next byte boundary.
    void Align();

private:
    const uint8_t* m_cursor = nullptr;
    const uint8_t* m_start = nullptr;
    const uint8_t* m_end = nullptr;
    uint32_t m_window = 0;
    uint32_t m_windowBits = 0;
    uint32_t m_lookahead = 0;
    uint32_t m_lookaheadBits = 0;
};

class CTrnBitWriter {
public:
    // Writes into [out, end).
    void Create(uint8_t* out, uint8_t* end);
    // Appends the n low bits of value, n < 32 and value < 2^n.
    void Write(uint32_t n, uint32_t value);
    // Stores the partly filled buffer's whole bytes, top first.
    void Flush();
    uint32_t Buffer() const { return m_buffer; }
    uint32_t FreeBits() const { return m_freeBits; }

private:
    void Store(uint32_t bytes);

    uint8_t* m_out = nullptr;
    uint8_t* m_end = nullptr;
    uint32_t m_buffer = 0;
    uint32_t m_freeBits = 32;
};

struct CTrnHuffTable {
    uint32_t alphabetSize = 0;
    uint32_t maxLength = 0;
    TArray<uint32_t> count;  // [0 .. maxLength]
    uint32_t total = 0;
    TArray<uint16_t> symbols;  // by code length, then code
};

struct CTrnHuffDecoder {
    const CTrnHuffTable* table = nullptr;
    TArray<uint32_t> codes;  // code of each symbol-list entry
    uint16_t fastSymbol[256] = {};
    uint8_t fastLength[256] = {};
    TArray<uint32_t> firstIndex;  // [1 .. maxLength]
    TArray<uint32_t> firstCode;
    TArray<uint32_t> lastCode;  // 0xFFFFFFFF for a length without codes
};

// An empty table for symbols below alphabetSize with codes of 1 .. maxLength bits.
void TrnHuffTableCreate(CTrnHuffTable* table, uint32_t alphabetSize, uint32_t maxLength);
// Reads a stored table whose count width field has headerBits bits; false when refused.
bool TrnHuffTableRead(CTrnHuffTable* table, CTrnBitReader* reader, uint32_t headerBits);
void TrnHuffTableFree(CTrnHuffTable* table);
// Builds the canonical codes and lookup tables of a table that was read successfully.
void TrnHuffDecoderBuild(CTrnHuffDecoder* decoder, const CTrnHuffTable* table);
// The next symbol; 0 when the bits match no code.
uint32_t TrnHuffDecode(const CTrnHuffDecoder* decoder, CTrnBitReader* reader);
void TrnHuffDecoderFree(CTrnHuffDecoder* decoder);
