/*
 * Creates geosets, which are vertex and index arrays with optional groups, and copies them into
 * larger combined buffers. A CGrGeoset is a thin id object pointing to a reference-counted
 * CGrGeosetData that holds the arrays. Creation checks the caller's input, fills a new data block,
 * wraps it with NewGeoset and, for the public calls, hands the reference over to a handle.
 * Changing the indices swaps in a new data block instead of editing the old one. For combining,
 * IGrGeosetAppend is called once per geoset with running vertex and index bases that it advances
 * itself.
 */
#include "Engine/Gr/GrGeo.h"

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoInt.h"
#include "Engine/Gr/GrId.h"

#include <utility>

namespace {

// Handles are created with this tag and looked up with it, so MakeHandle, IGrGeosetFromHandle and
// GrGeosetCopy have to use the same one.
constexpr uint32_t GEOSET_TAG = FourCC("grgm");
// 16-bit indices reach this many vertices.
constexpr uint32_t MAX_INDEXED_VERTICES = 65536;

// With adopt the array takes over the caller's block, hence the cast that drops const; the caller
// must then no longer free or reuse it. Otherwise the elements are copied and the caller keeps its
// block.
template <class T>
void TakeArray(TArray<T>* out, const T* source, uint32_t count, bool adopt) {
    if (adopt)
        out->Attach(const_cast<T*>(source), count);
    else
        out->Assign(source, count);
}

// A block to be taken over must cover its data; checked before anything is built.
void CheckAdopted(const void* block, size_t bytes, bool adopt) {
    // A null block counts as 0 bytes, so it passes only when no data is claimed.
    if (adopt)
        ASSERTMSG(bytes <= (block ? MemSize(block) : 0), "m_alloc >= m_count");
}

// Fills a fresh block with copies of the source's arrays and counts. A field added to
// CGrGeosetData has to be added here too, or GrGeosetCopy and GrGeosetSetIndices will lose it.
void CopyData(CGrGeosetData* dst, const CGrGeosetData& src) {
    ASSERTMSG(dst != &src, "dst != &src");
    // No references yet means nobody else can be reading the block while it is filled.
    ASSERTMSG(dst->m_refCount.load() == 0, "dst->GetRefCount() == 0");
    dst->m_indices.Assign(src.m_indices.Ptr(), src.m_indices.Count());
    dst->m_groupCount = src.m_groupCount;
    dst->m_activeVertexCount = src.m_activeVertexCount;
    dst->m_vertices.Assign(src.m_vertices.Ptr(), src.m_vertices.Count());
    dst->m_groupVertexCounts.Assign(src.m_groupVertexCounts.Ptr(), src.m_groupVertexCounts.Count());
    dst->m_groupTransformCount.Assign(src.m_groupTransformCount.Ptr(), src.m_groupTransformCount.Count());
    dst->m_transformIndices.Assign(src.m_transformIndices.Ptr(), src.m_transformIndices.Count());
    dst->m_vertexFvf = src.m_vertexFvf;
    dst->m_vertexCount = src.m_vertexCount;
    dst->m_stride = src.m_stride;
    dst->m_transformCount = src.m_transformCount;
}

// Takes over the reference made by NewGeoset. It is given up only after the handle exists; the
// other way round the last reference would go and the geoset with it.
HGrGeoset MakeHandle(CGrGeoset* geoset) {
    HGrGeoset handle = HandleCreate(geoset, "HGrGeoset", GEOSET_TAG, nullptr, nullptr);
    IGrIdObjectRelease(geoset);  // the handle holds it now
    return handle;
}

// Returns the geoset with one reference, which the caller owns, and adds one to data for the
// geoset itself.
CGrGeoset* NewGeoset(CGrGeosetData* data) {
    auto* geoset = new CGrGeoset;
    IGrIdObjectAddRef(geoset);
    RefObjectAddRef(data);
    geoset->m_data = data;
    return geoset;
}

// The result is borrowed without a reference on the data. Pointers handed out from it stop being
// valid once the data is released, for example when GrGeosetSetIndices replaces it.
const CGrGeosetData& DataOf(uint32_t geosetId) {
    return *static_cast<CGrGeoset*>(IGrIdObjectDeref(DDI_TYPE_GEOSET, geosetId))->m_data;
}

// Gives one texture coordinate set of this geoset's vertices a constant value. destVertices must
// point at the geoset's own first vertex in the combined buffer, as no vertex base is added.
void WriteTexCoord(const CGrGeoset* geoset, void* destVertices, uint32_t destFvf, uint32_t stride, float u, float v,
                   uint32_t texCoord) {
    const CGrGeosetData& data = *geoset->m_data;
    if (data.m_vertexFvf & (GR_FVF_TEXCOORD0 << texCoord))
        return;  // the geoset brings its own
    uint32_t texCount = GR_FVF_TEXCOORD_COUNT(destFvf);
    ASSERT(texCoord < texCount);
    // Finds the set behind the components of the low byte: for 0x305 and set 1 the offset is 24 +
    // 8 = 32.
    uint8_t* p = static_cast<uint8_t*>(destVertices) + GrFvfGetVertexSize(destFvf & 0xFF) + 8 * texCoord;
    const float uv[2] = {u, v};
    for (uint32_t i = 0; i < data.m_vertexCount; ++i, p += stride)
        MemCopy(p, uv, sizeof(uv));
}

}  // namespace

