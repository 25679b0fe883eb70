/*
 * Walks a finished trapezoid map and returns the first inconsistency as text, or an empty string
 * when there is none. PathBuildCheck works on the builder: a failed build returns its failure text
 * at once; otherwise the leaves are gathered from the query nodes, the trapezoid list is held
 * against them, and random points are located last. PathMapCheck does the like for one plane of an
 * imported path. PathBuildBytes flattens a built map so that two builds can be compared, and
 * PathTestSegment orders a segment's ends as the side formulas here need them. Nothing is kept
 * between calls.
 */
#include "Engine/Map/PathBuildCheck.h"
#include "Engine/Map/Path/PathDir.h"
#include "Engine/Map/Path/PathFind.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "Base/Rtl/Random.h"

using IPath::CVertex;
using IPath::IBuild::QueryNodeContainer;
using IPath::IBuild::Trapezoid;

namespace {

constexpr double kTol = PATH_BUILD_TOLERANCE;

// The trapezoid is named by its id and its two edge points; snprintf cuts text that does not fit
// the buffer.
std::string Where(const Trapezoid* t, const char* what) {
    char text[256];
    std::snprintf(text, sizeof(text), "trapezoid %u (top %.3f,%.3f bottom %.3f,%.3f): %s", t->id, t->top.x, t->top.y,
                  t->bottom.x, t->bottom.y, what);
    return text;
}

bool Holds(const Trapezoid* const pair[2], const Trapezoid* t) {
    return pair[0] == t || pair[1] == t;
}

// x of a side at height y; infinite without a segment.
double SideX(const PathSegment* s, double y, const PathPoint2d& at, double unbounded) {
    if (!s)
        return unbounded;
    // Dividing by a height difference this small would throw x far off, so the edge's own point
    // stands in for the intersection.
    if (std::fabs(s->endY - s->startY) <= kTol)
        return at.x;
    // Linear along the segment: from (0, 100) to (50, 0) the vector is (50, -100), and y = 50
    // gives 0 + (-50 / -100) * 50 = 25.
    return s->startX + (y - s->startY) / s->vectorY * s->vectorX;
}

// Whether (x, y) lies in t, sides and edges taken with the tolerance.
bool Contains(const Trapezoid* t, double x, double y) {
    // An unbounded trapezoid has an infinite top or bottom height, which these comparisons let
    // pass.
    if (y > t->top.y + kTol || y < t->bottom.y - kTol)
        return false;
    // A near-horizontal side is not tested: its x comes from the edge point, so it bounds nothing
    // reliably and the heights alone decide.
    if (t->left && std::fabs(t->left->vectorY) > kTol) {
        const PathSegment& s = *t->left;
        // The cross product is the distance from the side times its length, hence the scaled
        // tolerance. Segments run downwards, so it is positive to the right: for (0, 100) to (0,
        // 0) and x = 3 it is -3 * -100 = 300, distance 3. A left side therefore rejects clearly
        // negative values, a right side clearly positive ones.
        if ((y - s.startY) * s.vectorX - (x - s.startX) * s.vectorY < -kTol * std::hypot(s.vectorX, s.vectorY))
            return false;
    }
    if (t->right && std::fabs(t->right->vectorY) > kTol) {
        const PathSegment& s = *t->right;
        if ((y - s.startY) * s.vectorX - (x - s.startX) * s.vectorY > kTol * std::hypot(s.vectorX, s.vectorY))
            return false;
    }
    return true;
}

void Put(std::vector<uint8_t>* out, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + bytes);
}

// Writes the value's raw bytes, so the result has the machine's byte order and is only good for
// comparing within one run or platform.
template <class T>
void PutValue(std::vector<uint8_t>* out, T value) {
    Put(out, &value, sizeof(value));
}

// A missing neighbour or trapezoid is written as 0.
uint32_t IdOf(const Trapezoid* t) {
    return t ? t->id : 0;
}

// Distance from (x, y) to a stored trapezoid's outline, in double precision.
double OutlineDistance(const PathTrapezoid& t, double x, double y) {
    // The corners go round the outline, so each one and the next, wrapping from 3 to 0, bound one
    // edge.
    const double corners[4][2] = {
        {t.xTopLeft, t.yTop}, {t.xTopRight, t.yTop}, {t.xBottomRight, t.yBottom}, {t.xBottomLeft, t.yBottom}};
    double best = INFINITY;
    for (int i = 0; i < 4; ++i) {
        const double* a = corners[i];
        const double* b = corners[(i + 1) % 4];
        const double ex = b[0] - a[0], ey = b[1] - a[1], length2 = ex * ex + ey * ey;
        // s is the place of the nearest point along the edge, clamped to its ends. An edge shrunk
        // to a point, as at the tip of a triangle, has length 0 and is measured from its corner
        // without dividing.
        const double s = length2 > 0 ? std::clamp(((x - a[0]) * ex + (y - a[1]) * ey) / length2, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(x - a[0] - s * ex, y - a[1] - s * ey));
    }
    return best;
}

}  // namespace

