// Dynasets: geometry whose vertices and 16-bit indices the CPU writes (typically every
// frame) and the back ends pull at draw time through callback slots 10-13. CIGrDynObject is
// the base of every CPU-written geometry object (DDI type 2, handle tag 'grgm' like geosets),
// with its vertex groups and a live bound the models read. Storage is reused: locking never
// lowers the capacity. Device thread only; misuse is fatal.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/grint.h"

#include <cstdint>
#include <vector>

struct GrMatrix;
using HGrDynaset = HandleRec*;

class CIGrDynObject : public CIGrIdObject {
public:
    // One group using transform transformIndex.
    explicit CIGrDynObject(uint32_t transformIndex);
    // groupCount groups (0 taken as 1), transforms per group (null: 1 each, none 0) and an
    // index list of max(groupCount, minIndices) entries (null: zeros).
    CIGrDynObject(uint32_t groupCount, const uint32_t* groupTransformCount, uint32_t minIndices,
                  const uint32_t* transformIndex);

    virtual uint32_t GetSourceTag() { return 0; }
    virtual uint32_t GetVertexFvf() = 0;
    // Writes the vertices (and indices) for a draw; *outTransformed 1 when in world space.
    virtual void OutputVertices(uint32_t vertexCount, void* vertexDest, uint32_t vertexFvf, uint32_t indexCount,
                                uint16_t* indexDest, const GrMatrix* transform, const GrMatrix* frustum,
                                uint32_t* outTransformed, uint32_t drawFlags) = 0;
    virtual uint32_t GetIndexCount() { return 0; }
    virtual uint32_t GetVertexCount() = 0;

    GrBound m_bound{};  // own space; empty when unknown
    std::vector<uint32_t> m_groupTransformCount;
    std::vector<uint32_t> m_transformIndex;
    uint32_t m_transformCount = 0;
    uint32_t m_groupCount = 0;
};

// m_bound becomes the box min..max, or empty when it reaches beyond +-1000000 on any axis.
void IGrDynObjectSetBox(CIGrDynObject* object, const Coord3f& min, const Coord3f& max);
// m_bound into each of m_groupCount bounds.
void GrDynObjectGetGroupBounds(const CIGrDynObject* object, GrBound* bounds);
void GrDynObjectGetGroupTransforms(const CIGrDynObject* object, const uint32_t** groupTransformCount,
                                   const uint32_t** transformIndex);

// ---- Dynasets ----
HGrDynaset GrDynasetCreate(uint32_t fvf, uint32_t transformIndex);
// count vertices to fill, kept until the next lock.
void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t count);
// The box of what was written; beyond +-1000000 on any axis the bound becomes empty.
void GrDynasetUnlockVertices(HGrDynaset dynaset, const Coord3f* boundMin, const Coord3f* boundMax);
uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, uint32_t count);
void GrDynasetUnlockIndices(HGrDynaset dynaset);
// A copy of count indices (0 frees them); ignores the index lock.
void GrDynasetSetIndices(HGrDynaset dynaset, uint32_t count, const uint16_t* indices);

// ---- Callback slots 10-13 (DDI type 2 ids) ----
uint32_t IGrDynGetVertexFvf(uint32_t dynId);
uint32_t IGrDynGetIndexCount(uint32_t dynId);
uint32_t IGrDynGetVertexCount(uint32_t dynId);
void IGrDynOutputVertices(uint32_t vertexCount, void* vertexDest, uint32_t vertexFvf, uint32_t indexCount,
                          uint16_t* indexDest, uint32_t dynId, uint32_t frustumId, const GrMatrix* transform,
                          uint32_t* outTransformed, uint32_t drawFlags);
