/*
 * Streams the terrain around the camera by queueing and running chunk tasks. TrnUpdateFrame tracks
 * the camera, which may move the active rectangle and ask for a replan, and then spends an
 * allowance of work units in TrnRunTasks. Tasks carry the update's generation, and finished chunks
 * wait in the install list until the task key changes, so they are installed in batches. Chunk
 * flags mirror the queues: they prevent double queueing and tell TrnDeactivateRect what to remove
 * before a chunk is released.
 */
#include "Engine/Map/Terrain/TrnUpdate.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/TrnBlendLo.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnGeo.h"
#include "Engine/Map/Terrain/TrnLight.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnTables.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTexLight.h"
#include "Engine/Map/Terrain/TrnTexMaterial.h"
#include "Engine/Map/Terrain/TrnTriangulate.h"

namespace {

// Shared by all terrains and at least 1; it multiplies the view radius in TrnMoveActiveRect.
uint32_t s_detailLevel = 1;

constexpr float HALF_CHUNK = TRN_CHUNK_DIST / 2.0f;
constexpr float JUMP_DISTANCE_SQ = 2359296.0f;  // half a chunk, squared
constexpr int32_t PREDECIMATE_COST = 45;
constexpr int32_t LIGHT_COST = 1000;

// The four chunks nearest the camera by the quadrant of its chunk it stands in.
constexpr int32_t NEAR_OFFSETS[4][4][2] = {
    {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
    {{0, -1}, {1, -1}, {1, 0}, {0, 0}},
    {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}},
    {{1, 0}, {0, 1}, {1, 1}, {0, 0}},
};

CTrnChunk* Find(const CTerrain* terrain, Coord2u coord) {
    return TrnChunkFind(terrain, coord);
}

bool IsBuilt(const CTrnChunk* chunk) {
    return chunk && chunk->FlagTest(CHUNK_FLAG_BUILT);
}

// Rectangles are half open, {x0, y0, x1, y1}, and visited row by row; an empty one visits nothing.
template <class F>
void ForEachSlot(const CTerrain* terrain, const uint32_t rect[4], F&& visit) {
    TrnCheckChunkRect(terrain, rect);
    for (uint32_t y = rect[1]; y < rect[3]; ++y)
        for (uint32_t x = rect[0]; x < rect[2]; ++x)
            visit(Coord2u{x, y});
}

// Takes signed coordinates so that a cached position of -1, meaning none, is never inside.
bool InRect(const uint32_t rect[4], int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && uint32_t(x) >= rect[0] && uint32_t(x) < rect[2] && uint32_t(y) >= rect[1] &&
           uint32_t(y) < rect[3];
}

// The current generation goes into the task, so raise it before queueing work that belongs to a
// new batch.
void Queue(CTerrain* terrain, uint32_t queue, Coord2u coord) {
    TrnTaskAdd(&terrain->taskMgr, queue, terrain->update.generation, coord);
}

void QueueDecimate(CTerrain* terrain) {
    TrnTaskAddDecimate(&terrain->taskMgr, TASK_DECIMATE, terrain->update.generation);
}

// Sets the build, predecimate and texture flags and queues those tasks.
void QueueRebuild(CTerrain* terrain, CTrnChunk* chunk, Coord2u coord) {
    chunk->flags |= CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_PREDECIMATE_QUEUED | CHUNK_FLAG_TEXTURE_QUEUED;
    Queue(terrain, TASK_BUILD, coord);
    Queue(terrain, TASK_PREDECIMATE, coord);
    Queue(terrain, TASK_TEXTURE, coord);
}

// The part of rectangle a outside rectangle b, as up to four rectangles in row order (rows
// above, then the middle band's left and right parts, then rows below).
uint32_t Difference(const uint32_t a[4], const uint32_t b[4], uint32_t out[4][4]) {
    if (a[0] >= a[2] || a[1] >= a[3])
        return 0;
    // An empty b overlaps nothing, so all of a comes back as one part.
    bool overlap = b[0] < b[2] && b[1] < b[3] && a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
    if (!overlap) {
        std::copy(a, a + 4, out[0]);
        return 1;
    }
    uint32_t n = 0;
    uint32_t top = std::max(a[1], b[1]), bottom = std::min(a[3], b[3]);
    auto add = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        if (x0 < x1 && y0 < y1) {
            out[n][0] = x0, out[n][1] = y0, out[n][2] = x1, out[n][3] = y1;
            ++n;
        }
    };
    add(a[0], a[1], a[2], top);
    add(a[0], top, std::max(a[0], b[0]), bottom);
    add(std::min(a[2], b[2]), top, a[2], bottom);
    add(a[0], bottom, a[2], a[3]);
    return n;
}

