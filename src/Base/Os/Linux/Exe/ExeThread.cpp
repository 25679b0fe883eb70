#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/Linux/Exe/ExeThreadPriv.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/Exe/ExeCanWait.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <cstddef>

// How long teardown waits for the named threads, and how often it looks.
static constexpr uint32_t DESTROY_WAIT_MS = 10000;
static constexpr uint32_t DESTROY_POLL_MS = 10;

namespace {

struct CThreadList {
    OsCritSect lock;
    TList<ThreadRec> list;
    CThreadList() : list(offsetof(ThreadRec, link)) { OsCritSectInit(&lock); }
};

struct CWatchdog {
    std::atomic<uint32_t> options{0};
    std::atomic<bool> started{false};
    // A watchdog thread runs while the generation it was started with is current; a
    // stop moves the generation on, so a watchdog that outlived its stop still ends.
    std::atomic<uint32_t> generation{0};
    OsEvent event;
    OsEvent ended;  // set by the watchdog thread as it ends
    pthread_t thread{};
    CWatchdog() {
        OsEventInit(&event, false, false);
        OsEventInit(&ended, true, false);
    }
};

}  // namespace

// Both live for the whole process: named threads may still run while it exits.
static CThreadList& Threads() {
    static CThreadList* s_threads = new CThreadList;
    return *s_threads;
}

static CWatchdog& Watchdog() {
    static CWatchdog* s_watchdog = new CWatchdog;
    return *s_watchdog;
}

static std::atomic<int32_t> s_threadsRunning{0};
static std::atomic<int32_t> s_threadsStarted{0};
static std::atomic<uint32_t> s_crashTime{0};
static std::atomic<ExeThreadKeysHeldProc> s_keysHeldProc{nullptr};
static std::atomic<ExeThreadReportProc> s_reportProcForTest{nullptr};

bool ExeThreadListIsHeld() {
    return OsCritSectIsHeld(&Threads().lock);
}

// Writes the thread report over the named-thread list; the caller holds the list lock.
static void ReportThreads(TList<ThreadRec>* threads) {
    ASSERT_CRITSECT_HELD(&Threads().lock);
    if (ExeThreadReportProc proc = s_reportProcForTest.load())
        proc(threads);
    else
        ErrReportThreads(threads);
}

static void* ThreadStartRoutine(void* param) {
    auto* rec = static_cast<ThreadRec*>(param);
    // Created suspended: run only once the creator has listed the record.
    OsEventWait(&rec->handle->resume, OS_WAIT_INFINITE);
    char name[THREAD_NAME_CHARS];
    StrToUtf8(name, rec->name, sizeof(name));
    pthread_setname_np(pthread_self(), name);
    // Without its own spare stack a thread that runs out of stack dies unreported.
    ErrInitThreadAltStack();

    s_threadsStarted.fetch_add(1);
    s_threadsRunning.fetch_add(1);
    EmptyFunction();
    uint32_t result = rec->proc(rec);
    {
        COsCritSectLock lock(&Threads().lock);
        Threads().list.UnlinkNode(rec);
    }
    delete rec;
    s_threadsRunning.fetch_sub(1);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(result));
}

HThread ThreadCreate(ThreadProc proc, void* argument, const char16_t* name) {
    auto* handle = new OsThread;
    OsEventInit(&handle->resume, true, false);
    auto* rec = new ThreadRec;
    rec->proc = proc;
    rec->handle = handle;
    rec->argument = argument;
    rec->busySince.store(-1);
    StrCopy(rec->name, name, THREAD_NAME_CHARS);

    int error = pthread_create(&handle->thread, nullptr, ThreadStartRoutine, rec);
    if (error) {
        if (IoIsResourceError(error))
            IoExitNoResources("thread", error);
        LogMsgAnsi(LOG_TYPE_ERROR, "%s (%u)", __FILE__, static_cast<uint32_t>(error));
        FATAL("_beginthreadex");
    }
    {
        COsCritSectLock lock(&Threads().lock);
        Threads().list.LinkTail(rec);
    }
    OsEventSet(&handle->resume);
    return handle;
}

