/*
 * Walks a point across linked trapezoids in one direction for a set distance and records where it
 * meets walls, turns, changes plane or ends. PathDirWalk keeps the direction off the axes, then a
 * walker locates the start and alternates two modes: a straight run until the distance is spent or
 * a wall is met, and a slide along that wall until the direction leads away from it. The modes
 * share position, plane, trapezoid and remaining distance, and a run hands its wall to the slide
 * as a barrier. Begin must succeed before Walk, because it sets this state.
 */
#include "Engine/Map/Path/PathDir.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCore.h"
#include "Engine/Map/Path/PathFind.h"

namespace {

enum : uint32_t { EDGE_TOP = 0, EDGE_RIGHT = 1, EDGE_BOTTOM = 2, EDGE_LEFT = 3, EDGES = 4, EDGE_NONE = 4 };

// Bounds crossings, zero-length barriers, slide barriers and run-and-slide cycles, each counted on
// its own, so that odd map data ends in a failed walk and not in an endless loop.
constexpr uint32_t kLimit = 500;
constexpr uint32_t kAttempts = 20;
constexpr float kAxis = 0.001f;
constexpr float kAxisLong = 0.99999899f;
constexpr float kEdgeSlack = 0.001f;
constexpr float kTie = 0.01f;
constexpr float kCorner = 0.01f;
// Heights the build took as equal lie within this of each other.
constexpr double kTouch = 0.01;
constexpr float kRunLow = -0.01f;
constexpr float kRunHigh = 1.01f;
constexpr float kMapMargin = 1024.0f;
constexpr float kMinBarrierSq = 0.0001f;

// Written once per process run, the first time any walk reaches a bound.
bool s_limitLogged = false;

// Lines are never written while a recorded event log plays back; outside any event
// context (tools, tests) nothing plays back.
bool Playback() {
    return PropContextGet() && EventContextGetActive() && EvtIsPlayback();
}

// Works because the edges are numbered clockwise: leaving by the right (1) means entering by the
// left (3). EDGE_NONE must be kept out, as it would give 2, the bottom edge.
uint32_t Opposite(uint32_t edge) {
    return (edge + 2) % EDGES;
}

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

struct Edge {
    Coord2f start;
    Coord2f vector;
};

// A stretch of wall; it runs clockwise around its trapezoid, whose inside is on its right.
struct Barrier {
    uint32_t backward;  // 1: the slide runs toward its start
    Coord2f start;
    Coord2f end;
    Coord2f vector;
    uint32_t edge;
    // Can differ from m_plane once the slide has passed a portal; Slide ends itself on that
    // difference.
    uint32_t map;
    PathTrapezoid* trapezoid;
};

// The overlap of a trapezoid's top (or bottom) edge with a neighbour's facing edge.
struct Overlap {
    float left, right;
};

// Moved means m_trapezoid is already the neighbour; Wall means it is unchanged and m_barrier holds
// the stretch that was hit.
enum class Crossing { Moved, Wall, Failed };

class CPathDirWalker {
public:
    CPathDirWalker(CPath* path, const PathPosition& start, Coord2f direction, const float* mapRect)
        : m_dir(direction), m_path(path), m_start(start), m_mapRect(mapRect) {}

    bool Begin(float distance, uint32_t maxCount, PathPosition* positions) {
        PathPosition located;
        if (!PathLocate(m_path, m_start, &located))
            return false;
        m_pos = {located.x, located.y};
        m_plane = located.plane;
        m_trapezoid = located.trapezoid;
        m_remaining = distance;
        m_first = m_next = positions;
        m_end = positions + maxCount;
        ComputeEdges();
        return true;
    }

    // The first run is over before stopAtWall is looked at, so that flag yields just the run up to
    // the first wall. True also covers a walk that got stuck with distance left; false means that
    // a run or slide failed.
    bool Walk(uint32_t stopAtWall) {
        if (!StraightRun())
            return false;
        if (stopAtWall)
            return true;
        const PathTrapezoid* previous = nullptr;
        for (uint32_t cycles = 0;; ++cycles) {
            // If a slide and the run after it end in the trapezoid where that slide began, this
            // counts as no progress and the walk stops.
            if (m_remaining == 0.0f || m_trapezoid == previous)
                return true;
            if (cycles == kLimit)
                return Limit(kLimit);
            previous = m_trapezoid;
            if (!Slide())
                return false;
            if (m_remaining == 0.0f)
                return true;
            if (!StraightRun())
                return false;
        }
    }

