// The C library's allocator entry points, counted while BenchHeap::s_counting is set.
#include "BenchHeapCount.h"

#include <cstdlib>
#include <malloc.h>

namespace {

void Counted(void* block, int64_t sign) {
    using namespace BenchHeap;
    if (!block || !s_counting.load(std::memory_order_relaxed) || !t_counted)
        return;
    // The usable size, not the requested one, lets a free subtract exactly what the allocation
    // added. Freeing a block allocated before counting began can take s_live below zero.
    int64_t bytes = sign * static_cast<int64_t>(malloc_usable_size(block));
    int64_t live = s_live.fetch_add(bytes) + bytes;
    int64_t peak = s_peak.load();
    // A failed exchange reloads peak, so the loop ends once this thread's value is stored or a
    // higher one is there.
    while (live > peak && !s_peak.compare_exchange_weak(peak, live)) {
    }
}

void CountCall() {
    if (BenchHeap::s_counting.load(std::memory_order_relaxed) && BenchHeap::t_counted)
        BenchHeap::s_allocs.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t bytes) {
    void* block = __libc_malloc(bytes);
    CountCall();
    Counted(block, 1);
    return block;
}
void* calloc(size_t n, size_t bytes) {
    void* block = __libc_calloc(n, bytes);
    CountCall();
    Counted(block, 1);
    return block;
}
void* realloc(void* old, size_t bytes) {
    // The old size must be read before the call, which may release the block; a resize therefore
    // counts as one call and the difference in size.
    Counted(old, -1);
    void* block = __libc_realloc(old, bytes);
    CountCall();
    Counted(block, 1);
    return block;
}
void free(void* block) {
    Counted(block, -1);
    __libc_free(block);
}
}
#endif
