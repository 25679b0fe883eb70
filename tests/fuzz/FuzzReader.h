// Reads a fuzz input front to back: bytes and little-endian words, zeros once it is used up,
// so that a target's steps never read past the input.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzReader {
    const uint8_t* data;
    size_t size;
    bool More() const { return size != 0; }
    uint8_t Byte() {
        if (!size)
            return 0;
        --size;
        return *data++;
    }
    uint16_t Word16() {
        const uint16_t b0 = Byte(), b1 = Byte();
        return static_cast<uint16_t>(b0 | b1 << 8);
    }
    uint32_t Word() {
        const uint32_t b0 = Byte(), b1 = Byte(), b2 = Byte(), b3 = Byte();
        return b0 | b1 << 8 | b2 << 16 | b3 << 24;
    }
    void Fill(void* out, size_t bytes) {
        auto* p = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < bytes; ++i)
            p[i] = Byte();
    }
};
