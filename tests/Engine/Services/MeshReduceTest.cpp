#include "Engine/Services/MeshReduce.h"

#include "Base/Rtl/Crc.h"
#include "Engine/Gr/GrFvf.h"
#include "Support/Fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace MeshReduceTest_cpp {

namespace {

// Position and one texture pair.
struct Vtx {
    float x, y, z, u, v;
};
constexpr uint32_t FVF_UV = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);
constexpr uint32_t FVF_PLAIN = GR_FVF_POSITION;

struct Mesh {
    std::vector<Vtx> vertices;
    std::vector<uint16_t> indices;

    uint32_t IndexCount() const { return static_cast<uint32_t>(indices.size()); }
    uint32_t VertexCount() const { return static_cast<uint32_t>(vertices.size()); }
    // Positions only, for the plain format.
    std::vector<float> Positions() const {
        std::vector<float> p;
        for (const Vtx& v : vertices)
            p.insert(p.end(), {v.x, v.y, v.z});
        return p;
    }
};

MeshAdjacency Adjacency(const Mesh& mesh, bool* doubled = nullptr) {
    MeshAdjacency adjacency;
    bool result = MeshReduceBuildAdjacency(sizeof(Vtx), mesh.VertexCount(), mesh.vertices.data(), mesh.IndexCount(),
                                           mesh.indices.data(), MESH_REDUCE_WELD_TOLERANCE, &adjacency);
    if (doubled)
        *doubled = result;
    return adjacency;
}

std::vector<uint16_t> ToVector(const TArray<uint16_t>& a) {
    return std::vector<uint16_t>(a.begin(), a.end());
}

// A cube of 8 shared corners and 12 outward triangles.
Mesh Cube() {
    Mesh m;
    for (int i = 0; i < 8; ++i)
        m.vertices.push_back({float(i & 1), float(i >> 1 & 1), float(i >> 2 & 1), 0, 0});
    m.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return m;
}

// An n x n quad grid over [0, n] on z = height(x, y), its texture spanning [0, 1]. With a
// seam, the column x = seam is split: the left copies keep u, the right copies take u + 0.2
// and every vertex right of the seam shifts by 0.2 as well (two texture islands).
Mesh Grid(int n, int seam = -1, float (*height)(float, float) = nullptr) {
    Mesh m;
    std::vector<int> index((n + 1) * (n + 1)), right((n + 1) * (n + 1), -1);
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) {
            float z = height ? height(float(x), float(y)) : 0.0f;
            float u = float(x) / float(n) + (seam >= 0 && x > seam ? 0.2f : 0.0f);
            index[y * (n + 1) + x] = static_cast<int>(m.vertices.size());
            m.vertices.push_back({float(x), float(y), z, u, float(y) / float(n)});
            if (x == seam) {
                right[y * (n + 1) + x] = static_cast<int>(m.vertices.size());
                m.vertices.push_back({float(x), float(y), z, u + 0.2f, float(y) / float(n)});
            }
        }
    }
    auto at = [&](int x, int y, int quadX) {
        int i = y * (n + 1) + x;
        return static_cast<uint16_t>(x == seam && quadX >= seam ? right[i] : index[i]);
    };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            uint16_t a = at(x, y, x), b = at(x + 1, y, x), c = at(x, y + 1, x), d = at(x + 1, y + 1, x);
            m.indices.insert(m.indices.end(), {a, b, c, b, d, c});
        }
    }
    return m;
}

float Wave(float x, float y) {
    return 0.3f * std::sin(x * 0.7f) * std::cos(y * 0.5f);
}

}  // namespace

TEST(MeshReduceAdjacency, WeldProbeCoversItsOwnCellAndTheTwoAbove) {
    // Cells are 10 x tolerance = 1 unit of x + y + z wide.
    struct Case {
        float first, second;
        bool welded;
    } cases[] = {
        {1.02f, 0.98f, true},   // the earlier vertex lies one cell above: found
        {0.98f, 1.02f, false},  // one cell below: not probed
        {0.50f, 0.55f, true},   // same cell
        {0.50f, 0.65f, false},  // same cell, beyond the tolerance
        {2.50f, 2.60f, true},   // distance exactly the tolerance counts (0.1 squared, inclusive)
    };
    for (const Case& c : cases) {
        Mesh m;
        m.vertices = {{c.first, 0, 0, 0, 0}, {c.second, 0, 0, 0, 0}, {5, 5, 0, 0, 0}};
        m.indices = {0, 1, 2};
        MeshAdjacency a = Adjacency(m);
        std::vector<uint16_t> expected;
        if (c.welded)
            expected = {2, 1, 0};  // count, then the last joined first
        EXPECT_EQ(ToVector(a.sharedGroups), expected) << c.first << " " << c.second;
    }
}

