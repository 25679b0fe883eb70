/*
 * Turns stored cloth records into an expanded form and reads that form back. ModelClothExpand
 * walks the records and ExpandOne handles one at a time: it checks sizes and indices, makes a
 * smaller mesh from the full one, renumbers the vertices so the smaller mesh uses a prefix of
 * them, derives distance constraints for both meshes and appends the result to one byte array.
 * Locked vertices sit at the front of the vertex list throughout, so comparing an index with
 * lockCount tells whether it is locked. ModelClothRead takes the arrays in the order ExpandOne
 * appended them, so the two must change together.
 */
#include "Engine/Model/ModelCloth.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Services/MeshReduce.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>

static_assert(std::endian::native == std::endian::little, "cloth records are read and written in place");

namespace {

// Vertex counts are 16-bit, so the highest possible index is 0xFFFE and this value cannot clash
// with a real one.
constexpr uint16_t UNMAPPED = 0xFFFF;
// Stored meshes are reduced to half their triangles (a target of indexCount / 6) with these
// penalties on moving open boundaries and seams.
constexpr float CLOTH_BOUNDARY_WEIGHT = 100.0f;
constexpr float CLOTH_SEAM_WEIGHT = 100.0f;
// Constraints shorter than this are not simulated.
constexpr float CLOTH_MIN_REST_LENGTH = 0.001f;

#pragma pack(push, 1)
// Packed because the fields do not fall on natural boundaries: weight starts at byte 13, right
// after the one-byte flags. The 31 bytes are copied straight from the record, so field order and
// types are the format.
struct StoredHeader {
    uint32_t groupCount;
    uint32_t transCount;
    uint32_t material;
    uint8_t flags;
    float weight;
    uint8_t rigidness;
    uint8_t bending;
    uint8_t texCoordSets;
    uint16_t vertexCount;
    uint32_t indexCount;
    uint16_t lockCount;
    uint8_t shapeCount;
    uint16_t softLockCount;
};
#pragma pack(pop)
static_assert(sizeof(StoredHeader) == MODEL_CLOTH_STORED_HEADER_BYTES);
// The size check alone would still pass if two fields swapped places, so the offsets are pinned as
// well.
static_assert(offsetof(StoredHeader, weight) == 13 && offsetof(StoredHeader, vertexCount) == 20 &&
              offsetof(StoredHeader, indexCount) == 22 && offsetof(StoredHeader, softLockCount) == 29);
static_assert(offsetof(ModelClothHeader, weight) == 13 && offsetof(ModelClothHeader, lockCount) == 26 &&
              offsetof(ModelClothHeader, softLockCount) == 34 &&
              offsetof(ModelClothHeader, reducedIndexCount) == 42);

// The vertices of one cloth mesh.
struct ClothMesh {
    // A view that does not own the vertex bytes, so the buffer behind it must outlive it. Each
    // vertex begins with its position, and vertices below lockCount are the locked ones.
    uint32_t vertexSize;
    uint32_t vertexCount;
    const uint8_t* vertices;
    uint32_t lockCount;
};

// Copies rather than casts, since vertex data inside a packed record may not be aligned for
// floats.
Coord3f PositionOf(const ClothMesh& mesh, uint32_t v) {
    Coord3f p;
    std::memcpy(&p, mesh.vertices + size_t{mesh.vertexSize} * v, sizeof(p));
    return p;
}

struct PairNode {
    uint32_t key = 0;  // smaller << 16 | larger, at the node's start for the table
    HashLink link;
};

// Unordered vertex pairs in the order they were first added.
class CPairSet {
public:
    // Capacity is the most distinct pairs the caller can add. The node array is allocated once at
    // that size and never moves, because the table links to the nodes by address.
    explicit CPairSet(uint32_t capacity) : m_nodes(new PairNode[capacity]), m_capacity(capacity) {
        // Rounds up to a power of two with a floor of 8: a capacity of 6 gives 8 slots and 12
        // gives 16.
        uint32_t slots = std::bit_ceil(capacity < 8 ? 8u : capacity);
        HashTableInit(&m_table, static_cast<uint32_t>(offsetof(PairNode, link)), slots);
        HashResize(&m_table, slots);
        m_keys.Grow(capacity, 0);
    }
    // The body runs before the members are destroyed, so the table is torn down while the nodes it
    // links are still allocated.
    ~CPairSet() { HashTableDestroy(&m_table); }
    CPairSet(const CPairSet&) = delete;
    CPairSet& operator=(const CPairSet&) = delete;

