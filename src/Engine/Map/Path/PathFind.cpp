/*
 * Finds walkable routes across trapezoids that join along top and bottom edges and, through
 * portals, across their sides and onto other planes. PathSearch locates both ends by descending
 * each plane's query graph, then runs a best-first search that keeps one node per trapezoid. When
 * a chain reaches the goal it is reversed and PathFind pulls a funnel along it, writing corners
 * and portal crossings as positions; otherwise a straight walk stands in. Stack, cache, queue,
 * nodes and crossings all live in the CPath, so lookups and searches on one CPath must not
 * overlap. PathFind needs the reversed chain, and Cleanup must come after it.
 */
#include "Engine/Map/Path/PathFind.h"

#include "Engine/Map/Path/PathDir.h"

#include <bit>
#include <cmath>
#include <limits>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Map/Map.h"

namespace {

constexpr uint32_t kLoopLimit = 50000;
constexpr float kBuffer = 50.0f;
// Must stay the square of kBuffer (50 * 50 = 2500): the graph descent prunes with the plain
// distance, the final candidates are compared squared.
constexpr float kBufferSq = 2500.0f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kGoalInside = 0.01f;
// The two weights add up to 1, so a mix of two points that lie on an edge also lies on that edge.
constexpr float kNearWeight = 0.9f;
constexpr float kFarWeight = 0.1f;
constexpr float kDeadBand = 0.01f;
constexpr float kCrossLow = -0.01f;
constexpr float kCrossHigh = 1.01f;
constexpr uint32_t kFunnelSteps = 3000;

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

void EmptyStack(CPath* path) {
    path->nodeStack.SetCount(path->nodeStack.Alloc(), 0);
}

// The caller must check Count first, as Last is read unconditionally. The popped entry may be
// null, because children are pushed untested; both lookups skip it.
PathQueryNode* Pop(CPath* path) {
    PathQueryNode* node = path->nodeStack.Last();
    path->nodeStack.SetCount(path->nodeStack.Alloc(), path->nodeStack.Count() - 1);
    return node;
}

// The signed test value of a segment node: negative on its left, positive on its right.
float SegmentSide(const PathXNode* node, float x, float y) {
    float dy = y - node->p.y;
    float dx = x - node->p.x;
    // The size grows with the length of d, so only the sign is usable as it stands. With d = (0,
    // -10) a point 3 to the right gives 30; dividing by the length 10 gives the distance 3, which
    // the buffer lookup does.
    return dy * node->d.x - dx * node->d.y;
}

float EdgeDistanceSq(float px, float py, float ax, float ay, float bx, float by) {
    float ex = bx - ax, ey = by - ay;
    float length2 = ex * ex + ey * ey;
    // The nearest point starts as end a, which covers both an edge of zero length and a projection
    // that falls before a (t below 0).
    float qx = ax, qy = ay;
    if (length2 != 0.0f) {
        float t = ((px - ax) * ex + (py - ay) * ey) * MathFastRecip(length2);
        if (t > 1.0f) {
            qx = bx;
            qy = by;
        } else if (t >= 0.0f) {
            qx = ax + t * ex;
            qy = ay + t * ey;
        }
    }
    float dx = px - qx, dy = py - qy;
    return dx * dx + dy * dy;
}

// Keeps the closest of the points offered to it. The comparison is strict, so at equal distance
// the edge offered first wins.
struct Nearest {
    float x, y;
    float best = kInfinity;
    Coord2f point = {0.0f, 0.0f};

    void Consider(float cx, float cy) {
        float dx = x - cx, dy = y - cy;
        float d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            point = {cx, cy};
        }
    }
    void Horizontal(Coord2f left, Coord2f right) {
        ASSERTMSG(left.y == right.y, "left.y == right.y");
        ASSERTMSG(right.x >= left.x, "right.x >= left.x");
        float w = right.x - left.x;
        if (w == 0.0f) {
            Consider(left.x, left.y);
            return;
        }
        float t = Clamp((x - left.x) / w, 0.0f, 1.0f);
        // Clamped a second time because left.x + t * w can round past the end of the edge.
        Consider(Clamp(left.x + t * w, left.x, right.x), left.y);
    }
    void Side(Coord2f top, Coord2f bottom) {
        float dx = bottom.x - top.x, dy = bottom.y - top.y;
        float length2 = dx * dx + dy * dy;
        if (length2 == 0.0f) {
            Consider(top.x, top.y);
            return;
        }
        float u = Clamp(((x - top.x) * dx + (y - top.y) * dy) / length2, 0.0f, 1.0f);
        Consider(top.x + u * dx, Clamp(top.y + u * dy, bottom.y, top.y));
    }
};

// ---- open queue: a binary max-heap on priority ----

void Place(TArray<IPath::PathNode*>& heap, uint32_t index, IPath::PathNode* node) {
    // Slot and heapIndex change together here; Open relies on heapIndex to take a queued node out
    // of the middle of the heap.
    heap[index] = node;
    node->heapIndex = index;
}

