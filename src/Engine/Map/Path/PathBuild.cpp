#include "Engine/Map/Path/PathBuild.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/PathBsp.h"
#include "Engine/Map/Services/MsProgress.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

bool Near(double a, double b) {
    return std::fabs(a - b) <= PATH_BUILD_TOLERANCE;
}

// Marks the plane refused; the first broken invariant is the one reported.
void Fail(CPathBuilder* b, const char* text) {
    if (!b->failed)
        b->failure = text;
    b->failed = 1;
}

double XatY(CPathBuilder* b, const PathSegment& s, double y) {
    if (s.vectorY == 0.0) {
        Fail(b, "segment.vector.y");
        return s.startX;
    }
    if (y == s.startY)
        return s.startX;
    if (y == s.endY)
        return s.endX;
    return s.startX + (y - s.startY) / s.vectorY * s.vectorX;
}

double Cross(double px, double py, const PathSegment& s) {
    return (py - s.startY) * s.vectorX - (px - s.startX) * s.vectorY;
}

void SetSides(CPathBuilder* b, IPath::IBuild::Trapezoid* t, const PathSegment* l, const PathSegment* r, PathPoint2d top,
              PathPoint2d bottom) {
    t->left = l;
    t->right = r;
    t->top = top;
    t->bottom = bottom;
    if (!l) {
        t->xTopLeft = t->xBottomLeft = -kInf;
    } else if (Near(l->endY, l->startY)) {
        t->xTopLeft = top.x;
        t->xBottomLeft = bottom.x;
    } else {
        t->xTopLeft = XatY(b, *l, top.y);
        t->xBottomLeft = XatY(b, *l, bottom.y);
    }
    if (!r) {
        t->xTopRight = t->xBottomRight = kInf;
    } else if (Near(r->endY, r->startY)) {
        t->xTopRight = top.x;
        t->xBottomRight = bottom.x;
    } else {
        t->xTopRight = XatY(b, *r, top.y);
        t->xBottomRight = XatY(b, *r, bottom.y);
    }
}

IPath::IBuild::Trapezoid* NewTrapezoid(CPathBuilder* b) {
    void* memory = SparePoolAlloc(&b->trapezoidPool, sizeof(IPath::IBuild::Trapezoid), "IPath::IBuild::Trapezoid");
    auto* t = new (memory) IPath::IBuild::Trapezoid{};
    t->id = ++b->trapezoidIdCounter;
    t->portalLeft = t->portalRight = PATH_NO_PORTAL;
    b->trapezoids.LinkTail(t);
    ++b->trapezoidCount;
    return t;
}

void FreeTrapezoid(CPathBuilder* b, IPath::IBuild::Trapezoid* t) {
    b->trapezoids.UnlinkNode(t);
    t->~Trapezoid();
    SparePoolFree(&b->trapezoidPool, t);
    --b->trapezoidCount;
}

IPath::IBuild::QueryNodeContainer* NewNode(CPathBuilder* b, uint8_t type) {
    void* memory = SparePoolAlloc(&b->nodePool, sizeof(IPath::IBuild::QueryNodeContainer), "IPath::IBuild::QueryNodeContainer");
    auto* n = new (memory) IPath::IBuild::QueryNodeContainer{};
    n->type = type;
    n->id = ++b->nodeIdCounter;
    ++b->nodeCount;
    return n;
}

IPath::IBuild::QueryNodeContainer* NewSink(CPathBuilder* b, IPath::IBuild::Trapezoid* t) {
    IPath::IBuild::QueryNodeContainer* n = NewNode(b, SINK_NODE);
    n->trapezoid = t;
    t->sink = n;
    return n;
}

void FreeNode(CPathBuilder* b, IPath::IBuild::QueryNodeContainer* n) {
    SparePoolFree(&b->nodePool, n);
    --b->nodeCount;
}

void ReplaceIn(IPath::IBuild::Trapezoid* pair[2], const IPath::IBuild::Trapezoid* from, IPath::IBuild::Trapezoid* to) {
    for (int i = 0; i < 2; ++i)
        if (pair[i] == from)
            pair[i] = to;
}

// A pair whose [0] is gone moves [1] down; one holding the same trapezoid twice keeps one.
void Tidy(IPath::IBuild::Trapezoid* pair[2]) {
    if (!pair[0] && pair[1]) {
        pair[0] = pair[1];
        pair[1] = nullptr;
    }
    if (pair[1] == pair[0])
        pair[1] = nullptr;
}

