#include "Base/Os/Exe/ExeTimer.h"

#include "Base/Os/Exe/ExeCanWait.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Rtl/Prop.h"
#include "Support/LogCapture.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsEvent.h"
#include "Base/Rtl/Str.h"
#include "Support/Fatal.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ExeTimerTest_cpp {

namespace {

uint32_t g_now;
uint32_t Now() {
    return g_now;
}

// A timer whose procedure records its calls and returns the delays it is given.
struct Probe {
    int id = 0;
    std::vector<int32_t> results;  // returned in turn; -1 once they run out
    size_t calls = 0;
    ExeTimerRec* timer = nullptr;
    PropContext* contextSeen = nullptr;
    std::vector<int>* order = nullptr;
    // Runs inside the procedure before it returns.
    void (*during)(Probe*) = nullptr;
};

int32_t ProbeProc(void* param) {
    auto* probe = static_cast<Probe*>(param);
    probe->contextSeen = PropContextGet();
    if (probe->order)
        probe->order->push_back(probe->id);
    if (probe->during)
        probe->during(probe);
    size_t call = probe->calls++;
    return call < probe->results.size() ? probe->results[call] : EXE_TIMER_UNSCHEDULED;
}

// The thread whose calls the idle procedures below record. Registering an idle procedure
// starts the process frame, whose workers may call the procedures as well; their calls
// are left out so that what a test sees is only what it ran itself.
std::thread::id g_testThread;
bool OnTestThread() {
    return std::this_thread::get_id() == g_testThread;
}

// Timers driven by the test: no timer thread, an injected tick clock, one pass at a time.
// The frame a registered idle procedure started is torn down after each test.
class ExeTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An earlier test may have left the frame (and with it the timer thread) running;
        // that thread would run passes of its own alongside the test's.
        IoDestroy();
        ExeTimerDestroy(OS_WAIT_INFINITE);
        g_testThread = std::this_thread::get_id();
        g_now = 0xFFFFFF00u;  // just below the tick clock's wrap
        ExeTimeSetTickSourceForTest(Now);
        ExeTimerSetThreadlessForTest(true);
    }
    void TearDown() override {
        // The frame's teardown waits on the real clock.
        ExeTimeSetTickSourceForTest(nullptr);
        IoDestroy();
        ExeTimerDestroy(OS_WAIT_INFINITE);
        ExeTimerSetThreadlessForTest(false);
    }
    void Create(Probe* probe, int32_t delay, PropContext* context = nullptr) {
        ExeTimerCreate(&probe->timer, ProbeProc, delay, probe, context);
    }
    static void Delete(Probe* probe) { ExeTimerDelete(probe->timer, 0); }
};

TEST_F(ExeTimerTest, TimersRunInDueOrderAcrossTheWrap) {
    CLogCapture log;
    const int32_t delays[] = {0x180, 0x40, 0x100, 0x0FF, 0x300, EXE_TIMER_UNSCHEDULED, -5, 0x101};
    const int n = sizeof(delays) / sizeof(delays[0]);
    std::vector<int> order;
    Probe probes[n];
    const uint32_t start = g_now;
    for (int i = 0; i < n; ++i) {
        probes[i].id = i;
        probes[i].order = &order;
        Create(&probes[i], delays[i]);
    }
    // Step the clock 0x10 ms at a time over the wrap; each timer runs at the first pass at
    // or after its due time, and each pass reports the time to the next due timer.
    for (uint32_t elapsed = 0; elapsed <= 0x400; elapsed += 0x10) {
        g_now = start + elapsed;
        uint32_t wait = ExeTimerRunPass();
        int32_t next = -1;
        for (int i = 0; i < n; ++i) {
            bool due = delays[i] != EXE_TIMER_UNSCHEDULED && delays[i] <= int32_t(elapsed);
            EXPECT_EQ(probes[i].calls, due ? 1u : 0u) << i << " at " << elapsed;
            if (delays[i] > int32_t(elapsed) && (next < 0 || delays[i] < next))
                next = delays[i];
        }
        EXPECT_EQ(wait, next < 0 ? EXE_TIMER_WAIT_INFINITE : uint32_t(next - elapsed)) << elapsed;
    }
    EXPECT_EQ(order, (std::vector<int>{6, 1, 3, 2, 7, 0, 4}));
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());  // a negative first delay is simply due
    for (Probe& probe : probes)
        Delete(&probe);
}

