// The buffer allocator: blocks are Direct3D buffers kept least recently used first, each
// pool (index, vertex) with its shared and its dedicated blocks; allocations are records
// in their block's list, in the list of all allocations and, when they live one frame, in
// the dynamic list.
#include "Engine/Gr/Dx9/Dx9Buffer.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Engine/Gr/Dx9/Dx9Int.h"
#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrPerf.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

// Carves vertex and index data out of Direct3D buffers and builds what a geoset or dynaset draw
// needs. A build allocates a range, locks it, fills it, unlocks it and hands the record on for the
// bind calls, which skip the device call when the context already has the buffer bound. Space
// within a block is only appended; Dx9BufferFrame closes a frame by freeing its dynamic records,
// destroying idle blocks and restarting dynamic or mostly dead ones. A cached record can thus lose
// its block, which the next build of that geoset detects and replaces.
struct Dx9BufferBlock {
    D3d9Buffer* buffer = nullptr;
    bool vertex = false;
    // End of the appended space in bytes, padding included. Freeing a record does not lower it;
    // only a restart of the whole block sets it back to 0.
    uint32_t used = 0;
    // Bytes of records not yet retired, padding included. The gap between this and the used size
    // is dead space, which decides when a static block starts over.
    uint32_t live = 0;
    bool dynamic = false;
    uint32_t lastUsedFrame = 0;
    // Stays 0 until the first successful lock. Frame numbers start at 1, so the first lock of a
    // new dynamic block counts as its first in the frame and discards.
    uint32_t lastLockFrame = 0;
    uint32_t size = 0;
    TLink blockLink;  // the allocator's block list
    TLink poolLink;   // its pool's shared or dedicated list
    TList<DxBufferAlloc> allocs{offsetof(DxBufferAlloc, blockLink)};
};

namespace {

// A shared block takes many small allocations and is searched for room; a dedicated one is made to
// the size of a single allocation and is not searched again.
struct Pool {
    TList<Dx9BufferBlock> shared{offsetof(Dx9BufferBlock, poolLink)};
    TList<Dx9BufferBlock> dedicated{offsetof(Dx9BufferBlock, poolLink)};
};

}  // namespace

struct Dx9BufferAllocator {
    // Holds the records whether or not they still have a block, so teardown can free those that
    // the geoset caches point to.
    TList<DxBufferAlloc> all{offsetof(DxBufferAlloc, allLink)};
    TList<Dx9BufferBlock> blocks{offsetof(Dx9BufferBlock, blockLink)};
    Pool pools[2];  // index, vertex
    TList<DxBufferAlloc> dynamic{offsetof(DxBufferAlloc, dynamicLink)};
    uint32_t frame = 1;
};

