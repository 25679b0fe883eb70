/*
 * Runs real threads to check how a sound thread starts, wakes, repeats and stops, and tests the
 * counting semaphore it waits on. A thread started in waiting mode makes one pass for each wake,
 * while a periodic one repeats by itself until stopped. Callbacks report to the test through
 * atomics or a semaphore, so the tests need no sleeps. The state handed to a callback must outlive
 * its thread, which is why the tests stop the thread before that state is freed or leaves scope.
 */
#include "External/Src/Mixr/src/SoundThread.h"

#include "External/Src/Mixr/src/SoundMemory.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>

namespace SoundThreadTest_cpp {

namespace {

// Shared by the worker and the test. Only the count is atomic; the name is written in the first
// pass and read by the test after the thread has stopped.
struct Passes {
    std::atomic<int> count{0};
    char name[16] = {};
};

SoundResult CountPass(void* data) {
    auto* passes = static_cast<Passes*>(data);
    // fetch_add returns the old value, so only the first pass records the thread's name.
    if (passes->count.fetch_add(1) == 0)
        pthread_getname_np(pthread_self(), passes->name, sizeof(passes->name));
    return SOUND_OK;
}

// A semaphore released by the callback, so a test waits for passes without sleeping.
struct Signalled {
    SoundSemaphore* done = nullptr;
    std::atomic<int> count{0};
};

SoundResult SignalPass(void* data) {
    auto* signalled = static_cast<Signalled*>(data);
    // Counting comes before signalling, so a test that gets through its wait already sees this
    // pass in the count.
    signalled->count.fetch_add(1);
    SoundSemaphoreSignal(signalled->done);
    return SOUND_OK;
}

}  // namespace

TEST(SoundThread, PriorityOutsideTheCodesIsRefusedBeforeAThreadExists) {
    // One value above the accepted codes and one below them.
    for (int32_t priority : {4, -3}) {
        SoundThread thread;
        Passes passes;
        EXPECT_EQ(SoundThreadStart(&thread, "Mixr test", CountPass, &passes, priority, 0, 0, true, 0),
                  SOUND_ERR_INVALID_PARAM);
        EXPECT_FALSE(thread.m_handle.joinable());
        EXPECT_FALSE(thread.m_running.load());
        EXPECT_EQ(thread.m_wakeSemaphore, nullptr);
    }
}

TEST(SoundThread, WakesCountAndStopEndsAWaitingThread) {
    Signalled signalled;
    ASSERT_EQ(SoundSemaphoreCreate(&signalled.done), SOUND_OK);
    SoundThread thread;
    ASSERT_EQ(SoundThreadStart(&thread, "Mixr stream thread", SignalPass, &signalled,
                               SOUND_THREAD_PRIORITY_NORMAL, 0, 0, true, 0),
              SOUND_OK);
    EXPECT_TRUE(thread.m_running.load());
    // m_name keeps all 18 characters, although the name held by the system is shorter.
    EXPECT_STREQ(thread.m_name, "Mixr stream thread");
    // Two wakes before the thread runs make two passes.
    SoundThreadWake(&thread);
    SoundThreadWake(&thread);
    // One wait for each expected pass; a lost wake would leave the second wait hanging.
    SoundSemaphoreWait(signalled.done);
    SoundSemaphoreWait(signalled.done);
    EXPECT_EQ(signalled.count.load(), 2);
    // The thread now waits on its wake semaphore; stop wakes it and it ends without a pass.
    thread.m_ownedBuffer = SOUND_ALLOC(32);
    EXPECT_EQ(SoundThreadStop(&thread), SOUND_OK);
    EXPECT_FALSE(thread.m_handle.joinable());
    EXPECT_EQ(thread.m_wakeSemaphore, nullptr);
    EXPECT_EQ(thread.m_ownedBuffer, nullptr);
    // The wake sent by stop must not run the callback, so the count stays at two.
    EXPECT_EQ(signalled.count.load(), 2);
    EXPECT_EQ(SoundThreadStop(&thread), SOUND_OK);  // not running any more
    // Freed only after the stop, because the callback signals this semaphore.
    SoundSemaphoreFree(signalled.done);
}

TEST(SoundThread, NamedPeriodicThreadRestarts) {
    SoundThread thread;
    Passes passes;
    ASSERT_EQ(SoundThreadStart(&thread, nullptr, CountPass, &passes, SOUND_THREAD_PRIORITY_BELOW_NORMAL, 0, 0,
                               false, 1),
              SOUND_OK);
    EXPECT_STREQ(thread.m_name, "?????");
    // Nobody wakes this thread, so reaching three passes shows that it repeats by itself.
    while (passes.count.load() < 3)
        std::this_thread::yield();
    EXPECT_EQ(SoundThreadStop(&thread), SOUND_OK);
    EXPECT_STREQ(passes.name, "?????");

    // A new Passes starts at zero, so the restarted thread records its name again.
    Passes again;
    ASSERT_EQ(SoundThreadStart(&thread, "Mixr thread for MIXR_NONBLOCKING", CountPass, &again,
                               SOUND_THREAD_PRIORITY_NORMAL, 0, 0, false, 1),
              SOUND_OK);
    while (again.count.load() < 1)
        std::this_thread::yield();
    EXPECT_EQ(SoundThreadStop(&thread), SOUND_OK);
    EXPECT_STREQ(again.name, "Mixr thread for");  // the system keeps 15 bytes
}

namespace {
class CBodyThread : public SoundThread {
public:
    // Stopping here rather than leaving it to the base class matters: once this destructor has
    // finished, a virtual call would no longer reach this ThreadBody.
    ~CBodyThread() override { SoundThreadStop(this); }
    SoundResult ThreadBody() override {
        ++m_passes;
        return SOUND_OK;
    }
    // A plain int will do, as the test calls RunPass on its own thread and never starts another.
    int m_passes = 0;
};
}  // namespace

TEST(SoundThread, BodyRunsWithoutCallback) {
    CBodyThread thread;
    EXPECT_EQ(thread.RunPass(), SOUND_OK);
    EXPECT_EQ(thread.m_passes, 1);
}

TEST(SoundSemaphore, CountsAndLimits) {
    SoundSemaphore* semaphore = nullptr;
    EXPECT_EQ(SoundSemaphoreCreate(nullptr), SOUND_ERR_INVALID_PARAM);
    ASSERT_EQ(SoundSemaphoreCreate(&semaphore), SOUND_OK);
    // Three signals before anyone waits let three waits pass.
    for (int i = 0; i < 3; ++i)
        SoundSemaphoreSignal(semaphore);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(SoundSemaphoreWait(semaphore), SOUND_OK);
    // A timeout of 0 only polls: the three waits used up the count, so it fails at once and leaves
    // no waiter behind.
    EXPECT_FALSE(SoundMeteredWait(semaphore, 0));
    EXPECT_EQ(SoundMeteredWaiters(semaphore), 0);

    // A release past the maximum fails and changes nothing.
    int32_t previous = 0;
    // The maximum is 65535. After 65533, adding 5 would make 65538 and is refused, though previous
    // still receives 65533; adding 2 lands exactly on the limit and passes.
    EXPECT_TRUE(SoundMeteredRelease(semaphore, 65533, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(SoundMeteredRelease(semaphore, 5, &previous));
    EXPECT_EQ(previous, 65533);
    EXPECT_EQ(SoundMeteredAvailable(semaphore), 65533);
    EXPECT_FALSE(SoundMeteredRelease(semaphore, -1, nullptr));
    EXPECT_TRUE(SoundMeteredRelease(semaphore, 2, nullptr));
    EXPECT_EQ(SoundMeteredAvailable(semaphore), 65535);
    EXPECT_EQ(SoundSemaphoreFree(semaphore), SOUND_OK);

    EXPECT_EQ(SoundSemaphoreWait(SOUND_SEMAPHORE_INVALID), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(SoundSemaphoreSignal(SOUND_SEMAPHORE_INVALID), SOUND_ERR_INVALID_PARAM);
    EXPECT_EQ(SoundSemaphoreFree(SOUND_SEMAPHORE_INVALID), SOUND_ERR_INVALID_PARAM);
}

static void* NoMemory(uint32_t, uint32_t) {
    return nullptr;
}
static void* NoMemoryRealloc(void*, uint32_t, uint32_t) {
    return nullptr;
}
static void FreeMemory(void* block, uint32_t) {
    free(block);
}

TEST(SoundSemaphore, WithoutMemoryNothingIsMadeAndTheFailureIsReported) {
    SoundPoolHeap failing = {NoMemory, NoMemoryRealloc, FreeMemory};
    SoundPoolSetHeap(&failing);
    // A non-null start value shows that a failed create writes null. It is never dereferenced.
    SoundSemaphore* semaphore = reinterpret_cast<SoundSemaphore*>(1);
    SoundResult created = SoundSemaphoreCreate(&semaphore);
    SoundThread thread;
    Passes passes;
    SoundResult started = SoundThreadStart(&thread, "Mixr test", CountPass, &passes, 0, 0, 0, true, 0);
    // The normal heap goes back before the checks, since the setting is global and failing is a
    // local of this test.
    SoundPoolSetHeap(nullptr);
    EXPECT_EQ(created, SOUND_ERR_MEMORY);
    EXPECT_EQ(semaphore, nullptr);
    EXPECT_EQ(started, SOUND_ERR_MEMORY);
    EXPECT_FALSE(thread.m_handle.joinable());
}

TEST(SoundSemaphore, ReleaseWakesWaiters) {
    // Starting at zero makes both threads block until the release.
    SoundSemaphore* section = SoundMeteredCreate(0, 10, nullptr);
    ASSERT_NE(section, nullptr);
    std::atomic<int> passed{0};
    std::thread a([&] { SoundMeteredWait(section, SOUND_WAIT_INFINITE); passed++; });
    std::thread b([&] { SoundMeteredWait(section, SOUND_WAIT_INFINITE); passed++; });
    // Waits until both threads count as waiters, so the release meets two blocked threads rather
    // than late arrivals.
    while (SoundMeteredWaiters(section) < 2)
        std::this_thread::yield();
    EXPECT_TRUE(SoundMeteredRelease(section, 2, nullptr));
    a.join();
    b.join();
    EXPECT_EQ(passed.load(), 2);
    EXPECT_EQ(SoundMeteredWaiters(section), 0);
    // Each thread took one of the two units, so nothing is left over.
    EXPECT_EQ(SoundMeteredAvailable(section), 0);
    SoundMeteredClose(section);
    SoundMeteredClose(nullptr);
}

TEST(SoundSemaphore, CreateRefusals) {
    struct Case {
        int32_t initial;
        int32_t maximum;
        size_t nameLength;
        bool made;
    };
    // The maximum must be at least 1, and the initial count must lie between 0 and the maximum,
    // both included. A name may have up to 128 characters.
    static constexpr Case CASES[] = {
        {0, 0, 0, false}, {2, 1, 0, false}, {-1, 5, 0, false}, {0, 5, 129, false}, {0, 5, 128, true}, {5, 5, 0, true},
    };
    for (const Case& c : CASES) {
        std::string name(c.nameLength, 'n');
        SoundSemaphore* section = SoundMeteredCreate(c.initial, c.maximum, c.nameLength ? name.c_str() : nullptr);
        EXPECT_EQ(section != nullptr, c.made) << c.initial << " " << c.maximum << " " << c.nameLength;
        // Refused rows pass null here, which close accepts.
        SoundMeteredClose(section);
    }
}

}  // namespace SoundThreadTest_cpp
