#include "Base/Rtl/Mem.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"

#include <cstdint>
#include <new>

int MemCmp(const void* a, const void* b, size_t bytes) {
    auto pa = static_cast<const uint8_t*>(a);
    auto pb = static_cast<const uint8_t*>(b);
    // Equal words are skipped whole; the bytes of the first unequal word (or the tail) then
    // decide in address order, so the result depends only on the first differing byte.
    while (bytes >= 4) {
        uint32_t wa, wb;
        std::memcpy(&wa, pa, 4);
        std::memcpy(&wb, pb, 4);
        if (wa != wb)
            break;
        pa += 4;
        pb += 4;
        bytes -= 4;
    }
    size_t left = bytes < 4 ? bytes : 4;
    for (size_t i = 0; i < left; ++i) {
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? -1 : 1;
    }
    return 0;
}

// Global object allocation goes to the tagged heap. Over-aligned forms stay with the
// runtime library, which pairs them with its own release.
void* operator new(size_t bytes) {
    return MemAlloc(bytes, 0, __FILE__, __LINE__);
}
void* operator new[](size_t bytes) {
    return MemAlloc(bytes, 0, __FILE__, __LINE__);
}
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    return MemAlloc(bytes, 0, __FILE__, __LINE__);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
    return MemAlloc(bytes, 0, __FILE__, __LINE__);
}
void operator delete(void* block) noexcept {
    MemFree(block);
}
void operator delete[](void* block) noexcept {
    MemFree(block);
}
void operator delete(void* block, size_t) noexcept {
    MemFree(block);
}
void operator delete[](void* block, size_t) noexcept {
    MemFree(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    MemFree(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    MemFree(block);
}
