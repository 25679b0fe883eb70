// Turns fuzz bytes into the text the parsers take: UTF-16 units from byte pairs
// (little-endian), cut at the first zero so the text is always terminated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<char16_t> FuzzWideText(const uint8_t* data, size_t size) {
    std::vector<char16_t> text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t ch = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (!ch)
            break;
        text.push_back(ch);
    }
    text.push_back(0);
    return text;
}