// ---- Steps ----

bool BuildStep(CTerrain* terrain, int32_t* allowance) {
    auto* task = reinterpret_cast<ITerrain::BuildTask*>(TrnTaskHead(&terrain->taskMgr, TASK_BUILD));
    ASSERTMSG(task, "task");
    const CTrnChunk* chunk = Find(terrain, task->coord);
    bool hi = chunk && chunk->FlagTest(CHUNK_FLAG_HI_DETAIL);
    int32_t cost;
    switch (task->phase) {
    case 0:
        cost = hi ? 1000 : 120;
        if (*allowance < cost)
            return false;
        *allowance -= cost;
        TrnBuildChunkVertices(terrain);
        return true;
    case 1: {
        bool heights = chunk && chunk->FlagTest(CHUNK_FLAG_HEIGHTS_CHANGED);
        // Phase 1 is dear only when the heights changed: 970 instead of 100, or 1000 instead of
        // 130 for a hi-detail chunk.
        cost = heights ? (hi ? 1000 : 970) : (hi ? 130 : 100);
        if (*allowance < cost)
            return false;
        *allowance -= cost;
        TrnBuildChunkGeoset(terrain);
        return true;
    }
    default:
        FATAL("No valid case for switch variable 'task->phase'");
    }
}

bool PredecimateStep(CTerrain* terrain, int32_t* allowance) {
    if (*allowance < PREDECIMATE_COST)
        return false;
    *allowance -= PREDECIMATE_COST;
    auto* task = reinterpret_cast<ITerrain::PredecimateTask*>(TrnTaskHead(&terrain->taskMgr, TASK_PREDECIMATE));
    ASSERTMSG(task, "task");
    CTrnChunk* chunk = Find(terrain, task->coord);
    if (IsBuilt(chunk)) {
        chunk->flags &= ~CHUNK_FLAG_PREDECIMATE_QUEUED;
        // Fills the triangulate list that phase 0 of the decimate task works through.
        TrnSelectChunkBoxes(chunk, terrain->update.camera, &terrain->update.triangulateList);
    }
    // Popped even when the chunk is gone or not built, or the queue would stay stuck on it.
    TrnTaskPop(&terrain->taskMgr, TASK_PREDECIMATE);
    return true;
}

// Unlike the other steps this pops nothing here; phase 2 does so when its list is done.
bool DecimateStep(CTerrain* terrain, int32_t* allowance) {
    auto* task = reinterpret_cast<ITerrain::DecimateTask*>(TrnTaskHead(&terrain->taskMgr, TASK_DECIMATE));
    ASSERTMSG(task, "task");
    switch (task->phase) {
    case 0: return TrnTriangulatePending(terrain, task, allowance);
    case 1: return TrnSendEdgeSplits(terrain, task, allowance);
    case 2: return TrnDecimateStep(terrain, task, allowance);
    default: FATAL("No valid case for switch variable 'task->phase'");
    }
}

bool LightStep(CTerrain* terrain, int32_t* allowance) {
    if (*allowance < LIGHT_COST)
        return false;
    *allowance -= LIGHT_COST;
    auto* task = reinterpret_cast<ITerrain::LightTask*>(TrnTaskHead(&terrain->taskMgr, TASK_LIGHT));
    ASSERTMSG(task, "task");
    CTrnChunk* chunk = Find(terrain, task->coord);
    if (IsBuilt(chunk)) {
        chunk->flags &= ~CHUNK_FLAG_LIGHT_QUEUED;
        chunk->flags |= CHUNK_FLAG_LIGHTING;
        uint32_t x = CHUNK_SIZE * task->coord.x, y = CHUNK_SIZE * task->coord.y;
        // The area runs one past the chunk's size in both directions, to CHUNK_SIZE + 1.
        TrnTexRelightRect(&terrain->tex, terrain, {x, y, x + CHUNK_SIZE + 1, y + CHUNK_SIZE + 1});
        chunk->flags &= ~CHUNK_FLAG_LIGHTING;
    }
    TrnTaskPop(&terrain->taskMgr, TASK_LIGHT);
    return true;
}