std::string PathBuildCheck(CPathBuilder* b, uint32_t probes, uint32_t seed) {
    if (b->failed)
        return std::string("failed: ") + (b->failure ? b->failure : "?");
    // Leaves reachable from the root, each node once.
    std::set<const QueryNodeContainer*> seen;
    // The list walk further down looks each trapezoid up here, so the node walk has to come first.
    std::set<const Trapezoid*> leaves;
    std::vector<const QueryNodeContainer*> stack{b->root};
    while (!stack.empty()) {
        const QueryNodeContainer* n = stack.back();
        stack.pop_back();
        // Different test nodes may share a child, so a node already seen is skipped; otherwise it
        // would be expanded again for each path to it.
        if (!n || !seen.insert(n).second)
            continue;
        if (n->type == SINK_NODE) {
            // As the trapezoid must name this very leaf, two leaves cannot share one trapezoid,
            // and the size of the set is also the number of leaves.
            if (!n->trapezoid || n->trapezoid->sink != n)
                return "a leaf and its trapezoid do not point at each other";
            leaves.insert(n->trapezoid);
        } else {
            if (n->type != X_NODE && n->type != Y_NODE)
                return "a node of no known type";
            if (!n->child[0] || !n->child[1])
                return "a test node without both children";
            stack.push_back(n->child[0]);
            stack.push_back(n->child[1]);
        }
    }
    // A difference means that nodes are counted which no path from the root reaches, or the
    // reverse.
    if (seen.size() != b->nodeCount)
        return "node count " + std::to_string(b->nodeCount) + " but " + std::to_string(seen.size()) + " reachable";
    uint32_t count = 0;
    for (const Trapezoid* t = b->trapezoids.Head(); t; t = b->trapezoids.Next(t)) {
        ++count;
        if (!leaves.count(t))
            return Where(t, "no leaf reaches it");
        // Links must be mutual, but the slot may differ: t can sit in either below slot of the
        // neighbour above it.
        for (int i = 0; i < 2; ++i) {
            if (const Trapezoid* n = t->above[i]) {
                if (!Holds(n->below, t))
                    return Where(t, "its neighbour above does not have it below");
                if (std::fabs(n->bottom.y - t->top.y) > kTol)
                    return Where(t, "a neighbour above at another height");
            }
            if (const Trapezoid* n = t->below[i]) {
                if (!Holds(n->above, t))
                    return Where(t, "its neighbour below does not have it above");
                if (std::fabs(n->top.y - t->bottom.y) > kTol)
                    return Where(t, "a neighbour below at another height");
            }
        }
        // Slot 1 may be used only when slot 0 is, and with another trapezoid; a single neighbour
        // belongs in slot 0.
        if ((t->above[1] && (!t->above[0] || t->above[0] == t->above[1])) ||
            (t->below[1] && (!t->below[0] || t->below[0] == t->below[1])))
            return Where(t, "a neighbour pair with a gap or twice the same");
        if (t->top.y < t->bottom.y - kTol)
            return Where(t, "top below bottom");
        // Within the tolerance of flat, or beside a near-horizontal side (whose x is taken
        // from the edge's point), the sides may cross.
        auto nearHorizontal = [](const PathSegment* s) { return s && std::fabs(s->endY - s->startY) <= kTol; };
        const bool flat = std::fabs(t->top.y - t->bottom.y) <= kTol || nearHorizontal(t->left) ||
                          nearHorizontal(t->right);
        // Both x values may be off by the tolerance in opposite directions, hence twice the
        // tolerance. An unbounded side is infinite and passes.
        if (!flat && (t->xTopLeft > t->xTopRight + 2 * kTol || t->xBottomLeft > t->xBottomRight + 2 * kTol))
            return Where(t, "left side right of right side");
        // Each row pairs the x worked out from the segment with the x stored in the trapezoid, for
        // the four corners.
        const double sides[4][2] = {{SideX(t->left, t->top.y, t->top, -INFINITY), t->xTopLeft},
                                    {SideX(t->left, t->bottom.y, t->bottom, -INFINITY), t->xBottomLeft},
                                    {SideX(t->right, t->top.y, t->top, INFINITY), t->xTopRight},
                                    {SideX(t->right, t->bottom.y, t->bottom, INFINITY), t->xBottomRight}};
        // Equal values are let through first because two equal infinities subtract to NaN. The
        // negated comparison then also catches a NaN and a finite x against an infinite one.
        for (const auto& side : sides)
            if (side[0] != side[1] && !(std::fabs(side[0] - side[1]) <= kTol * 10))
                return Where(t, "a side x that its segment does not give");
        // A segment's end and the edge it meets are decided within the tolerance of each
        // other, and a later split may move the edge by the tolerance again (a segment that
        // ends near an edge but to its right splits the trapezoid at its own end, a little
        // below the old bottom): a side may stop short of the edge by a few tolerances, as
        // its x may differ by a few above.
        for (const PathSegment* s : {t->left, t->right})
            if (s && (s->startY < t->top.y - kTol * 10 || s->endY > t->bottom.y + kTol * 10))
                return Where(t, "a side segment shorter than the trapezoid");
        // A point well inside must locate here.
        const double height = t->top.y - t->bottom.y;
        // An unbounded trapezoid has no middle height, and a very low one has no point that is
        // clearly inside.
        if (std::isfinite(height) && height > 4 * kTol) {
            const double y = t->bottom.y + height / 2;
            const double l = SideX(t->left, y, t->top, -INFINITY), r = SideX(t->right, y, t->top, INFINITY);
            // Halfway between two finite sides; with one side unbounded, one unit inside the
            // other; with none, x = 0.
            double x = std::isfinite(l) && std::isfinite(r) ? (l + r) / 2 : std::isfinite(l) ? l + 1 : std::isfinite(r) ? r - 1 : 0;
            if (!std::isfinite(l) || !std::isfinite(r) || r - l > 4 * kTol) {
                // A band thinner than the tolerance (beside a near-horizontal side) may take
                // the points within it from its neighbours: the build decides such heights
                // within the tolerance, and the random points below are judged the same way.
                const Trapezoid* at = PathBuildLocate(b, x, y);
                // Another trapezoid is accepted only if it is no higher than the tolerance and
                // holds the point within it.
                if (at != t && !(at && at->top.y - at->bottom.y <= kTol && Contains(at, x, y)))
                    return Where(t, "its interior point locates elsewhere");
            }
        }
    }
    // Three counts must agree: the walk over the list, the builder's own counter and the leaves
    // reached from the root.
    if (count != b->trapezoidCount || count != leaves.size())
        return "trapezoid count does not match the list and the leaves";
    // Random points locate into a trapezoid that holds them.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The box starts at the origin, so it contains (0, 0) even when no vertex lies near it.
    for (const CVertex* v = b->vertices.Head(); v; v = b->vertices.Next(v)) {
        x0 = std::min(x0, v->x), x1 = std::max(x1, v->x);
        y0 = std::min(y0, v->y), y1 = std::max(y1, v->y);
    }
    RandGen gen;
    RandGenSeed(&gen, seed);
    for (uint32_t i = 0; i < probes; ++i) {
        // The box is widened by 10 on each side: with vertices from x = 0 to 100 a factor of 0
        // gives -10 and a factor of 1 gives 110. Probes so also fall beyond the outermost
        // vertices.
        const double x = x0 - 10 + (x1 - x0 + 20) * RandGenFloat(&gen);
        const double y = y0 - 10 + (y1 - y0 + 20) * RandGenFloat(&gen);
        const Trapezoid* t = PathBuildLocate(b, x, y);
        if (!t)
            return "a point locates nowhere";
        if (!Contains(t, x, y)) {
            char text[128];
            std::snprintf(text, sizeof(text), "the point (%.3f, %.3f) locates outside it", x, y);
            return Where(t, text);
        }
    }
    return {};
}

