/*
 * Turns a path layout, planes of trapezoids with portals, into tagged little-endian bytes, and
 * makes small sample layouts to feed it. For each plane a Builder links trapezoids that meet
 * across an edge and grows a search tree that narrows a point first by height, then by sides, down
 * to a trapezoid; the plane's records are written from that result, counts first. The bloated form
 * gives its records lengths and can list its index fields with a value too large for each. The
 * stripped form holds the start points and a checksum but no planes and no lengths.
 */
#include "PathWriter.h"
#include "WriterBytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace {

// A tree reference carries its kind in its range: below kYRef it is a segment node's index, from
// kYRef a vertex test's, from kLeafRef a trapezoid's. kNone, outside all trapezoids, also lies
// above kLeafRef, so code that sorts references must test from the top down.
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kYRef = 0x40000000;
constexpr uint32_t kLeafRef = 0x80000000;

// Growing byte buffer with an optional log of index fields. Offsets are handed out rather than
// pointers because the vector may move as it grows.
class Out {
public:
    std::vector<uint8_t> bytes;
    // Borrowed from the caller and only appended to; while it is null, Index writes the value and
    // logs nothing.
    std::vector<PathWriterIndex>* indices = nullptr;

    void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    // Low byte first whatever the host's byte order: 0x1234 becomes 34 12. U32 and F32 are built
    // on this, so they keep the same order.
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    void F32(float v) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        U32(bits);
    }
    // An index field whose reader must refuse `invalid`.
    void Index(uint32_t bytesWide, uint32_t value, uint32_t invalid) {
        // The offset is taken before the value is written, so it points at the field's first byte.
        if (indices)
            indices->push_back({bytes.size(), bytesWide, invalid});
        if (bytesWide == 1)
            U8(value);
        else if (bytesWide == 2)
            U16(value);
        else
            U32(value);
    }
    // A tagged record with its u32 length; returns the length field's offset.
    size_t Begin(uint32_t tag) {
        U8(tag);
        size_t at = bytes.size();
        // Placeholder that End overwrites. Since each caller keeps its own offset, records can
        // nest, as the plane records do inside record 8.
        U32(0);
        return at;
    }
    void End(size_t at) {
        // The length counts the payload alone, without the tag or these four bytes: a record
        // closed straight after Begin gets 0.
        uint32_t length = uint32_t(bytes.size() - at - 4);
        for (uint32_t i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(length >> (8 * i));
    }
};

struct Node {
    uint32_t type;  // 0 segment, 1 vertex
    uint32_t a, b;  // segment: top and bottom vertex; vertex test: vertex
    uint32_t first, second;  // segment: left, right; vertex test: above, below
};

// What Builder works out for one plane. A neighbour of -1 means none and is written as 0xFFFFFFFF.
struct Built {
    std::vector<std::array<int32_t, 4>> neighbours;  // above 0, 1, below 0, 1
    std::vector<std::pair<float, float>> vertices;
    std::vector<Node> xNodes, yNodes;
    // Stays 2 for a plane without trapezoids, which has no nodes; otherwise Run sets 1, as the
    // tree then starts with a vertex test.
    uint32_t rootType = 2;
};

// Fills a Built from one plane. Use a Builder for a single Run: nodes are appended, and the root
// must be the first vertex test. It keeps a reference to the plane, which has to outlive it.
class Builder {
public:
    Builder(const PathWriterPlane& plane, Built* out) : m_plane(plane), m_out(out) {}

