/*
 * Keeps a grid with one slot per 32 × 32 tile chunk and moves each chunk record from its slot to
 * the released list and back. TrnChunkGet fills an empty slot, TrnChunkRelease strips the record
 * and queues it, and TrnChunkMgrDestroy alone deletes records. Reset overwrites handles and chains
 * without freeing them, so ReleaseResources must have run on a record before it is reset again.
 * Box chains live in the manager's node buffer, which therefore has to outlive every record.
 */
#include "Engine/Map/Terrain/TrnChunk.h"

#include <cstddef>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnTriangulate.h"

namespace {

// A slot is non-null just between TrnChunkStackCreate and TrnChunkStackFree.
uint8_t* s_stack[TRN_STACK_SLOTS];
// Each chunk record's four edge split lists use the split node pool.
constexpr uint32_t DIRECTIONS_PER_CHUNK = 4;

// Drops the old chain without returning its nodes, so the box must be new or already emptied by
// BoxClearChain.
void BoxReset(CTrnBoxMap* box, CTrnChunkMgr* mgr) {
    box->chain = {};
    box->chain.m_allocator = mgr;
    box->leaves = 1;
    MemZero(box->map, TRN_BOX_MAP_BYTES);
    box->map[0] = 0xFF;
    box->hash = 0;
}

void BoxClearChain(CTrnChunkMgr* mgr, CTrnBoxMap* box) {
    TrnChainFree(mgr, box->chain.head);
    box->chain.head = 0;
    box->chain.count = 0;
}

void Reset(CTrnChunk* chunk, CTrnChunkMgr* mgr) {
    chunk->coord = {0, 0};
    chunk->origin = {0.0f, 0.0f};
    for (CTrnChunk*& n : chunk->neighbours)
        n = nullptr;
    chunk->lodDistance = 0.0f;
    for (float& h : chunk->cornerHeights)
        h = 0.0f;
    chunk->m_indexBuffer = {};
    chunk->maxZ = chunk->minZ = 0.0f;
    // The peak block survives recycling: it is allocated once, for a record whose m_peakField is
    // still null. m_errorField points into the same block, so only m_peakField is ever deleted.
    if (!chunk->m_peakField) {
        ASSERTMSG(!chunk->m_errorField, "!m_errorField");
        chunk->m_peakField = new uint8_t[TRN_PEAK_BYTES];
        chunk->m_errorField = chunk->m_peakField + TRN_ERROR_OFFSET;
    }
    BoxReset(&chunk->box, mgr);
    BoxReset(&chunk->prevBox, mgr);
    chunk->curBox = &chunk->box;
    // A plain assignment, which also takes CHUNK_FLAG_DESTROYED off a recycled record.
    chunk->flags = CHUNK_FLAG_HEIGHTS_CHANGED | CHUNK_FLAG_EDGES_DIRTY;
    chunk->desiredTexLevel = chunk->texLevel = -1;
    chunk->triangleCount = 0;
    for (CTrnSplitList& list : chunk->edgeSplits)
        TrnSplitListEmpty(&list);
    chunk->pendingSplits = chunk->m_splitsToBeSent = 0;
    chunk->geoset = chunk->pendingGeoset = chunk->material = chunk->pendingMaterial = nullptr;
    chunk->model = chunk->lightTexture = chunk->debugModel = nullptr;
}

void CloseHandle(HandleRec** handle) {
    HandleCloseSafe(*handle);
    *handle = nullptr;
}

// FreeChunk runs this a second time on records that were already released, so every handle, the
// index pointer and the chain heads are cleared once given up.
void ReleaseResources(CTrnChunkMgr* mgr, CTrnChunk* chunk) {
    CloseHandle(&chunk->geoset);
    CloseHandle(&chunk->pendingGeoset);
    CloseHandle(&chunk->material);
    CloseHandle(&chunk->pendingMaterial);
    CloseHandle(&chunk->model);
    CloseHandle(&chunk->debugModel);
    CloseHandle(&chunk->lightTexture);
    delete[] chunk->m_indexBuffer.indices;
    chunk->m_indexBuffer.indices = nullptr;
    chunk->m_indexBuffer.count = 0;
    BoxClearChain(mgr, &chunk->box);
    BoxClearChain(mgr, &chunk->prevBox);
    chunk->flags |= CHUNK_FLAG_DESTROYED;
}

// The Unlink is what lets the loop over the released list in TrnChunkMgrDestroy advance and end.
// Live records come here too, without ever having been put on that list.
void FreeChunk(CTrnChunkMgr* mgr, CTrnChunk* chunk) {
    ReleaseResources(mgr, chunk);
    ASSERTMSG(chunk->m_peakField, "m_peakField");
    delete[] chunk->m_peakField;
    chunk->link.Unlink();
    for (CTrnSplitList& list : chunk->edgeSplits)
        TrnSplitListRelease(&list);
    TrnBoxFree(&chunk->box);
    TrnBoxFree(&chunk->prevBox);
    delete chunk;
}

// The caller keeps its own handle, and a null handle just empties the slot. A destroyed record
// must not take one, as Reset would later overwrite it unclosed.
void KeepDuplicate(CTrnChunk* chunk, HandleRec** slot, HandleRec* handle) {
    ASSERTMSG(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    HandleCloseSafe(*slot);
    *slot = handle ? HandleDuplicate(handle) : nullptr;
}

}  // namespace

// dims counts tiles: 256 × 128 gives a grid of 8 × 4 chunks and 32 slots. Node 0 is set aside and
// zeroed because index 0 stands for "no node" in chain heads and in freeNode.
void TrnChunkMgrCreate(CTrnChunkMgr* mgr, Coord2u dims) {
    mgr->m_chunkBuffer.SetCount(1, 1);
    MemZero(mgr->m_chunkBuffer.Ptr(), sizeof(CTrnChainNode));
    mgr->freeNode = 0;
    mgr->m_gridDims = {dims.x / 32, dims.y / 32};
    uint32_t slots = mgr->m_gridDims.x * mgr->m_gridDims.y;
    mgr->slots.SetCount(slots, slots);
    for (CTrnChunk*& slot : mgr->slots)
        slot = nullptr;
    mgr->released.SetLinkOffset(offsetof(CTrnChunk, link));
}

void TrnChunkMgrDestroy(CTrnChunkMgr* mgr) {
    for (CTrnChunk*& slot : mgr->slots)
        if (slot) {
            FreeChunk(mgr, slot);
            slot = nullptr;
        }
    // The released records and then the node buffer go last, since freeing a record hands its
    // chain nodes back to that buffer.
    while (CTrnChunk* chunk = mgr->released.Head())
        FreeChunk(mgr, chunk);
    mgr->slots.Release();
    mgr->m_chunkBuffer.Release();
}

CTrnChunk* TrnChunkGet(CTrnChunkMgr* mgr, Coord2u coord) {
    ASSERTMSG(coord.x < mgr->m_gridDims.x, "coord.x < m_gridDims.x");
    ASSERTMSG(coord.y < mgr->m_gridDims.y, "coord.y < m_gridDims.y");
    // Slots run row by row: in a grid 8 wide, coordinate (3, 2) is slot 2 * 8 + 3 = 19. The
    // reference lets the new record be stored in place below.
    CTrnChunk*& slot = mgr->slots[coord.y * mgr->m_gridDims.x + coord.x];
    if (slot)
        return slot;
    CTrnChunk* chunk = mgr->released.Head();
    if (chunk) {
        ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_DESTROYED), "chunk->FlagTest(CHUNK_FLAG_DESTROYED)");
        mgr->released.UnlinkNode(chunk);
    } else {
        chunk = new CTrnChunk;
        TrnBoxInit(&chunk->box);
        TrnBoxInit(&chunk->prevBox);
        // Only a new record adds its four lists to the pool's users; a recycled one is still
        // counted.
        TrnSplitPoolAddUsers(DIRECTIONS_PER_CHUNK);
    }
    Reset(chunk, mgr);
    slot = chunk;
    return chunk;
}

