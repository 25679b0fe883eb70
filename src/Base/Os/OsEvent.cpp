/*
 * Builds an event from a flag, a mutex that guards it and a condition variable that wakes waiters.
 * The flag alone carries the state, so a set without waiters is not lost. Setting, testing and
 * consuming it all happen under the mutex.
 */
#include "Base/Os/OsEvent.h"

#include "Base/Os/Assert.h"

#include <cerrno>
#include <ctime>

void OsEventInit(OsEvent* event, bool manualReset, bool signalled) {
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

void OsEventDelete(OsEvent* event) {
    pthread_cond_destroy(&event->cond);
    pthread_mutex_destroy(&event->mutex);
}

void OsEventSet(OsEvent* event) {
    pthread_mutex_lock(&event->mutex);
    event->signalled = true;
    if (event->manualReset)
        pthread_cond_broadcast(&event->cond);
    else
        pthread_cond_signal(&event->cond);
    pthread_mutex_unlock(&event->mutex);
}

void OsEventReset(OsEvent* event) {
    pthread_mutex_lock(&event->mutex);
    event->signalled = false;
    pthread_mutex_unlock(&event->mutex);
}

bool OsEventWait(OsEvent* event, uint32_t timeoutMs) {
    timespec deadline{};
    if (timeoutMs != OS_WAIT_INFINITE) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000;
        // The timed wait needs nanoseconds below one second: 1500 ms from 10.7 s gives 11 s plus
        // 1200000000 ns, carried to 12.2 s.
        if (deadline.tv_nsec >= 1000000000) {
            deadline.tv_nsec -= 1000000000;
            ++deadline.tv_sec;
        }
    }
    pthread_mutex_lock(&event->mutex);
    // A wake-up proves nothing by itself: it may be spurious, or another waiter may already have
    // taken an auto-reset signal.
    while (!event->signalled) {
        int rc = timeoutMs == OS_WAIT_INFINITE ? pthread_cond_wait(&event->cond, &event->mutex)
                                               : pthread_cond_timedwait(&event->cond, &event->mutex, &deadline);
        if (rc == ETIMEDOUT)
            break;
    }
    // Read again after a timeout, so a set that arrived just then still counts.
    bool signalled = event->signalled;
    if (signalled && !event->manualReset)
        event->signalled = false;
    pthread_mutex_unlock(&event->mutex);
    return signalled;
}
