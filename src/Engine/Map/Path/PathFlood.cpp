/*
 * Turns a height grid into pathing segments and clears tile-map cells under a built path map's
 * trapezoids. PathFloodTerrain sets up a CPathFlood, the state its helpers share, then classes the
 * triangles, marks obstacle cells and closes the border, in that order. For an accepted start
 * point it floods, puts the boundary edges into a hash table, chains them into closed outlines,
 * simplifies those and appends segments. Chaining has to drain the table before the next start
 * point is handled. PathFloodTileMap uses none of that state and reads the trapezoids of map 0
 * directly.
 */
#include "Engine/Map/Path/PathFlood.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <new>
#include <utility>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Fifo.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/SparePool.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Services/GridWalk.h"

namespace {

constexpr float kTile = 96.0f;
constexpr float kRightAngle = 1.5707964f;
constexpr float kDeepBlocked = 40.0f;       // all corners deeper than this: blocked
// Compared with squared distances and squared side lengths, so those tests need no root.
constexpr float kShortcutDist2 = 18496.0f;  // 136 units
constexpr float kShortcutSum = 300.0f;
// Failed chords in a row after which Simplify stops looking ahead. A success resets the count.
constexpr uint32_t kShortcutFailures = 7;
// Must stay clear of the TRI_ bits, because outline vertices carry triangle flags in the same
// field.
constexpr uint32_t kOutlineEnd = 0x40;

// Slope angles in radians. Up to walkable a triangle is free, above blocked it is closed, and in
// between it can be entered only from a triangle whose slope differs by less than step. The first
// row below is about 30, 35 and 15 degrees.
struct Limits {
    float walkable, blocked, step;
};

// Terrain classes 0 and 1, then 2 and above.
constexpr Limits kLimits[2] = {{0.5235988f, 0.6108653f, 0.2617994f}, {0.69813174f, 0.7853982f, 0.17453294f}};

struct Tri {
    float slope;
    uint32_t flags;
};

}  // namespace

namespace IPath {

// One directed side of a reached triangle whose neighbour across that side is not reached. It
// stays in edgeTable from AddEdge until ChainOutlines consumes it.
struct TraceEdge {
    uint32_t key;  // its own hash
    uint32_t x0, y0, x1, y1;
    uint32_t kind;
    // Index of the reached triangle the edge borders; ChainOutlines starts from it to find the
    // next edge.
    uint32_t triangle;
    HashLink hashLink;
};

}  // namespace IPath

namespace {

// Steps of the six edge kinds in vertex-grid units (y counts rows downward).
constexpr int32_t kStep[6][2] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}, {1, -1}, {-1, 1}};
// Kinds to try at an edge's end after arriving along a kind: sharpest right turn first.
constexpr uint32_t kSuccessor[6][5] = {{5, 3, 0, 4, 2}, {4, 2, 1, 5, 3}, {0, 4, 2, 1, 5},
                                       {1, 5, 3, 0, 4}, {3, 0, 4, 2, 1}, {2, 1, 5, 3, 0}};

// Working state of one PathFloodTerrain call. w and h count cells including a border one cell
// wide, so 5 x 4 samples give 7 x 6 cells, and sample (0, 0) is the upper-left corner of cell (1,
// 1).
struct CPathFlood {
    Limits limits{};
    uint32_t w = 0, h = 0;
    float left = 0, top = 0;
    Tri* tris = nullptr;
    THashTable<IPath::TraceEdge> edgeTable;
    CSparePool edgePool;
    CGridWalk walk;
    int32_t steps[6][6] = {};  // triangle offsets around an edge's end, per arriving kind
    // chain holds the raw outline being followed, simple its simplified form, and outline the
    // accepted ones of one start point with an end marker after each.
    TArray<OutlineVertex> outline{64};
    TArray<OutlineVertex> chain{64};
    TArray<OutlineVertex> simple{64};
    TFifo<uint32_t> queue{256};

    CPathFlood() { HashTableInit(&edgeTable, offsetof(IPath::TraceEdge, hashLink), 1024); }
    ~CPathFlood() {
        for (IPath::TraceEdge* e = edgeTable.Head(); e;) {
            // Read before Unlink, which takes e out of the list being walked.
            IPath::TraceEdge* next = edgeTable.Next(e);
            edgeTable.Unlink(e);
            e = next;
        }
        HashTableDestroy(&edgeTable);
        delete[] tris;
    }
    // tris is an owning raw pointer, so a copied object would delete the same array twice.
    CPathFlood(const CPathFlood&) = delete;
    CPathFlood& operator=(const CPathFlood&) = delete;

