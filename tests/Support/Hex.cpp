/*
 * Turns bytes into hex digits, high half first, and back. A lone last digit is dropped, and
 * std::stoul throws on a pair it cannot read.
 */
#include "Support/Hex.h"

std::string HexOf(const uint8_t* data, size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::vector<uint8_t> BytesFromHex(const char* hex) {
    std::vector<uint8_t> out;
    for (; hex[0] && hex[1]; hex += 2)
        out.push_back(uint8_t(std::stoul(std::string(hex, 2), nullptr, 16)));
    return out;
}
