// Bytes the process holds from the allocator right now, for tests that bound what an
// operation costs (the sanitizer's count in sanitizer builds, the C library's otherwise).
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
inline size_t AllocatedBytes() {
    return __sanitizer_get_current_allocated_bytes();
}
#else
#include <malloc.h>
inline size_t AllocatedBytes() {
    return mallinfo2().uordblks;
}
#endif
