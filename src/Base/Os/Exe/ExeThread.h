// Named threads and the thread watchdog.
// Every long-lived thread of the program is started by ThreadCreate, which keeps it in
// the named-thread list (creation order) for as long as its procedure runs, so that the
// thread report of the crash module can list and inspect them. A watchdog thread, not in
// the list itself, wakes every 5000 ms and writes that report while the report key chord
// (Ctrl, Alt, Shift, D and L) is held down; the input layer supplies the key test, and
// until it does the chord counts as never held. At teardown the watchdog stops and the
// named threads get 10 s to end; threads still listed then are reported as a deadlock.
// The thread-list lock guards the list; the thread report runs under it.
#pragma once

#include "Base/Os/OsEvent.h"
#include "Base/Rtl/List.h"

#include <atomic>
#include <cstdint>

// Characters of a thread name including the terminator (the system keeps 15 as well).
inline constexpr uint32_t THREAD_NAME_CHARS = 16;
// Watchdog option: write the thread report on the key chord.
inline constexpr uint32_t EXE_WATCHDOG_FLAG_KEYS = 1;
// The watchdog's pass interval.
inline constexpr uint32_t EXE_WATCHDOG_PERIOD_MS = 5000;

// A thread made by this module; its layout is the system layer's own.
struct OsThread;
using HThread = OsThread*;

struct ThreadRec;
// A thread procedure; its result is the thread's exit code.
using ThreadProc = uint32_t (*)(ThreadRec* rec);

// One thread made by ThreadCreate, listed while its procedure runs.
struct ThreadRec {
    TLink link;  // in the named-thread list
    ThreadProc proc;
    HThread handle;
    void* argument;
    std::atomic<int32_t> busySince;  // tick of the current work, -1 while waiting
    char16_t name[THREAD_NAME_CHARS];
};

// Creates and starts a named thread running proc(record); the name is cut to 15
// characters. Returns its handle, which ExeThreadWaitHandle releases.
HThread ThreadCreate(ThreadProc proc, void* argument, const char16_t* name);
// Waits without limit for the thread to end, then releases the handle.
void ExeThreadWaitHandle(HThread handle);
// Threads made by ThreadCreate that are running, and made since start.
int32_t ExeThreadCountRunning();
int32_t ExeThreadCountStarted();

// Stores the tick clock as the crash time, for the thread report.
void ExeThreadMarkCrash();
// The tick value ExeThreadMarkCrash stored (0 before it was called).
uint32_t ExeThreadGetCrashTime();

// Sets, then clears, watchdog option flags; when flagsToSet is non-zero, starts the
// watchdog thread unless it runs already.
void ExeThreadWatchdogStart(uint32_t flagsToSet, uint32_t flagsToClear);
// One pass of the watchdog: under the thread-list lock, writes the thread report when
// option EXE_WATCHDOG_FLAG_KEYS is set and the key chord is held. True when it did.
bool ExeThreadWatchdogPass();
// The key-chord test: true while Ctrl, Alt, Shift, D and L are all held down. Null
// restores the default, which answers that they are not.
using ExeThreadKeysHeldProc = bool (*)();
void ExeThreadSetKeysHeldProc(ExeThreadKeysHeldProc proc);

// Stops the watchdog (waiting at most timeoutMs for it), then waits up to 10 s for the
// named threads to end; threads still listed are logged as a deadlock and reported.
void ExeThreadDestroy(uint32_t timeoutMs);

// Test hook: while set, the watchdog and ExeThreadDestroy hand the named-thread list to
// proc (under the thread-list lock) instead of writing the thread report. Null restores
// the report.
using ExeThreadReportProc = void (*)(TList<ThreadRec>* threads);
void ExeThreadSetReportProcForTest(ExeThreadReportProc proc);
