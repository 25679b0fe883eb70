#include "Base/Rtl/Time.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Rtl/Prop.h"

#include <atomic>

static constexpr uint64_t FILETIME_PER_MINUTE = 60 * TIME_FILETIME_PER_SECOND;
static constexpr uint64_t EPOCH_MINUTES = TIME_EPOCH_FILETIME / FILETIME_PER_MINUTE;
static_assert(EPOCH_MINUTES == 210379680);
static_assert(TIME_EPOCH_FILETIME % FILETIME_PER_MINUTE == 0);

// Written by the event layer under its own lock, read by every thread without one.
static std::atomic<uint32_t> s_mode{0};

// The current context's clock state, asserted present for the writers.
static TimeState* CurrentState() {
    auto* context = static_cast<TimeState*>(PropGet(PROP_ID_TIME));
    ASSERT(context);
    return context;
}

// The context clock when the mode selects it and the current context has one; the
// readers fall back to the system clock otherwise.
static const TimeState* ReadingClock() {
    if (s_mode.load(std::memory_order_relaxed) != TIME_MODE_CONTEXT)
        return nullptr;
    auto* context = static_cast<const TimeState*>(PropGet(PROP_ID_TIME));
    if (context)
        ASSERTMSG(context->realTime, "context->realTime");
    return context;
}

uint32_t TimeGetMs() {
    const TimeState* context = ReadingClock();
    return context ? context->ms : ExeTimeGetTickMs();
}

uint32_t TimeGetSystemMs() {
    return ExeTimeGetTickMs();
}

uint64_t TimeGetFileTime() {
    const TimeState* context = ReadingClock();
    return context ? context->realTime : ExeTimeGetSystemTime();
}

uint32_t TimeGetSeconds() {
    return TimeFromFileTime(TimeGetFileTime());
}

uint32_t TimeGetMinutes() {
    // Times before the epoch wrap, as every u32 calendar value does.
    return static_cast<uint32_t>(TimeGetFileTime() / FILETIME_PER_MINUTE - EPOCH_MINUTES);
}

uint32_t TimeFromFileTime(uint64_t fileTime) {
    return static_cast<uint32_t>((fileTime - TIME_EPOCH_FILETIME) / TIME_FILETIME_PER_SECOND);
}

uint64_t TimeToFileTime(uint32_t seconds) {
    return seconds * TIME_FILETIME_PER_SECOND + TIME_EPOCH_FILETIME;
}

void TimeSplitDuration(uint32_t seconds, uint32_t* unit, uint32_t* count) {
    // Average Gregorian year and month.
    static constexpr uint32_t s_unitSeconds[] = {1, 60, 3600, 86400, 604800, 2629744, 31556926};
    uint32_t u = TIME_UNIT_YEARS;
    while (u > TIME_UNIT_SECONDS && seconds < s_unitSeconds[u])
        --u;
    *unit = u;
    *count = seconds / s_unitSeconds[u];
}

void TimeSetRealTime(uint64_t fileTime, uint32_t ms) {
    ASSERTMSG(fileTime, "realTime");
    TimeState* context = CurrentState();
    ASSERTMSG(!context->realTime, "!context->realTime");
    context->realTime = fileTime;
    context->ms = ms;
}

uint32_t TimeAdvance(uint32_t ms) {
    TimeState* context = CurrentState();
    ASSERTMSG(context->realTime, "context->realTime");
    context->realTime += ms * TIME_FILETIME_PER_MS;
    context->ms += ms;
    return context->ms;
}

void TimeUseContextClock() {
    s_mode.store(TIME_MODE_CONTEXT, std::memory_order_relaxed);
}

void TimeUseSystemClock() {
    s_mode.store(TIME_MODE_SYSTEM, std::memory_order_relaxed);
}

void* TimeContextCreate() {
    return MEMALLOC(sizeof(TimeState), MEM_FLAG_ZERO);
}

void TimeContextDestroy(void* state) {
    MEMFREE(state);
}

static bool RegisterTime() {
    PropRegisterCreate(PROP_ID_TIME, TimeContextCreate);
    PropRegisterDestroy(PROP_ID_TIME, TimeContextDestroy);
    return true;
}

[[maybe_unused]] static const bool s_timeRegistered = RegisterTime();