void ExeThreadWaitHandle(HThread handle) {
    AssertCanWait();
    pthread_join(handle->thread, nullptr);
    OsEventDelete(&handle->resume);
    delete handle;
}

int32_t ExeThreadCountRunning() {
    return s_threadsRunning.load();
}

int32_t ExeThreadCountStarted() {
    return s_threadsStarted.load();
}

void ExeThreadMarkCrash() {
    s_crashTime.store(ExeTimeGetTickMs());
}

uint32_t ExeThreadGetCrashTime() {
    return s_crashTime.load();
}

void ExeThreadSetKeysHeldProc(ExeThreadKeysHeldProc proc) {
    s_keysHeldProc = proc;
}

void ExeThreadSetReportProcForTest(ExeThreadReportProc proc) {
    s_reportProcForTest = proc;
}

bool ExeThreadWatchdogPass() {
    CThreadList& threads = Threads();
    COsCritSectLock lock(&threads.lock);
    if (!(Watchdog().options.load() & EXE_WATCHDOG_FLAG_KEYS))
        return false;
    ExeThreadKeysHeldProc keysHeld = s_keysHeldProc.load();
    if (!keysHeld || !keysHeld())
        return false;
    ReportThreads(&threads.list);
    return true;
}

static void* WatchdogThread(void* param) {
    auto generation = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(param));
    CWatchdog& watchdog = Watchdog();
    for (;;) {
        OsEventWait(&watchdog.event, EXE_WATCHDOG_PERIOD_MS);
        if (watchdog.generation.load() != generation)
            break;
        ExeThreadWatchdogPass();
    }
    OsEventSet(&watchdog.ended);
    return nullptr;
}

void ExeThreadWatchdogStart(uint32_t flagsToSet, uint32_t flagsToClear) {
    CWatchdog& watchdog = Watchdog();
    watchdog.options.fetch_or(flagsToSet);
    watchdog.options.fetch_and(~flagsToClear);
    if (!flagsToSet || watchdog.started.exchange(true))
        return;
    OsEventReset(&watchdog.ended);
    void* generation = reinterpret_cast<void*>(static_cast<uintptr_t>(watchdog.generation.load()));
    int error = pthread_create(&watchdog.thread, nullptr, WatchdogThread, generation);
    if (error) {
        if (IoIsResourceError(error))
            IoExitNoResources("thread", error);
        char text[64];
        StrPrintfAnsi(text, sizeof(text), "_beginthreadex %#x", static_cast<uint32_t>(error));
        FATAL(text);
    }
}

// Stops the watchdog thread; one that does not end within the timeout is let go.
static void WatchdogStop(uint32_t timeoutMs) {
    CWatchdog& watchdog = Watchdog();
    if (!watchdog.started.load())
        return;
    watchdog.generation.fetch_add(1);
    OsEventSet(&watchdog.event);
    if (OsEventWait(&watchdog.ended, timeoutMs))
        pthread_join(watchdog.thread, nullptr);
    else
        pthread_detach(watchdog.thread);
    watchdog.started.store(false);
}

void ExeThreadDestroy(uint32_t timeoutMs) {
    WatchdogStop(timeoutMs);

    uint32_t start = ExeTimeGetTickMs();
    while (s_threadsRunning.load() && static_cast<int32_t>(ExeTimeGetTickMs() - start) < int32_t(DESTROY_WAIT_MS))
        IoSleep(DESTROY_POLL_MS);  // fails "AssertCanWait" on a thread that must not block

    CThreadList& threads = Threads();
    COsCritSectLock lock(&threads.lock);
    if (!threads.list.Head())
        return;
    LogMsgAnsi(LOG_TYPE_ERROR, "Deadlock on shutdown");
    ReportThreads(&threads.list);
}
