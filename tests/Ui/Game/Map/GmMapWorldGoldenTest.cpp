// Golden pictures of the world travel map on the OpenGL ES 3 device: world 0 whole with its
// location labels, and zoomed in on an area below the world's bounds with the player's
// arrow, the inset beside the area and a tag's info pane, both over the character's
// explored ground; the sample map of the program's own rows, zoomed in on the player's
// arrow over the explored ground's detail chunks with the outpost's tag beside it; and
// world 2's map view half zoomed: parchment, the explored satellite, the frontier band,
// the footstep trail and the quest marker.
#include "GmMapTestRows.h"
#include "Ui/UiGoldenFixture.h"

#include "Char/Cli/ChCliRoster.h"
#include "Mission/Cli/MsCliContext.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Map/GmMapWorld.h"
#include "Ui/Game/Map/GmMapCtlLocationTag.h"
#include "Ui/Game/Map/GmMapView.h"
#include "Ui/UiArt.h"
#include "Ui/UiDistrict.h"
#include "Ui/UiOps.h"
#include "Ui/UiStartup.h"

#include <cmath>
#include <vector>

namespace GmMapWorldGoldenTest_cpp {

using namespace GmMapTest;

namespace {

constexpr uint32_t kMap = 11, kGmMapWorldGoldenWorld = 0;

const CompassOps kNoAgent = [] {
    CompassOps ops = *CompassDefaultOps();
    ops.agentValid = [](uint32_t) { return false; };
    return ops;
}();

void Errors(CLogCapture* log) {
    for (const std::string& line : log->Take(LOG_TYPE_ERROR))
        ADD_FAILURE() << line;
}

class GmMapWorldGoldenTest : public UiGoldenFixture {
protected:
    void SetUp() override {
        UiGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        LoadForms();
        const float mapRect[4] = {-4800, -3840, 4800, 3840};
        std::copy_n(mapRect, 4, m_rows->mapRect);
        MsCliContextGet()->mapId = kMap;
        CompassSetOps(&kNoAgent);
        GmMapWorldReset();
        GmContextCreate();
        // World 0's grid (256 x 512 cells of 32 map pixels): two explored regions round the
        // maps of the tests, a coast and the valley below the world's bounds.
        SeedExplored(256, 512, [](uint32_t x, uint32_t y) {
            const auto near = [x, y](float cx, float cy, float r) {
                return std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy) < r;
            };
            return near(40, 35, 30) || near(75, 80, 24) || near(160, 110, 40) || (x > 20 && x < 60 && y > 270);
        });
    }
    void TearDown() override {
        SeedExplored(0, 0, {});
        if (!IsSkipped()) {
            PrefStoreFlag(PREF_FLAG_MAP_INSET_OPEN, 0, false);
            GmContextDestroy();
            MsCliContextGet()->mapId = MISSIONS;
        }
        CompassSetOps(nullptr);
        GmMapWorldReset();
        UiGoldenFixture::TearDown();
    }
    // A known map of the world at a point, named.
    uint32_t* Place(uint32_t id, uint32_t x, uint32_t y, uint32_t type, uint32_t name) {
        uint32_t* w = m_rows.Map(id, kGmMapWorldGoldenWorld, x, y);
        w[GM_MAP_WORD_KIND] = type;
        w[GM_MAP_WORD_FRONTIER_GROUP] = GM_MAP_FRONTIER_NONE;
        w[GM_MAP_WORD_NAME] = name;
        BitArraySet(&m_rows->known, id);
        m_rows->worldMaps[kGmMapWorldGoldenWorld].push_back(id);
        return w;
    }
    FrameId Open(FrameId ground) {
        return Make(ground, GmMapWorldProc, reinterpret_cast<void*>(uintptr_t{kGmMapWorldGoldenWorld}), 0, {0, 0},
                    {static_cast<float>(kWidth), static_cast<float>(kHeight)});
    }
    Rows m_rows;
};

TEST_F(GmMapWorldGoldenTest, TheWholeWorldWithItsLabelsMatchesItsGolden) {
    CLogCapture log;
    // The current map in the world, the player's point unknown: the whole world.
    const uint32_t area[4] = {1000, 1000, 1100, 1080};
    std::copy_n(area, 4, Place(kMap, 1050, 1040, 5, 688) + 22);
    Place(20, 2200, 2600, 5, 689);
    Place(21, 5200, 3400, 12, 691);
    Place(22, 6500, 7000, 5, 688);
    const FrameId ground = StartGround();
    const FrameId map = Open(ground);
    Settle();
    const GoldenArt picture = SteadyPicture();
    Errors(&log);
    Check("Ui/GmMapWorldWhole", picture);
    FrameDestroy(map);
}

TEST_F(GmMapWorldGoldenTest, TheCloseViewWithArrowPaneAndInsetMatchesItsGolden) {
    CLogCapture log;
    // The pane's district chooser asks for population counts, which need an event context:
    // none answers here.
    const UiOps* before = UiGetOps();
    UiOps ops = *before;
    ops.eventRegister = ops.eventUnregister = [](uint32_t, EvtHandler) {};
    UiSetOps(&ops);
    UiDistrictCountsCreate();
    // An area below the world's bounds with its own point: the map opens on that point,
    // and the remembered inset shows the area beside it. A click on the outpost's tag
    // opens its pane.
    const uint32_t below[4] = {1000, 9300, 1100, 9380};
    std::copy_n(below, 4, Place(kMap, 1500, 9100, 5, 688) + 22);
    Place(20, 1420, 9060, 5, 689);
    PrefStoreFlag(PREF_FLAG_MAP_INSET_OPEN, 1, false);
    const FrameId ground = StartGround();
    const FrameId map = Open(ground);
    Settle();
    const FrameId tag = FrameGetChild(map, GM_MAP_WORLD_CHILD_TAG_FIRST + 20);
    ASSERT_NE(tag, 0u);
    FrameNotifyParent(FrameGetChild(tag, GM_MAP_LABEL_CHILD_TAG), GM_MAP_TAG_NOTIFY_CLICK, nullptr, nullptr);
    ASSERT_NE(FrameGetChild(map, GM_MAP_WORLD_CHILD_INFO), 0u);
    Settle();
    const GoldenArt picture = SteadyPicture();
    Errors(&log);
    Check("Ui/GmMapWorldClose", picture);
    FrameDestroy(map);
    FrameShutdown();
    UiDistrictCountsDestroy();
    UiSetOps(before);
}

// The program's own rows of the sample map (11, world 0) and its neighbours, as the run
// shows them: the map's ground explored round it (the detail chunks' fog shows it fully
// zoomed in), the character standing in the middle of the map and looking north-east.
constexpr uint32_t kRunMap = 11, kRunNeighbours[] = {12, 13, 14};
constexpr float kRunMapRect[4] = {-4992, -4992, 4992, 4992};
CBitArray s_runKnown;
const GmMapOps kRunMapOps = [] {
    GmMapOps ops = *GmMapGetOps();
    ops.knownMaps = [] { return static_cast<const CBitArray*>(&s_runKnown); };
    ops.mapRect = [](float rect[4]) { std::copy_n(kRunMapRect, 4, rect); };
    return ops;
}();
const CompassOps kOwnAtTheMiddle = [] {
    CompassOps ops = *CompassDefaultOps();
    ops.agentValid = [](uint32_t) { return true; };
    ops.agentPoint = [](uint32_t) { return Coord2f{0, 0}; };
    return ops;
}();

class GmMapWorldRunMapGoldenTest : public UiGoldenFixture {
protected:
    void SetUp() override {
        UiGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        LoadForms();
        MsCliContextGet()->mapId = kRunMap;
        // The player (77) controls agent 40.
        MsCliContextGet()->playerId = 77;
        const uint32_t data[8] = {};
        CharCliPlayerSet(77, 40, data, u"Test Tester");
        s_runKnown = CBitArray();
        for (uint32_t mapId : kRunNeighbours)
            BitArraySet(&s_runKnown, mapId);
        GmMapSetOps(&kRunMapOps);
        CompassSetOps(&kOwnAtTheMiddle);
        GmMapWorldReset();
        GmContextCreate();
        GmCamState* cam = GmCamGetCamState();
        cam->camera.current = {0, 0, 0};
        cam->target.current = {100, 100, 0};
        SeedExplored(256, 512, [](uint32_t x, uint32_t y) { return x >= 88 && x < 106 && y >= 88 && y < 104; });
    }
    void TearDown() override {
        SeedExplored(0, 0, {});
        if (!IsSkipped()) {
            GmContextDestroy();
            CharCliPlayerRemove(77);
            MsCliContextGet()->playerId = 0;
            MsCliContextGet()->mapId = MISSIONS;
        }
        CompassSetOps(nullptr);
        GmMapSetOps(nullptr);
        GmMapWorldReset();
        UiGoldenFixture::TearDown();
    }
};

TEST_F(GmMapWorldRunMapGoldenTest, TheSampleMapOpensOnThePlayersArrowOverItsExploredGroundAmongItsNeighboursTags) {
    CLogCapture log;
    const FrameId ground = StartGround();
    const FrameId map = Make(ground, GmMapWorldProc, reinterpret_cast<void*>(uintptr_t{0}), 0, {0, 0},
                             {static_cast<float>(kWidth), static_cast<float>(kHeight)});
    ASSERT_NE(map, 0u);
    const FrameId arrow = FrameGetChild(map, GM_MAP_WORLD_CHILD_ARROW);
    ASSERT_NE(arrow, 0u);
    EXPECT_TRUE(FrameIsShown(arrow)) << "the sample map has no world-map rectangle";
    // Settles until the view's detail chunks have come in and faded in.
    Settle();
    EXPECT_NE(FrameGetChild(map, GM_MAP_WORLD_CHILD_TAG_FIRST + 12), 0u) << "the outpost's tag";
    const GoldenArt picture = SteadyPicture();
    // The arrow's picture is in the content (a missing one waits for its file for ever and
    // draws nothing).
    HFile arrowArt = FileOpen(UiArtName(GM_MAP_ART_ARROW), FILE_OPEN_READ, nullptr);
    EXPECT_NE(arrowArt, nullptr) << "the arrow's art is not in the content";
    HandleCloseSafe(arrowArt);
    Errors(&log);
    Check("Ui/GmMapWorldRunMap", picture);
    FrameDestroy(map);
}

// A frame that draws one map view in its 3D pass, as the map windows do.
CGmMapView* s_view = nullptr;

uintptr_t ViewFrameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        *static_cast<FrameClassCreateMsg*>(data)->styles |= FRAME_STYLE_NORMALIZED;
    if (hdr->msgId == FRAME_MSG_RENDER_3D && s_view) {
        s_view->Draw();
        s_view->DrawMarker();
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The footstep grid of the current map: a winding walk of marks, 12 map pixels a cell.
constexpr uint32_t kTrailSize[2] = {48, 32};
std::vector<uint16_t> s_trail;
const GmMapViewOps kTrailOps = [] {
    GmMapViewOps ops = *GmMapViewGetOps();
    ops.trailGrid = [](uint32_t size[2]) {
        size[0] = kTrailSize[0];
        size[1] = kTrailSize[1];
        return static_cast<const uint16_t*>(s_trail.data());
    };
    return ops;
}();

class GmMapViewGoldenTest : public UiGoldenFixture {
protected:
    void TearDown() override {
        GmMapViewSetOps(nullptr);
        SeedExplored(0, 0, {});
        UiGoldenFixture::TearDown();
    }
    // A world 2 map at a point, on a side of the frontier.
    void Point(uint32_t id, uint32_t x, uint32_t y, uint32_t group) {
        uint32_t* w = m_rows.Map(id, GM_MAP_FRONTIER_WORLD, x, y);
        w[GM_MAP_WORD_FRONTIER_GROUP] = group;
        m_rows->worldMaps[GM_MAP_FRONTIER_WORLD].push_back(id);
    }
    Rows m_rows;
};

TEST_F(GmMapViewGoldenTest, HalfZoomedParchmentExploredSatelliteFrontierTrailAndMarkerMatchTheirGolden) {
    CLogCapture log;
    // Three maps of one side west of three of the other, close enough for the band to
    // show: the border runs north to south through the view.
    Point(30, 2760, 2150, 0);
    Point(31, 2740, 2290, 0);
    Point(32, 2780, 2430, 0);
    Point(33, 2900, 2200, 1);
    Point(34, 2880, 2360, 1);
    Point(35, 2920, 2480, 1);
    // World 2's grid (256 x 192 cells): the ground round the trail's west end explored.
    SeedExplored(256, 192, [](uint32_t x, uint32_t y) {
        return std::hypot(static_cast<float>(x) - 85, static_cast<float>(y) - 71) < 3.5f;
    });
    s_trail.assign(size_t{kTrailSize[0]} * kTrailSize[1], 0);
    for (uint32_t col = 2; col < 44; ++col) {
        const auto row = static_cast<uint32_t>(14 + 8 * std::sin(static_cast<float>(col) * 0.25f));
        s_trail[size_t{row} * kTrailSize[0] + col] = static_cast<uint16_t>(32 | 32 << 6);
    }
    GmMapViewSetOps(&kTrailOps);
    const FrameId ground = StartGround();
    const FrameId frame = Make(ground, ViewFrameProc, nullptr, 0, {0, 0},
                               {static_cast<float>(kWidth), static_cast<float>(kHeight)});
    ASSERT_NE(frame, 0u);
    CGmMapView view(GM_MAP_FRONTIER_WORLD, 0);
    // A map pixel to a pixel of the picture; the world's edge fade lies outside.
    const float viewRect[4] = {2640, 2160, 2960, 2400};
    const uint32_t area[4] = {2600, 2100, 3176, 2484};
    view.SetViewRect(viewRect);
    view.SetMapRect(area);
    view.SetTransparency(1);
    view.SetZoomFade(0.5f);
    view.SetPlayerPosition(2900, 2300);
    view.ShowTrail(true);
    view.SetMarkers(1, {kInf, kInf}, {2700, 2210});
    s_view = &view;
    Settle();
    const GoldenArt picture = SteadyPicture();
    s_view = nullptr;
    EXPECT_NE(view.TrailPoints().Count(), 0u);
    EXPECT_FALSE(view.FrontierModels().Count() == 0) << "no frontier band";
    Errors(&log);
    Check("Ui/GmMapViewHalfZoom", picture);
    FrameDestroy(frame);
}

}  // namespace

}  // namespace GmMapWorldGoldenTest_cpp