void SiftUp(TArray<IPath::PathNode*>& heap, uint32_t index) {
    IPath::PathNode* node = heap[index];
    while (index > 0) {
        uint32_t parent = (index - 1) / 2;
        // Stops at an equal parent too, so nodes of equal priority are not swapped. The moving
        // node is held aside and stored once, after the loop.
        if (!(node->priority > heap[parent]->priority))
            break;
        Place(heap, index, heap[parent]);
        index = parent;
    }
    Place(heap, index, node);
}

void SiftDown(TArray<IPath::PathNode*>& heap, uint32_t index) {
    IPath::PathNode* node = heap[index];
    uint32_t count = heap.Count();
    for (;;) {
        uint32_t child = 2 * index + 1;
        if (child >= count)
            break;
        if (child + 1 < count && heap[child + 1]->priority > heap[child]->priority)
            ++child;
        if (!(heap[child]->priority > node->priority))
            break;
        Place(heap, index, heap[child]);
        index = child;
    }
    Place(heap, index, node);
}

void QueueInsert(CPath* path, IPath::PathNode* node) {
    node->heapIndex = path->openQueue.Count();
    path->openQueue.Append(node);
    SiftUp(path->openQueue, node->heapIndex);
}

IPath::PathNode* QueueRemove(CPath* path, uint32_t index) {
    TArray<IPath::PathNode*>& heap = path->openQueue;
    IPath::PathNode* node = heap[index];
    IPath::PathNode* last = heap.Last();
    heap.SetCount(heap.Alloc(), heap.Count() - 1);
    // When the removed node was itself the last one there is no hole to fill, and the shrunken
    // count skips this block.
    if (index < heap.Count()) {
        Place(heap, index, last);
        // The node that fills the hole may come from another branch of the heap, so it can outrank
        // its new parent as well as be outranked by its children. Only one of the two can hold,
        // hence a single sift.
        if (index > 0 && last->priority > heap[(index - 1) / 2]->priority)
            SiftUp(heap, index);
        else
            SiftDown(heap, index);
    }
    node->heapIndex = IPath::PATH_NOT_QUEUED;
    return node;
}

// ---- search ----

struct Search {
    CPath* path;
    PathPosition goal;
    float limit;
};

void Open(CPath* path, PathTrapezoid* t, IPath::PathNode* parent, const PathPosition& entry, float g, float f) {
    IPath::PathNode* node = path->nodeByTrapezoid[t->id];
    if (node) {
        // Priority is -f, so the max-heap hands out the lowest f first. A node at f = 50 holds
        // -50: an offer of 60 is dropped, while 45 or an equal 50 replaces entry and parent.
        if (f > -node->priority)
            return;
        // The node has to leave the heap before its priority changes, since the heap order around
        // its slot was built on the old value.
        if (node->heapIndex != IPath::PATH_NOT_QUEUED)
            QueueRemove(path, node->heapIndex);
    } else {
        node = static_cast<IPath::PathNode*>(SparePoolAlloc(&path->nodePool, sizeof(IPath::PathNode), "IPath::PathNode"));
        node->priority = 0.0f;
        node->heapIndex = IPath::PATH_NOT_QUEUED;
        path->nodeByTrapezoid[t->id] = node;
        // Cleanup frees nodes and clears nodeByTrapezoid from this list alone, so a node must be
        // added exactly when it is allocated.
        path->usedNodes.Append(node);
    }
    node->closed = 0;
    node->g = g;
    node->priority = -f;
    node->parent = parent;
    node->entry = entry;
    QueueInsert(path, node);
}

bool IsClosed(CPath* path, const PathTrapezoid* t) {
    IPath::PathNode* node = path->nodeByTrapezoid[t->id];
    return node && node->closed;
}

// Prices the step to a crossing point and offers it to Open. The estimate is the distance from the
// goal to the nearer of the trapezoid's top and bottom edges, even when the goal lies inside: with
// the goal 4 above the bottom and 6 below the top, h is 4, less the bonus below.
void Relax(const Search& s, IPath::PathNode* from, const PathPosition& crossing) {
    const PathPosition& e = from->entry;
    const PathPosition& goal = s.goal;
    PathTrapezoid* t = crossing.trapezoid;
    float dx = crossing.x - e.x, dy = crossing.y - e.y;
    float g = from->g + MathSqrt(dx * dx + dy * dy);
    float xb = Clamp(goal.x, t->xBottomLeft, t->xBottomRight);
    float bx = goal.x - xb, by = goal.y - t->yBottom;
    float hb = MathSqrt(bx * bx + by * by);
    float xt = Clamp(goal.x, t->xTopLeft, t->xTopRight);
    float tx = goal.x - xt, ty = goal.y - t->yTop;
    float ht = MathSqrt(tx * tx + ty * ty);
    float h = MathMin(hb, ht);
    // A trapezoid whose height range holds the goal gets a slightly smaller estimate, so it is
    // taken first among otherwise equal ones.
    if (t->yBottom <= goal.y && goal.y <= t->yTop)
        h -= kGoalInside;
    // The crossing is dropped once the length up to it reaches the limit. The last leg, from the
    // entry into the goal's trapezoid to the goal itself, is not part of g.
    if (s.limit > g)
        Open(s.path, t, from, crossing, g, g + h);
}

