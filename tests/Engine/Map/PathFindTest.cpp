// Point location, route search and the funnel walk over writer-made path maps.
#include "Engine/Map/Path/PathFind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Map/Path/PathApi.h"
#include "MapWriter/PathWriter.h"
#include "Support/LogCapture.h"

namespace PathFindTest_cpp {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPathFindGuid[4] = {1, 2, 3, 4};

// The initializer runs top y, bottom y, then left and right x of the top edge, then left and right
// x of the bottom edge. A box repeats its x pair, while a slanted trapezoid gives two different
// ones.
PathWriterTrapezoid PathFindBox(float x0, float y0, float x1, float y1) {
    return {y1, y0, x0, x1, x0, x1};
}

// The defaulted comparison is exact on floats, so an expected value has to come from the same
// float arithmetic as the route, as in 300 + 0.001f * 150.
struct Route {
    float x, y;
    uint32_t plane;
    bool operator==(const Route&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Route& r) {
    return out << "(" << r.x << ", " << r.y << ", " << r.plane << ")";
}

// Owns at most one imported map at a time. Load replaces it and TearDown frees it, so a test that
// calls PathImport itself must either store the result in m_path or destroy it.
class PathFindTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_path)
            PathDestroy(m_path);
    }

    CPath* Load(const PathWriterLayout& layout) {
        if (m_path)
            PathDestroy(m_path);
        Bytes chunk = PathWriterBloated(layout);
        m_path = PathImport(kPathFindGuid, uint32_t(chunk.size()), chunk.data(), nullptr);
        EXPECT_NE(m_path, nullptr);
        return m_path;
    }

    // Trapezoids are compared by address, so a pointer taken here belongs to the current import
    // and must be fetched again after another Load.
    PathTrapezoid* Trapezoid(uint32_t plane, uint32_t index) { return &m_path->staticData->map[plane].trapezoids[index]; }

    // The route's positions; the state must be idle afterwards.
    std::vector<Route> Find(float x0, float y0, uint32_t p0, float x1, float y1, uint32_t p1, float limit = 1e9f,
                            uint32_t maxCount = 32) {
        std::vector<PathPosition> out(maxCount);
        // Starts off zero so that a search without a route must write the zero itself; an
        // untouched count can't pass for an empty route.
        uint32_t count = 99;
        PathSearch(m_path, {x0, y0, p0, nullptr}, {x1, y1, p1, nullptr}, limit, maxCount, &count, out.data());
        // Runs after each search made through Find, so the route tests also check that the search
        // cleaned up the state it keeps in the map object.
        ExpectIdle();
        std::vector<Route> route;
        for (uint32_t i = 0; i < count; ++i)
            route.push_back({out[i].x, out[i].y, out[i].plane});
        return route;
    }

    // The search keeps its nodes, queue and crossings in the map object, where leftovers would
    // still be present when the next search starts. The ASSERT in the loop returns at the first
    // leftover node, which avoids one failure per trapezoid.
    void ExpectIdle() {
        for (IPath::PathNode* node : m_path->nodeByTrapezoid)
            ASSERT_EQ(node, nullptr);
        EXPECT_EQ(m_path->usedNodes.Count(), 0u);
        EXPECT_EQ(m_path->openQueue.Count(), 0u);
        EXPECT_EQ(m_path->nodeCache.m_count, 0u);
        EXPECT_EQ(m_path->crossings.Count(), 0u);
    }

    // Looks the point up without moving it: x = 101 beside the corridor finds nothing here,
    // although PathLocate accepts points up to 50 units away.
    PathTrapezoid* Exact(float x, float y, uint32_t plane = 0) { return PathFindTrapezoid(m_path, {x, y, plane, nullptr}); }

    CPath* m_path = nullptr;
};

TEST_F(PathFindTest, PointsOnVerticesAndSegmentsTakeTheFirstLeafAndEdgesAreStrict) {
    Load(PathWriterCorridor());  // x 0..100, trapezoids at y 0..300, 300..600, 600..900
    EXPECT_EQ(Exact(50, 450), Trapezoid(0, 1));
    EXPECT_EQ(Exact(0, 300), Trapezoid(0, 1));    // the vertex: its above child first
    EXPECT_EQ(Exact(0, 450), Trapezoid(0, 1));    // on a side's line: its right child first
    EXPECT_EQ(Exact(100, 450), Trapezoid(0, 1));  // right child empty, then the left one
    EXPECT_EQ(Exact(50, 300), Trapezoid(0, 1));
    EXPECT_EQ(Exact(101, 450), nullptr);
    EXPECT_EQ(Exact(50, 450, 1), nullptr);  // no such plane
    // Top and bottom edges are outside for the containment test.
    EXPECT_FALSE(PathPointInTrapezoid({50, 300, 0, nullptr}, Trapezoid(0, 1)));
    EXPECT_FALSE(PathPointInTrapezoid({50, 300, 0, nullptr}, Trapezoid(0, 0)));
    EXPECT_TRUE(PathPointInTrapezoid({0, 450, 0, nullptr}, Trapezoid(0, 1)));
    // The same point fails the containment test above, so a distance of zero does not mean that
    // the point counts as inside.
    EXPECT_EQ(PathTrapezoidDistanceSq({50, 300, 0, nullptr}, Trapezoid(0, 1)), 0.0f);
}