TEST_F(ExeTimerTest, ReturnedDelayReschedulesAndNegativeDelaysBecomeTwoMinutes) {
    CLogCapture log;
    Probe probe;
    probe.results = {30, -5, -5, EXE_TIMER_UNSCHEDULED};
    Create(&probe, 0);
    const uint32_t start = g_now;
    struct Step {
        uint32_t at;
        size_t calls;
        uint32_t wait;
    };
    const Step steps[] = {
        {0, 1, 30},
        {29, 1, 1},
        {30, 2, 120000},  // -5: logged once, two minutes
        {120029, 2, 1},
        {120030, 3, 120000},  // -5 again, not logged again
        {240030, 4, EXE_TIMER_WAIT_INFINITE},  // -1: not called again
        {900000, 4, EXE_TIMER_WAIT_INFINITE},
    };
    for (const Step& s : steps) {
        g_now = start + s.at;
        EXPECT_EQ(ExeTimerRunPass(), s.wait) << s.at;
        EXPECT_EQ(probe.calls, s.calls) << s.at;
    }
    char expected[64];
    StrPrintfAnsi(expected, sizeof(expected), "ExeTimer: negative sleep from %p",
                  reinterpret_cast<void*>(ProbeProc));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{expected});
    Delete(&probe);
}

TEST_F(ExeTimerTest, SetMovesTimersAndTheEarlierFlagNeverDelays) {
    CLogCapture log;
    struct Case {
        int32_t created;
        int32_t delay;
        uint32_t flags;
        uint32_t wait;  // until the timer is due afterwards
    };
    const Case cases[] = {
        {50, 10000, EXE_TIMER_SET_EARLIER, 50},
        {50, 10, EXE_TIMER_SET_EARLIER, 10},
        {50, EXE_TIMER_UNSCHEDULED, EXE_TIMER_SET_EARLIER, 50},
        {50, 10000, 0, 10000},
        {50, EXE_TIMER_UNSCHEDULED, 0, EXE_TIMER_WAIT_INFINITE},
        {EXE_TIMER_UNSCHEDULED, 10000, EXE_TIMER_SET_EARLIER, 10000},  // inserted
        {EXE_TIMER_UNSCHEDULED, EXE_TIMER_UNSCHEDULED, 0, EXE_TIMER_WAIT_INFINITE},
        {50, -7, 0, 120000},
    };
    for (const Case& c : cases) {
        Probe probe;
        Create(&probe, c.created);
        ExeTimerSet(probe.timer, c.delay, c.flags);
        EXPECT_EQ(ExeTimerRunPass(), c.wait) << c.created << " " << c.delay << " " << c.flags;
        EXPECT_EQ(probe.calls, 0u);
        Delete(&probe);
        EXPECT_EQ(ExeTimerRunPass(), EXE_TIMER_WAIT_INFINITE);
    }
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
}

TEST_F(ExeTimerTest, ProcedureThatReschedulesItselfKeepsTheEarlierTime) {
    struct Case {
        int32_t setInside;
        int32_t returned;
        uint32_t wait;
    };
    const Case cases[] = {
        {500, 1000, 500},
        {500, 100, 100},
        {500, EXE_TIMER_UNSCHEDULED, 500},
    };
    for (const Case& c : cases) {
        static int32_t s_setInside;
        s_setInside = c.setInside;
        Probe probe;
        probe.results = {c.returned};
        probe.during = [](Probe* p) { ExeTimerSet(p->timer, s_setInside, 0); };
        Create(&probe, 0);
        EXPECT_EQ(ExeTimerRunPass(), c.wait) << c.returned;
        EXPECT_EQ(probe.calls, 1u);
        Delete(&probe);
    }
}