// Picks one crossing point on the shared part of two horizontal edges. A closed neighbour is
// skipped here, which is what keeps Open from reopening it.
void ExpandEdge(const Search& s, IPath::PathNode* from, PathTrapezoid* n, bool acrossTop) {
    if (!n || IsClosed(s.path, n))
        return;
    const PathTrapezoid* t = from->entry.trapezoid;
    const PathPosition& e = from->entry;
    const PathPosition& goal = s.goal;
    float lo, hi, y;
    if (acrossTop) {
        lo = MathMax(t->xTopLeft, n->xBottomLeft);
        hi = MathMin(t->xTopRight, n->xBottomRight);
        y = n->yBottom;
    } else {
        lo = MathMax(t->xBottomLeft, n->xTopLeft);
        hi = MathMin(t->xBottomRight, n->xTopRight);
        y = n->yTop;
    }
    // The fraction of the way from the entry to the goal at which the edge's height is met. From
    // (2, 0) to (10, 20) an edge at y = 5 gives u = 0.25 and x = 4; if the shared part begins at
    // 6, the crossing moves to 6.
    float u = goal.y == e.y ? -1.0f : (y - e.y) * MathFastRecip(goal.y - e.y);
    float x;
    // A negative u means the goal lies level or on the other side, so no straight line helps. The
    // crossing then stays near the entry with a slight pull to the goal: on an edge from 0 to 10,
    // entry x 2 and goal x 20 give 0.9 * 2 + 0.1 * 10 = 2.8.
    if (u < 0.0f)
        x = kNearWeight * Clamp(e.x, lo, hi) + kFarWeight * Clamp(goal.x, lo, hi);
    else
        x = Clamp(e.x + u * (goal.x - e.x), lo, hi);
    Relax(s, from, {x, y, e.plane, n});
}

// The portal a trapezoid side leads through, or null when the side cannot be crossed.
const PathPortal* CrossablePortal(CPath* path, uint32_t plane, uint16_t index) {
    if (index == PATH_NO_PORTAL)
        return nullptr;
    const PathPortal* portal = &path->staticData->map[plane].portals[index];
    // A portal whose partner was never read offers nothing to cross.
    if ((portal->sides & PATH_PORTAL_NO_CROSS) || !portal->pair || (path->mapFlags[portal->otherMap] & PATH_PLANE_OFF))
        return nullptr;
    return portal;
}

float Parameter(Coord2f p, Coord2f a, Coord2f d, float length2) {
    return Clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) / length2, 0.0f, 1.0f);
}

// Tries each trapezoid along the partner portal. The overlap runs from the lower of the two tops
// (a) to the higher of the two bottoms (b), and u measures from a down to b.
void ExpandPortal(const Search& s, IPath::PathNode* from, bool right) {
    const PathTrapezoid* t = from->entry.trapezoid;
    const PathPosition& e = from->entry;
    const PathPortal* portal = CrossablePortal(s.path, e.plane, right ? t->portalRight : t->portalLeft);
    if (!portal)
        return;
    const PathPortal* pair = portal->pair;
    for (uint32_t i = 0; i < pair->trapezoidCount; ++i) {
        PathTrapezoid* n = pair->trapezoids[i];
        if (IsClosed(s.path, n))
            continue;
        // The overlap of this side with the other trapezoid's facing side.
        Coord2f a = n->yTop <= t->yTop ? Coord2f{right ? n->xTopLeft : n->xTopRight, n->yTop}
                                       : Coord2f{right ? t->xTopRight : t->xTopLeft, t->yTop};
        Coord2f b = n->yBottom >= t->yBottom ? Coord2f{right ? n->xBottomLeft : n->xBottomRight, n->yBottom}
                                             : Coord2f{right ? t->xBottomRight : t->xBottomLeft, t->yBottom};
        // No shared height. Equal heights pass, so trapezoids that touch in a single point still
        // connect.
        if (b.y > a.y)
            continue;
        Coord2f d = {b.x - a.x, b.y - a.y};
        Coord2f ep = {e.x, e.y}, gp = {s.goal.x, s.goal.y};
        Coord2f toGoal = {gp.x - ep.x, gp.y - ep.y};
        float along = 0.0f, u = 0.0f;
        if (!MathIntersectLines(ep, toGoal, a, d, &along, &u) || u < 0.0f) {
            float length2 = d.x * d.x + d.y * d.y;
            // A one-point overlap has no length to divide by, so the point itself is used.
            u = length2 == 0.0f ? 0.0f : kNearWeight * Parameter(ep, a, d, length2) + kFarWeight * Parameter(gp, a, d, length2);
        } else {
            u = MathMin(u, 1.0f);
        }
        // The new entry carries the partner's plane, whereas an edge crossing keeps the plane it
        // came from. PathSearch and the funnel read the plane of a trapezoid from here.
        Relax(s, from, {a.x + u * d.x, a.y + u * d.y, pair->map, n});
    }
}

