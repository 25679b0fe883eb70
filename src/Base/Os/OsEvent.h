// Events: a flag that threads wait for, as the Windows object they stand for.
// A manual-reset event stays signalled until it is reset and releases every waiter;
// an auto-reset event releases one waiter and is reset by that release. A set that
// finds no waiter is kept until the next wait.
// Waits are plain blocking waits: callers that must not block check that themselves.
#pragma once

#include <cstdint>

// The timeout that never ends.
inline constexpr uint32_t OS_WAIT_INFINITE = 0xFFFFFFFF;

// Bytes of an event's storage (checked against the system's types).
inline constexpr uint32_t OS_EVENT_BYTES = 96;

// The layout is the system's and stays opaque here.
struct OsEvent {
    alignas(8) unsigned char storage[OS_EVENT_BYTES];
};

// Prepares an event of the given kind and initial state.
void OsEventInit(OsEvent* event, bool manualReset, bool signalled);
// Releases its resources; no thread may wait on it.
void OsEventDelete(OsEvent* event);
// Signals it: all waiters (manual reset) or one waiter (auto reset) go on.
void OsEventSet(OsEvent* event);
// Clears the signal.
void OsEventReset(OsEvent* event);
// Waits at most timeoutMs (OS_WAIT_INFINITE: without limit); true when signalled.
// 0 only tests the event (and takes the signal of an auto-reset one).
bool OsEventWait(OsEvent* event, uint32_t timeoutMs);
