// The terrain's per-frame update: it follows the camera with an active rectangle of chunks,
// queues work for chunks that enter it and strips chunks that leave it, and runs the queued
// tasks (TrnTask.h) in key order within a per-frame allowance of work units. The chunks a
// generation of work finished are installed into their models together when the next key
// comes up, so neighbouring meshes change in the same frame. Everything runs on the map's
// thread. Chunk geometry, installation and the render list are TrnGeo.h.
#pragma once

#include <cstdint>

#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnTask.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

// Allowance factors of TrnSetBudget's budgets 0, 1 and 2.
inline constexpr uint32_t TRN_BUDGET_FACTORS[3] = {3000, 5000, 5000000};
inline constexpr uint32_t TRN_BOOST_JUMP = 5000;
// Largest active radius in chunks (the visibility bits reach 12 chunks around the camera).
inline constexpr uint32_t TRN_MAX_ACTIVE_RADIUS = 12;

void TrnUpdateCreate(CTrnUpdate* update);
void TrnUpdateDestroy(CTrnUpdate* update);

// ---- Per frame ----

// Follows the camera: boost, half-chunk cell, generation, active rectangle, replan flag.
void TrnTrackCamera(CTerrain* terrain, const Coord3f& camera, const Coord3f& target, uint32_t runTasks);
// Runs queued tasks within the allowance (override 0: the larger of budget and boost).
void TrnRunTasks(CTerrain* terrain, uint32_t allowanceFactor);
// The allowance in units for a factor: factor × 1000 as a wrapping signed 32-bit count.
int32_t TrnAllowance(uint32_t factor);
// Runs tasks until the chunk has been triangulated once (or once with a jump's boost).
void TrnCompleteChunk(CTerrain* terrain, Coord2u chunk, uint32_t allowanceFactor);
// 0 suspends the task runner, anything else resumes it.
void TrnEnableTasks(CTerrain* terrain, uint32_t enable);
// The module detail level (0 counts as 1) and its current value.
void TrnSetDetailLevel(uint32_t level);
uint32_t TrnGetDetailLevel();
// How many times installed chunks changed the drawn mesh (null: 0); what lies on the ground
// follows it.
uint32_t TrnGetInstallCount(const CTerrain* terrain);
// Runs the pending tasks once with a jump's allowance.
void TrnFlushTasks(CTerrain* terrain);
// Keeps max(3, round(distance / 3072)) chunks as the view radius.
void TrnSetViewDistance(CTerrain* terrain, float distance);

// ---- The active rectangle ----

// Asserts that a chunk rectangle lies ordered inside the chunk grid.
void TrnCheckChunkRect(const CTerrain* terrain, const uint32_t rect[4]);
// Moves the active rectangle to the camera chunk: leaving chunks are deactivated, entering ones
// activated.
void TrnMoveActiveRect(CTerrain* terrain, int32_t cx, int32_t cy);
// Gives chunks records and their first tasks (flags: 1 heights changed, 2 light tasks).
void TrnActivateRect(CTerrain* terrain, const uint32_t rect[4], uint32_t flags);
// Queues rework on built chunks (TRN_REFRESH_* flags).
void TrnRequeueRect(CTerrain* terrain, const uint32_t rect[4], uint32_t flags);
// Strips chunks of their tasks, install entry, links and records.
void TrnDeactivateRect(CTerrain* terrain, const uint32_t rect[4]);
// Re-chooses level of detail and texture level of every built chunk from the stored camera.
void TrnReplanRect(CTerrain* terrain);
// Links a newly built chunk with its built neighbours, exchanging pending-split bits.
void TrnLinkChunkNeighbours(CTerrain* terrain, Coord2u coord);
// Queues work for the built chunks of a chunk rectangle (TRN_REFRESH_* flags), in a new generation.
void TrnRefreshRect(CTerrain* terrain, const uint32_t rect[4], uint32_t flags);
// Activates a chunk rectangle again in a new generation and retextures the strip to its right.
void TrnRebuildRect(CTerrain* terrain, const uint32_t rect[4], uint32_t flags);
