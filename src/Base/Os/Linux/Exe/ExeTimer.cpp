#include "Base/Os/Exe/ExeTimer.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeCanWait.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Os/OsEvent.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Prop.h"

#include <alloca.h>

#include <atomic>
#include <chrono>
#include <thread>

// The queue node comes first: the queue finds a timer's priority record at offset 0.
struct ExeTimerRec : CPriQNode {
    ExeTimerProc proc;
    void* param;
    PropContext* context;
    TLink deleteLink;  // in the list of deleted timers
    bool negativeLogged;
};

namespace {

uint32_t DeleteLinkOffset() {
    ExeTimerRec rec;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&rec.deleteLink) - reinterpret_cast<uintptr_t>(&rec));
}

struct CTimers {
    OsCritSect lock;
    TPriQ<ExeTimerRec> s_timerProcs{0};
    TList<ExeTimerRec> deleted{DeleteLinkOffset()};
    std::atomic<ExeTimerProc> runningProc{nullptr};  // read without the lock by deletes
    HThread thread = nullptr;
    OsEvent wake;  // auto-reset: the thread recomputes its wait
    std::atomic<bool> running{false};
    bool threadless = false;

    OsCritSect idleLock;
    TArray<ExeIdleProc> s_idleProcs;

    CTimers() {
        OsCritSectInit(&lock);
        OsCritSectInit(&idleLock);
        OsEventInit(&wake, false, false);
    }
};

}  // namespace

// Lives for the whole process, so no exit-time destructor can run under a timer that
// teardown has not stopped yet.
static CTimers& Timers() {
    static CTimers* s_timers = new CTimers;
    return *s_timers;
}

// The delay that stands for a negative one; the first per timer is logged.
static int32_t NegativeDelay(ExeTimerRec* timer) {
    if (!timer->negativeLogged) {
        timer->negativeLogged = true;
        LogMsgAnsi(LOG_TYPE_ERROR, "ExeTimer: negative sleep from %p", reinterpret_cast<void*>(timer->proc));
    }
    return EXE_TIMER_NEGATIVE_DELAY_MS;
}

// Frees every deleted timer; the caller holds the timer lock.
static void FreeDeleted(CTimers& timers) {
    ASSERT_CRITSECT_HELD(&timers.lock);
    while (ExeTimerRec* timer = timers.deleted.Head()) {
        timers.deleted.UnlinkNode(timer);
        delete timer;  // leaves the queue as it goes
    }
}

uint32_t ExeTimerRunPass() {
    CTimers& timers = Timers();
    COsCritSectLock lock(&timers.lock);
    uint32_t now = ExeTimeGetTickMs();
    for (;;) {
        FreeDeleted(timers);
        ExeTimerRec* timer = timers.s_timerProcs.Top();
        if (!timer)
            return EXE_TIMER_WAIT_INFINITE;
        int32_t wait = static_cast<int32_t>(timer->m_priority - now);
        if (wait > 0)
            return static_cast<uint32_t>(wait);

        timers.s_timerProcs.Remove(timer);
        timers.runningProc.store(timer->proc);
        OsCritSectLeave(&timers.lock);
        PropContextSet(timer->context);
        int32_t delay = timer->proc(timer->param);
        PropContextSet(nullptr);
        timers.runningProc.store(nullptr);
        OsCritSectEnter(&timers.lock);
        now = ExeTimeGetTickMs();

        if (delay == EXE_TIMER_UNSCHEDULED)
            continue;
        if (delay < 0)
            delay = NegativeDelay(timer);
        uint32_t due = now + static_cast<uint32_t>(delay);
        if (!timer->IsLinked()) {
            timer->m_priority = due;
            timers.s_timerProcs.Add(timer);
        } else if (static_cast<int32_t>(due - timer->m_priority) < 0) {
            // The procedure rescheduled its own timer; its result may only bring that forward.
            timers.s_timerProcs.Update(timer, due);
        }
    }
}

static uint32_t TimerThread(ThreadRec*) {
    CTimers& timers = Timers();
    do {
        OsEventWait(&timers.wake, ExeTimerRunPass());
    } while (timers.running.load());
    return 0;
}

void ExeTimerCreate(ExeTimerRec** timerOut, ExeTimerProc proc, int32_t delayMs, void* param,
                    PropContext* context) {
    auto* timer = new ExeTimerRec;
    timer->proc = proc;
    timer->param = param;
    timer->context = context;
    timer->negativeLogged = false;

    CTimers& timers = Timers();
    bool wake = false;
    {
        COsCritSectLock lock(&timers.lock);
        *timerOut = timer;
        if (!timers.thread && !timers.threadless) {
            timers.running.store(true);
            timers.thread = ThreadCreate(TimerThread, nullptr, u"ExeTimer");
        }
        if (delayMs != EXE_TIMER_UNSCHEDULED) {
            timer->m_priority = ExeTimeGetTickMs() + static_cast<uint32_t>(delayMs);
            timers.s_timerProcs.Add(timer);
            wake = timers.s_timerProcs.Top() == timer;
        }
    }
    if (wake)
        OsEventSet(&timers.wake);
}

