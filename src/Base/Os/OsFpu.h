// Floating-point precision control around code that expects single-precision x87
// arithmetic (the device back ends' command walks). On x86-64 every float operation
// already runs in SSE at its own precision, so nothing is switched: the setting is only
// remembered per thread, so that setting and restoring pair up as callers expect.
#pragma once

#include <cstdint>

// Precision-control bits: 0 single (24-bit mantissa), 2 double, 3 extended.
inline constexpr uint32_t OS_FPU_PRECISION_SINGLE = 0;

// Sets the calling thread's precision bits and returns the previous setting.
uint32_t OsSetFpuPrecision(uint32_t precision);
