#include "Base/Os/Exe/ExeThread.h"

#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/Exe/ExeCanWait.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Support/LogCapture.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Rtl/Str.h"
#include "Support/Fatal.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ExeThreadTest_cpp {

namespace {

// What a test thread saw of itself.
struct Seen {
    OsEvent release;  // the thread ends when this is set
    void* argument = nullptr;
    int32_t busySince = 0;
    char systemName[32] = {};
    stack_t altStack{};
    std::atomic<ThreadRec*> rec{nullptr};  // set last
};

uint32_t RecordingThread(ThreadRec* rec) {
    auto* seen = static_cast<Seen*>(rec->argument);
    seen->argument = rec->argument;
    seen->busySince = rec->busySince.load();
    pthread_getname_np(pthread_self(), seen->systemName, sizeof(seen->systemName));
    sigaltstack(nullptr, &seen->altStack);
    seen->rec = rec;
    OsEventWait(&seen->release, OS_WAIT_INFINITE);
    return 7;
}

// The names the thread report would list, in list order.
std::vector<std::u16string> g_reported;
int g_reports;
void RecordReport(TList<ThreadRec>* threads) {
    ++g_reports;
    g_reported.clear();
    for (ThreadRec* rec = threads->Head(); rec; rec = threads->Next(rec))
        g_reported.push_back(rec->name);
}

bool g_keysHeld;
bool KeysHeld() {
    return g_keysHeld;
}

uint32_t g_tick;
uint32_t SteppingTick() {
    uint32_t now = g_tick;
    g_tick += 5000;
    return now;
}

class ExeThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The named-thread list must hold only this test's threads: stop the frame's
        // workers and timer thread that an earlier test may have left running.
        IoDestroy();
        g_reported.clear();
        g_reports = 0;
        g_keysHeld = false;
        ExeThreadSetReportProcForTest(RecordReport);
        ExeThreadSetKeysHeldProc(KeysHeld);
    }
    void TearDown() override {
        ExeThreadSetReportProcForTest(nullptr);
        ExeThreadSetKeysHeldProc(nullptr);
        ExeTimeSetTickSourceForTest(nullptr);
    }

    // Starts a thread that waits for its release; waits until it has looked at itself.
    HThread Start(Seen* seen, const char16_t* name) {
        OsEventInit(&seen->release, true, false);
        HThread handle = ThreadCreate(RecordingThread, seen, name);
        while (!seen->rec.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return handle;
    }
    void Finish(Seen* seen, HThread handle) {
        OsEventSet(&seen->release);
        ExeThreadWaitHandle(handle);
        OsEventDelete(&seen->release);
    }
};

TEST_F(ExeThreadTest, NamedThreadsAreListedInCreationOrderWhileTheyRun) {
    int32_t startedBefore = ExeThreadCountStarted();
    int32_t runningBefore = ExeThreadCountRunning();
    Seen first;
    Seen second;
    HThread a = Start(&first, u"Lookup");
    HThread b = Start(&second, u"TwentyCharacterName!");

    EXPECT_EQ(first.argument, &first);
    EXPECT_EQ(first.busySince, -1);
    EXPECT_EQ(first.rec.load()->handle, a);
    EXPECT_EQ(first.rec.load()->proc, RecordingThread);
    EXPECT_STREQ(first.systemName, "Lookup");
    // The thread has the crash module's spare stack, as this (main) thread has, so a
    // stack overflow on it is still reported.
    stack_t mainAltStack{};
    sigaltstack(nullptr, &mainAltStack);
    EXPECT_FALSE(first.altStack.ss_flags & SS_DISABLE);
    EXPECT_EQ(first.altStack.ss_size, mainAltStack.ss_size);
    // A longer name keeps its first 15 characters, in the list and in the system.
    EXPECT_EQ(std::u16string(second.rec.load()->name), u"TwentyCharacter");
    EXPECT_STREQ(second.systemName, "TwentyCharacter");
    EXPECT_EQ(ExeThreadCountStarted(), startedBefore + 2);
    EXPECT_EQ(ExeThreadCountRunning(), runningBefore + 2);

    ExeThreadWatchdogStart(EXE_WATCHDOG_FLAG_KEYS, 0);
    g_keysHeld = true;
    ASSERT_TRUE(ExeThreadWatchdogPass());
    EXPECT_EQ(g_reported, (std::vector<std::u16string>{u"Lookup", u"TwentyCharacter"}));

    // A thread leaves the list as its procedure returns.
    Finish(&first, a);
    EXPECT_EQ(ExeThreadCountRunning(), runningBefore + 1);
    ASSERT_TRUE(ExeThreadWatchdogPass());
    EXPECT_EQ(g_reported, (std::vector<std::u16string>{u"TwentyCharacter"}));
    Finish(&second, b);
    EXPECT_EQ(ExeThreadCountRunning(), runningBefore);
    ExeThreadDestroy(OS_WAIT_INFINITE);
}