    uint32_t Written() const { return uint32_t(m_next - m_first); }

private:
    const PathMap& Plane(uint32_t plane) const { return m_path->staticData->map[plane]; }

    // Has to follow each change of m_trapezoid before the next straight run, because ExitAndMove
    // intersects the line with m_edges. Each edge starts where the one before it ends, so s runs
    // left to right on the top edge and right to left on the bottom one.
    void ComputeEdges() {
        const PathTrapezoid* t = m_trapezoid;
        float height = t->yTop - t->yBottom;
        m_edges[EDGE_TOP] = {{t->xTopLeft, t->yTop}, {t->xTopRight - t->xTopLeft, 0.0f}};
        m_edges[EDGE_RIGHT] = {{t->xTopRight, t->yTop}, {t->xBottomRight - t->xTopRight, -height}};
        m_edges[EDGE_BOTTOM] = {{t->xBottomRight, t->yBottom}, {t->xBottomLeft - t->xBottomRight, 0.0f}};
        m_edges[EDGE_LEFT] = {{t->xBottomLeft, t->yBottom}, {t->xTopLeft - t->xBottomLeft, height}};
    }

    // Once the buffer is full, further points are dropped while the walk goes on, so the last
    // point written need not be its end.
    void Append(PathTrapezoid* trapezoid) {
        if (m_next == m_end)
            return;
        // Consecutive points with equal coordinates are merged. A portal crossing keeps the
        // coordinates but changes the plane, so the entry takes the new plane and trapezoid;
        // within one plane the earlier entry stays.
        if (m_next > m_first && m_next[-1].x == m_pos.x && m_next[-1].y == m_pos.y) {
            if (m_next[-1].plane != m_plane)
                m_next[-1] = {m_pos.x, m_pos.y, m_plane, trapezoid};
            return;
        }
        *m_next++ = {m_pos.x, m_pos.y, m_plane, trapezoid};
    }

    // Floats are logged as bit patterns, which keeps their exact values. The text of tail is not
    // printed: a non-null tail picks the format that includes value.
    void LogLine(const char* tail, uint32_t value) {
        const int map = MapIsCreated() ? int(MapGetId()) : 0;
        LogMsgAnsi(LOG_TYPE_PERF, tail ? "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d"
                                       : "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)",
                   map, std::bit_cast<uint32_t>(m_start.x), std::bit_cast<uint32_t>(m_start.y), int(m_start.plane),
                   std::bit_cast<uint32_t>(m_dir.x), std::bit_cast<uint32_t>(m_dir.y), int(value));
    }

    // A reached bound fails the walk; the first one of the run is logged.
    bool Limit(uint32_t value) {
        if (!s_limitLogged && !Playback()) {
            s_limitLogged = true;
            LogLine("value", value);
        }
        return false;
    }

    // Two edges meant to touch that differ in height: the data does not fit, the walk fails.
    bool Mismatch() {
        if (!Playback())
            LogLine(nullptr, 0);
        return false;
    }

    // ---- straight runs ----

    bool StraightRun() {
        m_exitEdge = EDGE_NONE;
        for (uint32_t crossings = 0;;) {
            if (!ExitAndMove())
                return false;
            // An end point beyond the map margin is left out, though the run still succeeds. Wall
            // and portal points are written without that check.
            if (m_remaining == 0.0f) {
                if (InMapRect())
                    Append(m_trapezoid);
                return true;
            }
            ASSERTMSG(m_exitEdge != EDGE_NONE, "edge != EDGE_NONE");
            Crossing crossing = Cross();
            if (crossing == Crossing::Failed)
                return false;
            if (crossing == Crossing::Wall) {
                Append(m_trapezoid);
                return true;
            }
            // Crossing to an upper or lower neighbour adds no point, as the path goes straight on;
            // CrossSide adds one for a portal.
            ComputeEdges();
            if (++crossings == kLimit)
                return Limit(kLimit);
        }
    }

    bool InMapRect() const {
        if (!m_mapRect)
            return true;
        return m_pos.x >= m_mapRect[0] - kMapMargin && m_pos.x < m_mapRect[2] + kMapMargin &&
               m_pos.y >= m_mapRect[1] - kMapMargin && m_pos.y < m_mapRect[3] + kMapMargin;
    }

