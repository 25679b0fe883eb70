// The engine's background threads and counted semaphores.
// A SoundThread is a named thread that calls one callback in a loop, either every sleep
// period or each time its wake semaphore is signalled, and stops in a hand-shake: stop
// clears running, signals the wake semaphore (so a waiting thread wakes), and waits on a
// stop semaphore that the thread signals as it ends. Wake signals accumulate: a thread
// woken twice before it runs makes two passes.
// A SoundSemaphore keeps an available count up to a maximum and the number of waiters;
// a release that would pass the maximum fails and changes nothing.
#pragma once

#include "External/Src/Mixr/src/SoundResult.h"

#include <atomic>
#include <cstdint>
#include <thread>

struct SoundSemaphore;

// The invalid semaphore value that the semaphore operations refuse.
inline SoundSemaphore* const SOUND_SEMAPHORE_INVALID = reinterpret_cast<SoundSemaphore*>(~uintptr_t{0});
inline constexpr int32_t SOUND_SEMAPHORE_MAX = 65535;
// SoundMeteredWait time-out meaning "wait without limit".
inline constexpr uint32_t SOUND_WAIT_INFINITE = 0xFFFFFFFF;

// Thread priority codes.
enum SoundThreadPriority : int32_t {
    SOUND_THREAD_PRIORITY_LOWEST = -2,
    SOUND_THREAD_PRIORITY_BELOW_NORMAL = -1,
    SOUND_THREAD_PRIORITY_NORMAL = 0,
    SOUND_THREAD_PRIORITY_ABOVE_NORMAL = 1,
    SOUND_THREAD_PRIORITY_HIGHEST = 2,
    SOUND_THREAD_PRIORITY_TIME_CRITICAL = 3,
};

using SoundThreadCallback = SoundResult (*)(void* userData);

// A class that overrides ThreadBody stops the thread in its own destructor; the base
// destructor stops it too, but only after the override is gone.
class SoundThread {
public:
    SoundThread() = default;
    virtual ~SoundThread();
    SoundThread(const SoundThread&) = delete;
    SoundThread& operator=(const SoundThread&) = delete;

    // Called each pass when no callback is set.
    virtual SoundResult ThreadBody() { return SOUND_OK; }

    // One pass of the loop as the thread runs it (callback or ThreadBody); tests call it.
    SoundResult RunPass() { return m_callback ? m_callback(m_userData) : ThreadBody(); }

    char m_name[256] = {};
    std::thread m_handle;
    std::atomic<bool> m_running{false};
    void* m_userData = nullptr;
    void* m_ownedBuffer = nullptr;  // pool block freed at stop
    SoundSemaphore* m_wakeSemaphore = nullptr;
    SoundSemaphore* m_stopSemaphore = nullptr;
    SoundThreadCallback m_callback = nullptr;
    uint32_t m_sleepPeriod = 0;  // ms slept after each pass; 0 none
};

// Starts the thread and returns once it runs. name may be null ("?????"); stackSize is
// accepted and not used. A priority code outside -2..3 fails before anything is made.
SoundResult SoundThreadStart(SoundThread* thread, const char* name, SoundThreadCallback callback, void* userData,
                             int32_t priority, uint32_t stackSize, uint32_t reserved, bool wakeSemaphore,
                             uint32_t sleepPeriod);
// Stops the thread and waits for it to end; SOUND_OK when it was not running.
SoundResult SoundThreadStop(SoundThread* thread);
// Signals the wake semaphore once; nothing without one.
SoundResult SoundThreadWake(SoundThread* thread);

// A semaphore with available 0 and maximum 65535. Null out INVALID_PARAM; MEMORY when
// it cannot be made (out null).
SoundResult SoundSemaphoreCreate(SoundSemaphore** semaphore);
// The next three refuse SOUND_SEMAPHORE_INVALID with INVALID_PARAM.
SoundResult SoundSemaphoreFree(SoundSemaphore* semaphore);
// Blocks without a time limit until one count is available and takes it.
SoundResult SoundSemaphoreWait(SoundSemaphore* semaphore);
// Adds 1.
SoundResult SoundSemaphoreSignal(SoundSemaphore* semaphore);

// The counting section under the semaphores. Create fails (null) for maximum <= 0,
// maximum < initial, initial < 0 or a name over 128 characters; only unnamed sections
// are made, and a name is accepted for its check alone.
SoundSemaphore* SoundMeteredCreate(int32_t initial, int32_t maximum, const char* name);
// Takes one count, waiting at most timeoutMs (SOUND_WAIT_INFINITE: without limit);
// true when taken, false on time-out.
bool SoundMeteredWait(SoundSemaphore* section, uint32_t timeoutMs);
// Adds count when 0 <= count and available + count <= maximum, waking up to count
// waiters; *previous (may be null) receives the available count before. False, with
// nothing changed, otherwise.
bool SoundMeteredRelease(SoundSemaphore* section, int32_t count, int32_t* previous);
// Frees the section; null does nothing.
void SoundMeteredClose(SoundSemaphore* section);
// The counts, for diagnosis and tests.
int32_t SoundMeteredAvailable(SoundSemaphore* section);
int32_t SoundMeteredWaiters(SoundSemaphore* section);