void RegisterVertex(CPathBuilder* b, double x, double y) {
    const PathPoint2d key = PathBuildVertexKey(x, y);
    double bytes[2] = {key.x, key.y};
    const uint32_t hash = HashBytes(bytes, sizeof(bytes));
    THashTable<IPath::CVertex>& table = b->vertexTable;
    const CListRaw* slot = &table.m_slotListArray[hash & table.m_slotMask];
    for (void* node = ListHead(slot); node; node = ListNext(slot, node)) {
        const auto* v = static_cast<const IPath::CVertex*>(node);
        if (v->hashLink.m_hash == hash && v->x == key.x && v->y == key.y)
            return;
    }
    void* memory = SparePoolAlloc(&b->vertexPool, sizeof(IPath::CVertex), "IPath::CVertex");
    auto* v = new (memory) IPath::CVertex{};
    v->x = key.x;
    v->y = key.y;
    v->index = 0;
    HashLinkInit(&v->hashLink);
    table.Add(v, hash);
    b->vertices.LinkTail(v);
    ++b->vertexCount;
}

PathSegment* NewSubsegment(CPathBuilder* b) {
    if (b->subsegmentUsed == b->subsegmentBlockSize || !b->subsegmentBlocks.Count()) {
        // The store grows by blocks of the first one's size; earlier blocks stay put.
        b->subsegmentBlocks.Append(new PathSegment[b->subsegmentBlockSize]);
        b->subsegmentUsed = 0;
    }
    return &b->subsegmentBlocks.Last()[b->subsegmentUsed++];
}

// ---- Point location ----

bool IsTest(const IPath::IBuild::QueryNodeContainer* n) {
    return n && (n->type == X_NODE || n->type == Y_NODE);
}

// The child of a test node on the point's side.
IPath::IBuild::QueryNodeContainer* Step(const IPath::IBuild::QueryNodeContainer* n, double x, double y) {
    if (n->type == Y_NODE) {
        const PathPoint2d v = n->point;
        return y > v.y || (y == v.y && v.x <= x) ? n->child[0] : n->child[1];
    }
    return Cross(x, y, n->segment) <= 0.0 ? n->child[0] : n->child[1];
}

// Walks down from n to the leaf under the point; null (the plane failed) at a node of no
// known kind.
IPath::IBuild::QueryNodeContainer* Descend(CPathBuilder* b, IPath::IBuild::QueryNodeContainer* n, double x, double y) {
    while (n && n->type != SINK_NODE) {
        // The next step's load is the walk's wait: start both children's with this test.
        __builtin_prefetch(n->child[0]);
        __builtin_prefetch(n->child[1]);
        if (!IsTest(n)) {
            Fail(b, "curr->type == X_NODE");
            return nullptr;
        }
        n = Step(n, x, y);
    }
    return n;
}

// Two walks down from the root taken a step each in turn, so that their node loads wait
// together. Each stops at a leaf or at a node Descend must judge.
void DescendTwo(CPathBuilder* b, PathPoint2d p, PathPoint2d q, IPath::IBuild::QueryNodeContainer** pNode,
                IPath::IBuild::QueryNodeContainer** qNode) {
    IPath::IBuild::QueryNodeContainer* m = b->root;
    IPath::IBuild::QueryNodeContainer* n = b->root;
    for (;;) {
        const bool mOn = IsTest(m), nOn = IsTest(n);
        if (!mOn && !nOn)
            break;
        if (mOn)
            m = Step(m, p.x, p.y);
        if (nOn)
            n = Step(n, q.x, q.y);
    }
    *pNode = m;
    *qNode = n;
}

// ---- Tests of a segment against a trapezoid ----

bool CrossesBottom(CPathBuilder* b, const PathSegment& s, const IPath::IBuild::Trapezoid* t) {
    if (Near(s.endY, s.startY))
        return false;
    if (Near(s.startY, t->bottom.y) ? !(t->bottom.x < s.startX) : !(t->bottom.y <= s.startY))
        return false;
    if (Near(s.endY, t->bottom.y) ? !(t->bottom.x > s.endX) : !(t->bottom.y >= s.endY))
        return false;
    const double x = XatY(b, s, t->bottom.y);
    if (x > t->xBottomRight && !Near(x, t->xBottomRight))
        return false;
    if (x < t->xBottomLeft && !Near(x, t->xBottomLeft))
        return false;
    return true;
}

