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

class CBitReader {
public:
    // Reads the whole words of bytes at data; a trailing partial word is ignored.
    CBitReader(const void* data, uint32_t bytes)
        : m_ptr(static_cast<const uint8_t*>(data)),
          m_end(m_ptr + (bytes & ~3u)) {
        Refill();
        Refill();
    }

    // The next 32 bits of the stream, most significant first, without consuming them.
    uint32_t Peek32() const { return static_cast<uint32_t>(m_rack >> 32); }

    // Drops n (below 32) bits. Keeps at least 32 bits loaded behind the read position.
    void Consume(uint32_t bitCount) {
        m_rack <<= bitCount;
        m_rackBits -= bitCount;
        if (m_rackBits < 32)
            Refill();
    }

    // Reads an n-bit (0..31) field, most significant bit first.
    uint32_t Read(uint32_t bitCount) {
        // A field is taken from the register's top word (m_rackData0 in the failure text), so it is below 32 bits.
        ASSERTMSG(bitCount < 32, "bitCount < 8 * sizeof(m_rackData0)");
        uint32_t value = static_cast<uint32_t>((m_rack >> 32) >> (32 - bitCount));
        Consume(bitCount);
        return value;
    }

    // True once more bits were consumed than the whole words hold.
    bool Overrun() const { return m_padWords * 32 > m_rackBits; }

private:
    void Refill() {
        uint64_t word = 0;
        if (m_ptr < m_end) {
            word = LoadWord(m_ptr);
            m_ptr += 4;
        } else {
            ++m_padWords;
        }
        m_rack |= word << (32 - m_rackBits);
        m_rackBits += 32;
    }

    // Register of loaded bits, the next one at bit 63; m_rackBits of them are valid.
    uint64_t m_rack = 0;
    uint32_t m_rackBits = 0;
    uint64_t m_padWords = 0;  // zero words supplied after the data ended
    const uint8_t* m_ptr;
    const uint8_t* m_end;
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