    // Picks the edge by which the line leaves m_trapezoid and moves toward it. The line meets the
    // outline both where it enters and where it leaves, so the largest t wins, and values within
    // kTie are kept together for ChooseAtCorner. The edge just crossed is left out, or a step
    // could go straight back.
    bool ExitAndMove() {
        const uint32_t entry = m_exitEdge == EDGE_NONE ? EDGE_NONE : Opposite(m_exitEdge);
        const uint32_t order[3] = {m_dir.y > 0.0f ? EDGE_TOP : EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT};
        uint32_t tied[3];
        float tiedT[3];
        uint32_t tieCount = 0;
        float best = 0.0f;
        for (uint32_t e : order) {
            if (e == entry)
                continue;
            float t = 0.0f, s = 0.0f;
            if (!MathIntersectLines(m_pos, m_dir, m_edges[e].start, m_edges[e].vector, &t, &s))
                continue;
            if (s < -kEdgeSlack || s > 1.0f + kEdgeSlack)
                continue;
            if (tieCount && t < best - kTie)
                continue;
            // best stays the first t of its group: after 3.0, a t of 3.008 joins the tie, while
            // 3.012 starts a new one.
            if (!tieCount || t > best + kTie) {
                tieCount = 0;
                best = t;
            }
            tied[tieCount] = e;
            tiedT[tieCount++] = t;
        }
        uint32_t edge = EDGE_NONE;
        float t = 0.0f;
        if (!tieCount) {
            // No edge within reach of the line: the one it misses by the least.
            float least = 0.0f;
            for (uint32_t e : order) {
                if (e == entry)
                    continue;
                float te = 0.0f, s = 0.0f;
                if (!MathIntersectLines(m_pos, m_dir, m_edges[e].start, m_edges[e].vector, &te, &s))
                    continue;
                // How far s lies outside 0 to 1, in edge lengths: s = -0.2 gives 0.2 and s = 1.3
                // gives 0.3, so the first edge is taken. Move then clamps the point onto it.
                float outside = s < -kEdgeSlack ? -s : (s > 1.0f + kEdgeSlack ? s - 1.0f : 0.0f);
                if (edge == EDGE_NONE || outside < least) {
                    edge = e;
                    least = outside;
                    t = te;
                }
            }
            if (edge == EDGE_NONE)
                return false;
        } else if (tieCount == 1) {
            edge = tied[0];
            t = tiedT[0];
        } else {
            ChooseAtCorner(tied, tiedT, tieCount, &edge, &t);
        }
        m_exitEdge = edge;
        Move(edge, t);
        return true;
    }

    // Several edges meet the line at one place: near a corner, the edge that leads most along D.
    void ChooseAtCorner(const uint32_t* tied, const float* tiedT, uint32_t tieCount, uint32_t* edge, float* t) const {
        const PathTrapezoid* tr = m_trapezoid;
        const bool top = std::fabs(m_pos.y - tr->yTop) < std::fabs(m_pos.y - tr->yBottom);
        const float y = top ? tr->yTop : tr->yBottom;
        const float left = top ? tr->xTopLeft : tr->xBottomLeft;
        const float right = top ? tr->xTopRight : tr->xBottomRight;
        const Coord2f corner = {std::fabs(m_pos.x - left) < std::fabs(m_pos.x - right) ? left : right, y};
        const bool flat = tr->yTop == tr->yBottom;
        float bestDot = 0.0f;
        *edge = tied[0];
        *t = tiedT[0];
        bool chosen = false;
        for (uint32_t i = 0; i < tieCount; ++i) {
            uint32_t e = tied[i];
            if (flat && (e == EDGE_LEFT || e == EDGE_RIGHT))
                continue;
            const Edge& edgeRec = m_edges[e];
            Coord2f v = edgeRec.vector;
            // Turns the edge to point away from the corner. At the top right corner the right edge
            // starts there and keeps its vector, while the top edge ends there and is reversed to
            // point left.
            if (!(std::fabs(edgeRec.start.x - corner.x) <= kCorner && std::fabs(edgeRec.start.y - corner.y) <= kCorner))
                v = {-v.x, -v.y};
            Coord2f unit;
            MathNormalize2(&unit, v);
            float dot = unit.x * m_dir.x + unit.y * m_dir.y;
            if (!chosen || dot > bestDot) {
                chosen = true;
                bestDot = dot;
                *edge = e;
                *t = tiedT[i];
            }
        }
    }