std::vector<uint8_t> PathBuildBytes(const CPathBuilder* b) {
    std::vector<uint8_t> out;
    for (const Trapezoid* t = b->trapezoids.Head(); t; t = b->trapezoids.Next(t)) {
        // Ids stand in for addresses, which differ between two builds of the same input.
        for (uint32_t id : {t->id, IdOf(t->above[0]), IdOf(t->above[1]), IdOf(t->below[0]), IdOf(t->below[1])})
            PutValue(&out, id);
        for (double d : {t->xTopLeft, t->xTopRight, t->top.x, t->top.y, t->xBottomLeft, t->xBottomRight, t->bottom.x,
                         t->bottom.y})
            PutValue(&out, d);
        // Copies the fields before map, which are the two ends and the vector. A missing side adds
        // no bytes; its infinite x values above already show it.
        for (const PathSegment* s : {t->left, t->right})
            if (s)
                Put(&out, s, offsetof(PathSegment, map));
    }
    for (const CVertex* v = b->vertices.Head(); v; v = b->vertices.Next(v)) {
        PutValue(&out, v->x);
        PutValue(&out, v->y);
    }
    std::set<const QueryNodeContainer*> seen;
    std::vector<const QueryNodeContainer*> stack{b->root};
    while (!stack.empty()) {
        const QueryNodeContainer* n = stack.back();
        stack.pop_back();
        // A shared node is written only where the walk first meets it.
        if (!n || !seen.insert(n).second)
            continue;
        PutValue(&out, n->type);
        PutValue(&out, n->id);
        if (n->type == SINK_NODE) {
            PutValue(&out, IdOf(n->trapezoid));
            continue;
        }
        if (n->type == X_NODE)
            Put(&out, &n->segment, offsetof(PathSegment, map));
        else
            Put(&out, &n->point, sizeof(n->point));
        // The stack is last in, first out, so the subtree of child[1] is written before that of
        // child[0].
        stack.push_back(n->child[0]);
        stack.push_back(n->child[1]);
    }
    return out;
}

