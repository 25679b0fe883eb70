// Byte-block operations shared by every module. Global object allocation (operator new and
// delete) is routed into the tagged heap by Mem.cpp, so objects are counted like every other
// block and running out of memory ends in the heap's handling instead of an exception.
#pragma once

#include <cstddef>
#include <cstring>

// 0 when equal, else -1 or 1 by the first differing byte (unsigned).
int MemCmp(const void* a, const void* b, size_t bytes);

// Copies bytes; the blocks must not overlap (callers that may overlap check it).
inline void MemCopy(void* dest, const void* source, size_t bytes) {
    if (bytes)
        std::memcpy(dest, source, bytes);
}

// Fills bytes with the low byte of value.
inline void MemSet(void* dest, int value, size_t bytes) {
    if (bytes)
        std::memset(dest, static_cast<unsigned char>(value), bytes);
}

// Fills bytes with 0.
inline void MemZero(void* dest, size_t bytes) {
    MemSet(dest, 0, bytes);
}
