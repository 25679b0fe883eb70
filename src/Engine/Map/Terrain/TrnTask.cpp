/*
 * Keeps the keyed task queues and decides which one runs next. Adding a task only appends a pooled
 * record; TrnTaskNextKey later picks an active queue if there is none, and the caller works on its
 * head and pops it. Popping or removing the last task of the current key moves m_activeTask
 * forward through the queues, then on to the next smallest key. m_activeTask and currentKey
 * therefore change together, and taskCount must be up to date before any advance.
 */
#include "Engine/Map/Terrain/TrnTask.h"

#include <cstddef>
#include <new>

#include "Base/Os/Assert.h"

namespace {

// Both arrays are indexed by task type, so their order must match the TASK_ values; otherwise
// NewTask would construct a record in a block of the wrong size.
constexpr uint32_t kRecordBytes[TASKS] = {sizeof(ITerrain::BuildTask), sizeof(ITerrain::PredecimateTask),
                                          sizeof(ITerrain::DecimateTask), sizeof(ITerrain::LightTask),
                                          sizeof(ITerrain::TextureTask)};
constexpr const char* kRecordTags[TASKS] = {"ITerrain::BuildTask", "ITerrain::PredecimateTask",
                                            "ITerrain::DecimateTask", "ITerrain::LightTask",
                                            "ITerrain::TextureTask"};

// Every chunk task keeps its coordinate right after the common part.
static_assert(offsetof(ITerrain::BuildTask, coord) == offsetof(ITerrain::PredecimateTask, coord));
static_assert(offsetof(ITerrain::BuildTask, coord) == offsetof(ITerrain::LightTask, coord));
static_assert(offsetof(ITerrain::BuildTask, coord) == offsetof(ITerrain::TextureTask, coord));

// Reads any chunk task as a BuildTask, relying on the equal offsets asserted above. It must not be
// given a decimate task, which has no coordinate.
Coord2u TaskCoord(const ITerrain::Task* task) {
    return reinterpret_cast<const ITerrain::BuildTask*>(task)->coord;
}

// Returns the address of the embedded Task. It has to stay the first member of each record, since
// the casts here and the return to the pool treat both addresses as one.
ITerrain::Task* NewTask(CTrnTaskMgr* mgr, uint32_t taskType, uint32_t key) {
    void* memory = SparePoolAlloc(&mgr->pools[taskType], kRecordBytes[taskType], kRecordTags[taskType]);
    ITerrain::Task* task;
    switch (taskType) {
    case TASK_BUILD: task = &(new (memory) ITerrain::BuildTask)->task; break;
    case TASK_PREDECIMATE: task = &(new (memory) ITerrain::PredecimateTask)->task; break;
    case TASK_DECIMATE: task = &(new (memory) ITerrain::DecimateTask)->task; break;
    case TASK_LIGHT: task = &(new (memory) ITerrain::LightTask)->task; break;
    default: task = &(new (memory) ITerrain::TextureTask)->task; break;
    }
    task->key = key;
    return task;
}

// Steps past the queues that hold nothing more of the current key.
void TrnTaskAdvance(CTrnTaskMgr* mgr) {
    ASSERTMSG(mgr->m_activeTask < TASKS, "m_activeTask < TASKS");
    // Steps before testing, so the scan only goes forward. A task of the current key added to an
    // earlier queue waits until the scan ends, when TrnTaskPickNext finds it.
    do {
        ++mgr->m_activeTask;
    } while (mgr->m_activeTask < TASKS && (!mgr->queues[mgr->m_activeTask].count ||
                                           mgr->queues[mgr->m_activeTask].headKey != mgr->currentKey));
    ASSERTMSG(mgr->m_activeTask <= TASK_NONE, "m_activeTask <= TASK_NONE");
    if (mgr->m_activeTask != TASK_NONE)
        return;
    if (!mgr->taskCount)
        mgr->currentKey = 0;
    else
        TrnTaskPickNext(mgr);
}

// After a removal from a queue: move on when the active queue is done with the current key.
void AfterRemoval(CTrnTaskMgr* mgr, uint32_t queue) {
    const CTrnTaskQueue& q = mgr->queues[queue];
    // Removals from other queues leave the active one alone.
    if (queue == mgr->m_activeTask && (!q.count || q.headKey != mgr->currentKey))
        TrnTaskAdvance(mgr);
}

}  // namespace

void TrnTaskMgrCreate(CTrnTaskMgr* mgr) {
    for (uint32_t i = 0; i < TASKS; ++i) {
        CTrnTaskQueue& q = mgr->queues[i];
        // The lists are threaded through the link inside each Task, so the offset is set before
        // any insertion.
        q.m_queue.SetLinkOffset(offsetof(ITerrain::Task, link));
        q.count = q.headKey = 0;
        SparePoolFreeAll(&mgr->pools[i]);
    }
    mgr->currentKey = 0;
    mgr->m_activeTask = TASK_NONE;
    mgr->taskCount = 0;
}

void TrnTaskMgrDestroy(CTrnTaskMgr* mgr) {
    for (uint32_t i = 0; i < TASKS; ++i) {
        CTrnTaskQueue& q = mgr->queues[i];
        while (ITerrain::Task* task = q.m_queue.Head()) {
            // Unlinks directly instead of popping, so no new active queue is chosen during
            // teardown; the counters are reset afterwards.
            TrnTaskUnlink(mgr, i, task);
            TrnTaskFree(mgr, task, i);
        }
        ASSERTMSG(!q.m_queue.Head(), "!m_queue.Head()");
        SparePoolFreeAll(&mgr->pools[i]);
    }
    mgr->taskCount = 0;
    mgr->currentKey = 0;
    mgr->m_activeTask = TASK_NONE;
}