    // which is 0 for the cell's upper-left triangle and 1 for the lower-right; the diagonal runs
    // from the upper-right corner to the lower-left. The two sit next to each other in tris, and
    // the index arithmetic in Flood, TraceEdges and steps relies on that.
    Tri& At(uint32_t i, uint32_t j, uint32_t which) { return tris[2 * (i + j * w) + which]; }
    float WorldX(uint32_t x) const { return left + kTile * float(x); }
    // Grid rows count downward while world y grows upward, hence the minus.
    float WorldY(uint32_t y) const { return top - kTile * float(y); }
};

// Angle in radians between the triangle's normal and straight up. The corners have to come
// clockwise as seen from above, or the normal flips and level ground comes out as a half turn. On
// a level tile n[2] is -96 * 96 = -9216, so up is about 1 and the angle about 0.
float Slope(const float a[3], const float b[3], const float c[3]) {
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float scale = MathFastRecipSqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // z grows downward: the upward normal's part is -z. The table's approximation may
    // overshoot 1 on level ground, which is slope 0.
    float up = -n[2] * scale;
    // acos gives NaN outside -1 to 1, and a NaN slope would fail both > tests in Class and so
    // count as walkable.
    if (up > 1.0f)
        up = 1.0f;
    if (up < -1.0f)
        up = -1.0f;
    return std::acos(up);
}

// Larger heights are deeper. The depth rule needs all three corners past 40: 50, 45 and 41 are
// blocked, while 50, 45 and 40 are judged by slope alone.
uint32_t Class(const CPathFlood& f, bool zeroFloor, float slope, float ha, float hb, float hc) {
    // Looks at the first corner passed only: h00 for the upper-left triangle, h10 for the
    // lower-right. Zero or more there frees the triangle before slope or depth is considered.
    if (zeroFloor && ha >= 0.0f)
        return 0;
    if ((ha > kDeepBlocked && hb > kDeepBlocked && hc > kDeepBlocked) || slope > f.limits.blocked)
        return TRI_BLOCKED;
    if (slope > f.limits.walkable)
        return TRI_STEEP;
    return 0;
}

// Fills flags by assignment, so it has to run before obstacle cells are marked. The caller ensures
// two samples each way; with zero, dims.x - 1 would wrap.
void ClassifyTerrain(CPathFlood* f, Coord2u dims, const float* heights, bool zeroFloor) {
    for (uint32_t j = 1; j <= dims.y - 1; ++j) {
        for (uint32_t i = 1; i <= dims.x - 1; ++i) {
            // The border shifts the grid by one: cell (i, j) has sample (i - 1, j - 1) as its
            // upper-left corner.
            const float* row = heights + size_t{j - 1} * dims.x + (i - 1);
            const float h00 = row[0], h10 = row[1], h01 = row[dims.x], h11 = row[dims.x + 1];
            const float p00[3] = {0, 0, h00}, p10[3] = {kTile, 0, h10}, p01[3] = {0, -kTile, h01},
                        p11[3] = {kTile, -kTile, h11};
            Tri& ul = f->At(i, j, 0);
            ul.slope = Slope(p00, p10, p01);
            ul.flags = Class(*f, zeroFloor, ul.slope, h00, h10, h01);
            Tri& lr = f->At(i, j, 1);
            lr.slope = Slope(p10, p11, p01);
            lr.flags = Class(*f, zeroFloor, lr.slope, h10, h11, h01);
        }
        // The last sample column has nothing to its right to form a tile with, so its cell copies
        // the one on its left.
        f->At(dims.x, j, 0) = f->At(dims.x - 1, j, 0);
        f->At(dims.x, j, 1) = f->At(dims.x - 1, j, 1);
    }
    // Runs after the loop above and includes dims.x, so the corner cell copies a value that is
    // already filled in.
    if (dims.y >= 2)
        for (uint32_t i = 1; i <= dims.x; ++i) {
            f->At(i, dims.y, 0) = f->At(i, dims.y - 1, 0);
            f->At(i, dims.y, 1) = f->At(i, dims.y - 1, 1);
        }
}