    // Goes toward the chosen edge by at most m_remaining. t serves as a length here, which relies
    // on m_dir having length one; a clamped point is no longer t away, so its distance is measured
    // anew.
    void Move(uint32_t edge, float t) {
        const PathTrapezoid* tr = m_trapezoid;
        Coord2f e;
        bool moved = false;
        if (edge == EDGE_TOP || edge == EDGE_BOTTOM) {
            const bool top = edge == EDGE_TOP;
            float x = m_pos.x + m_dir.x * t;
            // The slack lets x lie a little past the edge's end: on a top edge from 0 to 10, x =
            // 10.004 becomes 10, so the overlap tests get a point that is on the edge.
            float clamped = top ? Clamp(x, tr->xTopLeft, tr->xTopRight) : Clamp(x, tr->xBottomLeft, tr->xBottomRight);
            moved = clamped != x;
            e = {clamped, top ? tr->yTop : tr->yBottom};
        } else {
            const bool right = edge == EDGE_RIGHT;
            e = {m_pos.x + m_dir.x * t, m_pos.y + m_dir.y * t};
            if (e.y > tr->yTop) {
                e = {right ? tr->xTopRight : tr->xTopLeft, tr->yTop};
                moved = true;
            } else if (e.y < tr->yBottom) {
                e = {right ? tr->xBottomRight : tr->xBottomLeft, tr->yBottom};
                moved = true;
            }
        }
        float travel;
        if (moved) {
            float dx = e.x - m_pos.x, dy = e.y - m_pos.y;
            travel = std::sqrt(dx * dx + dy * dy);
        } else {
            travel = t > 0.0f ? t : 0.0f;
        }
        if (travel <= m_remaining) {
            m_pos = e;
            m_remaining -= travel;
        } else {
            m_pos = {m_pos.x + m_dir.x * m_remaining, m_pos.y + m_dir.y * m_remaining};
            m_remaining = 0.0f;
        }
    }

    // The overlap of T's top (or bottom) edge with the facing edge of neighbour n.
    bool Overlaps(const PathTrapezoid* t, const PathTrapezoid* n, bool top, Overlap* o) {
        if (!PathDirEdgesMeet(top ? t->yTop : t->yBottom, top ? n->yBottom : n->yTop))
            return Mismatch();
        if (top)
            *o = {MathMax(t->xTopLeft, n->xBottomLeft), MathMin(t->xTopRight, n->xBottomRight)};
        else
            *o = {MathMax(t->xBottomLeft, n->xTopLeft), MathMin(t->xBottomRight, n->xTopRight)};
        return true;
    }

    // Makes the stretch the current barrier and fixes the slide's sense: forward if the direction
    // has a part along start to end, else backward, which includes a head-on hit with a dot
    // product of 0. NextBarrier copies the flag on, so a slide keeps its sense.
    void SetBarrier(Coord2f s, Coord2f q, uint32_t edge) {
        Barrier& b = m_barrier;
        b.start = s;
        b.end = q;
        b.vector = {q.x - s.x, q.y - s.y};
        Coord2f unit;
        MathNormalize2(&unit, b.vector);
        b.backward = m_dir.x * unit.x + m_dir.y * unit.y > 0.0f ? 0 : 1;
        b.edge = edge;
        b.map = m_plane;
        b.trapezoid = m_trapezoid;
    }

    Crossing Cross() {
        PathTrapezoid* t = m_trapezoid;
        switch (m_exitEdge) {
        case EDGE_TOP:
        case EDGE_BOTTOM:
            return CrossHorizontal(t, m_exitEdge == EDGE_TOP);
        case EDGE_LEFT:
        case EDGE_RIGHT:
            return CrossSide(t, m_exitEdge == EDGE_RIGHT);
        default:
            ASSERTMSG(false, "edge < EDGES");
            return Crossing::Failed;
        }
    }

    // Across the top edge (or the bottom one, whose barriers run right to left).
    Crossing CrossHorizontal(PathTrapezoid* t, bool top) {
        PathTrapezoid* const* n = top ? t->above : t->below;
        const float y = top ? t->yTop : t->yBottom;
        const float xl = top ? t->xTopLeft : t->xBottomLeft;
        const float xr = top ? t->xTopRight : t->xBottomRight;
        const uint32_t edge = top ? EDGE_TOP : EDGE_BOTTOM;
        // A stretch from x a to x b (a < b) as a barrier in its clockwise direction.
        auto wall = [&](float a, float b) {
            if (top)
                SetBarrier({a, y}, {b, y}, edge);
            else
                SetBarrier({b, y}, {a, y}, edge);
            return Crossing::Wall;
        };
        auto enter = [&](PathTrapezoid* next) {
            m_trapezoid = next;
            return Crossing::Moved;
        };
        if (!n[0])
            return wall(xl, xr);
        Overlap o0, o1;
        if (!Overlaps(t, n[0], top, &o0))
            return Crossing::Failed;
        const float px = m_pos.x;
        // With a top edge from 0 to 10 and one neighbour over 3 to 7, x = 5 enters it, x = 8 gives
        // the wall from 7 to 10 and x = 1 the wall from 0 to 3.
        if (!n[1]) {
            if (o0.left <= px && px <= o0.right)
                return enter(n[0]);
            return px > o0.right ? wall(o0.right, xr) : wall(xl, o0.left);
        }
        if (!Overlaps(t, n[1], top, &o1))
            return Crossing::Failed;
        if (px < o0.left)
            return wall(xl, o0.left);
        if (px > o1.right)
            return wall(o1.right, xr);
        // Where both neighbours meet at one x, the direction decides, so the walk enters the one
        // it is heading into.
        if (px == o0.right && px == o1.left)
            return enter(m_dir.x > 0.0f ? n[1] : n[0]);
        if (px <= o0.right)
            return enter(n[0]);
        if (px >= o1.left)
            return enter(n[1]);
        return wall(o0.right, o1.left);
    }