// Reverses the chain that ends at node, so each node names the next one toward it.
void ReverseChain(IPath::PathNode* node) {
    IPath::PathNode* next = nullptr;
    while (node) {
        IPath::PathNode* parent = node->parent;
        // The old parent is read before it is overwritten, or the rest of the chain would be lost.
        // Afterwards the given node has a null parent, which marks the end of the route for
        // PathFind.
        node->parent = next;
        next = node;
        node = parent;
    }
}

// Returns the CPath to its state before the search. Without it the next search would find stale
// nodes in nodeByTrapezoid and take closed ones as already visited.
void Cleanup(CPath* path) {
    for (IPath::PathNode* node : path->openQueue)
        node->heapIndex = IPath::PATH_NOT_QUEUED;
    path->openQueue.SetCount(path->openQueue.Alloc(), 0);
    path->lastSearchNodes = path->usedNodes.Count();
    for (IPath::PathNode* node : path->usedNodes) {
        // Must come before the free, as the trapezoid id is read out of the node.
        path->nodeByTrapezoid[node->entry.trapezoid->id] = nullptr;
        SparePoolFree(&path->nodePool, node);
    }
    path->usedNodes.SetCount(path->usedNodes.Alloc(), 0);
}

// ---- funnel walk ----

struct FunnelPoint {
    PathPosition position;
    // How many portal crossings had been recorded when this point was taken. If the point becomes
    // a corner, later crossings belong to the route beyond it and are cut off.
    uint32_t crossMark;
    Coord2f v;  // from the apex; (0, 0) when unset
};

bool IsZero(Coord2f v) {
    return v.x == 0.0f && v.y == 0.0f;
}

// The cross product a x b, 0 within the dead band (also for short vectors after normalising).
float Turn(Coord2f a, Coord2f b) {
    // An unset side gives no turn, so the first gate after a new apex is accepted on both sides
    // without a special case.
    if (IsZero(a) || IsZero(b))
        return 0.0f;
    float c = a.x * b.y - a.y * b.x;
    if (c > -kDeadBand && c < kDeadBand)
        return 0.0f;
    // A small product may come from a tiny angle, so the angle itself is tested too. For (10, 0)
    // and (10, 0.05) the product is 0.5, but between unit vectors it is about 0.005 and counts as
    // straight. Products of 1 or more skip this.
    if (c > -1.0f && c < 1.0f) {
        Coord2f ua, ub;
        MathVec2Normalize(&ua, a);
        MathVec2Normalize(&ub, b);
        float cu = ua.x * ub.y - ua.y * ub.x;
        if (cu > -kDeadBand && cu < kDeadBand)
            return 0.0f;
    }
    return c;
}

// State of the funnel walk: the apex, the narrowest left and right points seen from it, the node
// whose exit gate comes next, and the write position in the caller's array. After ReverseChain,
// node->parent leads toward the goal.
struct Builder {
    CPath* m_path;
    PathPosition apex;
    FunnelPoint left, right;
    uint32_t m_map;
    float lastX = kInfinity, lastY = kInfinity;
    uint32_t lastPlane = 0xFFFFFFFF;
    PathPosition* first;
    PathPosition* next;
    PathPosition* end;
    IPath::PathNode* node;

    void Write(float x, float y, uint32_t plane, PathTrapezoid* trapezoid) {
        if (x == lastX && y == lastY && plane == lastPlane)
            return;
        lastX = x;
        lastY = y;
        lastPlane = plane;
        // A full array drops further positions while the walk runs on, so the caller keeps the
        // first part of the route.
        if (next == end)
            return;
        // The same point on another plane replaces the previous entry, so a change of plane takes
        // up no second position at one spot.
        if (next > first && next[-1].x == x && next[-1].y == y)
            next[-1] = {x, y, plane, trapezoid};
        else
            *next++ = {x, y, plane, trapezoid};
    }

    // The segment from the apex to p, with a position where it crosses each recorded side.
    void Emit(const PathPosition& p) {
        Coord2f f = {apex.x, apex.y};
        Coord2f toP = {p.x - f.x, p.y - f.y};
        for (const PathCrossing& c : m_path->crossings) {
            if (next == end)
                break;
            Coord2f point = {c.x, c.y}, v = {c.dx, c.dy};
            float along = 0.0f, u = 0.0f;
            if (IsZero(v) || !MathIntersectLines(f, toP, point, v, &along, &u))
                u = 0.0f;
            // A hit slightly off the side, up to a hundredth of its length, is kept as computed;
            // beyond that the nearer end is used. For a side from (5, 10) down to (5, 2), the line
            // from (0, 0) to (10, 8) hits at u = 0.75, which is (5, 4).
            if (u > kCrossHigh)
                u = 1.0f;
            else if (u < kCrossLow)
                u = 0.0f;
            Write(c.x + u * c.dx, c.y + u * c.dy, c.plane, c.trapezoid);
        }
        m_path->crossings.SetCount(m_path->crossings.Alloc(), 0);
        Write(p.x, p.y, p.plane, p.trapezoid);
    }