bool TextureStep(CTerrain* terrain, int32_t* allowance) {
    auto* task = reinterpret_cast<ITerrain::TextureTask*>(TrnTaskHead(&terrain->taskMgr, TASK_TEXTURE));
    ASSERTMSG(task, "task");
    CTrnTex* tex = &terrain->tex;
    CTrnChunk* chunk = Find(terrain, task->coord);
    switch (task->phase) {
    case 0:
        // Nothing to texture, so the task is dropped. Phase 0 costs no allowance either way.
        if (!IsBuilt(chunk)) {
            TrnTaskPop(&terrain->taskMgr, TASK_TEXTURE);
            return true;
        }
        // The wanted level is fixed for this run. Trading the queued flag for the texturing one
        // lets a new request queue behind it and tells TrnDeactivateRect that the work has begun.
        chunk->texLevel = chunk->desiredTexLevel;
        chunk->flags &= ~CHUNK_FLAG_TEXTURE_QUEUED;
        chunk->flags |= CHUNK_FLAG_TEXTURING;
        TrnTexSortCorners(tex, terrain, task->coord);
        task->phase = 1;
        return true;
    case 1: return TrnTexShadowStep(tex, terrain, allowance);
    case 2: return TrnTexLightStep(tex, terrain, allowance);
    case 3: return TrnTexBlendLoStep(tex, terrain, allowance);
    case 4: return TrnTexBlendLoMips(tex, terrain, allowance);
    case 5: {
        // The chunk cannot have vanished since phase 0, because TrnDeactivateRect pops a task in
        // progress before it releases the chunk.
        ASSERTMSG(chunk, "chunk");
        bool ran = chunk->FlagTest(CHUNK_FLAG_HI_DETAIL) ? TrnTexFinishHi(tex, terrain, allowance)
                                                          : TrnTexFinishLo(tex, terrain, allowance);
        if (!ran)
            return false;
        // If the chunk already waits for an install, that one will serve; a second entry would
        // install it twice.
        if (chunk->FlagTest(CHUNK_FLAG_BUILT) && !chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
            chunk->flags |= CHUNK_FLAG_AWAITING_INSTALL;
            terrain->update.installList.Append(task->coord);
        }
        chunk->flags &= ~CHUNK_FLAG_TEXTURING;
        TrnTaskPop(&terrain->taskMgr, TASK_TEXTURE);
        return true;
    }
    default:
        FATAL("No valid case for switch variable 'task->phase'");
    }
}

// Gives false when the allowance does not cover the step, which makes TrnRunTasks stop for now.
bool RunStep(CTerrain* terrain, uint32_t taskType, int32_t* allowance) {
    switch (taskType) {
    case TASK_BUILD: return BuildStep(terrain, allowance);
    case TASK_PREDECIMATE: return PredecimateStep(terrain, allowance);
    case TASK_DECIMATE: return DecimateStep(terrain, allowance);
    case TASK_LIGHT: return LightStep(terrain, allowance);
    case TASK_TEXTURE: return TextureStep(terrain, allowance);
    default: FATAL("No valid case for switch variable 'taskType'");
    }
}

void InstallAll(CTerrain* terrain) {
    TArray<Coord2u>& list = terrain->update.installList;
    // Counts batches, not chunks.
    if (list.Count())
        ++terrain->update.installs;
    for (const Coord2u& coord : list) {
        CTrnChunk* chunk = Find(terrain, coord);
        // Holds because TrnDeactivateRect takes a chunk off this list before releasing it.
        ASSERTMSG(chunk && chunk->FlagTest(CHUNK_FLAG_BUILT) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL),
                  "ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)");
        TrnInstallChunk(terrain, chunk);
    }
    list.SetCount(list.Alloc(), 0);
}

}  // namespace

// Overwrites the whole struct without freeing anything, so it must not be used on an update that
// still owns buffers.
void TrnUpdateCreate(CTrnUpdate* update) {
    *update = CTrnUpdate{};
    update->sharedVertices = new CTrnVertex[TRN_VERTICES];
}