TEST_F(PathFindTest, PointsWithin50UnitsMoveOntoTheBoundaryAndFartherOnesAreNotLocated) {
    Load(PathWriterCorridor());
    PathPosition located;
    // The point is 49 units right of the side at x = 100 and therefore in range; x = 151 further
    // down is 51 units away and is not.
    EXPECT_EQ(PathLocate(m_path, {149, 450, 0, nullptr}, &located), Trapezoid(0, 1));
    EXPECT_EQ(located.x, 99.99f);  // the side, measured from ends pulled 0.01 inward
    EXPECT_EQ(located.y, 450.0f);
    EXPECT_EQ(located.trapezoid, Trapezoid(0, 1));
    EXPECT_EQ(PathLocate(m_path, {50, 940, 0, nullptr}, &located), Trapezoid(0, 2));
    EXPECT_EQ(located.x, 50.0f);
    // Unlike the sides, the top edge is not pulled inward, so y lands on exactly 900.
    EXPECT_EQ(located.y, 900.0f);
    EXPECT_EQ(PathLocate(m_path, {151, 450, 0, nullptr}, &located), nullptr);
    // A failed lookup still fills the result: the position stays as given and its trapezoid is
    // null.
    EXPECT_EQ(located.x, 151.0f);
    EXPECT_EQ(located.trapezoid, nullptr);
    EXPECT_TRUE(PathIsPointOnMap(m_path, {140, 450, 0, 0}));
    const float rect[4] = {-1024, -1024, 1024, 1024};
    // The same point passes PathIsPointOnMap, which tolerates the 40 units to the corridor.
    // PathIsPointClear refuses it even though it lies inside the rectangle.
    EXPECT_FALSE(PathIsPointClear(m_path, rect, {140, 450, 0, 0}));
    EXPECT_FALSE(PathIsPointOnMap(m_path, {160, 450, 0, 0}));
    EXPECT_TRUE(PathIsPointClear(m_path, rect, {50, 450, 0, 0}));
    ExpectIdle();
}

TEST_F(PathFindTest, ATopEdgeNarrowerThan002KeepsItsCorners) {
    PathWriterLayout layout;
    layout.planes.resize(1);
    // The top edge is 0.01 wide. Pulling both ends 0.01 inward would swap them, to 50.01 on the
    // left and 50 on the right, so they stay put; the wide bottom edge is still pulled in.
    layout.planes[0].trapezoids = {{100, 0, 50, 50.01f, 0, 100}};  // nearly a triangle
    layout.planeTable = {0};
    Load(layout);
    // Nearest on the left side, which runs from the unmoved corner (50, 100) to (0.01, 0).
    PathPosition located;
    ASSERT_EQ(PathLocate(m_path, {45, 101, 0, nullptr}, &located), Trapezoid(0, 0));
    const float dx = 0.01f - 50.0f, dy = -100.0f;
    // Projects the point onto the side: u = (249.95 - 100) / 12499, about 0.012, which gives
    // roughly (49.4, 98.8). The comparisons below are exact, so the order of the float operations
    // matters.
    const float u = ((45.0f - 50.0f) * dx + (101.0f - 100.0f) * dy) / (dx * dx + dy * dy);
    EXPECT_EQ(located.x, 50.0f + u * dx);
    EXPECT_EQ(located.y, 100.0f + u * dy);
}

