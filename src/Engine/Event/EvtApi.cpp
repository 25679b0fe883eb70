/*
 * Runs each event context as a series of passes driven by one idle proc, and lets a recorded run
 * be played back through the same handlers. A creation call makes a property context, whose slot
 * callback builds the event context, and then queues it by due time. The scheduler takes the head
 * out of the run queue, runs a pass without the list lock and queues it again with a fresh
 * sequence. Within a pass, Apply takes an event through built-in effects, recording and dispatch
 * in that order. A quit ends the pass by writing the log and destroying the property context, and
 * the last context to go asks the process to exit.
 */
#include "Engine/Event/EvtApi.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ErrDump/EdError.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTime.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/OsAnsi.h"
#include "Base/Os/OsCritSect.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtFile.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtQueue.h"
#include "Engine/Event/EvtRec.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

struct EvtContext {
    CPriQNode node;  // first: the run queue finds it at offset 0; priority = due time
    // Taken from one global counter when the context is created, woken or queued again. The
    // scheduler compares it with the number it drew at the start of its call to tell which
    // contexts have had their turn.
    uint32_t sequence = 0;
    // Posters on any thread read the playback bit while the pass sets and clears the
    // dispatch bits of the same word: atomic, so a reader never sees a torn update.
    std::atomic<uint32_t> flags{0};
    PropContext* propContext = nullptr;
    EvtDispatch* handlers = nullptr;
    // Live events go to queue and recorded ones to streamQueue. They stay apart because StreamStep
    // drains the live queue just before each recorded render.
    EventQueue* queue = nullptr;
    EventQueue* streamQueue = nullptr;
    EvtTimers* timers = nullptr;
    // System time of the latest pass in ms. It differs from clock, which moves only through start
    // and update events and so follows the recorded times during playback.
    uint32_t now = 0;
    uint32_t created = 0;
    uint32_t clock = 0;
    uint32_t renderResult[2] = {};
    uint64_t lastFrameTicks = 0;  // µs
    uint32_t mapId = 0;
    EvtFile* source = nullptr;
    EvtRec record;
    // An empty name means that nothing is recorded. Record clears it when the log overflows, which
    // also keeps Pass and the crash hook from writing a file.
    char16_t recordFilename[MAX_PATH] = {};
    uint32_t waitSignal = 0;
    // Signals seen during playback, indexed by signal number and guarded by signalLock. Bits are
    // set but not cleared again, so a later recorded wait for the same number passes at once.
    std::vector<bool> signalSet;
    OsCritSect signalLock;
    // Id of the first worker that served this context, 0 before that. Other workers leave the
    // context alone from then on, so its passes all run on one thread.
    uint32_t boundThread = 0;
};

