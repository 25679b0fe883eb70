// Event contexts and the scheduler. An event context is the client's unit of
// execution: an event queue, handlers per event id, timers and a context clock, all
// run on one worker thread by the scheduler, an idle procedure of the worker pool.
// Each pass of a live context pumps input, then applies an update tick, the queued
// events and a render tick, paced to the frame-rate limit (250 µs spin at the end of
// a period). Posting may come from any thread; everything else acts on the calling
// thread's current context. A context can record what it applies to an event log.
#pragma once

#include "Engine/Event/EvtDispatch.h"

#include <cstdint>

inline constexpr uint32_t EVT_CONTEXT_INTERACTIVE = 0x1;
inline constexpr uint32_t EVT_CONTEXT_PLAYBACK = 0x4;
inline constexpr uint32_t EVT_CONTEXT_QUIT_AT_END = 0x10;
inline constexpr uint32_t EVT_CONTEXT_STARTED = 0x40;
inline constexpr uint32_t EVT_CONTEXT_QUITTING = 0x80;
inline constexpr uint32_t EVT_CONTEXT_DISPATCH_REPLAYED = 0x100;
inline constexpr uint32_t EVT_CONTEXT_DISPATCH_SOURCE = 0x200;

inline constexpr uint32_t EVT_RECORD_LIMIT = 0x500000;

struct EvtContext;

// Creates the live context; createHandler gets event 4 {FILETIME, ms, paramBytes}
// followed by the parameters. recordFilename (null: none) receives the event log. After a
// quit request the context ends at once, unrun, as the last one to go does.
void EvtCreateContext(EvtHandler createHandler, uint32_t paramBytes, const void* paramData,
                      const char16_t* recordFilename);
// Creates a context that plays back the event log playbackFilename and quits at its
// end; false (logged, no context left) when the file is missing or not a log of this
// build.
bool EvtCreatePlaybackContext(EvtHandler createHandler, const char16_t* playbackFilename);
// The calling thread's event context, or null.
EvtContext* EventContextGetActive();
// True when the current context plays back an event log.
bool EvtIsPlayback();
// The value crash reports show as the map id.
void EvtSetMapId(uint32_t mapId);
// Passes per second (0: no pacing).
void EvtSetFrameRateLimit(uint32_t rate);
// Called once when an interactive context is destroyed.
void EvtSetExitCallback(void (*proc)());
// Blanks secrets before they are recorded: called with EVENT_START and the start
// event's parameter bytes, and with EVENT_MESSAGE and each event 36 record whole
// {target, msgId, bytes, data}.
using EvtRedactProc = void (*)(uint32_t id, void* data, uint32_t bytes);
void EvtSetStartRedaction(EvtRedactProc proc);

// Posts event 36 {target, msgId, bytes, data} to context; false when its queue is closed.
bool EvtPost(EvtContext* context, uintptr_t target, uint32_t msgId, const void* data, uint32_t bytes);
// Hands raw event-log bytes to the stream queue; *bytes returns those consumed.
bool EvtPostStream(EvtContext* context, const void* data, uint32_t* bytes);
// Tells context that numbered request n completed (event 46 in a live context).
void EvtSignal(EvtContext* context, uint32_t n);
// Quits the current context after this pass.
void EvtContextQuit();
// Ends every context (ignored from a playback context).
void EvtRequestQuit();
// How many contexts are alive: after a quit request each ends on a pass of its own, which a
// frame-rate limit or a busy machine may put off, so whoever shuts down waits for none.
uint32_t EvtGetContextCount();

// What the scheduler takes from the process frame; tests install their own table.
struct EvtSchedulerOps {
    void (*addIdleProc)(uint32_t (*proc)(uint32_t now, uint32_t workerId));
    void (*removeIdleProc)(uint32_t (*proc)(uint32_t now, uint32_t workerId));
    void (*requestExit)();
    void (*sleep)(uint32_t ms);
};
// Installs ops (null: the process frame's).
void EvtSetSchedulerOps(const EvtSchedulerOps* ops);

// Forgets the quit flag, the rate and the callbacks once no context is left, so that a
// new run may start in the same process.
void EvtShutdown();

// The scheduler's idle procedure: runs every due context once; returns the ms the
// worker may block (EXE_TIMER_WAIT_INFINITE once no context is left).
uint32_t EvtSchedulerIdle(uint32_t now, uint32_t workerId);

// The current context's event queue (the input layer posts into it).
struct EventQueue;
EventQueue* EvtGetQueue();

// The crash report's "Game Context" text for the calling thread, or false when it has
// no interactive event context.
bool EvtFormatCrashContext(char* text, uint32_t chars);
