// Little-endian fields of image files, read and written byte by byte (files need not be
// aligned), shared by the image file readers and writers.
#pragma once

#include <cstdint>

inline uint32_t ImgGet16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8);
}
inline uint32_t ImgGet32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
inline void ImgPut16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void ImgPut32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
