#include "Base/Os/OsFpu.h"

namespace {

// What the process starts with on the original platform: double precision.
thread_local uint32_t t_precision = 2;

}  // namespace

uint32_t OsSetFpuPrecision(uint32_t precision) {
    uint32_t previous = t_precision;
    t_precision = precision;
    return previous;
}