    IPath::PathNode* NodeOf(const PathPosition& position) { return m_path->nodeByTrapezoid[position.trapezoid->id]; }

    // The apex moves to a funnel point: the segment to it is written and the funnel restarts there.
    void MoveApex(const FunnelPoint& point) {
        // The cut has to precede Emit, which writes a position for each crossing still recorded
        // and then empties the list.
        m_path->crossings.SetCount(m_path->crossings.Alloc(), point.crossMark);
        Emit(point.position);
        apex = point.position;
        left.v = right.v = {0.0f, 0.0f};
        // The gates after the apex are walked again, so the plane has to go back to the apex's
        // plane; Cross then advances it once more.
        m_map = apex.plane;
    }

    // Narrows the funnel by one gate, or turns a corner when the sides cross. The mark is taken
    // after Gate has recorded its crossing, so a corner on a portal side keeps that portal.
    void Step(Coord2f lg, Coord2f rg, PathTrapezoid* t) {
        Coord2f vL = {lg.x - apex.x, lg.y - apex.y};
        Coord2f vR = {rg.x - apex.x, rg.y - apex.y};
        uint32_t mark = m_path->crossings.Count();
        // A gate end that would widen the funnel is ignored. With left.v = (-5, 10), a new (-12,
        // 12) gives -60 and the old left stays; (-2, 12) gives 40 and replaces it.
        FunnelPoint cL = Turn(vL, left.v) < 0.0f ? left : FunnelPoint{{lg.x, lg.y, m_map, t}, mark, vL};
        FunnelPoint cR = Turn(vR, right.v) > 0.0f ? right : FunnelPoint{{rg.x, rg.y, m_map, t}, mark, vR};
        // The sides have crossed when the right one lies left of the left one: (1, 10) and (-1,
        // 10) give 20. No straight line from the apex passes all gates then, so the route must
        // bend at a point held before this gate.
        if (!IsZero(left.v) && Turn(cL.v, cR.v) > 0.0f) {
            FunnelPoint apexPoint;
            if (left.position.x == cL.position.x && left.position.y == cL.position.y) {
                apexPoint = left;
                right = left;
                // The walk resumes in the trapezoid entered at that corner, because gates between
                // it and here were judged from the old apex.
                node = NodeOf(left.position);
            } else if (right.position.x == cR.position.x && right.position.y == cR.position.y) {
                apexPoint = right;
                left = right;
                node = NodeOf(right.position);
            } else {
                float dl = (cL.position.x - apex.x) * (cL.position.x - apex.x) +
                           (cL.position.y - apex.y) * (cL.position.y - apex.y);
                float dr = (cR.position.x - apex.x) * (cR.position.x - apex.x) +
                           (cR.position.y - apex.y) * (cR.position.y - apex.y);
                // Both sides moved at this very gate, so neither held point shows which one
                // blocks; the side whose new end is nearer to the apex decides. The node stays, so
                // the same gate is tried again from the new apex.
                apexPoint = dl < dr ? left : right;
            }
            MoveApex(apexPoint);
            return;
        }
        left = cL;
        right = cR;
        node = node->parent;
    }

    // True when the route reached the goal.
    bool Final(const PathPosition& goal) {
        Coord2f v = {goal.x - apex.x, goal.y - apex.y};
        // The goal is treated as a last gate of zero width. If it lies outside a side, that side's
        // point becomes a corner, and false sends the caller back to walk on from there.
        if (Turn(v, left.v) < 0.0f) {
            right = left;
            node = NodeOf(left.position);
            MoveApex(left);
            return false;
        }
        if (Turn(v, right.v) > 0.0f) {
            left = right;
            node = NodeOf(right.position);
            MoveApex(right);
            return false;
        }
        Emit(goal);
        return true;
    }

    // Records the shared side for Emit and moves to the plane behind the portal, which Step then
    // stamps on the gate's points.
    void Cross(const PathPortal* portal, Coord2f upper, Coord2f lower, PathTrapezoid* entered) {
        m_map = portal->otherMap;
        m_path->crossings.Append({upper.x, upper.y, lower.x - upper.x, lower.y - upper.y, m_map, entered});
    }

