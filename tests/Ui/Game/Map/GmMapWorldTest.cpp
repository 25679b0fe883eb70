// The world travel map in the game view: which views and children a world gets, the zoom
// transitions step by step on the window's own clock, the hold and the drag through the
// frame system's input, the labels' culling and hiding rules, the info pane's side, the
// inset remembered across openings, the quest marker, and travel as the game connection
// sees it.
#include "GmMapUiTest.h"
#include "Ui/UiTestWords.h"

#include "Char/Cli/ChCliQuest.h"
#include "Engine/Frame/FrCursor.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrModelInt.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewKeys.h"
#include "Ui/Game/Map/GmMapCtlLocationTag.h"
#include "Ui/Game/Map/GmMapView.h"
#include "Ui/Game/Map/GmMapWorld.h"
#include "Ui/UiArt.h"

#include <cmath>
#include <string>
#include <vector>

namespace GmMapWorldTest_cpp {

using namespace GmMapTest;

namespace {

// World 6 spans 4096 x 3072 map pixels (zoomable); world 1 1250 x 1250 (not). The current
// map 11 lies at (1000, 1000)-(1100, 1080) on the world map, 9600 x 7680 game units.
constexpr uint32_t kGmMapWorldMap = 11, kOwn = 40, kZoomable = 6, kSmall = 1;
constexpr uint32_t kArea[4] = {1000, 1000, 1100, 1080};
constexpr float kMapRect[4] = {-4800, -3840, 4800, 3840};
constexpr uint32_t kOutpost = 5, kHall = 4;
// The cursors of a zoomed-in and a whole world map (a small world shows none of its own).
constexpr uint32_t kCursorZoomed = 0x100CF3A, kCursorWhole = 0x100CF38;
constexpr uint32_t kArrowImageLayer = 5;  // the layer an image control draws its picture in

struct Agent {
    bool valid = true;
    Coord2f at{0, 0};
} s_agent;

const CompassOps kAgentOps = [] {
    CompassOps ops = *CompassDefaultOps();
    ops.agentValid = [](uint32_t agent) { return agent == kOwn && s_agent.valid; };
    ops.agentPoint = [](uint32_t) { return s_agent.at; };
    return ops;
}();

uint32_t s_nowMs = 0;

class GmMapWorldTest : public GmMapUiTest {
protected:
    void SetUp() override {
        s_agent = {};
        s_nowMs = 0;
        GmMapUiTest::SetUp();
        CompassSetOps(&kAgentOps);
        GmMapWorldSetClock([] { return s_nowMs; });
        GmMapWorldReset();
        std::copy_n(kMapRect, 4, m_rows->mapRect);
        m_rows->mapKind = MISSION_MAP_GAME;
        m_insetPref = PrefGetFlag(PREF_FLAG_MAP_INSET_OPEN);
    }
    void TearDown() override {
        if (m_map && FrameIsValid(m_map))
            FrameDestroy(m_map);
        PrefStoreFlag(PREF_FLAG_MAP_INSET_OPEN, m_insetPref, false);
        GmMapWorldSetClock(nullptr);
        GmMapWorldReset();
        CompassSetOps(nullptr);
        GmMapUiTest::TearDown();
    }

