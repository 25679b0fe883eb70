// The Dependencies chunk of a map file: the files a data chunk depends on, as
// zero-terminated UTF-16 names (archive file references or plain paths) after a
// signature and version. In memory the names form a packed list: the strings one after
// the other, closed by an empty string.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t MAP_PATH_SIGNATURE = 0x29939830;
constexpr uint32_t MAP_PATH_SIGNATURE_OLD = 0x76981124;  // still read, never written
constexpr uint8_t MAP_PATH_VERSION = 1;
constexpr uint32_t MAP_PATH_HEADER_BYTES = 5;
constexpr uint32_t MAP_PATH_NAME_MAX = 259;  // characters, terminator excluded

// Appends the chunk's names to the list (without the closing empty string); false with
// a log line, and the list as it was, when the chunk is bad.
bool MapPathRead(uint32_t dataLength, const void* data, TArray<char16_t>* filenames);
// Writes a packed name list as a Dependencies chunk.
void MapPathWrite(const char16_t* filenames, TArray<uint8_t>* buffer);
