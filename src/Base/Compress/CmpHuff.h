// Code tables of the compressed format: the length and distance code tables, the
// fixed pair code that transmits code lengths, the building of code lengths from
// symbol counts, and the decoding tables. Codes follow one rule everywhere: going
// up from the shortest length, each length's symbols in increasing order take the
// codes c, c - 1, ... and the next length starts at (c after the last code) * 2 + 1,
// so the shortest codes take the highest values and all codes together cover one
// contiguous range at the top of the code space. Internal to Base/Compress.
#pragma once

#include "Base/Compress/CmpIo.h"

#include <array>
#include <cstdint>

namespace ICmp {

inline constexpr uint32_t MAX_CODE_BITS = 31;
inline constexpr uint32_t MAIN_SYMBOLS_WINDOW = 285;  // 256 literals, 29 window copy lengths
inline constexpr uint32_t MAIN_SYMBOLS_DELTA = 314;   // plus 29 old-data copy lengths
inline constexpr uint32_t DIST_SYMBOLS = 32;          // 30 in use
inline constexpr uint32_t DIST_SYMBOLS_USED = 30;
inline constexpr uint32_t OLD_SYMBOLS = 124;          // 62 magnitude codes times two signs
inline constexpr uint32_t PAIR_SYMBOLS = 256;
inline constexpr uint32_t MAX_SYMBOLS = MAIN_SYMBOLS_DELTA;
inline constexpr uint32_t FIRST_LENGTH_SYMBOL = 256;
inline constexpr uint32_t FIRST_OLD_LENGTH_SYMBOL = 285;
inline constexpr uint32_t LENGTH_CODES = 29;
inline constexpr uint32_t MAX_LENGTH_ABOVE_MIN = 255;
inline constexpr uint32_t MAGNITUDE_CODES = 62;

// Length code k: length = minimum + LENGTH_BASE[k] + an extra field of LENGTH_EXTRA[k] bits.
inline constexpr std::array<uint16_t, LENGTH_CODES> LENGTH_BASE = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 255};
inline constexpr std::array<uint8_t, LENGTH_CODES> LENGTH_EXTRA = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Magnitude code c (window distance - 1, or an old-data offset's magnitude):
// value = DIST_BASE[c] + an extra field of DIST_EXTRA[c] bits.
inline constexpr std::array<uint32_t, MAGNITUDE_CODES> DIST_BASE = [] {
    std::array<uint32_t, MAGNITUDE_CODES> base{};
    for (uint32_t c = 0; c < MAGNITUDE_CODES; ++c)
        base[c] = c < 4 ? c : (2 + (c & 1)) << (c / 2 - 1);
    return base;
}();
inline constexpr std::array<uint8_t, MAGNITUDE_CODES> DIST_EXTRA = [] {
    std::array<uint8_t, MAGNITUDE_CODES> extra{};
    for (uint32_t c = 0; c < MAGNITUDE_CODES; ++c)
        extra[c] = static_cast<uint8_t>(c < 4 ? 0 : c / 2 - 1);
    return extra;
}();
static_assert(DIST_BASE[29] == 24576 && DIST_EXTRA[29] == 13);
static_assert(DIST_BASE[61] == 3u << 29 && DIST_EXTRA[61] == 29);

// Length code of a length above the minimum (0..255); 255 takes its own code.
inline constexpr std::array<uint8_t, 256> LENGTH_CODE = [] {
    std::array<uint8_t, 256> code{};
    for (uint32_t k = 0; k < LENGTH_CODES; ++k) {
        for (uint32_t v = LENGTH_BASE[k]; v < LENGTH_BASE[k] + (1u << LENGTH_EXTRA[k]) && v < 256; ++v)
            code[v] = static_cast<uint8_t>(k);
    }
    return code;
}();
static_assert(LENGTH_CODE[254] == 27 && LENGTH_CODE[255] == 28);

// Magnitude code of a value below 2^31.
constexpr uint32_t MagnitudeCode(uint32_t value) {
    if (value < 4)
        return value;
    uint32_t top = static_cast<uint32_t>(std::bit_width(value)) - 1;
    return 2 * top + ((value >> (top - 1)) & 1);
}
static_assert(MagnitudeCode(4) == 4 && MagnitudeCode(6) == 5 && MagnitudeCode(32767) == 29);

// Codes for lengths[0..n) by the assignment rule; false when the lengths do not fit.
constexpr bool HuffAssignCodes(const uint8_t* lengths, uint32_t n, uint32_t* codes) {
    uint32_t count[MAX_CODE_BITS + 1] = {};
    for (uint32_t s = 0; s < n; ++s)
        ++count[lengths[s]];
    // next[L]: the code the next symbol of length L takes.
    int64_t next[MAX_CODE_BITS + 1] = {};
    int64_t c = 0;
    for (uint32_t len = 1; len <= MAX_CODE_BITS; ++len) {
        c = c * 2 + 1;
        if (count[len] > c + 1)
            return false;
        next[len] = c;
        c -= count[len];
    }
    for (uint32_t s = 0; s < n; ++s)
        codes[s] = lengths[s] ? static_cast<uint32_t>(next[lengths[s]]--) : 0;
    return true;
}

// The fixed code of the pair bytes (length in bits 0-4, run - 1 in bits 5-7).
inline constexpr std::array<uint8_t, PAIR_SYMBOLS> PAIR_LENGTHS = [] {
    std::array<uint8_t, PAIR_SYMBOLS> len{};
    for (auto& l : len)
        l = 16;
    struct Group {
        uint8_t bits;
        uint8_t bytes[16];
        uint8_t count;
    };
    constexpr Group groups[] = {
        {3, {0x08, 0x09, 0x0A}, 3},
        {4, {0x00, 0x07, 0x0B, 0x0C}, 4},
        {5, {0x06, 0x29, 0x2A, 0xE0}, 4},
        {6, {0x04, 0x05, 0x20, 0x28, 0x2B, 0x2C, 0x40, 0x4A}, 8},
        {7, {0x03, 0x0D, 0x25, 0x26, 0x27, 0x48, 0x49}, 7},
        {8, {0x24, 0x47, 0x4B, 0x4C, 0x69, 0x6A}, 6},
        {9, {0x23, 0x46, 0x60, 0x63, 0x67, 0x68, 0x88, 0x89, 0xA0, 0xE8}, 10},
        {10, {0x01, 0x02, 0x2D, 0x43, 0x44, 0x45, 0x65, 0x66, 0x80, 0x87, 0x8A, 0xA8, 0xA9, 0xC0, 0xC9, 0xE9}, 16},
        {11, {0x0E, 0x4D, 0x64, 0x6B, 0x6C, 0x84, 0x85, 0x8B, 0xA4, 0xA5, 0xAA, 0xC8, 0xE5}, 13},
        {12, {0x83, 0x86, 0xA6, 0xA7, 0xC7, 0xCA, 0xE7}, 7},
        {13, {0x22, 0x2E, 0x8C, 0xC4, 0xE4, 0xE6}, 6},
        {14, {0x4E, 0x6D, 0xC6, 0xEC}, 4},
        {15, {0x0F, 0x10, 0x11, 0x8D, 0xAB, 0xAC, 0xCC, 0xEA}, 8},
    };
    for (const Group& g : groups) {
        for (uint32_t i = 0; i < g.count; ++i)
            len[g.bytes[i]] = g.bits;
    }
    return len;
}();

inline constexpr std::array<uint32_t, PAIR_SYMBOLS> PAIR_CODES = [] {
    std::array<uint32_t, PAIR_SYMBOLS> codes{};
    if (!HuffAssignCodes(PAIR_LENGTHS.data(), PAIR_SYMBOLS, codes.data()))
        throw "pair code lengths do not fit";
    return codes;
}();
// The pair code is complete: its lengths fill the code space exactly.
static_assert([] {
    uint64_t kraft = 0;
    for (uint8_t len : PAIR_LENGTHS)
        kraft += uint64_t{1} << (16 - len);
    return kraft == uint64_t{1} << 16;
}());
static_assert(PAIR_CODES[0x08] == 0b111 && PAIR_CODES[0x0A] == 0b101 && PAIR_CODES[0x00] == 0b1001 &&
              PAIR_CODES[0x0C] == 0b0110 && PAIR_CODES[0xE0] == 0b01000 && PAIR_CODES[0xFF] == 0 &&
              PAIR_LENGTHS[0xFF] == 16);

// Decoding: a table indexed by the next LOOKUP_BITS bits answers every code of up
// to that length at once; longer codes go through one row per length, found by
// comparing the next 32 bits with each length's lowest code.
inline constexpr uint32_t LOOKUP_BITS = 10;
inline constexpr uint32_t ENTRY_LONG = 0x40;  // in an entry's length field: a longer code starts here
inline constexpr uint32_t ENTRY_BAD = 0x80;   // no code starts with these bits
inline constexpr uint32_t HUFF_BAD = 0xFFFFFFFF;

struct CHuffDecoder {
    struct Row {
        uint32_t aligned;   // the length's lowest code, shifted to the top of a word
        uint32_t position;  // index in m_symbols of the symbol of that code
        uint32_t bits;
    };
    uint32_t m_lookup[1u << LOOKUP_BITS] = {};  // symbol | length << 16
    Row m_rows[MAX_CODE_BITS - LOOKUP_BITS] = {};
    uint32_t m_rowCount = 0;
    uint16_t m_symbols[MAX_SYMBOLS] = {};  // long-code symbols by (length, symbol)
};

// Builds a decoder for code lengths lengths[0..n), applying the zero-bit rule (a
// table whose symbols all have length 0 sends symbol n - 1 in no bits). False when
// the lengths do not fit.
constexpr bool HuffBuildDecoder(CHuffDecoder* d, const uint8_t* lengths, uint32_t n) {
    uint32_t codes[MAX_SYMBOLS] = {};
    if (n > MAX_SYMBOLS || !HuffAssignCodes(lengths, n, codes))
        return false;
    uint32_t count[MAX_CODE_BITS + 1] = {};
    for (uint32_t s = 0; s < n; ++s)
        ++count[lengths[s]];
    d->m_rowCount = 0;

    if (count[0] == n) {
        // No codes: an empty table matches nothing, else the last symbol takes no bits.
        uint32_t entry = n ? (n - 1) : ENTRY_BAD << 16;
        for (uint32_t& e : d->m_lookup)
            e = entry;
        return true;
    }
    // The codes cover one range at the top of the code space: only the entries
    // below its start match no code.
    uint32_t covered = 1u << LOOKUP_BITS;
    for (uint32_t s = 0; s < n; ++s) {
        const uint32_t len = lengths[s];
        if (len) {
            const uint32_t first = len <= LOOKUP_BITS ? codes[s] << (LOOKUP_BITS - len) : codes[s] >> (len - LOOKUP_BITS);
            covered = first < covered ? first : covered;
        }
    }
    for (uint32_t i = 0; i < covered; ++i)
        d->m_lookup[i] = ENTRY_BAD << 16;

    // Long-code symbols ordered by length then symbol; a length's lowest code is its last symbol's.
    uint32_t start[MAX_CODE_BITS + 2] = {};
    for (uint32_t len = LOOKUP_BITS + 1; len <= MAX_CODE_BITS; ++len)
        start[len + 1] = start[len] + count[len];
    uint32_t fill[MAX_CODE_BITS + 2] = {};
    for (uint32_t len = 0; len <= MAX_CODE_BITS + 1; ++len)
        fill[len] = start[len];

    for (uint32_t s = 0; s < n; ++s) {
        uint32_t len = lengths[s];
        if (!len)
            continue;
        if (len <= LOOKUP_BITS) {
            uint32_t first = codes[s] << (LOOKUP_BITS - len);
            uint32_t last = first + (1u << (LOOKUP_BITS - len));
            for (uint32_t i = first; i < last; ++i)
                d->m_lookup[i] = s | len << 16;
        } else {
            d->m_lookup[codes[s] >> (len - LOOKUP_BITS)] = ENTRY_LONG << 16;
            d->m_symbols[fill[len]++] = static_cast<uint16_t>(s);
        }
    }
    for (uint32_t len = LOOKUP_BITS + 1; len <= MAX_CODE_BITS; ++len) {
        if (!count[len])
            continue;
        CHuffDecoder::Row& row = d->m_rows[d->m_rowCount++];
        row.position = start[len + 1] - 1;
        row.aligned = codes[d->m_symbols[row.position]] << (32 - len);
        row.bits = len;
    }
    return true;
}

// The next symbol, or HUFF_BAD when no code of the table matches the stream.
// Inline whole, long codes included, so a decoding loop keeps its reader in
// registers; Reader is CBitReader or CRackReader.
template <class Reader>
inline uint32_t HuffDecode(Reader& reader, const CHuffDecoder& d) {
    uint32_t next32 = reader.Peek32();
    uint32_t entry = d.m_lookup[next32 >> (32 - LOOKUP_BITS)];
    uint32_t bits = entry >> 16;
    if (bits <= LOOKUP_BITS) [[likely]] {
        reader.Consume(bits);
        return entry & 0xFFFF;
    }
    if (bits == ENTRY_LONG) {
        // Longer codes take lower values, and all codes form one range at the top of
        // the code space: the first length whose lowest code is not above the stream
        // holds the code.
        for (uint32_t i = 0; i < d.m_rowCount; ++i) {
            const CHuffDecoder::Row& row = d.m_rows[i];
            if (next32 >= row.aligned) {
                reader.Consume(row.bits);
                return d.m_symbols[row.position - ((next32 - row.aligned) >> (32 - row.bits))];
            }
        }
    }
    return HUFF_BAD;
}

// Reads one transmitted table of an alphabet of alphabetSize symbols into d.
// False for a table that is not valid: more symbols than the alphabet, a run past
// the symbols still to cover, or lengths that do not fit.
bool HuffReadTable(CBitReader& reader, CHuffDecoder* d, uint32_t alphabetSize);

// Code lengths for the counts freq[0..alphabetSize), at most 31 bits, the most
// frequent symbols shortest; returns n, one more than the last counted symbol. A
// single counted symbol gets length 0, which the decoder reads as a zero-bit code.
uint32_t HuffBuildLengths(const uint32_t* freq, uint32_t alphabetSize, uint8_t* lengths);

// Writes the table of lengths[0..n) as the decoder reads it.
void HuffWriteTable(CBitWriter& writer, const uint8_t* lengths, uint32_t n);

}  // namespace ICmp
