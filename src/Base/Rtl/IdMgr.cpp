/*
 * Adding, removing and looking up share one pointer array and one stack of freed indices, both
 * reached under the manager's lock. IdMgrInit must run before them and IdMgrDestroy after the last
 * of them, since neither takes the lock.
 */
#include "Base/Rtl/IdMgr.h"

void IdMgrInit(IdMgr* mgr) {
    OsCritSectInit(&mgr->lock);
    mgr->refArray.Append(nullptr);
}

void IdMgrDestroy(IdMgr* mgr) {
    mgr->refArray.Release();
    mgr->freeList.Release();
    OsCritSectDelete(&mgr->lock);
}

uint32_t IdMgrAdd(IdMgr* mgr, void* object) {
    ASSERT(object);
    COsCritSectLock lock(&mgr->lock);
    // With ids 1, 2 and 3 held, removing 1 and then 3 makes the next two adds return 3 and then 1.
    if (uint32_t n = mgr->freeList.Count()) {
        uint32_t id = mgr->freeList[n - 1];
        mgr->freeList.SetCount(mgr->freeList.Alloc(), n - 1);
        mgr->refArray[id] = object;
        return id;
    }
    mgr->refArray.Append(object);
    return mgr->refArray.Count() - 1;
}

void IdMgrRemove(IdMgr* mgr, uint32_t index) {
    COsCritSectLock lock(&mgr->lock);
    ASSERTMSG(index < mgr->refArray.Count(), "index < m_refArray.Count()");
    // A second removal of the same id would push it twice and let two objects share it.
    ASSERTMSG(mgr->refArray[index], "m_refArray[index]");
    mgr->refArray[index] = nullptr;
    mgr->freeList.Append(index);
}

void* IdMgrGet(IdMgr* mgr, uint32_t index) {
    COsCritSectLock lock(&mgr->lock);
    ASSERTMSG(index < mgr->refArray.Count(), "index < m_refArray.Count()");
    void* object = mgr->refArray[index];
    ASSERTMSG(!index || object, "!index || m_refArray[index]");
    return object;
}

bool IdMgrIsPresent(IdMgr* mgr, uint32_t index) {
    COsCritSectLock lock(&mgr->lock);
    return index < mgr->refArray.Count() && mgr->refArray[index];
}
