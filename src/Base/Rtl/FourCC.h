// Four-character keys: type tags of handles, chunk ids and the like.
// The first character lands in the highest byte, so FourCC("file") is
// 0x66696C65 and a shorter key such as FourCC("cmd") has zero top bytes; this
// is the value a multi-character literal has with the original's compiler.
#pragma once

#include <cstddef>
#include <cstdint>

// The 32-bit key of a literal of one to four characters.
template <size_t N>
constexpr uint32_t FourCC(const char (&text)[N]) {
    static_assert(N >= 2 && N <= 5, "a key has one to four characters");
    uint32_t key = 0;
    for (size_t i = 0; i + 1 < N; ++i)
        key = (key << 8) | static_cast<uint8_t>(text[i]);
    return key;
}
