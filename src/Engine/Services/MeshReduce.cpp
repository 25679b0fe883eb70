#include "Engine/Services/MeshReduce.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrFvf.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;
constexpr float INF = std::numeric_limits<float>::infinity();

Coord3f PositionAt(const void* vertices, uint32_t vertexSize, uint32_t index) {
    Coord3f p;
    std::memcpy(&p, static_cast<const uint8_t*>(vertices) + size_t{vertexSize} * index, sizeof(p));
    return p;
}

// Record indices by key in one flat array: linear probing from a multiplicative hash. Sized
// at set-up for a third of its slots to stay empty however many records come; lookups are
// all it answers (iteration order is kept by the records).
template <class Key>
class TIndexTable {
public:
    void Reserve(uint32_t records) {
        const uint32_t slots = std::bit_ceil(records + records / 2 + 16);
        m_shift = 64 - static_cast<uint32_t>(std::countr_zero(slots));
        m_mask = slots - 1;
        m_slots.Grow(slots, slots);
        for (Slot& slot : m_slots)
            slot = {Key{}, NONE};
    }
    uint32_t Find(Key key) const {
        for (uint32_t i = Home(key);; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots.Ptr()[i];
            if (slot.index == NONE || slot.key == key)
                return slot.index;
        }
    }
    // key is not in the table.
    void Add(Key key, uint32_t index) {
        uint32_t i = Home(key);
        while (m_slots.Ptr()[i].index != NONE)
            i = (i + 1) & m_mask;
        m_slots.Ptr()[i] = {key, index};
    }

private:
    struct Slot {
        Key key;
        uint32_t index;
    };
    uint32_t Home(Key key) const {
        return static_cast<uint32_t>((uint64_t{key} * 0x9E3779B97F4A7C15ull) >> m_shift);
    }

    TArray<Slot> m_slots;
    uint32_t m_shift = 64;
    uint32_t m_mask = 0;
};

// ---------------------------------------------------------------------------------------
// Welding and adjacency

// Representatives in one grid cell, oldest first.
struct GridCell {
    uint32_t firstRep = NONE;
    uint32_t lastRep = NONE;
};

// A grid cell's coordinate on one axis: the cell size is twice the tolerance, so two
// positions within the tolerance are in the same or neighbouring cells. Coordinates are
// clamped to 21 bits, which keeps neighbours neighbours and only merges far-out cells.
constexpr int32_t GRID_REACH = 1 << 20;

int32_t GridCoord(double value, double cell) {
    int32_t c = MathTruncSaturate<int32_t>(std::floor(value / cell));
    return c < -GRID_REACH ? -GRID_REACH : c > GRID_REACH - 1 ? GRID_REACH - 1 : c;
}

uint64_t GridKey(int32_t x, int32_t y, int32_t z) {
    auto clamp = [](int32_t c) {
        return static_cast<uint64_t>((c < -GRID_REACH ? -GRID_REACH : c > GRID_REACH - 1 ? GRID_REACH - 1 : c) +
                                     GRID_REACH);
    };
    return clamp(x) << 42 | clamp(y) << 21 | clamp(z);
}

// Directed sides by their start: for every start vertex (or representative, with rep) its
// corners' ends and triangles, in corner order.
class SideLists {
public:
    // Fills the lists anew, reusing their storage.
    void Build(uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices, const uint32_t* rep) {
        m_first.Grow(vertexCount + 1, vertexCount + 1);
        uint32_t* first = m_first.Ptr();
        std::memset(first, 0, sizeof(uint32_t) * (vertexCount + 1));
        for (uint32_t c = 0; c < indexCount; ++c)
            ++first[Map(rep, indices[c]) + 1];
        for (uint32_t v = 0; v < vertexCount; ++v)
            first[v + 1] += first[v];
        m_sides.Grow(indexCount, indexCount);
        Side* sides = m_sides.Ptr();
        for (uint32_t c = 0; c < indexCount; ++c) {
            const uint32_t end = indices[c % 3 == 2 ? c - 2 : c + 1];
            sides[first[Map(rep, indices[c])]++] = {Map(rep, end), static_cast<int32_t>(c / 3)};
        }
        // The fill moved every start to its successor's: move them back.
        for (uint32_t v = vertexCount; v; --v)
            first[v] = first[v - 1];
        first[0] = 0;
    }
    // The first triangle with the side start -> end, or -1.
    int32_t FirstTriangle(uint32_t start, uint32_t end) const {
        const Side* sides = m_sides.Ptr();
        for (uint32_t i = m_first.Ptr()[start], n = m_first.Ptr()[start + 1]; i < n; ++i) {
            if (sides[i].end == end)
                return sides[i].triangle;
        }
        return -1;
    }
    // Whether two corners have the same side: one pass, marking each end with the start
    // last seen going to it (mark holds vertexCount entries).
    bool AnyUsedTwice(uint32_t vertexCount, uint32_t* mark) const {
        std::memset(mark, 0xFF, sizeof(uint32_t) * size_t{vertexCount});
        const Side* sides = m_sides.Ptr();
        for (uint32_t start = 0; start < vertexCount; ++start) {
            for (uint32_t i = m_first.Ptr()[start], n = m_first.Ptr()[start + 1]; i < n; ++i) {
                if (mark[sides[i].end] == start)
                    return true;
                mark[sides[i].end] = start;
            }
        }
        return false;
    }

private:
    struct Side {
        uint32_t end;
        int32_t triangle;
    };
    static uint32_t Map(const uint32_t* rep, uint32_t v) { return rep ? rep[v] : v; }

    TArray<uint32_t> m_first;
    TArray<Side> m_sides;
};

}  // namespace