// The cell and the two rings around it are near an obstacle; the cell itself becomes one.
void MarkObstacleCell(CPathFlood* f, uint32_t i, uint32_t j) {
    // Tested first because i - 2 would wrap for an unsigned i below 2.
    const uint32_t i0 = i >= 2 ? i - 2 : 0, j0 = j >= 2 ? j - 2 : 0;
    const uint32_t i1 = std::min(i + 2, f->w - 1), j1 = std::min(j + 2, f->h - 1);
    for (uint32_t y = j0; y <= j1; ++y)
        for (uint32_t x = i0; x <= i1; ++x) {
            f->At(x, y, 0).flags |= TRI_NEAR_OBSTACLE;
            f->At(x, y, 1).flags |= TRI_NEAR_OBSTACLE;
        }
    // Plain assignment drops TRI_BLOCKED and TRI_STEEP, so the flood can enter the cell whatever
    // its slope or depth. The rings only gain a bit, so an earlier obstacle cell inside them keeps
    // its mark.
    f->At(i, j, 0).flags = TRI_OBSTACLE | TRI_NEAR_OBSTACLE;
    f->At(i, j, 1).flags = TRI_OBSTACLE | TRI_NEAR_OBSTACLE;
}

// Breadth-first walk over triangles that share a side, setting TRI_REACHED. It needs no index
// checks because the border cells are blocked by now and are never expanded.
void Flood(CPathFlood* f, uint32_t start) {
    if (f->tris[start].flags & TRI_BLOCKED)
        return;
    // The third neighbour of an upper-left triangle is the lower-right one a row up, t - 2w + 1;
    // for a lower-right triangle it is the upper-left one a row down, t + 2w - 1. With w = 7,
    // triangle 16 in cell (1, 1) has the neighbours 15, 17 and 3.
    const uint32_t rowStep = 2 * f->w - 1;
    f->queue.Push(start);
    while (f->queue.Count()) {
        const uint32_t t = f->queue.Pop();
        Tri& tri = f->tris[t];
        // Triangles are marked when popped, not when pushed, so one can sit in the queue more than
        // once.
        if (tri.flags & TRI_REACHED)
            continue;
        tri.flags |= TRI_REACHED;
        const uint32_t third = (t & 1) ? t + rowStep : t - rowStep;
        for (uint32_t n : {t - 1, t + 1, third}) {
            const Tri& next = f->tris[n];
            if (next.flags & (TRI_BLOCKED | TRI_REACHED))
                continue;
            // With the first set of limits a 32 degree triangle is refused from level ground but
            // accepted from a 20 degree one, since 12 is under 15. A refusal here leaves it open
            // to its other neighbours.
            if ((next.flags & TRI_STEEP) && !(std::fabs(tri.slope - next.slope) < f->limits.step))
                continue;
            f->queue.Push(n);
        }
    }
}

// ---- Outlines ----

uint32_t EdgeKey(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    // A hash, not an identity: both directions of an edge give the same value, and on wide grids
    // different edges collide. (129,1)-(130,1) gives 512 ^ 259 = 771, and (2,1)-(1,2) gives 768 ^
    // 3 = 771.
    return ((y0 + y1) << 8) ^ (x0 + x1);
}

// The end point follows from the start and the kind. The edge is built in memory from edgePool, so
// it has to be given back through RemoveEdge, not delete.
void AddEdge(CPathFlood* f, uint32_t x0, uint32_t y0, uint32_t kind, uint32_t triangle) {
    void* memory = SparePoolAlloc(&f->edgePool, sizeof(IPath::TraceEdge), "IPath::TraceEdge");
    auto* e = new (memory) IPath::TraceEdge{};
    e->x0 = x0;
    e->y0 = y0;
    e->x1 = uint32_t(int32_t(x0) + kStep[kind][0]);
    e->y1 = uint32_t(int32_t(y0) + kStep[kind][1]);
    e->kind = kind;
    e->triangle = triangle;
    e->key = EdgeKey(e->x0, e->y0, e->x1, e->y1);
    HashLinkInit(&e->hashLink);
    f->edgeTable.Add(e, e->key);
}

