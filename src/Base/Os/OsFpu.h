// The x87 unit's precision control, kept as the program always kept it: code that
// expects single-precision x87 arithmetic sets it, and the message pump puts back the
// caller's setting after every dispatch. On x86 the real control word is read and
// written; it governs only x87 arithmetic (long double), never SSE floats, so float and
// double results are the same under every setting. Elsewhere the setting is only
// remembered per thread, so that setting and restoring still pair up.
#pragma once

#include <cstdint>

// Precision-control bits of the control word (mask OS_FPU_PRECISION_MASK).
inline constexpr uint32_t OS_FPU_PRECISION_SINGLE = 0x000;    // 24-bit mantissa
inline constexpr uint32_t OS_FPU_PRECISION_DOUBLE = 0x200;    // 53-bit mantissa
inline constexpr uint32_t OS_FPU_PRECISION_EXTENDED = 0x300;  // 64-bit mantissa
inline constexpr uint32_t OS_FPU_PRECISION_MASK = 0x300;

// The calling thread's precision bits.
uint32_t OsGetFpuPrecision();
// Sets the calling thread's precision bits (other bits ignored) and returns the previous
// ones; the control word is written only when they differ.
uint32_t OsSetFpuPrecision(uint32_t precision);
