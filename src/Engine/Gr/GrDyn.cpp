/*
 * Keeps geometry that the CPU rewrites, as a block of vertex bytes and a list of 16-bit indices in
 * system memory, and copies it out on request. Callers holding a handle fill the data through lock
 * and unlock pairs or a direct index copy, and unlocking the vertices also renews the bound. The
 * drawing side knows only a DDI id and goes through the virtual methods of the base object, which
 * also carries the bound and the transform tables. It has to ask for the format and both counts
 * first, since the copy asserts that they match.
 */
#include "Engine/Gr/GrDyn.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTrans.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t DYNASET_TAG = FourCC("grgm");
constexpr float BOUND_LIMIT = 1000000.0f;

class CGrDynaset : public CIGrDynObject {
public:
    explicit CGrDynaset(uint32_t fvf, uint32_t transformIndex)
        : CIGrDynObject(transformIndex), m_vertexFvf(fvf), m_vertexSize(GrFvfGetVertexSize(fvf)) {}

    uint32_t GetVertexFvf() override { return m_vertexFvf; }
    uint32_t GetIndexCount() override { return static_cast<uint32_t>(m_index.size()); }
    uint32_t GetVertexCount() override { return m_vertexCount; }
    // Copies the stored data as it is. Both matrices are ignored, and the zero in outTransformed
    // tells the caller that the vertices have not been transformed.
    void OutputVertices(uint32_t vertexCount, void* vertexDest, uint32_t vertexFvf, uint32_t indexCount,
                        uint16_t* indexDest, const GrMatrix*, const GrMatrix*, uint32_t* outTransformed,
                        uint32_t) override {
        // The copy is a plain memcpy with no format conversion, so a different FVF would misread
        // the stride and the layout.
        ASSERT(vertexFvf == m_vertexFvf);
        ASSERTMSG(indexCount == m_index.size(), "indexCount == m_index.Count()");
        ASSERT(vertexCount == m_vertexCount);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (vertexCount)
            std::memcpy(vertexDest, m_vertices.data(), size_t{vertexCount} * m_vertexSize);
        *outTransformed = 0;
        if (indexCount)
            std::memcpy(indexDest, m_index.data(), size_t{indexCount} * 2);
    }

    bool m_indicesLocked = false;
    bool m_verticesLocked = false;
    std::vector<uint16_t> m_index;
    std::vector<uint8_t> m_vertices;
    // Counts vertices, while m_vertices counts bytes: 100 vertices of 32 bytes give 100 here and
    // 3200 there.
    uint32_t m_vertexCount = 0;
    uint32_t m_vertexFvf;
    uint32_t m_vertexSize;
};

CGrDynaset* Dynaset(HGrDynaset dynaset) {
    return static_cast<CGrDynaset*>(IGrIdObjectFromHandle(dynaset, DYNASET_TAG, DDI_TYPE_DYNASET));
}

CIGrDynObject* ById(uint32_t dynId) {
    return static_cast<CIGrDynObject*>(IGrIdObjectDeref(DDI_TYPE_DYNASET, dynId));
}

}  // namespace

// One group with one transform. The count is one past the index, so transformIndex 3 gives a count
// of 4.
CIGrDynObject::CIGrDynObject(uint32_t transformIndex)
    : CIGrIdObject(DDI_TYPE_DYNASET),
      m_groupTransformCount{1},
      m_transformIndex{transformIndex},
      m_transformCount(transformIndex + 1),
      m_groupCount(1) {}

// A group count of 0 is treated as 1, so a groupTransformCount that is passed needs at least one
// entry, and none may be zero. Without it each group gets one transform.
CIGrDynObject::CIGrDynObject(uint32_t groupCount, const uint32_t* groupTransformCount, uint32_t minIndices,
                             const uint32_t* transformIndex)
    : CIGrIdObject(DDI_TYPE_DYNASET) {
    m_groupCount = groupCount ? groupCount : 1;
    m_groupTransformCount.assign(m_groupCount, 1);
    if (groupTransformCount) {
        for (uint32_t group = 0; group < m_groupCount; ++group) {
            m_groupTransformCount[group] = groupTransformCount[group];
            ASSERTMSG(m_groupTransformCount[group], "m_groupTransformCount[group]");
        }
    }
    // This many entries are read from transformIndex; the per-group counts play no part. Two
    // groups with minIndices 5 read five entries.
    uint32_t entries = std::max(m_groupCount, minIndices);
    m_transformIndex.assign(entries, 0);
    if (transformIndex)
        std::copy(transformIndex, transformIndex + entries, m_transformIndex.begin());
    for (uint32_t index : m_transformIndex)
        m_transformCount = std::max(m_transformCount, index + 1);
}

