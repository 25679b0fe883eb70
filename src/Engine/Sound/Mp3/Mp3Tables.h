// The MP3 decoder's constant tables: the Huffman codes of layer III, the scale-factor
// bands of the nine sampling rates and the synthesis window, as the MPEG audio standards
// give them. Only the decoder's own modules use them; formulas are computed at start.
#pragma once

#include <cstdint>

// One Huffman code table: codes and code lengths of every value pair (x * size + y),
// or of every count1 quadruple (v << 3 | w << 2 | x << 1 | y).
struct Mp3HuffCodes {
    uint32_t size;  // values per dimension (pairs), 0 for a table without codes
    const uint16_t* codes;
    const uint8_t* lengths;
};

// The 32 big-value tables by table number: which code table and how many linbits.
struct Mp3BigValueTable {
    int32_t codeTable;  // index into Mp3HuffTables(), -1 for none (table 0 decodes zeros)
    uint32_t linbits;
    bool hasCodes;      // false for tables 4 and 14
};

inline constexpr uint32_t MP3_HUFF_CODE_TABLES = 16;  // 15 pair tables and count1 table A
inline constexpr uint32_t MP3_HUFF_COUNT1_A = 15;

const Mp3HuffCodes* Mp3HuffTables();
const Mp3BigValueTable* Mp3BigValueTables();

// Scale-factor band starts of a sampling-rate index (0-2 MPEG-1, 3-5 MPEG-2, 6-8 MPEG-2.5).
struct Mp3BandTable {
    uint16_t longStart[23];
    uint16_t shortStart[14];
};
const Mp3BandTable* Mp3Bands(uint32_t rateIndex);

// The first 257 coefficients of the synthesis window in units of 2^-16; the rest follow
// from the window's symmetry.
const int32_t* Mp3WindowHalf();