void TrnUpdateDestroy(CTrnUpdate* update) {
    update->installList.Release();
    update->modelList.Release();
    update->edgeMessages.Release();
    update->triangulateList.Release();
    delete[] update->sharedVertices;
    update->sharedVertices = nullptr;
    // Not allocated by TrnUpdateCreate, so it may still be null, which delete[] accepts.
    delete[] update->hiVertices;
    update->hiVertices = nullptr;
}

// ---- Per frame ----

void TrnUpdateFrame(CTerrain* terrain, const Coord3f& eye, const Coord3f& target, uint32_t work) {
    TrnCheckClient(terrain);
    // The camera is tracked even with no work allowed; TrnTrackCamera then keeps the boost for the
    // next frame.
    TrnTrackCamera(terrain, eye, target, work);
    if (work)
        TrnRunTasks(terrain, 0);
}

void TrnTrackCamera(CTerrain* terrain, const Coord3f& camera, const Coord3f& target, uint32_t runTasks) {
    CTrnUpdate& u = terrain->update;
    // Cells are half a chunk wide, and y counts down from rect[3]. Cell 5, 4 lies in the right
    // upper quarter of chunk 2, 2, so quadrant 1 checks chunks (2, 1), (3, 1), (3, 2) and (2, 2).
    int32_t cx = MathFloorToInt((camera.x - terrain->rect[0]) / HALF_CHUNK);
    int32_t cy = MathFloorToInt((terrain->rect[3] - camera.y) / HALF_CHUNK);
    int32_t chunkX = cx / 2, chunkY = cy / 2;
    uint32_t quadrant = uint32_t(cx & 1) + 2 * uint32_t(cy & 1);
    bool nearUpgrade = false;
    for (const auto& offset : NEAR_OFFSETS[quadrant]) {
        int64_t x = int64_t(chunkX) + offset[0], y = int64_t(chunkY) + offset[1];
        if (x < 0 || y < 0 || x >= int64_t(terrain->chunkDims.x) || y >= int64_t(terrain->chunkDims.y))
            continue;
        const CTrnChunk* chunk = Find(terrain, {uint32_t(x), uint32_t(y)});
        if (chunk && chunk->FlagTest(CHUNK_FLAG_UPGRADE_PENDING))
            nearUpgrade = true;
    }
    if (nearUpgrade)
        u.flags |= UPDATE_FLAG_NEAR_UPGRADE;
    else
        u.flags &= ~UPDATE_FLAG_NEAR_UPGRADE;

    // u.camera still holds the last position here, so it must not be replaced before the end of
    // the method.
    float dx = camera.x - u.camera.x, dy = camera.y - u.camera.y;
    uint32_t boost = dx * dx + dy * dy > JUMP_DISTANCE_SQ ? TRN_BOOST_JUMP : nearUpgrade ? 10 : 3;
    // Set by a call that ran no tasks. Taking the larger boost keeps one from a jump that has not
    // been spent yet.
    if (u.flags & UPDATE_FLAG_HOLD_BOOST) {
        u.flags &= ~UPDATE_FLAG_HOLD_BOOST;
        boost = std::max(boost, u.boost);
    }
    u.boost = boost;
    if (!runTasks)
        u.flags |= UPDATE_FLAG_HOLD_BOOST;

    if (cx != u.cameraCell[0] || cy != u.cameraCell[1]) {
        // Raised before the rectangle moves, so that the tasks queued for new chunks carry the new
        // generation.
        ++u.generation;
        u.cameraCell[0] = cx;
        u.cameraCell[1] = cy;
        // Floored by whole chunks, so a camera just outside the left edge gives column -1, which
        // TrnMoveActiveRect clamps to the map.
        int32_t chunkRow = MathFloorToInt((terrain->rect[3] - camera.y) / TRN_CHUNK_DIST);
        int32_t chunkCol = MathFloorToInt((camera.x - terrain->rect[0]) / TRN_CHUNK_DIST);
        if (chunkCol != u.cameraChunk[0] || chunkRow != u.cameraChunk[1]) {
            u.cameraChunk[0] = chunkCol;
            u.cameraChunk[1] = chunkRow;
            TrnMoveActiveRect(terrain, chunkCol, chunkRow);
        }
        // Only marked here; TrnRunTasks replans when the key changes or nothing is queued.
        u.flags |= UPDATE_FLAG_REPLAN;
    }
    u.camera = camera;
    u.target = target;
}