    void Run() {
        const auto& ts = m_plane.trapezoids;
        m_out->neighbours.assign(ts.size(), {-1, -1, -1, -1});
        // Edges are matched by exact float equality, so trapezoids meant to be neighbours must get
        // the very same y for the shared edge; a rounding difference leaves them unlinked.
        std::unordered_map<float, std::vector<uint32_t>> byBottom;
        for (uint32_t i = 0; i < ts.size(); ++i)
            byBottom[ts[i].yBottom].push_back(i);
        for (uint32_t i = 0; i < ts.size(); ++i) {
            auto found = byBottom.find(ts[i].yTop);
            if (found == byBottom.end())
                continue;
            std::vector<uint32_t> above;
            for (uint32_t j : found->second) {
                // The strict comparison demands an overlap with width, so trapezoids that meet
                // only at a corner are not linked. In PathWriterLRoom, trapezoids 1 and 2 meet at
                // y 300 with max(0, 0) < min(100, 400), giving trapezoid 1 the neighbours {2, -1,
                // 0, -1}.
                if (std::max(ts[i].xTopLeft, ts[j].xBottomLeft) < std::min(ts[i].xTopRight, ts[j].xBottomRight))
                    above.push_back(j);
            }
            std::sort(above.begin(), above.end(), [&](uint32_t a, uint32_t b) { return ts[a].xBottomLeft < ts[b].xBottomLeft; });
            if (above.size() > 2)
                throw std::runtime_error("more than two neighbours across an edge");
            for (size_t k = 0; k < above.size(); ++k) {
                uint32_t j = above[k];
                m_out->neighbours[i][k] = int32_t(j);
                // Each link is entered from both ends here, so the two trapezoids always agree.
                // The slots below are taken in index order, not by position.
                auto& below = m_out->neighbours[j];
                if (below[2] < 0)
                    below[2] = int32_t(i);
                else if (below[3] < 0)
                    below[3] = int32_t(i);
                else
                    throw std::runtime_error("more than two neighbours across an edge");
            }
        }
        // Puts the two lower neighbours in left to right order, as the sort above did for the
        // upper ones.
        for (auto& n : m_out->neighbours) {
            if (n[2] >= 0 && n[3] >= 0 && ts[uint32_t(n[3])].xTopLeft < ts[uint32_t(n[2])].xTopLeft)
                std::swap(n[2], n[3]);
        }
        if (ts.empty())
            return;
        for (const auto& t : ts) {
            m_heights.push_back(t.yTop);
            m_heights.push_back(t.yBottom);
        }
        std::sort(m_heights.begin(), m_heights.end());
        // Trapezoids that share an edge height yield one entry, so each slab between consecutive
        // heights has a thickness above zero.
        m_heights.erase(std::unique(m_heights.begin(), m_heights.end()), m_heights.end());
        if (m_heights.size() < 2)
            throw std::runtime_error("a plane needs trapezoids with height");
        m_out->rootType = 1;
        // The regions run from 0 to the number of heights, one more than there are heights.
        // PathWriterCorridor has heights 0, 300, 600 and 900, so five regions, four vertex tests,
        // and two side tests in each of the three inner slabs.
        HeightTree(0, uint32_t(m_heights.size()));
    }

private:
    // Returns the id of an exact coordinate pair, adding it on first use, so corners shared by
    // trapezoids and height tests are stored once.
    uint32_t Vertex(float x, float y) {
        auto key = std::make_pair(x, y);
        auto found = m_vertexIds.find(key);
        if (found != m_vertexIds.end())
            return found->second;
        uint32_t id = uint32_t(m_out->vertices.size());
        m_out->vertices.push_back(key);
        m_vertexIds.emplace(key, id);
        return id;
    }

    // Regions lo..hi-1 of the heights: region r lies between heights r - 1 and r (region 0
    // below every height, the last above them all).
    uint32_t HeightTree(uint32_t lo, uint32_t hi) {
        if (lo == hi)
            return Slab(lo);
        // Both lo and hi are included. Rounding up keeps k above lo, so neither half is empty and
        // k - 1 is a valid height. For regions 0..3, k is 2: the test uses m_heights[1], with
        // regions 0..1 below and 2..3 above.
        uint32_t k = (lo + hi + 1) / 2;  // the height that separates the two halves
        uint32_t index = uint32_t(m_out->yNodes.size());
        // Reserves the slot before recursing, which makes the first call's node index 0, the root.
        // It is filled in by index afterwards because the recursion can reallocate the vector.
        m_out->yNodes.push_back({1, 0, 0, kNone, kNone});
        float y = m_heights[k - 1 + 0];
        // The vertex is the left end of the height's leftmost edge.
        float x = 1e30f;
        for (const auto& t : m_plane.trapezoids) {
            if (t.yTop == y)
                x = std::min(x, t.xTopLeft);
            if (t.yBottom == y)
                x = std::min(x, t.xBottomLeft);
        }
        uint32_t vertex = Vertex(x, y);
        uint32_t below = HeightTree(lo, k - 1);
        uint32_t above = HeightTree(k, hi);
        m_out->yNodes[index] = {1, vertex, 0, above, below};
        return kYRef + index;
    }

