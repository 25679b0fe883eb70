// Buffers and vertex arrays: a per-device allocator that sub-allocates vertex and index
// space from 256 KiB GL buffers (large requests get a buffer of their own), keeps a CPU
// shadow of each buffer, frees the frame's transient allocations at every present and
// recycles fragmented or unused buffers; the per-geoset cache; the per-draw preparation
// of geoset and dynaset geometry; vertex array objects and the attribute bindings.
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Gles3/GlInt.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

using namespace IGles3;

namespace {

// Tested against a draw's materialFlags. Any of them makes a geoset's index order depend on the
// view, so GlBufferPrepareGeoset does not cache the indices of such a draw.
constexpr uint32_t DRAW_SORT_MIN = 0x20000, DRAW_SORT_SUM = 0x40000, DRAW_SORT_MAX = 0x80000;
constexpr uint32_t DRAW_SORT_MASK = DRAW_SORT_MIN | DRAW_SORT_SUM | DRAW_SORT_MAX;

// Scratch lists kept between draws to reuse their memory. Their contents hold only until the next
// draw that fills them, so nothing may keep a pointer into them.
std::vector<uint16_t> s_sortIndices;
std::vector<float> s_distances;
std::vector<uint16_t> s_sequence, s_lines;  // a wireframe draw's triangles and edges

// Made on first use. GlBufferReleaseAll deletes it and clears the pointer, after which the next
// call here starts again with an empty one.
GlBufferAllocator* Allocator(GlContext* context) {
    if (!context->bufferAllocator)
        context->bufferAllocator = new GlBufferAllocator;
    return context->bufferAllocator;
}

// Does nothing when the item is absent, which lets DestroyBuffer try both the shared and the
// dedicated list. The order of the rest is kept, as the shared lists are searched front to back.
template <class T>
void Remove(std::vector<T*>& list, T* item) {
    auto at = std::find(list.begin(), list.end(), item);
    if (at != list.end())
        list.erase(at);
}

GlBuffer* CreateBuffer(GlContext* context, uint32_t size, bool isVertex, bool dynamic, bool dedicated) {
    // GL records the index buffer binding in the bound vertex array. Binding an index buffer below
    // changes that array, so the caller must have bound the right one first.
    ASSERTMSG(context->bufferActiveArray, "context->bufferActiveArray");
    GlBufferAllocator* a = Allocator(context);
    auto* buffer = new GlBuffer{};
    buffer->target = isVertex ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
    buffer->shadow = static_cast<uint8_t*>(MEMALLOC(size, 0));
    buffer->dynamic = dynamic;
    buffer->dedicated = dedicated;
    buffer->size = size;
    buffer->lastUse = a->frame;
    a->buffers.push_back(buffer);
    // Takes a pending error out of the way, so that the check after glBufferData speaks for this
    // buffer.
    glGetError();
    glGenBuffers(1, &buffer->name);
    glBindBuffer(buffer->target, buffer->name);
    glBufferData(buffer->target, size, nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    GLenum result = glGetError();
    if (result != GL_NO_ERROR) {
        glDeleteBuffers(1, &buffer->name);
        if (result == GL_OUT_OF_MEMORY)
            MemOutOfMemory(__FILE__, __LINE__);
        static char text[64];
        snprintf(text, sizeof text, "result != GL_NO_ERROR, result = 0x%04x", result);
        FATAL(text);
    }
    (dedicated ? a->dedicated : a->shared)[isVertex ? 1 : 0].push_back(buffer);
    // The first-fit search in GlBufferAllocate starts at the head, so it meets the new, nearly
    // empty buffer before the older and fuller ones.
    if (!dedicated) {
        // New shared buffers go to the head of their list.
        auto& list = a->shared[isVertex ? 1 : 0];
        std::rotate(list.begin(), list.end() - 1, list.end());
    }
    return buffer;
}

// The allocation records outlive the buffer and only lose their pointer to it. A geoset still
// holding one finds buffer null at its next draw and uploads again, so code that keeps an
// allocation over a present must test that pointer.
void DestroyBuffer(GlContext* context, GlBuffer* buffer) {
    GlBufferAllocator* a = context->bufferAllocator;
    for (GlBufferAlloc* alloc : buffer->allocs)
        alloc->buffer = nullptr;
    uint32_t kind = buffer->target == GL_ARRAY_BUFFER ? 1 : 0;
    Remove(a->buffers, buffer);
    Remove(a->shared[kind], buffer);
    Remove(a->dedicated[kind], buffer);
    glDeleteBuffers(1, &buffer->name);
    MemFree(buffer->shadow);
    delete buffer;
}

void FreeAlloc(GlContext* context, GlBufferAlloc* alloc) {
    // A freed record carries another guard value, so freeing it twice or drawing with it stops
    // here or in GlBufferBindDraw, as long as the pool has not handed it out again.
    ASSERTMSG(alloc->guardValue == BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
    GlBufferAllocator* a = context->bufferAllocator;
    if (GlBuffer* buffer = alloc->buffer) {
        Remove(buffer->allocs, alloc);
        // An allocation as large as its buffer has no neighbours, so the buffer goes with it.
        // Otherwise only live falls: fill stays, and the hole is not used again until
        // GlBufferEndFrame resets the whole buffer.
        if (alloc->size == buffer->size)
            DestroyBuffer(context, buffer);
        else
            buffer->live -= alloc->size;
    }
    alloc->buffer = nullptr;
    alloc->guardValue = BUFFER_GUARD_FREED;
    Remove(a->all, alloc);
    a->pool.push_back(alloc);
}

// Bytes needed to reach the next multiple of the stride, because GlBufferAllocRange expresses an
// offset in whole elements. Fill 100 and stride 24 give 20, so the data starts at 120.
uint32_t Padding(uint32_t fill, uint32_t stride) {
    return stride && fill % stride ? stride - fill % stride : 0;
}

void BindBuffer(GlBuffer* buffer) {
    glBindBuffer(buffer->target, buffer->name);
}

}  // namespace

// ---- Allocation ----

GlBufferAlloc* GlBufferAllocate(GlContext* context, bool isVertex, uint32_t stride, uint32_t count, bool dynamic) {
    GlBufferAllocator* a = Allocator(context);
    GlBufferAlloc* alloc;
    if (!a->pool.empty()) {
        alloc = a->pool.back();
        a->pool.pop_back();
    } else {
        alloc = new GlBufferAlloc;
    }
    *alloc = GlBufferAlloc{};
    alloc->stride = stride;
    alloc->used = stride * count;
    alloc->guardValue = BUFFER_GUARD_VALUE;
    alloc->dynamic = dynamic;
    a->all.push_back(alloc);
    // Queued for GlBufferEndFrame, which frees the record; a dynamic allocation must not be kept
    // past the present.
    if (dynamic)
        a->dynamicList.push_back(alloc);

    uint32_t kind = isVertex ? 1 : 0;
    GlBuffer* buffer = nullptr;
    // Small requests take the first shared buffer of the same kind with room. The padding is
    // counted in size, so that fill and live move by the same amount, while offset points behind
    // it.
    if (alloc->used < BUFFER_SHARED_LIMIT) {
        for (GlBuffer* candidate : a->shared[kind]) {
            uint32_t padding = Padding(candidate->fill, stride);
            // Dynamic and static allocations never share a buffer. This is what allows
            // GlBufferEndFrame to empty a dynamic buffer in one step.
            if (candidate->dynamic == dynamic && candidate->size - candidate->fill >= alloc->used + padding) {
                buffer = candidate;
                alloc->offset = candidate->fill + padding;
                alloc->size = alloc->used + padding;
                // Leaves the chosen buffer bound, as CreateBuffer does for a new one.
                // GlBufferPrepareDynaset counts on this when it notes its index buffer as bound
                // without binding it.
                BindBuffer(buffer);
                break;
            }
        }
        if (!buffer) {
            buffer = CreateBuffer(context, BUFFER_CLASS_SIZE, isVertex, dynamic, false);
            alloc->offset = 0;
            alloc->size = alloc->used;
        }
        buffer->fill += alloc->size;
        buffer->live += alloc->size;
    } else {
        buffer = CreateBuffer(context, alloc->used, isVertex, dynamic, true);
        alloc->offset = 0;
        alloc->size = alloc->used;
        // Only live is set for a buffer of its own. Its fill stays 0, so the fragmentation test at
        // the end of the frame does not pick it.
        buffer->live = alloc->used;
    }
    alloc->buffer = buffer;
    buffer->allocs.push_back(alloc);
    return alloc;
}

uint8_t* GlBufferShadow(GlContext* context, GlBufferAlloc* alloc) {
    GlBuffer* buffer = alloc->buffer;
    // A shadow dropped after an upload comes back as new memory, not as a copy of what GL holds.
    // The caller has to write its whole range before uploading it.
    if (!buffer->shadow)
        buffer->shadow = static_cast<uint8_t*>(MEMALLOC(buffer->size, 0));
    buffer->shadowFrame = context->bufferAllocator->frame;
    return buffer->shadow + alloc->offset;
}

// Sends the used bytes of this allocation from the shadow, so they must be written first. The
// buffer stays bound afterwards; for indices that changes the current vertex array.
void GlBufferUpload(GlContext* context, GlBufferAlloc* alloc) {
    GlBuffer* buffer = alloc->buffer;
    BindBuffer(buffer);
    glBufferSubData(buffer->target, alloc->offset, alloc->used, GlBufferShadow(context, alloc));
    // A static buffer whose last allocation ends exactly at its end can take no more data, so its
    // CPU copy is given up. A static buffer of its own meets this at its first upload, with offset
    // 0 and used equal to size.
    if (!alloc->dynamic && !buffer->dynamic && alloc->offset + alloc->used == buffer->size) {
        MemFree(buffer->shadow);
        buffer->shadow = nullptr;
    }
}

// Marks the buffer as used in this frame, which restarts its count towards BUFFER_UNUSED_FRAMES,
// and moves it to the back of the list, behind those touched earlier.
void GlBufferTouch(GlContext* context, GlBufferAlloc* alloc) {
    GlBufferAllocator* a = context->bufferAllocator;
    GlBuffer* buffer = alloc->buffer;
    buffer->lastUse = a->frame;
    Remove(a->buffers, buffer);
    a->buffers.push_back(buffer);
}

// Turns bytes into elements: offset 120, used 96 and stride 24 give first 5 and count 4. Both
// divisions must be exact, which the padding ensures for the offset.
uint32_t GlBufferAllocRange(const GlBufferAlloc* alloc, uint32_t* first, uint32_t* count) {
    ASSERTMSG(alloc->offset % alloc->stride == 0, "(alloc->offset % alloc->stride) == 0");
    ASSERTMSG(alloc->used % alloc->stride == 0, "(alloc->used % alloc->stride) == 0");
    *first = alloc->offset / alloc->stride;
    *count = alloc->used / alloc->stride;
    return *count;
}

// Hands a cached allocation to the end of the frame instead of freeing it at once, since draws
// already made in this frame may use it. One that is already dynamic is in the list, and a second
// entry would free it twice.
void GlBufferRetire(GlContext* context, GlBufferAlloc* alloc) {
    if (!alloc->dynamic) {
        alloc->dynamic = true;
        context->bufferAllocator->dynamicList.push_back(alloc);
    }
}

void GlBufferEndFrame(GlContext* context) {
    GlBufferAllocator* a = context->bufferAllocator;
    if (!a)
        return;
    std::vector<GlBufferAlloc*> dynamicList;
    dynamicList.swap(a->dynamicList);
    // Goes before the buffer pass: freeing lowers the live counts that the fragmentation test
    // reads, and leaves the dynamic buffers without allocations, so their fill can return to 0.
    for (GlBufferAlloc* alloc : dynamicList)
        FreeAlloc(context, alloc);
    // A copy, because DestroyBuffer takes entries out of a->buffers during the loop.
    std::vector<GlBuffer*> buffers = a->buffers;
    for (GlBuffer* buffer : buffers) {
        if (a->frame - buffer->lastUse > BUFFER_UNUSED_FRAMES) {
            DestroyBuffer(context, buffer);
        } else if (buffer->dynamic) {
            buffer->fill = buffer->live = 0;
        } else if (buffer->fill > buffer->size / 4 * 3 && buffer->live < buffer->size / 4) {
            // Fragmented: its allocations are made again where they are next drawn.
            for (GlBufferAlloc* alloc : buffer->allocs)
                alloc->buffer = nullptr;
            buffer->allocs.clear();
            buffer->fill = buffer->live = 0;
            MemFree(buffer->shadow);
            buffer->shadow = nullptr;
        }
    }
    // Skips 0 on wrapping. The unsigned age test still works across the wrap: 1 - 0xFFFFFFFF is 2.
    a->frame = a->frame == UINT32_MAX ? 1 : a->frame + 1;
}

// The allocations are retired, not freed, so this may be called in the middle of a frame. Clearing
// the entry at the end matters, because the records go back to the pool and may soon describe
// other geometry.
void GlBufferReleaseGeoset(GlContext* context, uint32_t id) {
    if (id >= context->geosetArray.size())
        return;
    GlVertexArray& array = context->geosetArray[id];
    if (array.cachedIndex)
        GlBufferRetire(context, array.cachedIndex);
    if (array.cachedVertex)
        GlBufferRetire(context, array.cachedVertex);
    if (array.array) {
        // GL may give a deleted name to a later vertex array. If bufferActiveArray still held it,
        // GlBufferBindArray would take the new array for bound and skip the bind.
        if (context->bufferActiveArray == array.array) {
            glBindVertexArray(0);
            context->bufferActiveArray = 0;
        }
        glDeleteVertexArrays(1, &array.array);
    }
    array = GlVertexArray{};
}

void GlBufferReleaseAll(GlContext* context) {
    ASSERTMSG(!context->drawInBatch, "!context->drawInBatch");
    if (GlBufferAllocator* a = context->bufferAllocator) {
        // Buffers go before the allocation records, since DestroyBuffer writes into the records of
        // its buffer. FreeAlloc moves a record from all to pool, so it is in one list only and is
        // deleted once.
        while (!a->buffers.empty())
            DestroyBuffer(context, a->buffers.back());
        for (GlBufferAlloc* alloc : a->all)
            delete alloc;
        for (GlBufferAlloc* alloc : a->pool)
            delete alloc;
        delete a;
        context->bufferAllocator = nullptr;
    }
    for (auto* arrays : {&context->dynasetArray, &context->geosetArray}) {
        for (GlVertexArray& array : *arrays)
            if (array.array)
                glDeleteVertexArrays(1, &array.array);
        arrays->clear();
    }
    if (context->bufferActiveArray)
        glBindVertexArray(0);
    context->bufferActiveArray = 0;
}

// Makes the entry and its GL array on first use and binds it, which has to happen before buffers
// are allocated for the draw. A later call with a larger id may resize the list, so the returned
// pointer must not be kept.
GlVertexArray* GlBufferBindArray(GlContext* context, std::vector<GlVertexArray>& arrays, uint32_t id) {
    Allocator(context);
    if (arrays.size() <= id)
        arrays.resize(size_t{id} + 1, GlVertexArray{});
    GlVertexArray* array = &arrays[id];
    if (!array->array)
        glGenVertexArrays(1, &array->array);
    if (context->bufferActiveArray != array->array) {
        glBindVertexArray(array->array);
        context->bufferActiveArray = array->array;
    }
    return array;
}

// Binds what an earlier prepare call set up; the asserts demand that the array exists already.
// Touching both buffers here keeps them from being dropped as unused.
void GlBufferBindDraw(GlContext* context, const DdiCmdBatchDraw* draw, GlBufferAlloc* vertexAlloc,
                      GlBufferAlloc* indexAlloc) {
    auto& arrays = draw->hdr.cmd == DDI_CMD_BATCH_DRAW_DYNASET ? context->dynasetArray : context->geosetArray;
    GlVertexArray* array = draw->geometryId < arrays.size() ? &arrays[draw->geometryId] : nullptr;
    ASSERTMSG(array && array->array, "array->array");
    if (context->bufferActiveArray != array->array) {
        glBindVertexArray(array->array);
        context->bufferActiveArray = array->array;
    }
    ASSERTMSG(vertexAlloc->guardValue == BUFFER_GUARD_VALUE, "vertexAlloc->guardValue == BUFFER_GUARD_VALUE");
    GlBufferTouch(context, vertexAlloc);
    if (indexAlloc) {
        ASSERTMSG(indexAlloc->guardValue == BUFFER_GUARD_VALUE, "indexAlloc->guardValue == BUFFER_GUARD_VALUE");
        GlBufferTouch(context, indexAlloc);
    }
    if (array->vertexHeld != vertexAlloc) {
        // Must come before GlFvfBind, because glVertexAttribPointer stores the buffer bound to
        // GL_ARRAY_BUFFER at the time of the call.
        glBindBuffer(GL_ARRAY_BUFFER, vertexAlloc->buffer->name);
        GlFvfBind(context, vertexAlloc->fvf, vertexAlloc->offset);
        array->vertexHeld = vertexAlloc;
    }
    if (indexAlloc && array->indexBound != indexAlloc) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexAlloc->buffer->name);
        array->indexBound = indexAlloc;
    }
}

