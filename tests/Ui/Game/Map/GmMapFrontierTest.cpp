// The frontier band: the potential field, lazy rebuilds, marching-squares chains (rings,
// four-crossing cells, the join cases), and the strip built along a chain.
#include "GmMapTestRows.h"

#include "Base/Rtl/Handle.h"
#include "Support/TestArchive.h"
#include "Ui/Game/Map/GmMapFrontier.h"

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <numbers>

namespace GmMapFrontierTest_cpp {

using namespace GmMapTest;

namespace {

// The engine as the world's frontier sets it up.
class GmMapFrontierTest : public ::testing::Test {
protected:
    // The falloff takes the half distance 20, the start 500 and the end 1000, then an offset of 0.
    // The tests below take their expected numbers from these values, so a change here means
    // working them out again.
    void SetUp() override {
        m_engine.SetFalloff(20, 500, 1000, 0);
        m_engine.SetCellSize(25);
        m_engine.SetAlphaBand(0.17f, 0.18f);
    }
    // n linked nodes along x, spacing apart, gradient (0, 1), other sum o.
    std::vector<GmFrontierIntercept*> Line(uint32_t n, float spacing, float o) {
        // The nodes belong to the engine's pool and the vector holds plain pointers. A chain
        // therefore outlives the vector, which lets callers pass Line(...)[0] straight to Build,
        // and it lasts until FreeIntercepts.
        std::vector<GmFrontierIntercept*> nodes;
        for (uint32_t i = 0; i < n; ++i) {
            GmFrontierIntercept* node = m_engine.NewIntercept();
            node->position = {spacing * static_cast<float>(i), 0};
            node->gradient = {0, 1};
            node->otherSum = o;
            if (i) {
                nodes.back()->next = node;
                node->prev = nodes.back();
            }
            nodes.push_back(node);
        }
        return nodes;
    }
    // Runs the strip builder on one chain without tracing or a cached model. The 0.5 in the record
    // is the factor by which u grows along the strip. The caller closes the geosets it gets back.
    std::vector<HGrGeoset> Build(GmFrontierIntercept* head) {
        TArray<GmFrontierIntercept*> hooks;
        hooks.Append(head);
        GmFrontierModel record{0, {}, nullptr, 0.5f, nullptr, false};
        return m_engine.BuildGeoset(&record, hooks);
    }
    static std::vector<GmFrontierIntercept*> Walk(GmFrontierIntercept* from) {
        std::vector<GmFrontierIntercept*> seq;
        // A ring ends the walk at the node before the start, so back()->next == from tells a ring
        // from an open chain. The limit of 100 stops a walk that enters a loop without the start
        // in it; a ring of more than 100 nodes would look open.
        for (GmFrontierIntercept* n = from; n && seq.size() < 100; n = n->next) {
            seq.push_back(n);
            if (n->next == from)
                break;
        }
        return seq;
    }
    // For open chains: on a ring no node lacks a prev, and the loop would not end.
    static GmFrontierIntercept* Head(GmFrontierIntercept* n) {
        while (n->prev)
            n = n->prev;
        return n;
    }
    CGmMapFrontier m_engine;
};

TEST_F(GmMapFrontierTest, PotentialFallsFromHalfAtTwentyToNothingAtTheEndAndStaysFinite) {
    m_engine.SetControlPoint(1, 0, {0, 0});
    struct Case {
        Coord2f at;
        float value;
    };
    // The potential at distance d is 20 / (20 + d) up to the falloff start, so at 500 it is 20 /
    // 520 = 1 / 26. From there it falls in a straight line to 0 at 1000, which leaves m / 2 at
    // 750.
    const float m = 1.0f / 26;  // the potential at the falloff start
    // The same as p / (p + 1): full potential 1 becomes 0.5, and 0.5 becomes a third.
    const auto shaped = [](float p) { return 1 - 1 / (p + 1); };
    const Case cases[] = {
        {{0, 0}, shaped(1)},         // at the point: full potential
        {{20, 0}, shaped(0.5f)},     // half at the half distance
        {{0, 750}, shaped(m / 2)},   // halfway down the linear fall
        {{1000, 0}, 0},              // the end: nothing
    };
    for (const Case& c : cases) {
        const GmFrontierSample s = m_engine.Sample(0, c.at);
        EXPECT_NEAR(s.value, c.value, 2e-3f) << c.at.x << ", " << c.at.y;
        EXPECT_TRUE(std::isfinite(s.gradient.x) && std::isfinite(s.gradient.y));
        EXPECT_EQ(s.otherSum, 0.0f);
        // Seen from the other group the same point is the other side.
        const GmFrontierSample o = m_engine.Sample(1, c.at);
        // Group 1 has no point of its own, so its value is the whole potential of the other side
        // with the sign turned.
        EXPECT_NEAR(o.value, -c.value, 2e-3f);
        EXPECT_TRUE(std::isfinite(o.gradient.x) && std::isfinite(o.gradient.y)) << "no own point in range";
    }
    EXPECT_EQ(m_engine.Sample(0, {0, 0}).gradient.x, 0.0f) << "no direction at the point itself";
    // The value falls as x grows, yet the gradient is positive: it points away from the group's
    // own point. The strip test relies on the same direction for its outer edge.
    EXPECT_GT(m_engine.Sample(0, {20, 0}).gradient.x, 0.0f);
    // otherSum is the raw potential, 0.5 at the half distance, and not the shaped value of a
    // third.
    EXPECT_NEAR(m_engine.Sample(1, {20, 0}).otherSum, 0.5f, 2e-3f);
}

TEST_F(GmMapFrontierTest, OnlyRealChangesMarkTheModelsForRebuild) {
    m_engine.SetControlPoint(1, 0, {100, 100});
    GmFrontierModel* record = m_engine.FindModel(0);
    EXPECT_TRUE(record->dirty) << "made dirty";
    // Called for its side effect of clearing dirty; the handle it returns is closed at once.
    HandleCloseSafe(m_engine.GetModel(0));
    EXPECT_FALSE(record->dirty) << "cleared even when nothing was built";
    // Each of these differs from the stored setting by less than the engine's tolerance: 0.005 for
    // the falloff start, the cell size and the alpha start, 0.00005 for the falloff offset, and
    // 0.0005 for a position. Removing point 2, which does not exist, changes nothing either.
    m_engine.SetFalloff(20, 500.005f, 1000, 0.00005f);
    m_engine.SetCellSize(25.005f);
    m_engine.SetAlphaBand(0.175f, 0.18f);
    m_engine.SetControlPoint(1, 0, {100.0005f, 99.9995f});
    m_engine.RemoveControlPoint(2);
    EXPECT_FALSE(record->dirty);
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The order matters, as each case starts from the state the last one left. The group change
    // repeats the position 100.002 so that the group alone differs, and the removal needs the
    // point 2 added just before it.
    const Change changes[] = {
        {"a move of 0.002", [&] { m_engine.SetControlPoint(1, 0, {100.002f, 100}); }},
        {"another group", [&] { m_engine.SetControlPoint(1, 1, {100.002f, 100}); }},
        {"a new point", [&] { m_engine.SetControlPoint(2, 0, {0, 0}); }},
        {"a removed point", [&] { m_engine.RemoveControlPoint(2); }},
        {"the falloff offset", [&] { m_engine.SetFalloff(20, 500, 1000, 0.001f); }},
        {"the cell size", [&] { m_engine.SetCellSize(30); }},
        {"the alpha band", [&] { m_engine.SetAlphaBand(0.2f, 0.3f); }},
    };
    for (const Change& c : changes) {
        // Reset by hand, so that each case shows its own effect and no model has to be built in
        // between.
        record->dirty = false;
        c.apply();
        EXPECT_TRUE(record->dirty) << c.what;
    }
}

TEST_F(GmMapFrontierTest, AnEnclosedPointTracesOneClosedRingHookedAtItsFirstIntercept) {
    m_engine.SetControlPoint(1, 0, {0, 0});
    // Six points of group 1 stand every 60 degrees on a circle of radius 300. Against one of them
    // the balance would lie halfway, at 150; all six together push it further in, hence the bound
    // of 150 on the ring's nodes below.
    for (uint32_t i = 0; i < 6; ++i) {
        const float a = static_cast<float>(i) * std::numbers::pi_v<float> / 3;
        m_engine.SetControlPoint(10 + i, 1, {300 * std::cos(a), 300 * std::sin(a)});
    }
    TArray<GmFrontierIntercept*> hooks;
    // Tracing is called directly, so the test sees the raw chains. The hooks point into the
    // engine's pool and stay good until FreeIntercepts.
    m_engine.TraceChains(0, m_engine.CalculateRasterBounds(), &hooks);
    // One ring round the point; the rest are crumbs where the table square root rounds a
    // distance just inside the falloff end past it, far from the frontier.
    GmFrontierIntercept* hook = nullptr;
    for (GmFrontierIntercept* h : hooks) {
        const std::vector<GmFrontierIntercept*> chain = Walk(h);
        if (chain.back()->next == h) {
            EXPECT_EQ(hook, nullptr) << "a second ring";
            hook = h;
        } else {
            EXPECT_GT(std::hypot(h->position.x, h->position.y), 900.0f);
        }
    }
    ASSERT_NE(hook, nullptr);
    const std::vector<GmFrontierIntercept*> ring = Walk(hook);
    ASSERT_GT(ring.size(), 8u);
    EXPECT_EQ(ring.back()->next, hook) << "the ring closes";
    for (GmFrontierIntercept* n : ring) {
        // The pool index grows in the order intercepts are made, so the lowest one marks where the
        // ring was first met.
        EXPECT_GE(n->index, hook->index) << "hooked at its lowest pool index";
        EXPECT_LT(std::hypot(n->position.x, n->position.y), 150.0f);
    }
    // Emitted with its closing segment: one quad per node.
    GmFrontierModel record{0, {}, nullptr, 0.5f, nullptr, false};
    TArray<GmFrontierIntercept*> ringOnly;
    ringOnly.Append(hook);
    std::vector<HGrGeoset> geosets = m_engine.BuildGeoset(&record, ringOnly);
    ASSERT_EQ(geosets.size(), 1u);
    // A quad takes 6 indices. A ring of n nodes has n segments, where an open chain has n - 1, so
    // a missing closing segment would show as 6 indices too few.
    EXPECT_EQ(GeosetIndices(GeosetId(geosets[0])).size(), 6 * ring.size());
    HandleClose(geosets[0]);
    m_engine.FreeIntercepts();
}

TEST_F(GmMapFrontierTest, LinkingJoinsTheBottomAndLeftEndsAndStartsTopToRight) {
    // Chains X (x0 x1) and Y (y0 y1); the bottom hook A and left hook B are their ends.
    struct Case {
        const char* what;
        bool aTail, bTail;
        const char* joined;  // the joined chain from its head
    };
    // In all four cases B's chain keeps its direction and A's is the one reversed when both hooks
    // are the same kind of end. When the kinds differ, the tail's chain comes first and nothing is
    // reversed.
    const Case cases[] = {
        {"tail and tail: B's chain, then A's reversed", true, true, "y0 y1 x1 x0"},
        {"tail and head: A's chain, then B's", true, false, "x0 x1 y0 y1"},
        {"head and tail: B's chain, then A's", false, true, "y0 y1 x0 x1"},
        {"head and head: A's chain reversed, then B's", false, false, "x1 x0 y0 y1"},
    };
    for (const Case& c : cases) {
        std::map<GmFrontierIntercept*, std::string> names;
        auto chain = [&](const char* name) {
            std::vector<GmFrontierIntercept*> nodes = Line(2, 1, 1);
            names[nodes[0]] = std::string(name) + "0";
            names[nodes[1]] = std::string(name) + "1";
            return nodes;
        };
        std::vector<GmFrontierIntercept*> x = chain("x"), y = chain("y");
        // With a right and a top intercept besides the two hooks, all four sides of the cell are
        // crossed. The call must then do two things: join the old chains and start a new one.
        GmFrontierIntercept* r = m_engine.NewIntercept();
        GmFrontierIntercept* t = m_engine.NewIntercept();
        TArray<GmFrontierIntercept*> hooks;
        GmFrontierIntercept *rightHook = nullptr, *topHook = nullptr;
        m_engine.LinkIntercepts(r, t, &hooks, c.aTail ? x[1] : x[0], c.bTail ? y[1] : y[0], &rightHook, &topHook);
        std::string joined;
        // The walk starts from the head found through x0, because x0 itself may end up first, in
        // the middle or last.
        for (GmFrontierIntercept* n : Walk(Head(x[0])))
            joined += (joined.empty() ? "" : " ") + names[n];
        EXPECT_EQ(joined, c.joined) << c.what;
        EXPECT_EQ(t->next, r) << "a new chain from the top to the right intercept";
        EXPECT_TRUE(t->IsHead() && r->IsTail());
        EXPECT_EQ(rightHook, r);
        EXPECT_EQ(topHook, t);
        // The joined chain adds no hook, since its parts would have been hooked when they began;
        // the list gains the new chain alone.
        ASSERT_EQ(hooks.Count(), 1u);
        EXPECT_EQ(hooks[0], t);
    }
    // The two ends of one chain close a ring; one hook and one new intercept extend a chain.
    std::vector<GmFrontierIntercept*> z = Line(3, 1, 1);
    TArray<GmFrontierIntercept*> hooks;
    GmFrontierIntercept *rightHook = nullptr, *topHook = nullptr;
    // Both hooks are ends of the same chain z, so joining them links its tail z2 back to its head
    // z0. No new intercept is passed, so there is no hook to hand on.
    m_engine.LinkIntercepts(nullptr, nullptr, &hooks, z[2], z[0], &rightHook, &topHook);
    EXPECT_EQ(z[2]->next, z[0]);
    EXPECT_EQ(hooks.Count(), 0u);
    EXPECT_EQ(rightHook, nullptr);
    std::vector<GmFrontierIntercept*> w = Line(2, 1, 1);
    GmFrontierIntercept* n = m_engine.NewIntercept();
    // The left hook w0 is a head, so the new node has to go before it. It then becomes the open
    // end that is handed on through the top hook.
    m_engine.LinkIntercepts(nullptr, n, &hooks, nullptr, w[0], &rightHook, &topHook);
    EXPECT_EQ(n->next, w[0]) << "in front of a head";
    EXPECT_EQ(topHook, n);
    EXPECT_EQ(rightHook, nullptr);
    m_engine.FreeIntercepts();
}

TEST_F(GmMapFrontierTest, TheStripRestartsPastTheWrapAndSkipsFaintStretches) {
    // Spacing 640 with a 32-wide band: u grows by 640 / 32 x 0.5 = 10 a segment.
    std::vector<GmFrontierIntercept*> line = Line(150, 640, 1);
    std::vector<HGrGeoset> geosets = Build(line[0]);
    ASSERT_EQ(geosets.size(), 1u);
    const std::vector<GmFrontierVertex> v = GeosetVertices<GmFrontierVertex>(GeosetId(geosets[0]));
    const std::vector<uint16_t> idx = GeosetIndices(GeosetId(geosets[0]));
    EXPECT_EQ(idx.size(), 6u * 149);
    // 302 in all: 2 to begin, 2 for each of the 149 segments and 2 more where the strip begins
    // again with a lower u. Without the restart u would run to 1490.
    EXPECT_EQ(v.size(), 2u + 2 * 149 + 2) << "one restart";
    float maxU = 0;
    for (size_t q = 0; q < idx.size(); q += 6) {
        // The first and last index of a quad lie on its near and far ends. A quad across the
        // restart would show a large drop in u here and not 10.
        EXPECT_NEAR(v[idx[q + 5]].u - v[idx[q]].u, 10.0f, 0.1f) << "no quad spans the jump";
        maxU = std::max(maxU, v[idx[q + 5]].u);
    }
    EXPECT_LT(maxU, 1021.0f);
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(v[0].y, -32.0f) << "the outer edge lies against the gradient";
    EXPECT_EQ(v[0].v, 1.0f);
    EXPECT_EQ(v[1].y, 0.0f);
    HandleClose(geosets[0]);

    // The lower end of the alpha band is exclusive: 0.17 exactly counts as invisible.
    EXPECT_TRUE(Build(Line(10, 100, 0.17f)[0]).empty()) << "other sums at the band start emit nothing";
    std::vector<GmFrontierIntercept*> mixed = Line(10, 100, 0.1f);
    // 0.175 is halfway through the band from 0.17 to 0.18, so node 5 gets half alpha, 127.
    // Segments 4-5 and 5-6 touch it and make 2 x 6 = 12 indices; vertices 0 and 1 belong to node
    // 4, so vertex 2 is the first of node 5.
    mixed[5]->otherSum = 0.175f;
    geosets = Build(mixed[0]);
    ASSERT_EQ(geosets.size(), 1u);
    EXPECT_EQ(GeosetIndices(GeosetId(geosets[0])).size(), 12u) << "the two segments touching the visible node";
    const std::vector<GmFrontierVertex> faint = GeosetVertices<GmFrontierVertex>(GeosetId(geosets[0]));
    EXPECT_EQ(faint[2].colour >> 24, 127u);
    HandleClose(geosets[0]);
    m_engine.FreeIntercepts();
}

TEST_F(GmMapFrontierTest, ABandPastSixteenBitIndicesGoesIntoSeveralGeosets) {
    // Two vertices a node make about 80000, more than the 65536 that 16-bit indices can reach, so
    // the strip must be split once.
    std::vector<HGrGeoset> geosets = Build(Line(40000, 1, 1)[0]);
    ASSERT_EQ(geosets.size(), 2u);
    size_t quads = 0;
    for (HGrGeoset g : geosets) {
        EXPECT_LE(GeosetVertices<GmFrontierVertex>(GeosetId(g)).size(), 65536u);
        quads += GeosetIndices(GeosetId(g)).size() / 6;
        HandleClose(g);
    }
    // 40000 nodes have 39999 segments. The exact sum shows that the split neither loses the
    // segment at the seam nor draws it twice.
    EXPECT_EQ(quads, 39999u);
    m_engine.FreeIntercepts();
}

TEST(GmMapFrontierWorldTest, OnlyTheFrontierWorldBuildsModelsFromItsPlacedContestedMaps) {
    CTestArchive archive;
    ASSERT_NO_FATAL_FAILURE(archive.Open());
    {
        // The inner block makes the worlds and the rows go before the archive is closed.
        Rows rows;
        for (uint32_t world : {0u, 2u}) {
            // Both worlds list the same four maps, so a difference in the results comes from the
            // world number alone. Maps 10 and 11 count, one for each side and 40 apart; map 13 has
            // the undecided group 4.
            rows->worldMaps[world] = {10, 11, 12, 13};
            rows.Map(10, 2, 1000, 1000)[GM_MAP_WORD_FRONTIER_GROUP] = 0;
            rows.Map(11, 2, 1040, 1000)[GM_MAP_WORD_FRONTIER_GROUP] = 1;
            rows.Map(12, 2, 0, 500)[GM_MAP_WORD_FRONTIER_GROUP] = 1;  // unplaced: never a point
            rows.Map(13, 2, 2000, 2000)[GM_MAP_WORD_FRONTIER_GROUP] = 4;
        }
        CGmMapFrontierWorld other(0);
        TArray<HGrModel> models;
        other.GetFrontierModels(&models);
        EXPECT_EQ(models.Count(), 0u);
        EXPECT_EQ(other.Engine().ControlPointCount(), 2u) << "its points are still kept";

        CGmMapFrontierWorld frontier(2);
        EXPECT_EQ(frontier.Engine().ControlPointCount(), 2u);
        frontier.GetFrontierModels(&models);
        ASSERT_EQ(models.Count(), 2u) << "one band per side";
        for (HGrModel m : models) {
            uint32_t count = 0, fvf = 0;
            const void* data = nullptr;
            IGrGeosetGetVertices(Submodel(m)->geosetId, &count, &data, &fvf);
            EXPECT_EQ(fvf, GM_FRONTIER_FVF);
            EXPECT_GT(count, 0u);
        }
        // The caller owns the handles that GetFrontierModels adds to the list.
        for (HGrModel m : models)
            HandleClose(m);
        // A map turned undecided leaves the frontier.
        rows->maps[11].word[GM_MAP_WORD_FRONTIER_GROUP] = 4;
        // The engine keeps its own points, so the changed row has no effect until Refresh reads it
        // again.
        frontier.Refresh();
        EXPECT_EQ(frontier.Engine().ControlPointCount(), 1u);
        // Map 11 belonged to group 1, yet group 0's model is dirty too, as its band depends on the
        // other side's points.
        EXPECT_TRUE(frontier.Engine().FindModel(0)->dirty);
    }
    archive.Close();
}

}  // namespace

}  // namespace GmMapFrontierTest_cpp