// A box reaching past the limit on any axis resets the bound instead of storing the box; a
// coordinate exactly on the limit is still accepted.
void IGrDynObjectSetBox(CIGrDynObject* object, const Coord3f& min, const Coord3f& max) {
    if (min.x < -BOUND_LIMIT || min.y < -BOUND_LIMIT || min.z < -BOUND_LIMIT || max.x > BOUND_LIMIT ||
        max.y > BOUND_LIMIT || max.z > BOUND_LIMIT)
        GrBoundReset(&object->m_bound);
    else
        GrBoundFromBox(&object->m_bound, min, max);
}

// Bounds are not kept per group: each group receives the bound of the whole object, and the array
// needs room for m_groupCount entries.
void GrDynObjectGetGroupBounds(const CIGrDynObject* object, GrBound* bounds) {
    for (uint32_t group = 0; group < object->m_groupCount; ++group)
        bounds[group] = object->m_bound;
}

// The pointers lead into the object's own vectors, so they must not be freed or used after the
// object is gone.
void GrDynObjectGetGroupTransforms(const CIGrDynObject* object, const uint32_t** groupTransformCount,
                                   const uint32_t** transformIndex) {
    *groupTransformCount = object->m_groupTransformCount.data();
    *transformIndex = object->m_transformIndex.data();
}

HGrDynaset GrDynasetCreate(uint32_t fvf, uint32_t transformIndex) {
    ASSERT(PropIsInteractive());
    auto* dynaset = new CGrDynaset(fvf, transformIndex);
    return HandleCreate(dynaset, "HGrDynaset", DYNASET_TAG, nullptr, nullptr);
}

void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t count) {
    CGrDynaset* ptr = Dynaset(dynaset);
    ASSERTMSG(!ptr->m_verticesLocked, "!m_verticesLocked");
    ptr->m_verticesLocked = true;
    ptr->m_vertexCount = count;
    // Growing may move the storage, so a pointer from an earlier lock must not be reused.
    ptr->m_vertices.resize(size_t{count} * ptr->m_vertexSize);  // capacity never shrinks
    return ptr->m_vertices.data();
}

void GrDynasetUnlockVertices(HGrDynaset dynaset, const Coord3f* boundMin, const Coord3f* boundMax) {
    CGrDynaset* ptr = Dynaset(dynaset);
    ASSERTMSG(ptr->m_verticesLocked, "m_verticesLocked");
    ptr->m_verticesLocked = false;
    IGrDynObjectSetBox(ptr, *boundMin, *boundMax);
}

uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, uint32_t count) {
    CGrDynaset* ptr = Dynaset(dynaset);
    ASSERTMSG(!ptr->m_indicesLocked, "!m_indicesLocked");
    ptr->m_indicesLocked = true;
    ptr->m_index.resize(count);
    return ptr->m_index.data();
}

void GrDynasetUnlockIndices(HGrDynaset dynaset) {
    CGrDynaset* ptr = Dynaset(dynaset);
    ASSERTMSG(ptr->m_indicesLocked, "m_indicesLocked");
    ptr->m_indicesLocked = false;
}

// Either branch may free or move the storage, so a pointer from GrDynasetLockIndices does not
// outlive this call.
void GrDynasetSetIndices(HGrDynaset dynaset, uint32_t count, const uint16_t* indices) {
    CGrDynaset* ptr = Dynaset(dynaset);
    if (!count) {
        // Swapping with an empty vector gives the memory back, which clear would not do.
        std::vector<uint16_t>().swap(ptr->m_index);
        return;
    }
    ptr->m_index.assign(indices, indices + count);
}

uint32_t IGrDynGetVertexFvf(uint32_t dynId) {
    return ById(dynId)->GetVertexFvf();
}

uint32_t IGrDynGetIndexCount(uint32_t dynId) {
    return ById(dynId)->GetIndexCount();
}

uint32_t IGrDynGetVertexCount(uint32_t dynId) {
    return ById(dynId)->GetVertexCount();
}

void IGrDynOutputVertices(uint32_t vertexCount, void* vertexDest, uint32_t vertexFvf, uint32_t indexCount,
                          uint16_t* indexDest, uint32_t dynId, uint32_t frustumId, const GrMatrix* transform,
                          uint32_t* outTransformed, uint32_t drawFlags) {
    CIGrDynObject* object = ById(dynId);
    const GrMatrix* view = IGrTransGetFrustumView(IGrTransFrustumFromId(frustumId));
    object->OutputVertices(vertexCount, vertexDest, vertexFvf, indexCount, indexDest, transform, view,
                           outTransformed, drawFlags);
}