CGrGeoset::CGrGeoset() : CIGrIdObject(DDI_TYPE_GEOSET) {}

CGrGeoset::~CGrGeoset() {
    // The constructor leaves m_data to NewGeoset, so the pointer is tested before its reference is
    // released.
    if (m_data)
        RefObjectRelease(m_data);
}

// ---- Creation ----

CGrGeoset* IGrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices, uint32_t indexCount,
                           const uint16_t* indices, uint32_t groupCount, const uint32_t* groupTransformCount,
                           uint32_t transformIndexCount, const uint32_t* transformIndices, uint32_t flags) {
    ASSERT((groupCount <= 1) || (vertexFvf & GR_FVF_GROUP));
    // The group scan below and the bounds code read the position at offset 0 and rely on this.
    ASSERT(vertexFvf & GR_FVF_POSITION);
    uint32_t stride = GrFvfGetVertexSize(vertexFvf);
    CheckAdopted(vertices, size_t{vertexCount} * stride, flags & GR_GEOSET_ADOPT_VERTICES);
    CheckAdopted(indices, size_t{indexCount} * 2, flags & GR_GEOSET_ADOPT_INDICES);

    // Everything is checked on the caller's arrays before the data is built.
    uint32_t groups = groupCount > 1 ? groupCount : 1;
    TArray<uint32_t> groupVertexCounts;
    groupVertexCounts.Grow(groups, groups);
    MemZero(groupVertexCounts.Ptr(), groups * sizeof(uint32_t));
    // Counts the vertices of each group: group words 0, 0, 1, 1, 1 give the counts 2 and 3. The
    // whole 32-bit word must be below the group count.
    if (vertexCount && (vertexFvf & GR_FVF_GROUP)) {
        const uint8_t* p = static_cast<const uint8_t*>(vertices) + 12;  // the group follows the position
        for (uint32_t i = 0; i < vertexCount; ++i, p += stride) {
            uint32_t index;
            MemCopy(&index, p, 4);
            ASSERTMSG(index < groups, "index < m_count");
            ++groupVertexCounts[index];
        }
    } else {
        // Reached with no vertices or no group word, where there is nothing to sort vertices by,
        // so more than one group is refused.
        ASSERTMSG(groups == 1, "groupCount == 1");
        groupVertexCounts[0] = vertexCount;
    }
    TArray<uint32_t> transformCounts;
    transformCounts.Grow(groups, groups);
    for (uint32_t g = 0; g < groups; ++g) {
        // Without an array from the caller each group gets one transform. A count of 0 is refused.
        transformCounts[g] = groupTransformCount ? groupTransformCount[g] : 1;
        ASSERTMSG(transformCounts[g], "geo->groupTransformCount[group]");
    }

    auto* data = new CGrGeosetData;
    data->m_vertexFvf = vertexFvf;
    data->m_vertexCount = vertexCount;
    data->m_activeVertexCount = vertexCount;
    data->m_stride = stride;
    TakeArray(&data->m_vertices, static_cast<const uint8_t*>(vertices), vertexCount * stride,
              flags & GR_GEOSET_ADOPT_VERTICES);
    TakeArray(&data->m_indices, indices, indexCount, flags & GR_GEOSET_ADOPT_INDICES);
    data->m_groupCount = groups;
    data->m_groupVertexCounts = std::move(groupVertexCounts);
    data->m_groupTransformCount = std::move(transformCounts);

    // Only transformIndexCount entries come from the caller; the rest up to the group count are 0.
    uint32_t entries = transformIndexCount > groups ? transformIndexCount : groups;
    data->m_transformIndices.Grow(entries, entries);
    MemZero(data->m_transformIndices.Ptr(), entries * sizeof(uint32_t));
    if (transformIndices)
        MemCopy(data->m_transformIndices.Ptr(), transformIndices, transformIndexCount * sizeof(uint32_t));
    // Ends up as the highest index plus one, the number of transforms a caller has to supply: 4,
    // 1, 0 gives 5.
    for (uint32_t index : data->m_transformIndices)
        data->m_transformCount = index + 1 > data->m_transformCount ? index + 1 : data->m_transformCount;
    return NewGeoset(data);
}

