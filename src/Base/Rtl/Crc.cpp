#include "Base/Rtl/Crc.h"

#include "Base/Os/Assert.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320;
constexpr unsigned SLICES = 16;

using CrcTables = std::array<std::array<uint32_t, 256>, SLICES>;

// Table s gives the effect of a byte followed by s zero bytes, so sixteen bytes
// fold into the register with sixteen independent lookups per pass.
constexpr CrcTables MakeTables() {
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ POLYNOMIAL : c >> 1;
        tables[0][i] = c;
    }
    for (unsigned s = 1; s < SLICES; ++s) {
        for (uint32_t i = 0; i < 256; ++i)
            tables[s][i] = (tables[s - 1][i] >> 8) ^ tables[0][tables[s - 1][i] & 0xFF];
    }
    return tables;
}

constexpr CrcTables s_tables = MakeTables();
static_assert(s_tables[0][1] == 0x77073096);
static_assert(s_tables[0][255] == 0x2D02EF8D);

// The eight-byte step reads words in memory order as little-endian values.
static_assert(std::endian::native == std::endian::little);

}  // namespace

uint32_t CrcCompute(uint32_t crc, const void* data, size_t bytes) {
    ASSERT(data || !bytes);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;

    while (bytes >= SLICES) {
        // Little-endian loads: the low byte of each word is the earlier byte.
        uint32_t w0, w1, w2, w3;
        std::memcpy(&w0, p, 4);
        std::memcpy(&w1, p + 4, 4);
        std::memcpy(&w2, p + 8, 4);
        std::memcpy(&w3, p + 12, 4);
        w0 ^= c;
        c = s_tables[15][w0 & 0xFF] ^ s_tables[14][(w0 >> 8) & 0xFF] ^ s_tables[13][(w0 >> 16) & 0xFF] ^
            s_tables[12][w0 >> 24] ^ s_tables[11][w1 & 0xFF] ^ s_tables[10][(w1 >> 8) & 0xFF] ^
            s_tables[9][(w1 >> 16) & 0xFF] ^ s_tables[8][w1 >> 24] ^ s_tables[7][w2 & 0xFF] ^
            s_tables[6][(w2 >> 8) & 0xFF] ^ s_tables[5][(w2 >> 16) & 0xFF] ^ s_tables[4][w2 >> 24] ^
            s_tables[3][w3 & 0xFF] ^ s_tables[2][(w3 >> 8) & 0xFF] ^ s_tables[1][(w3 >> 16) & 0xFF] ^
            s_tables[0][w3 >> 24];
        p += SLICES;
        bytes -= SLICES;
    }
    while (bytes--)
        c = (c >> 8) ^ s_tables[0][(c ^ *p++) & 0xFF];
    return ~c;
}
