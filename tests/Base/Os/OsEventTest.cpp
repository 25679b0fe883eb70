/*
 * Checks manual and automatic reset events, first on one thread with zero timeouts, then with two
 * threads blocked on the same event. A manual event stays set until it is reset, while an
 * automatic one is used up by a single successful wait. The helper's atomic counter shows how many
 * threads got through.
 */
#include "Base/Os/OsEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace OsEventTest_cpp {

namespace {

TEST(OsEventTest, ManualEventsStaySetAutoEventsAreTakenByOneWait) {
    struct Case {
        bool manualReset;
        bool initial;
        bool firstWait;
        bool secondWait;
    };
    const Case cases[] = {
        {true, false, false, false},
        {true, true, true, true},    // stays signalled
        {false, false, false, false},
        {false, true, true, false},  // the first wait takes the signal
    };
    for (const Case& c : cases) {
        OsEvent event;
        OsEventInit(&event, c.manualReset, c.initial);
        EXPECT_EQ(OsEventWait(&event, 0), c.firstWait) << c.manualReset << c.initial;
        EXPECT_EQ(OsEventWait(&event, 0), c.secondWait) << c.manualReset << c.initial;
        // A set with no waiter is kept for the next wait; a reset drops it.
        OsEventSet(&event);
        // The first wait succeeds for both kinds; the second only where the signal survives, which
        // is exactly the manualReset flag.
        EXPECT_TRUE(OsEventWait(&event, 0));
        EXPECT_EQ(OsEventWait(&event, 0), c.manualReset);
        OsEventSet(&event);
        OsEventReset(&event);
        EXPECT_FALSE(OsEventWait(&event, 0));
        OsEventDelete(&event);
    }
}

TEST(OsEventTest, TimedWaitEndsUnsignalledAfterItsTimeout) {
    OsEvent event;
    OsEventInit(&event, false, false);
    // The steady clock cannot be set back, so the measured time is reliable.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(OsEventWait(&event, 3));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3));
    OsEventDelete(&event);
}

// Waiters that count themselves released.
struct Waiters {
    OsEvent* event;
    std::atomic<int> released{0};
    std::thread threads[2];

    // The threads use this object, so Join must be called before it is destroyed; destroying a
    // joinable std::thread ends the program.
    explicit Waiters(OsEvent* e) : event(e) {
        for (std::thread& t : threads)
            t = std::thread([this] {
                EXPECT_TRUE(OsEventWait(event, OS_WAIT_INFINITE));
                ++released;
            });
    }
    void WaitForReleased(int count) {
        while (released.load() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Join() {
        for (std::thread& t : threads)
            t.join();
    }
};

TEST(OsEventTest, ManualSetReleasesEveryWaiterAutoSetReleasesOne) {
    OsEvent manual;
    OsEventInit(&manual, true, false);
    Waiters all(&manual);
    OsEventSet(&manual);
    // A waiter that arrives after the set still passes, because the signal stays.
    all.Join();
    EXPECT_EQ(all.released.load(), 2);
    OsEventDelete(&manual);

    OsEvent automatic;
    OsEventInit(&automatic, false, false);
    Waiters one(&automatic);
    OsEventSet(&automatic);
    one.WaitForReleased(1);
    // Gives a wrongly released second waiter time to count itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_EQ(one.released.load(), 1);
    EXPECT_FALSE(OsEventWait(&automatic, 0));  // the released waiter took the signal
    // Frees the remaining waiter; without this second set Join would never return.
    OsEventSet(&automatic);
    one.Join();
    EXPECT_EQ(one.released.load(), 2);
    OsEventDelete(&automatic);
}

}  // namespace

}  // namespace OsEventTest_cpp
