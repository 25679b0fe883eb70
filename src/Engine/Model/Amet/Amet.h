// Effect blocks: an "AMET" file (the model effects file) read whole into memory with its
// header checked; what the blocks hold is read by the model effects.
#pragma once

#include <cstdint>

#include "Base/Rtl/Array.h"

// The block's first word ("AMET" read as a little-endian u32).
inline constexpr uint32_t AMET_SIGNATURE = 0x54454D41;

// Appends the file to *buffer; true with *data at the block when the header holds (more
// than 12 bytes, signature, version 1, a third word below the size).
bool AmetLoadFile(const char16_t* fileName, TArray<uint8_t>* buffer, const void** data);
