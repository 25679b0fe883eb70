// The terrain's cooperative task queues: five keyed queues, one per task type, whose tasks are
// plain records run a slice at a time by the per-frame update on its own thread. A task's key
// is the generation it was queued in; tasks run by ascending key, then by queue (build,
// predecimate, decimate, light, texture), then first in, first out. Records come from one
// pool per type and go back to it when popped or removed.
#pragma once

#include <cstdint>

#include "Engine/Map/Terrain/TrnTerrain.h"

namespace ITerrain {
struct BuildTask {
    Task task;
    Coord2u coord{};
    uint32_t phase = 0;
};
struct PredecimateTask {
    Task task;
    Coord2u coord{};
};
// Works on the update's lists of chunks, not on one chunk.
struct DecimateTask {
    Task task;
    uint32_t phase = 0;
};
struct LightTask {
    Task task;
    Coord2u coord{};
};
struct TextureTask {
    Task task;
    Coord2u coord{};
    uint32_t phase = 0;
    uint32_t step = 0;
};
}  // namespace ITerrain

// An empty manager: current key 0, no active queue.
void TrnTaskMgrCreate(CTrnTaskMgr* mgr);
// Frees every queued task and the pools.
void TrnTaskMgrDestroy(CTrnTaskMgr* mgr);
// Queues a build, predecimate, light or texture task for a chunk at the tail of its queue.
void TrnTaskAdd(CTrnTaskMgr* mgr, uint32_t taskType, uint32_t key, Coord2u coord);
// Queues a decimate task (taskType must be TASK_DECIMATE).
void TrnTaskAddDecimate(CTrnTaskMgr* mgr, uint32_t taskType, uint32_t key);
// The key of the tasks to run now, choosing the active queue first when none is; 0 when idle.
uint32_t TrnTaskNextKey(CTrnTaskMgr* mgr);
// Makes the queue with the smallest head key active (the lower index on ties).
void TrnTaskPickNext(CTrnTaskMgr* mgr);
// The first task of a queue, or null.
ITerrain::Task* TrnTaskHead(const CTrnTaskMgr* mgr, uint32_t queue);
// Removes and frees the head task of a queue, moving on when the queue's key is done.
void TrnTaskPop(CTrnTaskMgr* mgr, uint32_t queue);
// Removes and frees every task of a queue for the chunk.
void TrnTaskRemoveChunk(CTrnTaskMgr* mgr, uint32_t queue, Coord2u coord);
// List insertion at the tail and removal, keeping the queue's count and head key.
void TrnTaskAppend(CTrnTaskMgr* mgr, uint32_t queue, ITerrain::Task* task);
void TrnTaskUnlink(CTrnTaskMgr* mgr, uint32_t queue, ITerrain::Task* task);
// Returns a record to the pool of its type.
void TrnTaskFree(CTrnTaskMgr* mgr, ITerrain::Task* task, uint32_t taskType);