// A vertex near two representatives that are apart joins the one filed under the lower
// key, and between two under one key the older one, however near either one lies.
TEST(MeshReduceAdjacency, AVertexJoinsTheFirstRepresentativeByKeyThenAge) {
    struct Case {
        const char* name;
        float older[2], younger[2], joining[2];  // x, y
        std::vector<uint16_t> groups;
    } cases[] = {
        {"the younger under the lower key wins", {0.79f, 0.22f}, {0.85f, 0.08f}, {0.81f, 0.15f}, {2, 2, 1}},
        {"under one key the older wins", {0.50f, 0}, {0.36f, 0}, {0.43f, 0}, {2, 2, 0}},
    };
    for (const Case& c : cases) {
        Mesh m;
        m.vertices = {{c.older[0], c.older[1], 0, 0, 0},
                      {c.younger[0], c.younger[1], 0, 0, 0},
                      {c.joining[0], c.joining[1], 0, 0, 0}};
        m.indices = {0, 1, 2};
        EXPECT_EQ(ToVector(Adjacency(m).sharedGroups), c.groups) << c.name;
    }
}

// The weld looks only at the grid cells its tolerance reaches (cells are twice the
// tolerance wide): neighbours across a cell boundary, on every axis and below zero, still
// weld, and one just beyond the tolerance does not.
TEST(MeshReduceAdjacency, NeighboursWeldAcrossGridCells) {
    struct Case {
        float first, second;  // along the axis
        bool welded;
    } cases[] = {
        {0.19f, 0.21f, true},    // cell 0 and cell 1
        {0.15f, 0.25f, true},    // exactly the tolerance apart, across the boundary
        {0.21f, 0.19f, true},    // the later vertex in the lower cell
        {-0.01f, 0.05f, true},   // cells -1 and 0
        {-0.39f, -0.41f, true},  // cells -2 and -3
        {0.14f, 0.2401f, false}, // beyond the tolerance
    };
    for (int axis = 0; axis < 3; ++axis) {
        for (const Case& c : cases) {
            Mesh m;
            Vtx a = {0, 0, 0, 0, 0}, b = a;
            (&a.x)[axis] = c.first;
            (&b.x)[axis] = c.second;
            m.vertices = {a, b, {5, 5, 0, 0, 0}};
            m.indices = {0, 1, 2};
            std::vector<uint16_t> expected;
            if (c.welded)
                expected = {2, 1, 0};
            EXPECT_EQ(ToVector(Adjacency(m).sharedGroups), expected) << "axis " << axis << ": " << c.first << " " << c.second;
        }
    }
}

TEST(MeshReduceAdjacency, NeighboursBeforeAndAfterWeldingAndDoubledEdges) {
    struct Case {
        const char* name;
        std::vector<Vtx> vertices;
        std::vector<uint16_t> indices;
        std::vector<int32_t> exact, welded;
        bool doubled;
    } cases[] = {
        {"two triangles share an edge",
         {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {1, 1, 0, 0, 0}},
         {0, 1, 2, 1, 3, 2},
         {-1, 1, -1, -1, -1, 0},
         {-1, 1, -1, -1, -1, 0},
         false},
        {"split along the shared edge: welded only",
         {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 0, 0}, {0, 1, 0, 1, 0}},
         {0, 1, 2, 3, 4, 5},
         {-1, -1, -1, -1, -1, -1},
         {-1, 1, -1, -1, -1, 0},
         false},
        {"the same edge wound the same way twice",
         {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, -1, 0, 0, 0}},
         {0, 1, 2, 0, 1, 3},
         {-1, -1, -1, -1, -1, -1},
         {-1, -1, -1, -1, -1, -1},
         true},
    };
    for (const Case& c : cases) {
        Mesh m{c.vertices, c.indices};
        bool doubled = false;
        MeshAdjacency a = Adjacency(m, &doubled);
        EXPECT_EQ(std::vector<int32_t>(a.exact.begin(), a.exact.end()), c.exact) << c.name;
        EXPECT_EQ(std::vector<int32_t>(a.welded.begin(), a.welded.end()), c.welded) << c.name;
        EXPECT_EQ(doubled, c.doubled) << c.name;
    }
}