// ---- Vertex formats ----

uint32_t GlFvfStride(uint32_t fvf) {
    return GrFvfGetVertexSize(fvf);
}

uint32_t GlFvfGetAttribLocation(uint32_t fvf, uint32_t component) {
    // Counts the components with lower bits, as GlFvfBind gives out locations in bit order. In a
    // format of position, normal and diffuse, diffuse gets 2. A tangent frame is one bit but fills
    // three locations, hence the extra 2.
    uint32_t location = static_cast<uint32_t>(std::popcount(fvf & (component - 1)));
    if (component > GR_FVF_TANGENT_FRAME && (fvf & GR_FVF_TANGENT_FRAME))
        location += 2;
    return location;
}

void GlFvfBind(GlContext* context, uint32_t fvf, uint32_t byteOffset) {
    ASSERTMSG(!(fvf & GR_FVF_TANGENT_FRAME) || !(fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)),
              "!(fvf & GR_FVF_TANGENT_FRAME) || !(fvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT))");
    (void)context;
    // The caller must have the vertex array and the vertex buffer bound; both are taken from the
    // current GL state.
    auto stride = static_cast<GLsizei>(GlFvfStride(fvf));
    uint32_t offset = 0;
    GLuint location = 0;
    // Location and offset advance together, so the order of the calls is the vertex layout.
    // Position, normal, diffuse and one texture coordinate at byteOffset 120 land at 120, 132, 144
    // and 148.
    auto bind = [&](GLint size, GLenum type, bool normalised, uint32_t bytes) {
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, size, type, normalised ? GL_TRUE : GL_FALSE, stride,
                              reinterpret_cast<const void*>(uintptr_t{byteOffset} + offset));
        ++location;
        offset += bytes;
    };
    // Components in bit order, as the vertex layout has them; position always at 0.
    bind(3, GL_FLOAT, false, (fvf & GR_FVF_POSITION) ? 12 : 0);
    if (fvf & GR_FVF_GROUP)
        bind(4, GL_UNSIGNED_BYTE, true, 4);
    if (fvf & GR_FVF_NORMAL)
        bind(3, GL_FLOAT, false, 12);
    if (fvf & GR_FVF_DIFFUSE)
        bind(4, GL_UNSIGNED_BYTE, true, 4);
    if (fvf & GR_FVF_TANGENT)
        bind(3, GL_FLOAT, false, 12);
    if (fvf & GR_FVF_BITANGENT)
        bind(3, GL_FLOAT, false, 12);
    if (fvf & GR_FVF_TANGENT_FRAME)
        for (int i = 0; i < 3; ++i)
            bind(4, GL_UNSIGNED_BYTE, true, 4);
    for (uint32_t set = 0; set < GR_FVF_TEXCOORD_COUNT(fvf); ++set)
        bind(2, GL_FLOAT, false, 8);
}