// Unlinks before destroying, since the link lies inside the edge. The pointer is dead afterwards.
void RemoveEdge(CPathFlood* f, IPath::TraceEdge* e) {
    f->edgeTable.Unlink(e);
    e->~TraceEdge();
    SparePoolFree(&f->edgePool, e);
}

// Walks the one slot list the key selects and compares the end points as well, since the key alone
// is not unique. Direction matters, and null means no such edge is left.
IPath::TraceEdge* FindEdge(CPathFlood* f, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    const uint32_t key = EdgeKey(x0, y0, x1, y1);
    const CHashRaw& table = f->edgeTable;
    const CListRaw* slot = &table.m_slotListArray[key & table.m_slotMask];
    for (void* node = ListHead(slot); node; node = ListNext(slot, node)) {
        auto* e = static_cast<IPath::TraceEdge*>(node);
        if (e->key == key && e->x0 == x0 && e->y0 == y0 && e->x1 == x1 && e->y1 == y1)
            return e;
    }
    return nullptr;
}

bool Reached(const CPathFlood& f, uint32_t t) {
    return (f.tris[t].flags & TRI_REACHED) != 0;
}

// Adds a directed edge wherever a reached triangle meets an unreached one, with the reached one on
// its right. Upper-left triangles own kinds 0, 2 and 5, lower-right ones 1, 3 and 4. The border is
// left out: it is never reached, and neighbour indices could leave the array there.
void TraceEdges(CPathFlood* f) {
    const uint32_t t2 = 2 * f->w;
    for (uint32_t y = 1; y + 1 < f->h; ++y)
        for (uint32_t x = 1; x + 1 < f->w; ++x) {
            const uint32_t ul = 2 * x + y * t2, lr = ul + 1;
            const bool ulIn = Reached(*f, ul), lrIn = Reached(*f, lr);
            if (ulIn && !Reached(*f, ul - t2 + 1))
                AddEdge(f, x, y, 0, ul);
            if (lrIn && !Reached(*f, lr + t2 - 1))
                AddEdge(f, x + 1, y + 1, 1, lr);
            if (ulIn && !Reached(*f, ul - 1))
                AddEdge(f, x, y + 1, 2, ul);
            if (lrIn && !Reached(*f, lr + 1))
                AddEdge(f, x + 1, y, 3, lr);
            if (lrIn && !ulIn)
                AddEdge(f, x, y + 1, 4, lr);
            if (ulIn && !lrIn)
                AddEdge(f, x + 1, y, 5, ul);
        }
}

// Positive when v points to the left of u, with y growing upward.
float Cross2(float ux, float uy, float vx, float vy) {
    return ux * vy - uy * vx;
}

// Whether a cell the segment a-b crosses holds an obstacle triangle.
bool CrossesObstacle(CPathFlood* f, const OutlineVertex& a, const OutlineVertex& b) {
    const float from[2] = {a.x, a.y}, to[2] = {b.x, b.y};
    // A walk that cannot start counts as no crossing.
    if (!GridWalkStart(&f->walk, from, to))
        return false;
    do {
        const uint32_t i = f->walk.cx, j = f->walk.cy;
        if (i < f->w && j < f->h && ((f->At(i, j, 0).flags | f->At(i, j, 1).flags) & TRI_OBSTACLE))
            return true;
    } while (GridWalkNext(&f->walk));
    return false;
}

// Whether the chord from a to s may replace the vertices between them. Reached ground is on the
// right, so a skipped vertex may lie on the chord or left of it; on the right, the chord would
// take in unreached ground. The limits bound how much ground is given up: a vertex 96 away passes
// with 9216 <= 18496, and three of them sum to 288, but a fourth makes 384 and fails.
bool Shortcut(CPathFlood* f, const OutlineVertex* v, uint32_t a, uint32_t s) {
    const float dx = v[s].x - v[a].x, dy = v[s].y - v[a].y;
    const float recip = MathFastRecip(dx * dx + dy * dy);
    float sum = 0.0f;
    for (uint32_t k = a + 1; k < s; ++k) {
        const float px = v[k].x - v[a].x, py = v[k].y - v[a].y;
        if (Cross2(dx, dy, px, py) < 0.0f)
            return false;
        float t = (px * dx + py * dy) * recip;
        // Clamped so the distance is taken to the chord itself, not to the line beyond its ends.
        t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
        const float ex = px - t * dx, ey = py - t * dy;
        const float d2 = ex * ex + ey * ey;
        if (d2 > kShortcutDist2)
            return false;
        sum += std::sqrt(d2);
        if (sum > kShortcutSum)
            return false;
        // The flag is a cheap filter: the grid walk runs only when a skipped vertex came from a
        // triangle near an obstacle.
        if ((v[k].flags & TRI_NEAR_OBSTACLE) && CrossesObstacle(f, v[a], v[s]))
            return false;
    }
    return true;
}