bool MeshReduceBuildAdjacency(uint32_t vertexSize, uint32_t vertexCount, const void* vertices,
                              uint32_t indexCount, const uint16_t* indices, float tolerance,
                              MeshAdjacency* result) {
    ASSERT(vertexSize >= sizeof(Coord3f));
    ASSERT(indexCount % 3 == 0);
    ASSERT(vertexCount && vertices);
    ASSERTMSG(indexCount && indices, "indexCount && index");
    ASSERT(result);
    ASSERT(vertexCount <= 0x10000);
    for (uint32_t i = 0; i < indexCount; ++i)
        ASSERTMSG(indices[i] < vertexCount, "index < vertexCount");

    // The weld's tolerance values belong to this call alone.
    const float toleranceSq = tolerance * tolerance;
    const float cellSize = 10.0f * tolerance;
    // A vertex joins the first representative within the tolerance that is filed under its
    // key or one of the two above (by key, then oldest first). Representatives are found
    // through a grid of their positions, so each vertex looks at its neighbours only.
    double gridCell = 2.0 * std::fabs(double{tolerance});
    if (!(gridCell >= 1e-30))
        gridCell = 1.0;  // a zero tolerance welds equal positions, which share any cell
    // Each axis searches only the cells the tolerance reaches, with a margin for the rounding
    // of the distance test (relative, and absolute for squares below the normal floats); an
    // unbounded reach searches every neighbour.
    const double reach = 1.001 * std::fabs(double{tolerance}) + 1e-22;
    const bool narrow = reach <= 1e30;

    TArray<GridCell> cells;
    cells.Grow(vertexCount, 0);
    TIndexTable<uint64_t> cellTable;
    cellTable.Reserve(vertexCount);

    TArray<uint32_t> repOf;          // each vertex's representative
    TArray<uint32_t> repKey;         // the key a representative is filed under
    TArray<uint32_t> nextInCell;     // representative chain of a cell
    TArray<uint32_t> firstMember;    // a representative's members, last joined first
    TArray<uint32_t> memberCount;
    TArray<uint32_t> nextMember;
    TArray<uint32_t> reps;           // representatives in creation order
    for (TArray<uint32_t>* a : {&repOf, &nextInCell, &firstMember, &memberCount, &nextMember, &repKey})
        a->Grow(vertexCount, vertexCount);
    reps.Grow(vertexCount, 0);

    for (uint32_t v = 0; v < vertexCount; ++v) {
        Coord3f p = PositionAt(vertices, vertexSize, v);
        // One key below the vertex's own: keys key, key + 1 and key + 2 are searched. The key
        // arithmetic wraps, so huge coordinates stay defined.
        uint32_t key = static_cast<uint32_t>(MathTruncSaturate<int32_t>((p.x + p.y + p.z) / cellSize)) - 1u;
        const int32_t g[3] = {GridCoord(p.x, gridCell), GridCoord(p.y, gridCell), GridCoord(p.z, gridCell)};
        int32_t lo[3], hi[3];
        const float axis[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i) {
            lo[i] = narrow ? GridCoord(double{axis[i]} - reach, gridCell) : g[i] - 1;
            hi[i] = narrow ? GridCoord(double{axis[i]} + reach, gridCell) : g[i] + 1;
            lo[i] = lo[i] < g[i] - 1 ? g[i] - 1 : lo[i];
            hi[i] = hi[i] > g[i] + 1 ? g[i] + 1 : hi[i];
        }
        uint32_t found = NONE;
        uint32_t foundProbe = 3;
        for (int32_t x = lo[0]; x <= hi[0]; ++x) {
            for (int32_t y = lo[1]; y <= hi[1]; ++y) {
                for (int32_t z = lo[2]; z <= hi[2]; ++z) {
                    uint32_t c = cellTable.Find(GridKey(x, y, z));
                    for (uint32_t r = c == NONE ? NONE : cells.Ptr()[c].firstRep; r != NONE; r = nextInCell.Ptr()[r]) {
                        uint32_t probe = repKey.Ptr()[r] - key;
                        if (probe > 2 || probe > foundProbe || (probe == foundProbe && r > found))
                            continue;
                        Coord3f q = PositionAt(vertices, vertexSize, r);
                        Coord3f d = MathVec3Sub(p, q);
                        if (MathVec3Dot(d, d) <= toleranceSq) {
                            found = r;
                            foundProbe = probe;
                        }
                    }
                }
            }
        }
        if (found == NONE) {
            const uint64_t home = GridKey(g[0], g[1], g[2]);
            uint32_t c = cellTable.Find(home);
            if (c == NONE) {
                c = cells.Count();
                cells.Append(GridCell{});
                cellTable.Add(home, c);
            }
            GridCell* cell = &cells[c];
            if (cell->lastRep == NONE)
                cell->firstRep = v;
            else
                nextInCell[cell->lastRep] = v;
            cell->lastRep = v;
            nextInCell[v] = NONE;
            repKey[v] = key;
            reps.Append(v);
            repOf[v] = v;
            firstMember[v] = v;
            memberCount[v] = 1;
            nextMember[v] = NONE;
        } else {
            repOf[v] = found;
            nextMember[v] = firstMember[found];
            firstMember[found] = v;
            ++memberCount[found];
        }
    }

    // Corners by the vertex they start at, in corner order, once as given and once welded:
    // the triangle across a corner's edge is the first one whose side runs the other way.
    // One set of lists serves both passes, so its pages are touched once.
    SideLists sides;
    sides.Build(vertexCount, indexCount, indices, nullptr);
    result->exact.Grow(indexCount, indexCount);
    result->welded.Grow(indexCount, indexCount);
    for (uint32_t c = 0; c < indexCount; ++c) {
        const uint32_t start = indices[c];
        const uint32_t end = indices[c % 3 == 2 ? c - 2 : c + 1];
        result->exact[c] = sides.FirstTriangle(end, start);
    }
    sides.Build(vertexCount, indexCount, indices, repOf.Ptr());
    for (uint32_t c = 0; c < indexCount; ++c) {
        const uint32_t weldedStart = repOf.Ptr()[indices[c]];
        const uint32_t weldedEnd = repOf.Ptr()[indices[c % 3 == 2 ? c - 2 : c + 1]];
        result->welded[c] = sides.FirstTriangle(weldedEnd, weldedStart);
    }
    // The weld's cell chains are done with: their storage marks the sides.
    const bool doubled = sides.AnyUsedTwice(vertexCount, nextInCell.Ptr());

    result->sharedGroups.Grow(0, 0);
    for (uint32_t r : reps) {
        if (memberCount[r] < 2)
            continue;
        result->sharedGroups.Append(static_cast<uint16_t>(memberCount[r]));
        for (uint32_t m = firstMember[r]; m != NONE; m = nextMember[m])
            result->sharedGroups.Append(static_cast<uint16_t>(m));
    }
    return doubled;
}

// ---------------------------------------------------------------------------------------
// Edge-collapse reduction

