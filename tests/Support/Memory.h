// Bytes the process holds from the allocator right now, for tests that bound what an
// operation costs (the sanitizer's count in sanitizer builds, the test program's own count
// of the C heap's blocks otherwise, Memory.cpp), and the highest count reached while an
// operation runs (sanitizer builds only: the sanitizer's allocator tells every block it
// hands out and takes back).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// ThreadSanitizer's builds keep its allocator too: they count nothing here.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KS_SANITIZER_COUNTS_BYTES 1
#else
#define KS_SANITIZER_COUNTS_BYTES 0
#endif

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* block);
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*allocHook)(const volatile void*, size_t),
                                                        void (*freeHook)(const volatile void*));
inline size_t AllocatedBytes() {
    return __sanitizer_get_current_allocated_bytes();
}
inline constexpr bool PEAK_BYTES_MEASURED = true;
#elif defined(__SANITIZE_THREAD__)
#include <malloc.h>
inline size_t AllocatedBytes() {
    return mallinfo2().uordblks;
}
inline constexpr bool PEAK_BYTES_MEASURED = false;
#else
// The sum of the usable sizes of the C heap's blocks that are held.
size_t AllocatedBytes();
inline constexpr bool PEAK_BYTES_MEASURED = false;
#endif

namespace IPeakBytes {
// Signed: blocks allocated before the hooks were installed are freed from the count too.
inline std::atomic<int64_t> s_live{0};
inline std::atomic<int64_t> s_peak{0};
#if defined(__SANITIZE_ADDRESS__)
inline void OnAlloc(const volatile void*, size_t bytes) {
    const int64_t live = s_live.fetch_add(static_cast<int64_t>(bytes)) + static_cast<int64_t>(bytes);
    int64_t peak = s_peak.load();
    while (live > peak && !s_peak.compare_exchange_weak(peak, live)) {
    }
}
inline void OnFree(const volatile void* block) {
    s_live.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(block)));
}
#endif
}  // namespace IPeakBytes

// The highest rise of the bytes held, above what was held when fn started, while fn ran
// (0 where not measured). Other threads' blocks count too: keep them quiet meanwhile.
template <class Fn>
size_t PeakBytesDuring(Fn&& fn) {
#if defined(__SANITIZE_ADDRESS__)
    // The hooks stay installed for the process: they only count.
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(IPeakBytes::OnAlloc, IPeakBytes::OnFree) != 0;
    (void)installed;
    const int64_t start = IPeakBytes::s_live.load();
    IPeakBytes::s_peak.store(start);
    fn();
    const int64_t peak = IPeakBytes::s_peak.load();
    return peak > start ? static_cast<size_t>(peak - start) : 0;
#else
    fn();
    return 0;
#endif
}