bool SamePos(const OutlineVertex& a, const OutlineVertex& b) {
    return a.x == b.x && a.y == b.y;
}

// Simplifies one closed outline (first vertex repeated last) into f->simple; 0 when fewer
// than four vertices remain.
uint32_t Simplify(CPathFlood* f, const TArray<OutlineVertex>& in) {
    TArray<OutlineVertex>& out = f->simple;
    out.SetCount(out.Alloc(), 0);
    const uint32_t n = in.Count();
    if (n <= 2)
        return 0;
    const OutlineVertex* v = in.Ptr();
    out.Append(v[0]);
    for (uint32_t a = 0; a < n - 1;) {
        // The outline's own next edge is the fallback, so a advances in every round. Beyond it the
        // farthest passing chord wins, even after up to six failures in a row.
        uint32_t best = a + 1, failures = 0;
        for (uint32_t s = a + 2; s < n; ++s) {
            if (Shortcut(f, v, a, s)) {
                best = s;
                failures = 0;
            } else if (++failures == kShortcutFailures) {
                break;
            }
        }
        const OutlineVertex& e = v[best];
        const uint32_t m = out.Count();
        // With (0,0) and (96,0) in out, an end at (192,0) replaces the last vertex, and an end at
        // (0,0) removes it. A repeated position adds nothing, which keeps zero-length segments
        // out.
        if (SamePos(out[m - 1], e)) {
        } else if (m >= 2 && Cross2(out[m - 1].x - out[m - 2].x, out[m - 1].y - out[m - 2].y, e.x - out[m - 2].x,
                                    e.y - out[m - 2].y) == 0.0f) {
            // Along one line: the end replaces the last vertex; where the outline turns back
            // onto the vertex before, the zero-width spike goes.
            if (SamePos(out[m - 2], e))
                out.SetCount(out.Alloc(), m - 1);
            else
                out[m - 1] = e;
        } else {
            out.Append(e);
        }
        const uint32_t k = out.Count();
        ASSERTMSG(k == 1 || !SamePos(out[k - 1], out[k - 2]),
                  "(dest == vertices + 1) || (dest[-1].pos != dest[-2].pos)");
        a = best;
    }
    const uint32_t m = out.Count();
    // The first vertex is stored twice, so even a triangle needs four entries.
    if (m < 4)
        return 0;
    PathFloodCutSpikes(out.Ptr(), m);
    // Moving and rounding corners can bring neighbours together, so repeats are squeezed out and
    // the count is tested again.
    uint32_t kept = 1;
    for (uint32_t i = 1; i < m; ++i)
        if (!SamePos(out[i], out[kept - 1]))
            out[kept++] = out[i];
    out.SetCount(out.Alloc(), kept);
    return kept >= 4 ? kept : 0;
}