    // The current map on a world, the own character standing on it, the game view up.
    void Enter(uint32_t world, uint32_t kind = 1) {
        uint32_t* w = Map(kGmMapWorldMap, world, kind);
        w[GM_MAP_WORD_POSITION] = w[GM_MAP_WORD_POSITION + 1] = 0;
        std::copy_n(kArea, 4, w + GM_MAP_WORD_GAME_RECT);
        SetMap(kGmMapWorldMap, kind, 0, world);
        EnterGame(kGmMapWorldMap, 1, 0, 0,
                  "msg 31 100000;msg 32 40 0x3000004d 1 1 0.0 0.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 "
                  "0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0;words 88 77 40;msg 34 40 1");
        Tick();
    }
    // The map as the game view opens it: its child 145 over the whole view.
    CGmMapWorld* Open() {
        GmViewWorldMapShow(View(), true);
        m_map = ViewChild(GM_VIEW_CHILD_WORLD_MAP);
        Step(0);
        return World();
    }
    CGmMapWorld* World() const { return GmMapWorldGet(m_map); }
    // One update and render tick after ms on the window's clock.
    void Step(uint32_t ms) {
        s_nowMs += ms;
        Tick(ms ? ms : 16);
    }
    // The map's screen rectangle: its frame points are screen points from its origin.
    Coord2f Screen(Coord2f f) const {
        FrameRect r;
        FrameGetOuterRect(m_map, &r);
        return {r.x0 + f.x, r.y0 + f.y};
    }
    void DownAt(Coord2f f, uint32_t button = 0) {
        const Coord2f s = Screen(f);
        Move(s.x, s.y);
        Down(s.x, s.y, button, 1u << button);
    }
    void MoveTo(Coord2f f, uint32_t mask) {
        const Coord2f s = Screen(f);
        Move(s.x, s.y, mask);
    }
    void UpAt(Coord2f f, uint32_t button = 0) {
        const Coord2f s = Screen(f);
        Up(s.x, s.y, button, 0);
    }
    FrameId Tag(uint32_t mapId) const { return FrameGetChild(m_map, GM_MAP_WORLD_CHILD_TAG_FIRST + int32_t(mapId)); }
    std::vector<uint32_t> Tags() const {
        std::vector<uint32_t> maps;
        for (uint32_t id = 0; id < MISSIONS; ++id)
            if (const FrameId t = Tag(id); t && !FrameIsDestroying(t))
                maps.push_back(id);
        return maps;
    }
    // A map of the world shown as an outpost at a point.
    uint32_t* Place(uint32_t id, uint32_t world, uint32_t x, uint32_t y, uint32_t kind = kOutpost, uint32_t flags = 0) {
        uint32_t* w = Map(id, world, kind, flags);
        w[GM_MAP_WORD_POSITION] = x;
        w[GM_MAP_WORD_POSITION + 1] = y;
        m_rows->worldMaps[world].push_back(id);
        return w;
    }
    // Mode 1 (tag only) hides the label's name.
    static int Mode(FrameId tag) {
        return FrameIsShown(FrameGetChild(tag, GM_MAP_LABEL_CHILD_NAME)) ? 0 : 1;
    }