bool CrossesTop(CPathBuilder* b, const PathSegment& s, const IPath::IBuild::Trapezoid* t) {
    if (Near(s.endY, s.startY))
        return false;
    if (Near(s.endY, t->top.y) ? !(t->top.x > s.endX) : !(s.startY >= t->top.y))
        return false;
    if (Near(s.startY, t->top.y) ? !(t->top.x < s.endX) : !(t->top.y >= s.endY))
        return false;
    const double x = XatY(b, s, t->top.y);
    if (x > t->xTopRight && !Near(x, t->xTopRight))
        return false;
    if (x < t->xTopLeft && !Near(x, t->xTopLeft))
        return false;
    return true;
}

bool StartsIn(const IPath::IBuild::Trapezoid* t, const PathSegment& s) {
    if (Near(s.endY, s.startY))
        return false;
    if (!(s.startY < t->top.y))
        return false;
    if (Near(s.startY, t->bottom.y) ? !(t->bottom.x <= s.startX) : !(t->bottom.y <= s.startY))
        return false;
    if (t->left && !(Cross(s.startX, s.startY, *t->left) >= 0.0))
        return false;
    if (t->right && !(Cross(s.startX, s.startY, *t->right) <= 0.0))
        return false;
    return true;
}

// ---- Horizontal split ----

struct SplitParts {
    IPath::IBuild::Trapezoid* upper;
    IPath::IBuild::Trapezoid* lower;
};

SplitParts SplitHorizontal(CPathBuilder* b, IPath::IBuild::Trapezoid* t, PathPoint2d p) {
    IPath::IBuild::Trapezoid* u = NewTrapezoid(b);
    IPath::IBuild::Trapezoid* d = NewTrapezoid(b);
    SetSides(b, u, t->left, t->right, t->top, p);
    SetSides(b, d, t->left, t->right, p, t->bottom);
    u->above[0] = t->above[0];
    u->above[1] = t->above[1];
    u->below[0] = d;
    d->above[0] = u;
    d->below[0] = t->below[0];
    d->below[1] = t->below[1];
    for (IPath::IBuild::Trapezoid* n : t->above)
        if (n)
            ReplaceIn(n->below, t, u);
    for (IPath::IBuild::Trapezoid* n : t->below)
        if (n)
            ReplaceIn(n->above, t, d);
    IPath::IBuild::QueryNodeContainer* y = t->sink;
    y->type = Y_NODE;
    y->point = p;
    y->child[0] = NewSink(b, u);
    y->child[1] = NewSink(b, d);
    y->trapezoid = nullptr;
    FreeTrapezoid(b, t);
    return {u, d};
}

// ---- Inserting one subsegment ----

bool SameTop(const IPath::IBuild::Trapezoid* t, double x, double y) {
    return t->top.x == x && t->top.y == y;
}

// The neighbour across the top (above) or bottom edge that the segment goes on into.
IPath::IBuild::Trapezoid* Candidate(CPathBuilder* b, const PathSegment& s, IPath::IBuild::Trapezoid* const pair[2], bool upward) {
    if (!pair[0])
        return nullptr;
    if (!pair[1]) {
        IPath::IBuild::Trapezoid* n = pair[0];
        return CrossesTop(b, s, n) || CrossesBottom(b, s, n) || StartsIn(n, s) ? n : nullptr;
    }
    for (int i = 0; i < 2; ++i)
        if (upward ? CrossesBottom(b, s, pair[i]) : CrossesTop(b, s, pair[i]))
            return pair[i];
    for (int i = 0; i < 2; ++i)
        if (upward ? CrossesTop(b, s, pair[i]) : CrossesBottom(b, s, pair[i]))
            return pair[i];
    for (int i = 0; i < 2; ++i)
        if (StartsIn(pair[i], s))
            return pair[i];
    return nullptr;
}