    // Gives the same key for both directions of an edge: (5, 2) and (2, 5) both become 0x00020005.
    // Both indices must fit in 16 bits.
    static uint32_t Key(uint32_t a, uint32_t b) { return a < b ? a << 16 | b : b << 16 | a; }
    // A repeated pair is ignored, so an edge shared by two triangles is kept once. The key count
    // doubles as the index of the next free node.
    void Add(uint32_t a, uint32_t b) {
        uint32_t key = Key(a, b);
        if (m_table.FindDword(key))
            return;
        ASSERT(m_keys.Count() < m_capacity);
        PairNode* node = &m_nodes[m_keys.Count()];
        node->key = key;
        m_table.Add(node, HashKeyDword(key));
        m_keys.Append(key);
    }
    const TArray<uint32_t>& Keys() const { return m_keys; }

private:
    THashTable<PairNode> m_table;
    std::unique_ptr<PairNode[]> m_nodes;
    uint32_t m_capacity;
    // Kept beside the table so callers can go through the pairs in insertion order, which makes
    // the order of the output follow the triangle order.
    TArray<uint32_t> m_keys;
};

// Half the length of the cross product of two sides, so the result has no sign. Corners (0,0,0),
// (2,0,0) and (0,2,0) give a cross product of length 4 and an area of 2.
float ModelClothTriangleArea(const Coord3f& x, const Coord3f& y, const Coord3f& z) {
    Coord3f cross = MathVec3Cross(MathVec3Sub(y, x), MathVec3Sub(z, x));
    return 0.5f * std::sqrt(MathVec3Dot(cross, cross));
}

// Distance constraints over the edges of a mesh (and, with bending, between the vertices
// off each shared edge), skipping pairs of locked vertices. False when a rest length is
// not above the minimum or not finite.
bool ModelClothBuildConstraints(const ClothMesh& mesh, uint32_t indexCount, const uint16_t* triangles,
                                const MeshAdjacency& adjacency, bool bending, TArray<uint16_t>* pairs,
                                TArray<float>* lengths) {
    // A triangle adds three edges and at most three bending pairs, six in all, which is twice its
    // three indices. Two triangles have 6 indices and so get room for 12 pairs.
    CPairSet set(2 * indexCount);
    for (uint32_t t = 0; 3 * t < indexCount; ++t) {
        const uint16_t* tri = triangles + 3 * t;
        for (uint32_t k = 0; k < 3; ++k)
            set.Add(tri[k], tri[(k + 1) % 3]);
        if (!bending)
            continue;
        for (uint32_t k = 0; k < 3; ++k) {
            // The adjacency entry for edge k of triangle t holds the number of the triangle across
            // that edge; a negative value means there is none.
            int32_t across = adjacency.exact[3 * t + k];
            if (across < 0)
                continue;
            uint32_t start = tri[k];
            uint32_t end = tri[(k + 1) % 3];
            uint32_t off = tri[(k + 2) % 3];
            const uint16_t* other = triangles + 3 * across;
            for (uint32_t j = 0; j < 3; ++j) {
                // Finds the neighbour's corner that is not on the shared edge. For triangles (0,
                // 1, 2) and (2, 1, 3), edge 1-2 has off = 0 and the loop stops at 3, which gives
                // the bending pair (0, 3).
                if (other[j] != start && other[j] != end) {
                    // Two triangles over the same three vertices would pair a vertex with itself.
                    // Its rest length of zero would then make the whole mesh fail below.
                    if (other[j] != off)
                        set.Add(off, other[j]);
                    break;
                }
            }
        }
    }
    for (uint32_t key : set.Keys()) {
        uint32_t a = key >> 16;
        uint32_t b = key & 0xFFFF;
        // Skipped before the length test, so two locked vertices may lie at the same point without
        // failing the mesh.
        if (a < mesh.lockCount && b < mesh.lockCount)
            continue;
        Coord3f d = MathVec3Sub(PositionOf(mesh, a), PositionOf(mesh, b));
        float length = std::sqrt(MathVec3Dot(d, d));
        // Written as a negated comparison so that a NaN length fails too.
        if (!(length > CLOTH_MIN_REST_LENGTH) || !std::isfinite(length))
            return false;
        // Constraint i has its vertices at pairs[2i] and pairs[2i + 1] and its length at
        // lengths[i]. A later failure leaves the entries added so far, so callers must discard
        // both arrays on false.
        pairs->Append(static_cast<uint16_t>(a));
        pairs->Append(static_cast<uint16_t>(b));
        lengths->Append(length);
    }
    return true;
}

// Walks a mesh's edges from its locked vertices.
class CModelClothValidator {
public:
    // Succeeds when every locked vertex is used by a triangle and every edge can be reached from a
    // locked vertex. Indices must already be below vertexCount, since they are used as subscripts
    // unchecked.
    bool Run(uint32_t vertexCount, uint32_t indexCount, const uint16_t* triangles, uint32_t lockCount) {
        if (lockCount > vertexCount)
            return false;  // a locked vertex beyond the mesh is unused
        TArray<uint8_t> used;
        used.Grow(vertexCount, vertexCount);
        std::memset(used.Ptr(), 0, vertexCount);
        for (uint32_t i = 0; i < indexCount; ++i)
            used[triangles[i]] = 1;
        for (uint32_t v = 0; v < lockCount; ++v) {
            if (!used[v])
                return false;
        }

        // A triangle has one edge per index, so indexCount is enough room even when no edge is
        // shared.
        CPairSet edges(indexCount);
        for (uint32_t i = 0; i < indexCount; i += 3) {
            for (uint32_t k = 0; k < 3; ++k)
                edges.Add(triangles[i + k], triangles[i + (k + 1) % 3]);
        }
        const TArray<uint32_t>& keys = edges.Keys();
        uint32_t edgeCount = keys.Count();

        // m_table: each vertex's edges, as runs in one array.
        m_first.Grow(vertexCount + 1, vertexCount + 1);
        std::memset(m_first.Ptr(), 0, m_first.Bytes());
        for (uint32_t key : keys) {
            ++m_first[key >> 16];
            ++m_first[key & 0xFFFF];
        }
        uint32_t sum = 0;
        // Turns counts into start offsets. Counts of 2, 1 and 1 become 0, 2 and 3, and the extra
        // last entry becomes the total, 4, so the run of the last vertex needs no special case.
        for (uint32_t v = 0; v <= vertexCount; ++v) {
            uint32_t n = m_first[v];
            m_first[v] = sum;
            sum += n;
        }
        m_table.Grow(sum, sum);
        TArray<uint32_t> fill;
        // A second copy of the starts serves as write cursors, which leaves m_first intact for the
        // walk below.
        fill.Assign(m_first.Ptr(), vertexCount);
        for (uint32_t e = 0; e < edgeCount; ++e) {
            // An edge is entered under both of its ends, so the walk can cross it from either
            // side.
            m_table[fill[keys[e] >> 16]++] = e;
            m_table[fill[keys[e] & 0xFFFF]++] = e;
        }

        TArray<uint8_t> marked;
        marked.Grow(edgeCount, edgeCount);
        std::memset(marked.Ptr(), 0, edgeCount);
        std::memset(used.Ptr(), 0, vertexCount);  // now: visited
        TArray<uint32_t> stack;
        // One walk per connected part that holds a locked vertex. Locked vertices already reached
        // by an earlier walk are skipped.
        for (uint32_t root = 0; root < lockCount; ++root) {
            if (used[root])
                continue;
            used[root] = 1;
            stack.Append(root);
            while (stack.Count()) {
                uint32_t v = stack.Last();
                stack.Grow(0, stack.Count() - 1);
                for (uint32_t i = m_first[v]; i < m_first[v + 1]; ++i) {
                    uint32_t e = m_table[i];
                    // The edge also appears in the run of its other end, so it may have been
                    // handled from there.
                    if (marked[e])
                        continue;
                    marked[e] = 1;
                    uint32_t other = (keys[e] >> 16) == v ? keys[e] & 0xFFFF : keys[e] >> 16;
                    if (!used[other]) {
                        // Marked when pushed, not when popped, so a vertex enters the stack at
                        // most once.
                        used[other] = 1;
                        stack.Append(other);
                    }
                }
            }
        }
        // An unmarked edge lies in a part with no locked vertex. With one locked vertex and
        // triangles (0, 1, 2) and (3, 4, 5), the walk from 0 never meets 3, and edge (3, 4) is
        // reported.
        for (uint32_t e = 0; e < edgeCount; ++e) {
            if (!marked[e]) {
                LogMsgAnsi(LOG_TYPE_ERROR, "Cloth edge (%u, %u) is not connected to a locked vertex.",
                           keys[e] >> 16, keys[e] & 0xFFFF);
                return false;
            }
        }
        return true;
    }

private:
    // The edges of vertex v are m_table[m_first[v]] up to, but not including, m_table[m_first[v +
    // 1]].
    TArray<uint32_t> m_first;
    TArray<uint32_t> m_table;
};

// Locked vertices keep their indices; then the vertices the reduced mesh uses, then the rest
// of the full mesh's, each numbered where first met. Both index buffers and the vertex
// buffer follow. False when a vertex is left without an index.
bool ModelClothReorderVertices(const ClothMesh& mesh, TArray<uint16_t>* reduced, TArray<uint16_t>* full,
                               TArray<uint8_t>* vertices, TArray<uint16_t>* map) {
    map->Grow(mesh.vertexCount, mesh.vertexCount);
    for (uint32_t v = 0; v < mesh.vertexCount; ++v)
        (*map)[v] = v < mesh.lockCount ? static_cast<uint16_t>(v) : UNMAPPED;
    uint32_t next = mesh.lockCount;
    // The reduced buffer goes first so that its vertices directly follow the locked ones. With 2
    // locked of 5, reduced {0, 1, 4} and full {0, 1, 2, 2, 1, 3, 3, 1, 4}, the map sends 4 to 2, 2
    // to 3 and 3 to 4. Reduced becomes {0, 1, 2} and full {0, 1, 3, 3, 1, 4, 4, 1, 2}.
    for (TArray<uint16_t>* buffer : {reduced, full}) {
        for (uint16_t& index : *buffer) {
            if ((*map)[index] == UNMAPPED)
                (*map)[index] = static_cast<uint16_t>(next++);
            index = (*map)[index];
        }
    }
    // next counts the indices handed out, so it falls short exactly when an unlocked vertex
    // appears in neither buffer. Past this point the map is a permutation and the copy below fills
    // the whole new buffer.
    if (next != mesh.vertexCount)
        return false;
    vertices->Grow(mesh.vertexCount * mesh.vertexSize, mesh.vertexCount * mesh.vertexSize);
    for (uint32_t v = 0; v < mesh.vertexCount; ++v)
        std::memcpy(vertices->Ptr() + size_t{(*map)[v]} * mesh.vertexSize, mesh.vertices + size_t{v} * mesh.vertexSize,
                    mesh.vertexSize);
    return true;
}

// For each vertex from m on, the reduced triangle whose barycentric point lies nearest.
void ModelClothComputeTransitions(const ClothMesh& mesh, uint32_t m, const TArray<uint16_t>& reduced,
                                  TArray<float>* weights, TArray<uint16_t>* corners) {
    for (uint32_t v = m; v < mesh.vertexCount; ++v) {
        Coord3f p = PositionOf(mesh, v);
        float best = std::numeric_limits<float>::infinity();
        // These zeros are what gets stored if no triangle is chosen, for example when reduced is
        // empty.
        float w[3] = {0.0f, 0.0f, 0.0f};
        uint16_t at[3] = {0, 0, 0};
        for (uint32_t i = 0; i < reduced.Count(); i += 3) {
            Coord3f a = PositionOf(mesh, reduced[i]);
            Coord3f b = PositionOf(mesh, reduced[i + 1]);
            Coord3f c = PositionOf(mesh, reduced[i + 2]);
            // A corner's weight is the area of the triangle that p forms with the other two
            // corners, divided by the sum of the three. For a = (0,0,0), b = (4,0,0), c = (0,4,0)
            // and p = (1,1,0) the areas are 4, 2 and 2, so the weights are 0.5, 0.25 and 0.25 and
            // q equals p.
            float wa = ModelClothTriangleArea(p, b, c);
            float wb = ModelClothTriangleArea(p, c, a);
            float wc = ModelClothTriangleArea(p, a, b);
            float s = wa + wb + wc;
            wa /= s;
            wb /= s;
            wc /= s;
            // The areas have no sign, so for p outside the triangle q does not land on p. With the
            // same corners and p = (4,4,0) the weights are a third each and q is about (1.33,
            // 1.33, 0).
            Coord3f q = MathVec3Add(MathVec3Add(MathVec3Scale(a, wa), MathVec3Scale(b, wb)), MathVec3Scale(c, wc));
            Coord3f d = MathVec3Sub(q, p);
            float error = MathVec3Dot(d, d);
            // Ties keep the earlier triangle. If all three areas are zero the weights are NaN, the
            // comparison is false and the triangle is passed over.
            if (error < best) {
                best = error;
                w[0] = wa;
                w[1] = wb;
                w[2] = wc;
                at[0] = reduced[i];
                at[1] = reduced[i + 1];
                at[2] = reduced[i + 2];
            }
        }
        // One triple is written per vertex, chosen or not, so the entry for vertex v starts at 3 *
        // (v - m).
        weights->AppendRun(w, 3);
        corners->AppendRun(at, 3);
    }
}

// What ExpandOne carries from the reduction to the output. When no reduction is done, ExpandOne
// fills vertices, full and map itself with the order unchanged.
struct ClothReduced {
    TArray<uint8_t> vertices;  // new order
    TArray<uint16_t> full;     // new indices
    TArray<uint16_t> reduced;  // new indices
    TArray<uint16_t> map;      // old index -> new
    // One past the highest index the reduced mesh uses, or 0 if there is no such mesh. Vertices
    // from here on belong to the full mesh alone and get transitions.
    uint32_t m = 0;
    TArray<float> transitionWeights;
    TArray<uint16_t> transitionVertices;
};

// The reduced mesh, the vertex order it implies and the transitions.
bool ModelClothReduce(const ClothMesh& mesh, uint32_t fvf, uint32_t indexCount, const uint16_t* indices,
                      const MeshAdjacency& adjacency, ClothReduced* out) {
    // Locked vertices are the first lockCount ones, so the list handed to the reducer is just 0,
    // 1, 2 and so on.
    TArray<uint16_t> locked;
    locked.Grow(mesh.lockCount, mesh.lockCount);
    for (uint32_t v = 0; v < mesh.lockCount; ++v)
        locked[v] = static_cast<uint16_t>(v);
    MeshReduceByCount(fvf, mesh.vertexCount, mesh.vertices, indexCount, indices, mesh.lockCount, locked.Ptr(),
                      adjacency, indexCount / 6, CLOTH_BOUNDARY_WEIGHT, CLOTH_SEAM_WEIGHT, &out->reduced);
    out->full.Assign(indices, indexCount);
    if (!ModelClothReorderVertices(mesh, &out->reduced, &out->full, &out->vertices, &out->map))
        return false;
    out->m = 0;
    for (uint16_t index : out->reduced)
        out->m = index + 1u > out->m ? index + 1u : out->m;
    // The reduced indices are already in the new numbering, so positions must be read from the
    // reordered buffer and not from the input mesh.
    ClothMesh reordered = {mesh.vertexSize, mesh.vertexCount, out->vertices.Ptr(), mesh.lockCount};
    ModelClothComputeTransitions(reordered, out->m, out->reduced, &out->transitionWeights,
                                 &out->transitionVertices);
    return true;
}

template <class T>
void AppendArray(TArray<uint8_t>* out, const T* values, uint32_t count) {
    // An empty array is skipped, so its pointer is not touched.
    if (count)
        std::memcpy(out->AllocTail(count * static_cast<uint32_t>(sizeof(T))), values, count * sizeof(T));
}

// Expands one record; false (after logging why) when it is refused. *recordBytes is its size.
bool ExpandOne(uint32_t clothIndex, const uint8_t* record, uint32_t bytes, TArray<uint8_t>* out,
               uint32_t* recordBytes) {
    if (bytes < MODEL_CLOTH_STORED_HEADER_BYTES) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Cloth %u: record header runs past the data (%u bytes left).", clothIndex, bytes);
        return false;
    }
    StoredHeader h;
    std::memcpy(&h, record, sizeof(h));
    if (h.texCoordSets > 8) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Cloth %u: %u texture coordinate sets (at most 8).", clothIndex, h.texCoordSets);
        return false;
    }
    // Also keeps vertexCount - lockCount from wrapping further down.
    if (h.lockCount > h.vertexCount) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Cloth %u: %u locked vertices of %u.", clothIndex, h.lockCount, h.vertexCount);
        return false;
    }
    if (!h.indexCount || h.indexCount % 3) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Cloth %u: index count %u is not a non-zero multiple of 3.", clothIndex,
                   h.indexCount);
        return false;
    }
    // Three floats of position and two floats per texture coordinate set: two sets make 28 bytes.
    const uint32_t vertexSize = 12 + 8 * h.texCoordSets;
    const uint32_t groupIndexCount = (h.flags & MODEL_CLOTH_ALL_GROUPS) ? h.vertexCount : h.lockCount;
    // Summed in 64 bits because the counts come from the record. A groupCount of 0x40000000 times
    // 4 would wrap to 0 in 32 bits and pass the test below.
    uint64_t size = uint64_t{MODEL_CLOTH_STORED_HEADER_BYTES} + 4ull * h.groupCount + 4ull * h.transCount +
                    4ull * groupIndexCount + uint64_t{h.vertexCount} * vertexSize + 2ull * h.indexCount +
                    uint64_t{MODEL_CLOTH_SHAPE_BYTES} * h.shapeCount + 3ull * h.softLockCount;
    if (size > bytes) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Cloth %u: record runs past the data (%u bytes left).", clothIndex, bytes);
        return false;
    }
    *recordBytes = static_cast<uint32_t>(size);

    // The arrays follow the header without padding, in this order. The size test above is what
    // keeps all of these pointers inside the data.
    const uint8_t* groups = record + MODEL_CLOTH_STORED_HEADER_BYTES;
    const uint8_t* transforms = groups + 4 * size_t{h.groupCount};
    const uint8_t* groupIndices = transforms + 4 * size_t{h.transCount};
    const uint8_t* vertexData = groupIndices + 4 * size_t{groupIndexCount};
    const uint8_t* indexData = vertexData + size_t{h.vertexCount} * vertexSize;
    const uint8_t* shapes = indexData + 2 * size_t{h.indexCount};
    const uint8_t* softLocks = shapes + size_t{MODEL_CLOTH_SHAPE_BYTES} * h.shapeCount;

    uint64_t transformSum = 0;
    for (uint32_t g = 0; g < h.groupCount; ++g) {
        uint32_t n;
        std::memcpy(&n, groups + 4 * size_t{g}, 4);
        transformSum += n;
    }
    if (transformSum != h.transCount) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Cloth %u: the group array does not add up to %u transforms.", clothIndex,
                   h.transCount);
        return false;
    }

    // An aligned copy, as the indices in the record may start at an odd address.
    TArray<uint16_t> indices;
    indices.Grow(h.indexCount, h.indexCount);
    std::memcpy(indices.Ptr(), indexData, 2 * size_t{h.indexCount});
    TArray<uint8_t> used;
    used.Grow(h.vertexCount, h.vertexCount);
    if (h.vertexCount)
        std::memset(used.Ptr(), 0, h.vertexCount);
    for (uint16_t index : indices) {
        // Must come before the write to used, which the index subscripts. It also refuses a record
        // with no vertices, since there is at least one index.
        if (index >= h.vertexCount) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Cloth %u: index %u out of range of %u vertices.", clothIndex, index,
                       h.vertexCount);
            return false;
        }
        used[index] = 1;
    }
    // ModelClothReorderVertices numbers unlocked vertices as it meets them in the triangles, so
    // one that no triangle uses would get no index.
    for (uint32_t v = h.lockCount; v < h.vertexCount; ++v) {
        if (!used[v]) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Cloth %u: vertex %u is neither locked nor used by a triangle.", clothIndex, v);
            return false;
        }
    }
    // An entry is three bytes: a 16-bit vertex and a one-byte weight. Only unlocked vertices may
    // have one, because the output slot is found by subtracting lockCount.
    for (uint32_t i = 0; i < h.softLockCount; ++i) {
        uint16_t v;
        std::memcpy(&v, softLocks + 3 * size_t{i}, 2);
        if (v >= h.vertexCount || v < h.lockCount) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Cloth %u: soft lock on vertex %u (locked below %u, %u vertices).", clothIndex,
                       v, h.lockCount, h.vertexCount);
            return false;
        }
    }

    uint8_t flags = h.flags;
    // With all vertices locked nothing is left to simulate on a smaller mesh, so the reduction is
    // skipped.
    if (h.vertexCount == h.lockCount)
        flags |= MODEL_CLOTH_NO_REDUCED;
    // ModelClothValidate asserts a non-zero lockCount, so the reduction path must not be entered
    // without one. A record that already asks for no reduction may have nothing locked.
    if (!(flags & MODEL_CLOTH_NO_REDUCED) && !h.lockCount) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Cloth %u: nothing is locked.", clothIndex);
        return false;
    }

    const uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(h.texCoordSets);
    const ClothMesh stored = {vertexSize, h.vertexCount, vertexData, h.lockCount};
    ClothReduced reduced;
    TArray<uint32_t> groupIndexOut;
    groupIndexOut.Grow(groupIndexCount, groupIndexCount);
    // The output holds one weight per unlocked vertex, whereas the record lists just some of them.
    // Those not listed stay at 0.
    const uint32_t softLockCount = h.vertexCount - h.lockCount;
    TArray<float> softLockWeights;
    softLockWeights.Grow(softLockCount, softLockCount);
    for (float& w : softLockWeights)
        w = 0.0f;

    if (!(flags & MODEL_CLOTH_NO_REDUCED)) {
        // Built over the stored numbering, which the reducer works in. The constraints need their
        // own after the vertices have been reordered.
        MeshAdjacency adjacency;
        MeshReduceBuildAdjacency(vertexSize, h.vertexCount, vertexData, h.indexCount, indices.Ptr(),
                                 MESH_REDUCE_WELD_TOLERANCE, &adjacency);
        if (!ModelClothReduce(stored, fvf, h.indexCount, indices.Ptr(), adjacency, &reduced)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Cloth %u: a vertex is neither locked nor used by a triangle.", clothIndex);
            return false;
        }
    } else {
        reduced.vertices.Assign(vertexData, h.vertexCount * vertexSize);
        reduced.full.Assign(indices.Ptr(), h.indexCount);
        // An identity map, so the remapping steps below serve both cases.
        reduced.map.Grow(h.vertexCount, h.vertexCount);
        for (uint32_t v = 0; v < h.vertexCount; ++v)
            reduced.map[v] = static_cast<uint16_t>(v);
    }
    // Locked vertices map to themselves, so when the record has groups for those alone the
    // subscript stays below groupIndexCount. With groups for all vertices the map merely permutes
    // them.
    for (uint32_t i = 0; i < groupIndexCount; ++i)
        std::memcpy(&groupIndexOut[reduced.map[i]], groupIndices + 4 * size_t{i}, 4);
    for (uint32_t i = 0; i < h.softLockCount; ++i) {
        uint16_t v;
        std::memcpy(&v, softLocks + 3 * size_t{i}, 2);
        // With 4 locked vertices, a vertex that maps to 6 and a byte of 51 store 0.2 in slot 2. If
        // a vertex is listed twice the later entry wins.
        softLockWeights[reduced.map[v] - h.lockCount] = static_cast<float>(softLocks[3 * size_t{i} + 2]) / 255.0f;
    }

    const ClothMesh full = {vertexSize, h.vertexCount, reduced.vertices.Ptr(), h.lockCount};
    TArray<uint16_t> pairs;
    TArray<float> lengths;
    {
        MeshAdjacency adjacency;
        MeshReduceBuildAdjacency(vertexSize, h.vertexCount, full.vertices, h.indexCount, reduced.full.Ptr(),
                                 MESH_REDUCE_WELD_TOLERANCE, &adjacency);
        // A failure here refuses the record, unlike one on the reduced mesh further down, because
        // the full mesh has no fallback.
        if (!ModelClothBuildConstraints(full, h.indexCount, reduced.full.Ptr(), adjacency, h.bending != 0, &pairs,
                                        &lengths)) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Cloth %u: a constraint's rest length is not above 0.001 or not finite.",
                       clothIndex);
            return false;
        }
    }
    TArray<uint16_t> reducedPairs;
    TArray<float> reducedLengths;
    if (!(flags & MODEL_CLOTH_NO_REDUCED)) {
        // A reduced mesh that is not fit for simulation is dropped; the full mesh still is.
        bool keep = reduced.reduced.Count() != 0;
        if (keep) {
            // The reduced mesh shares the reordered vertex buffer and sees just its first
            // reduced.m vertices.
            const ClothMesh part = {vertexSize, reduced.m, reduced.vertices.Ptr(), h.lockCount};
            MeshAdjacency adjacency;
            MeshReduceBuildAdjacency(vertexSize, reduced.m, part.vertices, reduced.reduced.Count(),
                                     reduced.reduced.Ptr(), MESH_REDUCE_WELD_TOLERANCE, &adjacency);
            // Validation runs only after keep has shown a non-empty index list, which
            // ModelClothValidate asserts. It also refuses a reduced mesh that no longer uses one
            // of the locked vertices.
            keep = ModelClothBuildConstraints(part, reduced.reduced.Count(), reduced.reduced.Ptr(), adjacency,
                                              h.bending != 0, &reducedPairs, &reducedLengths) &&
                   ModelClothValidate(reduced.m, reduced.reduced.Count(), reduced.reduced.Ptr(), h.lockCount);
        }
        if (!keep) {
            // Setting the flag and emptying the arrays go together: the header takes its counts
            // from these arrays and AppendArray then writes nothing for them. The new vertex order
            // stays, as the full indices already follow it.
            flags |= MODEL_CLOTH_NO_REDUCED;
            reduced.reduced.Release();
            reducedPairs.Release();
            reducedLengths.Release();
            reduced.transitionWeights.Release();
            reduced.transitionVertices.Release();
        }
    }

    const uint32_t constraintCount = lengths.Count();
    const uint32_t reducedConstraintCount = reducedLengths.Count();
    // The header stores both counts in 16 bits, and the casts below would silently cut larger
    // ones.
    if (constraintCount > 0xFFFF || reducedConstraintCount > 0xFFFF) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Cloth %u: %u constraints do not fit the record.", clothIndex,
                   constraintCount > reducedConstraintCount ? constraintCount : reducedConstraintCount);
        return false;
    }
    const uint32_t transitionCount = reduced.transitionWeights.Count() / 3;
    ASSERT(reduced.transitionVertices.Count() == 3 * transitionCount);
    ASSERT(reduced.full.Count() == h.indexCount);
    ASSERT(reduced.vertices.Count() == vertexSize * h.vertexCount);
    // There are no transitions when the reduced mesh was dropped or when it uses all the vertices.
    ASSERT(!transitionCount || transitionCount == h.vertexCount - reduced.m);

    ModelClothHeader header = {};
    header.groupCount = h.groupCount;
    header.transCount = h.transCount;
    header.material = h.material;
    header.flags = flags;
    header.weight = h.weight;
    header.rigidness = h.rigidness;
    header.bending = h.bending;
    header.texCoordSets = h.texCoordSets;
    header.vertexCount = h.vertexCount;
    header.indexCount = h.indexCount;
    header.lockCount = h.lockCount;
    header.shapeCount = h.shapeCount;
    // The number of weights written, one per unlocked vertex, not the number of entries in the
    // stored record.
    header.softLockCount = static_cast<uint16_t>(softLockCount);
    header.constraintCount = static_cast<uint16_t>(constraintCount);
    header.reducedConstraintCount = static_cast<uint16_t>(reducedConstraintCount);
    // Keeps its value even if the reduced mesh was dropped; ModelClothRead looks at it only when
    // MODEL_CLOTH_NO_REDUCED is clear.
    header.reducedVertexCount = static_cast<uint16_t>(reduced.m);
    header.reducedIndexCount = reduced.reduced.Count();

    AppendArray(out, reinterpret_cast<const uint8_t*>(&header), sizeof(header));
    // Groups and transforms lie side by side in the record and are copied unchanged, so one append
    // covers both.
    AppendArray(out, groups, 4 * h.groupCount + 4 * h.transCount);
    AppendArray(out, groupIndexOut.Ptr(), groupIndexOut.Count());
    AppendArray(out, reduced.vertices.Ptr(), reduced.vertices.Count());
    AppendArray(out, reduced.full.Ptr(), reduced.full.Count());
    AppendArray(out, shapes, MODEL_CLOTH_SHAPE_BYTES * h.shapeCount);
    AppendArray(out, softLockWeights.Ptr(), softLockWeights.Count());
    AppendArray(out, pairs.Ptr(), pairs.Count());
    AppendArray(out, lengths.Ptr(), lengths.Count());
    AppendArray(out, reducedPairs.Ptr(), reducedPairs.Count());
    AppendArray(out, reducedLengths.Ptr(), reducedLengths.Count());
    AppendArray(out, reduced.reduced.Ptr(), reduced.reduced.Count());
    AppendArray(out, reduced.transitionWeights.Ptr(), reduced.transitionWeights.Count());
    AppendArray(out, reduced.transitionVertices.Ptr(), reduced.transitionVertices.Count());
    return true;
}

}  // namespace

