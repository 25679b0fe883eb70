// The terrain's per-frame update, as far as the terrain object, the texture object and the
// import drive it (the task queues are TrnTask.h). Minimal bodies until the update lands: a
// refresh only counts the work it asks for without queueing it, a flush drops the count, and
// the view distance is kept.
#pragma once

#include <cstdint>

#include "Engine/Map/Terrain/TrnTask.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

void TrnUpdateCreate(CTrnUpdate* update);
void TrnUpdateDestroy(CTrnUpdate* update);
// Queues work for the built chunks of a chunk rectangle (TRN_REFRESH_* flags).
void TrnRefreshRect(CTerrain* terrain, const uint32_t rect[4], uint32_t flags);
// Rebuilds the chunks of a chunk rectangle.
void TrnRebuildRect(CTerrain* terrain, const uint32_t rect[4], uint32_t flags);
// Runs the pending tasks to completion.
void TrnFlushTasks(CTerrain* terrain);
// Keeps max(3, round(distance / 3072)) chunks as the view radius.
void TrnSetViewDistance(CTerrain* terrain, float distance);
