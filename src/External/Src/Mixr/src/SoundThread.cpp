/*
 * Builds a counting semaphore from a mutex and a condition variable, and runs background threads
 * that are started, woken and stopped through it. The semaphore calls are thin wrappers that
 * refuse the invalid value and then wait or release with fixed arguments. A started thread loops
 * in ThreadMain until m_running is cleared. Stopping creates the stop semaphore before it clears
 * that flag, then wakes the thread, waits for its final signal and joins it, so the order of those
 * steps matters.
 */
#include "External/Src/Mixr/src/SoundThread.h"

#include "External/Src/Mixr/src/SoundMemory.h"
#include "External/Src/Mixr/src/SoundOs.h"
#include "External/Src/Mixr/src/SoundString.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// ---- Counted sections ---------------------------------------------------------------

struct SoundSemaphore {
    std::mutex lock;
    std::condition_variable event;
    // Blocked threads that no release has picked yet; waiters plus wakeups is the number blocked.
    int32_t waiters = 0;
    int32_t available = 0;
    int32_t maximum = 0;
    int32_t wakeups = 0;  // releases handed to waiters and not yet taken by one
};

static constexpr uint32_t SOUND_METERED_NAME_MAX = 128;

SoundSemaphore* SoundMeteredCreate(int32_t initial, int32_t maximum, const char* name) {
    if (maximum <= 0 || maximum < initial || initial < 0)
        return nullptr;
    if (name && SoundStrLen(name) > SOUND_METERED_NAME_MAX)
        return nullptr;
    SoundSemaphore* section = SOUND_NEW(SoundSemaphore);
    if (!section)
        return nullptr;
    section->available = initial;
    section->maximum = maximum;
    return section;
}

// A wakeup is leave to look again, not a count in hand. With available 0, a release of 1 turns one
// waiter into a wakeup; if another caller takes the count first, the woken thread finds 0,
// registers as a waiter again and keeps waiting.
bool SoundMeteredWait(SoundSemaphore* section, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> hold(section->lock);
    // Fixed once before the loop, so a thread that wakes but loses the count does not start its
    // time-out afresh.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (section->available > 0) {
            --section->available;
            return true;
        }
        ++section->waiters;
        // The condition variable may wake spuriously; only a wakeup handed out by a release ends
        // the wait.
        auto woken = [section] { return section->wakeups > 0; };
        if (timeoutMs == SOUND_WAIT_INFINITE) {
            section->event.wait(hold, woken);
        } else if (!section->event.wait_until(hold, deadline, woken)) {
            // Nobody released this waiter: it stops counting as one.
            --section->waiters;
            return false;
        }
        --section->wakeups;
    }
}

bool SoundMeteredRelease(SoundSemaphore* section, int32_t count, int32_t* previous) {
    std::lock_guard<std::mutex> hold(section->lock);
    // Written before the checks, so a refused release reports the count too.
    if (previous)
        *previous = section->available;
    // Subtracting from the maximum avoids the overflow that available + count could cause. With
    // both available and maximum at 65535, a count of 1 tests 65535 > 65534 and fails.
    if (count < 0 || section->available > section->maximum - count)
        return false;
    section->available += count;
    // A release of 3 with one waiter hands out one wakeup; the counts that thread does not take
    // stay available.
    for (int32_t i = 0; i < count && section->waiters > 0; ++i) {
        --section->waiters;
        ++section->wakeups;
        section->event.notify_one();
    }
    return true;
}

void SoundMeteredClose(SoundSemaphore* section) {
    if (section)
        SOUND_DELETE(section);
}

int32_t SoundMeteredAvailable(SoundSemaphore* section) {
    std::lock_guard<std::mutex> hold(section->lock);
    return section->available;
}

int32_t SoundMeteredWaiters(SoundSemaphore* section) {
    std::lock_guard<std::mutex> hold(section->lock);
    return section->waiters;
}

// ---- Semaphores -------------------------------------------------------------------------

SoundResult SoundSemaphoreCreate(SoundSemaphore** semaphore) {
    if (!semaphore)
        return SOUND_ERR_INVALID_PARAM;
    *semaphore = SoundMeteredCreate(0, SOUND_SEMAPHORE_MAX, nullptr);
    return *semaphore ? SOUND_OK : SOUND_ERR_MEMORY;
}

SoundResult SoundSemaphoreFree(SoundSemaphore* semaphore) {
    if (semaphore == SOUND_SEMAPHORE_INVALID)
        return SOUND_ERR_INVALID_PARAM;
    SoundMeteredClose(semaphore);
    return SOUND_OK;
}

