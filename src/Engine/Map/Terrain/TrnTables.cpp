/*
 * Computes, in one constant expression, the tables exposed by the references at the end. The
 * passes feed each other through a single Tables value: partners and border flags tell the bintree
 * pass which triangles share a midpoint, its vertices give each node's square, squares and box
 * positions pair triangles with boxes, and boxes are then ranked along a Hilbert walk. BuildTables
 * fixes that order; a pass run too early would read zeros. A failed check throws, which in a
 * constant expression stops the compilation, and the static assertions pin sample entries.
 */
#include "Engine/Map/Terrain/TrnTables.h"

namespace {

// Signed, because midpoints and reflections subtract coordinates and the differences can be
// negative.
struct Point {
    int32_t x, y;
};

// The zero start matters: edgeMask is only ORed into, and boxPos[0], bitOffset[0], the neighbours
// of box 0 and the successor of the last box of each size are never written.
struct Tables {
    Coord2u vertexOrder[TRN_VERTICES] = {};
    uint32_t vertexIndex[TRN_VERTICES] = {};
    uint32_t tri[TRN_TRI_NODES][3] = {};
    uint8_t orient[TRN_TRI_NODES] = {};
    uint32_t nodeSize[TRN_TRI_NODES] = {};
    uint32_t partner[TRN_TRI_NODES] = {};
    uint8_t border[TRN_TRI_NODES] = {};
    Coord2u square[TRN_TRI_NODES] = {};
    uint32_t boxSize[TRN_BOXES] = {};
    Coord2u boxPos[TRN_BOXES] = {};
    uint32_t neighbour[TRN_BOXES][DIRECTIONS] = {};
    uint8_t boxBorder[TRN_BOXES][DIRECTIONS] = {};
    uint32_t edgeMask[TRN_BOXES] = {};
    uint32_t bitOffset[TRN_BOXES] = {};
    uint8_t firstChild[TRN_SPLIT_BOXES] = {};
    uint32_t successor[TRN_BOXES] = {};
    uint32_t edgeTri[TRN_SPLIT_BOXES][2] = {};
    uint32_t forcedSide[4][2] = {};
};

// Indexed by 2 × the parent's code + (0 for the first child, 1 for the second). Codes 0..3 lead to
// 4..7 and back, so the range alternates with the level. Node 2 has code 4, so its children 6 and
// 7 read entries 8 and 9 and get 0 and 2.
constexpr uint8_t kChildOrient[16] = {4, 5, 6, 7, 7, 4, 5, 6, 0, 2, 3, 0, 1, 3, 2, 1};

// Nodes 6 and 7 both give 2. The roots have no parent: 0 and 1 would wrap around to the largest
// uint32_t.
constexpr uint32_t Parent(uint32_t node) {
    return node / 2 - 1;
}

// Size, base partner and border flag of every node.
constexpr void BuildTriTables(Tables& t) {
    // It takes two halvings of a triangle to halve its square, so levels 0 to 10 run 32, 32, 16,
    // 16 and so on down to 1.
    for (uint32_t n = 0; n < TRN_TRI_NODES; ++n)
        t.nodeSize[n] = 32u >> (TrnNodeLevel(n) / 2);
    // The roots share the diagonal. Nodes 2 to 5 have their bases on the left, top, right and
    // bottom chunk edges, so left pairs with right and top with bottom, across to the adjacent
    // chunk.
    constexpr uint32_t kRootPartners[6] = {1, 0, 4, 5, 2, 3};
    for (uint32_t n = 0; n < 6; ++n) {
        t.partner[n] = kRootPartners[n];
        t.border[n] = 1;
    }
    for (uint32_t n = 6; n < TRN_TRI_NODES; ++n) {
        // Node g has grandchildren 4g + 6 to 4g + 9. The middle two share a base with each other;
        // the outer two pair crosswise with the outer grandchildren of g's partner p. Node 6 has g
        // = 0 and p = 1, giving 4 + 9 = 13; node 14 has g = 2 and p = 4, giving 25. Grandparents
        // have lower numbers, so p is already known.
        uint32_t p = t.partner[Parent(Parent(n))];
        switch (n % 4) {
        case 0: t.partner[n] = n - 1; break;
        case 3: t.partner[n] = n + 1; break;
        case 2: t.partner[n] = 4 * p + 9; break;
        default: t.partner[n] = 4 * p + 6; break;
        }
        // On odd levels the bases of the middle pair run inside the box, so the flag drops to 0
        // and stays 0 for all descendants. Nodes 15 and 16 get 0, while 14 and 17 keep the 1 of
        // their parents 6 and 7.
        bool oddLevel = TrnNodeLevel(n) % 2 == 1;
        t.border[n] = oddLevel && (n % 4 == 0 || n % 4 == 3) ? 0 : t.border[Parent(n)];
    }
}

constexpr Point Vertex(const Tables& t, uint32_t v) {
    return {int32_t(t.vertexOrder[v].x), int32_t(t.vertexOrder[v].y)};
}

// The bintree: vertices in order of introduction, the vertices and orientation of every node.
constexpr uint32_t TrnTableBuild(Tables& t) {
    constexpr Coord2u kFirst[5] = {{0, 32}, {0, 0}, {32, 0}, {32, 32}, {16, 16}};
    constexpr uint32_t kNodes[6][3] = {{1, 2, 0}, {3, 0, 2}, {4, 0, 1}, {4, 1, 2}, {4, 2, 3}, {4, 3, 0}};
    constexpr uint8_t kOrient[6] = {0, 1, 4, 5, 6, 7};
    for (uint32_t v = 0; v < 5; ++v)
        t.vertexOrder[v] = kFirst[v];
    for (uint32_t n = 0; n < 6; ++n) {
        for (uint32_t k = 0; k < 3; ++k)
            t.tri[n][k] = kNodes[n][k];
        t.orient[n] = kOrient[n];
    }
    uint32_t count = 5;
    // Holds the vertex that splits a node's parent once a related node has created it. Zero can
    // mean "none yet" because vertex 0 is a corner and never a midpoint.
    uint32_t pending[TRN_TRI_NODES] = {};
    for (uint32_t level = 2; level <= 10; ++level) {
        // Level L takes 2^(L + 1) numbers starting at 2^(L + 1) − 2, so level 2 is 6 to 13.
        uint32_t first = (1u << (level + 1)) - 2, last = first + (1u << (level + 1));
        for (uint32_t n = first; n < last; ++n)
            pending[n] = 0;
        bool odd = level % 2 == 1;
        for (uint32_t n = first; n < last; ++n) {
            uint32_t p = Parent(n), c = n & 1;
            uint32_t a = t.tri[p][0], l = t.tri[p][1], r = t.tri[p][2];
            t.orient[n] = kChildOrient[2 * t.orient[p] + c];
            uint32_t v = pending[n];
            if (!v) {
                v = count++;
                // The midpoint of the parent's base: a diagonal on even parent levels, an axis
                // otherwise.
                Point pl = Vertex(t, l), pr = Vertex(t, r);
                bool diagonal = pl.x != pr.x && pl.y != pr.y;
                if (diagonal != odd)
                    throw "the parent's base has the wrong direction";
                // The extents of every base split here are even, the smallest being 2, so the
                // halving is exact.
                t.vertexOrder[v] = {uint32_t(pl.x + (pr.x - pl.x) / 2), uint32_t(pl.y + (pr.y - pl.y) / 2)};
            }
            bool first = c == 0;
            // Each child has the midpoint as apex and one leg of the parent as base; which child
            // takes the left leg flips with the level. Node 2 is (4, 0, 1) and splits at vertex 5,
            // so 6 is (5, 4, 0) and 7 is (5, 1, 4).
            if (odd) {
                t.tri[n][0] = v, t.tri[n][1] = first ? r : a, t.tri[n][2] = first ? a : l;
            } else {
                t.tri[n][0] = v, t.tri[n][1] = first ? a : r, t.tri[n][2] = first ? l : a;
            }
            if (first) {
                pending[n + 1] = v;
                // A diagonal base lies inside the chunk, so the partner's children reuse the
                // midpoint. An axis base with the border flag lies on the chunk edge and its
                // partner belongs to the adjacent chunk: nodes 2 and 4 are partners, yet need
                // separate vertices 5 at (0, 16) and 7 at (32, 16).
                if (odd || !t.border[p]) {
                    uint32_t q = t.partner[p];
                    pending[2 * q + 2] = pending[2 * q + 3] = v;
                }
            }
        }
    }
    return count;
}

// Upper-left corner of each node's square: its three corners on even levels, the base and the
// reflection of the base through the apex on odd levels.
constexpr void BuildSquares(Tables& t) {
    for (uint32_t n = 0; n < TRN_TRI_NODES; ++n) {
        Point a = Vertex(t, t.tri[n][0]), l = Vertex(t, t.tri[n][1]), r = Vertex(t, t.tri[n][2]);
        int32_t x = a.x < l.x ? a.x : l.x, y = a.y < l.y ? a.y : l.y;
        x = r.x < x ? r.x : x, y = r.y < y ? r.y : y;
        // Here the apex is the square's centre. Reflecting only the left vertex is enough, since
        // any three corners of an upright square contain its smallest x and y. Node 5 has (32, 32)
        // and (0, 32), the reflection adds (0, 0), and the result is (0, 0).
        if (TrnNodeLevel(n) % 2 == 1) {
            int32_t fx = 2 * a.x - l.x, fy = 2 * a.y - l.y;
            x = fx < x ? fx : x, y = fy < y ? fy : y;
        }
        t.square[n] = {uint32_t(x), uint32_t(y)};
    }
}

// Box with the given size and position (positions taken modulo 32).
constexpr uint32_t FindBox(const Tables& t, uint32_t size, uint32_t x, uint32_t y) {
    // Callers may pass x − s below zero: unsigned wrap-around is modulo a multiple of 32, so 0 −
    // 16 becomes 16.
    x &= 31, y &= 31;
    uint32_t box = 0;
    // Descends from box 0, picking the quadrant that holds the point. The size must be a power of
    // two from 1 to 32, and boxPos must already be filled.
    for (uint32_t s = 32; s > size;) {
        s /= 2;
        uint32_t k = ((x - t.boxPos[box].x) >= s ? 1 : 0) + ((y - t.boxPos[box].y) >= s ? 2 : 0);
        box = 4 * box + 1 + k;
    }
    return box;
}

// Tile (x, y) of step d of the Hilbert curve over n × n tiles from (0, 0) to (n − 1, 0).
constexpr Point HilbertPoint(uint32_t n, uint32_t d) {
    int32_t x = 0, y = 0;
    // Each base-4 digit of d, lowest first, places the path so far in a quadrant of a square twice
    // as large, transposing or flipping it so that the ends join. n must be a power of two. For n
    // = 2 the steps visit (0, 0), (0, 1), (1, 1), (1, 0).
    for (uint32_t s = 1, rest = d; s < n; s *= 2, rest /= 4) {
        int32_t rx = int32_t(1 & (rest / 2)), ry = int32_t(1 & (rest ^ uint32_t(rx)));
        if (ry == 0) {
            if (rx == 1) {
                x = int32_t(s) - 1 - x;
                y = int32_t(s) - 1 - y;
            }
            int32_t swap = x;
            x = y;
            y = swap;
        }
        x += int32_t(s) * rx;
        y += int32_t(s) * ry;
    }
    return {x, y};
}

constexpr void BuildBoxTables(Tables& t) {
    t.boxSize[0] = 32;
    for (uint32_t b = 0; 4 * b + 4 < TRN_BOXES; ++b)
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t child = 4 * b + 1 + k, s = t.boxSize[b] / 2;
            t.boxSize[child] = s;
            t.boxPos[child] = {t.boxPos[b].x + (k & 1) * s, t.boxPos[b].y + (k >> 1) * s};
            // A child's bits lie within its parent's range, after those of its k earlier siblings:
            // box 2 starts at 4 · 1 · 16² = 1024.
            t.bitOffset[child] = t.bitOffset[b] + 4 * k * s * s;
        }
    for (uint32_t b = 0; b < TRN_BOXES; ++b) {
        uint32_t s = t.boxSize[b], x = t.boxPos[b].x, y = t.boxPos[b].y;
        t.boxBorder[b][0] = x == 0;
        t.boxBorder[b][1] = x + s == 32;
        t.boxBorder[b][2] = y == 0;
        t.boxBorder[b][3] = y + s == 32;
        constexpr uint32_t kBits[DIRECTIONS] = {1, 2, 4, 8};
        for (uint32_t d = 0; d < DIRECTIONS; ++d)
            t.edgeMask[b] |= t.boxBorder[b][d] ? kBits[d] : 0;
        // Box 0 keeps zeros, which already name box 0 of the adjacent chunk. Box 1 looks left to x
        // = −16, wraps to 16 and finds box 2.
        if (b) {
            t.neighbour[b][0] = FindBox(t, s, x - s, y);
            t.neighbour[b][1] = FindBox(t, s, x + s, y);
            t.neighbour[b][2] = FindBox(t, s, x, y - s);
            t.neighbour[b][3] = FindBox(t, s, x, y + s);
        }
    }
    // Each square of an even-level node is a sub-box; its two halves are the edge triangles.
    for (uint32_t g = 0; g < TRN_SPLIT_BOXES; ++g)
        t.edgeTri[g][0] = t.edgeTri[g][1] = TRN_TRI_NODES;
    for (uint32_t n = 0; n < TRN_TRI_NODES; ++n) {
        // Boxes of size 1 are numbered from TRN_SPLIT_BOXES up, so letting them through would
        // write past edgeTri.
        if (TrnNodeLevel(n) % 2 || t.nodeSize[n] < 2)
            continue;
        uint32_t g = FindBox(t, t.nodeSize[n], t.square[n].x, t.square[n].y);
        // TRN_TRI_NODES marks a free slot because node 0 is a real entry. The lower node number
        // lands in slot 0: box 1 gets 7, then 8.
        t.edgeTri[g][t.edgeTri[g][0] == TRN_TRI_NODES ? 0 : 1] = n;
    }
    // Each row holds the two sides where that quadrant touches its parent's outline.
    constexpr uint32_t kForced[4][2] = {
        {EDGE_LEFT, EDGE_TOP}, {EDGE_TOP, EDGE_RIGHT}, {EDGE_BOTTOM, EDGE_LEFT}, {EDGE_RIGHT, EDGE_BOTTOM}};
    for (uint32_t q = 0; q < 4; ++q)
        for (uint32_t p = 0; p < 2; ++p)
            t.forcedSide[q][p] = kForced[q][p];
}