    // Region r: between heights r - 1 and r; outside when r is 0 or past the last height.
    uint32_t Slab(uint32_t r) {
        if (r == 0 || r >= m_heights.size())
            return kNone;
        float lo = m_heights[r - 1], hi = m_heights[r];
        float mid = lo + (hi - lo) / 2;
        const auto& ts = m_plane.trapezoids;
        std::vector<uint32_t> in;
        for (uint32_t i = 0; i < ts.size(); ++i) {
            // Every top and bottom is in m_heights, so no trapezoid starts or ends inside a slab:
            // it either spans the slab or misses it.
            if (ts[i].yBottom <= lo && ts[i].yTop >= hi)
                in.push_back(i);
        }
        // x of the left side at mid height, used for ordering. The division cannot be by zero,
        // since a trapezoid in the slab is at least as tall as the slab.
        auto leftAt = [&](uint32_t i) {
            const auto& t = ts[i];
            float u = (t.yTop - mid) / (t.yTop - t.yBottom);
            return t.xTopLeft + u * (t.xBottomLeft - t.xTopLeft);
        };
        std::sort(in.begin(), in.end(), [&](uint32_t a, uint32_t b) { return leftAt(a) < leftAt(b); });
        // Cells left to right (outside, trapezoid, gap, trapezoid, …, outside) and the sides between them.
        std::vector<uint32_t> cells = {kNone};
        std::vector<std::pair<uint32_t, uint32_t>> sides;  // top and bottom vertex
        for (size_t k = 0; k < in.size(); ++k) {
            const auto& t = ts[in[k]];
            // Only an identical whole side counts as shared and is stored once; otherwise an
            // outside cell goes between. The ground of PathWriterBridge gives outside, 0, outside,
            // 1, outside with four sides, while two touching trapezoids would give four cells and
            // three sides. There is always one more cell than sides, which SideTree relies on.
            bool touches = k > 0 && ts[in[k - 1]].xTopRight == t.xTopLeft && ts[in[k - 1]].xBottomRight == t.xBottomLeft;
            if (!touches) {
                if (k > 0)
                    cells.push_back(kNone);
                sides.push_back({Vertex(t.xTopLeft, t.yTop), Vertex(t.xBottomLeft, t.yBottom)});
            }
            cells.push_back(kLeafRef + in[k]);
            sides.push_back({Vertex(t.xTopRight, t.yTop), Vertex(t.xBottomRight, t.yBottom)});
        }
        if (in.empty())
            return kNone;
        cells.push_back(kNone);
        return SideTree(cells, sides, 0, uint32_t(cells.size()) - 1);
    }

    // Cells lo..hi; side k separates cell k from cell k + 1.
    uint32_t SideTree(const std::vector<uint32_t>& cells, const std::vector<std::pair<uint32_t, uint32_t>>& sides,
                      uint32_t lo, uint32_t hi) {
        if (lo == hi)
            return cells[lo];
        // Cells lo..k go left of side k and k + 1..hi right of it, so both halves are non-empty.
        // Four cells split at side 1 into 0..1 and 2..3.
        uint32_t k = (lo + hi) / 2;
        uint32_t index = uint32_t(m_out->xNodes.size());
        m_out->xNodes.push_back({0, sides[k].first, sides[k].second, kNone, kNone});
        // The children are held in locals and stored by index, as the recursive calls may move
        // xNodes.
        uint32_t left = SideTree(cells, sides, lo, k);
        uint32_t right = SideTree(cells, sides, k + 1, hi);
        m_out->xNodes[index].first = left;
        m_out->xNodes[index].second = right;
        return index;
    }

    const PathWriterPlane& m_plane;
    Built* m_out;
    std::vector<float> m_heights;
    std::map<std::pair<float, float>, uint32_t> m_vertexIds;
};

// A child reference: its own kind's first invalid value.
uint32_t InvalidRef(uint32_t ref, const Built& built, uint32_t leaves) {
    // Leaves and kNone are tested first because they would also pass the kYRef test. With three
    // trapezoids the first invalid leaf reference is 0x80000003.
    if (ref == kNone || ref >= kLeafRef)
        return kLeafRef + leaves;
    if (ref >= kYRef)
        return kYRef + uint32_t(built.yNodes.size());
    return uint32_t(built.xNodes.size());
}