void TrnTaskAdd(CTrnTaskMgr* mgr, uint32_t taskType, uint32_t key, Coord2u coord) {
    // Decimate tasks are refused because the coordinate written below has no place in their
    // record.
    if (taskType != TASK_BUILD && taskType != TASK_PREDECIMATE && taskType != TASK_LIGHT &&
        taskType != TASK_TEXTURE)
        FATAL_SWITCH(taskType);
    ITerrain::Task* task = NewTask(mgr, taskType, key);
    reinterpret_cast<ITerrain::BuildTask*>(task)->coord = coord;
    TrnTaskAppend(mgr, taskType, task);
    ++mgr->taskCount;
}

void TrnTaskAddDecimate(CTrnTaskMgr* mgr, uint32_t taskType, uint32_t key) {
    ASSERTMSG(taskType == TASK_DECIMATE, "taskType == TASK_DECIMATE");
    TrnTaskAppend(mgr, taskType, NewTask(mgr, taskType, key));
    ++mgr->taskCount;
}

uint32_t TrnTaskNextKey(CTrnTaskMgr* mgr) {
    // The choice is made lazily, so a smaller key added while a queue is active does not interrupt
    // it.
    if (mgr->taskCount && mgr->m_activeTask == TASK_NONE)
        TrnTaskPickNext(mgr);
    return mgr->currentKey;
}

void TrnTaskPickNext(CTrnTaskMgr* mgr) {
    if (!mgr->taskCount) {
        mgr->currentKey = 0;
        return;
    }
    uint32_t bestTask = TASK_NONE;
    for (uint32_t i = 0; i < TASKS; ++i) {
        const CTrnTaskQueue& q = mgr->queues[i];
        // Only heads are compared, so keys must be appended to a queue in ascending order; nothing
        // here sorts them. With build at 7 and light at 5, light runs first. The strict comparison
        // lets the lower index win ties.
        if (q.count && (bestTask == TASK_NONE || q.headKey < mgr->queues[bestTask].headKey))
            bestTask = i;
    }
    ASSERTMSG(bestTask != TASK_NONE, "bestTask != TASK_NONE");
    mgr->m_activeTask = bestTask;
    mgr->currentKey = mgr->queues[bestTask].headKey;
}

ITerrain::Task* TrnTaskHead(const CTrnTaskMgr* mgr, uint32_t queue) {
    return mgr->queues[queue].m_queue.Head();
}

void TrnTaskPop(CTrnTaskMgr* mgr, uint32_t queue) {
    ITerrain::Task* task = mgr->queues[queue].m_queue.Head();
    if (!task)
        return;
    TrnTaskUnlink(mgr, queue, task);
    TrnTaskFree(mgr, task, queue);
    // Must come before the advance: with a stale count of 1 after the last task, TrnTaskPickNext
    // would find no queue and hit its assertion.
    --mgr->taskCount;
    const CTrnTaskQueue& q = mgr->queues[queue];
    // The advance starts from m_activeTask whatever queue was passed, so pop the active queue.
    if (!q.count || q.headKey != mgr->currentKey)
        TrnTaskAdvance(mgr);
}

void TrnTaskRemoveChunk(CTrnTaskMgr* mgr, uint32_t queue, Coord2u coord) {
    ASSERTMSG(queue != TASK_DECIMATE && queue < TASKS, "queue != TASK_DECIMATE");
    CTrnTaskQueue& q = mgr->queues[queue];
    for (ITerrain::Task* task = q.m_queue.Head(); task;) {
        // Fetched first, because the record may go back to the pool below.
        ITerrain::Task* next = q.m_queue.Next(task);
        Coord2u at = TaskCoord(task);
        if (at.x == coord.x && at.y == coord.y) {
            TrnTaskUnlink(mgr, queue, task);
            TrnTaskFree(mgr, task, queue);
            --mgr->taskCount;
            AfterRemoval(mgr, queue);
        }
        task = next;
    }
}

void TrnTaskAppend(CTrnTaskMgr* mgr, uint32_t queue, ITerrain::Task* task) {
    CTrnTaskQueue& q = mgr->queues[queue];
    // Tested before the count grows: only a first task sets the head key. taskCount is left to the
    // callers, here and in TrnTaskUnlink.
    if (!q.count)
        q.headKey = task->key;
    q.m_queue.LinkTail(task);
    ++q.count;
}

void TrnTaskUnlink(CTrnTaskMgr* mgr, uint32_t queue, ITerrain::Task* task) {
    CTrnTaskQueue& q = mgr->queues[queue];
    q.m_queue.UnlinkNode(task);
    --q.count;
    // An emptied queue keeps its old headKey, so readers must check count first.
    if (ITerrain::Task* head = q.m_queue.Head())
        q.headKey = head->key;
}

void TrnTaskFree(CTrnTaskMgr* mgr, ITerrain::Task* task, uint32_t taskType) {
    if (taskType >= TASKS)
        FATAL_SWITCH(taskType);
    // Pairs with the placement new in NewTask; the pool takes back only the memory.
    task->link.~TLink();
    SparePoolFree(&mgr->pools[taskType], task);
}