namespace {

// The lock guards the run queue, the context count and the quit flag. Once quit is set it stays
// set until EvtShutdown, and a context created in between is ended instead of queued.
struct ModuleState {
    OsCritSect lock;
    uint32_t contextCount = 0;
    TPriQ<EvtContext> runQueue{0};
    bool quit = false;
    uint32_t rate = 0;
    uint64_t periodUs = 0;
    void (*exitCallback)() = nullptr;
    EvtRedactProc redact = nullptr;
    ModuleState() { OsCritSectInit(&lock); }
};

ModuleState& State() {
    static ModuleState* s = new ModuleState;  // outlives every static destructor
    return *s;
}

const EvtSchedulerOps s_frameOps = {ExeTimerAddIdleProc, ExeTimerRemoveIdleProc, IoRequestExit, IoSleep};
const EvtSchedulerOps* s_ops = &s_frameOps;

std::atomic<uint32_t> s_sequence{0};
thread_local uint32_t t_creatingFlags = 0;  // set while a creation call fills slot 3
thread_local EvtContext* t_passContext = nullptr;  // the context whose pass runs on this thread

// A crash during a pass adds the context to the report and keeps its event log.
void SaveCrashRecord();
// A pass never steps over a breakpoint byte: it ends the run like any other fault.
bool InPass() {
    return t_passContext != nullptr;
}
const ErrReportHook s_crashHook = {"Game Context", EvtFormatCrashContext, SaveCrashRecord, InPass};

uint32_t NextSequence() {
    // fetch_add returns the old value, so the first number handed out is 1. The counter may wrap,
    // because the scheduler looks at the signed difference of two numbers and not at their size.
    return s_sequence.fetch_add(1) + 1;
}

uint64_t CounterUs() {
    return ExeTimeGetCounterNs() / 1000;
}

EvtContext* Current() {
    auto* context = EventContextGetActive();
    ASSERT(context);
    return context;
}

// Makes context due at t unless it is due earlier already; the list lock is held.
void WakeLocked(EvtContext* context, uint32_t t) {
    // The signed difference keeps the order right when the millisecond counter wraps. With a due
    // time of 0x10 and t = 0xFFFFFFF0 the difference is -32, so t counts as earlier and is taken.
    if (static_cast<int32_t>(t - context->node.m_priority) > 0)
        return;
    context->sequence = NextSequence();
    // A context whose pass is running is not linked, so there is nothing to move. The scheduler
    // sets a new due time and queues it after the pass.
    if (context->node.IsLinked()) {
        // Same due time with a fresh sequence still has to move behind its equals.
        State().runQueue.Remove(context);
        // The due time is the sort key, so it may change only while the node is out of the queue.
        context->node.m_priority = t;
        State().runQueue.Add(context);
    } else {
        context->node.m_priority = t;
    }
}

void Wake(EvtContext* context, uint32_t t) {
    COsCritSectLock lock(&State().lock);
    WakeLocked(context, t);
}

void WakeAllLocked(uint32_t t) {
    // WakeLocked removes and adds nodes, which reorders the queue. Walking it by index at the same
    // time could skip a context or visit one twice, hence the copy.
    std::vector<EvtContext*> all;
    for (uint32_t i = 0; i < State().runQueue.Count(); ++i)
        all.push_back(State().runQueue.At(i));
    for (EvtContext* context : all)
        WakeLocked(context, t);
}

// ---- Slot 3 -------------------------------------------------------------------------

void* SlotCreate() {
    // Only the creation calls make event contexts; other property contexts have none.
    if (!t_creatingFlags)
        return nullptr;
    {
        COsCritSectLock lock(&State().lock);
        // The first context switches the time source and starts the scheduler. SlotDestroy undoes
        // both when the count returns to 0, so the count has to change under the same lock on both
        // sides.
        if (State().contextCount++ == 0) {
            TimeUseContextClock();
            s_ops->addIdleProc(EvtSchedulerIdle);
        }
    }
    auto* context = new EvtContext;
    context->handlers = EvtDispatchCreate();
    context->queue = EvtQueueCreate();
    context->streamQueue = EvtQueueCreate();
    context->timers = EvtTimersCreate();
    EvtRecInit(&context->record);
    OsCritSectInit(&context->signalLock);
    context->lastFrameTicks = CounterUs();
    return context;
}

void SlotDestroy(void* value) {
    auto* context = static_cast<EvtContext*>(value);
    ModuleState& s = State();
    if (context->flags & EVT_CONTEXT_INTERACTIVE) {
        void (*callback)() = s.exitCallback;
        // Cleared before the call, so the callback runs once even if several interactive contexts
        // end or it leads back here.
        s.exitCallback = nullptr;
        if (callback)
            callback();
    }
    {
        COsCritSectLock lock(&s.lock);
        // The end of one context ends the whole run: the others are made due and turn the quit
        // flag into a quit event in their next pass.
        if (!s.quit) {
            s.quit = true;
            WakeAllLocked(context->now);
        }
        // A context that ends in its own pass, or was refused by QueueOrEnd, is not in the queue
        // at this point.
        if (context->node.IsLinked())
            s.runQueue.Remove(context);
    }
    EvtFileDestroy(context->source);
    context->source = nullptr;
    EvtRecClear(&context->record);
    OsCritSectDelete(&context->signalLock);
    EvtTimersDestroy(context->timers);
    EvtQueueDestroy(context->queue);
    EvtQueueDestroy(context->streamQueue);
    EvtDispatchDestroy(context->handlers);
    delete context;

    // The count drops only after everything is freed, so the exit request cannot come while this
    // context is still being torn down.
    COsCritSectLock lock(&s.lock);
    ASSERTMSG(s.contextCount != 0, "s_contextCount");
    if (--s.contextCount == 0) {
        s_ops->removeIdleProc(EvtSchedulerIdle);
        TimeUseSystemClock();
        s_ops->requestExit();
    }
}

void RegisterSlot() {
    static bool s_registered = [] {
        PropRegisterCreate(PROP_ID_EVENT, SlotCreate);
        PropRegisterDestroy(PROP_ID_EVENT, SlotDestroy);
        ErrSetReportHook(&s_crashHook);
        return true;
    }();
    (void)s_registered;
}

EvtContext* CreateCommon(uint32_t flags, EvtHandler createHandler, uint32_t paramBytes, const void* paramData,
                         const char16_t* recordFilename) {
    RegisterSlot();
    // SlotCreate runs inside PropContextCreate and takes no parameters, so the flags reach it
    // through this thread variable. They must be non-zero, or the slot stays null and the assert
    // below fires.
    t_creatingFlags = flags;
    PropContext* prop = PropContextCreate(flags & EVT_CONTEXT_INTERACTIVE ? PROP_FLAG_INTERACTIVE : 0);
    t_creatingFlags = 0;
    ASSERTMSG(prop, "property");
    auto* context = static_cast<EvtContext*>(prop->slot[PROP_ID_EVENT]);
    ASSERT(context);
    PropContext* caller = PropContextGet();
    PropContextSet(prop);
    context->propContext = prop;
    context->flags = flags;
    context->now = context->created = TimeGetSystemMs();
    EvtQueueSetSource(context->queue, !(flags & EVT_CONTEXT_PLAYBACK));
    context->node.m_priority = context->now;
    context->sequence = NextSequence();
    if (recordFilename) {
        StrCopy(context->recordFilename, recordFilename, MAX_PATH);
        context->record.limit = EVT_RECORD_LIMIT;
    }
    // The create handler is not called here. It runs when the start event is dispatched, which is
    // in the first pass for a live context and when the recorded start is reached for a playback.
    EvtDispatchRegister(context->handlers, EVENT_START, createHandler, 0);
    if (!(flags & EVT_CONTEXT_PLAYBACK)) {
        // The start event has a 16-byte head: system time at offset 0, milliseconds at 8 and the
        // parameter size at 12. The creator's parameters follow, so 20 bytes of them make an event
        // of 36 bytes. Apply and the redaction in Record rely on these offsets.
        uint32_t start[4];
        uint64_t fileTime = ExeTimeGetSystemTime();
        std::memcpy(start, &fileTime, 8);
        start[2] = context->now;
        start[3] = paramBytes;
        EvtQueuePost2(context->queue, EVENT_START, sizeof(start), start, paramBytes, paramData);
    }
    PropContextSet(caller);
    return context;
}

// Puts a new context into the run queue, or ends it at once when it cannot start or a quit
// was requested meanwhile: never queued, it would never run, yet its count would keep the
// scheduler registered and the process from being asked to exit.
void QueueOrEnd(EvtContext* context, bool ok) {
    bool queued;
    {
        COsCritSectLock lock(&State().lock);
        queued = ok && !State().quit;
        if (queued)
            State().runQueue.Add(context);
    }
    // Called after the lock is released, since destroying the context runs the exit callback and
    // SlotDestroy takes the lock itself.
    if (!queued)
        PropContextDestroy(context->propContext);
}

// ---- Applying events ---------------------------------------------------------------

void Record(EvtContext* context, uint32_t id, uint32_t bytes, const void* data, bool source) {
    if (!context->recordFilename[0])
        return;
    std::vector<uint8_t> redacted;
    const EvtRedactProc redact = State().redact;
    if (redact && ((id == EVENT_START && bytes > 16) || (id == EVENT_MESSAGE && bytes >= 12))) {
        // Secrets in the creator's parameters and in messages never reach the log file.
        auto* p = static_cast<const uint8_t*>(data);
        // The redaction works on a copy because Apply hands the original bytes to the handlers
        // right after recording.
        redacted.assign(p, p + bytes);
        if (id == EVENT_START)
            redact(id, redacted.data() + 16, bytes - 16);
        else
            redact(id, redacted.data(), bytes);
        data = redacted.data();
    }
    // A write that fails drops the whole log, not just this event, since a log with a gap could
    // not be replayed faithfully.
    if (EvtRecWrite(&context->record, id, bytes, data, source))
        return;
    LogMsgAnsi(LOG_TYPE_ERROR, "Event log limit of %u bytes reached: recording dropped", context->record.limit);
    EvtRecClear(&context->record);
    context->recordFilename[0] = 0;
}

void Apply(EvtContext* context, uint32_t id, uint32_t bytes, const void* data, bool replayed, bool source) {
    // Built-in effects come first, then the record, then the handlers. Handlers therefore see the
    // new clock and flags, and an event is already in the log if one of them crashes.
    EvtOsObserve(id, bytes, data);
    uint32_t* result = nullptr;
    uint32_t value = 0;
    if (bytes >= 4 && data)
        std::memcpy(&value, data, 4);
    switch (id) {
        case EVENT_UPDATE: context->clock = TimeAdvance(value); break;
        case EVENT_RENDER:
            // Timers that are due run before the render handlers of the same frame, on the clock
            // set by the last update. The handlers then fill renderResult through the result
            // pointer, starting from zero.
            EvtTimersRun(context->timers, context->clock);
            context->renderResult[0] = context->renderResult[1] = 0;
            result = context->renderResult;
            break;
        case EVENT_START: {
            uint64_t fileTime;
            uint32_t ms;
            std::memcpy(&fileTime, data, 8);
            std::memcpy(&ms, static_cast<const uint8_t*>(data) + 8, 4);
            TimeSetRealTime(fileTime, ms);
            context->flags |= EVT_CONTEXT_STARTED;
            context->clock = ms;
            break;
        }
        case EVENT_QUIT: context->flags |= EVT_CONTEXT_QUITTING; break;
        case EVENT_RENDER_RESULT: {
            // Words 0 and 1 hold the recorded result, 2 and 3 the one this run just computed.
            // Handlers hear of it only when the pairs differ, which means that the playback has
            // drifted from the recording.
            uint32_t mismatch[4];
            std::memcpy(mismatch, data, 8);
            mismatch[2] = context->renderResult[0];
            mismatch[3] = context->renderResult[1];
            if (mismatch[0] != mismatch[2] || mismatch[1] != mismatch[3])
                EvtDispatchCall(context->handlers, 0, EVENT_RENDER_MISMATCH, sizeof(mismatch), mismatch, nullptr);
            break;
        }
        default: break;
    }
    Record(context, id, bytes, data, source);
    if (id < EVENTS) {
        // The dispatch bits describe the event being handled. They stay set afterwards until the
        // next Apply that dispatches replaces them.
        context->flags &= ~(EVT_CONTEXT_DISPATCH_REPLAYED | EVT_CONTEXT_DISPATCH_SOURCE);
        uint32_t hdrFlags = 0;
        if (replayed) {
            context->flags |= EVT_CONTEXT_DISPATCH_REPLAYED;
            hdrFlags |= EVT_HDR_REPLAYED;
        }
        if (source) {
            context->flags |= EVT_CONTEXT_DISPATCH_SOURCE;
            hdrFlags |= EVT_HDR_SOURCE;
        }
        EvtDispatchCall(context->handlers, hdrFlags, id, bytes, data, result);
    }
}

void Drain(EvtContext* context) {
    EventQueueReader reader;
    EvtQueueBeginRead(context->queue, &reader);
    uint32_t id, bytes;
    bool source;
    while (const void* data = EvtQueuePeek(&reader, &id, &bytes, &source))
        Apply(context, id, bytes, data, false, source);
    EvtQueueEndRead(&reader);
}

void SynthesiseQuit(EvtContext* context, bool live) {
    // This quit does not pass through the queue, so the observing, recording and dispatch that
    // Apply would do are repeated here. Pass sees the quitting flag afterwards and destroys the
    // context.
    EvtOsObserve(EVENT_QUIT, 0, nullptr);
    context->flags |= EVT_CONTEXT_QUITTING;
    Record(context, EVENT_QUIT, 0, nullptr, live);
    EvtDispatchCall(context->handlers, live ? EVT_HDR_SOURCE : 0, EVENT_QUIT, 0, nullptr, nullptr);
}

bool Signalled(EvtContext* context, uint32_t n) {
    COsCritSectLock lock(&context->signalLock);
    return n < context->signalSet.size() && context->signalSet[n];
}

// Plays recorded records up to and including one render; waits at a signal the run
// has not seen yet; then feeds the source.
void StreamStep(EvtContext* context) {
    EventQueueReader reader;
    EvtQueueBeginRead(context->streamQueue, &reader);
    uint32_t id, bytes;
    bool source;
    while (const void* data = EvtQueuePeek(&reader, &id, &bytes, &source)) {
        if (id == EVENT_RENDER) {
            Drain(context);  // live events (quit requests) between recorded frames
            if (context->flags & EVT_CONTEXT_QUITTING) {
                // The render goes back to the stream unplayed, because no frame may be rendered
                // once a quit has been handled.
                EvtQueueUnread(&reader, id, bytes, source);
                break;
            }
            Apply(context, id, bytes, data, true, source);
            break;
        }
        if (id == EVENT_QUIT || id == EVENT_RESERVED_25 || id == EVENT_RESERVED_40)
            continue;  // a recorded quit does not end playback; its own end does
        if (id == EVENT_SIGNAL) {
            uint32_t n;
            std::memcpy(&n, data, 4);
            // Set before the test. A signal that arrives just after the test then finds its number
            // here and wakes the context.
            context->waitSignal = n;
            if (!Signalled(context, n)) {
                // The signal record is put back, so the next pass meets it again and repeats the
                // test. Records behind it keep their order.
                EvtQueueUnread(&reader, id, bytes, source);
                break;
            }
            context->waitSignal = 0;
        }
        Apply(context, id, bytes, data, true, source);
    }
    EvtQueueEndRead(&reader);
    // When the feed reports false the file is released, but records already queued still play.
    // Pass ends the playback once the stream queue is empty as well.
    if (context->source && !EvtFileFeed(context->source)) {
        EvtFileDestroy(context->source);
        context->source = nullptr;
    }
}

// One pass at now; false when the context quit and was destroyed.
bool Pass(EvtContext* context, uint32_t now) {
    // The step is kept between 0 and 600000 ms. A gap of 700000 ms gives a step of 600000 and the
    // rest is dropped, as now moves on in full; a clock that went backwards gives 0.
    int32_t elapsed = static_cast<int32_t>(now - context->now);
    if (elapsed < 0)
        elapsed = 0;
    else if (elapsed >= 600000)
        elapsed = 600000;
    context->now = now;
    PropContextSet(context->propContext);
    if (context->flags & EVT_CONTEXT_INTERACTIVE)
        EvtOsPump(context->queue);
    bool live = !(context->flags & EVT_CONTEXT_PLAYBACK);
    bool quit;
    {
        COsCritSectLock lock(&State().lock);
        quit = State().quit;
    }
    // The order of these cases matters. A requested quit wins over everything, a stream with
    // records left wins over the end of playback, and a live context gets no update or render
    // until its start event has been applied.
    if (quit) {
        SynthesiseQuit(context, live);
    } else if (context->source || !EvtQueueIsEmpty(context->streamQueue)) {
        StreamStep(context);
    } else if (!live) {
        SynthesiseQuit(context, false);
    } else if (!(context->flags & EVT_CONTEXT_STARTED)) {
        Drain(context);
    } else {
        uint32_t tick = static_cast<uint32_t>(elapsed);
        Apply(context, EVENT_UPDATE, 4, &tick, false, true);
        Drain(context);
        if (!(context->flags & EVT_CONTEXT_QUITTING)) {
            Apply(context, EVENT_RENDER, 4, &tick, false, true);
            // The result is observed and recorded directly, not through Apply, which would compare
            // it with itself. Playback uses this record to check its own frame.
            EvtOsObserve(EVENT_RENDER_RESULT, 8, context->renderResult);
            Record(context, EVENT_RENDER_RESULT, 8, context->renderResult, true);
        }
    }
    if (!(context->flags & EVT_CONTEXT_QUITTING))
        return true;
    // The log must be written first, because destroying the property context frees the record
    // along with the event context.
    if (context->recordFilename[0])
        EvtRecWriteFile(&context->record, context->recordFilename);
    PropContext* prop = context->propContext;
    PropContextSet(nullptr);
    PropContextDestroy(prop);
    return false;
}

}  // namespace