TEST_F(ExeThreadTest, WatchdogReportsOnlyWhileEnabledAndTheChordIsHeld) {
    struct Case {
        uint32_t set;
        uint32_t clear;
        bool keysHeld;
        bool reports;
    };
    const Case cases[] = {
        {EXE_WATCHDOG_FLAG_KEYS, 0, false, false},
        {EXE_WATCHDOG_FLAG_KEYS, 0, true, true},
        {0, EXE_WATCHDOG_FLAG_KEYS, true, false},                       // cleared
        {EXE_WATCHDOG_FLAG_KEYS, EXE_WATCHDOG_FLAG_KEYS, true, false},  // clear comes last
    };
    for (const Case& c : cases) {
        ExeThreadWatchdogStart(c.set, c.clear);
        g_keysHeld = c.keysHeld;
        g_reports = 0;
        EXPECT_EQ(ExeThreadWatchdogPass(), c.reports) << c.set << c.clear << c.keysHeld;
        EXPECT_EQ(g_reports, c.reports ? 1 : 0);
    }
    // With no key test supplied, the chord is never held.
    ExeThreadWatchdogStart(EXE_WATCHDOG_FLAG_KEYS, 0);
    ExeThreadSetKeysHeldProc(nullptr);
    EXPECT_FALSE(ExeThreadWatchdogPass());
    // Teardown stops the watchdog thread at once (not after its 5 s wait); it can start again.
    ExeThreadDestroy(OS_WAIT_INFINITE);
    ExeThreadWatchdogStart(EXE_WATCHDOG_FLAG_KEYS, 0);
    ExeThreadDestroy(OS_WAIT_INFINITE);
    ExeThreadWatchdogStart(0, EXE_WATCHDOG_FLAG_KEYS);
}

TEST_F(ExeThreadTest, TeardownReportsThreadsThatDoNotEnd) {
    CLogCapture log;
    ExeThreadDestroy(OS_WAIT_INFINITE);
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());
    EXPECT_EQ(g_reports, 0);

    Seen stuck;
    HThread handle = Start(&stuck, u"Stuck");
    // Each reading of the injected clock is 5 s on: the 10 s wait ends after one poll.
    g_tick = 0xFFFFF000u;
    ExeTimeSetTickSourceForTest(SteppingTick);
    ExeThreadDestroy(OS_WAIT_INFINITE);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Deadlock on shutdown"});
    EXPECT_EQ(g_reports, 1);
    EXPECT_EQ(g_reported, std::vector<std::u16string>{u"Stuck"});
    ExeTimeSetTickSourceForTest(nullptr);
    Finish(&stuck, handle);
}

TEST_F(ExeThreadTest, WaitingIsFatalOnAThreadThatMustNotWait) {
    Seen seen;
    HThread handle = Start(&seen, u"Waited");
    ExeSetFailWaitCall(true);
    EXPECT_FATAL(ExeThreadWaitHandle(handle), "AssertCanWait");
    EXPECT_FATAL(ExeThreadDestroy(OS_WAIT_INFINITE), "AssertCanWait");
    ExeSetFailWaitCall(false);
    Finish(&seen, handle);
}

uint32_t g_crashTick;
uint32_t CrashTick() {
    return g_crashTick;
}

TEST_F(ExeThreadTest, MarkCrashStoresTheTickClock) {
    g_crashTick = 0x7FFFFFF3u;
    ExeTimeSetTickSourceForTest(CrashTick);
    ExeThreadMarkCrash();
    g_crashTick += 100;
    EXPECT_EQ(ExeThreadGetCrashTime(), 0x7FFFFFF3u);
}

[[gnu::noinline]] int Recurse(int depth) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    return depth < 0 ? 0 : Recurse(depth + 1) + pad[0];
}

uint32_t OverflowingThread(ThreadRec*) {
    return static_cast<uint32_t>(Recurse(1));
}

// A crash of a death-test child should not leave a core file behind.
void NoCoreFile() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

TEST(ExeThreadDeathTest, StackOverflowOnANamedThreadIsReported) {
    EXPECT_EXIT(
        {
            NoCoreFile();
            // A log folder that cannot be made: the report goes to standard error only.
            OsSetLogFolder(u"/dev/null/KsNoFolder/");
            ExeThreadWaitHandle(ThreadCreate(OverflowingThread, nullptr, u"Overflow"));
        },
        ::testing::KilledBySignal(SIGSEGV), "Exception: c00000fd");
}

}  // namespace

}  // namespace ExeThreadTest_cpp