    FrameId m_map = 0;
    uint32_t m_insetPref = 0;
};

bool Near(float a, float b) {
    return std::fabs(a - b) < 1e-4f;
}

// ---- Views and children ---------------------------------------------------------------

TEST_F(GmMapWorldTest, AWorldOpensZoomedInOnThePlayerOrWholeWhenThePointIsUnknownAndOnlyABigWorldZooms) {
    struct Case {
        const char* what;
        uint32_t world;
        bool agentKnown;
        uint32_t state;
        float blend;
        bool zoomable;
        uint32_t cursor;  // 0: none of its own
    };
    const Case cases[] = {
        {"a big world, the player known", kZoomable, true, GM_MAP_WORLD_ZOOMED_IN, 1, true, kCursorZoomed},
        {"a big world, no point known", kZoomable, false, GM_MAP_WORLD_WHOLE, 0, true, kCursorWhole},
        {"a small world, no point known", kSmall, false, GM_MAP_WORLD_ZOOMED_IN, 1, false, 0},
    };
    const auto cursorOf = [](uint32_t art) { return art ? std::u16string(UiArtName(art).path) : std::u16string(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GmMapWorldReset();
        s_agent.valid = c.agentKnown;
        Enter(c.world);
        CGmMapWorld* w = Open();
        ASSERT_TRUE(w);
        EXPECT_EQ(w->state, c.state);
        EXPECT_EQ(w->blend, c.blend);
        EXPECT_EQ(w->zoomable, c.zoomable);
        EXPECT_EQ(FrameGetChild(m_map, GM_MAP_WORLD_CHILD_GUIDE) != 0, c.zoomable);
        EXPECT_EQ(FrameGetCursorFile(m_map), cursorOf(c.cursor));
        if (c.agentKnown) {
            // Game (0, 0) is the map's centre: (1050, 1040) on the world map.
            EXPECT_TRUE(Near(w->centre.value.x, 1050) && Near(w->centre.value.y, 1040))
                << w->centre.value.x << ", " << w->centre.value.y;
        }
        // Neither the zoom key nor a held click zooms a small world out.
        if (!c.zoomable) {
            Press(GM_MAP_WORLD_KEY_ZOOM);
            DownAt({300, 200});
            Step(300);
            UpAt({300, 200});
            EXPECT_EQ(w->state, GM_MAP_WORLD_ZOOMED_IN);
            EXPECT_EQ(FrameGetCursorFile(m_map), u"");
        }
        LeaveGame();
        Tick();
        m_map = 0;
    }
}

// The arrow stands on the player and its image turns about its middle toward the camera's
// view: the quad's point that way reads the image's tip (its top middle), the middle reads
// the middle.
TEST_F(GmMapWorldTest, TheArrowStandsOnThePlayerWithItsTipTowardTheView) {
    struct Case {
        float dx, dy;
    };
    const float r = std::sqrt(0.5f);
    for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{r, r}, Case{-r, -r}, Case{-r, r}}) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        GmMapWorldReset();
        s_agent.at = {960, -480};  // 10 map pixels east, 5 south of the map's centre
        Enter(kZoomable);
        GmCamState* cam = GmCamGetCamState();
        cam->camera.current = {0, 0, 200};
        cam->target.current = {100 * c.dx, 100 * c.dy, 0};
        CGmMapWorld* w = Open();
        ASSERT_TRUE(w);
        const FrameId arrow = FrameGetChild(m_map, GM_MAP_WORLD_CHILD_ARROW);
        ASSERT_TRUE(arrow);
        EXPECT_TRUE(FrameIsShown(arrow));
        Step(16);
        FrameRect at, map;
        FrameGetOuterRect(arrow, &at);
        FrameGetOuterRect(m_map, &map);
        const Coord2f player = GmMapWorldMapToFrame(w, {1060, 1045});
        EXPECT_TRUE(Near(at.x0 - map.x0 + 16, player.x) && Near(at.y0 - map.y0 + 16, player.y))
            << at.x0 - map.x0 << ", " << at.y0 - map.y0;
        const std::vector<HGrModel>& models = FrContentGetLayer(FrameFromId(arrow), kArrowImageLayer);
        ASSERT_EQ(models.size(), 1u);
        uint32_t count = 0;
        const GrMatrix* slots = nullptr;
        IGrModelGetTexTransform(IGrModelFromHandle(models[0]), &count, &slots);
        ASSERT_GE(count, 1u);
        // The image point a quad point (u, v; v down from the top) reads.
        const auto read = [m = slots[0].m](float u, float v) {
            return Coord2f{m[0][0] * u + m[0][1] * v + m[0][3], m[1][0] * u + m[1][1] * v + m[1][3]};
        };
        // The view's direction is normalised by a fast estimate (good to about 0.1 %).
        const Coord2f middle = read(0.5f, 0.5f), tip = read(0.5f + c.dx / 2, 0.5f - c.dy / 2);
        EXPECT_NEAR(middle.x, 0.5f, 0.005f);
        EXPECT_NEAR(middle.y, 0.5f, 0.005f);
        EXPECT_NEAR(tip.x, 0.5f, 0.005f);
        EXPECT_NEAR(tip.y, 0.0f, 0.005f);
        LeaveGame();
        Tick();
        m_map = 0;
    }
}

// ---- Transitions ----------------------------------------------------------------------

