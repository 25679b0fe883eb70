#include "Base/Os/Linux/Exe/ExeTime.h"

#include <atomic>
#include <ctime>

// 0 means "not chosen yet"; a chosen offset is always odd.
static std::atomic<uint32_t> s_tickOffset{0};
static std::atomic<ExeTimeTickSource> s_tickSource{nullptr};

// Milliseconds of the monotonic clock, wrapping like a 32-bit millisecond counter.
static uint32_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

uint32_t ExeTimeTickOffsetFor(uint32_t t) {
    uint32_t base = (t & 0x80) ? 0x7FFF0000u : 0xFFFF0000u;
    uint32_t start = base | (t & 0xFFFFu);
    return (start - t) | 1u;
}

static uint32_t TickOffset(uint32_t t) {
    uint32_t offset = s_tickOffset.load(std::memory_order_relaxed);
    if (offset)
        return offset;
    // Whichever reading comes first chooses; racing first readers agree on the winner.
    uint32_t chosen = ExeTimeTickOffsetFor(t);
    if (s_tickOffset.compare_exchange_strong(offset, chosen))
        return chosen;
    return offset;
}

uint32_t ExeTimeGetTickMs() {
    if (ExeTimeTickSource source = s_tickSource.load())
        return source();
    uint32_t t = MonotonicMs();
    return t + TickOffset(t);
}

void ExeTimeSetTickSourceForTest(ExeTimeTickSource source) {
    s_tickSource = source;
}

// Choose the offset at start-up, so the clock's time base is fixed before any thread runs.
[[maybe_unused]] static const uint32_t s_startTick = ExeTimeGetTickMs();
