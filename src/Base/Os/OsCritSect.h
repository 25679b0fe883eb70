// Critical sections: every module's mutual exclusion goes through these.
// Like the Windows object they stand for they are recursive: the owning thread
// may enter again and must leave as often as it entered.
#pragma once

#include <pthread.h>

struct OsCritSect {
    pthread_mutex_t mutex;
};

// Prepares a critical section for use.
void OsCritSectInit(OsCritSect* cs);
// Releases its resources; it must not be held.
void OsCritSectDelete(OsCritSect* cs);
// Blocks until the calling thread holds it (again).
void OsCritSectEnter(OsCritSect* cs);
// Takes it when free or already held by the caller; false otherwise.
bool OsCritSectTryEnter(OsCritSect* cs);
// Leaves one level of holding.
void OsCritSectLeave(OsCritSect* cs);

// Scope guard for a critical section.
class COsCritSectLock {
public:
    explicit COsCritSectLock(OsCritSect* cs) : m_cs(cs) { OsCritSectEnter(m_cs); }
    ~COsCritSectLock() { OsCritSectLeave(m_cs); }
    COsCritSectLock(const COsCritSectLock&) = delete;
    COsCritSectLock& operator=(const COsCritSectLock&) = delete;

private:
    OsCritSect* m_cs;
};