// ---- Triangle sorting ----

void GlBufferSortTriangles(uint16_t* indices, uint32_t indexCount, const float* distances, uint32_t flag) {
    // A flag that is neither the minimum nor the sum sorts by the maximum, so callers pass one
    // flag at a time.
    DxSortTriangles(indices, indexCount, distances,
                    flag == DRAW_SORT_MIN ? DxTriCompareMin : flag == DRAW_SORT_SUM ? DxTriCompareSum : DxTriCompareMax);
}

// ---- Wireframe ----

uint32_t GlBufferTrianglesToLines(const uint16_t* indices, uint32_t indexCount, std::vector<uint16_t>* out) {
    // Writes two indices per edge, at most six per triangle. Repeats are looked for only inside
    // one triangle, so an edge shared by two triangles comes out twice. Triangle 4, 5, 4 gives
    // just 4-5: its second edge is a repeat and its third has no length. One or two indices left
    // at the end are ignored.
    out->clear();
    for (uint32_t t = 0; t + 3 <= indexCount; t += 3) {
        const uint16_t* tri = indices + t;
        for (uint32_t e = 0; e < 3; ++e) {
            uint16_t a = tri[e], b = tri[(e + 1) % 3];
            if (a == b)
                continue;
            bool repeated = false;
            for (uint32_t k = 0; k < e; ++k) {
                uint16_t c = tri[k], d = tri[(k + 1) % 3];
                repeated = repeated || (c == a && d == b) || (c == b && d == a);
            }
            if (repeated)
                continue;
            out->push_back(a);
            out->push_back(b);
        }
    }
    return static_cast<uint32_t>(out->size());
}