    // The pair portal's trapezoid on the other plane, or null when the side is a wall.
    const PathPortal* OpenPortal(const PathTrapezoid* t, uint32_t plane, bool right) const {
        uint16_t index = right ? t->portalRight : t->portalLeft;
        if (index == PATH_NO_PORTAL)
            return nullptr;
        const PathMap& map = Plane(plane);
        if (right)
            ASSERTMSG(index < map.portalCount, "m_trapezoid->portalRight < pathMap.portalCount");
        else
            ASSERTMSG(index < map.portalCount, "m_trapezoid->portalLeft < pathMap.portalCount");
        const PathPortal* portal = &map.portals[index];
        // A portal whose partner was never read leads nowhere: its side is a wall.
        if ((m_path->mapFlags[portal->otherMap] & PATH_PLANE_OFF) || !portal->pair)
            return nullptr;
        return portal->pair;
    }

    // Across the left side (or the right one) through its portal, else a wall.
    Crossing CrossSide(PathTrapezoid* t, bool right) {
        if (const PathPortal* pair = OpenPortal(t, m_plane, right)) {
            for (uint32_t i = 0; i < pair->trapezoidCount; ++i) {
                PathTrapezoid* r = pair->trapezoids[i];
                // The facing side of the candidate: its right side when leaving by the left.
                Coord2f a = right ? Coord2f{r->xTopLeft, r->yTop} : Coord2f{r->xTopRight, r->yTop};
                Coord2f b = right ? Coord2f{r->xBottomLeft, r->yBottom} : Coord2f{r->xBottomRight, r->yBottom};
                Coord2f d = {b.x - a.x, b.y - a.y};
                float length2 = d.x * d.x + d.y * d.y;
                // The position projected on the candidate's facing side, as a fraction of its
                // length: 0 is the top, 1 the bottom. A side without length gives 0, which avoids
                // a division by zero and accepts the candidate.
                float u = length2 == 0.0f ? 0.0f : ((m_pos.x - a.x) * d.x + (m_pos.y - a.y) * d.y) / length2;
                if (u < kRunLow || u > kRunHigh)
                    continue;
                // The plane has to be set before Append, which writes m_plane into the point.
                m_plane = pair->map;
                m_trapezoid = r;
                Append(r);
                return Crossing::Moved;
            }
        }
        if (right)
            SetBarrier({t->xTopRight, t->yTop}, {t->xBottomRight, t->yBottom}, EDGE_RIGHT);
        else
            SetBarrier({t->xBottomLeft, t->yBottom}, {t->xTopLeft, t->yTop}, EDGE_LEFT);
        return Crossing::Wall;
    }

    // ---- slides ----

    void SwitchTo(const Barrier& b) {
        // Leaves m_edges as it was, so a caller that hands over to a straight run calls
        // ComputeEdges next.
        m_plane = b.map;
        m_trapezoid = b.trapezoid;
    }