CTrnChunk* TrnChunkFind(const CTerrain* terrain, Coord2u coord) {
    const CTrnChunkMgr& mgr = terrain->chunkMgr;
    ASSERTMSG(coord.x < mgr.m_gridDims.x, "coord.x < m_gridDims.x");
    ASSERTMSG(coord.y < mgr.m_gridDims.y, "coord.y < m_gridDims.y");
    return mgr.slots[coord.y * mgr.m_gridDims.x + coord.x];
}

// The record keeps its peak block, box maps and split lists for the next use. Pointers to it in
// other chunks' neighbours are not touched here.
void TrnChunkRelease(CTrnChunkMgr* mgr, Coord2u coord) {
    ASSERTMSG(coord.x < mgr->m_gridDims.x, "coord.x < m_gridDims.x");
    ASSERTMSG(coord.y < mgr->m_gridDims.y, "coord.y < m_gridDims.y");
    CTrnChunk*& slot = mgr->slots[coord.y * mgr->m_gridDims.x + coord.x];
    CTrnChunk* chunk = slot;
    ASSERTMSG(chunk, "chunk");
    ReleaseResources(mgr, chunk);
    mgr->released.LinkTail(chunk);
    slot = nullptr;
}

// Call it after TrnChunkGet, whose reset zeroes both fields. The origin starts at rect[0] and
// grows with coord.x, but starts at rect[3] and falls with coord.y: row 2 lies 64 * XY_DIST below
// rect[3].
void TrnChunkSetCoord(CTrnChunk* chunk, Coord2u coord, const float rect[4]) {
    chunk->coord = coord;
    chunk->origin.x = float(32 * coord.x) * XY_DIST + rect[0];
    chunk->origin.y = rect[3] - float(32 * coord.y) * XY_DIST;
}