// ---- Public ------------------------------------------------------------------------

void EvtCreateContext(EvtHandler createHandler, uint32_t paramBytes, const void* paramData,
                      const char16_t* recordFilename) {
    ASSERTMSG(!PropContextGet(), "!PropContextGet()");
    ASSERT(createHandler);
    EvtContext* context = CreateCommon(EVT_CONTEXT_INTERACTIVE, createHandler, paramBytes, paramData,
                                       recordFilename);
    QueueOrEnd(context, true);
}

bool EvtCreatePlaybackContext(EvtHandler createHandler, const char16_t* playbackFilename) {
    ASSERTMSG(PropIsDefault(), "PropIsDefault()");
    ASSERT(createHandler);
    ASSERTMSG(playbackFilename, "recordFilename");
    EvtContext* context = CreateCommon(EVT_CONTEXT_INTERACTIVE | EVT_CONTEXT_PLAYBACK | EVT_CONTEXT_QUIT_AT_END,
                                       createHandler, 0, nullptr, nullptr);
    context->source = EvtFileCreate(playbackFilename);
    // The new context is made current while the file is attached. When attaching fails, QueueOrEnd
    // has already destroyed the context by the time false is returned.
    PropContextSet(context->propContext);
    bool ok = EvtFileAttach(context->source, context);
    PropContextSet(nullptr);
    QueueOrEnd(context, ok);
    return ok;
}

