#include "Base/Rtl/Cpu.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

std::atomic<uint32_t> s_limit{~0u};

uint32_t Detect() {
    uint32_t features = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return 0;
    if (__builtin_cpu_supports("sse"))
        features |= CPU_SSE;
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19), clmul = c & (1u << 1), osxsave = c & (1u << 27);
    const uint32_t c1 = c;
    if (clmul && sse41)
        features |= CPU_CLMUL;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return features;
    if ((b & (1u << 29)) && ssse3 && sse41)
        features |= CPU_SHA;
    if ((b & (1u << 8)) && (b & (1u << 19)))  // BMI2 and ADX: general registers only, no OS state
        features |= CPU_MULX_ADX;
    uint32_t xcr0 = 0;
    if (osxsave) {
        uint32_t hi;
        __asm__("xgetbv" : "=a"(xcr0), "=d"(hi) : "c"(0));
    }
    // AVX2 needs AVX and the OS saving both SSE and AVX state.
    if ((b & (1u << 5)) && (c1 & (1u << 28)) && (xcr0 & 0x6) == 0x6)
        features |= CPU_AVX2;
    const bool avx512 = (b & (1u << 16)) && (b & (1u << 31));  // F and VL
    const bool vclmul = c & (1u << 10);
    if (osxsave && avx512 && vclmul && (features & CPU_CLMUL)) {
        // The OS must save the vector state: SSE, AVX, opmask and both upper halves of the ZMM registers.
        if ((xcr0 & 0xE6) == 0xE6)
            features |= CPU_CLMUL_WIDE;
    }
#endif
    return features;
}

}  // namespace

uint32_t CpuFeatures() {
    static const uint32_t s_present = Detect();
    return s_present & s_limit.load(std::memory_order_relaxed);
}

uint32_t CpuLimitFeatures(uint32_t mask) {
    return s_limit.exchange(mask, std::memory_order_relaxed);
}