// Writes one plane's records. The tree is built before anything is written because the leading
// counts include its vertices and nodes. planeCount is the limit for the portals' otherMap.
void WritePlane(Out* out, const PathWriterPlane& plane, uint32_t planeCount) {
    Built built;
    Builder(plane, &built).Run();
    // Leaves: one per trapezoid, in trapezoid order.
    const uint32_t trapezoids = uint32_t(plane.trapezoids.size());
    uint32_t listCount = 0;
    for (const auto& portal : plane.portals)
        listCount += uint32_t(portal.run.size());
    const uint32_t portals = uint32_t(plane.portals.size());
    // The tree's root is the first node of its kind: vertex tests are made root first.
    size_t at = out->Begin(0);
    // The trapezoid count appears twice: once for the trapezoids and once for the leaves, which
    // are one to one.
    for (uint32_t count : {0u, uint32_t(built.vertices.size()), trapezoids, uint32_t(built.xNodes.size()),
                           uint32_t(built.yNodes.size()), trapezoids, portals, listCount})
        out->U32(count);
    out->End(at);
    out->End(out->Begin(11));
    at = out->Begin(1);
    for (const auto& v : built.vertices) {
        out->F32(v.first);
        out->F32(v.second);
    }
    out->End(at);
    at = out->Begin(2);
    for (uint32_t i = 0; i < trapezoids; ++i) {
        const auto& t = plane.trapezoids[i];
        for (int32_t n : built.neighbours[i])
            out->Index(4, uint32_t(n), trapezoids);
        out->Index(2, t.portalLeft, portals);
        out->Index(2, t.portalRight, portals);
        for (float f : {t.yTop, t.yBottom, t.xTopLeft, t.xTopRight, t.xBottomLeft, t.xBottomRight})
            out->F32(f);
    }
    out->End(at);
    at = out->Begin(3);
    out->Index(1, built.rootType, 3);
    out->End(at);
    const uint32_t vertices = uint32_t(built.vertices.size());
    at = out->Begin(4);
    for (const Node& n : built.xNodes) {
        out->Index(4, n.a, vertices);
        out->Index(4, n.b, vertices);
        out->Index(4, n.first, InvalidRef(n.first, built, trapezoids));
        out->Index(4, n.second, InvalidRef(n.second, built, trapezoids));
    }
    out->End(at);
    at = out->Begin(5);
    for (const Node& n : built.yNodes) {
        out->Index(4, n.a, vertices);
        out->Index(4, n.first, InvalidRef(n.first, built, trapezoids));
        out->Index(4, n.second, InvalidRef(n.second, built, trapezoids));
    }
    out->End(at);
    at = out->Begin(6);
    // Leaf i names trapezoid i, which is why the tree can use kLeafRef plus a trapezoid index as
    // its leaf reference.
    for (uint32_t i = 0; i < trapezoids; ++i)
        out->Index(4, i, trapezoids);
    out->End(at);
    at = out->Begin(10);
    // All runs are joined in portal order; the portal record below finds its own by start and
    // length, so both loops must keep the same order.
    for (const auto& portal : plane.portals) {
        for (uint32_t t : portal.run)
            out->Index(4, t, trapezoids);
    }
    out->End(at);
    at = out->Begin(9);
    uint32_t first = 0;
    for (const auto& portal : plane.portals) {
        out->U16(uint32_t(portal.run.size()));
        // The first start from which the run would pass the end of the list: with five entries and
        // a run of two, 3 still fits and 4 is refused.
        out->Index(2, first, listCount - uint32_t(portal.run.size()) + 1);
        out->Index(2, portal.otherMap, planeCount);
        out->U16(portal.pairId);
        out->U8(portal.sides);
        first += uint32_t(portal.run.size());
    }
    out->End(at);
}