// Records follow one another with no index, so the start of one is known only once the one before
// it has been sized. Bytes left over after the last record are not an error.
bool ModelClothExpand(uint32_t clothCount, const void* firstRecord, uint32_t bytes, TArray<uint8_t>* out) {
    const uint32_t outStart = out->Count();
    const uint8_t* at = static_cast<const uint8_t*>(firstRecord);
    uint32_t left = bytes;
    for (uint32_t i = 0; i < clothCount; ++i) {
        uint32_t recordBytes = 0;
        if (!ExpandOne(i, at, left, out, &recordBytes)) {
            // Cuts off what earlier records of this call appended, so on failure the caller's
            // array has its old length again.
            out->Grow(0, outStart);
            return false;
        }
        at += recordBytes;
        left -= recordBytes;
    }
    return true;
}

// Also used by ExpandOne on the reduced mesh. The caller must pass whole triangles, at least one
// locked vertex and indices below vertexCount; the last of these is not checked here.
bool ModelClothValidate(uint32_t vertexCount, uint32_t indexCount, const uint16_t* triangles, uint32_t lockCount) {
    ASSERT(indexCount && triangles);
    ASSERT(indexCount % 3 == 0);
    ASSERT(lockCount);
    CModelClothValidator validator;
    return validator.Run(vertexCount, indexCount, triangles, lockCount);
}

