// Chunk triangulation: every leaf box of a chunk becomes a binary triangle tree refined only
// along the edges where the box across (in the same chunk or the neighbouring one) is finer,
// so neighbouring meshes meet without cracks. Refinements forced across a chunk edge travel as
// per-edge split lists that the neighbour applies in a later phase; then each chunk's leaf
// triangles become a 16-bit index list over the vertex order. All of it is the decimate task,
// run in three resumable phases over the update's lists within an allowance of work units.
#pragma once

#include <cstdint>

#include "Engine/Map/Terrain/TrnTask.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

// The triangle bits of one box: bit m_bitOffset + n of `bits` is set when node n exists.
struct CTrnTriMap {
    uint8_t* bits;
    uint32_t m_bitOffset;
    uint32_t nodeCount;
};

// The triangle map of a box in a box map.
CTrnTriMap TrnTriMapOf(const CTrnBoxMap* boxMap, uint32_t box);
bool TrnTriExists(const CTrnTriMap& triMap, uint32_t node);
// Whether both children of a node that can have children exist.
bool TrnTriIsSplit(const CTrnTriMap& triMap, uint32_t node);
// Splits a node, creating it first when it does not exist (*forced). Gives the first child
// when asked, and returns the number of children on the box border (the last in *borderChild).
uint32_t TrnTriSplit(CTrnTriMap& triMap, uint32_t node, uint32_t* firstChild, uint32_t* borderChild,
                     bool* forced);

// Refines a leaf box's tree along the edges where the box across is finer.
void TrnTriangulateBox(CTrnChunk* chunk, uint32_t box, Coord2u dims, TArray<CTrnEdgeMsg>* messages);
// Passes on a split forced on the side of `box` that node's parity and the box's quadrant name.
void TrnPropagateSplit(CTrnChunk* chunk, uint32_t box, uint32_t node, Coord2u dims,
                       TArray<CTrnEdgeMsg>* messages);
// Refines the leaf holding `box` so that the box's corners on side `edge` are vertices.
void TrnForceEdgeSplits(CTrnChunk* chunk, uint32_t box, uint32_t edge, Coord2u dims,
                        TArray<CTrnEdgeMsg>* messages);
// Triangulates every leaf of a chunk awaiting triangulation, renews its edge split lists and
// puts neighbours that lost entries back on the triangulate list.
void TrnTriangulateChunk(CTrnChunk* chunk, Coord2u dims, TArray<Coord2u>* triangulateList,
                         TArray<CTrnEdgeMsg>* messages);
// Asks the neighbours whose lists toward the chunk are pending to send them.
void TrnRequestEdgeSplits(CTrnChunk* chunk, TArray<CTrnEdgeMsg>* messages);
// Applies the sender's split list for direction d to the receiver.
void TrnApplyEdgeSplits(CTrnChunk* sender, CTrnChunk* receiver, uint32_t direction, Coord2u dims,
                        TArray<CTrnEdgeMsg>* messages);

// Writes the chunk's index list from its leaves.
void TrnChunkBuildIndices(CTrnChunk* chunk);
// Appends three vertex numbers (apex, left, right) per leaf triangle of a leaf box.
void TrnEmitBoxTriangles(const CTrnChunk* chunk, uint32_t box, uint16_t** cursor);

// The decimate task's phases: 0 triangulates the chunks of the triangulate list, 1 sends the edge
// split lists of the edge messages, 2 builds the index lists of the model list and pops the task.
// Each runs from its list position while the allowance affords the next item, and returns
// whether it reached the end.
bool TrnTriangulatePending(CTerrain* terrain, ITerrain::DecimateTask* task, int32_t* allowance);
bool TrnSendEdgeSplits(CTerrain* terrain, ITerrain::DecimateTask* task, int32_t* allowance);
bool TrnDecimateStep(CTerrain* terrain, ITerrain::DecimateTask* task, int32_t* allowance);
// Runs decimate tasks to their end while the decimate queue is the active one.
void TrnFinishDecimate(CTerrain* terrain);

// Split node pool. Every edge split list counts as one user; the pool's blocks go with the last.
void TrnSplitPoolAddUsers(uint32_t users);
// Puts the list's nodes back on the free list.
void TrnSplitListEmpty(CTrnSplitList* list);
// Empties the list and drops its user.
void TrnSplitListRelease(CTrnSplitList* list);
void TrnSplitNodePoolFree();
// Frees the triangulation's scratch; the pool too when only the saved lists still use it.
void TrnSplitScratchFree();