void TrnChunkSetCornerHeights(CTrnChunk* chunk, float h0, float h1, float h2, float h3) {
    chunk->cornerHeights[0] = h0;
    chunk->cornerHeights[1] = h1;
    chunk->cornerHeights[2] = h2;
    chunk->cornerHeights[3] = h3;
}

// The geoset goes into the pending slot and the current one stays. The flag records which detail
// the pending geoset was made for, so CHUNK_FLAG_HI_DETAIL must be up to date before the call.
void TrnChunkSetGeoset(CTrnChunk* chunk, HandleRec* geoset) {
    KeepDuplicate(chunk, &chunk->pendingGeoset, geoset);
    if (chunk->FlagTest(CHUNK_FLAG_HI_DETAIL))
        chunk->flags |= CHUNK_FLAG_GEOSET_HI;
    else
        chunk->flags &= ~CHUNK_FLAG_GEOSET_HI;
}

void TrnChunkSetMaterial(CTrnChunk* chunk, HandleRec* material) {
    KeepDuplicate(chunk, &chunk->pendingMaterial, material);
    if (chunk->FlagTest(CHUNK_FLAG_HI_DETAIL))
        chunk->flags |= CHUNK_FLAG_MATERIAL_HI;
    else
        chunk->flags &= ~CHUNK_FLAG_MATERIAL_HI;
}

// Unlike the geoset and material, the light texture has no pending slot and is replaced at once.
void TrnChunkSetLightTexture(CTrnChunk* chunk, HandleRec* texture) {
    KeepDuplicate(chunk, &chunk->lightTexture, texture);
}

void TrnChunkStackCreate(uint32_t index) {
    ASSERTMSG(index < TRN_STACK_SLOTS, "index < arrsize(s_stack)");
    ASSERTMSG(!s_stack[index], "!s_stack[index]");
    s_stack[index] = new uint8_t[TRN_STACK_BYTES];
}

uint8_t* TrnChunkStackGet(uint32_t index) {
    ASSERTMSG(index < TRN_STACK_SLOTS, "index < arrsize(s_stack)");
    ASSERTMSG(s_stack[index], "s_stack[index]");
    return s_stack[index];
}

void TrnChunkStackFree(uint32_t index) {
    ASSERTMSG(index < TRN_STACK_SLOTS, "index < arrsize(s_stack)");
    ASSERTMSG(s_stack[index], "s_stack[index]");
    delete[] s_stack[index];
    s_stack[index] = nullptr;
}

// The table needs 6 * TRN_QUADS = 6144 entries. Quad 1 gives 4, 5, 6 and 6, 5, 7: the second
// triangle runs the shared edge backwards, so both wind the same way. The last quad ends at index
// 4095, well within 16 bits.
void TrnChunkFillQuadIndices(uint16_t* table) {
    for (uint32_t k = 0; k < TRN_QUADS; ++k) {
        uint16_t v = uint16_t(4 * k);
        uint16_t* q = table + 6 * k;
        q[0] = v;
        q[1] = uint16_t(v + 1);
        q[2] = uint16_t(v + 2);
        q[3] = uint16_t(v + 2);
        q[4] = uint16_t(v + 1);
        q[5] = uint16_t(v + 3);
    }
}