int32_t TrnAllowance(uint32_t factor) {
    // The product wraps as a 32-bit count: budget 2 gives 705,032,704 units.
    return int32_t(factor * 1000u);
}

void TrnRunTasks(CTerrain* terrain, uint32_t allowanceFactor) {
    CTrnUpdate& u = terrain->update;
    CTrnTaskMgr& mgr = terrain->taskMgr;
    if (u.flags & UPDATE_FLAG_SUSPENDED)
        return;
    // Replanning may queue tasks, so the count is read again afterwards.
    if (!mgr.taskCount && (u.flags & UPDATE_FLAG_REPLAN))
        TrnReplanRect(terrain);
    if (!mgr.taskCount)
        return;
    uint32_t factor = allowanceFactor ? allowanceFactor : std::max(u.budget, u.boost);
    int32_t allowance = TrnAllowance(factor);
    // A jump boost lasts one run; others fall by one per run down to 3, as in 10, 9, 8.
    u.boost = u.boost == TRN_BOOST_JUMP ? 3 : std::max(3u, u.boost - 1);
    // The product in TrnAllowance can wrap to a negative amount, with which no step could run.
    if (allowance <= 0)
        return;
    for (;;) {
        int32_t key = int32_t(TrnTaskNextKey(&mgr));
        // A new key means the tasks under the old one are done, so their chunks are installed
        // together.
        if (key != u.currentKey) {
            InstallAll(terrain);
            u.currentKey = key;
            if (u.flags & UPDATE_FLAG_REPLAN)
                TrnReplanRect(terrain);
        }
        // Read after the replan, which can change what is queued.
        uint32_t queue = mgr.m_activeTask;
        if (queue == TASK_NONE)
            return;
        bool ran = RunStep(terrain, queue, &allowance);
        if (!mgr.taskCount) {
            // With no tasks left the numbering can restart. The -1 makes the next key count as a
            // change even if it equals the last one.
            u.generation = 0;
            u.currentKey = -1;
        }
        if (!ran || allowance < 1)
            return;
    }
}

void TrnCompleteChunk(CTerrain* terrain, Coord2u coord, uint32_t allowanceFactor) {
    CTrnUpdate& u = terrain->update;
    // Only the suspended bit is restored at the end, so other flags changed by the run, such as
    // the replan one, keep their new state.
    uint32_t saved = u.flags;
    u.flags &= ~UPDATE_FLAG_SUSPENDED;
    if (u.boost == TRN_BOOST_JUMP) {
        TrnRunTasks(terrain, TRN_BOOST_JUMP);
    } else {
        for (;;) {
            const CTrnChunk* chunk = Find(terrain, coord);
            // TrnTriangulateChunk clears this flag, so the wait ends once the chunk's tree is
            // rebuilt; later texture work may still be queued.
            if (chunk && !chunk->FlagTest(CHUNK_FLAG_EDGES_DIRTY))
                break;
            // A chunk outside the active rectangle never gets there: stop when nothing is left to run.
            if (!terrain->taskMgr.taskCount && !(u.flags & UPDATE_FLAG_REPLAN))
                break;
            TrnRunTasks(terrain, allowanceFactor);
        }
    }
    u.flags = (u.flags & ~UPDATE_FLAG_SUSPENDED) | (saved & UPDATE_FLAG_SUSPENDED);
}

void TrnEnableTasks(CTerrain* terrain, uint32_t enable) {
    TrnCheckClient(terrain);
    if (enable)
        terrain->update.flags &= ~UPDATE_FLAG_SUSPENDED;
    else
        terrain->update.flags |= UPDATE_FLAG_SUSPENDED;
}

void TrnSetBudget(CTerrain* terrain, uint32_t budget) {
    TrnCheckClient(terrain);
    ASSERTMSG(budget < MAP_TERRAIN_BUDGETS, "budget < MAP_TERRAIN_BUDGETS");
    terrain->update.budget = TRN_BUDGET_FACTORS[budget];
}

// A level of 0 counts as 1. The active rectangle changes only when the camera next enters another
// chunk.
void TrnSetDetailLevel(uint32_t level) {
    s_detailLevel = level ? level : 1;
}

