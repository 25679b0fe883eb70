/*
 * A readers-writer lock whose state is one atomic word holding the readers that hold it, the
 * readers and writers that wait, and a writer-holds bit. Lock and unlock change the word by
 * compare-exchange and touch a system object just when someone must sleep or be woken. Readers
 * sleep on a counting semaphore, writers on an auto-reset event. Waiting writers go ahead of newly
 * arriving readers, and whoever unlocks updates the word before waking anyone.
 */
#include "Base/Os/OsLock.h"

#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <new>

#include "Base/Os/Assert.h"

namespace {

// An auto-reset event: one signal releases one waiter, or the next to wait.
struct CLockEvent {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool signalled;
};
static_assert(sizeof(CLockEvent) <= CLOCK_EVENT_BYTES, "CLOCK_EVENT_BYTES too small");
static_assert(sizeof(sem_t) <= CLOCK_SEMAPHORE_BYTES, "CLOCK_SEMAPHORE_BYTES too small");
static_assert(alignof(CLockEvent) <= 8 && alignof(sem_t) <= 8, "CLock storage under-aligned");

// The objects are built by placement new inside byte arrays of CLock, hence the launder on the way
// back to their type.
sem_t* Semaphore(CLock* lock) {
    return std::launder(reinterpret_cast<sem_t*>(lock->m_readerSemaphore));
}

CLockEvent* WriterEvent(CLock* lock) {
    return std::launder(reinterpret_cast<CLockEvent*>(lock->m_writerEvent));
}

}  // namespace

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
    // The flag outlives the call, so a signal sent before the writer reaches EventWait is not
    // lost.
    event->signalled = true;
    int rc = pthread_cond_signal(&event->cond);
    pthread_mutex_unlock(&event->mutex);
    return !rc;
}

static void EventWait(CLockEvent* event) {
    int rc = pthread_mutex_lock(&event->mutex);
    ASSERT(!rc);
    // A condition variable may wake without a signal, so the flag decides, not the return of the
    // wait.
    while (!event->signalled) {
        rc = pthread_cond_wait(&event->cond, &event->mutex);
        ASSERT(!rc);
    }
    event->signalled = false;  // auto-reset: this waiter consumed the signal
    pthread_mutex_unlock(&event->mutex);
}

CLock::CLock() : m_status(0) {
    // The count starts at zero, so a reader sleeps until an unlocking writer posts; the middle
    // argument keeps the semaphore within this process.
    int rc = sem_init(new (m_readerSemaphore) sem_t, 0, 0);
    ASSERT(!rc);
    EventInit(new (m_writerEvent) CLockEvent);
}

CLock::~CLock() noexcept(false) {
    ASSERT(!m_status);
    sem_destroy(Semaphore(this));
    EventDestroy(WriterEvent(this));
}

void CLockReaderLock(CLock* lock) {
    uint32_t status = lock->m_status.load();
    for (;;) {
        // A waiting writer is enough to queue a new reader, even while other readers hold the
        // lock; otherwise a steady flow of readers could keep the writer out.
        if (status & (CLOCK_WRITER_HOLDS | CLOCK_WRITERS_WAITING)) {
            ASSERTMSG((status & CLOCK_READERS_WAITING) != CLOCK_READERS_WAITING, "CLock: too many readers");
            // A failed exchange reloads status, so the loop must repeat the tests before trying
            // again.
            if (!lock->m_status.compare_exchange_weak(status, status + CLOCK_READER_WAIT))
                continue;
            // Whoever releases the semaphore has already counted this reader as holding.
            int rc;
            do
                rc = sem_wait(Semaphore(lock));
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
        // With a holding count of zero, the subtraction below would borrow from the neighbouring
        // fields of the word.
        ASSERTMSG(status & CLOCK_READERS_HOLDING, "CLock: reader not owned");
        uint32_t next = status - 1;
        if (!lock->m_status.compare_exchange_weak(status, next))
            continue;
        // Just the last reader to leave wakes a writer; with two readers holding, the first to
        // unlock signals nobody.
        if (!(next & CLOCK_READERS_HOLDING) && (next & CLOCK_WRITERS_WAITING)) {
            bool rc = EventSet(WriterEvent(lock));
            ASSERT(rc);
        }
        return;
    }
}

void CLockWriterLock(CLock* lock) {
    uint32_t status = lock->m_status.load();
    for (;;) {
        // A writer enters directly only when the whole word is zero: nobody holds and nobody
        // waits.
        if (!status) {
            if (lock->m_status.compare_exchange_weak(status, CLOCK_WRITER_HOLDS))
                return;
            continue;
        }
        ASSERTMSG((status & CLOCK_WRITERS_WAITING) != CLOCK_WRITERS_WAITING, "CLock: too many writers");
        if (lock->m_status.compare_exchange_weak(status, status + CLOCK_WRITER_WAIT))
            break;
    }

    EventWait(WriterEvent(lock));

    // Signalled with no holder left: move from waiting to holding. Arrivals in
    // between queued behind the waiting-writer bits, so nobody else took it.
    status = lock->m_status.load();
    for (;;) {
        ASSERTMSG(!(status & (CLOCK_WRITER_HOLDS | CLOCK_READERS_HOLDING)), "CLock: woken while held");
        // Both changes go in one exchange, so no other thread sees the lock as free between them.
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
        // With no writer queued, all waiting readers are let in at once: three waiting and none
        // holding become none waiting and three holding, followed by three posts. While a writer
        // waits, the readers stay queued and one writer is signalled instead.
        if (!writers)
            next = next - readers * CLOCK_READER_WAIT + readers;  // waiting readers now hold it
        if (!lock->m_status.compare_exchange_weak(status, next))
            continue;
        if (writers) {
            bool rc = EventSet(WriterEvent(lock));
            ASSERT(rc);
        } else {
            for (uint32_t i = 0; i < readers; ++i) {
                bool rc = sem_post(Semaphore(lock)) == 0;
                ASSERT(rc);
            }
        }
        return;
    }
}