TEST_F(GmMapWorldTest, ZoomingInAndOutFollowsSmoothstepAndTellsTheLabelsTheirPhase) {
    s_agent.valid = false;
    Place(20, kZoomable, 2048, 1536);
    Enter(kZoomable);
    CGmMapWorld* w = Open();
    ASSERT_EQ(w->state, GM_MAP_WORLD_WHOLE);
    ASSERT_TRUE(Tag(20));
    EXPECT_EQ(Mode(Tag(20)), 1);
    // A click in the whole world: the centre jumps to the clicked point (clamped to keep the
    // frame inside the bounds), then the blend follows.
    const Coord2f q{w->frameSize.x / 4, w->frameSize.y * 3 / 4};
    const Coord2f m = GmMapWorldFrameToMap(w, q);
    DownAt(q);
    UpAt(q);
    EXPECT_EQ(w->state, GM_MAP_WORLD_ZOOMING_IN);
    const float halfW = w->frameSize.x / 2, halfH = w->frameSize.y / 2;
    EXPECT_TRUE(Near(w->centre.value.x, std::max(m.x, halfW)) && Near(w->centre.value.y, std::max(m.y, halfH)))
        << m.x << ", " << m.y << " -> " << w->centre.value.x << ", " << w->centre.value.y;
    struct Row {
        uint32_t state, phase;
        float blend;
        int mode;
        bool enabled;
    };
    const Row zoomIn[] = {
        {GM_MAP_WORLD_ZOOMING_IN, 2, 0.15625f, 1, false},
        {GM_MAP_WORLD_ZOOMING_IN, 1, 0.5f, 0, false},
        {GM_MAP_WORLD_ZOOMING_IN, 1, 0.84375f, 0, false},
        {GM_MAP_WORLD_ZOOMED_IN, 0, 1.0f, 0, true},
    };
    // The label at the world's centre stays within the culled rectangle at the end.
    for (size_t i = 0; i < std::size(zoomIn); ++i) {
        SCOPED_TRACE("zoom in, after " + std::to_string((i + 1) * 100) + " ms");
        Step(100);
        const Row& r = zoomIn[i];
        EXPECT_EQ(w->state, r.state);
        EXPECT_EQ(w->phase, r.phase);
        EXPECT_FLOAT_EQ(w->blend, r.blend);
        for (uint32_t id : Tags()) {
            EXPECT_EQ(Mode(Tag(id)), r.mode) << id;
            EXPECT_EQ(FrameIsEnabled(Tag(id)), r.enabled) << id;
        }
    }
    const Row zoomOut[] = {
        {GM_MAP_WORLD_ZOOMING_OUT, 1, 0.84375f, 1, false},
        {GM_MAP_WORLD_ZOOMING_OUT, 1, 0.5f, 1, false},
        {GM_MAP_WORLD_ZOOMING_OUT, 2, 0.15625f, 1, false},
        {GM_MAP_WORLD_WHOLE, 2, 0.0f, 1, true},
    };
    Press(GM_MAP_WORLD_KEY_ZOOM);
    EXPECT_EQ(w->state, GM_MAP_WORLD_ZOOMING_OUT);
    EXPECT_EQ(w->phase, 0u);
    ASSERT_TRUE(Tag(20)) << "zooming out shows every label";
    EXPECT_EQ(Mode(Tag(20)), 0);
    for (size_t i = 0; i < std::size(zoomOut); ++i) {
        SCOPED_TRACE("zoom out, after " + std::to_string((i + 1) * 100) + " ms");
        Step(100);
        const Row& r = zoomOut[i];
        EXPECT_EQ(w->state, r.state);
        EXPECT_EQ(w->phase, r.phase);
        EXPECT_FLOAT_EQ(w->blend, r.blend);
        EXPECT_EQ(Mode(Tag(20)), r.mode);
        EXPECT_EQ(FrameIsEnabled(Tag(20)), r.enabled);
    }
    // The whole world fits the frame: its bounds' longer side against the frame's.
    const float* v = GmMapWorldGetVisibleRect(w);
    EXPECT_TRUE(Near(v[3] - v[1], 3072) || Near(v[2] - v[0], 4096)) << v[2] - v[0] << " x " << v[3] - v[1];
}