PathSegment PathTestSegment(double ax, double ay, double bx, double by, uint16_t map) {
    // At equal heights the right end becomes the start: (0, 50) to (100, 50) is stored as (100,
    // 50) to (0, 50) with vector (-100, 0). So vectorY is never positive, which the side tests in
    // Contains rely on.
    if (by > ay || (by == ay && bx > ax)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    return {ax, ay, bx, by, bx - ax, by - ay, map, PATH_NO_PORTAL};
}

std::string PathMapCheck(CPath* path, uint32_t index) {
    const PathMap& plane = path->staticData->map[index];
    auto where = [](const PathTrapezoid& t, const char* what) {
        return std::string(what) + " at trapezoid (" + std::to_string(t.xTopLeft) + ".." +
               std::to_string(t.xTopRight) + ", " + std::to_string(t.yBottom) + ".." + std::to_string(t.yTop) + ")";
    };
    for (uint32_t i = 0; i < plane.trapezoidCount; ++i) {
        const PathTrapezoid& t = plane.trapezoids[i];
        // Must come before the order test, since comparisons with NaN are false and would let it
        // pass.
        for (float f : {t.xTopLeft, t.xTopRight, t.yTop, t.xBottomLeft, t.xBottomRight, t.yBottom})
            if (!std::isfinite(f))
                return where(t, "an edge not finite");
        // Equal values are allowed: a triangle has both x values of one edge the same.
        if (t.yTop < t.yBottom || t.xTopRight < t.xTopLeft || t.xBottomRight < t.xBottomLeft)
            return where(t, "edges out of order");
        // Neighbours meet as the direction walk takes them, or a walk across them fails.
        for (int k = 0; k < 2; ++k) {
            if (const PathTrapezoid* n = t.above[k]) {
                if (n->below[0] != &t && n->below[1] != &t)
                    return where(t, "its neighbour above does not have it below");
                if (!PathDirEdgesMeet(t.yTop, n->yBottom))
                    return where(t, "a neighbour above at another height");
            }
            if (const PathTrapezoid* n = t.below[k]) {
                if (n->above[0] != &t && n->above[1] != &t)
                    return where(t, "its neighbour below does not have it above");
                if (!PathDirEdgesMeet(t.yBottom, n->yTop))
                    return where(t, "a neighbour below at another height");
            }
        }
        // Links and order are checked for low trapezoids too; only the lookup of the middle is
        // left out.
        if (t.yTop - t.yBottom < 0.1f)
            continue;
        const float y = (t.yTop + t.yBottom) / 2;
        // The mean of the two sides' midpoints: a top edge from 0 to 100 over a bottom edge from 0
        // to 50 gives (0 + 75) / 2 = 37.5.
        const float x = ((t.xTopLeft + t.xBottomLeft) / 2 + (t.xTopRight + t.xBottomRight) / 2) / 2;
        // In a sliver between two nearly parallel sides, which the build tells apart only within
        // its tolerance, a middle that close to the outline may locate beside the sliver, or
        // nowhere where the walkable area ends there.
        if (OutlineDistance(t, x, y) <= kTol)
            continue;
        const PathPosition at{x, y, index, nullptr};
        const PathTrapezoid* found = PathFindTrapezoid(path, at);
        // Any trapezoid that holds the point will do here, where PathBuildCheck asks for the
        // trapezoid itself.
        if (!found || !PathPointInTrapezoid(at, found))
            return where(t, "its middle is not located");
    }
    for (uint32_t i = 0; i < plane.sinkNodeCount; ++i)
        if (!plane.sinkNodes[i].trapezoid)
            return "a leaf without a trapezoid";
    for (uint32_t p = 0; p < plane.portalCount; ++p) {
        const PathPortal& portal = plane.portals[p];
        for (uint32_t k = 0; k < portal.trapezoidCount; ++k) {
            const PathTrapezoid* t = portal.trapezoids[k];
            // portalLeft and portalRight hold indices into this plane's portals, so the run must
            // be named back by p on one side or the other.
            if (t->portalLeft != p && t->portalRight != p)
                return where(*t, "a portal run's trapezoid without the portal");
        }
    }
    return {};
}
