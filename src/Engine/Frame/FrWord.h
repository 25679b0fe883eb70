// A word carried in a frame message's data or result pointer, as the controls' messages
// and notifications pass their small values, and the word read back from one.
#pragma once

#include <cstdint>

// The value as a message's data pointer.
inline void* FrameWord(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
// The 32-bit word a message's data pointer carries.
inline uint32_t FrameWordOf(const void* data) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
}