TEST(MeshReduceAdjacency, BadCallsAreFatal) {
    Mesh m = Cube();
    MeshAdjacency a;
    EXPECT_FATAL(MeshReduceBuildAdjacency(8, 8, m.vertices.data(), 36, m.indices.data(), 0.1f, &a),
                 "vertexSize >= sizeof(Coord3f)");
    EXPECT_FATAL(MeshReduceBuildAdjacency(sizeof(Vtx), 8, m.vertices.data(), 35, m.indices.data(), 0.1f, &a),
                 "indexCount % 3 == 0");
    EXPECT_FATAL(MeshReduceBuildAdjacency(sizeof(Vtx), 8, m.vertices.data(), 36, m.indices.data(), 0.1f, nullptr),
                 "result");
}

TEST(MeshReduce, EdgeFlagsMarkOpenBoundariesAndSeamsOnly) {
    struct Case {
        const char* name;
        Mesh mesh;
        uint32_t boundary, seam, groups;
    } cases[] = {
        {"closed cube", Cube(), 0, 0, 0},
        // A 2 x 2 grid: 8 outer edges. Split down the middle: the 2 seam segments on each side.
        {"open grid", Grid(2), 8, 0, 0},
        {"grid with a seam", Grid(2, 1), 8, 4, 3},
    };
    for (Case& c : cases) {
        MeshAdjacency a = Adjacency(c.mesh);
        CMeshReduce reduce;
        reduce.Setup(FVF_UV, c.mesh.VertexCount(), c.mesh.vertices.data(), c.mesh.IndexCount(), c.mesh.indices.data(),
                     a, 100, 100);
        EXPECT_EQ(reduce.EdgeCountWithFlags(2), c.boundary) << c.name;
        EXPECT_EQ(reduce.EdgeCountWithFlags(4), c.seam) << c.name;
        EXPECT_EQ(a.sharedGroups.Count(), 3 * c.groups) << c.name;
    }
}

TEST(MeshReduce, SeamPlanesMakeMovingTheSeamCostly) {
    // The seam vertex (2, 2) moving off the seam onto (1, 2), inside a flat grid.
    Mesh m = Grid(4, 2);
    auto vertexAt = [&](float x, float y, float u) {
        for (uint32_t i = 0; i < m.VertexCount(); ++i) {
            if (m.vertices[i].x == x && m.vertices[i].y == y && m.vertices[i].u <= u)
                return static_cast<uint16_t>(i);
        }
        return uint16_t{0xFFFF};
    };
    uint16_t seam = vertexAt(2, 2, 0.5f);
    uint16_t inside = vertexAt(1, 2, 0.5f);
    MeshAdjacency a = Adjacency(m);
    float cost[2];
    for (int weighted = 0; weighted < 2; ++weighted) {
        CMeshReduce reduce;
        reduce.Setup(FVF_UV, m.VertexCount(), m.vertices.data(), m.IndexCount(), m.indices.data(), a, 100,
                     weighted ? 100.0f : 0.0f);
        uint16_t locked = inside;  // only the seam vertex may move
        reduce.Lock(1, &locked);
        cost[weighted] = reduce.EdgePriority(seam, inside);
    }
    EXPECT_GT(cost[1], 10.0f * cost[0]);
}

TEST(MeshReduce, ACollapseThatLosesTextureAreaCostsFourTimesAsMuch) {
    // The centre (1, 1) of a 2 x 2 grid moving onto (2, 1). Only the texture coordinates of
    // two vertices off the edge differ, so quadrics and moments are the same: the second
    // layout loses most of its texture area in the move and pays the penalty.
    Mesh regular = Grid(2, -1, Wave);
    Mesh squashed = regular;
    squashed.vertices[6].u = 1.0f;  // onto the texture pair of (2, 1)
    squashed.vertices[6].v = 0.5f;
    squashed.vertices[7].u = 3.0f;
    squashed.vertices[7].v = 3.0f;
    float cost[2];
    for (int i = 0; i < 2; ++i) {
        const Mesh& m = i ? squashed : regular;
        CMeshReduce reduce;
        reduce.Setup(FVF_UV, m.VertexCount(), m.vertices.data(), m.IndexCount(), m.indices.data(), Adjacency(m), 100,
                     100);
        uint16_t locked = 5;
        reduce.Lock(1, &locked);
        cost[i] = reduce.EdgePriority(4, 5);
    }
    EXPECT_GT(cost[0], 0.0f);
    EXPECT_EQ(cost[1], 4.0f * cost[0]);
}