namespace {

// Upper triangle of a symmetric 4 x 4 matrix (xx, xy, xz, x1, yy, yz, y1, zz, z1, 11) and
// the accumulated weight.
struct Quadric {
    float q[10];
    float weight;
    float spare;  // always 0: quadrics are summed four lanes at a time
};

struct UvMoments {
    float w, wu, wv, wuu;
};

void QuadricAdd(Quadric* a, const Quadric& b) {
    for (int i = 0; i < 10; ++i)
        a->q[i] += b.q[i];
    a->weight += b.weight;
}

Quadric PlaneQuadric(const Coord3f& n, float d, float w) {
    return {{w * n.x * n.x, w * n.x * n.y, w * n.x * n.z, w * n.x * d, w * n.y * n.y, w * n.y * n.z,
             w * n.y * d, w * n.z * n.z, w * n.z * d, w * d * d},
            w,
            0.0f};
}

// p' Q p with p' = (x, y, z, 1).
float QuadricEval(const Quadric& Q, const Coord3f& p) {
    const float* q = Q.q;
    return q[0] * p.x * p.x + 2.0f * q[1] * p.x * p.y + 2.0f * q[2] * p.x * p.z + 2.0f * q[3] * p.x +
           q[4] * p.y * p.y + 2.0f * q[5] * p.y * p.z + 2.0f * q[6] * p.y + q[7] * p.z * p.z +
           2.0f * q[8] * p.z + q[9];
}

void MomentsAdd(UvMoments* a, const UvMoments& b) {
    a->w += b.w;
    a->wu += b.wu;
    a->wv += b.wv;
    a->wuu += b.wuu;
}

// The table root, 0 for zero, negative or NaN arguments (which only rounding produces).
float Root(float x) {
    return x > 0.0f ? MathSqrt(x) : 0.0f;
}

// Priorities go into the queue as float bit patterns: for values from +0 to +inf the
// patterns order as the floats do. NaN (from a weightless edge) counts as infinite, so such
// an edge never collapses.
float CanonicalCost(float c) {
    if (c != c)
        return INF;
    return c > 0.0f ? c : 0.0f;
}

// Storage for a fixed number of records reserved at once; each is constructed when first
// handed out, so the pages of records never needed are never touched, and none ever moves.
template <class T>
class TRecordBlock {
public:
    TRecordBlock() = default;
    ~TRecordBlock() {
        for (uint32_t i = m_used; i--;)
            m_data[i].~T();
        ::operator delete(m_data);
    }
    TRecordBlock(const TRecordBlock&) = delete;
    TRecordBlock& operator=(const TRecordBlock&) = delete;

    void Reserve(uint32_t capacity) {
        m_data = static_cast<T*>(::operator new(sizeof(T) * size_t{capacity}));
        m_capacity = capacity;
    }
    // A fresh record's index; fatal when the reserve is spent.
    uint32_t Take() {
        ASSERTMSG(m_used < m_capacity, "oldPtr == newPtr");
        new (&m_data[m_used]) T;
        return m_used++;
    }
    T& operator[](uint32_t i) { return m_data[i]; }
    const T* get() const { return m_data; }
    // Records handed out so far.
    uint32_t Used() const { return m_used; }

private:
    T* m_data = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
};

struct Link {
    uint32_t prev;
    uint32_t next;
};

// Circular index rings: head is NONE when empty; new members go to the tail.
void RingAdd(Link* links, uint32_t* head, uint32_t i) {
    if (*head == NONE) {
        links[i] = {i, i};
        *head = i;
        return;
    }
    uint32_t tail = links[*head].prev;
    links[i] = {tail, *head};
    links[tail].next = i;
    links[*head].prev = i;
}

void RingRemove(Link* links, uint32_t* head, uint32_t i) {
    if (links[i].next == i) {
        *head = NONE;
    } else {
        links[links[i].prev].next = links[i].next;
        links[links[i].next].prev = links[i].prev;
        if (*head == i)
            *head = links[i].next;
    }
    links[i] = {NONE, NONE};
}

// What costing an edge sums of its two ends, in one cache line: sixteen floats, so that
// the sum takes four vector adds (each lane is the same float add as one at a time).
struct alignas(64) Vertex {
    Quadric quadric;
    UvMoments moments;
};
static_assert(sizeof(Vertex) == 64 && offsetof(Vertex, moments) == 48);

// *out = a + b over all sixteen lanes.
void VertexSum(Vertex* out, const Vertex& a, const Vertex& b) {
#if defined(__SSE2__)
    const float* x = a.quadric.q;
    const float* y = b.quadric.q;
    float* o = out->quadric.q;
    for (int i = 0; i < 16; i += 4)
        _mm_store_ps(o + i, _mm_add_ps(_mm_load_ps(x + i), _mm_load_ps(y + i)));
#else
    *out = a;
    QuadricAdd(&out->quadric, b.quadric);
    MomentsAdd(&out->moments, b.moments);
#endif
}

// The rest of a vertex.
struct VertexRing {
    uint32_t useHead;  // ring of corner uses (3t + k)
    uint32_t group;    // shared group, NONE without a coincident copy
    bool locked;
};

struct Edge {
    uint32_t key = 0;               // smaller << 16 | larger
    uint32_t euHead = NONE;         // ring of edge uses (3t + k: corner k to corner k + 1)
    uint32_t collapseVertex = NONE; // while released: the next free record
    uint32_t stamp = 0;
    uint32_t priority = 0;          // the cost's bit pattern
    uint32_t made = 0;              // when it was made: live edges go oldest first
    uint8_t flags = 0;
    bool live = false;

    float Cost() const { return std::bit_cast<float>(priority); }
};

// One queue place: the edge and its priority, side by side so that sifting reads no edge.
struct QueueEntry {
    uint32_t priority;
    uint32_t edge;
};

// Where a vertex is and its first texture pair, apart from the heavier records: the
// fold-over check reads little else.
struct Point {
    Coord3f pos;
    Coord2f uv;
    bool pinned;   // locked, or a member of its group is
    bool grouped;  // has coincident copies
};

struct Triangle {
    uint16_t v[3];
    uint32_t stamp;
    // Kept while the corners stay: the cross product of the sides, its table root and the
    // texture area.
    Coord3f cross;
    float length;
    float texArea;
    bool live;
};

constexpr uint32_t EDGE_BOUNDARY = 2;
constexpr uint32_t EDGE_SEAM = 4;

uint32_t EdgeKey(uint32_t a, uint32_t b) {
    return a < b ? a << 16 | b : b << 16 | a;
}

uint64_t FaceKey(const uint16_t v[3]) {
    uint32_t a = v[0], b = v[1], c = v[2];
    if (a < b)
        std::swap(a, b);
    if (b < c)
        std::swap(b, c);
    if (a < b)
        std::swap(a, b);
    return uint64_t{a << 16 | c} | uint64_t{b << 8} << 32;
}

}  // namespace

struct CMeshReduce::State {
    bool hasUv = false;
    uint32_t vertexCount = 0;
    uint32_t triCount = 0;
    std::unique_ptr<Vertex[]> vertices;
    TArray<VertexRing> rings;
    TArray<Point> points;
    TArray<Triangle> triangles;
    TArray<Link> cornerLinks;  // vertex rings, by corner
    TArray<Link> euLinks;      // edge rings, by edge use
    TArray<uint32_t> euEdge;   // each edge use's edge