GlBufferAlloc* GlBufferPrepareLines(GlContext* context, const DdiCmdBatchDraw* draw, GlBufferAlloc* vertexAlloc,
                                    GlBufferAlloc* indexAlloc, uint32_t indexCount, uint32_t* lineCount) {
    // The triangles as the draw would use them: a geoset's own list (a cached index
    // buffer may have dropped its shadow), a dynaset's written list, or the vertices in turn.
    const uint16_t* triangles = nullptr;
    bool geoset = draw->hdr.cmd == DDI_CMD_BATCH_DRAW_GEOSET;
    if (indexAlloc && geoset) {
        uint32_t active = 0;
        GlCallbacks().IGrGeosetGetIndices(draw->geometryId, &indexCount, &triangles, &active);
    } else if (indexAlloc) {
        // Reading the shadow back works because GlBufferUpload drops it only for static buffers,
        // and a dynaset's indices are dynamic.
        triangles = reinterpret_cast<const uint16_t*>(GlBufferShadow(context, indexAlloc));
    } else {
        uint32_t first;
        GlBufferAllocRange(vertexAlloc, &first, &indexCount);
        // Starts at 0 and not at the allocation's first vertex, because the attribute pointers
        // already include the allocation's byte offset.
        s_sequence.resize(indexCount);
        for (uint32_t i = 0; i < indexCount; ++i)
            s_sequence[i] = static_cast<uint16_t>(i);
        triangles = s_sequence.data();
    }
    *lineCount = GlBufferTrianglesToLines(triangles, indexCount, &s_lines);
    // No edges at all, as with an empty or fully collapsed list: there is nothing to bind, and the
    // caller gets null with a count of 0.
    if (!*lineCount)
        return nullptr;
    // Allocating binds the new index buffer into the current vertex array: make that the
    // draw's own, and have it bound again below.
    GlVertexArray* array =
        GlBufferBindArray(context, geoset ? context->geosetArray : context->dynasetArray, draw->geometryId);
    GlBufferAlloc* lines = GlBufferAllocate(context, false, 2, *lineCount, true);
    memcpy(GlBufferShadow(context, lines), s_lines.data(), size_t{*lineCount} * 2);
    GlBufferUpload(context, lines);
    array->indexBound = nullptr;
    GlBufferBindDraw(context, draw, vertexAlloc, lines);
    return lines;
}

