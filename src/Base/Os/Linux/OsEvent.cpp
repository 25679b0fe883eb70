/*
 * Builds a waitable event from a mutex, a condition variable and two flags, placed in the caller's
 * opaque storage. Setting raises the signalled flag under the mutex and wakes waiters; waiting
 * blocks until the flag is up or a deadline passes. OsEventInit must come before the other calls,
 * and OsEventDelete after the last of them, with no thread still waiting.
 */
#include "Base/Os/OsEvent.h"

#include "Base/Os/Assert.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <new>

namespace {

struct Event {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool manualReset;
    bool signalled;
};
static_assert(sizeof(Event) <= OS_EVENT_BYTES, "OS_EVENT_BYTES too small");
static_assert(alignof(Event) <= alignof(OsEvent), "OsEvent under-aligned");

Event* Impl(OsEvent* event) {
    return std::launder(reinterpret_cast<Event*>(event->storage));
}

}  // namespace

void OsEventInit(OsEvent* osEvent, bool manualReset, bool signalled) {
    Event* event = new (osEvent->storage) Event;
    int rc = pthread_mutex_init(&event->mutex, nullptr);
    ASSERT(!rc);
    // Timeouts run on the monotonic clock, so a change of the calendar time moves no wait.
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    rc = pthread_cond_init(&event->cond, &attr);
    pthread_condattr_destroy(&attr);
    ASSERT(!rc);
    event->manualReset = manualReset;
    event->signalled = signalled;
}

void OsEventDelete(OsEvent* osEvent) {
    Event* event = Impl(osEvent);
    pthread_cond_destroy(&event->cond);
    pthread_mutex_destroy(&event->mutex);
    event->~Event();
}

void OsEventSet(OsEvent* osEvent) {
    Event* event = Impl(osEvent);
    pthread_mutex_lock(&event->mutex);
    event->signalled = true;
    // A manual-reset event lets everyone through until it is reset; otherwise one waiter takes the
    // signal, so waking one is enough.
    if (event->manualReset)
        pthread_cond_broadcast(&event->cond);
    else
        pthread_cond_signal(&event->cond);
    pthread_mutex_unlock(&event->mutex);
}

void OsEventReset(OsEvent* osEvent) {
    Event* event = Impl(osEvent);
    pthread_mutex_lock(&event->mutex);
    event->signalled = false;
    pthread_mutex_unlock(&event->mutex);
}

bool OsEventWait(OsEvent* osEvent, uint32_t timeoutMs) {
    Event* event = Impl(osEvent);
    timespec deadline{};
    if (timeoutMs != OS_WAIT_INFINITE) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000;
        // The nanosecond field must stay below one second or the timed wait fails. At 10.7 s, a
        // 1500 ms timeout first gives 11 s and 1200000000 ns, which this turns into 12 s and
        // 200000000 ns.
        if (deadline.tv_nsec >= 1000000000) {
            deadline.tv_nsec -= 1000000000;
            ++deadline.tv_sec;
        }
    }
    pthread_mutex_lock(&event->mutex);
    // Testing the flag first keeps an earlier set from being lost; looping covers spurious wakeups
    // and a signal another waiter took.
    while (!event->signalled) {
        int rc = timeoutMs == OS_WAIT_INFINITE ? pthread_cond_wait(&event->cond, &event->mutex)
                                               : pthread_cond_timedwait(&event->cond, &event->mutex, &deadline);
        if (rc == ETIMEDOUT)
            break;
    }
    bool signalled = event->signalled;
    if (signalled && !event->manualReset)
        event->signalled = false;
    pthread_mutex_unlock(&event->mutex);
    return signalled;
}