// Takes whichever edge heads the table, follows its outline round and removes the edges it uses,
// until the table is empty. Outlines that Simplify reduces to nothing are dropped.
void ChainOutlines(CPathFlood* f) {
    TArray<OutlineVertex>& chain = f->chain;
    while (IPath::TraceEdge* first = f->edgeTable.Head()) {
        // Copied out because RemoveEdge frees first, while the loop below still compares against
        // it.
        const uint32_t fx0 = first->x0, fy0 = first->y0, fx1 = first->x1, fy1 = first->y1;
        uint32_t kind = first->kind, c = first->triangle;
        chain.SetCount(chain.Alloc(), 0);
        const uint32_t flags = f->tris[c].flags;
        chain.Append({f->WorldX(fx0), f->WorldY(fy0), flags});
        chain.Append({f->WorldX(fx1), f->WorldY(fy1), flags});
        RemoveEdge(f, first);
        uint32_t x = fx1, y = fy1;
        for (;;) {
            // o lists the triangles around the edge's end, beginning with the current one. The
            // loop stops with o[i] reached and o[i + 1] not, so the next edge is the side between
            // them. o[5] lies across the arriving edge and is unreached, which keeps i below 5.
            // Arriving along kind 0 with o[1] unreached gives i = 0 and kind 5, the current
            // triangle's diagonal.
            const int32_t* o = f->steps[kind];
            uint32_t i = 0;
            while (i < 5 && Reached(*f, uint32_t(int32_t(c) + o[i + 1])))
                ++i;
            ASSERTMSG(i < 5, "No adjacent edge");
            c = uint32_t(int32_t(c) + o[i]);
            kind = kSuccessor[kind][i];
            const uint32_t nx = uint32_t(int32_t(x) + kStep[kind][0]), ny = uint32_t(int32_t(y) + kStep[kind][1]);
            // Both ends are compared, because an outline can pass through its first vertex earlier
            // where it pinches. The last vertex appended is then the first one again, which closes
            // the chain.
            if (x == fx0 && y == fy0 && nx == fx1 && ny == fy1)
                break;
            IPath::TraceEdge* e = FindEdge(f, x, y, nx, ny);
            ASSERTMSG(e, "tableEdge");
            RemoveEdge(f, e);
            chain.Append({f->WorldX(nx), f->WorldY(ny), f->tris[c].flags});
            x = nx;
            y = ny;
        }
        if (const uint32_t n = Simplify(f, chain)) {
            f->outline.AppendRun(f->simple.Ptr(), n);
            // Keeps EmitSegments from joining the end of this outline to the start of the next.
            f->outline.Append({0.0f, 0.0f, kOutlineEnd});
        }
    }
}

void EmitSegments(CPathFlood* f, TArray<PathSegment>* segments) {
    const TArray<OutlineVertex>& v = f->outline;
    for (uint32_t i = 0; i + 1 < v.Count(); ++i) {
        if ((v[i].flags & kOutlineEnd) || (v[i + 1].flags & kOutlineEnd))
            continue;
        double ax = v[i].x, ay = v[i].y, bx = v[i + 1].x, by = v[i + 1].y;
        // Puts the end with the greater y first, and on a tie the one with the greater x, so
        // vectorY is never positive. (0,0)-(96,0) becomes (96,0)-(0,0) with the vector (-96, 0).
        if (by > ay || (by == ay && bx > ax)) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        const PathSegment s{ax, ay, bx, by, bx - ax, by - ay, 0, PATH_NO_PORTAL};
        ASSERTMSG(s.vectorX != 0.0 || s.vectorY != 0.0, "segment->vector.x || segment->vector.y");
        segments->Append(s);
    }
}

}  // namespace

