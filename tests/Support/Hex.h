// Hexadecimal text for test vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Lower-case hex of bytes, in memory order.
std::string HexOf(const uint8_t* data, size_t bytes);
// The bytes that pairs of hex digits name, in text order.
std::vector<uint8_t> BytesFromHex(const char* hex);