// Lp and Rp of a crossed trapezoid take the neighbours across one edge at an end of the
// segment: parts whose edge has shrunk to a point get none. `across` selects the pair
// across that edge (below at the end, above at the start), `back` the opposite pair.
void FixEnd(CPathBuilder* b, const CPathBuilder::Crossed& c, bool bottom) {
    IPath::IBuild::Trapezoid* o = c.orig;
    IPath::IBuild::Trapezoid* lp = c.left;
    IPath::IBuild::Trapezoid* rp = c.right;
    const bool zl = bottom ? Near(lp->xBottomLeft, lp->xBottomRight) : Near(lp->xTopLeft, lp->xTopRight);
    const bool zr = bottom ? Near(rp->xBottomLeft, rp->xBottomRight) : Near(rp->xTopLeft, rp->xTopRight);
    IPath::IBuild::Trapezoid** oPair = bottom ? o->below : o->above;
    IPath::IBuild::Trapezoid** lPair = bottom ? lp->below : lp->above;
    IPath::IBuild::Trapezoid** rPair = bottom ? rp->below : rp->above;
    lPair[0] = lPair[1] = rPair[0] = rPair[1] = nullptr;
    if (!zl && !zr) {
        lPair[0] = oPair[0];
        rPair[0] = oPair[1] ? oPair[1] : oPair[0];
    } else if (zl && !zr) {
        rPair[0] = oPair[0];
        rPair[1] = oPair[1];
    } else if (!zl && zr) {
        lPair[0] = oPair[0];
        lPair[1] = oPair[1];
    }
    auto back = [bottom](IPath::IBuild::Trapezoid* n) { return bottom ? n->above : n->below; };
    if (oPair[1]) {
        for (IPath::IBuild::Trapezoid* n : {lPair[0], lPair[1]})
            if (n)
                back(n)[0] = lp;
        for (IPath::IBuild::Trapezoid* n : {rPair[0], rPair[1]})
            if (n)
                back(n)[0] = rp;
        return;
    }
    IPath::IBuild::Trapezoid* n = oPair[0];
    if (!n)
        return;
    IPath::IBuild::Trapezoid** nb = back(n);
    if (!nb[0]) {
        Fail(b, bottom ? "below->above[0]" : "above->below[0]");
        return;
    }
    if (!nb[1]) {
        if (!bottom && nb[0] != o) {
            Fail(b, "above->below[0] == orig");
            return;
        }
        if (zl) {
            nb[0] = zr ? nullptr : rp;
            nb[1] = nullptr;
        } else {
            nb[0] = lp;
            nb[1] = zr ? nullptr : rp;
        }
    } else if (nb[0] == o) {
        if (zl) {
            nb[0] = nb[1];
            nb[1] = nullptr;
        } else {
            nb[0] = lp;
        }
    } else if (nb[1] == o) {
        nb[1] = zr ? nullptr : rp;
    } else {
        Fail(b, bottom ? "below->above[1] == orig" : "above->below[1] == orig");
    }
}

// Takes over the top edge of `from` (merged into `into`, which lies below it).
void MergeUp(CPathBuilder* b, IPath::IBuild::Trapezoid* into, IPath::IBuild::Trapezoid* from) {
    into->above[0] = from->above[0];
    into->above[1] = from->above[1];
    into->xTopLeft = from->xTopLeft;
    into->xTopRight = from->xTopRight;
    into->top = from->top;
    for (IPath::IBuild::Trapezoid* n : into->above)
        if (n) {
            ReplaceIn(n->below, from, into);
            Tidy(n->below);
        }
    FreeNode(b, from->sink);
    FreeTrapezoid(b, from);
}

