// Sight data built from the props' placements: the k-d tree's splits, large and straddling
// placements, shared models, the corner points of solids, the stored world-to-model
// transforms, and the expansion's output read back by the import and its queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Map/MapData.h"
#include "Engine/Map/Sight/StApi.h"
#include "Engine/Map/Sight/StBuild.h"
#include "Engine/Map/PrFixture.h"
#include "Engine/Map/ZnFixture.h"
#include "MapWriter/SightWriter.h"

namespace SightBuildTest_cpp {

namespace {

using Planes = std::vector<std::array<float, 4>>;

// The solids of each fake model file (absent: no collision container).
std::map<std::u16string, std::vector<Planes>>* s_solids = nullptr;
// Counts every try to open a collision container, even for a name with no solids; SetUp sets it
// back to 0 for each test.
uint32_t s_loads = 0;

// Planes are normal and distance, with the inside where n·p + d <= 0. Box(10) spans -10 to 10 in x
// and y; its last two planes give z <= 0 and z >= -20, so the box stands on z = 0 and reaches up
// towards negative z.
Planes Box(float half) {
    return {{1, 0, 0, -half}, {-1, 0, 0, -half}, {0, 1, 0, -half}, {0, -1, 0, -half}, {0, 0, 1, 0}, {0, 0, -1, -20}};
}

// Collision containers are handles whose names the props fixture's model record keeps.
const StModelOps kFakeOps = {
    [](const char16_t* name) -> HFile {
        ++s_loads;
        // A null handle stands for a model without collision. It also guarantees that the read
        // callback, which looks the name up with operator[], finds an entry and adds none.
        if (!s_solids->count(name))
            return nullptr;
        HFile file = PrTest::NewHandle("HFile");
        PrTest::s_world->models[file].name = name;
        return file;
    },
    [](HFile file, TArray<uint8_t>* flags, TArray<uint32_t>* counts, TArray<uint8_t>* planes) {
        const std::u16string& name = PrTest::s_world->models[file].name;
        for (const Planes& solid : (*s_solids)[name]) {
            flags->Append(0xC);
            counts->Append(uint32_t(solid.size()));
            // Four floats make 16 bytes a plane, so a box appends 96 bytes. Flags and counts grow
            // by one entry per solid, which keeps the three arrays in step.
            planes->AppendRun(reinterpret_cast<const uint8_t*>(solid.data()), uint32_t(16 * solid.size()));
        }
    },
    [](HFile file) {
        // The handle is the key of the record, so the record is erased before the handle is
        // closed.
        PrTest::s_world->models.erase(file);
        HandleClose(file);
    },
};

uint32_t U32(const TArray<uint8_t>& b, uint32_t at) {
    return MapGetU32(b.Ptr() + at);
}

// One node as stored: a 16-byte header of two child offsets, the split and a placement count, then
// one 32-bit word per listed placement. Child offsets count from the start of the node bytes; 0
// means no child, since the root itself lies at 0.
struct Node {
    uint32_t child0, child1;
    float split;
    std::vector<uint32_t> placements;
};

Node ReadNode(const TArray<uint8_t>& nodes, uint32_t at) {
    Node n{U32(nodes, at), U32(nodes, at + 4), 0.0f, {}};
    std::memcpy(&n.split, nodes.Ptr() + at + 8, 4);
    for (uint32_t i = 0; i < U32(nodes, at + 12); ++i)
        n.placements.push_back(U32(nodes, at + 16 + 4 * i));
    return n;
}

// The distinct placements listed anywhere in the subtree of the node at offset at.
std::set<uint32_t> Subtree(const TArray<uint8_t>& nodes, uint32_t at) {
    // A set, because a placement across a split is listed on both sides and must count once within
    // the subtree.
    std::set<uint32_t> out;
    std::vector<uint32_t> stack{at};
    while (!stack.empty()) {
        const Node n = ReadNode(nodes, stack.back());
        stack.pop_back();
        out.insert(n.placements.begin(), n.placements.end());
        for (uint32_t child : {n.child0, n.child1})
            if (child)
                stack.push_back(child);
    }
    return out;
}

// Puts the fake collision files in place of the real ones and keeps what a build returns: node,
// placement and model bytes. Tests read these bytes directly, so they check the stored layout as
// well as the sorting.
class SightBuild : public PrTest::PropsFixture {
protected:
    void SetUp() override {
        PropsFixture::SetUp();
        s_solids = &m_solids;
        s_loads = 0;
        StSetModelOps(&kFakeOps);
        // The order matters: the third argument of At picks a model by its place in this list.
        // none.mdl gets no entry in m_solids, so opening it fails.
        m_names = PropWriterNames({u"small.mdl", u"big.mdl", u"none.mdl", u"corner.mdl", u"flat.mdl"});
        m_solids[u"small.mdl"] = {Box(10)};
        m_solids[u"big.mdl"] = {Box(2000)};
        // Three planes that meet only at (1, 2, 3): the solid yields a single corner, so its
        // bounds have no area.
        m_solids[u"corner.mdl"] = {{{1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3}}};
        // Two planes meet in a line and give no corner point, so there is nothing to take bounds
        // from.
        m_solids[u"flat.mdl"] = {{{1, 0, 0, -1}, {0, 1, 0, -2}}};
    }
    void TearDown() override {
        // The callbacks read s_solids, so they are unset before the pointer is cleared, and the
        // pointer is cleared before the map it points to dies with the fixture.
        StSetModelOps(nullptr);
        s_solids = nullptr;
        if (m_props)
            PrDestroy(m_props);
        PropsFixture::TearDown();
    }
    void Run(const std::vector<PropWriterBloated>& props) {
        m_props = Import(props);
        // A fatal assertion in a helper leaves only the helper; the calling test carries on with
        // empty outputs.
        ASSERT_NE(m_props, nullptr);
        StBuild(m_props, nullptr, m_params.rect, &m_nodes, &m_placements, &m_models);
    }
    uint32_t PlacementCount() const { return m_placements.Count() / SIGHT_PLACEMENT_BYTES; }