    TRecordBlock<Edge> edges;
    uint32_t edgeFree = NONE;
    uint32_t edgesMade = 0;     // the next Edge::made
    bool edgeReused = false;    // a released record was taken again: indices no longer
                                // follow the order the edges were made in
    // While a vertex moves onto s: the edges at s by their other end (one may be listed
    // twice, and a listed edge may since have gone).
    struct Around {
        uint32_t vertex;
        uint32_t edge;
    };
    TArray<Around> around;
    // A binary min-heap of edges by priority; equal priorities never pass each other on
    // the way up, and a new priority takes the edge out and puts it back in.
    TArray<QueueEntry> queue;
    uint32_t queued = 0;
    TArray<uint32_t> queuePlace;  // each edge's place in the queue, NONE when not queued

    // Shared groups: each group's first member and count in groupMembers.
    TArray<uint32_t> groupStart;
    TArray<uint32_t> groupCount;
    TArray<uint32_t> groupMembers;

    // Visit stamps and scratch, per instance so that reductions may run side by side.
    uint32_t stamp = 0;
    TArray<uint32_t> gathered;
    TArray<uint32_t> cluster;
    uint32_t collapses = 0;

    uint32_t NextStamp() { return ++stamp; }

    uint32_t EuStart(uint32_t eu) const { return triangles.Ptr()[eu / 3].v[eu % 3]; }
    uint32_t EuEnd(uint32_t eu) const { return triangles.Ptr()[eu / 3].v[(eu % 3 + 1) % 3]; }

    // Members of v's group, or v alone.
    const uint32_t* Members(const uint32_t& v, uint32_t* count) const {
        uint32_t g = rings.Ptr()[v].group;
        if (g == NONE) {
            *count = 1;
            return &v;
        }
        *count = groupCount[g];
        return groupMembers.Ptr() + groupStart[g];
    }

    // The live edge between a and b, or NONE (not while a vertex moves). Every live edge has
    // a use whose triangle names both ends, and a's ring holds a's corner of that triangle,
    // next to the use.
    uint32_t FindEdge(uint32_t a, uint32_t b) const {
        const uint32_t head = rings.Ptr()[a].useHead;
        if (head == NONE)
            return NONE;
        const Link* links = cornerLinks.Ptr();
        const uint32_t* useEdge = euEdge.Ptr();
        uint32_t c = head;
        do {
            const uint32_t t = c / 3;
            const uint32_t k = c - 3 * t;
            const uint16_t* v = triangles.Ptr()[t].v;
            const uint32_t out = c;                               // a -> next
            const uint32_t in = 3 * t + (k == 0 ? 2 : k - 1);     // previous -> a
            if (v[k == 2 ? 0 : k + 1] == b && useEdge[out] != NONE)
                return useEdge[out];
            if (v[k == 0 ? 2 : k - 1] == b && useEdge[in] != NONE)
                return useEdge[in];
            c = links[c].next;
        } while (c != head);
        return NONE;
    }

    uint32_t GetEdge(uint32_t a, uint32_t b) {
        uint32_t found = FindEdge(a, b);
        if (found != NONE)
            return found;
        return NewEdge(EdgeKey(a, b));
    }

    // The edge from s to x while a vertex moves onto s; made when there is none.
    uint32_t EdgeAt(uint32_t s, uint32_t x) {
        const uint32_t key = EdgeKey(s, x);
        for (const Around& a : around) {
            if (a.vertex == x && edges[a.edge].live && edges[a.edge].key == key)
                return a.edge;
        }
        const uint32_t e = NewEdge(key);
        around.Append({x, e});
        return e;
    }

    uint32_t NewEdge(uint32_t key) {
        uint32_t i = edgeFree;
        if (i != NONE) {
            edgeFree = edges[i].collapseVertex;
            edgeReused = true;
        } else {
            i = edges.Take();  // records never move once built: the reserve must hold
            queuePlace.Ptr()[i] = NONE;
        }
        Edge* e = &edges[i];
        e->key = key;
        e->priority = 0;
        e->euHead = NONE;
        e->collapseVertex = NONE;
        e->flags = 0;
        e->live = true;
        e->made = edgesMade++;
        return i;
    }

    void ReleaseEdge(uint32_t i) {
        Edge* e = &edges[i];
        if (queuePlace.Ptr()[i] != NONE)
            QueueRemoveAt(queuePlace.Ptr()[i]);
        e->live = false;
        e->collapseVertex = edgeFree;
        edgeFree = i;
    }

    void LinkEu(uint32_t eu, uint32_t edge) {
        euEdge.Ptr()[eu] = edge;
        RingAdd(euLinks.Ptr(), &edges[edge].euHead, eu);
    }

    // Takes an edge use off its edge; the edge goes when its last use does.
    void UnlinkEu(uint32_t eu) {
        uint32_t edge = euEdge.Ptr()[eu];
        RingRemove(euLinks.Ptr(), &edges[edge].euHead, eu);
        euEdge.Ptr()[eu] = NONE;
        if (edges[edge].euHead == NONE)
            ReleaseEdge(edge);
    }

    const Coord3f& Pos(uint32_t v) const { return points.Ptr()[v].pos; }
    const Coord2f& Uv(uint32_t v) const { return points.Ptr()[v].uv; }

    static Coord3f Cross(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2) {
        return MathVec3Cross(MathVec3Sub(p1, p0), MathVec3Sub(p2, p0));
    }

    Coord3f TriangleCross(const uint16_t v[3]) const { return Cross(Pos(v[0]), Pos(v[1]), Pos(v[2])); }

    // Unit normal by the table reciprocal root; a degenerate triangle's is zero.
    static Coord3f UnitNormal(const Coord3f& cross) {
        return MathVec3Scale(cross, MathFastRecipSqrt(MathVec3Dot(cross, cross)));
    }

    // Absolute area of the triangle of first texture pairs.
    static float TexArea(const Coord2f& a, const Coord2f& b, const Coord2f& c) {
        float cross = (c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x);
        return 0.5f * std::fabs(cross);
    }

    float TexArea(const uint16_t v[3]) const { return hasUv ? TexArea(Uv(v[0]), Uv(v[1]), Uv(v[2])) : 0.0f; }

    void Refresh(Triangle* t) const {
        t->cross = TriangleCross(t->v);
        t->length = Root(MathVec3Dot(t->cross, t->cross));
        t->texArea = TexArea(t->v);
    }