void InsertSubsegment(CPathBuilder* b, const PathSegment* s, const PathSegment& whole) {
    // 3. The trapezoid holding the start, climbing while the segment starts higher up. The
    // end's point is located on the same walk: the start's split below only turns a leaf
    // into a test, so the end's walk goes on from its leaf afterwards (step 5).
    const PathPoint2d startAt{s->startX + 0.1 * s->vectorX, s->startY + 0.1 * s->vectorY};
    const PathPoint2d endAt{s->endX - 0.1 * s->vectorX, s->endY - 0.1 * s->vectorY};
    IPath::IBuild::QueryNodeContainer* startLeaf;
    IPath::IBuild::QueryNodeContainer* endLeaf;
    DescendTwo(b, startAt, endAt, &startLeaf, &endLeaf);
    startLeaf = Descend(b, startLeaf, startAt.x, startAt.y);
    IPath::IBuild::Trapezoid* t = startLeaf ? startLeaf->trapezoid : nullptr;
    if (!t) {
        Fail(b, "trapezoid");
        return;
    }
    while (IPath::IBuild::Trapezoid* n = Candidate(b, *s, t->above, true)) {
        const bool above = Near(n->bottom.y, s->startY) ? s->startX > n->bottom.x : s->startY > n->bottom.y;
        if (!above)
            break;
        t = n;
    }
    // 4.
    if (!SameTop(t, s->startX, s->startY))
        SplitHorizontal(b, t, {s->startX, s->startY});
    // 5. The trapezoid holding the end, descending while the segment ends lower down.
    endLeaf = Descend(b, endLeaf, endAt.x, endAt.y);
    t = endLeaf ? endLeaf->trapezoid : nullptr;
    if (!t) {
        Fail(b, "trapezoid");
        return;
    }
    while (IPath::IBuild::Trapezoid* n = Candidate(b, *s, t->below, false)) {
        const bool below = Near(n->top.y, s->endY) ? s->endX < n->top.x : n->top.y >= s->endY;
        if (!below)
            break;
        t = n;
    }
    // 6.
    if (t->bottom.x != s->endX || t->bottom.y != s->endY)
        t = SplitHorizontal(b, t, {s->endX, s->endY}).upper;
    if (b->failed)
        return;
    // 7. The crossed trapezoids, bottom to top.
    b->crossed.SetCount(b->crossed.Alloc(), 0);
    for (;;) {
        b->crossed.Append({t, NewTrapezoid(b), NewTrapezoid(b)});
        if (Near(s->startY, t->top.y) && s->startX <= t->top.x)
            break;
        if (!t->above[0]) {
            Fail(b, "trapezoid->above[0]");
            return;
        }
        IPath::IBuild::Trapezoid* next = CrossesBottom(b, whole, t->above[0]) ? t->above[0] : t->above[1];
        if (Near(whole.endY, whole.startY) && !(next && CrossesBottom(b, whole, next))) {
            // A near-horizontal segment passes none of the crossing tests: it goes on into
            // the neighbour on its side of the vertex that splits the top edge.
            const double x = whole.vectorY != 0.0 ? XatY(b, whole, t->top.y) : whole.startX;
            next = t->above[1] && x > t->top.x ? t->above[1] : t->above[0];
        }
        if (!next || b->failed || b->crossed.Count() > b->trapezoidCount) {
            Fail(b, "trapezoid->above[0]");
            return;
        }
        t = next;
    }
    // 8. Left and right parts with their links.
    const uint32_t count = b->crossed.Count();
    for (uint32_t i = 0; i < count; ++i) {
        const CPathBuilder::Crossed& c = b->crossed[i];
        IPath::IBuild::Trapezoid* o = c.orig;
        SetSides(b, c.left, o->left, s, o->top, o->bottom);
        SetSides(b, c.right, s, o->right, o->top, o->bottom);
        NewSink(b, c.left);
        NewSink(b, c.right);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const CPathBuilder::Crossed& c = b->crossed[i];
        IPath::IBuild::Trapezoid* o = c.orig;
        if (i + 1 < count) {
            const CPathBuilder::Crossed& next = b->crossed[i + 1];
            if (o->above[0] == next.orig) {
                c.left->above[0] = next.left;
                c.right->above[0] = next.right;
                c.right->above[1] = o->above[1];
                if (o->above[1])
                    o->above[1]->below[0] = c.right;
            } else if (o->above[1] == next.orig) {
                c.left->above[0] = o->above[0];
                c.left->above[1] = next.left;
                c.right->above[0] = next.right;
                if (o->above[0])
                    o->above[0]->below[0] = c.left;
            } else {
                Fail(b, "orig->above[1] == next.orig");
                return;
            }
        }
        if (i > 0) {
            const CPathBuilder::Crossed& prev = b->crossed[i - 1];
            if (o->below[0] == prev.orig) {
                c.left->below[0] = prev.left;
                c.right->below[0] = prev.right;
                c.right->below[1] = o->below[1];
                if (o->below[1])
                    o->below[1]->above[0] = c.right;
            } else if (o->below[1] == prev.orig) {
                c.left->below[0] = o->below[0];
                c.left->below[1] = prev.left;
                c.right->below[0] = prev.right;
                if (o->below[0])
                    o->below[0]->above[0] = c.left;
            } else {
                Fail(b, "orig->below[1] == prev.orig");
                return;
            }
        }
    }
    // 9 and 10.
    FixEnd(b, b->crossed[0], true);
    FixEnd(b, b->crossed[count - 1], false);
    if (b->failed)
        return;
    // 11. The crossed trapezoids become segment tests; parts between the same sides merge.
    IPath::IBuild::Trapezoid* cl = b->crossed[0].left;
    IPath::IBuild::Trapezoid* cr = b->crossed[0].right;
    for (uint32_t i = 0; i < count; ++i) {
        IPath::IBuild::Trapezoid* o = b->crossed[i].orig;
        IPath::IBuild::QueryNodeContainer* x = o->sink;
        x->type = X_NODE;
        x->segment = *s;
        x->child[0] = cl->sink;
        x->child[1] = cr->sink;
        x->trapezoid = nullptr;
        FreeTrapezoid(b, o);
        if (i + 1 == count)
            break;
        IPath::IBuild::Trapezoid* nl = b->crossed[i + 1].left;
        IPath::IBuild::Trapezoid* nr = b->crossed[i + 1].right;
        if (nl->left == cl->left && nl->right == cl->right)
            MergeUp(b, cl, nl);
        else
            cl = nl;
        if (nr->left == cr->left && nr->right == cr->right)
            MergeUp(b, cr, nr);
        else
            cr = nr;
    }
}