    std::map<std::u16string, std::vector<Planes>> m_solids;
    CProps* m_props = nullptr;
    TArray<uint8_t> m_nodes, m_placements, m_models;
};

// The root splits at x = 0, with child 0 on the negative side and child 1 on the positive. Small
// placements stay in a node up to five and move down from the sixth on.
TEST_F(SightBuild, PlacementsSortIntoTheTree) {
    const uint8_t kNoSight = uint8_t(PROP_FLAG_NO_SIGHT);
    struct Case {
        const char* what;
        std::vector<PropWriterBloated> props;
        size_t root;                 // placements the root lists
        int32_t child0, child1;      // placements in each child's subtree; -1: no children
        // Placement records, not listings: the straddling case lists 7 + 1 = 8 times over the two
        // children but writes 7 records.
        uint32_t written;
    };
    // The five stand at x = -1000 to -600 and the sixth at -400. With boxes 20 wide, all of them
    // stay clear of the split at 0 and fall to child 0.
    std::vector<PropWriterBloated> five, six, sixAndBig, straddle;
    for (int i = 0; i < 5; ++i)
        five.push_back(At(-1000.0f + 100.0f * float(i), 500, 0));
    six = five;
    six.push_back(At(-400, 500, 0));
    sixAndBig = six;
    // This box reaches from -2000 to 2000 on both axes. It crosses the split too, but its size
    // keeps it in the root instead of in both children.
    sixAndBig.push_back(At(0, 0, 1));
    straddle = six;
    straddle.push_back(At(0, 1500, 0));  // across the root's split at x = 0
    // No split can ever part these six, so a limit on the count alone would divide without end;
    // the case shows that the build stops.
    std::vector<PropWriterBloated> points(6, At(100, 100, 3));  // one corner each, all at one point
    const Case cases[] = {
        {"six placements of no area at one point stop splitting", points, 0, 0, 6, 6},
        {"nothing blocks sight", {At(0, 0, 0, kNoSight), At(100, 0, 1, kNoSight)}, 0, -1, -1, 0},
        {"five small ones stay in the root", five, 5, -1, -1, 5},
        {"a sixth small one splits the root", six, 0, 6, 0, 6},
        {"a big one stays in the root", sixAndBig, 1, 6, 0, 7},
        {"a straddling one is listed in both children", straddle, 0, 7, 1, 7},
        {"no collision, or a solid of two planes, is left out", {At(0, 0, 2), At(0, 0, 4)}, 0, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from empty outputs, so the counts and offsets below belong to it alone.
        m_nodes.SetCount(0, 0), m_placements.SetCount(0, 0), m_models.SetCount(0, 0);
        // Run overwrites m_props, so the props of the case before are released here; those of the
        // last case are left to TearDown.
        if (m_props)
            PrDestroy(m_props);
        Run(c.props);
        const Node root = ReadNode(m_nodes, 0);
        EXPECT_EQ(root.split, 0.0f);
        EXPECT_EQ(root.placements.size(), c.root);
        EXPECT_EQ(PlacementCount(), c.written);
        if (c.child0 < 0) {
            EXPECT_EQ(root.child0, 0u);
            EXPECT_EQ(root.child1, 0u);
            // A root without children is the whole tree: the header and 4 bytes per placement, so
            // 36 bytes for five and 16 for none.
            EXPECT_EQ(m_nodes.Count(), 16 + 4 * root.placements.size());
        } else {
            // Offset 0 would read the root again as its own child. A split writes both children,
            // even one that holds nothing, as with the sixth small placement.
            ASSERT_NE(root.child0, 0u);
            const Node c0 = ReadNode(m_nodes, root.child0), c1 = ReadNode(m_nodes, root.child1);
            EXPECT_EQ(Subtree(m_nodes, root.child0).size(), size_t(c.child0));
            EXPECT_EQ(Subtree(m_nodes, root.child1).size(), size_t(c.child1));
            // Children split on y at the middle of their range; child 1's subtree is written first.
            EXPECT_EQ(c0.split, 0.0f);
            EXPECT_LT(root.child1, root.child0);
        }
        if (!c.written) {
            EXPECT_EQ(m_placements.Count(), 0u);
            EXPECT_EQ(m_models.Count(), 0u);
        }
    }
}

// Two placements share the small box, one of them scaled, and a third uses the corner model. Scale
// belongs to the placement's transform, so it must not lead to a second copy of the model.
TEST_F(SightBuild, ModelsAreWrittenOnceAndPlacementsStoreTheirInverseTransforms) {
    PropWriterBloated scaled = At(10, 20, 0, 0, 2.0f);
    Run({At(-500, -500, 0), scaled, At(300, 300, 3)});
    EXPECT_EQ(s_loads, 2u);  // one collision container per model
    ASSERT_EQ(PlacementCount(), 3u);
    // One model of one solid of six planes, one of one solid of three.
    EXPECT_EQ(m_models.Count(), (4 + 4 + 8 + 6 * 16) + (4 + 4 + 8 + 3 * 16));
    // The first word of a placement record refers to its model, so equal words mean a shared
    // model.
    std::map<uint32_t, uint32_t> byModel;
    for (uint32_t i = 0; i < 3; ++i)
        ++byModel[U32(m_placements, i * SIGHT_PLACEMENT_BYTES)];
    EXPECT_EQ(byModel.size(), 2u);
    EXPECT_EQ(byModel.begin()->second + std::next(byModel.begin())->second, 3u);
    // The placement at (10, 20, 0) of scale 2 maps (12, 20, 0) to (1, 0, 0).
    bool found = false;
    for (uint32_t i = 0; i < 3; ++i) {
        float m[3][4];
        // The transform follows the model word: three rows of four floats, with the translation in
        // the last column.
        std::memcpy(m, m_placements.Ptr() + i * SIGHT_PLACEMENT_BYTES + 4, sizeof(m));
        // The inverse of scale 2 has 0.5 here, exact in a float, while the unscaled placements
        // have 1. For x the row then gives 0.5 * 12 - 5 = 1, and for y 0.5 * 20 - 10 = 0.
        if (m[0][0] != 0.5f)
            continue;
        found = true;
        const float p[3] = {12, 20, 0};
        const float expect[3] = {1, 0, 0};
        for (int r = 0; r < 3; ++r)
            EXPECT_FLOAT_EQ(m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3], expect[r]) << r;
    }
    // Without this, a build that stored no inverse scale would skip every record and pass.
    EXPECT_TRUE(found);
}

// Ground cover joins the props: its placements follow theirs with id -1 and the forward
// vector (0, 1, 0) whatever their own yaw; trees share one written model, and the expansion
// blocks a segment through a tree.
TEST_F(SightBuild, GroundCoverPlacementsFollowThePropsWithoutIdsOrTheirOwnYaw) {
    ZnRecorder rec;
    // The recorder is a local reached through a global, so the global is cleared at the end of the
    // test, after the zones are destroyed.
    g_znRecorder = &rec;
    rec.SetVisible(0, true);
    rec.SetVisible(1, true);
    ZnSetOps(&kZnRecordingOps);
    rec.radiusEntries[u"tree.mdl"] = ZnRadiusEntry(1, 4.0f, 10.0f);
    m_solids[u"tree.mdl"] = {Box(5)};
    const ZnWriterLayer trees = ZnTreeLayer(u"tree.mdl");
    const ZnWriterChunk chunk = ZnOneLayer(trees, ZnSquare(-1500, -1500, -700, -700));
    const std::vector<uint8_t> zoneStripped = ZnWriterStripped(chunk);
    TArray<uint8_t> zoneBloated;
    ASSERT_TRUE(ZnStripRect(m_params.rect, uint32_t(zoneStripped.size()), zoneStripped.data(), &zoneBloated));
    const std::u16string zoneNames = ZnWriterPackedNames(chunk);
    CZones* zones = ZnImport(&m_params, 0, zoneBloated.Count(), zoneBloated.Ptr(), zoneNames.c_str());
    ASSERT_NE(zones, nullptr);
    CTerrain* terrain = TrnCreateTerrain(&m_params, 0);
    ZnSetTerrain(zones, terrain);
    TArray<ZnPlacement> cover;
    ZnGetPlacements(zones, 1, 1, &cover);
    // At least two trees are needed to show that they share one written model.
    ASSERT_GT(cover.Count(), 1u);
    bool yawed = false;
    for (const ZnPlacement& p : cover)
        yawed |= std::fabs(p.forward.y - 1.0f) > 0.01f;
    EXPECT_TRUE(yawed);  // else the forward vector would not be told apart

    PropWriterChunk ids;
    ids.ids = {{7, 0}};  // the prop's id 7
    m_props = Import({At(500, 500, 0)}, ids);
    ASSERT_NE(m_props, nullptr);
    StBuild(m_props, zones, m_params.rect, &m_nodes, &m_placements, &m_models);
    ASSERT_EQ(PlacementCount(), 1u + cover.Count());
    // A model of one box takes 4 + 4 + 8 + 96 = 112 bytes, so 224 in all means the trees added one
    // model between them, however many there are.
    EXPECT_EQ(m_models.Count(), 2u * (4 + 4 + 8 + 6 * 16));  // the small box and one tree
    // The prop's inverse transform (zero angles, scale 1) against each tree's times its scale.
    struct Written {
        // A placement record as read below: the model word at byte 0, the 48 bytes of the
        // transform at 4 and the id at 52.
        uint32_t model, id;
        float m[3][4];
    };
    std::vector<Written> written(PlacementCount());
    for (uint32_t i = 0; i < PlacementCount(); ++i) {
        const uint8_t* at = m_placements.Ptr() + i * SIGHT_PLACEMENT_BYTES;
        written[i].model = MapGetU32(at);
        std::memcpy(written[i].m, at + 4, sizeof(written[i].m));
        written[i].id = MapGetU32(at + 4 + sizeof(written[i].m));
    }
    // ~0u is the stored form of id -1, so the one record with another id is the prop's.
    const auto prop = std::find_if(written.begin(), written.end(), [](const Written& w) { return w.id != ~0u; });
    ASSERT_NE(prop, written.end());
    EXPECT_EQ(prop->id, 7u);
    EXPECT_EQ(std::count_if(written.begin(), written.end(), [](const Written& w) { return w.id == ~0u; }),
              std::ptrdiff_t(cover.Count()));
    std::set<uint32_t> treeModels;
    for (const Written& w : written) {
        if (w.id != ~0u)
            continue;
        treeModels.insert(w.model);
        // Find its placement by where it maps to the origin.
        const ZnPlacement* match = nullptr;
        // An inverse transform takes its placement's own position to the origin. The sum is a
        // squared length, so the limit of 1e-4 allows a distance of 0.01.
        for (const ZnPlacement& p : cover) {
            const float o[3] = {p.position.x, p.position.y, p.position.z};
            float length = 0.0f;
            for (int r = 0; r < 3; ++r) {
                const float v = w.m[r][0] * o[0] + w.m[r][1] * o[1] + w.m[r][2] * o[2] + w.m[r][3];
                length += v * v;
            }
            if (length < 1e-4f)
                match = &p;
        }
        ASSERT_NE(match, nullptr);
        // The inverse of a scale s carries 1/s, so multiplying by s leaves the bare rotation; a
        // tree of scale 2 stores 0.5 and gives 1 again. Equality with the unrotated prop shows
        // that the tree's own yaw was not used.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(w.m[r][k] * match->scale, prop->m[r][k], 1e-5f) << r << k;
    }
    EXPECT_EQ(treeModels.size(), 1u);
    // The prop's box and the tree's are different models, so they must not share a record either.
    EXPECT_NE(*treeModels.begin(), prop->model);

    // Expanded and imported, the sight blocks a segment through a tree.
    MapConversionState state{};
    state.params = m_params;
    const std::vector<uint8_t> stripped = SightWriterStripped();
    TArray<uint8_t> out;
    ASSERT_TRUE(StStrip(&state, 0, uint32_t(stripped.size()), stripped.data(), m_props, zones, nullptr, &out));
    const uint32_t words[4] = {1, 2, 3, 4};
    CSight* sight = StImport(words, m_params.rect, out.Count(), out.Ptr());
    ASSERT_NE(sight, nullptr);
    const Coord3f tree = cover[0].position;
    // A fraction of the segment lies between 0 and 1, so 2 would show up if the query left the
    // value unwritten.
    float fraction = 2.0f;
    EXPECT_EQ(StQuery(sight, {tree.x - 50, tree.y, tree.z - 10}, {tree.x + 50, tree.y, tree.z - 10}, 0, &fraction, 0.0f),
              1u);
    // The tree stands at the middle of the segment and its box is entered before its centre, hence
    // below one half. The exact value depends on the tree's scale.
    EXPECT_LT(fraction, 0.5f);
    StDestroy(sight);
    ZnDestroy(zones);
    TrnDestroy(terrain);
    ZnSetOps(nullptr);
    g_znRecorder = nullptr;
    // Checked after the zones are destroyed: the recorder must have nothing left alive.
    EXPECT_TRUE(rec.live.empty());
}

TEST(SightBuildMath, ThreePlanesMeetInOnePointUnlessNearlyDependent) {
    struct Case {
        float a[4], b[4], c[4];
        bool meet;
        Coord3f point;
    };
    // Each plane is n·p + d = 0: in the second case -z - 4 = 0 gives z = -4 and -y + 6 = 0 gives y
    // = 6. In the third all normals lie in the xy plane, and in the fourth two are parallel, so
    // neither has a single common point.
    const Case cases[] = {
        {{1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3}, true, {1, 2, 3}},
        {{0, 0, -1, -4}, {1, 0, 0, 5}, {0, -1, 0, 6}, true, {-5, 6, -4}},
        {{1, 0, 0, -1}, {0, 1, 0, -2}, {0.995f, 0.0998f, 0, 0}, false, {}},
        {{1, 0, 0, -1}, {1, 0, 0, -2}, {0, 0, 1, 0}, false, {}},
    };
    for (const Case& c : cases) {
        // No case expects 7, so a call that reports a meeting point without writing it fails
        // below.
        Coord3f p{7, 7, 7};
        EXPECT_EQ(StPlaneIntersect3(c.a, c.a[3], c.b, c.b[3], c.c, c.c[3], &p), c.meet);
        if (c.meet) {
            EXPECT_FLOAT_EQ(p.x, c.point.x);
            EXPECT_FLOAT_EQ(p.y, c.point.y);
            EXPECT_FLOAT_EQ(p.z, c.point.z);
        }
    }
    // A transform of no volume is stored as it is.
    const float flat[3][4] = {{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 0, 7}};
    float out[3][4];
    // The third row is zero in its first three columns, so the determinant is 0 and no inverse
    // exists; the bytes must come back unchanged, translation included.
    StInvertTransform(flat, out);
    EXPECT_EQ(std::memcmp(out, flat, sizeof(out)), 0);
}

TEST_F(SightBuild, TheExpansionImportsAndBlocksASegmentThroughTheProp) {
    m_props = Import({At(100, 100, 0), At(-700, 200, 1, uint8_t(PROP_FLAG_NO_SIGHT))});
    ASSERT_NE(m_props, nullptr);
    MapConversionState state{};
    state.params = m_params;
    const std::vector<uint8_t> stripped = SightWriterStripped();
    TArray<uint8_t> out, again;
    ASSERT_TRUE(StStrip(&state, 0, uint32_t(stripped.size()), stripped.data(), m_props, nullptr, nullptr, &out));
    // The same input expanded twice must give the same bytes, so the output may not depend on
    // leftover memory or on addresses.
    ASSERT_TRUE(StStrip(&state, 0, uint32_t(stripped.size()), stripped.data(), m_props, nullptr, nullptr, &again));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), std::vector<uint8_t>(again.begin(), again.end()));
    const uint32_t words[4] = {1, 2, 3, 4};
    CSight* sight = StImport(words, m_params.rect, out.Count(), out.Ptr());
    ASSERT_NE(sight, nullptr);
    struct Case {
        Coord3f from, to;
        uint32_t blocked;
    };
    // The small box covers 90 to 110 in x and y and -20 to 0 in z, so height -10 passes through
    // its middle and y = 150 misses it by 40.
    const Case cases[] = {
        {{0, 100, -10}, {200, 100, -10}, 1},     // through the small box at (100, 100)
        {{0, 150, -10}, {200, 150, -10}, 0},     // beside it
        {{-800, 200, -10}, {-600, 200, -10}, 0}, // through the prop left out of sight
    };
    for (const Case& c : cases) {
        float fraction = 2.0f;
        EXPECT_EQ(StQuery(sight, c.from, c.to, 0, &fraction, 0.0f), c.blocked) << c.from.x << ", " << c.from.y;
        // The segment is 200 long from x = 0 and meets the box at x = 90: 90 / 200 = 0.45.
        if (c.blocked) {
            EXPECT_FLOAT_EQ(fraction, 0.45f);
        }
    }
    StDestroy(sight);

    // A wrong header or a missing end record is refused with a line.
    std::vector<uint8_t> version = stripped, cut = stripped;
    version[4] = 1;
    // One byte less is enough to leave the end record incomplete while the header stays valid.
    cut.pop_back();
    // The order here is the order of the two log lines expected below. That comparison is exact,
    // so a further error line would fail it too.
    for (const auto* bytes : {&version, &cut})
        EXPECT_FALSE(StStrip(&state, 0, uint32_t(bytes->size()), bytes->data(), m_props, nullptr, nullptr, &out));
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{"StStrip: header missing or of another kind", "StStrip: end record missing"}));
}

}  // namespace

}  // namespace SightBuildTest_cpp