    // Forms the gate from cur to nxt; false when nxt is no neighbour of cur.
    bool Gate(const PathTrapezoid* cur, uint32_t plane, PathTrapezoid* nxt, Coord2f* lg, Coord2f* rg) {
        // Left and right are as seen by someone walking through the gate. Going up, left is the
        // smaller x; going down the two swap, and through a right-hand side the upper end is the
        // left one. Turn's sign tests depend on this.
        if (nxt == cur->above[0] || nxt == cur->above[1]) {
            *lg = {MathMax(nxt->xBottomLeft, cur->xTopLeft), cur->yTop};
            *rg = {MathMin(nxt->xBottomRight, cur->xTopRight), cur->yTop};
            return true;
        }
        if (nxt == cur->below[0] || nxt == cur->below[1]) {
            *lg = {MathMin(nxt->xTopRight, cur->xBottomRight), cur->yBottom};
            *rg = {MathMax(nxt->xTopLeft, cur->xBottomLeft), cur->yBottom};
            return true;
        }
        for (int right = 1; right >= 0; --right) {
            uint16_t index = right ? cur->portalRight : cur->portalLeft;
            if (index == PATH_NO_PORTAL)
                continue;
            const PathPortal* portal = &m_path->staticData->map[plane].portals[index];
            if (!portal->pair || !InRun(portal->pair, nxt))
                continue;
            Coord2f upper = nxt->yTop <= cur->yTop ? Coord2f{right ? nxt->xTopLeft : nxt->xTopRight, nxt->yTop}
                                                   : Coord2f{right ? cur->xTopRight : cur->xTopLeft, cur->yTop};
            Coord2f lower = cur->yBottom <= nxt->yBottom
                                ? Coord2f{right ? nxt->xBottomLeft : nxt->xBottomRight, nxt->yBottom}
                                : Coord2f{right ? cur->xBottomRight : cur->xBottomLeft, cur->yBottom};
            Cross(portal, upper, lower, nxt);
            *lg = right ? upper : lower;
            *rg = right ? lower : upper;
            return true;
        }
        return false;
    }

    static bool InRun(const PathPortal* portal, const PathTrapezoid* t) {
        for (uint32_t i = 0; i < portal->trapezoidCount; ++i) {
            if (portal->trapezoids[i] == t)
                return true;
        }
        return false;
    }
};

}  // namespace

// Descends the query graph for the trapezoid at the exact position; null for an unknown plane or
// when no trapezoid is found. The first sink reached ends the lookup.
PathTrapezoid* PathFindTrapezoid(CPath* path, const PathPosition& position) {
    PathStaticData* data = path->staticData;
    if (position.plane >= data->map.Count())
        return nullptr;
    EmptyStack(path);
    path->nodeStack.Append(data->map[position.plane].root);
    uint32_t taken = 0;
    while (path->nodeStack.Count()) {
        if (++taken == kLoopLimit) {
            LogMsgAnsi(LOG_TYPE_PERF, "Path: FindTrapezoid loop count exceeded");
            EmptyStack(path);
            return nullptr;
        }
        PathQueryNode* node = Pop(path);
        if (!node)
            continue;
        if (node->type == SINK_NODE) {
            EmptyStack(path);
            return static_cast<PathSinkNode*>(node)->trapezoid;
        }
        if (node->type == Y_NODE) {
            auto* y = static_cast<PathYNode*>(node);
            float dy = position.y - y->v.y;
            if (dy > 0.0f) {
                path->nodeStack.Append(y->above);
            } else if (dy < 0.0f) {
                // At equal height x decides, as if points of one height were ordered from left to
                // right.
                path->nodeStack.Append(y->below);
            } else if (position.x > y->v.x) {
                path->nodeStack.Append(y->above);
            } else if (position.x < y->v.x) {
                path->nodeStack.Append(y->below);
            } else {
                // The position is the node's own point, so either branch may hold the answer. The
                // one pushed last is searched first, the other only if that ends in null nodes.
                path->nodeStack.Append(y->below);
                path->nodeStack.Append(y->above);
            }
        } else {
            auto* x = static_cast<PathXNode*>(node);
            float c = SegmentSide(x, position.x, position.y);
            if (c > 0.0f) {
                path->nodeStack.Append(x->right);
            } else if (c < 0.0f) {
                path->nodeStack.Append(x->left);
            } else {
                path->nodeStack.Append(x->left);
                path->nodeStack.Append(x->right);
            }
        }
    }
    return nullptr;
}

// Finds a trapezoid that contains the position or else the nearest one less than 50 away. Near a
// dividing line it follows both branches, since the closest trapezoid may lie across it.
PathTrapezoid* PathFindBufferTrapezoid(CPath* path, const PathPosition& position) {
    PathStaticData* data = path->staticData;
    if (position.plane >= data->map.Count())
        return nullptr;
    ASSERTMSG(path->nodeCache.m_count == 0, "nodeCache.IsEmpty()");
    EmptyStack(path);
    path->nodeStack.Append(data->map[position.plane].root);
    float best = kInfinity;
    PathTrapezoid* result = nullptr;
    uint32_t taken = 0;
    while (path->nodeStack.Count()) {
        if (++taken == kLoopLimit) {
            LogMsgAnsi(LOG_TYPE_PERF, "Path: FindBufferTrapezoid loop count exceeded");
            result = nullptr;
            break;
        }
        PathQueryNode* node = Pop(path);
        // Different parents can lead to the same node, and with both branches followed that would
        // repeat work, so each id is expanded once per lookup.
        if (!node || !IdCacheAdd(&path->nodeCache, node->id))
            continue;
        if (node->type == Y_NODE) {
            auto* y = static_cast<PathYNode*>(node);
            float dy = position.y - y->v.y;
            if (dy > kBuffer) {
                path->nodeStack.Append(y->above);
            } else {
                path->nodeStack.Append(y->below);
                if (dy >= -kBuffer)
                    path->nodeStack.Append(y->above);
            }
        } else if (node->type == X_NODE) {
            auto* x = static_cast<PathXNode*>(node);
            // Scaled by the segment's length to a true distance, so that it can be compared with
            // kBuffer.
            float s = SegmentSide(x, position.x, position.y) * MathFastRecipSqrt(x->d.x * x->d.x + x->d.y * x->d.y);
            if (s > kBuffer) {
                path->nodeStack.Append(x->right);
            } else {
                path->nodeStack.Append(x->left);
                if (s >= -kBuffer)
                    path->nodeStack.Append(x->right);
            }
        } else {
            PathTrapezoid* t = static_cast<PathSinkNode*>(node)->trapezoid;
            float d = PathTrapezoidDistanceSq(position, t);
            if (d == 0.0f) {
                result = t;
                break;
            }
            if (d < best && d < kBufferSq) {
                best = d;
                result = t;
            }
        }
    }
    EmptyStack(path);
    // Each way out of the loop passes here, because the next lookup asserts an empty cache.
    IdCacheClear(&path->nodeCache);
    return result;
}