void InsertSegment(CPathBuilder* b, const PathSegment& g) {
    b->cuts.SetCount(b->cuts.Alloc(), 0);
    PathSegment whole;
    PathBspInsert(b->bsp, g, &whole, &b->cuts);
    b->cutPoints.SetCount(b->cutPoints.Alloc(), 0);
    uint32_t kept = 0;
    for (const PathCut& c : b->cuts) {
        const PathPoint2d p{g.startX + c.t * g.vectorX, g.startY + c.t * g.vectorY};
        if (kept) {
            // Cuts closer than the tolerance (a crossing computed a hair away from a vertex)
            // are one point: a piece that short is beyond the construction. The segment's
            // end, else a point earlier segments already have, stands for both.
            PathCut& last = b->cuts[kept - 1];
            PathPoint2d& at = b->cutPoints.Last();
            if (Near(p.x, at.x) && Near(p.y, at.y)) {
                if (last.t != 0.0 && (c.t == 1.0 || !c.isVertex)) {
                    last = c;
                    at = p;
                } else {
                    last.covered = c.covered;  // the piece from here on is the dropped cut's
                }
                continue;
            }
        }
        b->cuts[kept++] = c;
        b->cutPoints.Append(p);
    }
    b->cuts.SetCount(b->cuts.Alloc(), kept);
    for (uint32_t i = 0; i < kept; ++i)
        if (b->cuts[i].isVertex)
            RegisterVertex(b, b->cutPoints[i].x, b->cutPoints[i].y);
    for (uint32_t i = 1; i < b->cutPoints.Count() && !b->failed; ++i) {
        if (b->cuts[i - 1].covered)
            continue;
        const PathPoint2d a = b->cutPoints[i - 1], e = b->cutPoints[i];
        PathSegment* s = NewSubsegment(b);
        *s = {a.x, a.y, e.x, e.y, e.x - a.x, e.y - a.y, g.map, g.portal};
        InsertSubsegment(b, s, whole);
    }
}

// Geometry finer than the tolerance (lines that cross a hair above an end, ledges at heights
// closer than it) can leave a trapezoid upside down or with crossing sides, or a link that
// runs one way or across a gap; such a map is refused.
void CheckMap(CPathBuilder* b) {
    auto nearHorizontal = [](const PathSegment* s) { return s && Near(s->endY, s->startY); };
    for (const IPath::IBuild::Trapezoid* t = b->trapezoids.Head(); t && !b->failed; t = b->trapezoids.Next(t)) {
        for (int i = 0; i < 2; ++i) {
            if ((t->above[i] && t->above[i]->below[0] != t && t->above[i]->below[1] != t) ||
                (t->below[i] && t->below[i]->above[0] != t && t->below[i]->above[1] != t))
                Fail(b, "neighbour links");
            if ((t->above[i] && !Near(t->above[i]->bottom.y, t->top.y)) ||
                (t->below[i] && !Near(t->below[i]->top.y, t->bottom.y)))
                Fail(b, "neighbour heights");
        }
        if (t->top.y < t->bottom.y - PATH_BUILD_TOLERANCE)
            Fail(b, "trapezoid height");
        const bool flat = Near(t->top.y, t->bottom.y) || nearHorizontal(t->left) || nearHorizontal(t->right);
        const double slack = 2 * PATH_BUILD_TOLERANCE;
        if (!flat && (t->xTopLeft > t->xTopRight + slack || t->xBottomLeft > t->xBottomRight + slack))
            Fail(b, "trapezoid sides");
    }
}

}  // namespace