// Sides naming the same two vertices are one edge, also within one triangle that names a
// vertex twice; every edge keeps its uses, so the reduction writes what it was given.
TEST(MeshReduce, SidesWithTheSameEndsAreOneEdge) {
    struct Case {
        const char* name;
        std::vector<uint16_t> indices;
        uint32_t edges;
    } cases[] = {
        {"two triangles on one side", {0, 1, 2, 1, 3, 2}, 5},
        {"a triangle naming a vertex twice", {0, 1, 0}, 2},
        {"its sides met again by a later triangle", {0, 1, 0, 1, 0, 2}, 4},
        {"a triangle of one vertex", {3, 3, 3, 0, 1, 2}, 4},
    };
    for (const Case& c : cases) {
        Mesh m;
        m.vertices = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {1, 1, 0, 0, 0}};
        m.indices = c.indices;
        CMeshReduce reduce;
        reduce.Setup(FVF_PLAIN, m.VertexCount(), m.Positions().data(), m.IndexCount(), m.indices.data(), Adjacency(m),
                     100, 100);
        EXPECT_EQ(reduce.EdgeCountWithFlags(0), c.edges) << c.name;
        TArray<uint16_t> out;
        reduce.Write(&out);
        EXPECT_EQ(ToVector(out), m.indices) << c.name;
    }
}

TEST(MeshReduce, ByCountAtTheCurrentCountWritesTheInputBack) {
    Mesh m = Grid(3, 1);
    TArray<uint16_t> out;
    MeshReduceByCount(FVF_UV, m.VertexCount(), m.vertices.data(), m.IndexCount(), m.indices.data(), 0, nullptr,
                      Adjacency(m), m.IndexCount() / 3, 100, 100, &out);
    EXPECT_EQ(ToVector(out), m.indices);
}

TEST(MeshReduce, TrianglesOverTheSameVerticesShareAFaceButAreWrittenTwice) {
    Mesh m;
    m.vertices = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {1, 1, 0, 0, 0}};
    m.indices = {0, 1, 2, 1, 2, 0, 1, 3, 2};
    CMeshReduce reduce;
    reduce.Setup(FVF_PLAIN, m.VertexCount(), m.Positions().data(), m.IndexCount(), m.indices.data(), Adjacency(m), 100,
                 100);
    EXPECT_EQ(reduce.FaceCount(), 2u);
    TArray<uint16_t> out;
    reduce.Write(&out);
    EXPECT_EQ(ToVector(out), m.indices);
}

TEST(MeshReduce, LockedVerticesStayAndReductionStopsWhenOnlyTheyAreLeft) {
    Mesh m = Grid(4, -1, Wave);
    std::vector<uint16_t> everything(m.VertexCount());
    for (uint32_t i = 0; i < m.VertexCount(); ++i)
        everything[i] = static_cast<uint16_t>(i);
    std::vector<float> positions = m.Positions();
    MeshAdjacency a = Adjacency(m);

    // Every vertex locked: no edge can collapse, whatever the bound.
    CMeshReduce all;
    all.Setup(FVF_PLAIN, m.VertexCount(), positions.data(), m.IndexCount(), m.indices.data(), a, 100, 100);
    all.Lock(m.VertexCount(), everything.data());
    all.ReduceToError(1e30f);
    EXPECT_EQ(all.CollapseCount(), 0u);
    TArray<uint16_t> out;
    all.Write(&out);
    EXPECT_EQ(ToVector(out), m.indices);

    // The rim locked: the inside collapses away, every rim vertex is still used.
    std::vector<uint16_t> rim;
    for (uint32_t i = 0; i < m.VertexCount(); ++i) {
        const Vtx& v = m.vertices[i];
        if (v.x == 0 || v.y == 0 || v.x == 4 || v.y == 4)
            rim.push_back(static_cast<uint16_t>(i));
    }
    CMeshReduce inner;
    inner.Setup(FVF_PLAIN, m.VertexCount(), positions.data(), m.IndexCount(), m.indices.data(), a, 100, 100);
    inner.Lock(static_cast<uint32_t>(rim.size()), rim.data());
    inner.ReduceToError(1e30f);
    TArray<uint16_t> reduced;
    inner.Write(&reduced);
    std::set<uint16_t> used(reduced.begin(), reduced.end());
    for (uint16_t r : rim)
        EXPECT_TRUE(used.count(r)) << "rim vertex " << r;
    EXPECT_LT(reduced.Count(), m.IndexCount());
    // 9 inner vertices, each collapse removes one.
    EXPECT_EQ(inner.CollapseCount(), 9u);
    for (uint16_t v : used)
        EXPECT_TRUE(std::find(rim.begin(), rim.end(), v) != rim.end()) << "inner vertex " << v << " left";
}

