// Mesh reduction over indexed triangle lists with 16-bit indices.
// MeshReduceBuildAdjacency welds vertices within a tolerance and gives, for every corner,
// the triangle across that corner's edge before and after welding, and the groups of
// coincident vertices. The reducers collapse edges, cheapest first, by plane quadrics, a
// texture-coordinate spread term, penalty planes along open boundaries and attribute seams,
// locked vertices and a fold-over and texture-area check; a collapse moves one existing
// vertex onto another, so the result is a new index list over the unchanged vertices.
// Policies: every instance keeps its own tolerances, visit stamps and scratch arrays, so
// reductions run on several threads at once; records are reserved at set-up and recycled,
// so reducing allocates nothing after it; table square roots, edges visited in the order
// they were made and a heap whose ties keep their order make the output the same bytes on
// every run. The work grows as n log n: adjacency is kept between collapses and each
// collapse costs again only the edges around the vertex it keeps.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Per-corner adjacency of a triangle list (3t + k is corner k of triangle t, whose edge runs
// to corner k + 1): the triangle across the edge, or -1.
struct MeshAdjacency {
    TArray<int32_t> exact;   // in the mesh as given
    TArray<int32_t> welded;  // after welding
    // Runs of coincident vertices: a count n >= 2, then the n vertex indices.
    TArray<uint16_t> sharedGroups;
};

// The tolerance every caller welds with.
inline constexpr float MESH_REDUCE_WELD_TOLERANCE = 0.1f;

// Fills *result (empty on entry); true when a directed welded edge is used twice (a
// non-manifold or doubly wound edge). A vertex's first 12 bytes are its position.
bool MeshReduceBuildAdjacency(uint32_t vertexSize, uint32_t vertexCount, const void* vertices,
                              uint32_t indexCount, const uint16_t* indices, float tolerance,
                              MeshAdjacency* result);
// Collapses while the cheapest collapse costs less than maxError; appends the surviving
// triangles to *out. adjacency is built from the same vertices and indices.
void MeshReduceToError(uint32_t fvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                       const uint16_t* indices, uint32_t lockedCount, const uint16_t* lockedIndices,
                       const MeshAdjacency& adjacency, float maxError, float boundaryWeight,
                       float seamWeight, TArray<uint16_t>* out);
// Performs (indexCount / 3 - targetTriangles) / 2 collapses (fewer when none is left) and
// appends the surviving triangles to *out; targetTriangles <= indexCount / 3.
void MeshReduceByCount(uint32_t fvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                       const uint16_t* indices, uint32_t lockedCount, const uint16_t* lockedIndices,
                       const MeshAdjacency& adjacency, uint32_t targetTriangles, float boundaryWeight,
                       float seamWeight, TArray<uint16_t>* out);

// One reduction, step by step (the entry points above are Setup, Lock, Reduce, Write).
class CMeshReduce {
public:
    CMeshReduce();
    ~CMeshReduce();
    CMeshReduce(const CMeshReduce&) = delete;
    CMeshReduce& operator=(const CMeshReduce&) = delete;

    // Builds the records, quadrics, moments and penalty planes (texture terms need fvf bit 0x100).
    void Setup(uint32_t fvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
               const uint16_t* indices, const MeshAdjacency& adjacency, float boundaryWeight,
               float seamWeight);
    // Keeps the listed vertices in place.
    void Lock(uint32_t lockedCount, const uint16_t* lockedIndices);
    // Collapses while the cheapest priority is below maxError.
    void ReduceToError(float maxError);
    // Performs at most steps collapses.
    void ReduceBySteps(uint32_t steps);
    // Appends the live triangles, in input order, as source indices.
    void Write(TArray<uint16_t>* out) const;
    // Frees everything; the instance can be set up again.
    void Clear();

    // What tests and benchmarks look at: live faces, live edges carrying all of flags
    // (2 open boundary, 4 attribute seam), an edge's queue priority (-1 when there is no
    // such edge; after Setup, before reducing: every edge's first cost) and collapses done.
    uint32_t FaceCount() const;
    uint32_t EdgeCountWithFlags(uint32_t flags) const;
    float EdgePriority(uint16_t a, uint16_t b);
    uint32_t CollapseCount() const;

    struct State;

private:
    State* m_state = nullptr;
};