uint32_t TrnGetInstallCount(const CTerrain* terrain) {
    return terrain ? terrain->update.installs : 0;
}

uint32_t TrnGetDetailLevel() {
    return s_detailLevel;
}

// One run with the jump allowance, not a loop; while tasks are suspended it does nothing.
void TrnFlushTasks(CTerrain* terrain) {
    TrnCheckClient(terrain);
    if (terrain->taskMgr.taskCount)
        TrnRunTasks(terrain, TRN_BOOST_JUMP);
}

void TrnSetViewDistance(CTerrain* terrain, float distance) {
    // At least 3 chunks. Like the detail level, it takes effect at the next move of the active
    // rectangle.
    terrain->update.viewRadius = std::max(3u, MathRoundToUnsigned(distance / TRN_CHUNK_DIST));
}

// ---- The active rectangle ----

void TrnCheckChunkRect(const CTerrain* terrain, const uint32_t rect[4]) {
    const Coord2u& dims = terrain->chunkMgr.m_gridDims;
    ASSERTMSG(rect[2] <= dims.x && rect[3] <= dims.y, "rect.x1 <= m_mgr->m_gridDims.x && rect.y1 <= m_mgr->m_gridDims.y");
    ASSERTMSG(rect[2] >= rect[0] && rect[3] >= rect[1], "rect.x1 >= rect.x0 && rect.y1 >= rect.y0");
}

void TrnMoveActiveRect(CTerrain* terrain, int32_t cx, int32_t cy) {
    CTrnUpdate& u = terrain->update;
    // Computed in 64 bits so that neither the product nor cx - r can wrap. With cx = 1, r = 3 and
    // 10 columns the range is 0 to 5, the end excluded.
    int64_t r = std::min<int64_t>(int64_t(u.viewRadius) * s_detailLevel, TRN_MAX_ACTIVE_RADIUS);
    auto clamp = [](int64_t v, uint32_t limit) { return uint32_t(std::min<int64_t>(std::max<int64_t>(v, 0), limit)); };
    uint32_t next[4] = {clamp(cx - r, terrain->chunkDims.x), clamp(cy - r, terrain->chunkDims.y),
                        clamp(int64_t(cx) + r + 1, terrain->chunkDims.x), clamp(int64_t(cy) + r + 1, terrain->chunkDims.y)};
    // A camera far off the map gives an empty range; storing all zeros makes such results compare
    // equal.
    if (next[0] >= next[2] || next[1] >= next[3])
        next[0] = next[1] = next[2] = next[3] = 0;
    if (std::equal(next, next + 4, u.activeRect))
        return;
    uint32_t parts[4][4];
    uint32_t n = Difference(u.activeRect, next, parts);
    // Chunks that left go before new ones come, and activeRect stays old until both differences
    // are taken.
    for (uint32_t i = 0; i < n; ++i)
        TrnDeactivateRect(terrain, parts[i]);
    n = Difference(next, u.activeRect, parts);
    for (uint32_t i = 0; i < n; ++i)
        TrnActivateRect(terrain, parts[i], 0);
    std::copy(next, next + 4, u.activeRect);
}

void TrnActivateRect(CTerrain* terrain, const uint32_t rect[4], uint32_t flags) {
    bool queued = false;
    ForEachSlot(terrain, rect, [&](Coord2u coord) {
        // Unlike the other rectangle walks this asks for the chunk with TrnChunkGet and uses it
        // without a null test.
        CTrnChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
        if (chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED))
            return;
        if (flags & 1)
            chunk->flags |= CHUNK_FLAG_HEIGHTS_CHANGED;
        QueueRebuild(terrain, chunk, coord);
        if (flags & 2) {
            chunk->flags |= CHUNK_FLAG_LIGHT_QUEUED;
            Queue(terrain, TASK_LIGHT, coord);
        }
        queued = true;
    });
    // One decimate task serves the whole rectangle, as its lists cover every chunk of the update.
    if (queued)
        QueueDecimate(terrain);
}