void PathFloodTerrain(uint32_t terrainClass, Coord2u dims, const float* heights, Coord2f origin, bool zeroFloor,
                      uint32_t startCount, const Coord2f* starts, uint32_t obstaclePointCount,
                      const Coord2f* obstaclePoints, TArray<PathSegment>* segments) {
    ASSERTMSG(obstaclePointCount % 2 == 0, "pointCount % 2 == 0");
    CPathFlood f;
    f.limits = kLimits[terrainClass >= 2 ? 1 : 0];
    f.w = dims.x + 2;
    f.h = dims.y + 2;
    f.left = origin.x - kTile;
    f.top = origin.y + kTile;
    const size_t cells = size_t{f.w} * f.h;
    // Zeroed, so with fewer than two samples in a direction the inner cells start level and
    // unflagged.
    f.tris = new Tri[2 * cells]();
    // Left, bottom, right and top in world units, border included.
    const float rect[4] = {f.left, f.top - kTile * float(f.h), f.left + kTile * float(f.w), f.top};
    const uint32_t counts[2] = {f.w, f.h};
    GridWalkInit(&f.walk, rect, counts);
    if (dims.x >= 2 && dims.y >= 2)
        ClassifyTerrain(&f, dims, heights, zeroFloor);
    // Has to follow ClassifyTerrain, which overwrites flags, and come before the border is
    // blocked.
    for (uint32_t k = 0; k + 1 < obstaclePointCount; k += 2) {
        const float from[2] = {obstaclePoints[k].x, obstaclePoints[k].y};
        const float to[2] = {obstaclePoints[k + 1].x, obstaclePoints[k + 1].y};
        if (!std::isfinite(from[0]) || !std::isfinite(from[1]) || !std::isfinite(to[0]) || !std::isfinite(to[1]))
            continue;
        if (!GridWalkStart(&f.walk, from, to))
            continue;
        do {
            if (f.walk.cx < f.w && f.walk.cy < f.h)
                MarkObstacleCell(&f, f.walk.cx, f.walk.cy);
        } while (GridWalkNext(&f.walk));
    }
    // Start cells get the obstacle mark too, which clears their blocked and steep bits, so a start
    // on such ground inside the border can still flood.
    for (uint32_t k = 0; k < startCount; ++k) {
        if (!std::isfinite(starts[k].x) || !std::isfinite(starts[k].y))
            continue;  // refused with a log line below
        const float x = std::clamp(starts[k].x, rect[0], rect[2]), y = std::clamp(starts[k].y, rect[1], rect[3]);
        // The min keeps a point exactly on the right edge in the last column; the next line does
        // the same for the bottom row.
        const uint32_t i = std::min(MathFloorToUnsigned((x - f.left) / kTile), f.w - 1);
        const uint32_t j = std::min(MathFloorToUnsigned((f.top - y) / kTile), f.h - 1);
        MarkObstacleCell(&f, i, j);
    }
    // Comes after the marking, which may have cleared flags on the border. Flood depends on these
    // cells being blocked to stay inside the array.
    for (uint32_t i = 0; i < f.w; ++i)
        for (uint32_t j : {0u, f.h - 1})
            f.At(i, j, 0) = f.At(i, j, 1) = {kRightAngle, TRI_BLOCKED};
    for (uint32_t j = 0; j < f.h; ++j)
        for (uint32_t i : {0u, f.w - 1})
            f.At(i, j, 0) = f.At(i, j, 1) = {kRightAngle, TRI_BLOCKED};
    const int32_t t2 = int32_t(2 * f.w);
    // Indexed by arriving kind, then by turn in the order of kSuccessor, with a last entry for the
    // triangle across the arriving edge. The offsets depend on the grid width, so they are worked
    // out here.
    const int32_t steps[6][6] = {{0, 1, 2, 3 - t2, 2 - t2, 1 - t2},  {0, -1, -2, t2 - 3, t2 - 2, t2 - 1},
                                 {0, 1 - t2, -t2, -t2 - 1, -2, -1}, {0, t2 - 1, t2, t2 + 1, 2, 1},
                                 {0, 1, 2 - t2, 1 - t2, -t2, -1},   {0, -1, t2 - 2, t2 - 1, t2, 1}};
    std::memcpy(f.steps, steps, sizeof(steps));
    for (uint32_t k = 0; k < startCount; ++k) {
        const float fx = (starts[k].x - f.left) / kTile, fy = (f.top - starts[k].y) / kTile;
        // Written as a negated test so that NaN coordinates are refused as well.
        if (!(fx >= 0.0f && fy >= 0.0f && fx < float(f.w) && fy < float(f.h))) {
            LogMsgAnsi(LOG_TYPE_ERROR, "Path: start point (%g, %g) lies off the terrain; skipped",
                       double(starts[k].x), double(starts[k].y));
            continue;
        }
        const uint32_t i = MathFloorToUnsigned(fx), j = MathFloorToUnsigned(fy);
        // The two offsets within the cell sum to at most 1 on the upper-left side of the diagonal.
        // fx 3.25 and fy 2.5 give 0.75, the upper-left triangle; fx 3.75 gives 1.25, the
        // lower-right.
        const float frac = (fx - float(i)) + (fy - float(j));
        Flood(&f, 2 * (i + j * f.w) + (frac <= 1.0f ? 0 : 1));
        TraceEdges(&f);
        f.outline.SetCount(f.outline.Alloc(), 0);
        ChainOutlines(&f);
        ASSERTMSG(!f.edgeTable.Head(), "!m_edgeTable.Head()");
        EmitSegments(&f, segments);
    }
    // A fixed-seed shuffle: the trapezoid build's random insertion order, the same everywhere.
    RandGen gen;
    RandGenSeed(&gen, 0);
    // Counts the entire array, including segments the caller already had in it. With none, the
    // loop and its modulo by n never run.
    const uint32_t n = segments->Count();
    for (uint32_t k = n; k-- > 0;) {
        const uint32_t r = RandGenNext(&gen) % n;
        std::swap((*segments)[k], (*segments)[r]);
    }
}

