/*
 * Reads and replaces the two x87 precision bits with fnstcw and fldcw, or keeps them in a
 * thread-local variable on other processors; the setter returns the old bits, so passing them in
 * again restores the earlier state.
 */
#include "Base/Os/OsFpu.h"

#if defined(__x86_64__) || defined(__i386__)

namespace {

uint16_t ReadControlWord() {
    uint16_t word;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

void WriteControlWord(uint16_t word) {
    __asm__ __volatile__("fldcw %0" : : "m"(word));
}

}  // namespace

uint32_t OsGetFpuPrecision() {
    return ReadControlWord() & OS_FPU_PRECISION_MASK;
}

uint32_t OsSetFpuPrecision(uint32_t precision) {
    uint16_t word = ReadControlWord();
    uint32_t previous = word & OS_FPU_PRECISION_MASK;
    precision &= OS_FPU_PRECISION_MASK;
    // The control word's other bits, rounding and exception masks among them, are written back as
    // read.
    if (precision != previous)
        WriteControlWord(static_cast<uint16_t>((word & ~OS_FPU_PRECISION_MASK) | precision));
    return previous;
}

#else

namespace {

thread_local uint32_t t_precision = OS_FPU_PRECISION_EXTENDED;

}  // namespace

uint32_t OsGetFpuPrecision() {
    return t_precision;
}

uint32_t OsSetFpuPrecision(uint32_t precision) {
    uint32_t previous = t_precision;
    t_precision = precision & OS_FPU_PRECISION_MASK;
    return previous;
}

#endif