TEST_F(GmMapWorldTest, AZoomOutsFirstStepAfterASubMillisecondFrameKeepsTheBlendWithinOne) {
    Enter(kZoomable);
    CGmMapWorld* w = Open();
    ASSERT_EQ(w->state, GM_MAP_WORLD_ZOOMED_IN);
    Press(GM_MAP_WORLD_KEY_ZOOM);
    ASSERT_EQ(w->state, GM_MAP_WORLD_ZOOMING_OUT);
    // 0.04 ms into the 0.4 s transition, where the curve rounds to 1.00000024 in float.
    w->time = 1e-4f;
    Step(0);
    EXPECT_EQ(w->state, GM_MAP_WORLD_ZOOMING_OUT);
    EXPECT_EQ(w->blend, 1.0f);
}

// ---- Hold and drag --------------------------------------------------------------------

TEST_F(GmMapWorldTest, AHeldPressZoomsOutUnlessItMovesThreeUnitsWhichDragsTheMapUnderThePointer) {
    Enter(kZoomable);
    CGmMapWorld* w = Open();
    ASSERT_EQ(w->state, GM_MAP_WORLD_ZOOMED_IN);
    const Coord2f p{300, 200};
    // Two units: still a press; 0.2 s after it the map zooms out.
    DownAt(p);
    MoveTo({p.x + 2, p.y}, 1);
    Step(150);
    EXPECT_EQ(w->state, GM_MAP_WORLD_ZOOMED_IN);
    Step(100);
    EXPECT_EQ(w->state, GM_MAP_WORLD_ZOOMING_OUT);
    UpAt({p.x + 2, p.y});
    Step(500);
    ASSERT_EQ(w->state, GM_MAP_WORLD_WHOLE);
    DownAt({w->frameSize.x / 2, w->frameSize.y / 2});
    UpAt({w->frameSize.x / 2, w->frameSize.y / 2});
    Step(500);
    ASSERT_EQ(w->state, GM_MAP_WORLD_ZOOMED_IN);

    // Three units: a drag, the hold timer gone; the map point under the pointer stays there.
    DownAt(p);
    MoveTo({p.x + 3, p.y}, 1);
    EXPECT_EQ(w->state, GM_MAP_WORLD_DRAGGING);
    const Coord2f under = GmMapWorldFrameToMap(w, {p.x + 3, p.y});
    MoveTo({p.x + 53, p.y - 20}, 1);
    const Coord2f now = GmMapWorldFrameToMap(w, {p.x + 53, p.y - 20});
    EXPECT_TRUE(Near(now.x, under.x) && Near(now.y, under.y)) << now.x << " vs " << under.x;
    Step(300);
    EXPECT_EQ(w->state, GM_MAP_WORLD_DRAGGING);
    UpAt({p.x + 53, p.y - 20});
    EXPECT_EQ(w->state, GM_MAP_WORLD_ZOOMED_IN);
    // The right button drags at once.
    DownAt(p, 2);
    EXPECT_EQ(w->state, GM_MAP_WORLD_DRAGGING);
    UpAt(p, 2);
    EXPECT_EQ(w->state, GM_MAP_WORLD_ZOOMED_IN);
}

// ---- Labels ---------------------------------------------------------------------------