// Works in distances right of and below origin: u and o are the left and right sides, c the
// current depth and d the bottom. A trapezoid is sampled from its own top in steps of one tile
// height.
void PathFloodTileMap(const CPath* path, Coord2f origin, Coord2u tileDims, uint8_t* tileMap) {
    ASSERTMSG(path->staticData->map.Count(), "path.staticData->map.Count()");
    const PathMap& map = path->staticData->map[0];
    for (uint32_t k = 0; k < map.trapezoidCount; ++k) {
        const PathTrapezoid& t = map.trapezoids[k];
        // Also keeps the divisions by the height below from dividing by zero.
        if (t.yBottom == t.yTop)
            continue;
        float u = t.xTopLeft - origin.x, o = t.xTopRight - origin.x;
        float c = origin.y - t.yTop;
        const float d = origin.y - t.yBottom;
        if (!std::isfinite(u) || !std::isfinite(o) || !std::isfinite(c) || !std::isfinite(d) || c >= d)
            continue;
        // How far the left side shifts sideways per tile of descent; br is the same for the right
        // side.
        const float bl = kTile * (t.xBottomLeft - t.xTopLeft) / (t.yTop - t.yBottom);
        const float br = kTile * (t.xBottomRight - t.xTopRight) / (t.yTop - t.yBottom);
        // Advancing by whole tiles leaves the sampling positions unchanged. c = -250 gives 2 rows
        // and c = -58, still row -1, and the next step reaches 38 in row 0.
        if (c < -kTile) {
            // Rows above the map are skipped whole.
            const float rows = MathFloor(-c / kTile);
            u += bl * rows;
            o += br * rows;
            c += kTile * rows;
        }
        for (; c < d; u += bl, o += br, c += kTile) {
            const int32_t row = MathFloorToInt(c / kTile);
            if (row >= 0 && uint32_t(row) >= tileDims.y)
                break;
            if (row < 0)
                continue;
            // 64 bits, so adding the width cannot overflow. u = 50 and o = 150 give first = 0 and
            // last = 0 + 1, clearing columns 0 and 1.
            const int64_t first = MathFloorToInt(u / kTile);
            const int64_t last = first + MathFloorToInt((o - u) / kTile);  // inclusive
            for (int64_t col = std::max<int64_t>(first, 0); col <= last && col < int64_t(tileDims.x); ++col)
                tileMap[size_t(row) * tileDims.x + size_t(col)] = 0;
        }
    }
}

// Corner 0 and its copy at m - 1 stay put, which keeps the outline closed. Corners are changed in
// order, so p may already have moved.
void PathFloodCutSpikes(OutlineVertex* out, uint32_t m) {
    for (uint32_t i = 1; i + 1 < m; ++i) {
        OutlineVertex& q = out[i];
        const OutlineVertex& p = out[i - 1];
        const OutlineVertex& r = i + 2 == m ? out[0] : out[i + 1];
        const float ax = p.x - q.x, ay = p.y - q.y, bx = r.x - q.x, by = r.y - q.y;
        const float d = ax * bx + ay * by;
        // Squaring below loses the sign, so corners of 90 degrees or more leave here. A
        // zero-length side gives d = 0 and leaves too, before the divisions.
        if (!(d > 0.0f))
            continue;
        const float la = ax * ax + ay * ay, lb = bx * bx + by * by;
        // Squared cosine of the corner. With q (0,0), p (100,50) and r (300,0), d is 30000, la
        // 12500 and lb 90000, so c is 0.8 and q moves a third of the way to r, to (100,0).
        const float c = d * d / (la * lb);
        if (c > 0.75f || (c > 0.49999997f && (la <= kShortcutDist2 || lb <= kShortcutDist2))) {
            if (la <= lb) {
                q.x += bx * (d / lb);
                q.y += by * (d / lb);
            } else {
                q.x += ax * (d / la);
                q.y += ay * (d / la);
            }
            q.x = float(MathRoundToInt(q.x));
            q.y = float(MathRoundToInt(q.y));
        }
    }
}
