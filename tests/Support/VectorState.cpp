#include "Support/VectorState.h"

#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>

bool VectorStateReadable() {
    unsigned a, b, c, d;
    // The OS saves the extended state (OSXSAVE), and XGETBV takes ECX = 1.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27)))
        return false;
    return __get_cpuid_count(0xD, 1, &a, &b, &c, &d) && (a & (1u << 2));
}

bool VectorUpperHalvesInUse() {
    if (!VectorStateReadable())
        return false;
    uint32_t low, high;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    // Bit 2: the upper 128 bits of ymm0-15; bit 6: the upper 256 bits of zmm0-15.
    return (low & ((1u << 2) | (1u << 6))) != 0;
}
#else
bool VectorStateReadable() {
    return false;
}
bool VectorUpperHalvesInUse() {
    return false;
}
#endif