EvtContext* EventContextGetActive() {
    ASSERTMSG(PropContextGet(), "PropContextGet()");
    return static_cast<EvtContext*>(PropGet(PROP_ID_EVENT));
}

bool EvtIsPlayback() {
    return (Current()->flags & EVT_CONTEXT_PLAYBACK) != 0;
}

void EvtSetMapId(uint32_t mapId) {
    Current()->mapId = mapId;
}

void EvtSetFrameRateLimit(uint32_t rate) {
    COsCritSectLock lock(&State().lock);
    State().rate = rate;
    // Whole microseconds: a rate of 60 gives 16666. A rate of 0 turns pacing off.
    State().periodUs = rate ? 1000000ull / rate : 0;
}

void EvtSetSchedulerOps(const EvtSchedulerOps* ops) {
    // The table is kept by pointer and must outlive its use. Swap it only while no context exists,
    // since the idle proc has to be removed through the same table that added it.
    s_ops = ops ? ops : &s_frameOps;
}

void EvtShutdown() {
    ModuleState& s = State();
    COsCritSectLock lock(&s.lock);
    ASSERTMSG(!s.contextCount, "!s_contextCount");
    // Clearing quit is what lets contexts be created and run again after a shutdown.
    s.quit = false;
    s.rate = 0;
    s.periodUs = 0;
    s.exitCallback = nullptr;
    s.redact = nullptr;
    EvtOsReset();
}