IPath::IBuild::Trapezoid* PathBuildSplit(CPathBuilder* b, IPath::IBuild::Trapezoid* t, PathPoint2d p) {
    return SplitHorizontal(b, t, p).upper;
}

void PathBuildRegisterVertex(CPathBuilder* b, double x, double y) {
    RegisterVertex(b, x, y);
}

const PathSegment* PathBuildWall(CPathBuilder* b, const PathSegment* side) {
    PathSegment* wall = NewSubsegment(b);
    *wall = *side;
    wall->portal = PATH_NO_PORTAL;
    return wall;
}

void PathBuildFreeTrapezoid(CPathBuilder* b, IPath::IBuild::Trapezoid* t) {
    FreeTrapezoid(b, t);
}

void PathBuildFreeNode(CPathBuilder* b, IPath::IBuild::QueryNodeContainer* n) {
    FreeNode(b, n);
}

void PathBuildFail(CPathBuilder* b, const char* what) {
    Fail(b, what);
}

CPathBuilder::CPathBuilder() {
    trapezoids.SetLinkOffset(offsetof(IPath::IBuild::Trapezoid, link));
    // The table grows with the vertices: a map of a large terrain has hundreds of thousands,
    // and only lookups go through it (the vertex order is the order list's).
    HashTableInit(&vertexTable, offsetof(IPath::CVertex, hashLink), HASH_MAX_SLOTS_DEFAULT);
    vertices.SetLinkOffset(offsetof(IPath::CVertex, orderLink));
}

CPathBuilder::~CPathBuilder() {
    if (bsp)
        PathBspDestroy(bsp);
    // The trapezoids and vertices die with their pools below: the two order lists are only
    // emptied, not walked node by node (a cache miss per node on a large map).
    ListHeadInit(&trapezoids);
    ListHeadInit(&vertices);
    HashTableDestroy(&vertexTable);
    for (PathSegment* block : subsegmentBlocks)
        delete[] block;
}

PathPoint2d PathBuildVertexKey(double x, double y) {
    return {std::trunc(x / PATH_BUILD_TOLERANCE) * PATH_BUILD_TOLERANCE,
            std::trunc(y / PATH_BUILD_TOLERANCE) * PATH_BUILD_TOLERANCE};
}

IPath::IBuild::Trapezoid* PathBuildLocate(CPathBuilder* b, double x, double y) {
    IPath::IBuild::QueryNodeContainer* leaf = Descend(b, b->root, x, y);
    return leaf ? leaf->trapezoid : nullptr;
}

bool PathBuildInsertSegments(CPathBuilder* b, uint32_t mapIndex, uint32_t count, const PathSegment* segments,
                             MsProgress* progress) {
    b->mapIndex = mapIndex;
    b->nodeCount = b->nodeIdCounter = 0;
    b->trapezoidCount = b->trapezoidIdCounter = 0;
    IPath::IBuild::Trapezoid* t = NewTrapezoid(b);
    t->top = {kInf, kInf};
    t->bottom = {-kInf, -kInf};
    t->xTopLeft = t->xBottomLeft = -kInf;
    t->xTopRight = t->xBottomRight = kInf;
    b->root = NewSink(b, t);
    b->bsp = PathBspCreate(mapIndex);
    b->subsegmentBlockSize = count ? 2 * count : 2;
    for (uint32_t i = 0; i < count && !b->failed; ++i) {
        InsertSegment(b, segments[i]);
        if (progress && progress->tasks.Count()) {
            const MsProgressTask& task = progress->tasks.Last();
            progress->position = task.start + (task.end - task.start) * (float(i + 1) / float(count));
            if (progress->callback)
                progress->callback(0, progress->user, progress->position);
        }
    }
    PathBspDestroy(b->bsp);
    b->bsp = nullptr;
    if (!b->failed)
        CheckMap(b);
    if (b->failed)
        LogMsgAnsi(LOG_TYPE_ERROR, "Failure: path map %u: broken trapezoid map (%s)", mapIndex, b->failure);
    return !b->failed;
}
