// Counts heap calls and live bytes while asked to, by standing in for the C library's
// allocator (not under AddressSanitizer, which owns the allocator itself): every benchmark
// that reports allocations reads these. Only the thread that started counting is counted:
// threads that earlier cases left running (sound, timers, file layer) allocate whenever
// they like, and would make the figures depend on which cases ran before.
#pragma once

#include <atomic>
#include <cstdint>

namespace BenchHeap {
inline std::atomic<bool> s_counting{false};
inline thread_local bool t_counted = false;  // this thread is the one counted
inline std::atomic<int64_t> s_allocs{0};
inline std::atomic<int64_t> s_live{0};
inline std::atomic<int64_t> s_peak{0};

#if !defined(__SANITIZE_ADDRESS__)
inline constexpr bool COUNTED = true;
#else
inline constexpr bool COUNTED = false;
#endif

inline void StartCounting() {
    s_allocs = 0;
    s_live = 0;
    s_peak = 0;
    t_counted = true;
    s_counting = true;
}

inline void StopCounting() {
    s_counting = false;
    t_counted = false;
}
}  // namespace BenchHeap