TEST_F(GmMapWorldTest, LabelsAreCulledToTheWidenedViewAndHiddenByTheirMapsRules) {
    Enter(kZoomable);
    CGmMapWorld* w = Open();
    ASSERT_EQ(w->state, GM_MAP_WORLD_ZOOMED_IN);
    const float* v = GmMapWorldGetVisibleRect(w);
    const auto x = [&](float dx) { return static_cast<uint32_t>(std::lround(v[2] + dx)); };
    const auto cy = static_cast<uint32_t>(std::lround((v[1] + v[3]) / 2));
    Place(30, kZoomable, x(-10), cy);                    // inside
    Place(31, kZoomable, x(190), cy);                    // in the widened band
    Place(32, kZoomable, x(210), cy);                    // beyond it
    Place(33, kZoomable, x(-10), cy, kHall);             // another guild's hall
    Place(34, kZoomable, x(-10), cy, kOutpost, GM_MAP_FLAG_ALWAYS_KNOWN);  // no ports
    Place(35, kZoomable, 0, 0);                          // no point or rectangle
    Place(36, kZoomable, x(-10), cy)[GM_MAP_WORD_KIND] = GM_MAP_KIND_HIDDEN;
    // A move of the view refreshes with culling.
    DownAt({100, 100}, 2);
    MoveTo({100, 100}, 4);
    UpAt({100, 100}, 2);
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{30, 31}));
    // The guild's changes refresh without culling.
    for (uint32_t msg : {UI_MSG_GUILD_JOINED, UI_MSG_GUILD_CLEARED, UI_MSG_GUILD_HALL_MAP}) {
        SCOPED_TRACE(msg);
        FrameDestroy(Tag(31));
        FrameBroadcast(msg, nullptr, nullptr);
        EXPECT_EQ(Tags(), (std::vector<uint32_t>{30, 31, 32}));
        FrameDestroy(Tag(32));
    }
}

TEST_F(GmMapWorldTest, InWorldThreeWithoutPortsOnlyTheOwnGuildHallShows) {
    Place(40, 3, 500, 400);
    Place(41, 3, 600, 400, kHall);
    Enter(3);
    Open();
    // No guild hall of the player's: not even a hall.
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{}));
    m_rows->pvp = true;
    FrameBroadcast(UI_MSG_GUILD_JOINED, nullptr, nullptr);
    EXPECT_EQ(Tags(), (std::vector<uint32_t>{40}));
}

// ---- Pane, inset and travel ------------------------------------------------------------

TEST_F(GmMapWorldTest, TheInfoPaneOpensTwentyEightUnitsFromThePointTowardTheMiddle) {
    Enter(kZoomable);
    CGmMapWorld* w = Open();
    const float W = w->frameSize.x, H = w->frameSize.y;
    struct Case {
        const char* what;
        Coord2f frame;  // where the area's point lies in the frame
        bool left, below;
    };
    const Case cases[] = {
        {"lower left quarter", {W / 4, H / 4}, false, false},
        {"upper right quarter", {W * 3 / 4, H * 3 / 4}, true, true},
    };
    uint32_t id = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Coord2f m = GmMapWorldFrameToMap(w, c.frame);
        Place(id, kZoomable, static_cast<uint32_t>(std::lround(m.x)), static_cast<uint32_t>(std::lround(m.y)));
        FrameBroadcast(UI_MSG_GUILD_JOINED, nullptr, nullptr);
        ASSERT_TRUE(Tag(id));
        FrameNotifyParent(FrameGetChild(Tag(id), GM_MAP_LABEL_CHILD_TAG), GM_MAP_TAG_NOTIFY_CLICK, nullptr, nullptr);
        const FrameId pane = FrameGetChild(m_map, GM_MAP_WORLD_CHILD_INFO);
        ASSERT_TRUE(pane);
        Tick();
        FrameRect r, map;
        FrameGetOuterRect(pane, &r);
        FrameGetOuterRect(m_map, &map);
        const Coord2f p = GmMapWorldMapToFrame(w, {std::round(m.x), std::round(m.y)});
        const float x0 = r.x0 - map.x0, x1 = r.x1 - map.x0, y0 = r.y0 - map.y0, y1 = r.y1 - map.y0;
        EXPECT_NEAR(c.left ? x1 : x0, c.left ? p.x - 28 : p.x + 28, 0.5f);
        EXPECT_NEAR(c.below ? y1 : y0, c.below ? p.y - 28 : p.y + 28, 0.5f);
        FrameDestroy(pane);
        ++id;
    }
}