TEST_F(ExeTimerTest, DeletedTimersNeverRunAgain) {
    Probe due;
    Probe self;
    Probe later;
    Create(&due, 0);
    Create(&self, 0);
    Create(&later, 0);
    // Deleted while due: freed by the next pass before anything runs.
    Delete(&due);
    // Deleted by its own procedure, which still asks to run again.
    self.results = {10};
    self.during = [](Probe* p) { ExeTimerDelete(p->timer, 0); };
    later.results = {10};
    EXPECT_EQ(ExeTimerRunPass(), 10u);
    EXPECT_EQ(due.calls, 0u);
    EXPECT_EQ(self.calls, 1u);
    EXPECT_EQ(later.calls, 1u);
    g_now += 10;
    EXPECT_EQ(ExeTimerRunPass(), EXE_TIMER_WAIT_INFINITE);
    EXPECT_EQ(self.calls, 1u);
    EXPECT_EQ(later.calls, 2u);

    // Twice is a programming error; waiting is one where the thread must not wait.
    Delete(&later);
    EXPECT_FATAL(Delete(&later), "!timer->deleteLink.IsLinked()");
    Probe waited;
    Create(&waited, EXE_TIMER_UNSCHEDULED);
    ExeSetFailWaitCall(true);
    EXPECT_FATAL(ExeTimerDelete(waited.timer, EXE_TIMER_DELETE_WAIT), "AssertCanWait");
    ExeSetFailWaitCall(false);
}

TEST_F(ExeTimerTest, ProceduresRunInTheirTimersContext) {
    PropContext* context = PropContextCreate(PROP_FLAG_NO_CREATE);
    Probe inContext;
    Probe noContext;
    Create(&inContext, 0, context);
    Create(&noContext, 1, PROP_CONTEXT_NONE);
    PropContextSet(nullptr);
    g_now += 1;
    ExeTimerRunPass();
    EXPECT_EQ(inContext.contextSeen, context);
    EXPECT_EQ(noContext.contextSeen, PROP_CONTEXT_NONE);
    EXPECT_EQ(PropContextGet(), nullptr);
    Delete(&inContext);
    Delete(&noContext);
    ExeTimerRunPass();
    PropContextDestroy(context);
}

uint32_t IdleTwenty(uint32_t, uint32_t) {
    return 20;
}
uint32_t IdleNoLimit(uint32_t, uint32_t) {
    return EXE_TIMER_WAIT_INFINITE;
}

TEST_F(ExeTimerTest, TeardownWithTimersOrIdleProceduresLeftIsFatal) {
    Probe left;
    Create(&left, 1000);
    EXPECT_FATAL(ExeTimerDestroy(OS_WAIT_INFINITE), "!s_timerProcs.Root()");
    Delete(&left);
    ExeTimerAddIdleProc(IdleTwenty);
    EXPECT_FATAL(ExeTimerDestroy(OS_WAIT_INFINITE), "!s_idleProcs.Count()");
    ExeTimerRemoveIdleProc(IdleTwenty);
    // An unscheduled timer must be deleted too, but it is not in the queue.
    Probe unscheduled;
    Create(&unscheduled, EXE_TIMER_UNSCHEDULED);
    ExeTimerDestroy(OS_WAIT_INFINITE);
    Delete(&unscheduled);
}

// Idle procedures log what they are called with and what they see.
std::vector<std::string> g_idleCalls;
uint32_t IdleLog(const char* name, uint32_t now, uint32_t worker, uint32_t result) {
    if (!OnTestThread())
        return result;
    g_idleCalls.push_back(std::string(name) + " " + std::to_string(now) + " " + std::to_string(worker) +
                          (ExeGetFailWaitCall() ? " no-wait" : " may-wait") +
                          (PropContextGet() ? " context" : ""));
    return result;
}
uint32_t IdleA(uint32_t now, uint32_t worker) {
    return IdleLog("A", now, worker, 20);
}
uint32_t IdleB(uint32_t now, uint32_t worker) {
    return IdleLog("B", now, worker, EXE_TIMER_WAIT_INFINITE);
}
uint32_t IdleC(uint32_t now, uint32_t worker) {
    if (!OnTestThread())
        return EXE_TIMER_WAIT_INFINITE;
    // Removing itself while the registry runs: the running copy is not disturbed.
    ExeTimerRemoveIdleProc(IdleC);
    return IdleLog("C", now, worker, 0x80000000u);
}
uint32_t IdleD(uint32_t now, uint32_t worker) {
    return IdleLog("D", now, worker, 0);
}