SoundResult SoundSemaphoreWait(SoundSemaphore* semaphore) {
    if (semaphore == SOUND_SEMAPHORE_INVALID)
        return SOUND_ERR_INVALID_PARAM;
    SoundMeteredWait(semaphore, SOUND_WAIT_INFINITE);
    return SOUND_OK;
}

SoundResult SoundSemaphoreSignal(SoundSemaphore* semaphore) {
    if (semaphore == SOUND_SEMAPHORE_INVALID)
        return SOUND_ERR_INVALID_PARAM;
    SoundMeteredRelease(semaphore, 1, nullptr);
    return SOUND_OK;
}

// ---- Threads ---------------------------------------------------------------------------

SoundThread::~SoundThread() {
    SoundThreadStop(this);
}

// The pointer is cleared because the thread loop, stop and wake all take non-null to mean that the
// semaphore exists.
static void FreeWakeSemaphore(SoundThread* thread) {
    if (thread->m_wakeSemaphore) {
        SoundSemaphoreFree(thread->m_wakeSemaphore);
        thread->m_wakeSemaphore = nullptr;
    }
}

static void ThreadMain(SoundThread* thread, int32_t priority) {
    SoundThreadOsSetup(thread->m_name, priority);
    uint32_t id = 0;
    SoundThreadGetCurrentId(&id);
    SoundPoolThreadSlot(id);
    // Lets SoundThreadStart return; the setup and the pool slot are done by then.
    thread->m_running.store(true);
    do {
        if (thread->m_wakeSemaphore)
            SoundSemaphoreWait(thread->m_wakeSemaphore);
        // Stop clears the flag before it signals, so the wake-up that ends the thread does not run
        // a pass.
        if (!thread->m_running.load())
            break;
        // The result is not looked at: an error from the callback does not end the loop.
        thread->RunPass();
        if (thread->m_sleepPeriod)
            SoundSleep(thread->m_sleepPeriod);
    } while (thread->m_running.load());
    SoundPoolReleaseThreadSlot(id);
    SoundSemaphoreSignal(thread->m_stopSemaphore);
}

SoundResult SoundThreadStart(SoundThread* thread, const char* name, SoundThreadCallback callback, void* userData,
                             int32_t priority, uint32_t, uint32_t, bool wakeSemaphore, uint32_t sleepPeriod) {
    thread->m_callback = callback;
    thread->m_userData = userData;
    thread->m_sleepPeriod = sleepPeriod;
    // Must be false before the thread exists, since the polling at the end waits for ThreadMain to
    // set it.
    thread->m_running.store(false);
    if (wakeSemaphore) {
        SoundResult result = SoundSemaphoreCreate(&thread->m_wakeSemaphore);
        if (result != SOUND_OK)
            return result;
    }
    if (priority < SOUND_THREAD_PRIORITY_LOWEST || priority > SOUND_THREAD_PRIORITY_TIME_CRITICAL) {
        // Nothing will stop this thread, so its wake semaphore goes now.
        FreeWakeSemaphore(thread);
        return SOUND_ERR_INVALID_PARAM;
    }
    SoundStrCopyN(thread->m_name, name ? name : "?????", sizeof(thread->m_name) - 1);
    thread->m_name[sizeof(thread->m_name) - 1] = 0;
    try {
        // The std::thread constructor throws when the system cannot start a thread.
        thread->m_handle = std::thread(ThreadMain, thread, priority);
    } catch (...) {
        FreeWakeSemaphore(thread);
        return SOUND_ERR_MEMORY;
    }
    while (!thread->m_running.load())
        SoundSleep(1);
    return SOUND_OK;
}

// Call it from another thread: a callback stopping its own thread would wait for a signal that
// only that thread can send.
SoundResult SoundThreadStop(SoundThread* thread) {
    if (!thread->m_running.load())
        return SOUND_OK;
    SoundResult result = SoundSemaphoreCreate(&thread->m_stopSemaphore);
    if (result != SOUND_OK)
        return result;
    thread->m_running.store(false);
    if (thread->m_wakeSemaphore)
        SoundSemaphoreSignal(thread->m_wakeSemaphore);
    SoundSemaphoreWait(thread->m_stopSemaphore);
    FreeWakeSemaphore(thread);
    SoundSemaphoreFree(thread->m_stopSemaphore);
    thread->m_stopSemaphore = nullptr;
    if (thread->m_handle.joinable())
        thread->m_handle.join();
    // Freed after the join, when no pass can still be using it.
    if (thread->m_ownedBuffer) {
        SOUND_FREE(thread->m_ownedBuffer);
        thread->m_ownedBuffer = nullptr;
    }
    return SOUND_OK;
}

SoundResult SoundThreadWake(SoundThread* thread) {
    if (thread->m_wakeSemaphore)
        SoundSemaphoreSignal(thread->m_wakeSemaphore);
    return SOUND_OK;
}