// The walk is a closed curve of four Hilbert quarters: upper left, upper right, lower right,
// lower left, entering at tile (0, 15) and leaving at tile (0, 16).
constexpr void BuildLeafOrder(Tables& t) {
    // Indexed [y][x]; holds each tile's place, 0 to 1023, on the walk.
    uint32_t step[32][32] = {};
    for (uint32_t d = 0; d < 256; ++d) {
        Point p = HilbertPoint(16, d);
        step[15 - p.y][p.x] = d;                 // upper left: (0, 15) to (15, 15)
        step[15 - p.y][16 + p.x] = 256 + d;      // upper right: (16, 15) to (31, 15)
        step[16 + p.y][31 - p.x] = 512 + d;      // lower right: (31, 16) to (16, 16)
        step[16 + p.y][15 - p.x] = 768 + d;      // lower left: (15, 16) to (0, 16)
    }
    for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b) {
        uint32_t best = 0;
        // Comparing upper-left tiles is enough, because the curve finishes one child before it
        // enters the next.
        for (uint32_t k = 1; k < 4; ++k) {
            Coord2u p = t.boxPos[4 * b + 1 + k], q = t.boxPos[4 * b + 1 + best];
            if (step[p.y][p.x] < step[q.y][q.x])
                best = k;
        }
        t.firstChild[b] = uint8_t(best);
    }
    // Boxes of one size follow each other along the walk.
    for (uint32_t first = 0, count = 1; first < TRN_BOXES; first += count, count *= 4) {
        uint32_t s = t.boxSize[first];
        // A box covers s² consecutive steps starting at a multiple of s², so the division gives
        // its rank. For size 16 the order is 1, 2, 4, 3, and box 3, the last, keeps successor 0.
        uint32_t order[1024] = {};
        for (uint32_t b = first; b < first + count; ++b)
            order[step[t.boxPos[b].y][t.boxPos[b].x] / (s * s)] = b;
        for (uint32_t k = 0; k + 1 < count; ++k)
            t.successor[order[k]] = order[k + 1];
    }
}