// Minimal-standard generator, so a seed always gives the same maze.
struct Lcg {
    // Must not be zero: the multiplication would then give zero for ever.
    uint32_t state;
    uint32_t Next() {
        state = uint32_t((uint64_t(state) * 48271u) % 2147483647u);
        return state;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

// Upright rectangle with y1 above y0. Top and bottom edges have the same x range, so each x is
// given twice.
PathWriterTrapezoid Box(float x0, float y0, float x1, float y1) {
    return {y1, y0, x0, x1, x0, x1};
}

// Writes the grid size, a count and start for each cell, then all circles in cell order. A cell's
// count is one byte and the total two, so larger numbers would lose their high bits.
void WriteObstacles(Out* out, const PathWriterObstacles& grid) {
    uint32_t total = 0;
    for (const auto& cell : grid.cells)
        total += uint32_t(cell.size());
    out->U16(grid.cellsX);
    out->U16(grid.cellsY);
    out->U16(total);
    uint32_t first = 0;
    for (const auto& cell : grid.cells) {
        out->U8(uint32_t(cell.size()));
        // Cells of 2, 0 and 3 circles start at 0, 2 and 2, with first invalid starts 4, 6 and 3.
        // An empty cell may start at the very end of the list.
        out->Index(2, first, total - uint32_t(cell.size()) + 1);
        first += uint32_t(cell.size());
    }
    for (const auto& cell : grid.cells) {
        for (const PathWriterCircle& c : cell) {
            out->F32(c.x);
            out->F32(c.y);
            out->F32(c.radius);
        }
    }
}

}  // namespace

std::vector<uint8_t> PathWriterObstacleGrid(const PathWriterObstacles& grid) {
    Out out;
    WriteObstacles(&out, grid);
    return out.bytes;
}

// Writes the full form. If indices is given, its entries hold offsets from the start of the
// returned bytes, so a test can overwrite one field with its invalid value. Throws when Builder
// cannot handle a plane.
std::vector<uint8_t> PathWriterBloated(const PathWriterLayout& layout, std::vector<PathWriterIndex>* indices) {
    Out out;
    out.indices = indices;
    out.U32(0xEEFE704C);
    out.U32(12);
    out.U32(layout.sequence);
    size_t at = out.Begin(7);
    out.U16(uint32_t(layout.starts.size()));
    for (const auto& s : layout.starts) {
        out.F32(s.first);
        out.F32(s.second);
    }
    out.End(at);
    at = out.Begin(8);
    out.U32(uint32_t(layout.planes.size()));
    for (const auto& plane : layout.planes)
        WritePlane(&out, plane, uint32_t(layout.planes.size()));
    out.End(at);
    at = out.Begin(12);
    // The limit is one past the plane count because this is a table size, which may equal the
    // number of planes.
    out.Index(2, uint32_t(layout.planeTable.size()), uint32_t(layout.planes.size()) + 1);
    for (uint16_t entry : layout.planeTable)
        out.U16(entry);
    out.End(at);
    at = out.Begin(13);
    WriteObstacles(&out, layout.obstacles);
    out.End(at);
    at = out.Begin(14);
    out.U32(0x1234);
    out.U8(layout.outOfSync);
    out.End(at);
    out.End(out.Begin(255));
    return out.bytes;
}

// Here tags are followed directly by their data, so a reader has to know each layout to get past
// it. The 12 after the first word takes one byte, against four in the bloated form.
std::vector<uint8_t> PathWriterStripped(uint32_t sequence, const std::vector<std::pair<float, float>>& starts,
                                        uint32_t checksum) {
    std::vector<uint8_t> out;
    U32(out, 0xEEFE704C);
    U8(out, 12);
    U32(out, sequence);
    U8(out, 7);
    U16(out, uint32_t(starts.size()));
    for (const auto& s : starts) {
        F32(out, s.first);
        F32(out, s.second);
    }
    U8(out, 14);
    U32(out, checksum);
    U8(out, 0);
    U8(out, 255);
    return out;
}

// Three equal boxes stacked end to end, the simplest chain: the middle one has a neighbour above
// and one below, and the whole plane needs just eight vertices.
PathWriterLayout PathWriterCorridor() {
    PathWriterLayout layout;
    layout.planes.resize(1);
    auto& ts = layout.planes[0].trapezoids;
    ts = {Box(0, 0, 100, 300), Box(0, 300, 100, 600), Box(0, 600, 100, 900)};
    layout.planeTable = {0};
    return layout;
}

// Two narrow boxes below a wide one, so a path has to turn at the inner corner (100, 300), where
// edges of different lengths meet.
PathWriterLayout PathWriterLRoom() {
    PathWriterLayout layout;
    layout.planes.resize(1);
    layout.planes[0].trapezoids = {Box(0, 0, 100, 150), Box(0, 150, 100, 300), Box(0, 300, 400, 400)};
    layout.planeTable = {0};
    return layout;
}

PathWriterLayout PathWriterBridge() {
    PathWriterLayout layout;
    layout.planes.resize(2);
    // Ground: two banks of a river; the bridge deck spans it on plane 1.
    auto& ground = layout.planes[0];
    ground.trapezoids = {Box(0, 0, 300, 600), Box(600, 0, 900, 600)};
    ground.trapezoids[0].portalRight = 0;
    ground.trapezoids[1].portalLeft = 1;
    // Portals are referred to by position, so their order must match the portalLeft and
    // portalRight set above. Pair 1 joins the left bank to the deck's left side, pair 2 the right
    // bank to its right side.
    ground.portals = {{1, 1, 0, {0}}, {1, 2, 0, {1}}};
    auto& bridge = layout.planes[1];
    bridge.trapezoids = {Box(300, 200, 600, 400)};
    bridge.trapezoids[0].portalLeft = 0;
    bridge.trapezoids[0].portalRight = 1;
    bridge.portals = {{0, 1, 0, {0}}, {0, 2, 0, {0}}};
    layout.planeTable = {0, 7};
    return layout;
}

// Builds rows of boxes joined by door boxes. The same arguments give the same maze only while the
// order of generator draws stays as it is: cuts, shuffle, then doors.
PathWriterLayout PathWriterMaze(uint32_t rows, uint32_t cols, float cell, uint32_t seed) {
    PathWriterLayout layout;
    layout.planes.resize(1);
    layout.planeTable = {0};
    auto& ts = layout.planes[0].trapezoids;
    // With cell 100 the wall is 25, the pitch 125 and the gap 12.5. A run over columns 0 and 1 in
    // row 1 covers x 12.5 to 187.5 and y 125 to 225, and the next run in its row starts 25 further
    // on.
    const float wall = cell / 4, pitch = cell + wall, gap = wall / 2;
    Lcg rng{seed ? seed : 1};
    // Each row is cut into runs of two or three cells (one may be left at the end), so a
    // run overlaps at most two runs of the next row.
    struct Run {
        uint32_t c0, c1;
    };
    std::vector<std::vector<Run>> runs(rows);
    std::vector<uint32_t> firstRun(rows);
    for (uint32_t r = 0; r < rows; ++r) {
        firstRun[r] = uint32_t(ts.size());
        for (uint32_t c = 0; c < cols;) {
            // With seed 1 and five columns the first two draws give lengths 3 and 2, so the first
            // row is cut into columns 0..2 and 3..4.
            uint32_t length = std::min(cols - c, 2 + rng.Below(2));
            runs[r].push_back({c, c + length});
            ts.push_back(Box(float(c) * cell + gap, float(r) * pitch, float(c + length) * cell - gap, float(r) * pitch + cell));
            c += length;
        }
    }
    // Candidate doors join every pair of overlapping runs of neighbouring rows; taken in a
    // shuffled order, a door that joins two parts is always cut and one in four of the rest.
    struct Door {
        uint32_t row, column, lower, upper;
    };
    std::vector<Door> doors;
    // Written as r + 1 < rows because rows - 1 would wrap round for zero rows.
    for (uint32_t r = 0; r + 1 < rows; ++r) {
        for (uint32_t i = 0; i < runs[r].size(); ++i) {
            for (uint32_t j = 0; j < runs[r + 1].size(); ++j) {
                uint32_t c0 = std::max(runs[r][i].c0, runs[r + 1][j].c0), c1 = std::min(runs[r][i].c1, runs[r + 1][j].c1);
                // The door goes in the middle column of the overlap. A run's overlaps with
                // different runs share no column, so its doors on one side never coincide.
                if (c0 < c1)
                    doors.push_back({r, c0 + (c1 - c0) / 2, firstRun[r] + i, firstRun[r + 1] + j});
            }
        }
    }
    for (size_t i = doors.size(); i > 1; --i)
        std::swap(doors[i - 1], doors[rng.Below(uint32_t(i))]);
    // Sized before doors are added to ts, so it covers the runs alone; doors are appended after
    // them and leave the run indices in firstRun valid.
    std::vector<uint32_t> parent(ts.size());
    for (uint32_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    // Finds the representative of a connected part, shortening the chain as it climbs so that
    // later lookups are quick.
    auto root = [&](uint32_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    for (const Door& d : doors) {
        uint32_t a = root(d.lower), b = root(d.upper);
        // The draw happens only when both runs are already connected. The doors therefore connect
        // everything the candidates could connect, plus some loops.
        if (a == b && rng.Below(4) != 0)
            continue;
        parent[a] = b;
        float x0 = float(d.column) * cell + cell / 4, x1 = float(d.column + 1) * cell - cell / 4;
        // The y values use the same expressions as the run boxes, so they are equal to the last
        // bit and Builder links the door to both runs. For row 0 and cell 100 it spans y 100 to
        // 125 and is 50 wide, inside both runs' x ranges.
        ts.push_back(Box(x0, float(d.row) * pitch + cell, x1, float(d.row + 1) * pitch));
    }
    return layout;
}