    // Whether moving v onto s keeps every triangle around v unflipped, not newly
    // degenerate, and keeps 60% of the texture area.
    bool CheckMove(uint32_t v, uint32_t s) {
        const uint32_t head = rings.Ptr()[v].useHead;
        if (head == NONE)
            return true;
        const uint32_t visit = NextStamp();
        const Point* pts = points.Ptr();
        const Link* links = cornerLinks.Ptr();
        Triangle* tris = triangles.Ptr();
        const Point& target = pts[s];
        float sumLength = 0.0f;
        float texBefore = 0.0f;
        float texAfter = 0.0f;
        uint32_t c = head;
        do {
            const uint32_t ti = c / 3;
            const uint32_t corner = c - 3 * ti;
            Triangle& t = tris[ti];
            // The ring is a chain through the triangles: ask for the next one early.
            __builtin_prefetch(&tris[links[c].next / 3]);
            __builtin_prefetch(&links[links[c].next]);
            const uint32_t next = t.v[corner == 2 ? 0 : corner + 1];
            const uint32_t prev = t.v[corner == 0 ? 2 : corner - 1];
            // A triangle is looked at once: only one that names v twice can come again. Such a
            // triangle names s twice after the move, so it only adds to the sums.
            const bool twice = next == v || prev == v;
            c = links[c].next;
            if (twice && t.stamp == visit)
                continue;
            sumLength += t.length;
            texBefore += t.texArea;
            if (twice) {
                t.stamp = visit;
                continue;
            }
            if (next == s || prev == s || next == prev)
                continue;  // degenerate after the move
            // The corners after the move.
            const Point* p0 = corner == 0 ? &target : &pts[t.v[0]];
            const Point* p1 = corner == 1 ? &target : &pts[t.v[1]];
            const Point* p2 = corner == 2 ? &target : &pts[t.v[2]];
            const Coord3f after = Cross(p0->pos, p1->pos, p2->pos);
            // The table root of 1e-4 or more is at least 0.01: no root is needed there.
            const float squared = MathVec3Dot(after, after);
            if (!(squared >= 1e-4f) && Root(squared) < 0.001f && sumLength >= 0.001f)
                return false;
            if (MathVec3Dot(t.cross, after) < 0.001f)
                return false;
            if (hasUv)
                texAfter += TexArea(p0->uv, p1->uv, p2->uv);
        } while (c != head);
        return !(texAfter < 0.6f * texBefore);
    }

    float Spread(const Coord2f& uv, const UvMoments& m) const {
        float e = m.w * (uv.x * uv.x + uv.y * uv.y) - 2.0f * (uv.x * m.wu + uv.y * m.wv) + m.wuu;
        return Root(m.w * Root(e / m.w) * 1.4142135f / 6.2831855f);
    }

    // Sets the edge's cost and collapse direction (its queue place follows).
    void ComputeCost(uint32_t edgeIndex) {
        Edge* edge = &edges[edgeIndex];
        uint32_t eu = edge->euHead;
        uint32_t a = EuStart(eu);
        uint32_t b = EuEnd(eu);
        const Point& pa = points.Ptr()[a];
        const Point& pb = points.Ptr()[b];
        Vertex sum;
        VertexSum(&sum, vertices[a], vertices[b]);
        const Quadric& q = sum.quadric;
        float w = q.weight;
        float eA = pa.pinned ? INF : Root(std::fabs(QuadricEval(q, pb.pos)) / w) * w;
        float eB = pb.pinned ? INF : Root(std::fabs(QuadricEval(q, pa.pos)) / w) * w;
        float tA = 0.0f;
        float tB = 0.0f;
        float mw = 0.0f;
        if (hasUv) {
            const UvMoments& m = sum.moments;
            mw = m.w;
            if (mw > 0.0f) {
                tA = Spread(pb.uv, m) * mw;
                tB = Spread(pa.uv, m) * mw;
            }
        }
        float cA = (tA + eA) / (mw + w);
        float cB = (tB + eB) / (mw + w);
        float cost;
        uint32_t moving, staying;
        if (cB > cA) {
            cost = cA;
            moving = a;
            staying = b;
        } else {
            cost = cB;
            moving = b;
            staying = a;
        }
        edge->collapseVertex = moving;
        cost = CanonicalCost(cost);
        // Four times zero is zero: the check cannot change such a cost.
        if (cost != INF && cost != 0.0f && moving != staying) {
            bool fails = !CheckMove(moving, staying);
            if (points.Ptr()[moving].grouped) {
                uint32_t n;
                const uint32_t* members = Members(moving, &n);
                for (uint32_t i = 0; i < n && !fails; ++i)
                    fails = members[i] != moving && !CheckMove(members[i], staying);
            }
            if (fails)
                cost = CanonicalCost(4.0f * cost);
        }
        SetCost(edgeIndex, cost);
    }

    // A new priority: a queued edge leaves the queue and joins it again.
    void SetCost(uint32_t edgeIndex, float cost) {
        Edge* edge = &edges[edgeIndex];
        const uint32_t priority = std::bit_cast<uint32_t>(cost);
        if (edge->priority == priority)
            return;
        const uint32_t place = queuePlace.Ptr()[edgeIndex];
        if (place == NONE) {
            edge->priority = priority;
            return;
        }
        QueueRemoveAt(place);
        edge->priority = priority;
        QueueAdd(edgeIndex);
    }

    void Enqueue(uint32_t edgeIndex) {
        if (queuePlace.Ptr()[edgeIndex] == NONE)
            QueueAdd(edgeIndex);
    }

    void QueuePlace(uint32_t at, QueueEntry entry) {
        queue.Ptr()[at] = entry;
        queuePlace.Ptr()[entry.edge] = at;
    }

    // Moves parents down while priority is strictly below theirs; returns the free place.
    uint32_t SiftUp(uint32_t at, uint32_t priority) {
        const QueueEntry* heap = queue.Ptr();
        while (at) {
            const uint32_t parent = (at - 1) / 2;
            if (!(priority < heap[parent].priority))
                break;
            QueuePlace(at, heap[parent]);
            at = parent;
        }
        return at;
    }

    void QueueAdd(uint32_t edgeIndex) {
        const QueueEntry entry = {edges[edgeIndex].priority, edgeIndex};
        QueuePlace(SiftUp(queued++, entry.priority), entry);
    }

    // The last entry fills the place: up if it is earlier than the parent, else down past
    // every child that is not later than it.
    void QueueRemoveAt(uint32_t index) {
        const QueueEntry* heap = queue.Ptr();
        queuePlace.Ptr()[heap[index].edge] = NONE;
        const uint32_t count = --queued;
        const QueueEntry last = heap[count];
        if (index == count)
            return;
        uint32_t at = SiftUp(index, last.priority);
        if (at == index) {
            for (;;) {
                uint32_t child = 2 * at + 1;
                if (child >= count)
                    break;
                if (child + 1 < count && heap[child + 1].priority < heap[child].priority)
                    ++child;
                if (last.priority < heap[child].priority)
                    break;
                QueuePlace(at, heap[child]);
                at = child;
            }
        }
        QueuePlace(at, last);
    }

