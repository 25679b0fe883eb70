// The processor's optional instruction sets that hot paths choose between at run
// time (carry-less multiplication for CRC-32, the SHA instructions, AVX2 for pixels
// and transforms, SSE for the MP3 synthesis window, MULX with the two-flag additions
// for big-number products). Detected once;
// every such path keeps a portable fallback giving the same results, and tests
// limit the features to run the fallbacks on the same vectors.
#pragma once

#include <cstdint>

enum CpuFeature : uint32_t {
    CPU_CLMUL = 1u << 0,       // PCLMULQDQ with SSE4.1
    CPU_CLMUL_WIDE = 1u << 1,  // VPCLMULQDQ on 512-bit registers (AVX-512F/VL, state saved by the OS)
    CPU_SHA = 1u << 2,         // SHA-1/SHA-256 instructions with SSSE3 and SSE4.1
    CPU_AVX2 = 1u << 3,        // AVX2 (with AVX, state saved by the OS)
    CPU_SSE = 1u << 4,         // SSE single-precision vectors
    CPU_MULX_ADX = 1u << 5,    // MULX (BMI2) with ADCX/ADOX (ADX)
};

// The features present and not limited away.
uint32_t CpuFeatures();
// Uses only the features in mask from now on (all of them: ~0u); returns the previous mask.
uint32_t CpuLimitFeatures(uint32_t mask);