TEST_F(ExeTimerTest, IdleProceduresGiveTheSmallestWait) {
    g_idleCalls.clear();
    EXPECT_EQ(ExeTimerRunIdle(5, 1), EXE_TIMER_WAIT_INFINITE);

    ExeTimerAddIdleProc(IdleA);
    ExeTimerAddIdleProc(IdleB);
    ExeTimerAddIdleProc(IdleC);
    // Called as a worker does: may-not-wait set, some context current.
    ExeSetFailWaitCall(true);
    PropContextSet(PROP_CONTEXT_NONE);
    EXPECT_EQ(ExeTimerRunIdle(1234, 3), 20u);
    EXPECT_TRUE(ExeGetFailWaitCall());
    EXPECT_EQ(PropContextGet(), nullptr);
    ExeSetFailWaitCall(false);
    EXPECT_EQ(g_idleCalls, (std::vector<std::string>{"A 1234 3 may-wait", "B 1234 3 may-wait",
                                                     "C 1234 3 may-wait"}));

    // C is gone; removing A moves the last entry into its place.
    g_idleCalls.clear();
    ExeTimerAddIdleProc(IdleD);
    ExeTimerRemoveIdleProc(IdleA);
    ExeTimerRemoveIdleProc(IdleA);  // not registered: nothing happens
    EXPECT_EQ(ExeTimerRunIdle(7, 1), 0u);
    EXPECT_EQ(g_idleCalls, (std::vector<std::string>{"D 7 1 may-wait", "B 7 1 may-wait"}));
    ExeTimerRemoveIdleProc(IdleB);
    ExeTimerRemoveIdleProc(IdleD);
    EXPECT_EQ(ExeTimerRunIdle(8, 1), EXE_TIMER_WAIT_INFINITE);
}

class ExeTimerIdleTest : public ::testing::Test {
protected:
    void TearDown() override { IoDestroy(); }
};

TEST_F(ExeTimerIdleTest, TwentyAndNoLimitGiveTwenty) {
    ExeTimerAddIdleProc(IdleTwenty);
    ExeTimerAddIdleProc(IdleNoLimit);
    EXPECT_EQ(ExeTimerRunIdle(0, 1), 20u);
    ExeTimerRemoveIdleProc(IdleTwenty);
    EXPECT_EQ(ExeTimerRunIdle(0, 1), EXE_TIMER_WAIT_INFINITE);
    ExeTimerRemoveIdleProc(IdleNoLimit);
}

std::atomic<int> g_frameCalls{0};
uint32_t IdleRequestExit(uint32_t, uint32_t worker) {
    if (worker)
        ++g_frameCalls;
    IoRequestExit();
    return EXE_TIMER_WAIT_INFINITE;
}

TEST_F(ExeTimerIdleTest, RegisteringStartsTheFrameThatRunsTheProcedures) {
    IoDestroy();  // whatever an earlier test left running
    g_frameCalls = 0;
    ExeTimerAddIdleProc(IdleRequestExit);
    // Run returns at once when nothing started the frame; here a worker calls the
    // procedure, which asks the frame to exit.
    IoRun();
    ExeTimerRemoveIdleProc(IdleRequestExit);
    EXPECT_GE(g_frameCalls.load(), 1);
}

// The real timer thread, on the real clock.
struct Signal {
    OsEvent ran;
    OsEvent gate;  // the procedure returns once this is set
    OsEvent left;  // set as the procedure returns
    char threadName[32] = {};
    std::atomic<int> calls{0};
    Signal() {
        OsEventInit(&ran, false, false);
        OsEventInit(&gate, true, true);
        OsEventInit(&left, false, false);
    }
    ~Signal() {
        OsEventDelete(&ran);
        OsEventDelete(&gate);
        OsEventDelete(&left);
    }
};

int32_t SignalProc(void* param) {
    auto* signal = static_cast<Signal*>(param);
    pthread_getname_np(pthread_self(), signal->threadName, sizeof(signal->threadName));
    ++signal->calls;
    OsEventSet(&signal->ran);
    OsEventWait(&signal->gate, OS_WAIT_INFINITE);
    OsEventSet(&signal->left);
    return EXE_TIMER_UNSCHEDULED;
}