    // Live edges, oldest first: fn(edge index) for each; fn may not add or release edges
    // nor use the gathering scratch.
    template <class Fn>
    void ForEachEdge(Fn fn) {
        const Edge* records = edges.get();
        const uint32_t used = edges.Used();
        if (!edgeReused) {
            for (uint32_t i = 0; i < used; ++i) {
                if (records[i].live)
                    fn(i);
            }
            return;
        }
        gathered.Grow(0, 0);
        for (uint32_t i = 0; i < used; ++i) {
            if (records[i].live)
                gathered.Append(i);
        }
        std::sort(gathered.begin(), gathered.end(),
                  [records](uint32_t x, uint32_t y) { return records[x].made < records[y].made; });
        for (uint32_t i : gathered)
            fn(i);
    }

    void RemoveTriangle(uint32_t t) {
        Triangle& tri = triangles.Ptr()[t];
        for (uint32_t k = 0; k < 3; ++k) {
            UnlinkEu(3 * t + k);
            RingRemove(cornerLinks.Ptr(), &rings.Ptr()[tri.v[k]].useHead, 3 * t + k);
        }
        tri.live = false;
    }

    // Removes every triangle on the edge (the edge itself goes with the last).
    void CollapseTriangles(uint32_t edgeIndex) {
        while (edges[edgeIndex].live && edges[edgeIndex].euHead != NONE)
            RemoveTriangle(edges[edgeIndex].euHead / 3);
    }

    // Moves one edge use, one of whose ends has just become s, to the edge its ends name.
    void RekeyEu(uint32_t eu, uint32_t s) {
        const uint32_t start = EuStart(eu);
        uint32_t now = EdgeAt(s, start == s ? EuEnd(eu) : start);
        uint32_t old = euEdge.Ptr()[eu];
        if (now == old)
            return;
        edges[now].flags |= edges[old].flags;
        UnlinkEu(eu);
        LinkEu(eu, now);
    }

    void MoveVertex(uint32_t v, uint32_t s) {
        if (v == s)
            return;
        // The edges at s before the move: every one has a use in a triangle at s.
        around.Grow(0, 0);
        const uint32_t sHead = rings.Ptr()[s].useHead;
        if (sHead != NONE) {
            uint32_t c = sHead;
            do {
                const uint32_t t = c / 3;
                const uint32_t k = c % 3;
                const uint16_t* tv = triangles.Ptr()[t].v;
                around.Append({tv[k == 2 ? 0 : k + 1], euEdge.Ptr()[c]});
                around.Append({tv[k == 0 ? 2 : k - 1], euEdge.Ptr()[3 * t + (k + 2) % 3]});
                c = cornerLinks.Ptr()[c].next;
            } while (c != sHead);
        }
        Vertex& from = vertices[v];
        uint32_t* fromHead = &rings.Ptr()[v].useHead;
        while (*fromHead != NONE) {
            uint32_t c = *fromHead;
            uint32_t t = c / 3;
            uint32_t k = c % 3;
            RingRemove(cornerLinks.Ptr(), fromHead, c);
            RingAdd(cornerLinks.Ptr(), &rings.Ptr()[s].useHead, c);
            Triangle& tri = triangles.Ptr()[t];
            tri.v[k] = static_cast<uint16_t>(s);
            Refresh(&tri);
            RekeyEu(3 * t + k, s);
            RekeyEu(3 * t + (k + 2) % 3, s);
        }
        VertexSum(&vertices[s], vertices[s], from);

        // Every edge around s costs anew.
        uint32_t visit = NextStamp();
        gathered.Grow(0, 0);
        uint32_t head = rings.Ptr()[s].useHead;
        if (head != NONE) {
            uint32_t c = head;
            do {
                uint32_t t = c / 3;
                // Costing reads both ends' records and walks the moving end's ring: the far
                // ends are asked for here, so that their loads overlap.
                const uint16_t* tv = triangles.Ptr()[t].v;
                for (uint32_t k = 0; k < 3; ++k) {
                    __builtin_prefetch(&vertices[tv[k]]);
                    __builtin_prefetch(&points.Ptr()[tv[k]]);
                    __builtin_prefetch(&rings.Ptr()[tv[k]]);
                }
                for (uint32_t eu : {c, 3 * t + (c % 3 + 2) % 3}) {
                    Edge* e = &edges[euEdge.Ptr()[eu]];
                    if (e->stamp != visit) {
                        e->stamp = visit;
                        gathered.Append(euEdge.Ptr()[eu]);
                    }
                }
                c = cornerLinks.Ptr()[c].next;
            } while (c != head);
        }
        for (uint32_t e : gathered) {
            ComputeCost(e);
            Enqueue(e);
        }
    }

    // Collapses the popped edge with its cluster; false when it went back to the queue.
    bool Collapse(uint32_t poppedIndex) {
        Edge* popped = &edges[poppedIndex];
        uint32_t eu = popped->euHead;
        uint32_t a = EuStart(eu);
        uint32_t b = EuEnd(eu);
        uint32_t moving = popped->collapseVertex;
        ASSERTMSG(moving == a || moving == b,
                  "(edge->collapseVertex == edge->euPtr->vuPtr[0]->vPtr) || "
                  "(edge->collapseVertex == edge->euPtr->vuPtr[1]->vPtr)");
        uint32_t staying = moving == a ? b : a;
        ASSERTMSG(!rings.Ptr()[moving].locked, "!v0->locked");

        uint32_t nA, nB;
        const uint32_t* membersA = Members(a, &nA);
        const uint32_t* membersB = Members(b, &nB);
        cluster.Grow(0, 0);
        float highest = popped->Cost();
        // Found by key, each edge once (both ends may lie in one group).
        uint32_t visit = NextStamp();
        for (uint32_t i = 0; i < nA; ++i) {
            for (uint32_t j = 0; j < nB; ++j) {
                uint32_t found = FindEdge(membersA[i], membersB[j]);
                if (found == NONE)
                    continue;
                Edge* e = &edges[found];
                if (e->stamp == visit)
                    continue;
                e->stamp = visit;
                e->collapseVertex = moving == a ? membersA[i] : membersB[j];
                cluster.Append(found);
                if (found != poppedIndex && e->Cost() > highest)
                    highest = e->Cost();
            }
        }
        if (highest > popped->Cost()) {
            SetCost(poppedIndex, highest);
            Enqueue(poppedIndex);
            return false;
        }
        for (uint32_t e : cluster)
            CollapseTriangles(e);

        uint32_t nMoving, nStaying;
        const uint32_t* movers = Members(moving, &nMoving);
        const uint32_t* targets = Members(staying, &nStaying);
        for (uint32_t i = 0; i < nMoving; ++i) {
            uint32_t m = movers[i];
            uint32_t best = staying;
            if (hasUv) {
                Coord2f d = {Uv(best).x - Uv(m).x, Uv(best).y - Uv(m).y};
                float bestDist = d.x * d.x + d.y * d.y;
                for (uint32_t j = 0; j < nStaying; ++j) {
                    uint32_t cand = targets[j];
                    Coord2f e = {Uv(cand).x - Uv(m).x, Uv(cand).y - Uv(m).y};
                    float dist = e.x * e.x + e.y * e.y;
                    if (dist < bestDist) {
                        bestDist = dist;
                        best = cand;
                    }
                }
            }
            ASSERTMSG(!rings.Ptr()[m].locked || m == best, "!v0->locked");
            MoveVertex(m, best);
        }
        return true;
    }