constexpr Tables BuildTables() {
    Tables t{};
    BuildTriTables(t);
    // A midpoint created twice instead of shared would push the count past 33 × 33.
    if (TrnTableBuild(t) != TRN_VERTICES)
        throw "vertex count";
    for (uint32_t v = 0; v < TRN_VERTICES; ++v)
        t.vertexIndex[t.vertexOrder[v].x + 33 * t.vertexOrder[v].y] = v;
    BuildSquares(t);
    BuildBoxTables(t);
    BuildLeafOrder(t);
    return t;
}

constexpr Tables kTables = BuildTables();

constexpr bool VertexIs(uint32_t v, uint32_t x, uint32_t y) {
    return kTables.vertexOrder[v].x == x && kTables.vertexOrder[v].y == y;
}
constexpr bool NodeIs(uint32_t n, uint32_t a, uint32_t l, uint32_t r) {
    return kTables.tri[n][0] == a && kTables.tri[n][1] == l && kTables.tri[n][2] == r;
}

static_assert(VertexIs(5, 0, 16) && VertexIs(6, 16, 0) && VertexIs(7, 32, 16) && VertexIs(8, 16, 32));
static_assert(VertexIs(9, 8, 24) && VertexIs(10, 8, 8) && VertexIs(11, 24, 8));
static_assert(NodeIs(2, 4, 0, 1) && NodeIs(5, 4, 3, 0));
static_assert(NodeIs(6, 5, 4, 0) && NodeIs(7, 5, 1, 4) && NodeIs(8, 6, 4, 1) && NodeIs(9, 6, 2, 4));
static_assert(NodeIs(10, 7, 4, 2) && NodeIs(11, 7, 3, 4) && NodeIs(12, 8, 4, 3) && NodeIs(13, 8, 0, 4));
static_assert(kTables.orient[6] == 0 && kTables.orient[7] == 2 && kTables.orient[8] == 3 &&
              kTables.orient[9] == 0 && kTables.orient[10] == 1 && kTables.orient[11] == 3 &&
              kTables.orient[12] == 2 && kTables.orient[13] == 1);
