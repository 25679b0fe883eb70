// The segment splitter and the trapezoid map built from pathing segments: cut tables, the
// construction's edge cases, and the structural check over random segment sets.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Engine/Map/Path/PathBsp.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/PathBuildCheck.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Support/LogCapture.h"

namespace PathBuildTest_cpp {

using IPath::IBuild::QueryNodeContainer;
using IPath::IBuild::Trapezoid;

namespace {

using Segments = std::vector<PathSegment>;

PathSegment Seg(double ax, double ay, double bx, double by) {
    return PathTestSegment(ax, ay, bx, by);
}

TEST(PathBsp, CutsAlongTheNewSegment) {
    // Each row inserts the earlier segments, then one more, and gives the cuts and the trimmed
    // segment expected for that last one.
    struct Case {
        const char* name;
        Segments earlier;
        PathSegment segment;
        std::vector<PathCut> cuts;  // covered: the piece after the cut lies on an earlier segment
        double trimmed[4];  // start x, y, end x, y
    };
    // t runs from 0 at the start to 1 at the end of the segment as passed in, even if it is
    // trimmed. In these rows isVertex is 0 where an earlier segment already has an end. In "half
    // covered", (0, 50) to (0, -50) leaves the earlier segment at y = 0: t = 0.5, and the trimmed
    // start moves there. In "covered up to its end" the covered part comes last, and the segment
    // keeps its full length.
    const Case cases[] = {
        {"the first segment", {}, Seg(0, 100, 0, 0), {{0, 1, 0}, {1, 1, 0}}, {0, 100, 0, 0}},
        {"starts at an earlier end", {Seg(0, 100, 0, 0)}, Seg(0, 0, 50, -100), {{0, 0, 0}, {1, 1, 0}}, {0, 0, 50, -100}},
        {"crosses inside", {Seg(0, 100, 0, -100)}, Seg(-50, 50, 50, -50), {{0, 1, 0}, {0.5, 1, 0}, {1, 1, 0}},
         {-50, 50, 50, -50}},
        {"lies on a longer one", {Seg(0, 100, 0, -100)}, Seg(0, 50, 0, -50), {}, {0, 50, 0, -50}},
        {"half covered", {Seg(0, 100, 0, 0)}, Seg(0, 50, 0, -50), {{0.5, 0, 0}, {1, 1, 0}}, {0, 0, 0, -50}},
        {"through an earlier end", {Seg(0, 0, 50, -100)}, Seg(-50, 50, 50, -50), {{0, 1, 0}, {0.5, 0, 0}, {1, 1, 0}},
         {-50, 50, 50, -50}},
        {"covered up to its end", {Seg(0, 50, 0, 0)}, Seg(0, 100, 0, 0), {{0, 1, 0}, {0.5, 0, 1}, {1, 0, 0}},
         {0, 100, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPathBsp* bsp = PathBspCreate(0);
        TArray<PathCut> cuts;
        PathSegment trimmed;
        for (const PathSegment& s : c.earlier) {
            PathBspInsert(bsp, s, &trimmed, &cuts);
            // Empties the list so that the count checked below belongs to the last insert alone.
            cuts.SetCount(cuts.Alloc(), 0);
        }
        PathBspInsert(bsp, c.segment, &trimmed, &cuts);
        ASSERT_EQ(cuts.Count(), c.cuts.size());
        for (uint32_t i = 0; i < cuts.Count(); ++i) {
            EXPECT_EQ(cuts[i].t, c.cuts[i].t) << i;
            EXPECT_EQ(cuts[i].isVertex, c.cuts[i].isVertex) << i;
            EXPECT_EQ(cuts[i].covered, c.cuts[i].covered) << i;
        }
        EXPECT_EQ(trimmed.startX, c.trimmed[0]);
        EXPECT_EQ(trimmed.startY, c.trimmed[1]);
        EXPECT_EQ(trimmed.endX, c.trimmed[2]);
        EXPECT_EQ(trimmed.endY, c.trimmed[3]);
        // The vector has to match the trimmed ends, not those passed in.
        EXPECT_EQ(trimmed.vectorX, trimmed.endX - trimmed.startX);
        PathBspDestroy(bsp);
    }
}

// A segment lying on an earlier one is not stored: a later crossing meets only the first.
TEST(PathBsp, CoveredSegmentsAreNotStored) {
    CPathBsp* bsp = PathBspCreate(0);
    TArray<PathCut> cuts;
    PathSegment trimmed;
    PathBspInsert(bsp, Seg(0, 100, 0, -100), &trimmed, &cuts);
    cuts.SetCount(cuts.Alloc(), 0);
    PathBspInsert(bsp, Seg(0, 50, 0, -50), &trimmed, &cuts);
    EXPECT_EQ(cuts.Count(), 0u);
    // The list needs no emptying here, as the covered segment was just seen to add no cuts. This
    // one meets x = 0 at (0, 0), halfway along, so the three cuts are its start, the crossing and
    // its end.
    PathBspInsert(bsp, Seg(-50, 50, 50, -50), &trimmed, &cuts);
    ASSERT_EQ(cuts.Count(), 3u);
    EXPECT_EQ(cuts[1].t, 0.5);
    EXPECT_EQ(cuts[1].isVertex, 1u);
    PathBspDestroy(bsp);
}

// ---- Trapezoid maps ----

uint32_t YNodesAt(const CPathBuilder& b, double x, double y) {
    uint32_t n = 0;
    std::vector<const QueryNodeContainer*> stack{b.root}, seen;
    while (!stack.empty()) {
        const QueryNodeContainer* q = stack.back();
        stack.pop_back();
        // Nodes can be reached by several paths, and a second visit would count the same node
        // twice.
        if (!q || std::find(seen.begin(), seen.end(), q) != seen.end())
            continue;
        seen.push_back(q);
        // Exact comparison works because the tests ask for coordinates they passed in unchanged.
        if (q->type == Y_NODE && q->point.x == x && q->point.y == y)
            ++n;
        if (q->type != SINK_NODE) {
            stack.push_back(q->child[0]);
            stack.push_back(q->child[1]);
        }
    }
    return n;
}

uint32_t SidedBy(const CPathBuilder& b, double startX, double startY, bool asLeft) {
    uint32_t n = 0;
    for (const Trapezoid* t = b.trapezoids.Head(); t; t = b.trapezoids.Next(t)) {
        const PathSegment* s = asLeft ? t->left : t->right;
        // The side is recognised by its start point alone, so a piece starting further down the
        // same line is not counted.
        n += s && s->startX == startX && s->startY == startY;
    }
    return n;
}

TEST(PathBuild, EdgeCasesOfTheConstruction) {
    struct Case {
        const char* name;
        Segments segments;
        void (*check)(CPathBuilder& b);
    };
    // Each check sees the finished map, after the structural check has passed. In the last row the
    // seven vertices are the four ends of the first two segments, their crossing (0, 0), then
    // (-50, 0) and (70, -130): the third segment ends on the crossing, and (0.004, -100) falls
    // together with (0, -100).
    const Case cases[] = {
        {"a start on the top point splits nothing there; an end on a bottom point neither",
         {Seg(0, 100, 0, 0), Seg(0, 100, 50, 0), Seg(-50, 100, 0, 0)},
         [](CPathBuilder& b) {
             // Two segments start at (0, 100) and two end at (0, 0), yet each point has a single
             // height test.
             EXPECT_EQ(YNodesAt(b, 0, 100), 1u);
             EXPECT_EQ(YNodesAt(b, 0, 0), 1u);
         }},
        {"points at one height are ordered by x", {Seg(0, 100, 0, 0)},
         [](CPathBuilder& b) {
             // At the height of the point (0, 100), a larger x counts as above and a smaller one
             // as below. So (10, 100) lies in the unbounded trapezoid on top, while (-10, 100)
             // lies in the one left of the segment.
             EXPECT_TRUE(std::isinf(PathBuildLocate(&b, 10, 100)->top.y));
             EXPECT_EQ(PathBuildLocate(&b, -10, 100)->top.y, 100.0);
             EXPECT_EQ(PathBuildLocate(&b, -10, 100)->right->startX, 0.0);
         }},
        {"a near-horizontal side takes its x from the edge points", {Seg(0, 0.005, 100, 0), Seg(50, 100, 50, -100)},
         [](CPathBuilder& b) {
             // Counts the sides found, so that the test cannot pass by never meeting the
             // near-horizontal segment.
             uint32_t sided = 0;
             for (const Trapezoid* t = b.trapezoids.Head(); t; t = b.trapezoids.Next(t)) {
                 if (t->left && t->left->startY == 0.005) {
                     EXPECT_EQ(t->xTopLeft, t->top.x);
                     EXPECT_EQ(t->xBottomLeft, t->bottom.x);
                     ++sided;
                 }
                 if (t->right && t->right->startY == 0.005) {
                     EXPECT_EQ(t->xTopRight, t->top.x);
                     ++sided;
                 }
             }
             EXPECT_GT(sided, 0u);
             // The long segment was not held up by the near-horizontal one: it crossed it.
             EXPECT_EQ(b.vertexCount, 5u);
         }},
        {"parts between the same sides merge",
         {Seg(0, 100, -10, 90), Seg(0, 50, -10, 40), Seg(0, 20, -10, 10), Seg(100, 200, 100, -200)},
         [](CPathBuilder& b) {
             // Nothing ends to the right of x = 100, so that side stays one piece from 200 down to
             // -200. On the left, the heights 100, 90, 50, 40, 20 and 10 divide the same span into
             // seven bands.
             EXPECT_EQ(SidedBy(b, 100, 200, true), 1u);
             EXPECT_EQ(SidedBy(b, 100, 200, false), 7u);
         }},
        {"a part shrunk to a point has no neighbour across it", {Seg(0, 100, -50, 0), Seg(0, 100, 50, 0)},
         [](CPathBuilder& b) {
             // Both segments start at (0, 100), so the trapezoid between them is a triangle whose
             // top edge has no width. Touching the one above in a single point must not link them,
             // from either end.
             const Trapezoid* inside = PathBuildLocate(&b, 0, 50);
             ASSERT_NE(inside, nullptr);
             EXPECT_EQ(inside->xTopLeft, inside->xTopRight);
             EXPECT_EQ(inside->above[0], nullptr);
             const Trapezoid* top = PathBuildLocate(&b, 0, 150);
             EXPECT_FALSE(top->below[0] == inside || top->below[1] == inside);
         }},
        {"a crossing a hair from a vertex meets it there",
         {Seg(20, 40, 20, 0), Seg(50, 35.005, 20, 35), Seg(30, 40, 10, 30)},
         [](CPathBuilder& b) {
             // One piece each for the first two, two (not three) for the line through (20, 35).
             EXPECT_EQ(b.subsegmentUsed, 4u);
             // The six segment ends, (20, 35) among them; the crossing adds no seventh.
             EXPECT_EQ(b.vertexCount, 6u);
         }},
        {"only new vertices register, equal keys once",
         {Seg(0, 100, 0, -100), Seg(-50, 50, 50, -50), Seg(-50, 0, 0, 0), Seg(0.004, -100, 70, -130)},
         [](CPathBuilder& b) { EXPECT_EQ(b.vertexCount, 7u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPathBuilder b;
        ASSERT_TRUE(PathBuildInsertSegments(&b, 0, uint32_t(c.segments.size()), c.segments.data(), nullptr));
        // The random probes use a fixed seed, so a failing row fails again in the same way.
        EXPECT_EQ(PathBuildCheck(&b, 200, 7), "");
        c.check(b);
    }
}

// Random sets of segments on a coarse grid (shared ends, collinear runs, equal heights,
// crossings) with near-horizontal ones among them. Each near-horizontal segment keeps a
// height band of its own: two distinct lines closer than the tolerance are beyond what the
// construction can tell apart (such maps are refused, as the fuzz target shows).
Segments RandomSet(RandGen* gen) {
    Segments out;
    const uint32_t n = RandGenRange(gen, 1, 30);
    const uint32_t grid = RandGenRange(gen, 3, 12);
    // Numbers the near-horizontal segments of this set, starting again from 0 in each call.
    uint32_t band = 0;
    while (out.size() < n) {
        double ax = 10.0 * RandGenRange(gen, 0, grid), ay = 10.0 * RandGenRange(gen, 0, grid);
        double bx = 10.0 * RandGenRange(gen, 0, grid), by = 10.0 * RandGenRange(gen, 0, grid);
        switch (RandGenRange(gen, 0, 5)) {
        case 0:
            by = ay;  // horizontal
            break;
        case 1:
            // Ends elsewhere lie on multiples of 10, so these start between the grid rows. With
            // grid = 4, band 5 gives 5 + 10 * 1 + 0.1 * 1 = 15.1: row 1, second time round.
            ay = 5.0 + 10.0 * (band % grid) + 0.1 * (band / grid);  // near-horizontal
            by = ay + 0.005;
            ++band;
            break;
        case 2:
            bx = ax;  // vertical
            break;
        default:
            break;
        }
        // Both ends fell on one grid point; the draw is repeated, so the set still reaches n
        // segments.
        if (ax == bx && ay == by)
            continue;
        out.push_back(Seg(ax, ay, bx, by));
    }
    return out;
}

TEST(PathBuild, RandomSegmentSetsBuildSoundMaps) {
    RandGen gen;
    RandGenSeed(&gen, 99);
    uint32_t refused = 0, nearHorizontalSets = 0;
    for (uint32_t run = 0; run < 1000; ++run) {
        Segments set = RandomSet(&gen);
        bool nearHorizontal = false;
        // Exactly horizontal segments do not count, only those that drop by no more than the
        // tolerance.
        for (const PathSegment& s : set)
            nearHorizontal |= s.vectorY != 0.0 && std::fabs(s.vectorY) <= PATH_BUILD_TOLERANCE;
        nearHorizontalSets += nearHorizontal;
        CPathBuilder b;
        // A refusal is accepted only for a set with a near-horizontal segment; any other set has
        // to build.
        if (!PathBuildInsertSegments(&b, 0, uint32_t(set.size()), set.data(), nullptr)) {
            // Only distinct lines closer than the tolerance, crossed by others, are beyond
            // what the build can tell apart.
            EXPECT_TRUE(nearHorizontal) << "run " << run << " refused: " << b.failure;
            ++refused;
            continue;
        }
        // The seed changes with the run, so the probes are not the same in each map.
        ASSERT_EQ(PathBuildCheck(&b, 20, run + 1), "") << "run " << run;
    }
    // Guards the test itself: without enough of these sets the limit on refusals would mean
    // little.
    EXPECT_GT(nearHorizontalSets, 300u);
    // Fewer than one in a hundred of those sets may be refused: with 500 of them, 4 pass (400 <
    // 500) and 5 do not.
    EXPECT_LT(refused * 100, nearHorizontalSets);
}

TEST(PathBuild, BuildingTwiceGivesTheSameBytes) {
    RandGen gen;
    RandGenSeed(&gen, 5);
    Segments set;
    // RandomSet numbers its bands from 0 in each call, so near-horizontal segments of different
    // sets could fall on the same heights. They are left out of the joined set, while exactly
    // horizontal ones stay.
    for (uint32_t i = 0; i < 3; ++i) {
        for (const PathSegment& s : RandomSet(&gen))
            if (std::fabs(s.vectorY) > PATH_BUILD_TOLERANCE || s.vectorY == 0.0)
                set.push_back(s);
    }
    CPathBuilder a, b;
    ASSERT_TRUE(PathBuildInsertSegments(&a, 0, uint32_t(set.size()), set.data(), nullptr));
    ASSERT_TRUE(PathBuildInsertSegments(&b, 0, uint32_t(set.size()), set.data(), nullptr));
    // Makes sure that the comparison covers a map of some size.
    EXPECT_GT(a.trapezoidCount, 20u);
    EXPECT_EQ(PathBuildBytes(&a), PathBuildBytes(&b));
}

}  // namespace
namespace {

// Geometry finer than the tolerance breaks the map: the plane is refused with one Error line.
TEST(PathBuild, GeometryFinerThanTheToleranceRefusesThePlane) {
    struct Case {
        const char* name;
        Segments segments;
        const char* line;
    };
    // In the first row the lines cross near (0.03, 0.003), just above the end (0.03125, 0) of the
    // second. In the other row both ledges span the heights 10 to 10.005 at different x, below and
    // beside a long slanted line.
    const Case cases[] = {
        {"lines crossing a hair above an end", {Seg(110.03125, 10, 0, 0), Seg(70, 150, 0.03125, 0)},
         "Failure: path map 3: broken trapezoid map (trapezoid sides)"},
        {"two ledges closer in height than the tolerance",
         {Seg(1.859375, 10, 0, 10.005), Seg(41.859375, 10, 30, 10.005), Seg(70, 150, 0, 0)},
         "Failure: path map 3: broken trapezoid map (trapezoid height)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        CPathBuilder b;
        // The plane number 3 is the one that the expected log lines name.
        EXPECT_FALSE(PathBuildInsertSegments(&b, 3, uint32_t(c.segments.size()), c.segments.data(), nullptr));
        EXPECT_EQ(b.failed, 1u);
        // Compares the whole list, so a second Error line would fail as well.
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{c.line});
    }
}

// Progress callback: user is the vector given to MsProgressInit, which must outlive the progress
// calls.
void Reached(uint32_t, void* user, float position) {
    static_cast<std::vector<float>*>(user)->push_back(position);
}

// Inside the caller's task, each inserted segment moves the position on by its share.
TEST(PathBuild, ProgressAdvancesSegmentBySegment) {
    std::vector<float> reached;
    MsProgress progress;
    MsProgressInit(&progress, Reached, &reached);
    // The task covers 0.8 of the whole, so four segments move the position by 0.2 each: 0.2, 0.4,
    // 0.6, 0.8.
    MsProgressBeginTask(&progress, 0.8f);
    const Segments set = {Seg(0, 100, 0, 0), Seg(100, 100, 100, 0), Seg(0, 100, 100, 100), Seg(0, 0, 100, 0)};
    CPathBuilder b;
    ASSERT_TRUE(PathBuildInsertSegments(&b, 0, uint32_t(set.size()), set.data(), &progress));
    ASSERT_EQ(reached.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(reached[i], 0.2f * float(i + 1));
}

}  // namespace

}  // namespace PathBuildTest_cpp
