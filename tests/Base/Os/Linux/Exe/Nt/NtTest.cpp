// The frame: worker pool and idle role, run and exit, work items, the may-not-wait rule.
#include "Base/Os/Exe/Nt/Nt.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/Linux/Exe/Nt/NtPriv.h"
#include "Base/Os/OsEvent.h"
#include "Support/Fatal.h"

namespace NtTest_cpp {

namespace {

// Polls until pred holds, for at most 5 s.
template <class Pred>
bool WaitUntil(Pred pred) {
    for (int i = 0; i < 5000; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

class NtFrameTest : public ::testing::Test {
protected:
    // Every test here starts its own frame: stop one that an earlier test brought up
    // (a file open or an idle procedure starts it on demand), so that the worker count
    // can be set and the frame is built from scratch.
    void SetUp() override { IoDestroy(); }
    void TearDown() override {
        IoDestroy();
        NtSetProcessorCountForTest(0);
    }
};

// Idle procedures that stay inside until released, counting how many run at once.
std::atomic<int> g_inside{0};
std::atomic<int> g_maxInside{0};
OsEvent g_release;

uint32_t GateIdleProc(uint32_t, uint32_t) {
    int now = ++g_inside;
    int seen = g_maxInside.load();
    while (now > seen && !g_maxInside.compare_exchange_weak(seen, now)) {
    }
    OsEventWait(&g_release, 30000);  // the test sets it; the bound only keeps a failing run finite
    --g_inside;
    return EXE_TIMER_WAIT_INFINITE;
}

TEST_F(NtFrameTest, HalfTheWorkersHoldTheIdleRole) {
    struct Case {
        uint32_t processors;
        uint32_t workers;
        int idleRoles;
    };
    const Case cases[] = {{1, 2, 1}, {3, 6, 3}, {20, 32, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processors);
        g_inside = 0;
        g_maxInside = 0;
        OsEventInit(&g_release, true, false);
        NtSetProcessorCountForTest(c.processors);
        IoInitialize();
        EXPECT_EQ(NtGetWorkerCount(), c.workers);
        ExeTimerAddIdleProc(GateIdleProc);
        std::thread runner([] { IoRun(); });
        // Settled: the role holders are inside, every other worker is back on the port.
        uint32_t waiters = 0, queued = 0;
        EXPECT_TRUE(WaitUntil([&] {
            NtPortGetStateForTest(&waiters, &queued);
            // The most seen inside is recorded just after entering: wait for it too.
            return NtRunWokeWorkersForTest() && g_inside.load() == c.idleRoles &&
                   g_maxInside.load() >= c.idleRoles && waiters == c.workers - c.idleRoles && queued == 0;
        })) << "inside " << g_inside.load() << ", waiting " << waiters << ", queued " << queued;
        EXPECT_EQ(g_maxInside.load(), c.idleRoles);
        OsEventSet(&g_release);
        IoRequestExit();
        IoRequestExit();  // any number of times
        runner.join();
        ExeTimerRemoveIdleProc(GateIdleProc);
        IoDestroy();
        NtSetProcessorCountForTest(0);
        OsEventDelete(&g_release);
    }
}

// Records which worker ran it; returns the next of a list of waits.
std::mutex g_callsMutex;
std::vector<uint32_t> g_callWorkers;
std::vector<uint32_t> g_waits;
OsEvent g_done;

uint32_t ScriptedIdleProc(uint32_t, uint32_t worker) {
    std::lock_guard<std::mutex> lock(g_callsMutex);
    if (g_callWorkers.size() >= g_waits.size())
        return EXE_TIMER_WAIT_INFINITE;
    g_callWorkers.push_back(worker);
    uint32_t wait = g_waits[g_callWorkers.size() - 1];
    if (g_callWorkers.size() == g_waits.size())
        OsEventSet(&g_done);
    return wait;
}

TEST_F(NtFrameTest, IdleWaitDecidesWhetherTheWorkerKeepsTheRole) {
    struct Case {
        uint32_t wait;  // what the idle procedure asks for
        bool sameWorker;
    };
    // 0: the worker keeps the role and calls again at once. 5: it gives the role up and
    // is called again after at most 5 ms, without any packet arriving.
    const Case cases[] = {{0, true}, {5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        g_callWorkers.clear();
        g_waits.assign(20, c.wait);
        OsEventInit(&g_done, true, false);
        NtSetProcessorCountForTest(1);
        IoInitialize();
        ExeTimerAddIdleProc(ScriptedIdleProc);
        std::thread runner([] { IoRun(); });
        EXPECT_TRUE(OsEventWait(&g_done, 5000));
        if (c.sameWorker) {
            std::lock_guard<std::mutex> lock(g_callsMutex);
            for (uint32_t worker : g_callWorkers)
                EXPECT_EQ(worker, g_callWorkers[0]);
        }
        IoRequestExit();
        runner.join();
        ExeTimerRemoveIdleProc(ScriptedIdleProc);
        IoDestroy();
        OsEventDelete(&g_done);
    }
}

TEST_F(NtFrameTest, RunReturnsAtOnceWhenNothingInitialisedTheFrame) {
    const int32_t started = IoGetPerfCounter(IOPERF_THREADS_STARTED);
    IoRequestExit();  // harmless before the frame exists
    auto run = std::async(std::launch::async, [] { IoRun(); });
    EXPECT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Neither call brought the frame up: no worker was started.
    EXPECT_EQ(IoGetPerfCounter(IOPERF_THREADS_STARTED), started);
}

// Which thread ran each idle call and the work item, for the role test below.
struct RoleProbe {
    uint32_t wait;  // what the idle procedure asks for
    std::mutex mutex;
    std::vector<std::thread::id> idleThreads;
    std::thread::id itemThread;
    OsEvent secondCall;  // the role holder is inside its second call (keeping case)
    OsEvent itemRan;
};
RoleProbe* g_role;

uint32_t RoleIdleProc(uint32_t, uint32_t) {
    RoleProbe& probe = *g_role;
    size_t call;
    {
        std::lock_guard<std::mutex> lock(probe.mutex);
        call = probe.idleThreads.size();
        probe.idleThreads.push_back(std::this_thread::get_id());
    }
    if (!probe.wait && call == 1) {
        // Still holding the role, so the work item must go to the other worker.
        OsEventSet(&probe.secondCall);
        OsEventWait(&probe.itemRan, 5000);
    }
    // The keeping case lets the role go after its third call, ending the busy loop.
    return !probe.wait && call >= 2 ? EXE_TIMER_WAIT_INFINITE : probe.wait;
}

void RoleWorkItem(void*) {
    {
        std::lock_guard<std::mutex> lock(g_role->mutex);
        g_role->itemThread = std::this_thread::get_id();
    }
    OsEventSet(&g_role->itemRan);
}

// An idle procedure that asks for no wait keeps the role: a worker that comes free
// meanwhile does not take it. One that asks to wait gives it up: the next worker to
// come free takes it, and the next idle call is that worker's.
TEST_F(NtFrameTest, IdleRolePassesOnOnlyWhenTheProcedureWaits) {
    struct Case {
        uint32_t wait;
        bool roleMoves;
    };
    const Case cases[] = {{0, false}, {60000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        RoleProbe probe;
        probe.wait = c.wait;
        OsEventInit(&probe.secondCall, true, false);
        OsEventInit(&probe.itemRan, true, false);
        g_role = &probe;
        NtSetProcessorCountForTest(1);  // two workers, one idle role
        IoInitialize();
        ExeTimerAddIdleProc(RoleIdleProc);
        std::thread runner([] { IoRun(); });
        size_t before = 0;
        if (c.roleMoves) {
            // Quiet: run's wake-ups are all taken, the role was given up and both workers
            // wait on the port.
            EXPECT_TRUE(WaitUntil([&] {
                uint32_t waiters, queued;
                NtPortGetStateForTest(&waiters, &queued);
                std::lock_guard<std::mutex> lock(probe.mutex);
                before = probe.idleThreads.size();
                return NtRunWokeWorkersForTest() && before && waiters == 2 && !queued;
            }));
        } else {
            EXPECT_TRUE(OsEventWait(&probe.secondCall, 5000));
            before = 2;
        }
        NtQueueWork(RoleWorkItem, nullptr);
        EXPECT_TRUE(OsEventWait(&probe.itemRan, 5000));
        EXPECT_TRUE(WaitUntil([&] {
            std::lock_guard<std::mutex> lock(probe.mutex);
            return probe.idleThreads.size() > before;
        }));
        {
            std::lock_guard<std::mutex> lock(probe.mutex);
            ASSERT_GT(probe.idleThreads.size(), before);
            const std::thread::id holder = probe.idleThreads[0];
            const std::thread::id next = probe.idleThreads[before];
            if (c.roleMoves) {
                EXPECT_EQ(next, probe.itemThread);  // whoever came free took the role
            } else {
                EXPECT_NE(probe.itemThread, holder);  // the holder was busy in its call
                for (size_t i = 0; i <= before; ++i)
                    EXPECT_EQ(probe.idleThreads[i], holder) << i;
            }
        }
        IoRequestExit();
        runner.join();
        ExeTimerRemoveIdleProc(RoleIdleProc);
        IoDestroy();
        g_role = nullptr;
        OsEventDelete(&probe.secondCall);
        OsEventDelete(&probe.itemRan);
    }
}

// Work items run on a worker, where waiting is forbidden.
struct WorkProbe {
    void (*body)();
    std::string fatalText;
    bool ran = false;
    OsEvent done;
};

void RunProbe(void* argument) {
    auto* probe = static_cast<WorkProbe*>(argument);
    // The fatal hook throws on this thread: catch it here and hand the text back.
    try {
        probe->body();
        probe->ran = true;
    } catch (const FatalError& error) {
        probe->fatalText = error.what();
    }
    OsEventSet(&probe->done);
}

TEST_F(NtFrameTest, WorkItemsRunOnWorkersThatMayNotWait) {
    struct Case {
        void (*body)();
        const char* fatalText;  // null: runs through
    };
    const Case cases[] = {
        {[] {}, nullptr},
        {[] { IoSleep(1); }, "AssertCanWait"},
    };
    IoInitialize();
    for (const Case& c : cases) {
        WorkProbe probe;
        probe.body = c.body;
        OsEventInit(&probe.done, true, false);
        NtQueueWork(RunProbe, &probe);
        ASSERT_TRUE(OsEventWait(&probe.done, 5000));
        EXPECT_EQ(probe.ran, c.fatalText == nullptr);
        EXPECT_EQ(probe.fatalText, c.fatalText ? c.fatalText : "");
        OsEventDelete(&probe.done);
    }
    IoSleep(1);  // the main thread may wait
}

TEST_F(NtFrameTest, UnknownOpTypeIsFatal) {
    NtOp* op = NtOpAlloc(11);
    EXPECT_FATAL(NtDispatch(nullptr, op, 0), "No valid case for switch variable 'opType'");
    NtOpFree(op);
}

TEST_F(NtFrameTest, PagesAreWholeWritablePages) {
    IoInitialize();
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    auto* bytes = static_cast<uint8_t*>(NtPageAlloc(static_cast<uint32_t>(page + 1)));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % page, 0u);
    bytes[0] = 1;
    bytes[2 * page - 1] = 2;  // the size is rounded up to whole pages
    NtPageFree(bytes);
}

TEST(ExeIoTest, CountersAndFatalFormat) {
    EXPECT_FATAL(IoGetPerfCounter(NUM_IOPERF_COUNTERS), "id < NUM_IOPERF_COUNTERS");
    EXPECT_FATAL(IoFatalFmt("Error: file '%S' still open", u"\\tmp\\a"), "Error: file '\\tmp\\a' still open");
}

TEST(ExeIoTest, AcceptedConnectionsMatchNoProtocol) {
    struct Case {
        std::vector<uint8_t> bytes;
    };
    // A first byte 0x07 is protocol 7 in one byte; a header whose length is 11 is not a
    // header; nothing at all is nothing. No protocol is registered, so none matches.
    const Case cases[] = {
        {{0x07, 0x01}},
        {{0x00, 0x07, 11, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
        {{0x00, 0x07, 12, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
        {{}},
    };
    for (const Case& c : cases) {
        int32_t before = IoGetPerfCounter(IOPERF_UNMATCHED_PROTOCOL);
        uint32_t used = 99, type = 99, value = 99;
        uint8_t protocol = 99;
        EXPECT_EQ(IoSocketMatchProtocol(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &used, &protocol,
                                        &type, &value),
                  nullptr);
        EXPECT_EQ(IoGetPerfCounter(IOPERF_UNMATCHED_PROTOCOL), before + 1);
        EXPECT_EQ(used + protocol + type + value, 0u);
    }
}

int ProtocolA(NtSockConn*, uint32_t, void*, void**) {
    return 1;
}
int ProtocolB(NtSockConn*, uint32_t, void*, void**) {
    return 1;
}

TEST(ExeIoTest, RegisteredProtocolsMatchTheirOpeningBytes) {
    IoSocketRegisterProtocol(7, 0, 2, ProtocolA);  // any type
    IoSocketRegisterProtocol(9, 0, 0, ProtocolB);
    struct Case {
        std::vector<uint8_t> bytes;
        IoProtocolNotifyProc proc;
        uint32_t used;
    };
    const Case cases[] = {
        {{0x00, 0x07, 12, 0, 5, 0, 0, 0, 2, 0, 0, 0, 0xAA}, ProtocolA, 12},
        {{0x00, 0x07, 12, 0, 9, 0, 0, 0, 2, 0, 0, 0}, ProtocolA, 12},
        {{0x00, 0x07, 12, 0, 2, 0, 0, 0, 2, 0, 0, 0}, nullptr, 0},  // asks for its exact type
        {{0x00, 0x07, 12, 0, 5, 0, 0, 0, 3, 0, 0, 0}, nullptr, 0},  // another value
        {{0x09, 0x01}, ProtocolB, 1},
        {{0x07}, nullptr, 0},  // protocol 7 with value 0 is not registered
    };
    for (const Case& c : cases) {
        uint32_t used = 99, type = 99, value = 99;
        uint8_t protocol = 99;
        EXPECT_EQ(IoSocketMatchProtocol(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &used, &protocol,
                                        &type, &value),
                  c.proc);
        EXPECT_EQ(used, c.used);
    }
    IoSocketUnregisterProtocol(ProtocolA);
    uint32_t used, type, value;
    uint8_t protocol;
    EXPECT_EQ(IoSocketMatchProtocol(cases[0].bytes.data(), 12, &used, &protocol, &type, &value), nullptr);
    EXPECT_EQ(IoSocketMatchProtocol(cases[4].bytes.data(), 2, &used, &protocol, &type, &value), ProtocolB);
    IoSocketUnregisterProtocol(ProtocolB);  // the registry is empty again, as teardown wants
    EXPECT_EQ(IoSocketMatchProtocol(cases[4].bytes.data(), 2, &used, &protocol, &type, &value), nullptr);
}

}  // namespace

}  // namespace NtTest_cpp
