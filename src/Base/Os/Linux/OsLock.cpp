#include "Base/Os/OsLock.h"

#include <cerrno>

#include "Base/Os/Assert.h"

static void EventInit(CLockEvent* event) {
    int rc = pthread_mutex_init(&event->mutex, nullptr);
    ASSERT(!rc);
    rc = pthread_cond_init(&event->cond, nullptr);
    ASSERT(!rc);
    event->signalled = false;
}

static void EventDestroy(CLockEvent* event) {
    pthread_cond_destroy(&event->cond);
    pthread_mutex_destroy(&event->mutex);
}

static bool EventSet(CLockEvent* event) {
    if (pthread_mutex_lock(&event->mutex))
        return false;
    event->signalled = true;
    int rc = pthread_cond_signal(&event->cond);
    pthread_mutex_unlock(&event->mutex);
    return !rc;
}

static void EventWait(CLockEvent* event) {
    int rc = pthread_mutex_lock(&event->mutex);
    ASSERT(!rc);
    while (!event->signalled) {
        rc = pthread_cond_wait(&event->cond, &event->mutex);
        ASSERT(!rc);
    }
    event->signalled = false;  // auto-reset: this waiter consumed the signal
    pthread_mutex_unlock(&event->mutex);
}

CLock::CLock() : m_status(0) {
    int rc = sem_init(&m_readerSemaphore, 0, 0);
    ASSERT(!rc);
    EventInit(&m_writerEvent);
}

CLock::~CLock() noexcept(false) {
    ASSERT(!m_status);
    sem_destroy(&m_readerSemaphore);
    EventDestroy(&m_writerEvent);
}

void CLockReaderLock(CLock* lock) {
    uint32_t status = lock->m_status.load();
    for (;;) {
        if (status & (CLOCK_WRITER_HOLDS | CLOCK_WRITERS_WAITING)) {
            ASSERTMSG((status & CLOCK_READERS_WAITING) != CLOCK_READERS_WAITING, "CLock: too many readers");
            if (!lock->m_status.compare_exchange_weak(status, status + CLOCK_READER_WAIT))
                continue;
            // Whoever releases the semaphore has already counted this reader as holding.
            int rc;
            do
                rc = sem_wait(&lock->m_readerSemaphore);
            while (rc && errno == EINTR);
            ASSERT(!rc);
            return;
        }
        ASSERTMSG((status & CLOCK_READERS_HOLDING) != CLOCK_READERS_HOLDING, "CLock: too many readers");
        if (lock->m_status.compare_exchange_weak(status, status + 1))
            return;
    }
}

void CLockReaderUnlock(CLock* lock) {
    uint32_t status = lock->m_status.load();
    for (;;) {
        ASSERTMSG(status & CLOCK_READERS_HOLDING, "CLock: reader not owned");
        uint32_t next = status - 1;
        if (!lock->m_status.compare_exchange_weak(status, next))
            continue;
        if (!(next & CLOCK_READERS_HOLDING) && (next & CLOCK_WRITERS_WAITING)) {
            bool rc = EventSet(&lock->m_writerEvent);
            ASSERT(rc);
        }
        return;
    }
}

void CLockWriterLock(CLock* lock) {
    uint32_t status = lock->m_status.load();
    for (;;) {
        if (!status) {
            if (lock->m_status.compare_exchange_weak(status, CLOCK_WRITER_HOLDS))
                return;
            continue;
        }
        ASSERTMSG((status & CLOCK_WRITERS_WAITING) != CLOCK_WRITERS_WAITING, "CLock: too many writers");
        if (lock->m_status.compare_exchange_weak(status, status + CLOCK_WRITER_WAIT))
            break;
    }

    EventWait(&lock->m_writerEvent);

    // Signalled with no holder left: move from waiting to holding. Arrivals in
    // between queued behind the waiting-writer bits, so nobody else took it.
    status = lock->m_status.load();
    for (;;) {
        ASSERTMSG(!(status & (CLOCK_WRITER_HOLDS | CLOCK_READERS_HOLDING)), "CLock: woken while held");
        if (lock->m_status.compare_exchange_weak(status, status - CLOCK_WRITER_WAIT + CLOCK_WRITER_HOLDS))
            return;
    }
}

void CLockWriterUnlock(CLock* lock) {
    uint32_t status = lock->m_status.load();
    for (;;) {
        ASSERTMSG(status & CLOCK_WRITER_HOLDS, "CLock: writer not owned");
        uint32_t next = status & ~CLOCK_WRITER_HOLDS;
        uint32_t writers = next & CLOCK_WRITERS_WAITING;
        uint32_t readers = (next & CLOCK_READERS_WAITING) / CLOCK_READER_WAIT;
        if (!writers)
            next = next - readers * CLOCK_READER_WAIT + readers;  // waiting readers now hold it
        if (!lock->m_status.compare_exchange_weak(status, next))
            continue;
        if (writers) {
            bool rc = EventSet(&lock->m_writerEvent);
            ASSERT(rc);
        } else {
            for (uint32_t i = 0; i < readers; ++i) {
                bool rc = sem_post(&lock->m_readerSemaphore) == 0;
                ASSERT(rc);
            }
        }
        return;
    }
}
