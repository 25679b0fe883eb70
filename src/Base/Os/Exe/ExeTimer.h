// The timer thread and the idle procedures.
// Timers: one thread ("ExeTimer", started by the first timer) runs timer procedures at
// their due times on the tick clock, one at a time, in the timer's property context. A
// procedure returns its next delay in ms: -1 leaves the timer unscheduled, any other
// negative delay is taken as 120000 ms (and logged once per timer). The thread sleeps
// until the earliest due time and is woken only when a change puts a timer at the top
// of the queue. A deleted timer is freed by the thread's next pass, before any due timer
// runs, so it never runs again unless a call of it is under way as it is deleted.
// Timers with equal due times run in no fixed order.
// Idle procedures: the registry that the workers of the process frame run while they hold
// the idle role; each returns how long its worker may wait before calling it again.
// Teardown: every timer must be deleted and every idle procedure removed before
// ExeTimerDestroy; one left over is fatal.
#pragma once

#include <cstdint>

struct PropContext;
struct ExeTimerRec;

// A timer procedure: called with the timer's parameter, returns the next delay in ms.
using ExeTimerProc = int32_t (*)(void* param);
// An idle procedure: called with the time in ms on the tick clock's time base and the
// worker index + 1; returns the longest wait in ms it allows (0xFFFFFFFF: no limit).
using ExeIdleProc = uint32_t (*)(uint32_t nowMs, uint32_t worker);

// A delay that leaves a timer unscheduled.
inline constexpr int32_t EXE_TIMER_UNSCHEDULED = -1;
// The delay that replaces any other negative one.
inline constexpr int32_t EXE_TIMER_NEGATIVE_DELAY_MS = 120000;
// ExeTimerSet flag: only ever move the timer earlier.
inline constexpr uint32_t EXE_TIMER_SET_EARLIER = 1;
// ExeTimerDelete flag: return only when no call of the timer's procedure is running.
inline constexpr uint32_t EXE_TIMER_DELETE_WAIT = 1;
// Wait that has no end (an empty timer queue, idle procedures without a limit).
inline constexpr uint32_t EXE_TIMER_WAIT_INFINITE = 0xFFFFFFFF;

// Creates a timer, stores it in *timer before it can run, and schedules it delayMs from
// now unless delayMs is EXE_TIMER_UNSCHEDULED (other negative delays are due at once).
// Starts the timer thread on first use.
void ExeTimerCreate(ExeTimerRec** timer, ExeTimerProc proc, int32_t delayMs, void* param,
                    PropContext* context);
// Reschedules a timer delayMs from now; EXE_TIMER_UNSCHEDULED takes it out of the queue
// (not with EXE_TIMER_SET_EARLIER, which never unschedules).
void ExeTimerSet(ExeTimerRec* timer, int32_t delayMs, uint32_t flags);
// Deletes a timer; it must not be used afterwards. A procedure may delete its own timer,
// but not with EXE_TIMER_DELETE_WAIT.
void ExeTimerDelete(ExeTimerRec* timer, uint32_t flags);
// Stops the timer thread and checks that no timer and no idle procedure is left.
void ExeTimerDestroy(uint32_t timeoutMs);
// One pass of the timer thread: frees deleted timers and runs every due one; returns
// the time in ms until the next due time (EXE_TIMER_WAIT_INFINITE when none is queued).
uint32_t ExeTimerRunPass();

// Initialises the process frame (IoInitialize), whose workers run the idle procedures,
// then registers an idle procedure (a procedure may be registered more than once).
void ExeTimerAddIdleProc(ExeIdleProc proc);
// Removes the first registration of proc; the last one takes its place.
void ExeTimerRemoveIdleProc(ExeIdleProc proc);
// Runs every idle procedure (the caller's may-not-wait flag lifted meanwhile); returns the
// smallest wait they asked for, EXE_TIMER_WAIT_INFINITE when there are none.
uint32_t ExeTimerRunIdle(uint32_t nowMs, uint32_t worker);

// Test hook: while set, ExeTimerCreate starts no timer thread, so the test runs every
// pass itself with ExeTimerRunPass.
void ExeTimerSetThreadlessForTest(bool threadless);