    void Reduce(bool toError, float maxError, uint32_t steps) {
        ForEachEdge([this](uint32_t e) {
            ComputeCost(e);
            Enqueue(e);
        });
        while (queued) {
            const uint32_t top = queue.Ptr()[0].edge;
            const float cost = edges[top].Cost();
            if (toError ? !(cost < maxError) : collapses >= steps)
                break;
            QueueRemoveAt(0);
            if (cost == INF)
                break;
            if (Collapse(top))
                ++collapses;
        }
    }
};

CMeshReduce::CMeshReduce() = default;

CMeshReduce::~CMeshReduce() {
    Clear();
}

void CMeshReduce::Setup(uint32_t fvf, uint32_t vertexCount, const void* vertexData, uint32_t indexCount,
                        const uint16_t* indices, const MeshAdjacency& adjacency, float boundaryWeight,
                        float seamWeight) {
    ASSERT(!m_state);
    uint32_t vertexSize = GrFvfGetVertexSize(fvf);
    ASSERT(vertexSize >= sizeof(Coord3f));
    ASSERT(indexCount % 3 == 0);
    ASSERTMSG(vertexCount && vertexData, "vertexCount && vertex");
    ASSERTMSG(indexCount && indices, "indexCount && index");
    ASSERT(vertexCount <= 0x10000);
    ASSERT(adjacency.exact.Count() == indexCount && adjacency.welded.Count() == indexCount);

    m_state = new State;
    State& s = *m_state;
    s.hasUv = (fvf & GR_FVF_TEXCOORD0) != 0;
    uint32_t uvOffset = GrFvfGetVertexSize(fvf & 0xFF);
    s.vertexCount = vertexCount;
    s.triCount = indexCount / 3;

    // Everything is reserved here; reducing recycles records through the free lists.
    s.vertices.reset(new Vertex[vertexCount]);  // each is cleared below
    s.rings.Grow(vertexCount, vertexCount);
    s.points.Grow(vertexCount, vertexCount);
    s.triangles.Grow(s.triCount, s.triCount);
    s.cornerLinks.Grow(indexCount, indexCount);
    s.euLinks.Grow(indexCount, indexCount);
    s.euEdge.Grow(indexCount, indexCount);
    std::memset(s.euEdge.Ptr(), 0xFF, sizeof(uint32_t) * size_t{indexCount});  // no use is linked yet
    // A live edge holds at least one edge use; one more is held while a use changes edge.
    const uint32_t edgeCapacity = indexCount + 1;
    s.edges.Reserve(edgeCapacity);
    s.queue.Grow(edgeCapacity, edgeCapacity);
    s.queuePlace.Grow(edgeCapacity, edgeCapacity);
    s.gathered.Grow(edgeCapacity, 0);
    s.cluster.Grow(edgeCapacity, 0);
    s.around.Grow(2 * indexCount + 2, 0);

    for (uint32_t v = 0; v < vertexCount; ++v) {
        Vertex& vx = s.vertices[v];
        std::memset(&vx, 0, sizeof(vx));
        Point& point = s.points[v];
        point.pos = PositionAt(vertexData, vertexSize, v);
        point.uv = {0.0f, 0.0f};
        point.pinned = false;
        point.grouped = false;
        if (s.hasUv)
            std::memcpy(&point.uv, static_cast<const uint8_t*>(vertexData) + size_t{vertexSize} * v + uvOffset,
                        sizeof(point.uv));
        s.rings[v] = {NONE, NONE, false};
    }

    const TArray<uint16_t>& runs = adjacency.sharedGroups;
    s.groupMembers.Grow(runs.Count(), 0);
    for (uint32_t at = 0; at < runs.Count();) {
        uint32_t n = runs[at++];
        ASSERT(n >= 2 && at + n <= runs.Count());
        uint32_t g = s.groupStart.Count();
        s.groupStart.Append(s.groupMembers.Count());
        s.groupCount.Append(n);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t member = runs[at++];
            ASSERT(member < vertexCount);
            ASSERTMSG(s.rings[member].group == NONE, "v0->shared == NULL");
            s.rings[member].group = g;
            s.points[member].grouped = true;
            s.groupMembers.Append(member);
        }
    }

    for (uint32_t t = 0; t < s.triCount; ++t) {
        Triangle& tri = s.triangles[t];
        for (uint32_t k = 0; k < 3; ++k) {
            tri.v[k] = indices[3 * t + k];
            ASSERTMSG(tri.v[k] < vertexCount, "index < vertexCount");
        }
        tri.stamp = 0;
        tri.live = true;
        for (uint32_t k = 0; k < 3; ++k) {
            // An earlier side of this triangle with the same ends (a degenerate triangle)
            // is not reached through the rings yet.
            uint32_t e = NONE;
            for (uint32_t j = 0; j < k && e == NONE; ++j) {
                if (EdgeKey(tri.v[j], tri.v[j + 1]) == EdgeKey(tri.v[k], tri.v[(k + 1) % 3]))
                    e = s.euEdge[3 * t + j];
            }
            if (e == NONE)
                e = s.GetEdge(tri.v[k], tri.v[(k + 1) % 3]);
            int32_t welded = adjacency.welded[3 * t + k];
            if (welded == -1)
                s.edges[e].flags |= EDGE_BOUNDARY;
            if (adjacency.exact[3 * t + k] != welded)
                s.edges[e].flags |= EDGE_SEAM;
            s.LinkEu(3 * t + k, e);
            RingAdd(s.cornerLinks.Ptr(), &s.rings[tri.v[k]].useHead, 3 * t + k);
        }

        s.Refresh(&tri);
        const Coord3f& cross = tri.cross;
        Coord3f n = State::UnitNormal(cross);
        float area = 0.5f * std::sqrt(MathVec3Dot(cross, cross));
        Quadric plane = PlaneQuadric(n, -MathVec3Dot(n, s.Pos(tri.v[0])), area);
        for (uint32_t k = 0; k < 3; ++k)
            QuadricAdd(&s.vertices[tri.v[k]].quadric, plane);
    }

    if (s.hasUv) {
        for (uint32_t i = 0; i < vertexCount; ++i) {
            Vertex& v = s.vertices[i];
            const Coord2f& uv = s.Uv(i);
            float w = v.quadric.weight;
            v.moments = {w, w * uv.x, w * uv.y, w * (uv.x * uv.x + uv.y * uv.y)};
        }
    }

    // Planes through boundary and seam edges, upright on their triangles, hold them in place.
    s.ForEachEdge([&s, boundaryWeight, seamWeight](uint32_t edgeIndex) {
        const Edge* e = &s.edges[edgeIndex];
        if (!(e->flags & (EDGE_BOUNDARY | EDGE_SEAM)))
            return;
        float scale = ((e->flags & EDGE_BOUNDARY) ? boundaryWeight : 0.0f) +
                      ((e->flags & EDGE_SEAM) ? seamWeight : 0.0f);
        uint32_t head = e->euHead;
        uint32_t eu = head;
        do {
            const Triangle& tri = s.triangles[eu / 3];
            Coord3f cross = s.TriangleCross(tri.v);
            Coord3f n = State::UnitNormal(cross);
            const Coord3f& start = s.Pos(s.EuStart(eu));
            Coord3f along = MathVec3Sub(s.Pos(s.EuEnd(eu)), start);
            Coord3f normal;
            MathVec3Normalize(&normal, MathVec3Cross(n, along));
            float area = 0.5f * std::sqrt(MathVec3Dot(cross, cross));
            Quadric plane = PlaneQuadric(normal, -MathVec3Dot(normal, start), area);
            for (float& slot : plane.q)
                slot *= scale;
            QuadricAdd(&s.vertices[s.EuStart(eu)].quadric, plane);
            QuadricAdd(&s.vertices[s.EuEnd(eu)].quadric, plane);
            eu = s.euLinks[eu].next;
        } while (eu != head);
    });

    for (uint32_t g = 0; g < s.groupStart.Count(); ++g) {
        const uint32_t* members = s.groupMembers.Ptr() + s.groupStart[g];
        Quadric q = {};
        UvMoments m = {};
        for (uint32_t i = 0; i < s.groupCount[g]; ++i) {
            QuadricAdd(&q, s.vertices[members[i]].quadric);
            MomentsAdd(&m, s.vertices[members[i]].moments);
        }
        for (uint32_t i = 0; i < s.groupCount[g]; ++i) {
            s.vertices[members[i]].quadric = q;
            s.vertices[members[i]].moments = m;
        }
    }
}