TEST(MeshReduce, ALockedCopyHoldsItsWholeGroup) {
    // Only the left copy of each seam vertex is locked; its right copy shares the position
    // and would have to move it along, so neither moves: no fatal "!v0->locked", and the
    // copies stay or go together.
    Mesh m = Grid(4, 2, Wave);
    std::vector<uint16_t> locked;
    for (uint32_t i = 0; i + 1 < m.VertexCount(); ++i) {
        if (m.vertices[i].x == 2 && m.vertices[i + 1].x == 2)
            locked.push_back(static_cast<uint16_t>(i));
    }
    ASSERT_EQ(locked.size(), 5u);
    TArray<uint16_t> out;
    MeshReduceToError(FVF_UV, m.VertexCount(), m.vertices.data(), m.IndexCount(), m.indices.data(),
                      static_cast<uint32_t>(locked.size()), locked.data(), Adjacency(m), 1e30f, 100, 100, &out);
    std::set<uint16_t> used(out.begin(), out.end());
    EXPECT_LT(out.Count(), m.IndexCount());
    for (uint16_t v : locked)
        EXPECT_EQ(used.count(v), used.count(v + 1)) << "seam copies " << v;
    EXPECT_TRUE(used.count(locked[2]));  // the middle one keeps triangles on both sides
}

TEST(MeshReduce, ReducingKeepsOrientationBoundariesAndSeamIslands) {
    Mesh m = Grid(8, 4, Wave);
    TArray<uint16_t> out;
    MeshReduceByCount(FVF_UV, m.VertexCount(), m.vertices.data(), m.IndexCount(), m.indices.data(), 0, nullptr,
                      Adjacency(m), m.IndexCount() / 6, 100, 100, &out);
    ASSERT_EQ(out.Count() % 3, 0u);
    EXPECT_LT(out.Count(), m.IndexCount() * 2 / 3);
    std::set<uint16_t> used(out.begin(), out.end());
    for (uint32_t i = 0; i < out.Count(); i += 3) {
        const Vtx& a = m.vertices[out[i]];
        const Vtx& b = m.vertices[out[i + 1]];
        const Vtx& c = m.vertices[out[i + 2]];
        // No fold-over: seen from above no triangle turned over (an upright sliver may
        // remain: it has area on the wavy surface).
        float nz = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        EXPECT_GE(nz, 0.0f) << "triangle " << i / 3;
        // A triangle keeps the texture coordinates of one island.
        bool left = a.u <= 0.5f && b.u <= 0.5f && c.u <= 0.5f;
        bool right = a.u >= 0.7f && b.u >= 0.7f && c.u >= 0.7f;
        EXPECT_TRUE(left || right) << "triangle " << i / 3 << " mixes islands";
    }
    // Seam copies go together: both or neither.
    for (uint32_t i = 0; i + 1 < m.VertexCount(); ++i) {
        if (m.vertices[i].x == 4 && m.vertices[i + 1].x == 4 && m.vertices[i].y == m.vertices[i + 1].y) {
            EXPECT_EQ(used.count(i), used.count(i + 1)) << "seam pair at y " << m.vertices[i].y;
        }
    }
    // The corners of the open boundary stay.
    for (uint32_t i = 0; i < m.VertexCount(); ++i) {
        const Vtx& v = m.vertices[i];
        if ((v.x == 0 || v.x == 8) && (v.y == 0 || v.y == 8)) {
            EXPECT_TRUE(used.count(i)) << "corner " << v.x << "," << v.y;
        }
    }
}

