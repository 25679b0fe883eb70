#include "Engine/Map/Terrain/TrnUpdate.h"

#include <algorithm>

void TrnUpdateCreate(CTrnUpdate* update) {
    *update = CTrnUpdate{};
}

void TrnUpdateDestroy(CTrnUpdate* update) {
    update->refreshFlags = 0;
    update->installList.Release();
    update->modelList.Release();
    update->edgeMessages.Release();
    update->triangulateList.Release();
}

void TrnRefreshRect(CTerrain* terrain, const uint32_t[4], uint32_t flags) {
    terrain->update.refreshFlags |= flags;
    ++terrain->taskMgr.taskCount;
}

void TrnRebuildRect(CTerrain* terrain, const uint32_t[4], uint32_t) {
    ++terrain->taskMgr.taskCount;
}

void TrnFlushTasks(CTerrain* terrain) {
    terrain->taskMgr.taskCount = 0;
    terrain->taskMgr.m_activeTask = TASK_NONE;
}

void TrnSetViewDistance(CTerrain* terrain, float distance) {
    terrain->update.viewRadius = std::max(3u, MathRoundToUnsigned(distance / TRN_CHUNK_DIST));
}