TEST_F(GmMapWorldTest, TravelGoesToTheSuccessorOrTheHallNeverToAnAlwaysKnownMapAndClosesTheMap) {
    Place(60, kZoomable, 1060, 1040);
    Place(61, kZoomable, 1070, 1040, kOutpost, GM_MAP_FLAG_SHOWN_BY_SUCCESSOR)[GM_MAP_WORD_SUCCESSOR] = 60;
    // Shown through an always-known successor, which is never travelled to.
    Map(62, kZoomable, kOutpost, GM_MAP_FLAG_ALWAYS_KNOWN);
    Place(63, kZoomable, 1080, 1040, kOutpost, GM_MAP_FLAG_SHOWN_BY_SUCCESSOR)[GM_MAP_WORD_SUCCESSOR] = 62;
    Enter(kZoomable);
    Open();
    Step(400);
    ASSERT_TRUE(GmViewWorldMapIsFull(View()));
    const auto doubleClick = [&](uint32_t id) {
        ASSERT_TRUE(Tag(id)) << id;
        FrameNotifyParent(FrameGetChild(Tag(id), GM_MAP_LABEL_CHILD_TAG), GM_MAP_TAG_NOTIFY_DOUBLE_CLICK, nullptr,
                          nullptr);
    };
    UiGameFakeTake();
    doubleClick(63);
    EXPECT_EQ(UiGameFakeTake(), (std::vector<std::string>{}));
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{}));
    Step(600);
    EXPECT_TRUE(GmViewWorldMapIsFull(View())) << "nothing requested, nothing closes";
    g_gameWorld.mapKinds[60] = 2;
    doubleClick(61);
    // The game frame travels to the successor (a redirect from a loaded map).
    EXPECT_EQ(UiGameFakeTake(), (std::vector<std::string>{"redirect map 1 60 0 0 0"}));
    // The map closes half a second after the request.
    Step(400);
    EXPECT_TRUE(GmViewWorldMapIsFull(View()));
    Step(200);
    EXPECT_FALSE(GmViewWorldMapIsFull(View()));
}

TEST_F(GmMapWorldTest, TheInsetOfAnAreaBelowTheWorldFollowsItsPreferenceAcrossOpenings) {
    Enter(kZoomable);
    uint32_t* w = m_rows->maps[kGmMapWorldMap].word;
    // Below the world's bounds (y 3072), with a point of its own.
    const uint32_t below[4] = {1000, 3200, 1100, 3280};
    std::copy_n(below, 4, w + GM_MAP_WORD_GAME_RECT);
    w[GM_MAP_WORD_POSITION] = 3000;
    w[GM_MAP_WORD_POSITION + 1] = 2900;
    struct Case {
        uint32_t pref;
        bool inset;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{1, true}}) {
        SCOPED_TRACE(c.pref);
        PrefStoreFlag(PREF_FLAG_MAP_INSET_OPEN, c.pref, false);
        CGmMapWorld* world = Open();
        ASSERT_TRUE(world->areaOffWorld);
        // The area's own point stands for the player.
        EXPECT_EQ(world->state, GM_MAP_WORLD_ZOOMED_IN);
        EXPECT_TRUE(FrameGetChild(m_map, GM_MAP_WORLD_CHILD_INSET_TOGGLE));
        const FrameId inset = FrameGetChild(m_map, GM_MAP_WORLD_CHILD_INSET);
        ASSERT_EQ(inset != 0, c.inset);
        EXPECT_EQ(FrameIsShown(FrameGetChild(m_map, GM_MAP_WORLD_CHILD_ARROW)), !c.inset);
        if (inset) {
            Step(16);
            // 28 map pixels left of and above the point: it lies right of and below the middle.
            float m[4];
            std::copy_n(kMapRect, 4, m);
            const float iw = (m[2] - m[0]) / 96;
            const Coord2f a = GmMapWorldMapToFrame(world, {3000 - iw - 28, 2900 - 28});
            FrameRect r, map;
            FrameGetOuterRect(inset, &r);
            FrameGetOuterRect(m_map, &map);
            EXPECT_NEAR(r.x0 - map.x0, a.x, 0.5f);
            EXPECT_NEAR(r.x1 - r.x0, iw, 0.5f);
        }
        FrameDestroy(m_map);
        Tick();
    }
    m_map = 0;
}

}  // namespace

