// Builds compressed streams bit by bit, so tests can reach decoder paths that the
// compressor never writes.
#pragma once

#include "Base/Compress/CmpHuff.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

class CmpTestStream {
public:
    // Appends an n-bit field, most significant bit first.
    CmpTestStream& Bits(uint32_t value, uint32_t n) {
        for (uint32_t i = n; i-- > 0;) {
            if (m_bitCount % 32 == 0)
                m_words.push_back(0);
            if ((value >> i) & 1)
                m_words.back() |= 1u << (31 - m_bitCount % 32);
            ++m_bitCount;
        }
        return *this;
    }

    // A pair byte of a code table: length, run of 1-8 symbols.
    CmpTestStream& Pair(uint32_t length, uint32_t run) {
        uint32_t pair = length | (run - 1) << 5;
        return Bits(ICmp::PAIR_CODES[pair], ICmp::PAIR_LENGTHS[pair]);
    }

    // A code table giving the listed symbols their lengths, all others none, with n
    // one more than the highest listed symbol (or as given); remembers the codes for Sym.
    CmpTestStream& Table(int id, const std::map<uint32_t, uint32_t>& symbolLengths, int n = -1) {
        uint32_t count = n >= 0 ? static_cast<uint32_t>(n) : symbolLengths.empty() ? 0 : symbolLengths.rbegin()->first + 1;
        std::vector<uint8_t> lengths(count, 0);
        for (auto [symbol, length] : symbolLengths)
            lengths[symbol] = static_cast<uint8_t>(length);
        Bits(count, 16);
        for (uint32_t s = count; s > 0;) {
            uint32_t run = 1;
            while (run < 8 && run < s && lengths[s - 1 - run] == lengths[s - 1])
                ++run;
            Pair(lengths[s - 1], run);
            s -= run;
        }
        std::vector<uint32_t> codes(count);
        ICmp::HuffAssignCodes(lengths.data(), count, codes.data());
        m_tables[id] = {lengths, codes};
        return *this;
    }

    // The code of symbol in a table written before.
    CmpTestStream& Sym(int id, uint32_t symbol) {
        const auto& t = m_tables.at(id);
        return Bits(t.codes.at(symbol), t.lengths.at(symbol));
    }

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> bytes(m_words.size() * 4);
        if (!bytes.empty())
            std::memcpy(bytes.data(), m_words.data(), bytes.size());
        return bytes;
    }

private:
    struct Codes {
        std::vector<uint8_t> lengths;
        std::vector<uint32_t> codes;
    };
    std::vector<uint32_t> m_words;
    uint32_t m_bitCount = 0;
    std::map<int, Codes> m_tables;
};