void TrnRequeueRect(CTerrain* terrain, const uint32_t rect[4], uint32_t flags) {
    bool rebuilt = false;
    ForEachSlot(terrain, rect, [&](Coord2u coord) {
        CTrnChunk* chunk = Find(terrain, coord);
        if (!IsBuilt(chunk))
            return;
        if (flags & TRN_REFRESH_LIGHT)
            Queue(terrain, TASK_LIGHT, coord);
        // Only hi-detail chunks are rebuilt; others, and those already waiting to be built, just
        // get new textures.
        if ((flags & TRN_REFRESH_REBUILD) && chunk->FlagTest(CHUNK_FLAG_HI_DETAIL) &&
            !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) {
            QueueRebuild(terrain, chunk, coord);
            rebuilt = true;
        } else if (!chunk->FlagTest(CHUNK_FLAG_TEXTURE_QUEUED)) {
            chunk->flags |= CHUNK_FLAG_TEXTURE_QUEUED;
            Queue(terrain, TASK_TEXTURE, coord);
        }
    });
    if (rebuilt)
        QueueDecimate(terrain);
}

void TrnDeactivateRect(CTerrain* terrain, const uint32_t rect[4]) {
    CTrnUpdate& u = terrain->update;
    CTrnTaskMgr& mgr = terrain->taskMgr;
    // Runs a started decimate to its end, so that no phase is left halfway over chunks about to
    // go.
    if (mgr.m_activeTask == TASK_DECIMATE)
        TrnFinishDecimate(terrain);
    // A negative x alone marks the cache as empty, since InRect rejects it.
    if (InRect(rect, u.cachedChunk[0], u.cachedChunk[1]))
        u.cachedChunk[0] = -1;
    if (InRect(rect, terrain->tex.cornerCacheCoord[0], terrain->tex.cornerCacheCoord[1]))
        terrain->tex.cornerCacheCoord[0] = -1;
    ForEachSlot(terrain, rect, [&](Coord2u coord) {
        CTrnChunk* chunk = Find(terrain, coord);
        if (!chunk)
            return;
        // A task in progress is the head of its queue, so popping is enough. It may no longer
        // carry its queued flag, which is why the loop below would not remove it.
        if (chunk->FlagTest(CHUNK_FLAG_VERTICES_READY)) {
            TrnTaskPop(&mgr, TASK_BUILD);
            chunk->flags &= ~CHUNK_FLAG_VERTICES_READY;
        } else if (chunk->FlagTest(CHUNK_FLAG_TEXTURING)) {
            TrnTexAbandon(&terrain->tex);
            TrnTaskPop(&mgr, TASK_TEXTURE);
            chunk->flags &= ~CHUNK_FLAG_TEXTURING;
        }
        constexpr struct {
            uint32_t flag, queue;
        } kQueued[] = {{CHUNK_FLAG_BUILD_QUEUED, TASK_BUILD},
                       {CHUNK_FLAG_PREDECIMATE_QUEUED, TASK_PREDECIMATE},
                       {CHUNK_FLAG_LIGHT_QUEUED, TASK_LIGHT},
                       {CHUNK_FLAG_TEXTURE_QUEUED, TASK_TEXTURE}};
        for (const auto& q : kQueued) {
            // The flag tells whether a task for this chunk is in the queue, so only existing ones
            // are removed.
            if (chunk->FlagTest(q.flag))
                TrnTaskRemoveChunk(&mgr, q.queue, coord);
            chunk->flags &= ~q.flag;
        }
        if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
            TArray<Coord2u>& list = u.installList;
            Coord2u* ptr = list.begin();
            Coord2u* term = list.end();
            // The last entry then fills the gap. The order of the list changes, which does no harm
            // because the entries are installed independently.
            while (ptr != term && (ptr->x != coord.x || ptr->y != coord.y))
                ++ptr;
            ASSERTMSG(ptr != term, "ptr != term");
            *ptr = list[list.Count() - 1];
            list.SetCount(list.Alloc(), list.Count() - 1);
        }
        if (chunk->FlagTest(CHUNK_FLAG_BUILT)) {
            // Each neighbour's side toward this chunk, as the opposite direction's bit.
            for (uint32_t d = 0; d < DIRECTIONS; ++d) {
                CTrnChunk* n = chunk->neighbours[d];
                if (!IsBuilt(n))
                    continue;
                // Without this the neighbour would keep a pointer to a released chunk, and a
                // pending bit for a list that no longer exists.
                n->neighbours[d ^ 1] = nullptr;
                n->pendingSplits &= uint8_t(~(1u << (d ^ 1)));
            }
        }
        TrnChunkRelease(&terrain->chunkMgr, coord);
    });
}

