// The map windows' shared decisions: the travel ports, the frontier group, a map's tag, name
// and click, its world-map rectangle and marker point, the trail switch, and the two model
// builders (edge fade and tile grid).
#include "GmMapTestRows.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Support/Fatal.h"
#include "Ui/Game/Map/GmMapWorld.h"

#include <cstddef>

namespace GmMapHelpersTest_cpp {

using namespace GmMapTest;

namespace {

constexpr uint32_t kQuestMap = 300;

class GmMapHelpersTest : public ::testing::Test {
protected:
    // Chapter c's port is map 100 + c, in world 1 but chapter 0's (world 0).
    void SetUp() override {
        // Chapter 0's port is the one in world 0. The late port shares world 1 with the ports of
        // the other chapters, and the cases below build on that split.
        for (uint32_t c = 0; c < GM_MAP_CHAPTERS; ++c) {
            m_rows->chapters[c].mapId[0] = 100 + c;
            m_rows.Map(100 + c, c ? 1 : 0);
        }
        m_rows.Map(GM_MAP_PORT_LATE, 1);
    }
    // Copies the list into a vector, which can be compared with the expected ports in one step.
    std::vector<uint32_t> Ports(uint32_t world) {
        TArray<uint32_t> list;
        GmMapGetPortList(world, &list);
        return std::vector<uint32_t>(list.begin(), list.end());
    }
    // Adds to what is known and clears nothing; a case that needs a clean start replaces the bit
    // array first.
    void Know(std::initializer_list<uint32_t> maps) {
        for (uint32_t m : maps)
            BitArraySet(&m_rows->known, m);
    }
    Rows m_rows;
};

TEST_F(GmMapHelpersTest, PortsComeFromKnownChaptersNewestFirstWithTheLatePortBesidePortsOfItsWorld) {
    struct Case {
        const char* what;
        bool pvp, observer;
        uint32_t world;
        std::vector<uint32_t> known;
        std::vector<uint32_t> ports;
    };
    // The order follows the chapters and not the known list: {101, 103, 100} gives 103, 101, 100.
    // Chapter 0's port needs no bit of its own, as {102, late} still lists 100, but alone it gives
    // nothing outside pvp. The late port goes last, and in the pvp case it stays out because 100
    // lies in world 0.
    const Case cases[] = {
        {"known chapters 5..1 in order, then chapter 0", false, false, 0, {101, 103, 100}, {103, 101, 100}},
        {"only chapter 0 known: none", false, false, 0, {100}, {}},
        {"the late port beside a port of its world", false, false, 0, {102, GM_MAP_PORT_LATE}, {102, 100, GM_MAP_PORT_LATE}},
        {"pvp: chapter 0 only", true, false, 0, {103}, {100}},
        {"pvp in world 3: none, not even the late port", true, false, 3, {GM_MAP_PORT_LATE}, {}},
        {"the late port needs a port of its world", true, false, 0, {GM_MAP_PORT_LATE}, {100}},
        {"an observer has none", false, true, 0, {101, 100}, {}},
    };
    for (const Case& c : cases) {
        m_rows->known = CBitArray();
        Know({});
        for (uint32_t m : c.known)
            BitArraySet(&m_rows->known, m);
        m_rows->pvp = c.pvp;
        m_rows->observer = c.observer;
        EXPECT_EQ(Ports(c.world), c.ports) << c.what;
    }
    m_rows->pvp = false;
    m_rows->observer = false;
    // MISSIONS in place of a map id means the chapter has no port. Map 104 is marked known to show
    // that the empty entry, and not a missing bit, drops chapter 4.
    m_rows->chapters[4].mapId[0] = MISSIONS;
    Know({101, 104});
    EXPECT_EQ(Ports(0), (std::vector<uint32_t>{101, 100})) << "a chapter without a port is skipped";
    // WORLDS is the first number out of range, and it stops the program with the failed
    // condition's text.
    EXPECT_FATAL(Ports(WORLDS), "sourceWorld < WORLDS");
}

TEST_F(GmMapHelpersTest, FrontierGroupIsTheMapsOwnOrDecidedByTheGuildFrontierValue) {
    struct Case {
        uint32_t world, group, threshold, frontierValue, expected;
    };
    // Group 4 leaves the decision to the threshold. With 100, a frontier value of 99 gives side 1
    // and 100 itself already gives side 0. A threshold of 0 means there is no rule, so the map
    // stays undecided although 0 is not below 0.
    const Case cases[] = {
        {0, 1, 0, 0, GM_MAP_FRONTIER_NONE},  // not the frontier world
        {2, 0, 0, 0, 0},
        {2, 1, 100, 500, 1},  // its own group wins over the threshold
        {2, 4, 0, 0, GM_MAP_FRONTIER_NONE},
        {2, 4, 100, 99, 1},
        {2, 4, 100, 100, 0},
    };
    for (const Case& c : cases) {
        uint32_t* w = m_rows.Map(500, c.world);
        w[GM_MAP_WORD_FRONTIER_GROUP] = c.group;
        w[GM_MAP_WORD_FRONTIER_THRESHOLD] = c.threshold;
        m_rows->frontierValue = c.frontierValue;
        EXPECT_EQ(GmMapGetFrontierGroup(500), c.expected) << c.world << " " << c.group << " " << c.frontierValue;
    }
    EXPECT_EQ(GmMapGetFrontierTint(0), 1u);
    EXPECT_EQ(GmMapGetFrontierTint(1), 2u);
    // The tint is the group plus one, for the undecided group 4 as well.
    EXPECT_EQ(GmMapGetFrontierTint(4), 5u);
}

TEST_F(GmMapHelpersTest, StatusByKindKnowledgeAndPosition) {
    constexpr uint32_t C = GM_MAP_STATUS_CLICK, T = GM_MAP_STATUS_TAG, N = GM_MAP_STATUS_NAME;
    struct Case {
        const char* what;
        uint32_t kind, flags;
        bool known, placed, quest;
        uint32_t status;
    };
    // Being the quest's map can save the name of a never shown map, but not of kind 14, nor of
    // kind 18 at (0, 0). A position of (0, 0) counts as unplaced, and kind 2 is the one here that
    // keeps its name without a place.
    const Case cases[] = {
        {"a known placed map shows all", 4, 0, true, true, false, C | T | N},
        {"unknown: hidden", 4, 0, false, true, false, 0},
        {"unknown but always known", 4, GM_MAP_FLAG_ALWAYS_KNOWN, false, true, false, C | T | N},
        {"never shown", 4, GM_MAP_FLAG_NEVER_SHOWN, true, true, false, 0},
        {"never shown, yet the quest's map keeps its name", 4, GM_MAP_FLAG_NEVER_SHOWN, true, true, true, N},
        {"kind 2: name only, even unplaced", 2, 0, true, false, false, N},
        {"kind 14: nothing", 14, 0, true, true, true, 0},
        {"kind 17 placed: tag only", 17, 0, true, true, false, T},
        {"kind 17 at (0, 0): neither tag nor click", 17, 0, true, false, false, 0},
        {"kind 18 at (0, 0) as the quest's map: still no name", 18, 0, true, false, true, 0},
        {"any other kind at (0, 0) is hidden", 4, 0, true, false, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t* w = m_rows.Map(kQuestMap, 1, c.placed ? 10 : 0, c.placed ? 20 : 0);
        w[GM_MAP_WORD_KIND] = c.kind;
        w[GM_MAP_WORD_FLAGS] = c.flags;
        // The bits and the quest map are set afresh for each case, as the same map row serves them
        // all. MISSIONS stands for no quest map.
        m_rows->known = CBitArray();
        if (c.known)
            Know({kQuestMap});
        m_rows->questMap = c.quest ? kQuestMap : MISSIONS;
        EXPECT_EQ(GmMapGetMapStatus(kQuestMap), c.status) << c.what;
    }
    // Shown through its successor: the successor's kind, flags and position count.
    uint32_t* w = m_rows.Map(301, 1);
    w[GM_MAP_WORD_FLAGS] = GM_MAP_FLAG_SHOWN_BY_SUCCESSOR;
    w[GM_MAP_WORD_SUCCESSOR] = 302;
    m_rows.Map(302, 1, 5, 5)[GM_MAP_WORD_KIND] = 2;
    Know({302});
    EXPECT_EQ(GmMapGetMapStatus(301), N);
    // The flag requires a real successor; MISSIONS in that place is a fatal error and not a hidden
    // map.
    w[GM_MAP_WORD_SUCCESSOR] = MISSIONS;
    EXPECT_FATAL(GmMapGetMapStatus(301), "MISSIONS != testMissionData.successor");
}

TEST_F(GmMapHelpersTest, RectanglesPointsAndMarkers) {
    uint32_t* w = m_rows.Map(400, 1);
    const uint32_t outpost[4] = {100, 200, 300, 400}, game[4] = {10, 20, 30, 41};
    std::copy_n(outpost, 4, w + GM_MAP_WORD_OUTPOST_RECT);
    std::copy_n(game, 4, w + GM_MAP_WORD_GAME_RECT);
    uint32_t r[4];
    // The kind of the current map chooses between the two rectangles stored in the row.
    m_rows->mapKind = MISSION_MAP_OUTPOST;
    GmMapGetMapRect(r, 400);
    EXPECT_EQ(std::vector<uint32_t>(r, r + 4), std::vector<uint32_t>(outpost, outpost + 4));
    m_rows->mapKind = MISSION_MAP_GAME;
    GmMapGetMapRect(r, 400);
    EXPECT_EQ(std::vector<uint32_t>(r, r + 4), std::vector<uint32_t>(game, game + 4));
    // The kind is still the game one, so its own rectangle is tried first; all four words are zero
    // and the outpost rectangle is used.
    std::fill_n(w + GM_MAP_WORD_GAME_RECT, 4, 0);
    GmMapGetMapRect(r, 400);
    EXPECT_EQ(r[0], 100u) << "an all-zero rectangle falls back to the other";

    // Game position -> world map: 96 units a pixel from the map's top-left corner.
    const float mapRect[4] = {-960, -960, 960, 960};
    // The map spans 1920 units each way, which at 96 a pixel is 20, the size of the area. Position
    // (0, 480) lies 960 / 96 = 10 right of the left edge and (960 - 480) / 96 = 5 below the top,
    // since y runs upward in the game and downward on the map. That gives (1010, 2005).
    std::copy_n(mapRect, 4, m_rows->mapRect);
    const uint32_t area[4] = {1000, 2000, 1020, 2020}, empty[4] = {1000, 2000, 1000, 2020};
    const float position[2] = {0, 480};
    Coord2f p;
    GmMapPointFromWorld(&p, area, position);
    EXPECT_EQ(p.x, 1010.0f);
    EXPECT_EQ(p.y, 2005.0f);
    // This area has no width, so the position is ignored and its corner comes back.
    GmMapPointFromWorld(&p, empty, position);
    EXPECT_EQ(p.x, 1000.0f);
    EXPECT_EQ(p.y, 2000.0f);

    // Marker points: own position raised by 35, else the rectangle's centre, else none.
    m_rows->region = 1;
    m_rows.Map(401, 1, 500, 600);
    GmMapGetMarkerPoint(&p, area, 401);
    EXPECT_EQ(p.x, 500.0f);
    EXPECT_EQ(p.y, 565.0f);
    // Map 400 has no position and its game rectangle was cleared above, so the centre of the
    // outpost one counts: (100 + 300) / 2 = 200 and (200 + 400) / 2 = 300.
    GmMapGetMarkerPoint(&p, area, 400);
    EXPECT_EQ(p.x, 200.0f);
    EXPECT_EQ(p.y, 300.0f);
    m_rows.Map(402, 1);
    GmMapGetMarkerPoint(&p, area, 402);
    EXPECT_EQ(p.x, kInf);
    m_rows.Map(403, 2, 500, 600);
    GmMapGetMarkerPoint(&p, area, 403);
    EXPECT_EQ(p.x, kInf) << "another world's map";
    EXPECT_EQ(p.y, kInf);
    // Map 401 had a point a moment ago; an area without width is enough to take it away.
    GmMapGetMarkerPoint(&p, empty, 401);
    EXPECT_EQ(p.x, kInf);
    GmMapGetMarkerPoint(&p, area, MISSIONS);
    EXPECT_EQ(p.x, kInf);

    EXPECT_TRUE(GmMapShowsTrail(MISSION_MAP_GAME, 0));
    EXPECT_FALSE(GmMapShowsTrail(MISSION_MAP_OUTPOST, 0));
    EXPECT_FALSE(GmMapShowsTrail(MISSION_MAP_GAME, GM_MAP_FLAG_NO_TRAIL));
}

TEST_F(GmMapHelpersTest, EdgeFadeVerticesFadeTheInnerBandAndHoldTheRing) {
    const float inner[4] = {0, 0, 1000, 800}, outer[4] = {-50, -60, 1100, 900};
    HGrModel model = GmMapBuildEdgeFade(inner, 85, outer);
    const uint32_t id = Submodel(model)->geosetId;
    // The centres of the first and last texel of a 32-texel picture. Keeping half a texel from the
    // border stops filtering from reaching across it.
    const float d = 0.5f / 32, e = 31.5f / 32;
    // Vertices 0 to 11 lie on the inner rectangle and 85 inside it, and 12 to 15 are the outer
    // corners. The inner corners and the outer ones share the coordinate d, which keeps the ring
    // between them at one value.
    const std::vector<std::array<float, 4>> expected = {
        {0, 800, d, d},    {85, 800, e, e},   {0, 0, d, d},       {85, 0, e, e},     {915, 800, e, e},  {1000, 800, d, d},
        {915, 0, e, e},    {1000, 0, d, d},   {0, 715, e, e},     {1000, 715, e, e}, {0, 85, e, e},     {1000, 85, e, e},
        {-50, 900, d, d},  {1100, 900, d, d}, {-50, -60, d, d},   {1100, -60, d, d},
    };
    const std::vector<GmMapVertex5> v = GeosetVertices<GmMapVertex5>(id);
    ASSERT_EQ(v.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_EQ(v[i].z, 0.0f) << i;
        EXPECT_EQ(v[i].u, expected[i][2]) << i;
        EXPECT_EQ(v[i].v, expected[i][3]) << i;
    }
    // 48 indices make 8 quads: four bands along the inner edges, which overlap at the corners,
    // then the four sides of the ring. The order is compared exactly, so a change of winding fails
    // as well.
    EXPECT_EQ(GeosetIndices(id), (std::vector<uint16_t>{0,  1, 3, 0,  3,  2, 4,  5,  7, 4,  7, 6,  0, 5, 9, 0, 9, 8, 10, 11, 7, 10, 7, 2,
                                                        12, 0, 2, 12, 2, 14, 13, 15, 5, 5, 15, 7, 12, 13, 5, 12, 5, 0, 14, 2, 15, 2, 7, 15}));
    const float moved[4] = {-100, -100, 1200, 1000};
    GmMapUpdateEdgeFade(model, inner, 16, moved);
    // The geoset id is read from the model again, so the check holds whether the update refills
    // the geoset or replaces it. Vertex 1 marks the new band width of 16, vertex 15 the moved
    // outer edge.
    const std::vector<GmMapVertex5> after = GeosetVertices<GmMapVertex5>(Submodel(model)->geosetId);
    EXPECT_EQ(after[1].x, 16.0f);
    EXPECT_EQ(after[15].x, 1200.0f);
    HandleClose(model);
}

TEST_F(GmMapHelpersTest, TileGridRowsRunDownFromTheTopAndSharedEdgesOverlapOneTexel) {
    // Two columns of 64-texel tiles over 0..256 (two units a texel).
    const float rect[4] = {0, -256, 256, 0};
    // Both grids use the same four materials, so the test keeps them and closes them after the
    // loop.
    HGrMaterial materials[4] = {};
    for (HGrMaterial& m : materials)
        m = GrMaterialCreateSolid(0xFFFFFFFF);
    for (bool shared : {false, true}) {
        HGrModel model = GmMapBuildTileGrid(rect, 2, 2, 64, 64, shared, materials);
        ASSERT_EQ(SubmodelCount(model), 4u);
        // With shared edges a tile covers 64 - 1 = 63 texels of 2 units, which is 126, and the
        // grid ends at 252 and not at 256. Texture coordinates stay half a texel inside the border
        // in both modes.
        const float side = shared ? 126.0f : 128.0f;
        const std::vector<GmMapVertex5> last = GeosetVertices<GmMapVertex5>(Submodel(model, 3)->geosetId);  // row 1, column 1
        ASSERT_EQ(last.size(), 4u);
        EXPECT_EQ(last[0].x, side);
        EXPECT_EQ(last[0].y, -side);
        EXPECT_EQ(last[3].x, 2 * side);
        EXPECT_EQ(last[3].y, -2 * side);
        EXPECT_EQ(last[0].u, 0.5f / 64);
        EXPECT_EQ(last[3].v, 1 - 0.5f / 64);
        HandleClose(model);
    }
    for (HGrMaterial m : materials)
        HandleClose(m);
}

// The 4-byte value and 44 bytes of padding put the link at offset 48. ListInit48 is given that
// offset, so the padding must change with any new field.
struct Node {
    uint32_t value;
    uint8_t pad[44];
    TLink link;
};

TEST(GmMapListTest, ListInit48ListsNodesByTheirLinkAndArrayAdd4ReturnsTheIndex) {
    TList<Node> list;
    ASSERT_EQ(ListInit48(&list, offsetof(Node, link)), &list);
    Node a{1, {}, {}}, b{2, {}, {}};
    list.LinkTail(&a);
    list.LinkTail(&b);
    EXPECT_EQ(list.Head(), &a);
    EXPECT_EQ(list.Next(&a), &b);
    EXPECT_EQ(list.Next(&b), nullptr);
    // The nodes live on the stack and are destroyed before the list, so they are taken out of it
    // first.
    list.UnlinkAll();
    TArray<uint32_t> words;
    const uint32_t w = 7;
    // The same word is added twice on purpose: it is not merged, and the second call returns the
    // next index, 1.
    EXPECT_EQ(ArrayAdd4(&words, &w), 0u);
    EXPECT_EQ(ArrayAdd4(&words, &w), 1u);
    EXPECT_EQ(words[1], 7u);
}

}  // namespace

}  // namespace GmMapHelpersTest_cpp
