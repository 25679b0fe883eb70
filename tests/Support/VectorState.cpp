#include "Support/VectorState.h"

#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>

namespace {

// Bit 2: the upper 128 bits of ymm0-15; bit 6: the upper 256 bits of zmm0-15.
constexpr uint32_t UPPER_HALVES = (1u << 2) | (1u << 6);

uint32_t ComponentsInUse() {
    uint32_t low, high;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return low;
}

uint64_t EnabledComponents() {
    uint32_t low, high;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t{high} << 32) | low;
}

[[gnu::target("avx")]] void ZeroUpperHalves() {
    _mm256_zeroupper();
}

}  // namespace

bool VectorStateReadable() {
    unsigned a, b, c, d;
    // AVX with its state saved by the OS (OSXSAVE, XCR0 bits 1 and 2), and XGETBV takes ECX = 1.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27)) || !(c & (1u << 28)))
        return false;
    if ((EnabledComponents() & 6) != 6)
        return false;
    if (!__get_cpuid_count(0xD, 1, &a, &b, &c, &d) || !(a & (1u << 2)))
        return false;
    // A processor may report a state in use that is in fact clear: only one that reports the
    // cleared halves as clear tells the two apart.
    ZeroUpperHalves();
    return (ComponentsInUse() & UPPER_HALVES) == 0;
}

bool VectorUpperHalvesInUse() {
    return (ComponentsInUse() & UPPER_HALVES) != 0;
}
#else
bool VectorStateReadable() {
    return false;
}
bool VectorUpperHalvesInUse() {
    return false;
}
#endif