TEST(ExeTimerThreadTest, TimerThreadRunsDueTimersAndWakesForEarlierOnes) {
    Signal now;
    Signal later;
    // Whatever check fails, the gates open and the timer thread ends before the
    // signals go: a procedure held at a gate would otherwise outlive them.
    struct OpenGates {
        Signal& a;
        Signal& b;
        ~OpenGates() {
            OsEventSet(&a.gate);
            OsEventSet(&b.gate);
            ExeTimerDestroy(OS_WAIT_INFINITE);
        }
    } openGates{now, later};
    ExeTimerRec* nowTimer;
    ExeTimerRec* laterTimer;
    // Due at once: runs on the "ExeTimer" thread.
    ExeTimerCreate(&nowTimer, SignalProc, 0, &now, nullptr);
    ASSERT_TRUE(OsEventWait(&now.ran, 10000));
    EXPECT_STREQ(now.threadName, "ExeTimer");

    // Unscheduled: the thread sleeps without limit until a set wakes it.
    ExeTimerCreate(&laterTimer, SignalProc, EXE_TIMER_UNSCHEDULED, &later, nullptr);
    EXPECT_FALSE(OsEventWait(&later.ran, 5));
    ExeTimerSet(laterTimer, 2, 0);
    ASSERT_TRUE(OsEventWait(&later.ran, 10000));
    // The call has passed the open gate before it closes: closing it any earlier
    // would hold this call, not the next one.
    ASSERT_TRUE(OsEventWait(&later.left, 10000));

    // A waiting delete returns only once the running call has ended.
    OsEventReset(&later.gate);
    ExeTimerSet(laterTimer, 0, 0);
    ASSERT_TRUE(OsEventWait(&later.ran, 10000));
    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
        ExeTimerDelete(laterTimer, EXE_TIMER_DELETE_WAIT);
        deleted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(deleted.load());
    OsEventSet(&later.gate);
    // Bounded: a delete that never returns fails here rather than hanging the run.
    ASSERT_TRUE(OsEventWait(&later.left, 10000));
    for (int i = 0; i < 10000 && !deleted.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(deleted.load());
    deleter.join();
    EXPECT_EQ(later.calls.load(), 2);

    ExeTimerDelete(nowTimer, EXE_TIMER_DELETE_WAIT);
    ExeTimerDestroy(OS_WAIT_INFINITE);
}

// Threads that create, move and delete timers while the timer thread runs them: a
// waiting delete returns only when no call is under way, and the timer never runs again.
struct Busy {
    std::atomic<int> inside{0};
    std::atomic<int> calls{0};
    std::atomic<int32_t> next{1};
};

template <int N>
int32_t BusyProc(void* param) {
    auto* busy = static_cast<Busy*>(param);
    ++busy->inside;
    ++busy->calls;
    int32_t next = busy->next.load();
    --busy->inside;
    return next;
}

template <int N>
void ChurnTimers(std::atomic<int>* failures) {
    for (int round = 0; round < 20; ++round) {
        Busy busy;
        ExeTimerRec* timer;
        ExeTimerCreate(&timer, BusyProc<N>, round % 3, &busy, nullptr);
        ExeTimerSet(timer, round % 2, round % 4 == 1 ? EXE_TIMER_SET_EARLIER : 0);
        if (round % 5 == 4)
            busy.next = EXE_TIMER_UNSCHEDULED;
        while (busy.calls.load() < 2 && busy.next.load() != EXE_TIMER_UNSCHEDULED)
            std::this_thread::yield();
        ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
        const int calls = busy.calls.load();
        if (busy.inside.load())
            ++*failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (busy.calls.load() != calls)
            ++*failures;
    }
}

TEST(ExeTimerThreadTest, TimersChurnedFromSeveralThreads) {
    std::atomic<int> failures{0};
    std::thread a(ChurnTimers<0>, &failures);
    std::thread b(ChurnTimers<1>, &failures);
    std::thread c(ChurnTimers<2>, &failures);
    ChurnTimers<3>(&failures);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures.load(), 0);
    ExeTimerDestroy(OS_WAIT_INFINITE);
}

}  // namespace

}  // namespace ExeTimerTest_cpp