// The ungrouped case: one group with one transform, and the null index array leaves that transform
// at index 0.
HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t flags) {
    return GrGeosetCreateGrouped(vertexCount, vertexFvf, vertices, indexCount, indices, 1, nullptr, 0, nullptr,
                                 flags);
}

HGrGeoset GrGeosetCreateGrouped(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices, uint32_t indexCount,
                                const uint16_t* indices, uint32_t groupCount, const uint32_t* groupTransformCount,
                                uint32_t transformIndexCount, const uint32_t* transformIndices, uint32_t flags) {
    ASSERT(PropIsInteractive());
    return MakeHandle(IGrGeosetCreate(vertexCount, vertexFvf, vertices, indexCount, indices, groupCount,
                                      groupTransformCount, transformIndexCount, transformIndices, flags));
}

CGrGeoset* IGrGeosetFromHandle(HGrGeoset geoset) {
    return static_cast<CGrGeoset*>(IGrIdObjectFromHandle(geoset, GEOSET_TAG, DDI_TYPE_GEOSET));
}

// Makes a separate geoset with the same vertices and other indices. The active vertex count and
// group count come along, so a source already cut down by GrGeosetSetIndices gives a copy cut down
// in the same way.
HGrGeoset GrGeosetCopy(HGrGeoset source, uint32_t indexCount, const uint16_t* indices, uint32_t flags) {
    ASSERT(PropIsInteractive());
    CGrGeoset* sourcePtr = static_cast<CGrGeoset*>(HandleGetObject(source, GEOSET_TAG));
    ASSERT(sourcePtr);
    CheckAdopted(indices, size_t{indexCount} * 2, flags & GR_GEOSET_ADOPT_INDICES);
    auto* data = new CGrGeosetData;
    CopyData(data, *sourcePtr->m_data);
    TakeArray(&data->m_indices, indices, indexCount, flags & GR_GEOSET_ADOPT_INDICES);
    return MakeHandle(NewGeoset(data));
}

void GrGeosetSetIndices(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices, uint32_t activeVertexCount,
                        uint32_t flags) {
    CGrGeoset* ptr = IGrGeosetFromHandle(geoset);
    CheckAdopted(indices, size_t{indexCount} * 2, flags & GR_GEOSET_ADOPT_INDICES);
    // Works on a copy because the data is reference-counted and another holder may still be
    // reading the old block.
    auto* data = new CGrGeosetData;
    CopyData(data, *ptr->m_data);
    TakeArray(&data->m_indices, indices, indexCount, flags & GR_GEOSET_ADOPT_INDICES);
    data->m_activeVertexCount = activeVertexCount;
    // Groups are taken while the vertices of those already taken fit in the active count.
    uint32_t groups = 0;
    uint32_t taken = 0;
    // With group sizes 10, 20, 30 and 25 active vertices, taken goes 0, 10, 30 and two groups
    // remain. The sizes themselves are kept whole, so a later call with a larger active count can
    // bring groups back.
    while (groups < data->m_groupVertexCounts.Count() && taken <= activeVertexCount)
        taken += data->m_groupVertexCounts[groups++];
    data->m_groupCount = groups;
    // The new block gets the geoset's reference before the old one loses it.
    RefObjectAddRef(data);
    RefObjectRelease(ptr->m_data);
    ptr->m_data = data;
    // Pairs with the IGrGeosetFromHandle call at the top and comes last because ptr is used until
    // here.
    IGrIdRelease(DDI_TYPE_GEOSET, ptr->m_id);
}

// ---- Internal ----

uint32_t IGrGeosetGetGroupCount(const CGrGeoset* geoset) {
    return geoset->m_data->m_groupCount;
}

uint32_t IGrGeosetGetIndexCount(const CGrGeoset* geoset) {
    return geoset->m_data->m_indices.Count();
}

// Reports the active count, which GrGeosetSetIndices may have set apart from the number of
// vertices stored.
uint32_t IGrGeosetGetVertexCount(const CGrGeoset* geoset) {
    return geoset->m_data->m_activeVertexCount;
}

uint32_t IGrGeosetGetFvf(const CGrGeoset* geoset) {
    return geoset->m_data->m_vertexFvf;
}

// Worked out at creation from all transform indices; cutting groups later does not lower it.
uint32_t IGrGeosetGetTransformCount(const CGrGeoset* geoset) {
    return geoset->m_data->m_transformCount;
}

