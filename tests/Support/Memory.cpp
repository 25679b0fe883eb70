// Without a sanitizer the test programs count the bytes they hold themselves: they take the
// C library's allocation functions in front of it and keep a running sum of the blocks'
// usable sizes. The library's own totals (mallinfo2) cannot serve: a block freed into the
// thread's cache still counts there as in use.
#include "Support/Memory.h"

#if !KS_SANITIZER_COUNTS_BYTES

#include <cerrno>
#include <cstdlib>
#include <malloc.h>

extern "C" {
void* __libc_malloc(size_t bytes);
void __libc_free(void* block);
void* __libc_calloc(size_t count, size_t bytes);
void* __libc_realloc(void* block, size_t bytes);
void* __libc_memalign(size_t alignment, size_t bytes);
void* __libc_valloc(size_t bytes);
void* __libc_pvalloc(size_t bytes);
}

namespace {

// Signed: a block may be freed on one thread while another's count is read.
std::atomic<int64_t> s_held{0};

void* Held(void* block) {
    if (block)
        s_held.fetch_add(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
    return block;
}

void Released(void* block) {
    if (block)
        s_held.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}

}  // namespace

size_t AllocatedBytes() {
    const int64_t held = s_held.load(std::memory_order_relaxed);
    return held > 0 ? static_cast<size_t>(held) : 0;
}

// Every function that hands out or takes back a block of the C heap, so that each block is
// counted once in and once out (a block aligned by the library and freed here, or the
// reverse, would skew the sum).
extern "C" {

void* malloc(size_t bytes) {
    return Held(__libc_malloc(bytes));
}

void free(void* block) {
    Released(block);
    __libc_free(block);
}

void* calloc(size_t count, size_t bytes) {
    return Held(__libc_calloc(count, bytes));
}

void* realloc(void* block, size_t bytes) {
    const size_t before = block ? malloc_usable_size(block) : 0;
    void* moved = __libc_realloc(block, bytes);
    // A failed resize keeps the old block; a resize to 0 frees it and returns null.
    if (moved || (block && bytes == 0)) {
        s_held.fetch_sub(static_cast<int64_t>(before), std::memory_order_relaxed);
        Held(moved);
    }
    return moved;
}

void* memalign(size_t alignment, size_t bytes) {
    return Held(__libc_memalign(alignment, bytes));
}

void* aligned_alloc(size_t alignment, size_t bytes) {
    return Held(__libc_memalign(alignment, bytes));
}

int posix_memalign(void** out, size_t alignment, size_t bytes) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)))
        return EINVAL;
    void* block = __libc_memalign(alignment, bytes);
    if (!block)
        return ENOMEM;
    *out = Held(block);
    return 0;
}

void* valloc(size_t bytes) {
    return Held(__libc_valloc(bytes));
}

void* pvalloc(size_t bytes) {
    return Held(__libc_pvalloc(bytes));
}

}  // extern "C"

#endif