void EvtSetExitCallback(void (*proc)()) {
    State().exitCallback = proc;
}

void EvtSetStartRedaction(EvtRedactProc proc) {
    State().redact = proc;
}

bool EvtPost(EvtContext* context, uintptr_t target, uint32_t msgId, const void* data, uint32_t bytes) {
    ASSERT(context);
    if ((context->flags & EVT_CONTEXT_PLAYBACK) && !target)
        return true;  // the recording holds the server's messages
    const void* datas[1] = {data};
    return EvtQueuePostMessage(context->queue, static_cast<uint32_t>(target), msgId, 1, &bytes, datas);
}

bool EvtPostStream(EvtContext* context, const void* data, uint32_t* bytes) {
    ASSERT(context);
    ASSERTMSG(data, "streamData");
    ASSERTMSG(bytes, "streamBytes");
    bool ok = EvtQueuePostStream(context->streamQueue, data, bytes);
    // The wake makes the context due now, so new records need not wait for its paced due time.
    if (ok)
        Wake(context, TimeGetSystemMs());
    return ok;
}

void EvtSignal(EvtContext* context, uint32_t n) {
    ASSERT(context);
    // A live signal becomes an event and so lands in the log at its place among the others. In
    // playback that logged event is the point to wait at, and the call here only marks the number
    // as reached.
    if (!(context->flags & EVT_CONTEXT_PLAYBACK)) {
        EvtQueuePost(context->queue, EVENT_SIGNAL, 4, &n);
        return;
    }
    bool wake;
    {
        COsCritSectLock lock(&context->signalLock);
        // Grows to hold index n, so signal 7 needs a size of 8. New entries start as false.
        if (context->signalSet.size() <= n)
            context->signalSet.resize(size_t{n} + 1);
        context->signalSet[n] = true;
        wake = n == context->waitSignal;
    }
    if (wake)
        Wake(context, TimeGetSystemMs());
}

