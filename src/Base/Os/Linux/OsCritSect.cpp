#include "Base/Os/OsCritSect.h"

#include "Base/Os/Assert.h"

#include <pthread.h>

#include <atomic>
#include <new>

namespace {

// The section behind the opaque storage. The owner is written only by the thread
// that holds the mutex, so a thread reading its own id there sees a true answer;
// any other value means "not me", however stale.
struct CritSect {
    pthread_mutex_t mutex;
    std::atomic<pthread_t> owner;
    uint32_t depth;
};
static_assert(sizeof(CritSect) <= OS_CRITSECT_BYTES, "OS_CRITSECT_BYTES too small");
static_assert(alignof(CritSect) <= alignof(OsCritSect), "OsCritSect under-aligned");

CritSect* Impl(OsCritSect* cs) {
    return std::launder(reinterpret_cast<CritSect*>(cs->storage));
}

void TakeOwnership(CritSect* impl) {
    if (!impl->depth++)
        impl->owner.store(pthread_self(), std::memory_order_relaxed);
}

}  // namespace

void OsCritSectInit(OsCritSect* cs) {
    CritSect* impl = new (cs->storage) CritSect;
    impl->owner.store(pthread_t{}, std::memory_order_relaxed);
    impl->depth = 0;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&impl->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    ASSERT(!rc);
}

void OsCritSectDelete(OsCritSect* cs) {
    CritSect* impl = Impl(cs);
    pthread_mutex_destroy(&impl->mutex);
    impl->~CritSect();
}

void OsCritSectEnter(OsCritSect* cs) {
    CritSect* impl = Impl(cs);
    int rc = pthread_mutex_lock(&impl->mutex);
    ASSERT(!rc);
    TakeOwnership(impl);
}

bool OsCritSectTryEnter(OsCritSect* cs) {
    CritSect* impl = Impl(cs);
    if (pthread_mutex_trylock(&impl->mutex) != 0)
        return false;
    TakeOwnership(impl);
    return true;
}

void OsCritSectLeave(OsCritSect* cs) {
    CritSect* impl = Impl(cs);
    // A thread that does not hold it changes nothing here; the unlock then fails.
    if (pthread_equal(impl->owner.load(std::memory_order_relaxed), pthread_self()) && !--impl->depth)
        impl->owner.store(pthread_t{}, std::memory_order_relaxed);
    int rc = pthread_mutex_unlock(&impl->mutex);
    ASSERT(!rc);
}

bool OsCritSectIsHeld(const OsCritSect* cs) {
    const CritSect* impl = std::launder(reinterpret_cast<const CritSect*>(cs->storage));
    return pthread_equal(impl->owner.load(std::memory_order_relaxed), pthread_self());
}
