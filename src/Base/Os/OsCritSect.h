// Critical sections: every module's mutual exclusion goes through these.
// Like the Windows object they stand for they are recursive: the owning thread
// may enter again and must leave as often as it entered. The layout is the
// system's and stays opaque here; each section knows which thread holds it, so
// functions that require their caller to hold a lock can assert it.
#pragma once

#include "Base/Os/Assert.h"

#include <cstdint>

// Bytes of a critical section's storage (checked against the system's types).
inline constexpr uint32_t OS_CRITSECT_BYTES = 64;

struct OsCritSect {
    alignas(8) unsigned char storage[OS_CRITSECT_BYTES];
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
// True when the calling thread holds it.
bool OsCritSectIsHeld(const OsCritSect* cs);

// Asserts that the calling thread holds cs: for functions whose callers must.
#define ASSERT_CRITSECT_HELD(cs) ASSERTMSG(OsCritSectIsHeld(cs), "lock held by caller")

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

// Leaves a held critical section for a scope (calls out that must not run under it) and
// enters it again at the scope's end.
class COsCritSectUnlock {
public:
    explicit COsCritSectUnlock(OsCritSect* cs) : m_cs(cs) { OsCritSectLeave(m_cs); }
    ~COsCritSectUnlock() { OsCritSectEnter(m_cs); }
    COsCritSectUnlock(const COsCritSectUnlock&) = delete;
    COsCritSectUnlock& operator=(const COsCritSectUnlock&) = delete;

private:
    OsCritSect* m_cs;
};
