// Bit input and output of the compressed format: a buffer of 32-bit little-endian
// words whose bits are taken most significant first. The reader never touches
// memory past the last whole word: beyond it every bit reads as 0, and it counts
// how far it went past, so a caller can tell a stream that ran out from one that
// ended where its data did. Internal to Base/Compress.
#pragma once

#include "Base/Os/Assert.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace ICmp {

static_assert(std::endian::native == std::endian::little);

inline uint32_t LoadWord(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

inline void StoreWord(uint8_t* p, uint32_t word) {
    std::memcpy(p, &word, 4);
}

// The reader's whole state is the bit position, so a decoding loop that copies
// the reader into a local keeps it in a register: output stores cannot alias it.
class CBitReader {
public:
    // Reads the whole words of bytes at data; a trailing partial word is ignored.
    CBitReader(const void* data, uint32_t bytes) : m_data(static_cast<const uint8_t*>(data)), m_words(bytes / 4) {}

    // The next 32 bits of the stream, most significant first, without consuming them.
    uint32_t Peek32() const {
        const uint64_t index = m_pos >> 5;
        uint64_t pair;  // words index and index + 1, the first in the top half
        if (index + 1 < m_words) [[likely]] {
            uint64_t both;
            std::memcpy(&both, m_data + 4 * index, 8);
            pair = std::rotl(both, 32);
        } else {
            pair = index < m_words ? uint64_t{LoadWord(m_data + 4 * index)} << 32 : 0;
        }
        return static_cast<uint32_t>((pair << (m_pos & 31)) >> 32);
    }

    // Drops n (at most 32) bits.
    void Consume(uint32_t bitCount) { m_pos += bitCount; }

    uint64_t Pos() const { return m_pos; }
    void SetPos(uint64_t pos) { m_pos = pos; }

    // Reads an n-bit (0..31) field, most significant bit first.
    uint32_t Read(uint32_t bitCount) {
        // A field is taken from the register's top word (m_rackData0 in the failure text), so it is below 32 bits.
        ASSERTMSG(bitCount < 32, "bitCount < 8 * sizeof(m_rackData0)");
        uint32_t value = static_cast<uint32_t>((uint64_t{Peek32()} << bitCount) >> 32);
        Consume(bitCount);
        return value;
    }

    // True once more bits were consumed than the whole words hold.
    bool Overrun() const { return m_pos > uint64_t{m_words} * 32; }

private:
    friend class CRackReader;

    const uint8_t* m_data;
    uint64_t m_words;
    uint64_t m_pos = 0;  // bits consumed; past the whole words every bit reads as 0
};

// The bit reader of a decoding loop's hot part: the next bits held in a register
// and refilled a word at a time without a branch, so the path from one code to the
// next is a shift and a table load. It only runs where at least RACK_MARGIN_WORDS
// whole words remain (Room()), so it never needs the end-of-data rules; the
// position-based reader takes over for the rest.
inline constexpr uint32_t RACK_MARGIN_WORDS = 6;

class CRackReader {
public:
    // Continues from reader's position; only when CanStart(reader).
    explicit CRackReader(const CBitReader& reader)
        : m_ptr(reader.m_data + 4 * (reader.m_pos >> 5)),
          m_start(reader.m_data),
          m_limit(reader.m_data + 4 * (reader.m_words - (RACK_MARGIN_WORDS - 2))) {
        uint64_t both;
        std::memcpy(&both, m_ptr, 8);
        m_rack = std::rotl(both, 32) << (reader.m_pos & 31);
        m_bits = 64 - static_cast<uint32_t>(reader.m_pos & 31);
        m_ptr += 8;
    }

    static bool CanStart(const CBitReader& reader) {
        return (reader.m_pos >> 5) + RACK_MARGIN_WORDS <= reader.m_words;
    }

    // Four more fields of up to 31 bits can be read.
    bool Room() const { return m_ptr <= m_limit; }

    // The position to hand back to the reader this one continued.
    uint64_t Pos() const { return static_cast<uint64_t>(m_ptr - m_start) * 8 - m_bits; }

    uint32_t Peek32() const { return static_cast<uint32_t>(m_rack >> 32); }

    // Drops n (below 32) bits and tops the register up to at least 32 again.
    // Returns the next 32 bits as they stood before the top-up: at least 33 bits
    // are loaded before every call, so after dropping at most 23 their top 10 are
    // already right, and a decoder can index its next table without waiting for
    // the refill.
    uint32_t Consume(uint32_t bitCount) {
        m_rack <<= bitCount;
        const uint32_t early = static_cast<uint32_t>(m_rack >> 32);
        m_bits -= bitCount;
        // The word is loaded either way and taken by masks, not a branch: whether a
        // refill is due is as unpredictable as the codes.
        uint64_t word = uint64_t{LoadWord(m_ptr)} << ((32 - m_bits) & 63);
        uint32_t take = (m_bits - 33) >> 31;  // m_bits <= 32
        m_rack |= word & (0 - uint64_t{take});
        m_ptr += take << 2;
        m_bits += take << 5;
        return early;
    }

    uint32_t Read(uint32_t bitCount) {
        ASSERTMSG(bitCount < 32, "bitCount < 8 * sizeof(m_rackData0)");
        uint32_t value = static_cast<uint32_t>((uint64_t{Peek32()} << bitCount) >> 32);
        Consume(bitCount);
        return value;
    }

private:
    uint64_t m_rack;  // the next bit at bit 63; m_bits (32..64) of them are valid
    uint32_t m_bits;
    const uint8_t* m_ptr;    // the next word to load
    const uint8_t* m_start;
    const uint8_t* m_limit;  // the last m_ptr at which Room() holds
};

class CBitWriter {
public:
    // Writes whole words into bytes at data (rounded down to a multiple of 4); words
    // beyond that room are dropped and Overflowed() turns true.
    CBitWriter(void* data, uint32_t bytes)
        : m_start(static_cast<uint8_t*>(data)),
          m_ptr(m_start),
          m_end(m_start + (bytes & ~3u)) {}

    // Appends the low bitCount (below 32) bits of value, most significant first.
    void Write(uint32_t value, uint32_t bitCount) {
        ASSERT(bitCount < 32);
        if (!bitCount)
            return;
        m_acc |= static_cast<uint64_t>(value & ((1u << bitCount) - 1)) << (64 - m_accBits - bitCount);
        m_accBits += bitCount;
        if (m_accBits >= 32) {
            PutWord(static_cast<uint32_t>(m_acc >> 32));
            m_acc <<= 32;
            m_accBits -= 32;
        }
    }

    // Stores the partly filled word, if any and if there is room.
    void Flush() {
        if (m_accBits) {
            PutWord(static_cast<uint32_t>(m_acc >> 32));
            m_acc = 0;
            m_accBits = 0;
        }
    }

    bool Overflowed() const { return m_overflow; }
    // Bytes stored so far (a multiple of 4).
    uint32_t BytesWritten() const { return static_cast<uint32_t>(m_ptr - m_start); }

private:
    void PutWord(uint32_t word) {
        if (m_ptr < m_end) {
            StoreWord(m_ptr, word);
            m_ptr += 4;
        } else {
            m_overflow = true;
        }
    }

    uint64_t m_acc = 0;  // pending bits, the first at bit 63
    uint32_t m_accBits = 0;
    bool m_overflow = false;
    uint8_t* m_start;
    uint8_t* m_ptr;
    uint8_t* m_end;
};

}  // namespace ICmp