// ---- Draw preparation ----

int32_t GlBufferPrepareDynaset(GlContext* context, const DdiCmdBatchDraw* draw, bool* software, uint32_t* fvf,
                               GlBufferAlloc** vertexAlloc, GlBufferAlloc** indexAlloc, uint32_t* indexCount) {
    const GrDdiCallbacks& cb = GlCallbacks();
    *vertexAlloc = *indexAlloc = nullptr;
    *indexCount = 0;
    *software = false;
    // Without these two callbacks neither the format nor the vertices can be had, so the draw is
    // given up before anything is allocated.
    if (!cb.IGrDynasetGetFvf || !cb.IGrDynasetOutputVertices)
        return 7;
    uint32_t id = draw->geometryId;
    // Comes first so that the index buffer bindings made by the allocations below land in this
    // dynaset's own array.
    GlVertexArray* array = GlBufferBindArray(context, context->dynasetArray, id);
    *fvf = cb.IGrDynasetGetFvf(id);
    ASSERT(*fvf);
    uint32_t vertexCount = cb.IGrDynasetGetVertexCount(id);
    uint32_t stride = GlFvfStride(*fvf);
    // Dynaset data is made anew at each call and lives until the present; nothing is cached in the
    // array entry but the bindings.
    GlBufferAlloc* vb = GlBufferAllocate(context, true, stride, vertexCount, true);
    if (!vb)
        return 7;
    vb->fvf = *fvf;
    glBindBuffer(GL_ARRAY_BUFFER, vb->buffer->name);
    GlFvfBind(context, *fvf, vb->offset);
    array->vertexHeld = vb;
    uint8_t* vertices = GlBufferShadow(context, vb);
    const GrMatrix* transform = nullptr;
    if (cb.IGrTransGetModelTransform)
        cb.IGrTransGetModelTransform(draw->modelId, draw->submodel, &transform);
    *indexCount = cb.IGrDynasetGetIndexCount(id);
    GlBufferAlloc* ib = nullptr;
    uint16_t* indices = nullptr;
    if (*indexCount) {
        ib = GlBufferAllocate(context, false, 2, *indexCount, true);
        if (!ib)
            return 7;
        array->indexBound = ib;
        indices = reinterpret_cast<uint16_t*>(GlBufferShadow(context, ib));
    }
    uint32_t transformed = 0;
    // The callback writes straight into both shadows, so the uploads have to follow it. It also
    // reports through transformed whether it applied the transform itself.
    cb.IGrDynasetOutputVertices(vertexCount, vertices, *fvf, *indexCount, indices, id, draw->frustumId, transform,
                                &transformed, draw->materialFlags);
    *software = transformed != 0;
    if (ib)
        GlBufferUpload(context, ib);
    GlBufferUpload(context, vb);
    *vertexAlloc = vb;
    *indexAlloc = ib;
    return DDI_STATUS_OK;
}