    // Follows the wall from barrier to barrier. Returns true when the distance is spent, or
    // earlier when a straight run can take over, with m_trapezoid, m_plane and m_edges set for it.
    bool Slide() {
        MoveAlong(m_barrier);
        uint32_t barriers = 0;
        while (m_remaining != 0.0f) {
            Barrier next;
            if (!NextBarrier(m_barrier, &next))
                return false;
            // Barriers without length have no direction to test, so the one after them is asked
            // for. m_barrier moves along each time, or NextBarrier would start from the same place
            // again.
            for (uint32_t zero = 0; next.vector.x == 0.0f && next.vector.y == 0.0f;) {
                if (!next.trapezoid) {
                    Append(m_trapezoid);
                    m_remaining = 0.0f;
                    return true;
                }
                m_barrier = next;
                if (++zero == kLimit)
                    return Limit(kLimit);
                if (!NextBarrier(m_barrier, &next))
                    return false;
            }
            const Coord2f v = next.vector;
            if (v.x * v.x + v.y * v.y >= kMinBarrierSq) {
                Coord2f n;
                MathNormalize2(&n, v);
                // Cross product of the barrier with the walk's direction. The inside is on the
                // barrier's right, so a negative value points inward: for a top edge with n = (1,
                // 0), a direction of (0, -1) gives -1 and the walk leaves the wall downward.
                if (m_dir.y * n.x - m_dir.x * n.y < 0.0f) {
                    // The direction leads away from the wall: walk on from here.
                    SwitchTo(next);
                    Append(m_trapezoid);
                    ComputeEdges();
                    return true;
                }
                // Measured along the slide, hence the flip: sliding left on a top edge with
                // m_dir.x = -0.5 gives -0.5, then 0.5, and the slide goes on.
                float along = m_dir.x * n.x + m_dir.y * n.y;
                if (next.backward)
                    along = -along;
                if (along < 0.0f) {
                    // The wall turns back against the direction: the walk ends here.
                    SwitchTo(next);
                    Append(m_trapezoid);
                    m_remaining = 0.0f;
                    return true;
                }
            }
            if (next.map != m_plane) {
                SwitchTo(next);
                Append(m_trapezoid);
                ComputeEdges();
                return true;
            }
            // A nonzero cross product is a bend and needs a point; stretches in one line are
            // joined without one. m_edges can wait, since the exits that lead to another run
            // compute it.
            if (m_barrier.vector.x * v.y - m_barrier.vector.y * v.x != 0.0f) {
                SwitchTo(next);
                Append(m_trapezoid);
            }
            m_barrier = next;
            if (++barriers == kLimit)
                return Limit(kLimit);
            MoveAlong(m_barrier);
        }
        Append(m_trapezoid);
        return true;
    }

    void MoveAlong(const Barrier& b) {
        if (!b.trapezoid)
            return;
        // On arrival x takes the exact end value, because FollowHorizontal compares m_pos.x with
        // the overlap ends by ==. With x = 4, a target of 10 and 2 left, the point stops at 6.
        if (b.edge == EDGE_TOP || b.edge == EDGE_BOTTOM) {
            float target = b.backward ? b.start.x : b.end.x;
            float distance = std::fabs(target - m_pos.x);
            if (m_remaining < distance) {
                m_pos.x += target > m_pos.x ? m_remaining : -m_remaining;
                m_remaining = 0.0f;
            } else {
                m_pos.x = target;
                m_remaining -= distance;
            }
            return;
        }
        Coord2f target = b.backward ? b.start : b.end;
        float dx = target.x - m_pos.x, dy = target.y - m_pos.y;
        float distance = std::sqrt(dx * dx + dy * dy);
        if (m_remaining < distance) {
            float share = m_remaining / distance;
            m_pos = {m_pos.x + dx * share, m_pos.y + dy * share};
            m_remaining = 0.0f;
        } else {
            m_pos = target;
            m_remaining -= distance;
        }
    }

    static bool NearCorner(Coord2f p, float x, float y) {
        return std::fabs(p.x - x) <= kCorner && std::fabs(p.y - y) <= kCorner;
    }

    // The stretch of wall that follows the current one in the slide's direction.
    bool NextBarrier(const Barrier& current, Barrier* next) {
        if (!current.trapezoid)
            return Mismatch();
        *next = current;
        // Goes round the trapezoid, clockwise when forward. Each attempt below then either finds a
        // wall or names the trapezoid and edge to try next.
        PathTrapezoid* t = current.trapezoid;
        const bool forward = !current.backward;
        uint32_t e;
        switch (current.edge) {
        case EDGE_TOP:
            e = forward ? EDGE_RIGHT : EDGE_LEFT;
            break;
        case EDGE_RIGHT:
            // A lower or upper edge that is a single point without a neighbour, as in a triangle,
            // is skipped in favour of the opposite side.
            if (forward)
                e = t->below[0] || t->xBottomLeft != t->xBottomRight ? EDGE_BOTTOM : EDGE_LEFT;
            else
                e = t->above[0] || t->xTopLeft != t->xTopRight ? EDGE_TOP : EDGE_LEFT;
            break;
        case EDGE_BOTTOM:
            e = forward ? EDGE_LEFT : EDGE_RIGHT;
            break;
        case EDGE_LEFT:
            if (forward)
                e = t->above[0] || t->xTopLeft != t->xTopRight ? EDGE_TOP : EDGE_RIGHT;
            else
                e = t->below[0] || t->xBottomLeft != t->xBottomRight ? EDGE_BOTTOM : EDGE_RIGHT;
            break;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'nextBarrier->edge'");
            return false;
        }
        // Take a slide to the right that stopped at x = 3 on a top edge from 0 to 10, with a
        // neighbour over 3 to 7. The first attempt tries the right side, finds m_pos away from its
        // corners and turns back to the top; the second enters the neighbour; the third returns
        // its left side, if that has no open portal.
        for (uint32_t attempt = 0; attempt < kAttempts; ++attempt) {
            bool done = false;
            if (e == EDGE_TOP || e == EDGE_BOTTOM) {
                if (!FollowHorizontal(next, &t, &e, forward, &done))
                    return false;
            } else {
                FollowSide(next, &t, &e, forward, &done);
            }
            if (done) {
                next->vector = {next->end.x - next->start.x, next->end.y - next->start.y};
                next->edge = e;
                next->trapezoid = t;
                return true;
            }
        }
        return Limit(kAttempts);
    }