TEST_F(PathFindTest, ACyclicStructureEndsWithTheLoopLine) {
    PathWriterLayout layout = PathWriterCorridor();
    Bytes chunk = PathWriterBloated(layout);
    // Point the root vertex test's children at itself.
    std::vector<PathWriterIndex> indices;
    PathWriterBloated(layout, &indices);
    // Imports the intact chunk first, just to learn the Y node count and to confirm that the root
    // is Y node 0. This import is not in m_path, so it is destroyed by hand below.
    CPath* path = PathImport(kPathFindGuid, uint32_t(chunk.size()), chunk.data(), nullptr);
    ASSERT_NE(path, nullptr);
    const PathMap& plane = path->staticData->map[0];
    ASSERT_EQ(plane.root, &plane.yNodes[0]);
    const uint32_t yNodeCount = plane.yNodeCount;
    PathDestroy(path);
    // The Y node record follows the X nodes; its first entry is the root (vertex, above, below).
    size_t yRecord = 0;
    // A record is a type byte, a little-endian 32-bit length and then the data. The scan wants
    // type 5 with exactly 12 bytes per Y node, and starts past the first index's offset so that an
    // earlier chance match is not taken.
    for (size_t i = 0; i + 5 <= chunk.size(); ++i) {
        uint32_t length = uint32_t(chunk[i + 1]) | uint32_t(chunk[i + 2]) << 8 | uint32_t(chunk[i + 3]) << 16 |
                          uint32_t(chunk[i + 4]) << 24;
        if (chunk[i] == 5 && length == yNodeCount * 12u && i > indices.front().offset) {
            yRecord = i + 5;
            break;
        }
    }
    ASSERT_NE(yRecord, 0u);
    // Skips the vertex word and overwrites both child words, so the descent returns to the root
    // whichever way the point compares with the vertex.
    for (size_t field : {yRecord + 4, yRecord + 8}) {
        chunk[field] = 0;
        chunk[field + 1] = 0;
        chunk[field + 2] = 0;
        chunk[field + 3] = 0x40;
    }
    m_path = PathImport(kPathFindGuid, uint32_t(chunk.size()), chunk.data(), nullptr);
    ASSERT_NE(m_path, nullptr);
    CLogCapture log;
    EXPECT_EQ(Exact(50, 450), nullptr);
    EXPECT_EQ(log.Take(LOG_TYPE_PERF), std::vector<std::string>{"Path: FindTrapezoid loop count exceeded"});
    EXPECT_EQ(PathFindBufferTrapezoid(m_path, {50, 450, 0, nullptr}), nullptr);  // visits the node once
    ExpectIdle();
}

TEST_F(PathFindTest, SearchEndsInTheSameTrapezoidWithTheLocatedGoal) {
    Load(PathWriterCorridor());
    // Start and goal share the middle trapezoid, so no side is crossed and one position is
    // written. The goal, 40 units outside, is first moved onto the side.
    EXPECT_EQ(Find(50, 350, 0, 140, 500, 0), (std::vector<Route>{{99.99f, 500, 0}}));
    EXPECT_EQ(Find(500, 350, 0, 50, 500, 0), std::vector<Route>{});  // no start trapezoid
}

TEST_F(PathFindTest, NoTrapezoidBeyondTheLimitIsEntered) {
    Load(PathWriterCorridor());
    // The goal's trapezoid begins 550 units up the corridor.
    EXPECT_EQ(Find(50, 50, 0, 50, 850, 0, 560.0f), (std::vector<Route>{{50, 850, 0}}));
    // Then the direction walk runs toward the goal for the limit.
    std::vector<Route> walked = Find(50, 50, 0, 50, 850, 0, 540.0f);
    ASSERT_EQ(walked.size(), 1u);
    // The upward direction is nudged to x = 0.001, so 540 units drift 0.54 sideways and end at y =
    // 590, still short of the goal's trapezoid.
    EXPECT_NEAR(walked[0].x, 50.54f, 1e-3f);
    EXPECT_NEAR(walked[0].y, 590.0f, 1e-2f);
}

TEST_F(PathFindTest, AGoalOnAnUnreachedPlaneEndsAtItsXYOnTheReachedPlane) {
    PathWriterLayout layout;
    layout.planes.resize(2);
    // Neither plane has a portal, so plane 1 can't be entered from plane 0. The ground also covers
    // (450, 300), which lets the route end there with plane 0.
    layout.planes[0].trapezoids = {PathFindBox(0, 0, 900, 600)};
    layout.planes[1].trapezoids = {PathFindBox(300, 200, 600, 400)};
    layout.planeTable = {0, 1};
    Load(layout);
    EXPECT_EQ(Find(100, 100, 0, 450, 300, 1), (std::vector<Route>{{450, 300, 0}}));
}

TEST_F(PathFindTest, TheBridgeRouteWritesOnePositionPerCrossedSideAndPlanesSwitchOffAndOn) {
    Load(PathWriterBridge());
    const std::vector<Route> across = {{300, 300, 1}, {600, 300, 0}, {750, 300, 0}};
    EXPECT_EQ(Find(150, 300, 0, 750, 300, 0), across);
    // Each position carries the plane being entered, so the way back meets the same two sides with
    // their planes swapped.
    EXPECT_EQ(Find(750, 300, 0, 150, 300, 0), (std::vector<Route>{{600, 300, 1}, {300, 300, 0}, {150, 300, 0}}));
    PathDisablePlane(m_path, 1);
    // No route: the direction walk stops at the bank's edge.
    const std::vector<Route> bank = {{300, 300 + 0.001f * 150, 0}};
    // Even a huge limit doesn't carry the walk past the bank's edge at x = 300, 150 units on,
    // where the nudged direction has drifted 0.15 in y.
    EXPECT_EQ(Find(150, 300, 0, 750, 300, 0, 1e30f), bank);
    PathEnablePlane(m_path, 1);
    EXPECT_EQ(Find(150, 300, 0, 750, 300, 0), across);
}