PathTrapezoid* PathLocate(CPath* path, const PathPosition& position, PathPosition* located) {
    *located = {position.x, position.y, position.plane, nullptr};
    if (PathTrapezoid* t = PathFindTrapezoid(path, position)) {
        located->trapezoid = t;
        return t;
    }
    PathTrapezoid* t = PathFindBufferTrapezoid(path, position);
    if (!t)
        return nullptr;
    // The position lies in no trapezoid of its plane, so the nearest point on the found
    // trapezoid's border takes its place. The plane stays as given.
    Nearest nearest{position.x, position.y};
    nearest.Horizontal({t->xTopLeft, t->yTop}, {t->xTopRight, t->yTop});
    nearest.Horizontal({t->xBottomLeft, t->yBottom}, {t->xBottomRight, t->yBottom});
    // The sides are measured from ends pulled in from the corners, unless an edge is too narrow.
    float topLeft = t->xTopLeft, topRight = t->xTopRight;
    float bottomLeft = t->xBottomLeft, bottomRight = t->xBottomRight;
    // Below this width the two pulled-in ends would pass each other; at exactly 0.02 they meet in
    // the middle.
    if (topRight - topLeft >= 0.02f) {
        topLeft += 0.01f;
        topRight -= 0.01f;
    }
    if (bottomRight - bottomLeft >= 0.02f) {
        bottomLeft += 0.01f;
        bottomRight -= 0.01f;
    }
    nearest.Side({topRight, t->yTop}, {bottomRight, t->yBottom});
    nearest.Side({topLeft, t->yTop}, {bottomLeft, t->yBottom});
    *located = {nearest.point.x, nearest.point.y, position.plane, t};
    return t;
}

// Points on the top or bottom edge count as outside, points on the slanted sides as inside. Each
// side is tested by a cross product with the line from its top corner, which needs no division and
// works for vertical sides.
bool PathPointInTrapezoid(const PathPosition& p, const PathTrapezoid* t) {
    if (!(t->yBottom < p.y && p.y < t->yTop))
        return false;
    float dy = p.y - t->yTop, height = t->yBottom - t->yTop;
    if (dy * (t->xBottomLeft - t->xTopLeft) - height * (p.x - t->xTopLeft) < 0.0f)
        return false;
    return dy * (t->xBottomRight - t->xTopRight) - height * (p.x - t->xTopRight) <= 0.0f;
}

float PathTrapezoidDistanceSq(const PathPosition& p, const PathTrapezoid* t) {
    if (PathPointInTrapezoid(p, t))
        return 0.0f;
    float d = EdgeDistanceSq(p.x, p.y, t->xTopLeft, t->yTop, t->xTopRight, t->yTop);
    d = MathMin(d, EdgeDistanceSq(p.x, p.y, t->xTopRight, t->yTop, t->xBottomRight, t->yBottom));
    d = MathMin(d, EdgeDistanceSq(p.x, p.y, t->xBottomRight, t->yBottom, t->xBottomLeft, t->yBottom));
    return MathMin(d, EdgeDistanceSq(p.x, p.y, t->xBottomLeft, t->yBottom, t->xTopLeft, t->yTop));
}

