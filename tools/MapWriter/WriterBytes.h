// Little-endian fields appended to a byte vector, shared by the map chunk writers.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

inline void U8(std::vector<uint8_t>& out, uint8_t value) {
    out.push_back(value);
}
inline void U16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
inline void U32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}
inline void F32(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    U32(out, bits);
}