// A deck of no width between two banks: both of its sides are crossed at one point.
TEST_F(PathFindTest, TwoPositionsAtOneXYAreWrittenOnceWithTheLaterPlane) {
    PathWriterLayout layout;
    layout.planes.resize(2);
    auto& ground = layout.planes[0];
    ground.trapezoids = {PathFindBox(0, 0, 300, 600), PathFindBox(300, 0, 600, 600)};
    ground.trapezoids[0].portalRight = 0;
    ground.trapezoids[1].portalLeft = 1;
    // A portal names the other plane first and then its pair id: 1 joins the west bank to the deck
    // and 2 joins the deck to the east bank. The portalLeft and portalRight values index the
    // trapezoid's own plane's list.
    ground.portals = {{1, 1, 0, {0}}, {1, 2, 0, {1}}};
    auto& deck = layout.planes[1];
    deck.trapezoids = {PathFindBox(300, 200, 300, 400)};
    deck.trapezoids[0].portalLeft = 0;
    deck.trapezoids[0].portalRight = 1;
    deck.portals = {{0, 1, 0, {0}}, {0, 2, 0, {0}}};
    layout.planeTable = {0, 1};
    Load(layout);
    // Crossing onto the deck gives (300, 300) on plane 1 and leaving it gives the same point on
    // plane 0; the merged position keeps plane 0.
    EXPECT_EQ(Find(150, 300, 0, 450, 300, 0), (std::vector<Route>{{300, 300, 0}, {450, 300, 0}}));
}

TEST_F(PathFindTest, APortalWithoutAPairIsAWall) {
    PathWriterLayout layout = PathWriterBridge();
    layout.planes[1].portals[0].pairId = 3;  // the west pair no longer matches
    Load(layout);
    EXPECT_EQ(m_path->staticData->map[0].portals[0].pair, nullptr);
    EXPECT_EQ(Find(150, 300, 0, 750, 300, 0), (std::vector<Route>{{300, 300 + 0.001f * 150, 0}}));
    // Starting on the deck, the route needs just the east pair, which still matches.
    EXPECT_EQ(Find(450, 300, 1, 750, 300, 0), (std::vector<Route>{{600, 300, 0}, {750, 300, 0}}));
}

TEST_F(PathFindTest, StraightCorridorsAddNoCornerBendsOneAndTheDeadBandNone) {
    Load(PathWriterCorridor());
    EXPECT_EQ(Find(50, 50, 0, 50, 850, 0), (std::vector<Route>{{50, 850, 0}}));
    Load(PathWriterLRoom());  // x 0..100 up to y 300, then x 0..400 for y 300..400
    EXPECT_EQ(Find(50, 50, 0, 350, 350, 0), (std::vector<Route>{{100, 300, 0}, {350, 350, 0}}));
    // The corner lies on the straight line from the start to the goal.
    EXPECT_EQ(Find(50, 50, 0, 110, 350, 0), (std::vector<Route>{{110, 350, 0}}));
    // With room for one position the route is cut after the bend, so the last position written
    // need not be the goal.
    EXPECT_EQ(Find(50, 50, 0, 350, 350, 0, 1e9f, 1), (std::vector<Route>{{100, 300, 0}}));
    EXPECT_EQ(Find(350, 350, 0, 50, 50, 0), (std::vector<Route>{{100, 300, 0}, {50, 50, 0}}));
}

TEST_F(PathFindTest, MazeRoutesAreTheSameRunAfterRunAndStayOnTheMap) {
    Load(PathWriterMaze(12, 20, 100.0f, 7));
    EXPECT_GE(m_path->staticData->trapezoidTotal, 190u);
    EXPECT_LE(m_path->staticData->trapezoidTotal, 230u);
    const float pairs[][4] = {{50, 50, 1950, 1200}, {1950, 50, 50, 1200}, {1000, 550, 120, 60}};
    for (const auto& p : pairs) {
        std::vector<Route> first = Find(p[0], p[1], 0, p[2], p[3], 0, 1e9f, 64);
        // Must stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first.back(), (Route{p[2], p[3], 0}));
        for (const Route& r : first)
            EXPECT_TRUE(PathIsPointOnMap(m_path, {r.x, r.y, 0, 0})) << r;
        // Searches again on the same map object, so state carried over from the first run would
        // show up as a different route.
        EXPECT_EQ(Find(p[0], p[1], 0, p[2], p[3], 0, 1e9f, 64), first);
    }
}

}  // namespace

}  // namespace PathFindTest_cpp
