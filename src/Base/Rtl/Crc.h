// CRC-32 as ISO-HDLC and zlib define it (reflected polynomial 0xEDB88320, initial
// value and final XOR all ones). The archive stores these checksums, so they must
// match any conforming implementation bit for bit. Calls chain: pass the result of
// the previous call to continue over following data, or 0 to start.
#pragma once

#include <cstddef>
#include <cstdint>

// Checksum of bytes at data continued from crc (0 to start); data may be null only with 0 bytes.
uint32_t CrcCompute(uint32_t crc, const void* data, size_t bytes);
