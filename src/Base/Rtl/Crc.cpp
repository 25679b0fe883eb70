#include "Base/Rtl/Crc.h"

#include "Base/Os/Assert.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320;
constexpr unsigned SLICES = 8;

using CrcTables = std::array<std::array<uint32_t, 256>, SLICES>;

// Table s gives the effect of a byte followed by s zero bytes, so eight bytes
// fold into the register with eight independent lookups per pass.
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
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= c;
        c = s_tables[7][lo & 0xFF] ^ s_tables[6][(lo >> 8) & 0xFF] ^ s_tables[5][(lo >> 16) & 0xFF] ^
            s_tables[4][lo >> 24] ^ s_tables[3][hi & 0xFF] ^ s_tables[2][(hi >> 8) & 0xFF] ^
            s_tables[1][(hi >> 16) & 0xFF] ^ s_tables[0][hi >> 24];
        p += SLICES;
        bytes -= SLICES;
    }
    while (bytes--)
        c = (c >> 8) ^ s_tables[0][(c ^ *p++) & 0xFF];
    return ~c;
}
