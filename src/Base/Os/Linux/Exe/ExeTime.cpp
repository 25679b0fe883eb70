#include "Base/Os/Exe/ExeTime.h"

#include "Base/Os/Assert.h"

#include <atomic>
#include <ctime>

static constexpr uint64_t FILETIME_PER_SECOND = 10000000;
static constexpr int64_t UNIX_EPOCH_SECONDS = static_cast<int64_t>(EXE_FILETIME_UNIX_EPOCH / FILETIME_PER_SECOND);
// The last second from 1970 whose file time, nanoseconds included, still fits in 64 bits.
static constexpr int64_t FILETIME_MAX_SECONDS =
    static_cast<int64_t>(UINT64_MAX / FILETIME_PER_SECOND) - 1 - UNIX_EPOCH_SECONDS;
// The precise clock's counter counts nanoseconds.
static constexpr uint64_t COUNTER_FREQUENCY = 1000000000;
// The precise clock follows its counter while it stays this close to the tick clock.
static constexpr uint32_t PRECISE_MAX_DRIFT_MS = 100;

// 0 means "not chosen yet"; a chosen offset is always odd.
static std::atomic<uint32_t> s_tickOffset{0};
static std::atomic<ExeTimeTickSource> s_tickSource{nullptr};
static std::atomic<ExeTimeCounterSource> s_counterSource{nullptr};
static std::atomic<ExeTimeSystemTimeSource> s_systemTimeSource{nullptr};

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

// The high-resolution counter: the same monotonic clock as the tick clock, in
// nanoseconds, so the precise clock stays on the tick clock's time base.
static uint64_t ReadCounter() {
    if (ExeTimeCounterSource source = s_counterSource.load())
        return source();
    timespec now{};
    int result = clock_gettime(CLOCK_MONOTONIC, &now);
    ASSERTMSG(!result, "result");
    return static_cast<uint64_t>(now.tv_sec) * COUNTER_FREQUENCY + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t ExeTimeGetCounterNs() {
    return ReadCounter();
}

void ExeTimePreciseInit(ExeTimePrecise* clock) {
    clock->frequency = COUNTER_FREQUENCY;
    clock->baseCounter = ReadCounter();
    clock->baseMs = ExeTimeGetTickMs();
    clock->lastMs = clock->baseMs;
}

uint32_t ExeTimePreciseGetMs(ExeTimePrecise* clock) {
    uint64_t counter = ReadCounter();
    uint32_t tick = ExeTimeGetTickMs();
    // Split so that the product cannot overflow however long the clock went unread.
    uint64_t units = counter - clock->baseCounter;
    uint64_t ms = units / clock->frequency * 1000 + units % clock->frequency * 1000 / clock->frequency;
    uint32_t elapsed = static_cast<uint32_t>(ms);
    uint32_t tickElapsed = tick - clock->baseMs;

    if (elapsed - tickElapsed + PRECISE_MAX_DRIFT_MS <= 2 * PRECISE_MAX_DRIFT_MS) {
        uint32_t result = clock->baseMs + elapsed;
        clock->lastMs = result;
        // Moving the base a second at a time keeps the counter difference small.
        if (elapsed > 1000 && tickElapsed > 1000) {
            clock->baseCounter += clock->frequency;
            clock->baseMs += 1000;
        }
        return result;
    }

    // The counter and the tick clock disagree: start again from the tick clock, but
    // never return less than before.
    uint32_t result = tick;
    if (clock->lastMs - tick < 0x7FFFFFFFu)
        result = clock->lastMs;
    clock->baseCounter = counter;
    clock->baseMs = result;
    clock->lastMs = result;
    return result;
}

void ExeTimeSetCounterSourceForTest(ExeTimeCounterSource source) {
    s_counterSource = source;
}

uint64_t ExeTimeGetSystemTime() {
    if (ExeTimeSystemTimeSource source = s_systemTimeSource.load())
        return source();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return ExeTimeFileTimeFromTimespec(now);
}

uint64_t ExeTimeFileTimeFromTimespec(const timespec& ts) {
    // A file's stamps can be anything its owner set: keep them inside the range.
    if (ts.tv_sec < -UNIX_EPOCH_SECONDS)
        return 0;
    if (ts.tv_sec > FILETIME_MAX_SECONDS)
        return UINT64_MAX;
    // tv_nsec is never negative, also before 1970.
    return static_cast<uint64_t>(ts.tv_sec + UNIX_EPOCH_SECONDS) * FILETIME_PER_SECOND +
           static_cast<uint64_t>(ts.tv_nsec) / 100;
}

void ExeTimeSetSystemTimeSourceForTest(ExeTimeSystemTimeSource source) {
    s_systemTimeSource = source;
}

// Choose the offset at start-up, so the clock's time base is fixed before any thread runs.
[[maybe_unused]] static const uint32_t s_startTick = ExeTimeGetTickMs();