void EvtContextQuit() {
    EvtContext* context = Current();
    // The quit is an ordinary event: those queued before it are still handled, and the context
    // ends at the close of the pass that drains it.
    EvtQueuePost(context->queue, EVENT_QUIT, 0, nullptr);
    Wake(context, context->now);
}

void EvtRequestQuit() {
    // EventContextGetActive asserts that a property context is set, so the default case is ruled
    // out first. A playback ignores the request and runs on to its own end.
    if (!PropIsDefault()) {
        EvtContext* context = EventContextGetActive();
        if (context && (context->flags & EVT_CONTEXT_PLAYBACK))
            return;
    }
    ModuleState& s = State();
    COsCritSectLock lock(&s.lock);
    s.quit = true;
    // With contexts alive the exit request is left to SlotDestroy, after the last one has handled
    // its quit. With none there is nobody to do it later.
    if (s.contextCount)
        WakeAllLocked(TimeGetSystemMs());
    else
        s_ops->requestExit();
}

uint32_t EvtGetContextCount() {
    ModuleState& s = State();
    COsCritSectLock lock(&s.lock);
    return s.contextCount;
}

uint32_t EvtSchedulerIdle(uint32_t now, uint32_t workerId) {
    ASSERTMSG(workerId != 0, "threadId");
    ModuleState& s = State();
    // Limits a call to one turn per context. With seq 40, a head of sequence 35 runs and is queued
    // again with, say, 41; 40 - 41 is negative, so the loop stops when it comes up again.
    uint32_t seq = NextSequence();
    uint32_t wait = EXE_TIMER_WAIT_INFINITE;
    bool served = false;
    OsCritSectEnter(&s.lock);
    for (;;) {
        EvtContext* head = s.runQueue.Top();
        if (!head)
            break;
        if (head->boundThread && head->boundThread != workerId) {
            wait = 1;
            break;
        }
        head->boundThread = workerId;
        served = true;
        wait = 0;
        int32_t due = static_cast<int32_t>(now - head->node.m_priority);
        if (static_cast<int32_t>(seq - head->sequence) <= 0 || due < 0) {
            wait = (due < 0 && s.rate) ? head->node.m_priority - now : 0;
            break;
        }
        if (s.rate) {
            int64_t remaining = static_cast<int64_t>(s.periodUs) - static_cast<int64_t>(CounterUs() - head->lastFrameTicks);
            // More than 250 µs early, the call gives up the thread; closer than that it spins for
            // accuracy. At a period of 16666 µs, 16000 elapsed leaves 666 and yields, while 16500
            // leaves 166 and spins.
            if (remaining > 250) {
                wait = 1;
                break;
            }
            uint64_t counter;
            do {
                counter = CounterUs();
            } while (static_cast<int64_t>(s.periodUs) - static_cast<int64_t>(counter - head->lastFrameTicks) > 0);
            head->lastFrameTicks = counter;
        }
        // Out of the queue, the context cannot be picked by another worker while the lock is
        // released. The pass needs the lock free, as it and the calls its handlers make take it
        // themselves.
        s.runQueue.Remove(head);
        OsCritSectLeave(&s.lock);
        bool again;
        {
            // Cleared however the pass ends: a failure caught further up must not leave the
            // thread marked as running a pass.
            struct PassMark {
                ~PassMark() { t_passContext = nullptr; }
            } mark;
            t_passContext = head;
            again = Pass(head, now);
        }
        OsCritSectEnter(&s.lock);
        // The context has been deleted, so head must not be read or queued again.
        if (!again)
            continue;
        uint32_t next = now;
        int64_t left = 0;
        if (s.rate) {
            // Measured from the start of the frame, so the time spent in the pass counts towards
            // the period. A pass of 4000 µs at 16666 leaves 12666, and the context is due 12 ms
            // later; the lost fraction is made up by the wait above.
            left = static_cast<int64_t>(s.periodUs) - static_cast<int64_t>(CounterUs() - head->lastFrameTicks);
            if (left > 0)
                next = now + static_cast<uint32_t>(left / 1000);
        }
        head->node.m_priority = next;
        head->sequence = NextSequence();
        s.runQueue.Add(head);
        if (left > 0)
            wait = static_cast<uint32_t>(left / 1000);
    }
    OsCritSectLeave(&s.lock);
    // Pass leaves its context current on this thread, and the idle proc must not return with it
    // still set.
    PropContextSet(nullptr);
    // A worker that served a context gives up the processor briefly, outside the lock, and asks to
    // be called again at once. One that served none returns the wait: infinite for an empty queue,
    // 1 when the head belongs to another worker.
    if (served && wait != 0) {
        s_ops->sleep(wait == 1 ? 0 : 1);
        wait = 0;
    }
    return wait;
}