void CMeshReduce::Lock(uint32_t lockedCount, const uint16_t* lockedIndices) {
    State& s = *m_state;
    for (uint32_t i = 0; i < lockedCount; ++i) {
        ASSERTMSG(lockedIndices[i] < s.vertexCount, "index < vertexCount");
        s.rings[lockedIndices[i]].locked = true;
    }
    // A group moves as one, so a locked member holds the whole group.
    for (uint32_t i = 0; i < s.vertexCount; ++i) {
        const VertexRing& ring = s.rings[i];
        bool pinned = ring.locked;
        if (ring.group != NONE && !pinned) {
            const uint32_t* members = s.groupMembers.Ptr() + s.groupStart[ring.group];
            for (uint32_t m = 0; m < s.groupCount[ring.group]; ++m)
                pinned = pinned || s.rings[members[m]].locked;
        }
        s.points[i].pinned = pinned;
    }
}

void CMeshReduce::ReduceToError(float maxError) {
    m_state->Reduce(true, maxError, 0);
}

void CMeshReduce::ReduceBySteps(uint32_t steps) {
    m_state->Reduce(false, 0.0f, steps);
}

void CMeshReduce::Write(TArray<uint16_t>* out) const {
    const State& s = *m_state;
    for (const Triangle& t : s.triangles) {
        if (!t.live)
            continue;
        uint16_t* at = out->AllocTail(3);
        for (int k = 0; k < 3; ++k)
            at[k] = static_cast<uint16_t>(t.v[k]);
    }
}

void CMeshReduce::Clear() {
    if (!m_state)
        return;
    delete m_state;
    m_state = nullptr;
}

uint32_t CMeshReduce::FaceCount() const {
    // Distinct vertex triples among the live triangles.
    TArray<uint64_t> keys;
    keys.Grow(m_state->triCount, 0);
    for (const Triangle& t : m_state->triangles) {
        if (t.live)
            keys.Append(FaceKey(t.v));
    }
    std::sort(keys.begin(), keys.end());
    return static_cast<uint32_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

uint32_t CMeshReduce::EdgeCountWithFlags(uint32_t flags) const {
    uint32_t n = 0;
    const Edge* records = m_state->edges.get();
    for (uint32_t e = 0; e < m_state->edges.Used(); ++e)
        n += records[e].live && (records[e].flags & flags) == flags;
    return n;
}

float CMeshReduce::EdgePriority(uint16_t a, uint16_t b) {
    uint32_t e = m_state->FindEdge(a, b);
    if (e == NONE)
        return -1.0f;
    m_state->ComputeCost(e);
    return m_state->edges[e].Cost();
}

uint32_t CMeshReduce::CollapseCount() const {
    return m_state->collapses;
}

void MeshReduceToError(uint32_t fvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                       const uint16_t* indices, uint32_t lockedCount, const uint16_t* lockedIndices,
                       const MeshAdjacency& adjacency, float maxError, float boundaryWeight,
                       float seamWeight, TArray<uint16_t>* out) {
    CMeshReduce reduce;
    reduce.Setup(fvf, vertexCount, vertices, indexCount, indices, adjacency, boundaryWeight, seamWeight);
    reduce.Lock(lockedCount, lockedIndices);
    reduce.ReduceToError(maxError);
    reduce.Write(out);
}

void MeshReduceByCount(uint32_t fvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                       const uint16_t* indices, uint32_t lockedCount, const uint16_t* lockedIndices,
                       const MeshAdjacency& adjacency, uint32_t targetTriangles, float boundaryWeight,
                       float seamWeight, TArray<uint16_t>* out) {
    ASSERT(targetTriangles <= indexCount / 3);
    CMeshReduce reduce;
    reduce.Setup(fvf, vertexCount, vertices, indexCount, indices, adjacency, boundaryWeight, seamWeight);
    reduce.Lock(lockedCount, lockedIndices);
    reduce.ReduceBySteps((indexCount / 3 - targetTriangles) >> 1);
    reduce.Write(out);
}