    // Follows the top edge (or the bottom one, the mirror image with right-to-left barriers).
    bool FollowHorizontal(Barrier* b, PathTrapezoid** tp, uint32_t* e, bool forward, bool* done) {
        PathTrapezoid* t = *tp;
        const bool top = *e == EDGE_TOP;
        PathTrapezoid* const* n = top ? t->above : t->below;
        const float y = top ? t->yTop : t->yBottom;
        const float xl = top ? t->xTopLeft : t->xBottomLeft;
        const float xr = top ? t->xTopRight : t->xBottomRight;
        auto wall = [&](float a, float c) {
            b->start = top ? Coord2f{a, y} : Coord2f{c, y};
            b->end = top ? Coord2f{c, y} : Coord2f{a, y};
            *done = true;
            return true;
        };
        if (!n[0])
            return wall(xl, xr);
        Overlap o0, o1;
        if (!Overlaps(t, n[0], top, &o0))
            return false;
        // With one neighbour both overlaps are the same, so the test against o1.right also finds
        // the wall to the right of it.
        o1 = o0;
        if (n[1] && !Overlaps(t, n[1], top, &o1))
            return false;
        const float px = m_pos.x;
        const bool two = n[1] != nullptr;
        // Moving right along the top is forward; along the bottom, backward.
        const bool rightward = top ? forward : !forward;
        const bool leftward = !rightward;
        // Exactly on an overlap's end the slide's sense decides: at x = 3 with a neighbour over 3
        // to 7, going left follows the wall from xl to 3, while going right enters the neighbour.
        // The test xl < o0.left keeps a wall without length from being returned.
        if (o0.left > px || (o0.left == px && leftward && xl < o0.left))
            return wall(xl, o0.left);
        if (o1.right < px || (o1.right == px && rightward && o1.right < xr))
            return wall(o1.right, xr);
        if (two && (px > o0.right || (px == o0.right && rightward)) && (px < o1.left || (px == o1.left && leftward)))
            return wall(o0.right, o1.left);
        // Into the neighbour that lies on in the direction of the slide; then up (or down) its side.
        PathTrapezoid* into;
        if (top)
            into = two && (px > o0.right || (px == o0.right && rightward)) ? n[1] : n[0];
        else
            into = two && !(px < o1.left || (px == o1.left && leftward)) ? n[1] : n[0];
        *tp = into;
        if (top)
            *e = forward ? EDGE_LEFT : EDGE_RIGHT;
        else
            *e = forward ? EDGE_RIGHT : EDGE_LEFT;
        return true;
    }