TEST(MeshReduce, TheSameReductionGivesTheSameBytesOnEveryThread) {
    Mesh m = Grid(24, 11, Wave);
    MeshAdjacency a = Adjacency(m);
    auto run = [&](TArray<uint16_t>* out, float maxError) {
        MeshReduceToError(FVF_UV, m.VertexCount(), m.vertices.data(), m.IndexCount(), m.indices.data(), 0, nullptr,
                          a, maxError, 100, 100, out);
    };
    TArray<uint16_t> first, second, third;
    run(&first, 0.05f);
    std::thread t1([&] { run(&second, 0.05f); });
    std::thread t2([&] { run(&third, 0.05f); });
    t1.join();
    t2.join();
    ASSERT_LT(first.Count(), m.IndexCount());
    ASSERT_GT(first.Count(), 0u);
    EXPECT_EQ(ToVector(first), ToVector(second));
    EXPECT_EQ(ToVector(first), ToVector(third));

    // A looser bound removes more.
    TArray<uint16_t> looser;
    run(&looser, 1.0f);
    EXPECT_LT(looser.Count(), first.Count());
}

// The collapse order fixes the reduced meshes (model detail levels and cloth are built from
// them): a change of cost arithmetic, tie order or edge order shows here as other bytes. The
// flat grid is full of equal costs, so it holds the heap's tie order.
TEST(MeshReduce, ReducedBytesStayTheSame) {
    const Mesh wavy = Grid(24, 11, Wave);
    const Mesh flat = Grid(16, 7);
    ASSERT_EQ(wavy.IndexCount(), 3u * 1152);
    ASSERT_EQ(flat.IndexCount(), 3u * 512);
    struct Case {
        const Mesh* mesh;
        bool byCount;
        float maxError;
        uint32_t target;
        bool withLocked;  // every 37th vertex, some on the seam and the rim
        uint32_t triangles;
        uint32_t crc;
    } cases[] = {
        {&wavy, false, 0.3f, 0, false, 250, 0x5B114546},
        {&wavy, false, 1.0f, 0, true, 85, 0x5AEE68EA},
        {&wavy, true, 0, 288, false, 351, 0xAAA0173B},
        {&wavy, true, 0, 115, true, 188, 0x635EBAAF},
        {&flat, false, 0.3f, 0, false, 117, 0x8AC4AB67},
        {&flat, false, 1.0f, 0, true, 49, 0x0B694946},
        {&flat, true, 0, 128, false, 167, 0xB16AAE9C},
        {&flat, true, 0, 51, true, 98, 0xD1009DB8},
    };
    for (const Case& c : cases) {
        const Mesh& m = *c.mesh;
        MeshAdjacency a = Adjacency(m);
        std::vector<uint16_t> locked;
        for (uint32_t i = 0; c.withLocked && i < m.VertexCount(); i += 37)
            locked.push_back(static_cast<uint16_t>(i));
        const uint32_t lockedCount = static_cast<uint32_t>(locked.size());
        TArray<uint16_t> out;
        if (c.byCount)
            MeshReduceByCount(FVF_UV, m.VertexCount(), m.vertices.data(), m.IndexCount(), m.indices.data(), lockedCount,
                              locked.data(), a, c.target, 100, 100, &out);
        else
            MeshReduceToError(FVF_UV, m.VertexCount(), m.vertices.data(), m.IndexCount(), m.indices.data(),
                              lockedCount, locked.data(), a, c.maxError, 100, 100, &out);
        const std::string name = std::string(c.mesh == &flat ? "flat" : "wavy") + (c.byCount ? " by count " : " to error ") +
                                 std::to_string(c.byCount ? float(c.target) : c.maxError) + (c.withLocked ? " locked" : "");
        EXPECT_EQ(out.Count(), 3 * c.triangles) << name;
        EXPECT_EQ(CrcCompute(0, out.Ptr(), out.Bytes()), c.crc) << name;
    }
}

}  // namespace MeshReduceTest_cpp