// Both pointers lead into the geoset's own arrays and last only as long as its current data.
void IGrGeosetGetTransforms(const CGrGeoset* geoset, const uint32_t** groupTransformCount,
                            const uint32_t** transformIndices) {
    *groupTransformCount = geoset->m_data->m_groupTransformCount.Ptr();
    *transformIndices = geoset->m_data->m_transformIndices.Ptr();
}

// Takes the vertices as consecutive runs, one per group in group order, so they must be stored
// sorted by group. bounds needs room for m_groupCount entries.
void IGrGeosetGetGroupBounds(const CGrGeoset* geoset, GrBound* bounds) {
    const CGrGeosetData& data = *geoset->m_data;
    const uint8_t* p = data.m_vertices.Ptr();
    for (uint32_t g = 0; g < data.m_groupCount; ++g) {
        uint32_t count = data.m_groupVertexCounts[g];
        GrBoundFromPoints(&bounds[g], count, p, data.m_stride);
        p += size_t{count} * data.m_stride;
    }
}

// Adds one geoset to the combined arrays. world, when given, holds one matrix per group for a
// grouped geoset, and destFvf must then have no group. The caller provides room in both buffers.
bool IGrGeosetAppend(const CGrGeoset* geoset, void* destVertices, uint32_t destFvf, uint16_t* destIndices,
                     uint32_t* vertexBase, uint32_t* indexBase, const GrMatrix* world, const GrMatrix* texMatrix) {
    const CGrGeosetData& data = *geoset->m_data;
    // The sum is 64-bit so that it cannot wrap. 65000 + 536 = 65536 still passes, since the last
    // index is then 65535. On failure the buffers and both bases are untouched.
    if (*vertexBase + uint64_t{data.m_vertexCount} > MAX_INDEXED_VERTICES) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Combined geometry exceeds %u vertices (%u + %u).\n", MAX_INDEXED_VERTICES,
                   *vertexBase, data.m_vertexCount);
        return false;
    }
    ConvertFvf(destVertices, *vertexBase, destFvf, data.m_vertices.Ptr(), data.m_vertexFvf, data.m_vertexCount, world,
               world != nullptr);
    // Runs after the conversion because it edits the vertices in place, only those just written
    // and only set 0. A format without sets is skipped, as the transform asserts that the set
    // exists.
    if (texMatrix && GR_FVF_TEXCOORD_COUNT(destFvf))
        GrFvfTransformTexCoords(destVertices, *vertexBase, destFvf, 0, data.m_vertexCount, *texMatrix);
    uint16_t* out = destIndices + *indexBase;
    // Indices are moved by the vertex base: 3 with a base of 100 becomes 103. All stored vertices
    // were copied, not just the active ones, so the shift is the same for each index.
    for (uint32_t i = 0; i < data.m_indices.Count(); ++i)
        out[i] = static_cast<uint16_t>(data.m_indices[i] + *vertexBase);
    *vertexBase += data.m_vertexCount;
    *indexBase += data.m_indices.Count();
    return true;
}

void IGrGeosetFillTexCoord(const CGrGeoset* geoset, void* destVertices, uint32_t destFvf, uint32_t stride, float u,
                           float v, uint32_t texCoord) {
    WriteTexCoord(geoset, destVertices, destFvf, stride, u, v, texCoord);
}

// Same rule as IGrGeosetFillTexCoord: a set the geoset brings itself is left alone.
void IGrGeosetClearTexCoord(const CGrGeoset* geoset, void* destVertices, uint32_t destFvf, uint32_t stride,
                            uint32_t texCoord) {
    WriteTexCoord(geoset, destVertices, destFvf, stride, 0, 0, texCoord);
}

// ---- Callback slots ----

void IGrGeosetGetIndices(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices,
                         uint32_t* activeVertexCount) {
    // The index pointer is borrowed from the geoset, and the vertex count given is the active one.
    const CGrGeosetData& data = DataOf(geosetId);
    *indexCount = data.m_indices.Count();
    *indices = data.m_indices.Ptr();
    *activeVertexCount = data.m_activeVertexCount;
}

// Unlike IGrGeosetGetIndices this reports the number of vertices stored, which is the extent of
// the returned array.
void IGrGeosetGetVertices(uint32_t geosetId, uint32_t* vertexCount, const void** vertices, uint32_t* fvf) {
    const CGrGeosetData& data = DataOf(geosetId);
    *vertexCount = data.m_vertexCount;
    *vertices = data.m_vertices.Ptr();
    *fvf = data.m_vertexFvf;
}
