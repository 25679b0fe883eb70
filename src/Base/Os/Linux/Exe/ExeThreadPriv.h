// The system side of a thread made by ThreadCreate, for the Linux layer's own use
// (the crash module signals and inspects threads through it).
#pragma once

#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/OsEvent.h"

#include <pthread.h>

// True when the calling thread holds the named-thread list's lock.
bool ExeThreadListIsHeld();

struct OsThread {
    pthread_t thread;
    OsEvent resume;  // a new thread waits here until its record is listed
};