void PathSearch(CPath* path, const PathPosition& start, const PathPosition& givenGoal, float limit, uint32_t maxCount,
                uint32_t* pathCount, PathPosition* pathArray) {
    ASSERTMSG(maxCount, "maxCount");
    *pathCount = 0;
    // The start keeps its own coordinates even if its trapezoid was only found nearby; the goal
    // below is moved onto its trapezoid instead.
    PathPosition from = {start.x, start.y, start.plane, PathFindBufferTrapezoid(path, start)};
    if (!from.trapezoid)
        return;
    Search s = {path, {}, limit};
    // The result may have no trapezoid. The search then matches no goal, visits what it can reach
    // within the limit and ends in the fallback after the loop.
    PathLocate(path, givenGoal, &s.goal);
    // Nothing has been opened yet, so this return, like the one above, needs no Cleanup.
    if (s.goal.trapezoid == from.trapezoid) {
        pathArray[0] = s.goal;
        *pathCount = 1;
        return;
    }
    float best = kInfinity;
    PathTrapezoid* bestTrapezoid = nullptr;
    uint32_t bestPlane = 0;
    Open(path, from.trapezoid, nullptr, from, 0.0f, 0.0f);
    bool routed = false;
    while (path->openQueue.Count()) {
        IPath::PathNode* node = QueueRemove(path, 0);
        node->closed = 1;
        PathTrapezoid* t = node->entry.trapezoid;
        // The goal is recognised when its node is taken from the queue, not when first offered, so
        // a cheaper way in can still replace the entry until then.
        if (t == s.goal.trapezoid) {
            ReverseChain(node);
            PathFind(path, from, s.goal, maxCount, pathCount, pathArray);
            routed = true;
            break;
        }
        float d = PathTrapezoidDistanceSq(s.goal, t);
        if (d < best) {
            best = d;
            bestTrapezoid = t;
            bestPlane = node->entry.plane;
        }
        ExpandEdge(s, node, t->above[0], true);
        ExpandEdge(s, node, t->above[1], true);
        ExpandEdge(s, node, t->below[0], false);
        ExpandEdge(s, node, t->below[1], false);
        ExpandPortal(s, node, false);
        ExpandPortal(s, node, true);
    }
    if (!routed) {
        PathPosition goal = {s.goal.x, s.goal.y, bestPlane, bestTrapezoid};
        // The goal's own trapezoid was not reached, but a visited one may contain the same x and
        // y, for example on another plane. The route then ends there, on that plane.
        if (bestTrapezoid && PathPointInTrapezoid(goal, bestTrapezoid)) {
            ReverseChain(path->nodeByTrapezoid[bestTrapezoid->id]);
            PathFind(path, from, goal, maxCount, pathCount, pathArray);
        } else {
            // Heads straight from the start toward the goal as first given, not as relocated, and
            // stops at the first wall.
            float dx = givenGoal.x - start.x, dy = givenGoal.y - start.y;
            float scale = MathFastRecipSqrt(dx * dx + dy * dy);
            float rect[4];
            PathDirWalk(path, start, {dx * scale, dy * scale}, limit, 1, maxCount, pathCount, pathArray,
                        PathDirMapRect(rect));
        }
    }
    Cleanup(path);
}

// Writes the route from start to goal, without the start itself. Both trapezoids must have nodes
// in nodeByTrapezoid, joined by a reversed chain.
void PathFind(CPath* path, const PathPosition& start, const PathPosition& goal, uint32_t maxCount,
              uint32_t* pathCount, PathPosition* pathArray) {
    path->crossings.SetCount(path->crossings.Alloc(), 0);
    Builder b{};
    b.m_path = path;
    b.apex = start;
    // Zero vectors mean that no side is set yet, so the first gate forms the funnel.
    b.left = b.right = {start, 0, {0.0f, 0.0f}};
    b.m_map = start.plane;
    b.lastX = b.lastY = kInfinity;
    b.lastPlane = 0xFFFFFFFF;
    b.first = b.next = pathArray;
    b.end = pathArray + maxCount;
    b.node = path->nodeByTrapezoid[start.trapezoid->id];
    IPath::PathNode* goalNode = path->nodeByTrapezoid[goal.trapezoid->id];
    uint32_t steps = 0;
    for (;; ++steps) {
        if (steps == kFunnelSteps) {
            // A chain this long ends with the positions written so far.
            if (!EvtIsPlayback()) {
                LogMsgAnsi(LOG_TYPE_PERF, "PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)",
                           MapIsCreated() ? int(MapGetId()) : 0, std::bit_cast<uint32_t>(start.x),
                           std::bit_cast<uint32_t>(start.y), int(start.plane), std::bit_cast<uint32_t>(goal.x),
                           std::bit_cast<uint32_t>(goal.y), int(goal.plane));
            }
            break;
        }
        // While the chain goes on, each pass handles the gate to the next trapezoid; at its end
        // the goal is tested. A corner sets the node back, so gates can be walked several times,
        // which is why passes are counted and not nodes.
        if (b.node->parent && b.node != goalNode) {
            const PathTrapezoid* cur = b.node->entry.trapezoid;
            PathTrapezoid* nxt = b.node->parent->entry.trapezoid;
            Coord2f lg, rg;
            if (!b.Gate(cur, b.node->entry.plane, nxt, &lg, &rg)) {
                if (!EvtIsPlayback())
                    LogMsgAnsi(LOG_TYPE_PERF, "Next pathing trapezoid not found");
                break;
            }
            b.Step(lg, rg, nxt);
        } else if (b.Final(goal)) {
            break;
        }
    }
    path->crossings.SetCount(path->crossings.Alloc(), 0);
    *pathCount = uint32_t(b.next - pathArray);
}