void ExeTimerSet(ExeTimerRec* timer, int32_t delayMs, uint32_t flags) {
    CTimers& timers = Timers();
    bool wake = false;
    {
        COsCritSectLock lock(&timers.lock);
        if (delayMs == EXE_TIMER_UNSCHEDULED) {
            if (!(flags & EXE_TIMER_SET_EARLIER) && timer->IsLinked())
                timers.s_timerProcs.Remove(timer);
            return;
        }
        if (delayMs < 0)
            delayMs = NegativeDelay(timer);
        uint32_t due = ExeTimeGetTickMs() + static_cast<uint32_t>(delayMs);
        if (!timer->IsLinked()) {
            timer->m_priority = due;
            timers.s_timerProcs.Add(timer);
        } else if (!(flags & EXE_TIMER_SET_EARLIER) || static_cast<int32_t>(due - timer->m_priority) < 0) {
            timers.s_timerProcs.Update(timer, due);
        }
        wake = timers.s_timerProcs.Top() == timer;
    }
    if (wake)
        OsEventSet(&timers.wake);
}

void ExeTimerDelete(ExeTimerRec* timer, uint32_t flags) {
    CTimers& timers = Timers();
    ExeTimerProc proc;
    {
        COsCritSectLock lock(&timers.lock);
        ASSERTMSG(!timer->deleteLink.IsLinked(), "!timer->deleteLink.IsLinked()");
        // The timer thread may free the record as soon as the lock is released.
        proc = timer->proc;
        timers.deleted.LinkTail(timer);
    }
    if (!(flags & EXE_TIMER_DELETE_WAIT))
        return;
    AssertCanWait();
    // A plain sleep, not the frame's: the frame's own teardown deletes its timers with
    // this wait while it takes itself apart.
    while (timers.runningProc.load() == proc)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ExeTimerDestroy(uint32_t) {
    CTimers& timers = Timers();
    HThread thread;
    {
        COsCritSectLock lock(&timers.lock);
        timers.running.store(false);
        thread = timers.thread;
        timers.thread = nullptr;
    }
    // The thread is always waited for in full: the state it works on is checked and
    // reused below.
    if (thread) {
        OsEventSet(&timers.wake);
        ExeThreadWaitHandle(thread);
    }
    {
        COsCritSectLock lock(&timers.lock);
        FreeDeleted(timers);
        ASSERTMSG(!timers.s_timerProcs.Top(), "!s_timerProcs.Root()");
    }
    COsCritSectLock lock(&timers.idleLock);
    ASSERTMSG(!timers.s_idleProcs.Count(), "!s_idleProcs.Count()");
}

void ExeTimerSetThreadlessForTest(bool threadless) {
    CTimers& timers = Timers();
    COsCritSectLock lock(&timers.lock);
    timers.threadless = threadless;
}

void ExeTimerAddIdleProc(ExeIdleProc proc) {
    // Idle procedures run only on the frame's workers: a registration is what starts them.
    IoInitialize();
    CTimers& timers = Timers();
    COsCritSectLock lock(&timers.idleLock);
    timers.s_idleProcs.Append(proc);
}

void ExeTimerRemoveIdleProc(ExeIdleProc proc) {
    CTimers& timers = Timers();
    COsCritSectLock lock(&timers.idleLock);
    TArray<ExeIdleProc>& procs = timers.s_idleProcs;
    for (uint32_t i = 0; i < procs.Count(); ++i) {
        if (procs[i] == proc) {
            procs[i] = procs.Last();
            procs.Grow(0, procs.Count() - 1);
            return;
        }
    }
}

uint32_t ExeTimerRunIdle(uint32_t nowMs, uint32_t worker) {
    PropContextSet(nullptr);
    CTimers& timers = Timers();
    // Run from a copy, so the lock is held only for the copy and procedures may be
    // added or removed while they run.
    ExeIdleProc* procs;
    uint32_t count;
    {
        COsCritSectLock lock(&timers.idleLock);
        count = timers.s_idleProcs.Count();
        procs = static_cast<ExeIdleProc*>(alloca(count * sizeof(ExeIdleProc) + 1));
        for (uint32_t i = 0; i < count; ++i)
            procs[i] = timers.s_idleProcs[i];
    }
    // Idle procedures may wait (the event dispatcher sleeps through the frame).
    bool mayNotWait = ExeGetFailWaitCall();
    ExeSetFailWaitCall(false);
    uint32_t wait = EXE_TIMER_WAIT_INFINITE;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t asked = procs[i](nowMs, worker);
        if (asked < wait)
            wait = asked;
    }
    ExeSetFailWaitCall(mayNotWait);
    PropContextSet(nullptr);
    return wait;
}