static_assert(kTables.partner[6] == 13 && kTables.partner[14] == 25);
static_assert(kTables.square[5].x == 0 && kTables.square[5].y == 0 && kTables.square[6].x == 0 &&
              kTables.square[6].y == 16);
static_assert(kTables.neighbour[1][0] == 2 && kTables.neighbour[1][2] == 3);
// Box 5 sits at (0, 0), touching left and top, 1 + 4; box 8 at (8, 8) touches no edge.
static_assert(kTables.edgeMask[5] == 5 && kTables.edgeMask[8] == 0);
static_assert(kTables.bitOffset[342] == 4);
static_assert(kTables.edgeTri[0][0] == 0 && kTables.edgeTri[0][1] == 1 && kTables.edgeTri[1][0] == 7 &&
              kTables.edgeTri[1][1] == 8);
static_assert(kTables.firstChild[0] == 0 && kTables.successor[1] == 2 && kTables.successor[2] == 4 &&
              kTables.successor[4] == 3);

}  // namespace

// These bind to constant data, so they are usable even during static initialisation.
const Coord2u (&TrnVertexOrder)[TRN_VERTICES] = kTables.vertexOrder;
const uint32_t (&TrnVertexIndex)[TRN_VERTICES] = kTables.vertexIndex;
const uint32_t (&TrnTriTable)[TRN_TRI_NODES][3] = kTables.tri;
const uint8_t (&TrnTriOrient)[TRN_TRI_NODES] = kTables.orient;
const uint32_t (&TrnNodeSize)[TRN_TRI_NODES] = kTables.nodeSize;
const uint32_t (&TrnNodePartner)[TRN_TRI_NODES] = kTables.partner;
const uint8_t (&TrnNodeBorder)[TRN_TRI_NODES] = kTables.border;
const Coord2u (&TrnNodeSquare)[TRN_TRI_NODES] = kTables.square;
const uint32_t (&TrnBoxSize)[TRN_BOXES] = kTables.boxSize;
const Coord2u (&TrnBoxPos)[TRN_BOXES] = kTables.boxPos;
const uint32_t (&TrnBoxNeighbour)[TRN_BOXES][DIRECTIONS] = kTables.neighbour;
const uint8_t (&TrnBoxBorder)[TRN_BOXES][DIRECTIONS] = kTables.boxBorder;
const uint32_t (&TrnBoxEdgeMask)[TRN_BOXES] = kTables.edgeMask;
const uint32_t (&TrnBoxBitOffset)[TRN_BOXES] = kTables.bitOffset;
const uint8_t (&TrnBoxFirstChild)[TRN_SPLIT_BOXES] = kTables.firstChild;
const uint32_t (&TrnBoxSuccessor)[TRN_BOXES] = kTables.successor;
const uint32_t (&TrnEdgeTri)[TRN_SPLIT_BOXES][2] = kTables.edgeTri;
const uint32_t (&TrnForcedSide)[4][2] = kTables.forcedSide;