namespace {

// A cursor over a record's arrays; every Take checks the bytes are there.
class CClothReader {
public:
    CClothReader(const uint8_t* at, uint64_t left) : m_at(at), m_left(left) {}
    // Copies count elements out and moves on. The length test comes before the resize, so an
    // oversized count from the header cannot cause a huge allocation, and a refused call leaves
    // the cursor where it was.
    template <typename T>
    bool Take(uint64_t count, std::vector<T>* out) {
        const uint64_t bytes = count * sizeof(T);
        if (bytes > m_left)
            return false;
        out->resize(size_t(count));
        // An empty vector may return a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (bytes)
            std::memcpy(out->data(), m_at, size_t(bytes));
        m_at += bytes;
        m_left -= bytes;
        return true;
    }
    uint64_t Left() const { return m_left; }

private:
    const uint8_t* m_at;
    uint64_t m_left;
};

bool AllFinite(const std::vector<float>& values) {
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// A limit of 0 accepts nothing but an empty list, which ModelClothRead relies on when there is no
// reduced mesh.
bool AllBelow(const std::vector<uint16_t>& values, uint32_t limit) {
    for (uint16_t v : values)
        if (v >= limit)
            return false;
    return true;
}

// The same test ModelClothBuildConstraints applies, with NaN failing the negated comparison.
bool RestLengthsUsable(const std::vector<float>& lengths) {
    for (float v : lengths)
        if (!(v > CLOTH_MIN_REST_LENGTH) || !std::isfinite(v))
            return false;
    return true;
}

// Transform slots a model can have.
constexpr uint32_t CLOTH_MAX_TRANSFORM = 1024;
constexpr uint32_t CLOTH_SHAPE_KINDS = 3;

}  // namespace

// Fills out as it goes, so after false its contents are partial and must not be used.
bool ModelClothRead(const uint8_t* record, uint64_t left, ModelClothData* out) {
    if (left < MODEL_CLOTH_EXPANDED_HEADER_BYTES)
        return false;
    ModelClothHeader& h = out->header;
    std::memcpy(&h, record, sizeof(h));
    // These checks come before any array is taken because the counts decide the array sizes. Since
    // lockCount is tested before the subtraction, vertexCount - lockCount cannot be negative.
    if (h.rigidness < 1 || h.rigidness > 31 || !std::isfinite(h.weight) || h.weight == 0.0f ||
        h.texCoordSets < 1 || h.texCoordSets > 4 || !h.vertexCount || h.lockCount > h.vertexCount ||
        !h.indexCount || h.indexCount % 3 || h.softLockCount != h.vertexCount - h.lockCount || !h.groupCount)
        return false;
    const bool reduced = !(h.flags & MODEL_CLOTH_NO_REDUCED);
    if (reduced && (h.reducedVertexCount < h.lockCount || h.reducedVertexCount > h.vertexCount ||
                    !h.reducedIndexCount || h.reducedIndexCount % 3))
        return false;
    CClothReader in(record + MODEL_CLOTH_EXPANDED_HEADER_BYTES, left - MODEL_CLOTH_EXPANDED_HEADER_BYTES);
    // Counted in floats and not bytes: two texture coordinate sets give 3 + 4 = 7 per vertex.
    const uint64_t vertexFloats = 3 + 2ull * h.texCoordSets;
    const uint64_t groupIndices = (h.flags & MODEL_CLOTH_ALL_GROUPS) ? h.vertexCount : h.lockCount;
    // One per vertex beyond the reduced ones: 100 vertices with 40 reduced give 60 transitions, so
    // 180 weights and 180 corner indices.
    const uint64_t transitions = reduced ? h.vertexCount - h.reducedVertexCount : 0;
    // The order of the calls is the layout of the record, as each Take starts where the last one
    // ended. The chain stops at the first array that does not fit.
    if (!in.Take(h.groupCount, &out->groups) || !in.Take(h.transCount, &out->transforms) ||
        !in.Take(groupIndices, &out->vertexGroups) || !in.Take(h.vertexCount * vertexFloats, &out->vertices) ||
        !in.Take(h.indexCount, &out->indices) ||
        !in.Take(uint64_t{MODEL_CLOTH_SHAPE_BYTES} * h.shapeCount, &out->shapes) ||
        !in.Take(h.softLockCount, &out->softLocks) || !in.Take(2ull * h.constraintCount, &out->constraints) ||
        !in.Take(h.constraintCount, &out->restLengths) ||
        !in.Take(2ull * h.reducedConstraintCount, &out->reducedConstraints) ||
        !in.Take(h.reducedConstraintCount, &out->reducedRestLengths) ||
        !in.Take(h.reducedIndexCount, &out->reducedIndices) || !in.Take(3 * transitions, &out->transitionWeights) ||
        !in.Take(3 * transitions, &out->transitionVertices))
        return false;
    // The size of this record including its header, which tells the caller where the next one
    // begins: 1000 bytes on entry and 200 left over make 800.
    out->bytes = uint32_t(left - in.Left());
    uint64_t sum = 0;
    for (uint32_t g : out->groups) {
        // An empty group is refused even if the sum would still match.
        if (!g)
            return false;
        sum += g;
    }
    if (sum != h.transCount)
        return false;
    for (uint32_t t : out->transforms)
        if (t >= CLOTH_MAX_TRANSFORM)
            return false;
    for (uint32_t g : out->vertexGroups)
        if (g >= h.groupCount)
            return false;
    // With no reduced mesh the limit is 0, so any reduced index or constraint still present in the
    // record makes the tests below fail.
    const uint32_t m = reduced ? h.reducedVertexCount : 0;
    if (!AllFinite(out->vertices) || !AllFinite(out->softLocks) || !AllFinite(out->transitionWeights) ||
        !AllBelow(out->indices, h.vertexCount) || !AllBelow(out->constraints, h.vertexCount) ||
        !RestLengthsUsable(out->restLengths) || !RestLengthsUsable(out->reducedRestLengths) ||
        !AllBelow(out->reducedIndices, m) || !AllBelow(out->reducedConstraints, m) ||
        !AllBelow(out->transitionVertices, m))
        return false;
    // A shape is read as a transform slot, a kind and seven floats, 36 bytes in all. They are
    // copied out one by one because the bytes carry no alignment.
    for (uint32_t s = 0; s < h.shapeCount; ++s) {
        const uint8_t* shape = out->shapes.data() + MODEL_CLOTH_SHAPE_BYTES * s;
        uint32_t transform, kind;
        float values[7];
        std::memcpy(&transform, shape, 4);
        std::memcpy(&kind, shape + 4, 4);
        std::memcpy(values, shape + 8, sizeof(values));
        if (transform >= CLOTH_MAX_TRANSFORM || kind >= CLOTH_SHAPE_KINDS)
            return false;
        for (float v : values)
            if (!std::isfinite(v))
                return false;
    }
    return true;
}
