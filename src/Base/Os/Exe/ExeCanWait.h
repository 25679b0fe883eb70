// The may-not-wait flag: a thread that must never block (a worker of the process frame)
// carries it, and every blocking operation of the operating-system layer checks it first,
// so a wait on such a thread stops the program at the wait instead of stalling it.
#pragma once

#include "Base/Os/Assert.h"

inline thread_local bool s_tlsFailWaitCall = false;

// Sets or clears the calling thread's flag.
inline void ExeSetFailWaitCall(bool mayNotWait) {
    s_tlsFailWaitCall = mayNotWait;
}
// The calling thread's flag.
inline bool ExeGetFailWaitCall() {
    return s_tlsFailWaitCall;
}
// Fails "AssertCanWait" when the calling thread must not block.
inline void AssertCanWait() {
    ASSERTMSG(!s_tlsFailWaitCall, "AssertCanWait");
}
