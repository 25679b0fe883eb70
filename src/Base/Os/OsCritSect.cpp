/*
 * Wraps a recursive pthread mutex, so the mutex itself counts nested entries. Failed initialising,
 * locking or unlocking asserts, while a failed try is an ordinary false.
 */
#include "Base/Os/OsCritSect.h"

#include "Base/Os/Assert.h"

void OsCritSectInit(OsCritSect* cs) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&cs->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    ASSERT(!rc);
}

void OsCritSectDelete(OsCritSect* cs) {
    pthread_mutex_destroy(&cs->mutex);
}

void OsCritSectEnter(OsCritSect* cs) {
    int rc = pthread_mutex_lock(&cs->mutex);
    ASSERT(!rc);
}

bool OsCritSectTryEnter(OsCritSect* cs) {
    return pthread_mutex_trylock(&cs->mutex) == 0;
}

void OsCritSectLeave(OsCritSect* cs) {
    int rc = pthread_mutex_unlock(&cs->mutex);
    ASSERT(!rc);
}