// Uses the cached vertices and indices of the geoset where they still stand and makes the rest.
// Each half is decided on its own, so a sorted draw can reuse cached vertices while its indices
// are built again.
int32_t GlBufferPrepareGeoset(GlContext* context, uint32_t materialFlags, const DdiCmdBatchDraw* draw, bool* software,
                              uint32_t* fvf, GlBufferAlloc** vertexAlloc, GlBufferAlloc** indexAlloc,
                              uint32_t* indexCount) {
    const GrDdiCallbacks& cb = GlCallbacks();
    uint32_t id = draw->geometryId;
    GlVertexArray* array = GlBufferBindArray(context, context->geosetArray, id);
    bool sorting = (draw->materialFlags & DRAW_SORT_MASK) != 0;

    GlBufferAlloc* vb = array->cachedVertex;
    if (vb) {
        ASSERTMSG(vb->guardValue == BUFFER_GUARD_VALUE, "vbAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERTMSG(vb->fvf != 0, "vbAlloc->fvf != 0");
        // The end of an earlier frame destroyed or recycled the buffer. The record is still alive,
        // so it is retired to return to the pool, and the vertices are made again below.
        if (!vb->buffer) {
            GlBufferRetire(context, vb);
            array->cachedVertex = vb = nullptr;
        }
    }
    GlBufferAlloc* ib = array->cachedIndex;
    if (ib) {
        ASSERTMSG(ib->guardValue == BUFFER_GUARD_VALUE, "ibAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERTMSG(ib->fvf == 0, "ibAlloc->fvf == 0");
        // A cached list has the geoset's own order, which a sorted draw cannot use. It is retired,
        // and the next unsorted draw caches a new one.
        if (!ib->buffer || sorting) {
            GlBufferRetire(context, ib);
            array->cachedIndex = ib = nullptr;
        }
    }

    uint32_t geoVertexCount = 0, geoFvf = 0;
    // Stays null when the vertices come from the cache; the sorting step tests this to see whether
    // it must fetch them.
    const void* geoVertices = nullptr;
    if (vb) {
        *fvf = array->cachedFvf;
        *software = array->cachedSoftware;
    } else {
        cb.IGrGeosetGetVertices(id, &geoVertexCount, &geoVertices, &geoFvf);
        uint32_t out = DxGeosetOutputFvf(geoFvf, materialFlags);
        const GrMatrix* palette = nullptr;
        bool dynamicVertices = false;
        uint32_t count = geoVertexCount;
        if ((out & GR_FVF_GROUP) && geoVertexCount) {
            const uint32_t group = DxLastVertexGroup(geoVertices, geoFvf, GlFvfStride(geoFvf), geoVertexCount);
            // The shader skins only groups below the limit: with a limit of 40, a low byte of 39
            // keeps the group component and 40 drops it. Then IGrFvfConvert gets the model's
            // transforms, and the result is good for this draw only, so it is made dynamic and not
            // cached.
            if ((group & 0xFF) >= context->skinningLimit) {
                out &= ~GR_FVF_GROUP;
                dynamicVertices = true;
                if (cb.IGrTransGetModelTransform)
                    cb.IGrTransGetModelTransform(draw->modelId, draw->submodel, &palette);
                uint32_t indexTotal = 0, active = 0;
                const uint16_t* unused;
                cb.IGrGeosetGetIndices(id, &indexTotal, &unused, &active);
                // A non-zero active count cuts the conversion down to that many leading vertices,
                // but never above what the geoset has.
                if (active)
                    count = std::min(active, geoVertexCount);
            }
        }
        ASSERTMSG(!(geoFvf & GR_FVF_GROUP) || (out & GR_FVF_GROUP) || dynamicVertices, "dynamicVertices");
        vb = GlBufferAllocate(context, true, GlFvfStride(out), count, dynamicVertices);
        if (!vb)
            return 7;
        vb->fvf = out;
        cb.IGrFvfConvert(GlBufferShadow(context, vb), out, geoVertices, geoFvf, count, palette);
        GlBufferUpload(context, vb);
        *fvf = out;
        *software = (geoFvf & GR_FVF_GROUP) && !(out & GR_FVF_GROUP);
        // Format and software flag are stored beside the allocation, because a later draw from the
        // cache does not work them out again.
        if (!dynamicVertices) {
            array->cachedVertex = vb;
            array->cachedFvf = out;
            array->cachedSoftware = *software;
        } else {
            ASSERTMSG(!array->cachedVertex, "!geosetArray.cachedVertex");
        }
        geoVertexCount = count;
    }

    if (ib) {
        *indexCount = array->cachedIndexCount;
    } else {
        uint32_t count = 0, active = 0;
        const uint16_t* source = nullptr;
        cb.IGrGeosetGetIndices(id, &count, &source, &active);
        const uint16_t* indices = source;
        // Fewer than six indices hold at most one triangle, so there is no order to find. The sort
        // works on a copy, since source belongs to the geoset.
        if (sorting && count >= 6) {
            s_sortIndices.assign(source, source + count);
            if (!geoVertices)
                cb.IGrGeosetGetVertices(id, &geoVertexCount, &geoVertices, &geoFvf);
            s_distances.resize(geoVertexCount);
            const float* planes = nullptr;
            if (cb.IGrTransGetFrustumModelTransforms)
                cb.IGrTransGetFrustumModelTransforms(draw->frustumId, draw->modelId, draw->submodel, &planes);
            if (planes && cb.IGrFvfCalcPlaneDistances)
                cb.IGrFvfCalcPlaneDistances(s_distances.data(), geoVertices, geoFvf, geoVertexCount, planes, 1);
            // With several flags set the sorts run one after another on the same copy, in the
            // order minimum, sum, maximum.
            for (uint32_t flag : {DRAW_SORT_MIN, DRAW_SORT_SUM, DRAW_SORT_MAX})
                if (draw->materialFlags & flag)
                    GlBufferSortTriangles(s_sortIndices.data(), count, s_distances.data(), flag);
            indices = s_sortIndices.data();
        }
        // Sorted indices are dynamic and go at the present; unsorted ones are static and are
        // cached below.
        ib = GlBufferAllocate(context, false, 2, count, sorting);
        if (!ib)
            return 7;
        if (count)
            memcpy(GlBufferShadow(context, ib), indices, size_t{count} * 2);
        GlBufferUpload(context, ib);
        *indexCount = count;
        if (!sorting) {
            array->cachedIndex = ib;
            array->cachedIndexCount = count;
            if (cb.IGrIdMarkHeld)
                cb.IGrIdMarkHeld(context->deviceIndex, DDI_TYPE_GEOSET, id);
        } else {
            ASSERTMSG(!array->cachedIndex, "!geosetArray.cachedIndex");
        }
    }
    // geoVertexCount is filled only where this call fetched vertices, so a draw served from both
    // caches adds nothing to the counters.
    if (cb.GrPerfAddCounter && geoVertexCount)
        cb.GrPerfAddCounter(*software ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                            geoVertexCount);
    *vertexAlloc = vb;
    *indexAlloc = ib;
    return DDI_STATUS_OK;
}