namespace {

// Made on first use and owned by the context until Dx9BufferDestroyAll. Code that reads the
// context's pointer directly must allow for null or run after a call to this.
Dx9BufferAllocator* Allocator(Dx9Context* context) {
    if (!context->bufferAllocator)
        context->bufferAllocator = new Dx9BufferAllocator;
    return context->bufferAllocator;
}

void CheckGuard(const DxBufferAlloc* alloc) {
    ASSERTMSG(alloc->guardValue == BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
}

// The records outlive the block: they are only detached, and a null block tells their holders that
// the data is gone. The context's remembered stream and index buffers are not touched here, so the
// caller has to clear them.
void DestroyBlock(Dx9BufferBlock* block) {
    if (block->buffer)
        D3d9BufferRelease(block->buffer);
    while (DxBufferAlloc* alloc = block->allocs.Head()) {
        alloc->block = nullptr;
        block->allocs.UnlinkNode(alloc);
    }
    delete block;  // its links leave both lists
}

// Links the block into the allocator's list only; the caller puts it into a pool's shared or
// dedicated list. Returns null when no buffer could be made.
Dx9BufferBlock* CreateBlock(Dx9Context* context, bool isVertex, uint32_t size, bool dynamic) {
    Dx9BufferAllocator* allocator = Allocator(context);
    auto* block = new Dx9BufferBlock;
    block->vertex = isVertex;
    block->size = size;
    block->dynamic = dynamic;
    allocator->blocks.LinkTail(block);
    // Static blocks get the dynamic usage too, because they are also locked with the no-overwrite
    // and discard flags, which Direct3D 9 allows only on buffers created with it.
    uint32_t usage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
    if (context->softwareVertexProcessing)
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    auto create = [&](uint32_t pool) {
        return isVertex ? D3d9DeviceCreateVertexBuffer(context->device, size, usage, 0, pool, &block->buffer)
                        : D3d9DeviceCreateIndexBuffer(context->device, size, usage, D3DFMT_INDEX16, pool,
                                                      &block->buffer);
    };
    // Up to three tries: default pool, default pool again after evicting managed resources, then
    // system memory. A driver internal error stops the sequence at once, since it is recorded on
    // the context instead of being worked around.
    D3dResult result = create(D3DPOOL_DEFAULT);
    if (D3dFailed(result) && result != D3DERR_DRIVERINTERNALERROR) {
        D3d9DeviceEvictManagedResources(context->device);
        result = create(D3DPOOL_DEFAULT);
        if (D3dFailed(result) && result != D3DERR_DRIVERINTERNALERROR)
            result = create(D3DPOOL_SYSTEMMEM);
    }
    if (!D3dFailed(result))
        return block;
    if (result == D3DERR_DRIVERINTERNALERROR)
        context->driverError = 1;
    // The block is already in the allocator's list; deleting it takes it out again through its
    // link.
    delete block;
    if (result == D3D_E_OUTOFMEMORY)
        MemOutOfMemory(__FILE__, __LINE__);
    return nullptr;
}

// Padding goes in front of the data and is charged to this record, so that subtracting its size
// later gives back exactly what was added to the live count. The caller has checked that data and
// padding fit.
void Place(DxBufferAlloc* alloc, Dx9BufferBlock* block, uint32_t pad) {
    alloc->offset = block->used + pad;
    alloc->size = alloc->used + pad;
    block->used += alloc->size;
    block->live += alloc->size;
    alloc->block = block;
    block->allocs.LinkTail(alloc);
}

// Leaves the block's used and live counts alone; Dx9BufferFrame lowers the live count itself
// before it calls this. The guard is overwritten first, as the guard checks elsewhere compare
// against the valid value.
void FreeRecord(Dx9BufferAllocator* allocator, DxBufferAlloc* alloc) {
    alloc->guardValue = BUFFER_GUARD_FREED;
    if (alloc->block)
        alloc->block->allocs.UnlinkNode(alloc);
    allocator->dynamic.UnlinkNode(alloc);
    allocator->all.UnlinkNode(alloc);
    delete alloc;
}

// Linking at the tail moves the block behind those used less recently, and the frame stamp
// restarts its idle count. Binding does this even when the device call is skipped, or a buffer
// that stays bound would look idle.
void Touch(Dx9Context* context, Dx9BufferBlock* block) {
    block->lastUsedFrame = context->bufferAllocator->frame;
    context->bufferAllocator->blocks.LinkTail(block);
}

}  // namespace

// Reserves space without locking it. The record is listed before a block is found, so the failure
// path can undo everything through FreeRecord. A dynamic record lives until the next
// Dx9BufferFrame; a static one until it is retired or everything is destroyed.
DxBufferAlloc* Dx9BufferAlloc(Dx9Context* context, bool isVertex, uint32_t stride, uint32_t count, bool dynamic) {
    Dx9BufferAllocator* allocator = Allocator(context);
    const uint32_t bytes = stride * count;
    auto* alloc = new DxBufferAlloc{};
    alloc->guardValue = BUFFER_GUARD_VALUE;
    alloc->stride = stride;
    alloc->used = bytes;
    alloc->dynamic = dynamic;
    allocator->all.LinkTail(alloc);
    if (dynamic)
        allocator->dynamic.LinkTail(alloc);
    Pool& pool = allocator->pools[isVertex ? 1 : 0];
    if (bytes < DX9_BUFFER_SHARED_LIMIT) {
        for (Dx9BufferBlock* block = pool.shared.Head(); block; block = pool.shared.Next(block)) {
            // Strides differ within a shared block, so the start is rounded up to a multiple of
            // this one. With 100 bytes used and a stride of 24 the remainder is 4, the pad 20 and
            // the offset 120, which is element 5.
            const uint32_t pad = (stride - block->used % stride) % stride;
            if (block->dynamic == dynamic && block->size - block->used >= bytes + pad) {
                Place(alloc, block, pad);
                return alloc;
            }
        }
        if (Dx9BufferBlock* block = CreateBlock(context, isVertex, DX9_BUFFER_BLOCK_SIZE, dynamic)) {
            // At the head, the new and emptiest block is the first one tried by the next request.
            pool.shared.LinkHead(block);
            Place(alloc, block, 0);
            return alloc;
        }
    } else if (Dx9BufferBlock* block = CreateBlock(context, isVertex, bytes, dynamic)) {
        // The record fills its block exactly, without padding. Dx9BufferFrame relies on that
        // equality to destroy the block along with the record.
        pool.dedicated.LinkTail(block);
        Place(alloc, block, 0);
        return alloc;
    }
    FreeRecord(allocator, alloc);
    return nullptr;
}

// Maps only the record's own bytes, past the padding. Returns null on failure, and then there is
// nothing to unlock.
void* Dx9BufferLock(Dx9Context* context, DxBufferAlloc* alloc) {
    ASSERTMSG(alloc, "alloc");
    Dx9BufferBlock* block = alloc->block;
    ASSERTMSG(block, "buffer");
    const uint32_t frame = context->bufferAllocator->frame;
    uint32_t flags = 0;
    if (!(context->adapterInfo.compatFlags & COMPAT_LOCK_WITHOUT_FLAGS)) {
        // A dynamic block restarts at offset 0 each frame while the device may still be reading
        // the previous contents, so its first lock discards them. Later locks in that frame, and
        // locks of static blocks, only write freshly appended space and promise not to overwrite
        // data in use.
        flags = block->dynamic && block->lastLockFrame != frame ? D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK
                                                                : D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    }
    void* data = nullptr;
    const D3dResult result = D3d9BufferLock(block->buffer, alloc->offset, alloc->used, &data, flags);
    if (result == D3DERR_DRIVERINTERNALERROR)
        context->driverError = 1;
    if (D3dFailed(result))
        return nullptr;
    // Set only after success: if the first lock of a frame fails, the next attempt still discards.
    block->lastLockFrame = frame;
    return data;
}

void Dx9BufferUnlock(DxBufferAlloc* alloc) {
    ASSERTMSG(alloc && alloc->block, "buffer");
    D3d9BufferUnlock(alloc->block->buffer);
}

// Turns the byte range into elements for the draw call. An offset of 120 with 240 bytes used and a
// stride of 24 gives first 5 and count 10; the padding made in Dx9BufferAlloc is what keeps the
// division exact.
void Dx9BufferAllocRange(const DxBufferAlloc* alloc, uint32_t* first, uint32_t* count) {
    CheckGuard(alloc);
    ASSERTMSG((alloc->offset % alloc->stride) == 0, "(alloc->offset % alloc->stride) == 0");
    ASSERTMSG((alloc->used % alloc->stride) == 0, "(alloc->used % alloc->stride) == 0");
    *first = alloc->offset / alloc->stride;
    *count = alloc->used / alloc->stride;
}

void Dx9BufferSetStream(Dx9Context* context, DxBufferAlloc* alloc) {
    CheckGuard(alloc);
    ASSERTMSG(context->bufferAllocator, "context->bufferAllocator");
    Dx9BufferBlock* block = alloc->block;
    ASSERTMSG(block, "vertexBuffer");
    Touch(context, block);
    ASSERTMSG(block->vertex, "vertexBuffer->vertex");
    ASSERTMSG(alloc->fvf, "alloc->fvf");
    if (context->streamBuffer != block->buffer || context->streamStride != alloc->stride) {
        // The stream always starts at byte 0 of the block, so records of equal stride in one block
        // share a binding and a draw reaches its data through the first element from
        // Dx9BufferAllocRange.
        DX9_CHECK(D3d9DeviceSetStreamSource(context->device, 0, block->buffer, 0, alloc->stride));
        context->streamBuffer = block->buffer;
        context->streamStride = alloc->stride;
    }
}

void Dx9BufferSetIndices(Dx9Context* context, DxBufferAlloc* alloc) {
    ASSERTMSG(alloc->guardValue == BUFFER_GUARD_VALUE, "indexAlloc->guardValue == BUFFER_GUARD_VALUE");
    ASSERTMSG(context->bufferAllocator, "context->bufferAllocator");
    Dx9BufferBlock* block = alloc->block;
    ASSERTMSG(block && !block->vertex, "indexBuffer");
    Touch(context, block);
    if (context->indexBuffer != block->buffer) {
        DX9_CHECK(D3d9DeviceSetIndices(context->device, block->buffer));
        context->indexBuffer = block->buffer;
    }
}

// Two passes in a fixed order: first the dynamic and retired records go, which brings the live
// counts up to date, then the blocks are judged by those counts.
void Dx9BufferFrame(Dx9Context* context) {
    Dx9BufferAllocator* allocator = context->bufferAllocator;
    if (!allocator)
        return;
    while (DxBufferAlloc* alloc = allocator->dynamic.Head()) {
        CheckGuard(alloc);
        if (Dx9BufferBlock* block = alloc->block) {
            // This record is the whole block, so no other record loses its space. The remembered
            // bindings are cleared first; otherwise a later buffer at the same address would be
            // taken for the one already bound.
            if (alloc->size == block->size) {
                if (context->streamBuffer == block->buffer)
                    context->streamBuffer = nullptr;
                if (context->indexBuffer == block->buffer)
                    context->indexBuffer = nullptr;
                DestroyBlock(block);
            } else {
                // Only the live count falls. The hole is not reused until the block starts over.
                block->live -= alloc->size;
            }
        }
        FreeRecord(allocator, alloc);
    }
    for (Dx9BufferBlock* block = allocator->blocks.Head(); block;) {
        // Fetched first because the block may be deleted below.
        Dx9BufferBlock* next = allocator->blocks.Next(block);
        // Unsigned subtraction of the stamp from the frame number gives the age in frames. The
        // block goes even if cached geosets still point into it; they find a null block at their
        // next build.
        if (allocator->frame - block->lastUsedFrame >= DX9_BUFFER_IDLE_FRAMES) {
            if (context->streamBuffer == block->buffer)
                context->streamBuffer = nullptr;
            if (context->indexBuffer == block->buffer)
                context->indexBuffer = nullptr;
            DestroyBlock(block);
        } else if (block->dynamic) {
            // The first pass has freed the records placed here, because dynamic blocks take only
            // dynamic allocations. The next frame can therefore append from the start.
            block->used = block->live = 0;
        } else if (block->used > (3 * block->size) / 4 && block->live < block->size / 4) {
            // Mostly dead: its geosets rebuild elsewhere and the buffer starts over.
            while (DxBufferAlloc* alloc = block->allocs.Head()) {
                // A block of 1000 bytes gets here with, say, 800 used and 200 live: above 750 and
                // below 250. The surviving records lose their block but stay allocated, as the
                // geoset caches still hold them.
                alloc->block = nullptr;
                block->allocs.UnlinkNode(alloc);
            }
            block->used = block->live = 0;
            void* data = nullptr;
            // The empty discard lock gives the buffer fresh storage. Static blocks are otherwise
            // locked with the no-overwrite promise, which would be broken by appending from 0 over
            // data the device may still read.
            if (!D3dFailed(D3d9BufferLock(block->buffer, 0, 0, &data, D3DLOCK_DISCARD)))
                D3d9BufferUnlock(block->buffer);
        }
        block = next;
    }
    // Wraps to 1 and skips 0, which stands for a block never locked and, in Dx9BufferGetFrame, for
    // no allocator.
    allocator->frame = allocator->frame == UINT32_MAX ? 1 : allocator->frame + 1;
}

void Dx9BufferDestroyAll(Dx9Context* context) {
    ASSERTMSG(!context->drawInBatch, "!context->drawInBatch");
    if (Dx9BufferAllocator* allocator = context->bufferAllocator) {
        // Blocks go first, which sets their records' block to null, so freeing the records
        // afterwards does not reach into a deleted block.
        while (Dx9BufferBlock* block = allocator->blocks.Head())
            DestroyBlock(block);
        while (DxBufferAlloc* alloc = allocator->all.Head())
            FreeRecord(allocator, alloc);
        delete allocator;
        context->bufferAllocator = nullptr;
    }
    // The entries hold plain pointers to the records just freed, so they must be emptied together
    // with them. The next build grows the arrays and makes the allocator again.
    context->geosetVbArray.clear();
    context->geosetIbArray.clear();
    context->currentFvf = 0;
    context->streamBuffer = nullptr;
    context->streamStride = 0;
    context->indexBuffer = nullptr;
}

namespace {

// A cached allocation leaves its cache and goes with the frame's dynamic data.
void Retire(Dx9Context* context, DxBufferAlloc* alloc) {
    // Without an allocator the records are already gone and there is nothing to retire.
    if (!alloc || !context->bufferAllocator)
        return;
    // The record is not freed at once, since draws of the current frame may still use it.
    // Dx9BufferFrame then frees it and subtracts its size from its block's live count.
    context->bufferAllocator->dynamic.LinkTail(alloc);
}

}  // namespace

void Dx9BufferReleaseGeosetIb(Dx9Context* context, uint32_t geosetId) {
    // An id beyond the array has not been built since the arrays were last cleared, so it has
    // nothing to release.
    if (geosetId >= context->geosetIbArray.size())
        return;
    Retire(context, context->geosetIbArray[geosetId].index);
    context->geosetIbArray[geosetId] = {};
}

void Dx9BufferReleaseGeosetVb(Dx9Context* context, uint32_t geosetId) {
    if (geosetId >= context->geosetVbArray.size())
        return;
    Retire(context, context->geosetVbArray[geosetId].vertex);
    context->geosetVbArray[geosetId] = {};
}

namespace {

// Scratch space kept between builds to save allocations. Being shared by all contexts, it serves
// one build at a time.
std::vector<uint16_t> s_sortIndices;
std::vector<float> s_depths;

// A cached record whose block went: it leaves its cache entry and goes at frame end.
template <class Entry>
void DropAbandoned(Dx9Context* context, Entry* entry, DxBufferAlloc* alloc) {
    // Also reached for an index record whose block is intact, when the draw needs sorting; its
    // space then counts as dead from the frame's end.
    context->bufferAllocator->dynamic.LinkTail(alloc);
    *entry = {};
}

}  // namespace

// Reuses the cached vertex and index records where they are still usable and builds the others.
// Vertices and indices are handled separately, so one can come from the cache while the other is
// rebuilt. Returns false if space or a lock is refused.
bool Dx9BufferBuildGeoset(Dx9Context* context, uint32_t geosetFlags, const DdiCmdBatchDraw* draw, Dx9GeosetDraw* out) {
    const GrDdiCallbacks& cb = Dx9Callbacks();
    Allocator(context);
    const uint32_t id = draw->geometryId;
    if (context->geosetVbArray.size() <= id) {
        // Both arrays grow together, so the size check on one covers both. The entry references
        // below are taken only after this, because growing may move the entries.
        context->geosetVbArray.resize(size_t{id} + 1);
        context->geosetIbArray.resize(size_t{id} + 1);
    }
    Dx9GeosetVb& vbEntry = context->geosetVbArray[id];
    Dx9GeosetIb& ibEntry = context->geosetIbArray[id];
    const bool sorting = (draw->materialFlags & DX9_SORT_MASK) != 0;
    bool stored = false;

    if (DxBufferAlloc* vb = vbEntry.vertex) {
        ASSERTMSG(vb->guardValue == BUFFER_GUARD_VALUE, "vbAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERTMSG(vb->fvf != 0, "vbAlloc->fvf != 0");
        if (!vb->block)
            DropAbandoned(context, &vbEntry, vb);
    }
    if (DxBufferAlloc* ib = ibEntry.index) {
        ASSERTMSG(ib->guardValue == BUFFER_GUARD_VALUE, "ibAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERTMSG(ib->fvf == 0, "ibAlloc->fvf == 0");
        // A sorted order belongs to one view, so a cached unsorted record cannot serve this draw
        // and the sorted one is not cached either.
        if (!ib->block || sorting)
            DropAbandoned(context, &ibEntry, ib);
    }

    uint32_t indexCount = 0, rangeCount = 0;
    const uint16_t* indices = nullptr;
    cb.IGrGeosetGetIndices(id, &indexCount, &indices, &rangeCount);
    uint32_t geoCount = 0, geoFvf = 0;
    const void* geoVertices = nullptr;
    cb.IGrGeosetGetVertices(id, &geoCount, &geoVertices, &geoFvf);

    uint32_t counted = 0;
    if (vbEntry.vertex) {
        *out = {vbEntry.vertex, vbEntry.fvf, vbEntry.softwareSkinned, nullptr, 0};
        counted = vbEntry.vertex->used / vbEntry.vertex->stride;
    } else {
        uint32_t outFvf = DxGeosetOutputFvf(geoFvf, geosetFlags);
        bool dynamicVertices = false;
        uint32_t count = geoCount;
        const GrMatrix* transform = nullptr;
        if ((outFvf & GR_FVF_GROUP) && geoCount) {
            const uint32_t group = DxLastVertexGroup(geoVertices, geoFvf, GrFvfGetVertexSize(geoFvf), geoCount) & 0xFF;
            // Skinning moves to the processor when the adapter asks for it or the group does not
            // fit: with 30 bones available, group 29 stays on the device and group 30 does not.
            if ((context->adapterInfo.compatFlags & COMPAT_SOFTWARE_SKINNING) || group >= context->maxSkinBones) {
                outFvf &= ~GR_FVF_GROUP;
                // The result now depends on the model's current transforms, so it lives for one
                // frame and is converted again at the next build.
                dynamicVertices = true;
                count = std::min(rangeCount, geoCount);
                if (cb.IGrTransGetModelTransform)
                    cb.IGrTransGetModelTransform(draw->modelId, draw->submodel, &transform);
            }
        }
        ASSERTMSG(!(geoFvf & GR_FVF_GROUP) || (outFvf & GR_FVF_GROUP) || dynamicVertices, "dynamicVertices");
        const uint32_t code = Dx9FvfFromGr(outFvf);
        DxBufferAlloc* vb = Dx9BufferAlloc(context, true, GrFvfGetVertexSize(outFvf), count, dynamicVertices);
        if (!vb)
            return false;
        vb->fvf = code;
        void* data = Dx9BufferLock(context, vb);
        if (!data)
            return false;
        cb.IGrFvfConvert(data, outFvf, geoVertices, geoFvf, count, transform);
        Dx9BufferUnlock(vb);
        // Set when the source has vertex groups that the output lost, meaning the conversion
        // applied them.
        const uint32_t software = (geoFvf & GR_FVF_GROUP) && !(outFvf & GR_FVF_GROUP);
        if (!dynamicVertices) {
            vbEntry = {vb, code, software};
            stored = true;
        } else {
            ASSERTMSG(!vbEntry.vertex, "!geosetVb.vertex");
        }
        *out = {vb, code, software, nullptr, 0};
        counted = count;
    }

    if (ibEntry.index) {
        ASSERTMSG(ibEntry.index->fvf == 0, "geosetIb.index->fvf == 0");
        out->index = ibEntry.index;
        out->vertexCount = ibEntry.vertexCount;
    } else {
        const uint16_t* source = indices;
        // Fewer than six indices make at most one triangle, which has no order to sort.
        if (sorting && indexCount >= 6) {
            // Sorting works in place, so it gets a copy and the geoset's own indices stay as they
            // are.
            s_sortIndices.assign(indices, indices + indexCount);
            s_depths.resize(geoCount);
            const float* planes = nullptr;
            if (cb.IGrTransGetFrustumModelTransforms)
                cb.IGrTransGetFrustumModelTransforms(draw->frustumId, draw->modelId, draw->submodel, &planes);
            if (planes && cb.IGrFvfCalcPlaneDistances)
                cb.IGrFvfCalcPlaneDistances(s_depths.data(), geoVertices, geoFvf, geoCount, planes, 1);
            Dx9BufferSortTriangles(s_sortIndices.data(), indexCount, s_depths.data(), draw->materialFlags);
            source = s_sortIndices.data();
        }
        // Indices are 16-bit, hence the stride of 2. Sorted ones are allocated as dynamic and go
        // at the frame's end.
        DxBufferAlloc* ib = Dx9BufferAlloc(context, false, 2, indexCount, sorting);
        if (!ib)
            return false;
        void* data = Dx9BufferLock(context, ib);
        ASSERTMSG(ib && ib->block, "buffer");
        if (!data)
            return false;
        std::memcpy(data, source, size_t{indexCount} * 2);
        Dx9BufferUnlock(ib);
        if (!sorting) {
            ibEntry = {ib, rangeCount};
            stored = true;
        } else {
            ASSERTMSG(!ibEntry.index, "!geosetIb.index");
        }
        out->index = ib;
        out->vertexCount = rangeCount;
    }
    // Only a new cache entry marks the geoset as held by this device; data made for one frame
    // leaves nothing in the cache.
    if (stored && cb.IGrIdMarkHeld)
        cb.IGrIdMarkHeld(context->deviceIndex, DDI_TYPE_GEOSET, id);
    if (counted && cb.GrPerfAddCounter)
        cb.GrPerfAddCounter(out->softwareSkinned ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                                 : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                            counted);
    return true;
}

// Nothing is cached: both records are dynamic and are rebuilt at each call. They also need no
// cleanup on failure, as Dx9BufferFrame frees them.
bool Dx9BufferBuildDynaset(Dx9Context* context, const DdiCmdBatchDraw* draw, Dx9DynasetDraw* out) {
    const GrDdiCallbacks& cb = Dx9Callbacks();
    Allocator(context);
    const uint32_t id = draw->geometryId;
    const uint32_t grFvf = cb.IGrDynasetGetFvf(id);
    const uint32_t vertexCount = cb.IGrDynasetGetVertexCount(id);
    const uint32_t indexCount = cb.IGrDynasetGetIndexCount(id);
    const uint32_t code = Dx9FvfFromGr(grFvf);
    ASSERTMSG(code, "fvf");
    *out = {};
    out->fvf = code;
    out->vertexCount = vertexCount;
    out->vertex = Dx9BufferAlloc(context, true, GrFvfGetVertexSize(grFvf), vertexCount, true);
    if (!out->vertex)
        return false;
    out->vertex->fvf = code;
    void* vertices = Dx9BufferLock(context, out->vertex);
    const GrMatrix* transform = nullptr;
    if (cb.IGrTransGetModelTransform)
        cb.IGrTransGetModelTransform(draw->modelId, draw->submodel, &transform);
    void* indices = nullptr;
    if (indexCount) {
        out->index = Dx9BufferAlloc(context, false, 2, indexCount, true);
        indices = out->index ? Dx9BufferLock(context, out->index) : nullptr;
    }
    // Zero indices is a valid case and leaves the index record null. If indices are wanted, both
    // locks must have succeeded, because one callback writes vertices and indices together.
    const bool ready = vertices && (!indexCount || indices);
    if (ready) {
        cb.IGrDynasetOutputVertices(vertexCount, vertices, grFvf, indexCount, static_cast<uint16_t*>(indices), id,
                                    draw->frustumId, transform, &out->transformed, draw->materialFlags);
    }
    // Each buffer is unlocked only if its own lock succeeded, so a half failed build does not
    // leave the other one locked.
    if (indices)
        Dx9BufferUnlock(out->index);
    if (vertices)
        Dx9BufferUnlock(out->vertex);
    return ready;
}

uint32_t Dx9BufferGetFrame(const Dx9Context* context) {
    return context->bufferAllocator ? context->bufferAllocator->frame : 0;
}

// Null once the block has been destroyed or started over without this record.
D3d9Buffer* Dx9BufferGetBuffer(const DxBufferAlloc* alloc) {
    return alloc->block ? alloc->block->buffer : nullptr;
}

uint32_t Dx9BufferGetBlockCount(const Dx9Context* context) {
    uint32_t count = 0;
    if (context->bufferAllocator) {
        const auto& blocks = context->bufferAllocator->blocks;
        for (Dx9BufferBlock* b = blocks.Head(); b; b = blocks.Next(b))
            ++count;
    }
    return count;
}

void Dx9BufferSortTriangles(uint16_t* indices, uint32_t count, const float* depths, uint32_t drawFlags) {
    if (count < 6)
        return;
    // If several sort flags are set, the minimum wins over the sum and the sum over the maximum.
    // With six or more indices at least one flag is required.
    DxTriCompareFn compare = nullptr;
    if (drawFlags & DX9_SORT_MIN)
        compare = DxTriCompareMin;
    else if (drawFlags & DX9_SORT_SUM)
        compare = DxTriCompareSum;
    else if (drawFlags & DX9_SORT_MAX)
        compare = DxTriCompareMax;
    ASSERTMSG(compare, "func");
    DxSortTriangles(indices, count, depths, compare);
}