namespace {

// After a crash in a pass the run ends; what it recorded so far is worth keeping.
void SaveCrashRecord() {
    // The mark is per thread, so a log is saved only when this runs on the thread that was in the
    // pass.
    EvtContext* context = t_passContext;
    if (!context || !context->recordFilename[0])
        return;
    if (EvtRecWriteFile(&context->record, context->recordFilename))
        LogMsg(LOG_TYPE_PERF, u"Saved game record '%s'", context->recordFilename);
}

}  // namespace

EventQueue* EvtGetQueue() {
    return Current()->queue;
}

bool EvtFormatCrashContext(char* text, uint32_t chars) {
    if (PropIsDefault())
        return false;
    auto* context = static_cast<EvtContext*>(PropGet(PROP_ID_EVENT));
    if (!context || !(context->flags & EVT_CONTEXT_INTERACTIVE))
        return false;
    // Time between creation and the latest pass, not the crash itself: 3725000 ms is printed as
    // 01:02:05.
    uint32_t seconds = (context->now - context->created) / 1000;
    std::snprintf(text, chars, "MapId: %u\r\nFlags: 0x%x\r\nElapsedTime: %02u:%02u:%02u\r\n", context->mapId,
                  context->flags.load(), seconds / 3600, seconds / 60 % 60, seconds % 60);
    return true;
}

// ---- Current-context forms of handlers and timers --------------------------------

void EvtRegisterHandler(uint32_t id, EvtHandler handler, int32_t priority) {
    EvtDispatchRegister(Current()->handlers, id, handler, priority);
}

void EvtUnregisterHandler(uint32_t id, EvtHandler handler) {
    EvtDispatchUnregister(Current()->handlers, id, handler);
}

void EvtTimerCreate(float seconds, EvtHandler handler, uint32_t key) {
    EvtContext* context = Current();
    ASSERT(handler);
    // Timers count from the event clock and not the system time, so a playback fires them at the
    // same recorded updates.
    EvtTimersAdd(context->timers, context->clock, seconds, handler, key);
}

void EvtTimerDestroy(EvtHandler handler, uint32_t key) {
    EvtTimersRemove(Current()->timers, handler, key);
}