void TrnReplanRect(CTerrain* terrain) {
    CTrnUpdate& u = terrain->update;
    u.flags &= ~UPDATE_FLAG_REPLAN;
    bool visited = false;
    ForEachSlot(terrain, u.activeRect, [&](Coord2u coord) {
        CTrnChunk* chunk = Find(terrain, coord);
        // Unbuilt chunks are left to the build tasks queued when they became active.
        if (!IsBuilt(chunk))
            return;
        visited = true;
        // Result 1 asks for a full rebuild, 2 for new textures only. The rebuild also queues the
        // predecimate, and the flag test below then avoids a second one.
        uint32_t work = TrnChunkUpdateDistance(chunk, terrain, u.camera);
        if (work == 1 && !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) {
            QueueRebuild(terrain, chunk, coord);
        } else if (work == 2 && !chunk->FlagTest(CHUNK_FLAG_TEXTURE_QUEUED)) {
            chunk->flags |= CHUNK_FLAG_TEXTURE_QUEUED;
            Queue(terrain, TASK_TEXTURE, coord);
        }
        if (!chunk->FlagTest(CHUNK_FLAG_PREDECIMATE_QUEUED)) {
            chunk->flags |= CHUNK_FLAG_PREDECIMATE_QUEUED;
            Queue(terrain, TASK_PREDECIMATE, coord);
        }
    });
    if (visited)
        QueueDecimate(terrain);
}

void TrnLinkChunkNeighbours(CTerrain* terrain, Coord2u coord) {
    CTrnChunk* chunk = Find(terrain, coord);
    ASSERTMSG(chunk, "chunk");
    const Coord2u& dims = terrain->chunkDims;
    // In direction order: left, right, top, bottom, so d ^ 1 is the side facing back.
    const int32_t step[DIRECTIONS][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        int64_t x = int64_t(coord.x) + step[d][0], y = int64_t(coord.y) + step[d][1];
        CTrnChunk* n = nullptr;
        if (x >= 0 && y >= 0 && x < int64_t(dims.x) && y < int64_t(dims.y))
            n = Find(terrain, {uint32_t(x), uint32_t(y)});
        // Links exist only between built chunks. When this neighbour is built later, its own call
        // here sets both directions.
        if (!IsBuilt(n)) {
            chunk->neighbours[d] = nullptr;
            continue;
        }
        chunk->neighbours[d] = n;
        n->neighbours[d ^ 1] = chunk;
        // Splits recorded before the two were linked are marked pending here, in both directions,
        // for TrnRequestEdgeSplits to pick up.
        if (chunk->edgeSplits[d].count)
            n->pendingSplits |= uint8_t(1u << (d ^ 1));
        if (n->edgeSplits[d ^ 1].count)
            chunk->pendingSplits |= uint8_t(1u << d);
    }
}

void TrnRefreshRect(CTerrain* terrain, const uint32_t rect[4], uint32_t flags) {
    // The new generation gives the refresh its own batch, apart from tasks already queued.
    ++terrain->update.generation;
    TrnRequeueRect(terrain, rect, flags);
}

void TrnRebuildRect(CTerrain* terrain, const uint32_t rect[4], uint32_t flags) {
    CTrnUpdate& u = terrain->update;
    ++u.generation;
    TrnActivateRect(terrain, rect, flags);
    const uint32_t* active = u.activeRect;
    if (rect[2] < active[2]) {
        // The two columns right of the rectangle, cut to the active one: {2, 2, 4, 4} inside {0,
        // 0, 10, 10} gives {4, 2, 6, 4}.
        uint32_t strip[4] = {std::max(rect[2], active[0]), std::max(rect[1], active[1]),
                             std::min(rect[2] + 2, active[2]), std::min(rect[3], active[3])};
        // Clipping inverts the strip when the rectangle lies wholly outside the active one, and
        // TrnCheckChunkRect would reject that.
        if (strip[0] <= strip[2] && strip[1] <= strip[3])
            TrnRequeueRect(terrain, strip, TRN_REFRESH_REBUILD);
    }
}