namespace {

TEST_F(GmMapWorldTest, TheQuestMarkerPointsAtAnotherMapOfTheWorldOrAtTheQuestsOwnPoint) {
    Enter(kZoomable);
    m_rows->region = kZoomable;
    Place(70, kZoomable, 1200, 900);
    Place(71, kSmall, 300, 300);
    CGmMapWorld* w = Open();
    struct Case {
        const char* what;
        uint32_t map;
        Coord2f p0, p1;
    };
    // Game (960, 0) lies 10 map pixels right of the current map's centre (1050, 1040).
    const Case cases[] = {
        {"another map of this world: its marker point", 70, {1060, 1040}, {1200, 865}},
        {"a map of another world: none", 71, {1060, 1040}, {kInf, kInf}},
        {"the current map: the quest's own point", kGmMapWorldMap, {kInf, kInf}, {1060, 1040}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CharUiQuestNotice notice{5, {960, 0, 0, 0}, c.map, 0};
        FrameBroadcast(UI_MSG_QUEST_MARKER, &notice, nullptr);
        const GmMapMarker &m0 = w->view->Marker(0), &m1 = w->view->Marker(1);
        EXPECT_EQ(w->view->MarkerId(), 5);
        EXPECT_EQ(m0.position.x, c.p0.x);
        EXPECT_EQ(m0.position.y, c.p0.y);
        EXPECT_EQ(m1.position.x, c.p1.x);
        EXPECT_EQ(m1.position.y, c.p1.y);
    }
    const uint32_t other = 6;
    FrameBroadcast(UI_MSG_QUEST_REMOVED, const_cast<uint32_t*>(&other), nullptr);
    EXPECT_EQ(w->view->MarkerId(), 5) << "another quest's removal keeps the marker";
    FrameBroadcast(UI_MSG_QUEST_SELECT_NONE, nullptr, nullptr);
    EXPECT_EQ(w->view->MarkerId(), -1);
}

}  // namespace

namespace {

// A travel dialog (child 3) answering the hall's map.
uintptr_t HallDialogProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == GM_MAP_WORLD_DIALOG_MSG_GET) {
        *static_cast<GmMapWorldDialogTravel*>(result) = {72, 0, 0, 0};
        return 0;
    }
    return FrameCallBaseProc(hdr, data, result);
}

TEST_F(GmMapWorldTest, TheGuildHallIsTravelledToWithTheOwnGuildsRecordAndWithoutOneNowhereButTheMapStillCloses) {
    Map(72, kZoomable, kHall);
    struct Case {
        const char* what;
        bool member;
        std::vector<std::string> travel;
    };
    // The game frame redirects from a loaded map; the record's first byte is the guild's key.
    const Case cases[] = {
        {"no guild: an all-zero record goes nowhere", false, {}},
        {"a member of guild 7: its hall", true, {"redirect guild hall 2 23"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Enter(kZoomable);
        if (c.member)
            Serve("words 287 7 23 0 0 0" + UiTestTextWords(u"Gu", 16) + UiTestTextWords(u"TG", 3) +
                  " 20 1 2 3 4 5 6 7 4 0 0;words 279 7 23 0 0 0 1");
        Open();
        Step(400);
        UiGameFakeTake();
        const FrameId dialog =
            FrameCreate(m_map, 0, GM_MAP_WORLD_CHILD_TRAVEL_DIALOG, HallDialogProc, nullptr, nullptr);
        FrameNotifyParent(dialog, GM_MAP_WORLD_DIALOG_NOTIFY_TRAVEL, nullptr, nullptr);
        EXPECT_EQ(UiGameFakeTake(), c.travel);
        EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{}));
        Step(600);
        EXPECT_FALSE(GmViewWorldMapIsFull(View()));
        LeaveGame();
        Tick();
        m_map = 0;
    }
}

}  // namespace

}  // namespace GmMapWorldTest_cpp
