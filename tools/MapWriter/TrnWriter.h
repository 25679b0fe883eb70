// Writes the terrain's compressed height streams for tests, fuzzing and benchmarks: the
// forward sum and difference transform, Huffman code lengths of the detail symbols and
// their canonical codes, laid out bit by bit from the stream format, independently of
// the client's reader.
#pragma once

#include <cstdint>
#include <vector>

// Most-significant-first bit packing into a byte vector.
class TrnWriterBits {
public:
    void Put(uint32_t bits, uint32_t value);
    // Pads with zeros to the next byte boundary.
    void Align();
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_used = 8;  // bits used in the last byte
};

// The 16 coefficients of a 4 × 4 block of heights (row-major), and the heights the
// decoder gives back from them; whole heights whose sums and differences do not halve
// evenly come back rounded.
void TrnWriterBlockForward(const int32_t heights[16], int32_t coefficients[16]);
void TrnWriterBlockInverse(const int32_t coefficients[16], int32_t heights[16]);

// Encodes chunks of 32 × 32 heights (each chunk row-major, chunks one after another) into a
// height stream; *decoded (when given) receives the heights the stream decodes to.
std::vector<uint8_t> TrnWriterEncodeHeights(uint32_t chunks, const float* heights, std::vector<float>* decoded);