    // Follows the left side (or the right one, the mirror image with its portal).
    void FollowSide(Barrier* b, PathTrapezoid** tp, uint32_t* e, bool forward, bool* done) {
        PathTrapezoid* t = *tp;
        const bool right = *e == EDGE_RIGHT;
        const float xt = right ? t->xTopRight : t->xTopLeft;
        const float xb = right ? t->xBottomRight : t->xBottomLeft;
        // Away from both corners, the slide stopped partway along a horizontal edge, so this turns
        // back to that edge. The sense tells which: going forward, the right side is reached from
        // the top edge.
        if (!NearCorner(m_pos, xt, t->yTop) && !NearCorner(m_pos, xb, t->yBottom)) {
            if (right)
                *e = forward ? EDGE_TOP : EDGE_BOTTOM;
            else
                *e = forward ? EDGE_BOTTOM : EDGE_TOP;
            return;
        }
        ASSERTMSG(b->map <= m_path->staticData->map.Count(), "barrier->map <= m_path.staticData->map.Count()");
        // An open portal means there is no wall on this side. The edge name is kept, so the next
        // attempt looks at the same side of the trapezoid taken and, if m_pos is away from its
        // corners, turns to the top or bottom edge there.
        if (const PathPortal* pair = OpenPortal(t, b->map, right)) {
            // Along a left side the slide runs up when forward; along a right side, down.
            const bool preferBelow = right ? !forward : forward;
            PathTrapezoid* taken = nullptr;
            PathTrapezoid* level = nullptr;
            for (uint32_t i = 0; i < pair->trapezoidCount && !taken; ++i) {
                PathTrapezoid* r = pair->trapezoids[i];
                // With m_pos.y = 20 and candidates whose yBottom is 20 and then 10, a downward
                // slide takes the first and an upward one the second; level holds the first in
                // case none lies lower. List order matters, as the first match ends the search.
                if (!preferBelow) {
                    if (r->yBottom <= m_pos.y)
                        taken = r;
                } else if (r->yBottom < m_pos.y) {
                    taken = r;
                } else if (r->yBottom == m_pos.y) {
                    level = r;
                }
            }
            if (!taken)
                taken = level;
            if (taken) {
                *tp = taken;
                b->map = pair->map;
                return;
            }
        }
        if (right) {
            b->start = {t->xTopRight, t->yTop};
            b->end = {t->xBottomRight, t->yBottom};
        } else {
            b->start = {t->xBottomLeft, t->yBottom};
            b->end = {t->xTopLeft, t->yTop};
        }
        *done = true;
    }

    Barrier m_barrier{};
    // Compared with exactly 0 to end runs and slides, so a spent distance is set to 0 and not left
    // as a rounded remainder.
    float m_remaining = 0.0f;
    Coord2f m_dir;
    Edge m_edges[EDGES]{};
    uint32_t m_exitEdge = EDGE_NONE;
    uint32_t m_plane = 0;
    CPath* m_path;
    PathPosition* m_first = nullptr;
    PathPosition* m_next = nullptr;
    PathPosition* m_end = nullptr;
    PathPosition m_start;
    Coord2f m_pos{};
    PathTrapezoid* m_trapezoid = nullptr;
    // Null means no bounds. The array stays the caller's and has to outlive the walker.
    const float* m_mapRect;
};

}  // namespace

// The added step is the gap between neighbouring floats of that size. Near 1,048,576 it is 0.125,
// so heights one step apart still meet, though they differ by more than 0.01. Subtracting in
// double keeps the difference from being rounded to float.
bool PathDirEdgesMeet(float a, float b) {
    const float high = std::max(std::fabs(a), std::fabs(b));
    const double step = double(std::nextafter(high, INFINITY)) - double(high);
    return std::fabs(double(a) - double(b)) <= kTouch + step;
}

// Fills and returns the caller's own buffer. Null comes back without a map, and a null mapRect
// makes InMapRect accept every position.
const float* PathDirMapRect(float rect[4]) {
    if (!MapIsCreated())
        return nullptr;
    MapGetRect(rect);
    return rect;
}

// A failed walk returns 0 with a count of 0, even if positions were already written; a start that
// cannot be located returns 1 with no positions. The direction should have length one, as distance
// is counted in multiples of it.
uint32_t PathDirWalk(CPath* path, const PathPosition& start, Coord2f direction, float distance, uint32_t stopAtWall,
                     uint32_t maxCount, uint32_t* count, PathPosition* positions, const float* mapRect) {
    *count = 0;
    // Off the axes, so a walk never runs exactly along a horizontal edge or a vertical side.
    if (std::fabs(direction.y) < kAxis)
        direction = direction.x > 0.0f ? Coord2f{kAxisLong, kAxis} : Coord2f{-kAxisLong, kAxis};
    else if (std::fabs(direction.x) < kAxis)
        direction = direction.y > 0.0f ? Coord2f{kAxis, kAxisLong} : Coord2f{kAxis, -kAxisLong};
    // By now a direction of (1, -0.0005) has become (0.99999899, 0.001): the small part turns
    // positive whatever its sign was, and the length stays close to one.
    CPathDirWalker walker(path, start, direction, mapRect);
    if (!walker.Begin(distance, maxCount, positions))
        return 1;
    if (!walker.Walk(stopAtWall))
        return 0;
    *count = walker.Written();
    return 1;
}
