// The map window in a game map: zoom and pan by the frame system's input, the follow of the
// viewed agent with its delays after a drag, the bounds, the inset variant and its callout,
// and the layers fed by the test game server's markers, explored map, hero flags and quests.
#include "GmHudTest.h"
#include "Game/Map/GmMapTestRows.h"

#include <bit>
#include <functional>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrNonclient.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Map/GmMapLayers.h"
#include "Ui/Game/Map/GmMapWindow.h"
#include "Ui/Game/Map/GmMapWorld.h"
#include "Ui/UiArt.h"

namespace GmMapWindowTest_cpp {

using namespace GmMapTest;

namespace {

constexpr uint32_t kMap = GM_HUD_TEST_MAP, kOwn = GM_HUD_TEST_OWN, kHeroAgent = 43;
// The map in game units, 100 x 80 map pixels placed at (200, 100) on world 1, whose bounds
// the test narrows to 1024 x 512; the window is 200 x 160 frame units.
constexpr float kMapRect[4] = {-4800, -3840, 4800, 3840};
constexpr uint32_t kArea[4] = {200, 100, 300, 180};
constexpr uint32_t kBounds[4] = {0, 0, 1024, 512};
constexpr Coord2f kWindowAt{300, 200}, kWindowSize{200, 160};
constexpr float kEps = 0.01f;

struct Views {
    uint32_t viewAgent = kOwn, viewMarker = 0;
    std::map<uint32_t, Coord2f> at;                                   // agent: game point
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> kinds;          // agent: kind, name colour
} s_views;

const CompassOps kViewOps = {
    .viewAgent = [] { return s_views.viewAgent; },
    .viewMarker = [] { return s_views.viewMarker; },
    .agentValid = [](uint32_t agent) { return s_views.at.count(agent) != 0; },
    .enumAgents =
        [](uint32_t mask, std::vector<uint32_t>* ids) {
            for (const auto& [agent, kind] : s_views.kinds)
                if (kind.first & mask)
                    ids->push_back(agent);
        },
    .target = [] { return 0u; },
    .nameColor = [](uint32_t agent) { return s_views.kinds.at(agent).second; },
    .agentPoint = [](uint32_t agent) { return s_views.at.at(agent); },
};

ConstWorldRec s_world;
const UiConstRows kRowsWithWorld = [] {
    UiConstRows rows = kRows;
    rows.world = [](uint32_t) { return static_cast<const ConstWorldRec*>(&s_world); };
    return rows;
}();
const ChCliMapOps kCharMapOps = {[](float rect[4]) { std::copy_n(kMapRect, 4, rect); }, nullptr};

std::string Bits(float v) {
    return std::to_string(std::bit_cast<uint32_t>(v));
}
// A map marker (140: id, position, plane, tint, flags, icon).
std::string Marker(uint32_t id, float x, float y, uint32_t flags = 0) {
    return "words 140 " + std::to_string(id) + " " + Bits(x) + " " + Bits(y) + " 0 0 " + std::to_string(flags) +
           " 50465";
}
std::string Point(uint32_t msg, float x, float y, const std::string& first = "") {
    return "words " + std::to_string(msg) + " " + first + Bits(x) + " " + Bits(y) + " 0";
}

bool Near(Coord2f a, Coord2f b, float eps = kEps) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps;
}

// A frame that keeps the observer picks it hears.
std::vector<GmMapObserveAgent> s_picks;
uintptr_t PickProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_OBSERVE_AGENT)
        s_picks.push_back(*static_cast<const GmMapObserveAgent*>(data));
    return FrameCallBaseProc(hdr, data, result);
}

class GmMapWindowTest : public GmHudTest {
protected:
    void SetUp() override {
        s_views = {};
        s_views.at[kOwn] = {100, 100};
        s_picks.clear();
        s_world = *UiConstRowsDefault()->world(1);
        std::copy_n(kBounds, 4, s_world.word + 8);
        uint32_t* w = m_rows.Map(kMap, 1);
        std::copy_n(kArea, 4, w + GM_MAP_WORD_GAME_RECT);
        std::copy_n(kMapRect, 4, m_rows->mapRect);
        UiConstRowsSet(&kRowsWithWorld);
        CompassSetOps(&kViewOps);
        ChCliSetMapOps(&kCharMapOps);
        GmHudTest::SetUp();
        GmContextGet()->worldMapZoom = 1.0f;
    }
    void TearDown() override {
        if (m_window)
            FrameDestroy(m_window);
        GmHudTest::TearDown();
        ChCliSetMapOps(nullptr);
        CompassSetOps(nullptr);
    }

    CGmMapWindow* Open(uint32_t styles = 0) {
        m_window = FrameCreate(View(), styles | FRAME_STYLE_POPUP, 8, MapWindowProc, nullptr, nullptr);
        FrameSetAnchors(m_window, kWindowAt, kWindowSize, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        FrameLayoutPass();
        return Window();
    }
    CGmMapWindow* Window() const { return GmMapWindowGet(m_window); }
    CGmMapCamera* Cam() const { return Window()->camera; }
    float Zoom() const { return Cam()->GetZoom(); }
    Coord2f Centre() const { return Cam()->m_centre.value; }
    Coord2f Target() const { return Cam()->m_centre.target; }
    template <class L>
    L* Layer() const {
        for (uint32_t i = 0; i < Window()->layers.Count(); ++i)
            if (auto* l = dynamic_cast<L*>(Window()->layers[i]))
                return l;
        return nullptr;
    }

    // The frame system's input at a normalised point of the window.
    static EvtMouseRecord At(Coord2f n, uint32_t button, uint32_t mask = 0, uint32_t modifiers = 0) {
        const Coord2f screen = FrameGetScreenSize();
        const float x = kWindowAt.x + (n.x + 1) / 2 * kWindowSize.x, y = kWindowAt.y + (n.y + 1) / 2 * kWindowSize.y;
        return EvtMouseRecord{button, 0, x / screen.x, y / screen.y, mask, modifiers};
    }
    static void Wheel(float amount) {
        EvtMouseRecord e = At({0, 0}, 0);
        e.button = std::bit_cast<uint32_t>(amount);
        FrMouseOnWheel(e);
    }
    static void Drag(uint32_t button, Coord2f from, Coord2f to, uint32_t modifiers = 0) {
        const uint32_t mask = 1u << button;
        FrMouseOnMove(At(from, EVT_BUTTON_MOVE));
        FrMouseOnButtonDown(At(from, button, mask, modifiers));
        FrMouseOnMove(At(to, EVT_BUTTON_MOVE, mask, modifiers));
    }
    static void Key(uint32_t key) {
        FrKeyOnKeyDown(key, 0, 0);
        FrKeyOnKeyUp(key, 0, 0);
    }
    static void Release(uint32_t button, Coord2f at) { FrMouseOnButtonUp(At(at, button, 0)); }
    // The gamepad's two-axis scroll as the frame system delivers it.
    void GamepadScroll(uint32_t msgId, float amount) {
        FrameMouseMsg msg{std::bit_cast<uint32_t>(amount), 0x2, 0, 0, 1, 0, 0};
        FrMsgSend(FrameFromId(m_window), msgId, &msg, nullptr);
    }
    // The frames' per-frame pass over seconds of 50 ms steps.
    void Step(float seconds = 0.05f) { FrMsgSend(FrameFromId(m_window), FRAME_MSG_PREPARE, &seconds, nullptr); }
    void Run(float seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 20)); ++i)
            Step();
    }
    // An observer's map of 1000 x 1000 map pixels, its own image (none in the archive).
    void Observe() {
        m_rows->observer = true;
        const float big[4] = {-48000, -48000, 48000, 48000};
        std::copy_n(big, 4, m_rows->mapRect);
        MoveOwn(0, 0);
    }
    // The normalised point of the window over a map point.
    Coord2f Normalized(Coord2f p) const {
        const float zoom = Zoom();
        return {(p.x - Centre().x) * 2 * zoom / kWindowSize.x, -(p.y - Centre().y) * 2 * zoom / kWindowSize.y};
    }
    void MoveOwn(float x, float y) { s_views.at[kOwn] = {x, y}; }
    // The game point (100, 100) and friends on the map.
    static Coord2f MapPoint(float x, float y) {
        return {kArea[0] + (x - kMapRect[0]) / 96, kArea[1] + (kMapRect[3] - y) / 96};
    }

    Rows m_rows;
    FrameId m_window = 0;
};

// ---- Input ----------------------------------------------------------------------------------

TEST_F(GmMapWindowTest, WheelKeysAndDragsZoomAndPan) {
    Open();
    ASSERT_TRUE(Window());
    EXPECT_TRUE(Near(Centre(), MapPoint(100, 100))) << "opens on the player";
    struct Step {
        const char* what;
        std::function<void(GmMapWindowTest*)> act;
        float zoom;
    };
    const Step steps[] = {
        {"a notch", [](GmMapWindowTest*) { Wheel(120); }, 1.5f},
        {"many notches stop at 3.5", [](GmMapWindowTest*) { Wheel(1200); }, 3.5f},
        {"key 314", [](GmMapWindowTest*) { Key(GM_MAP_KEY_ZOOM_OUT); }, 3.0f},
        {"key 313", [](GmMapWindowTest*) { Key(GM_MAP_KEY_ZOOM_IN); }, 3.5f},
        {"key 313 at the top", [](GmMapWindowTest*) { Key(GM_MAP_KEY_ZOOM_IN); }, 3.5f},
        {"back down stops at 1", [](GmMapWindowTest*) { Wheel(-2400); }, 1.0f},
        {"a middle drag of 0.4", [](GmMapWindowTest*) { Drag(1, {0, 0}, {0, 0.4f}); Release(1, {0, 0.4f}); }, 1.1f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act(this);
        EXPECT_NEAR(Zoom(), s.zoom, 1e-5f);
        EXPECT_NEAR(GmContextGet()->worldMapZoom, s.zoom, 1e-5f) << "kept in the game-UI context";
    }

    // A left drag keeps the map point under the cursor.
    const Coord2f from{-0.25f, 0.1f}, to{0.3f, -0.2f};
    const Coord2f under = Cam()->NormalizedToMap(from);
    Drag(0, from, to);
    EXPECT_TRUE(Window()->dragging);
    EXPECT_TRUE(Near(Cam()->NormalizedToMap(to), under));
    Release(0, to);
    EXPECT_FALSE(Window()->dragging);

    // The gamepad's scroll pans: y of 47 negated, x of 48.
    const Coord2f c = Centre();
    GamepadScroll(FRAME_MSG_MOUSE_WHEEL, 10);
    EXPECT_TRUE(Near(Centre(), {c.x, c.y - 10}));
    GamepadScroll(FRAME_MSG_MOUSE_HWHEEL, 7);
    EXPECT_TRUE(Near(Centre(), {c.x + 7, c.y - 10}));
    EXPECT_NEAR(Zoom(), 1.1f, 1e-5f);
}

// The shoulder buttons zoom while the map is the gamepad's target, and press their usual keys
// elsewhere.
TEST_F(GmMapWindowTest, TheGamepadsShoulderButtonsZoomOnlyWhileTheMapIsItsTarget) {
    constexpr uint32_t kOut = 7, kIn = 8, kUsualOut = 306, kUsualIn = 305;
    // The gamepad's keys go through the mouse module's input operations, as the frame ticks
    // connect them in the program.
    FrameGamepadEnable();
    FrGamepadSetInputOps(FrMouseGetGamepadOps());
    struct GamepadOff {
        ~GamepadOff() {
            FrameGamepadSetCursorArt(nullptr, {0, 0}, {0, 0}, 0);
            FrameSetGamepadEnabled(false);
            FrGamepadSetInputOps(nullptr);
        }
    } off;
    FrameGamepadKey buttons[GAMEPAD_BUTTON_COUNT] = {};
    buttons[kOut] = {kUsualOut, 0, 0};
    buttons[kIn] = {kUsualIn, 0, 0};
    const uint32_t axes[GAMEPAD_AXIS_COUNT] = {};
    FrameGamepadSetMapping(0, buttons, GAMEPAD_BUTTON_COUNT, axes, GAMEPAD_AXIS_COUNT);
    FrameGamepadSetCursorArt(UiArtName(8957), {32, 32}, {16, 16}, 14);
    FrameSetGamepadActive(1, 0);
    Open();
    GmContextGet()->worldMapZoom = 2;
    Cam()->SetZoom(2);
    auto press = [](uint32_t button) {
        FrGamepadOnButtonDown(0, button);
        FrGamepadOnButtonUp(0, button);
    };
    // Not the target yet: the buttons press their usual keys, which the map does not take.
    press(kOut);
    EXPECT_EQ(Zoom(), 2.0f);
    FrameGamepadAddCursorUser(m_window);  // the cursor snaps onto the map: its target
    struct Case {
        uint32_t button;
        float zoom;
    };
    const Case cases[] = {{kOut, 1.5f}, {kOut, 1.0f}, {kOut, 1.0f}, {kIn, 1.5f}, {kIn, 2.0f}};
    for (const Case& c : cases) {
        press(c.button);
        EXPECT_NEAR(Zoom(), c.zoom, 1e-5f) << c.button;
    }
    FrameGamepadRemoveCursorUser(m_window);
    press(kIn);
    EXPECT_NEAR(Zoom(), 2.0f, 1e-5f) << "the target left with the cursor";
}

TEST_F(GmMapWindowTest, APrivilegedControlShiftClickOnlyMovesTheCharacter) {
    Serve(Marker(1, 100, 100, 0x1));
    Open();
    const Coord2f p{0.2f, -0.25f};
    const Coord2f game = Cam()->MapToGame(Cam()->NormalizedToMap(p));
    Sent();
    // Without the privilege the click starts a drag.
    FrMouseOnButtonDown(At(p, 0, 1, 0x6));
    EXPECT_TRUE(Window()->dragging);
    EXPECT_TRUE(Sent().empty());
    Release(0, p);

    Serve("msg 365 2");
    Sent();
    FrMouseOnButtonDown(At(p, 0, 1, 0x6));
    Release(0, p);
    EXPECT_FALSE(Window()->dragging) << "no drag";
    const std::vector<std::vector<uint32_t>> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 4u);
    EXPECT_EQ(sent[0][0], 72u);
    EXPECT_NEAR(std::bit_cast<float>(sent[0][1]), game.x, 0.01f);
    EXPECT_NEAR(std::bit_cast<float>(sent[0][2]), game.y, 0.01f);
    EXPECT_EQ(sent[0][3], 0u);
    // Even on a marker: the layers never see it.
    const Coord2f onMarker = Normalized(MapPoint(100, 100));
    EXPECT_EQ(Layer<CGmMapMarkerLayer>()->HitTest(onMarker), 1u);
    FrMouseOnButtonDown(At(onMarker, 0, 1, 0x6));
    Release(0, onMarker);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{72}));
}

TEST_F(GmMapWindowTest, DropAndDragOverGiveGamePointsOnTheMapOnly) {
    Open();
    struct Case {
        Coord2f at;
        bool onMap;
    };
    // The window shows 200 x 160 map pixels around the player; the map is 100 x 80 of them.
    const Case cases[] = {{{0, 0}, true}, {{0.9f, 0}, false}, {{0, -0.9f}, false}};
    for (const Case& c : cases) {
        uint32_t accepted = 7;
        FrameDropMsg over{c.at.x, c.at.y, 0, nullptr, &accepted, 0, 0};
        FrMsgSend(FrameFromId(m_window), FRAME_MSG_DRAG_OVER, &over, nullptr);
        EXPECT_EQ(accepted, c.onMap ? 1u : 0u) << c.at.x << " " << c.at.y;
        const Coord2f game = Cam()->MapToGame(Cam()->NormalizedToMap(c.at));
        EXPECT_EQ(CGmMapCamera::InsideMap(game), c.onMap);
    }
}

// ---- Follow ----------------------------------------------------------------------------------

TEST_F(GmMapWindowTest, FollowsThePlayerButNotWithinASecondOfADrag) {
    Open();
    MoveOwn(400, 100);
    Step();
    EXPECT_TRUE(Near(Target(), MapPoint(400, 100)));
    EXPECT_FALSE(Near(Centre(), MapPoint(400, 100), 0.5f)) << "the spring glides";
    Run(6);
    EXPECT_TRUE(Near(Centre(), MapPoint(400, 100), 0.1f));

    // A drag during which the player moves: the map stays where the user left it for 1 s.
    Drag(0, {0, 0}, {0.5f, 0});
    MoveOwn(500, 100);
    Step();
    Release(0, {0.5f, 0});
    const Coord2f left = Target();
    MoveOwn(600, 100);
    Run(0.5f);
    EXPECT_TRUE(Near(Target(), left)) << "within the second";
    Run(0.6f);
    MoveOwn(700, 100);
    Step();
    EXPECT_TRUE(Near(Target(), MapPoint(700, 100))) << "the next movement after it";
    // Standing still: no re-centre after a pan.
    GamepadScroll(FRAME_MSG_MOUSE_HWHEEL, 20);
    const Coord2f panned = Target();
    Run(1);
    EXPECT_TRUE(Near(Target(), panned));
}

TEST_F(GmMapWindowTest, AnObserversMapWaitsSixSecondsThenKeepsTheAgentInTheMiddle) {
    Observe();
    Open();
    // An observer sees the area's own map at zoom 2.5: 80 x 64 map pixels, a margin of 8.
    EXPECT_EQ(Zoom(), GM_MAP_ZOOM_IMAGE);
    Drag(0, {0, 0}, {0.2f, 0});
    Step();
    Release(0, {0.2f, 0});
    const Coord2f left = Target();
    MoveOwn(96 * 200, 0);
    Run(5.5f);
    EXPECT_TRUE(Near(Target(), left)) << "six seconds after any drag";
    Run(0.6f);
    EXPECT_TRUE(Near(Target(), Cam()->GameToMap(96 * 200, 0)));
    Run(6);
    // Inside the middle 75 % nothing moves; beyond it the map re-centres.
    const Coord2f t = Target();
    MoveOwn(96 * 220, 0);
    Run(1);
    EXPECT_TRUE(Near(Target(), t));
    MoveOwn(96 * 235, 0);
    Step();
    EXPECT_TRUE(Near(Target(), Cam()->GameToMap(96 * 235, 0)));
}

TEST_F(GmMapWindowTest, TheVisibleAreaStaysInTheBoundsAndNarrowBoundsCentre) {
    Open();
    struct Case {
        Coord2f at;  // map pixels
        Coord2f centre;
    };
    // At zoom 1 the window sees 200 x 160 of the 1024 x 512 bounds.
    const Case cases[] = {{{-50, -50}, {100, 80}}, {{2000, 2000}, {924, 432}}, {{500, 300}, {500, 300}}};
    for (const Case& c : cases) {
        Cam()->SetCentre(c.at, true);
        EXPECT_TRUE(Near(Centre(), c.centre)) << c.at.x;
    }
    Wheel(240);  // zoom 2 sees 100 x 80
    Cam()->SetCentre({-50, -50}, true);
    EXPECT_TRUE(Near(Centre(), {50, 40}));
    FrameDestroy(m_window);
    m_window = 0;

    // An area off the world's bounds is its own bounds: narrower than the view, the centre is
    // its middle whatever the player does.
    std::copy_n(kBounds, 4, s_world.word + 8);
    const uint32_t off[4] = {2000, 2000, 2100, 2080};
    std::copy_n(off, 4, m_rows->maps[kMap].word + GM_MAP_WORD_GAME_RECT);
    GmContextGet()->worldMapZoom = 1;
    Open();
    EXPECT_TRUE(Near(Centre(), {2050, 2040}));
    MoveOwn(1000, 1000);
    Run(2);
    EXPECT_TRUE(Near(Centre(), {2050, 2040}));
}

// ---- Inset --------------------------------------------------------------------------------------

TEST_F(GmMapWindowTest, TheInsetStaysOnTheAreaAndPointsAtItsAnchor) {
    GmContextGet()->worldMapZoom = 3;
    Open(0x1300);
    EXPECT_FALSE(Cam()->IsFree());
    EXPECT_EQ(Zoom(), 1.0f);
    const Coord2f middle{250, 140};
    EXPECT_TRUE(Near(Centre(), middle));
    Cam()->SetCentre({600, 300}, true);
    EXPECT_TRUE(Near(Centre(), middle)) << "SetCentre ignores its point";
    Wheel(120);
    EXPECT_EQ(Zoom(), 1.0f);

    // The callout: a wedge toward the anchor on each side where it lies outside.
    struct Case {
        const char* what;
        Coord2f anchor;  // in the parent's units
        std::vector<uint16_t> indices;
    };
    FrameRect r;
    FrameGetOuterRect(m_window, &r);
    const Case cases[] = {
        {"inside", {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}, {}},
        {"left", {r.x0 - 50, (r.y0 + r.y1) / 2}, {0, 1, 3}},
        {"above", {(r.x0 + r.x1) / 2, r.y1 + 50}, {0, 2, 1}},
        {"both", {r.x1 + 50, r.y0 - 50}, {0, 2, 1, 0, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Coord2f inParent;
        FrameMapPoint(&inParent, 0, c.anchor, View());
        const float anchor[2] = {inParent.x, inParent.y};
        FrameSendMsg(m_window, GM_MAP_WINDOW_MSG_ANCHOR, const_cast<float*>(anchor), nullptr);
        FrameLayoutPass();
        FrContentUpdate(0);
        const Frame* frame = FrameFromId(m_window);
        const std::vector<HGrModel> models =
            FrContentGetLayerCount(frame) ? FrContentGetLayer(frame, 0) : std::vector<HGrModel>{};
        std::vector<uint16_t> indices;
        ASSERT_LE(models.size(), 1u);
        if (!models.empty())
            indices = GeosetIndices(Submodel(models[0])->geosetId);
        EXPECT_EQ(indices, c.indices);
    }
}

TEST(GmMapWindowTitle, NamesTheAreaWhenItHasAName) {
    EXPECT_EQ(UiTestCoded(GmMapWindowTitle(0)), "[699]");
    EXPECT_EQ(UiTestCoded(GmMapWindowTitle(4321)), "[55784|[699]|[4321]]");
}

// ---- Layers ----------------------------------------------------------------------------------

TEST_F(GmMapWindowTest, MarkersFillPagesOfSixteenAndHideInUnexploredGround) {
    Serve("msg 138 32 16 0");  // an explored grid of 32 x 16 cells, nothing explored yet
    Open();
    CGmMapMarkerLayer* markers = Layer<CGmMapMarkerLayer>();
    ASSERT_TRUE(markers);
    std::string steps;
    for (uint32_t m = 1; m <= 16; ++m)
        steps += Marker(m, 100 + 2000.0f * m, 100, 0x1) + ";";
    Serve(steps);
    Step();
    EXPECT_EQ(markers->Pages().Count(), 1u);
    EXPECT_EQ(markers->ModelBuilds(), 1u);
    Serve(Marker(17, 100, 100));
    Step();
    EXPECT_EQ(markers->Pages().Count(), 2u) << "the 17th opens page 2";
    EXPECT_EQ(markers->ModelBuilds(), 2u) << "with one rebuild";
    EXPECT_EQ(SubmodelCount(markers->PageModel()), 2u);

    // Marker 17 lies in unexplored ground: kept, transparent, not hit.
    const Coord2f on = Normalized(MapPoint(100, 100));
    auto alpha = [&] { return GeosetVertices<GmMapVertex6>(GeosetId(markers->Pages()[1].geoset))[0].colour >> 24; };
    EXPECT_EQ(alpha(), 0u);
    EXPECT_EQ(markers->HitTest(on), 0u);
    Serve("msg 139 7 4");  // the cell under it is explored
    Step();
    EXPECT_EQ(alpha(), 255u);
    EXPECT_EQ(markers->HitTest(on), 17u);
    EXPECT_EQ(markers->ModelBuilds(), 2u) << "a changed page only swaps its geometry";
    // A removed marker keeps its cell, transparent.
    Serve("words 141 17");
    Step();
    EXPECT_EQ(markers->HitTest(on), 0u);
    EXPECT_EQ(alpha(), 0u);
    Serve(Marker(18, 100, 100, 0x1));
    EXPECT_EQ(markers->Entries()[18].image, 17u) << "a new marker takes a new cell";
}

TEST_F(GmMapWindowTest, AMarkerTheMapCannotPlaceOrTheServerRemovedIsNotDrawn) {
    Serve(Marker(1, 100, 100, 0x1) + ";" + Marker(2, 1e30f, 100, 0x1));
    s_views.viewAgent = 0;
    s_views.viewMarker = 1;
    Open();
    CGmMapMarkerLayer* markers = Layer<CGmMapMarkerLayer>();
    Step();
    EXPECT_EQ(Submodel(markers->RingModel())->visible, 1u) << "the ring under the viewed marker";
    EXPECT_TRUE(Near(Centre(), MapPoint(100, 100)));
    // A marker at 1e30 is kept hidden; viewed, it moves neither the ring nor the focus.
    EXPECT_EQ(markers->Entries()[2].visible, 0u);
    s_views.viewMarker = 2;
    Step();
    EXPECT_EQ(Submodel(markers->RingModel())->visible, 0u);
    EXPECT_TRUE(Near(Cam()->GetFocusPoint(), MapPoint(100, 100)));
    // The viewed marker removed by the server: the ring is hidden.
    s_views.viewMarker = 1;
    Serve("words 141 1");
    Step();
    EXPECT_EQ(Submodel(markers->RingModel())->visible, 0u);
    EXPECT_EQ(markers->Entries()[1].visible, 0u);
}

TEST_F(GmMapWindowTest, MarkersShowWithoutExplorationOrOnTheAreaImage) {
    struct Case {
        const char* what;
        bool explorationData, image;
    };
    const Case cases[] = {{"no exploration", false, false}, {"area image", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.explorationData)
            Serve("msg 138 32 16 0");
        if (c.image) {
            m_rows->maps[kMap].word[GM_MAP_WORD_MINIMAP] = 0x12345;
            SetMap(kMap, 2, GM_MAP_FLAG_ALL_MARKERS);
            Serve("msg 365 0");
        }
        Serve(Marker(1, 100, 100));
        Open();
        EXPECT_EQ(Layer<CGmMapImageLayer>() != nullptr, c.image);
        if (c.image) {
            EXPECT_EQ(Zoom(), GM_MAP_ZOOM_IMAGE);
        }
        Step();
        EXPECT_EQ(Layer<CGmMapMarkerLayer>()->Entries()[1].visible, 1u);
        FrameDestroy(m_window);
        m_window = 0;
    }
}

TEST_F(GmMapWindowTest, HeroFlagsFollowTheirHeroesAndLightUpNearAMarker) {
    Serve("words 114 5 1;words 113 5 43 9 0");
    Serve(Marker(1, 100, 100, 0x1) + ";" + Point(102, 100 + 300, 100));
    Open();
    CGmMapHeroFlagLayer* flags = Layer<CGmMapHeroFlagLayer>();
    ASSERT_TRUE(flags);
    auto highlighted = [&](uint32_t k) {
        return GeosetVertices<GmMapVertex6>(Submodel(flags->GetFlag(k).model)->geosetId)[0].v == 0.5f;
    };
    EXPECT_TRUE(highlighted(0)) << "300 units from a visible marker";
    EXPECT_TRUE(std::isinf(flags->GetFlag(1).point.x)) << "the hero has no flag yet";

    Serve(Point(102, 100 + 500, 100) + ";" + Point(101, 100 + 100, 100 - 100, "43 "));
    EXPECT_FALSE(highlighted(0));
    EXPECT_TRUE(Near(flags->GetFlag(1).point, {200, 0}));
    EXPECT_TRUE(highlighted(1));
    EXPECT_TRUE(std::isinf(flags->GetFlag(2).point.x));
    // A hero move for an agent that is no active hero changes no flag.
    CharUiHeroPoint stray{99, {900, 900, 0, 0}};
    FrameBroadcast(UI_MSG_HERO_COMMAND_POINT, &stray, nullptr);
    EXPECT_TRUE(std::isinf(flags->GetFlag(2).point.x));
    EXPECT_TRUE(Near(flags->GetFlag(1).point, {200, 0}));
}

TEST_F(GmMapWindowTest, AnOutpostWindowHasNoHeroFlags) {
    Serve("words 114 5 1;words 113 5 43 9 0");
    m_rows->mapKind = MISSION_MAP_OUTPOST;
    Open();
    EXPECT_EQ(Layer<CGmMapHeroFlagLayer>(), nullptr);
    EXPECT_TRUE(Layer<CGmMapMarkerLayer>());
    EXPECT_EQ(Layer<CGmMapObserverLayer>(), nullptr);
}

TEST_F(GmMapWindowTest, TheQuestMarkerFollowsTheActiveQuest) {
    Open();
    CGmMapView& view = Layer<CGmMapWorldLayer>()->View();
    Serve("words 72 3 " + Bits(400) + " " + Bits(100) + " 0 11 0;" + Point(82, 400, 100, "3 ") + " 11");
    EXPECT_EQ(view.MarkerId(), 3);
    EXPECT_TRUE(Near(view.Marker(1).position, MapPoint(400, 100)));
    // Another quest's removal leaves it; its own clears it.
    uint32_t other = 4;
    FrameBroadcast(UI_MSG_QUEST_REMOVED, &other, nullptr);
    EXPECT_EQ(view.MarkerId(), 3);
    Serve("words 81 3");
    EXPECT_EQ(view.MarkerId(), -1);
}

TEST_F(GmMapWindowTest, AnObserversDotsPickAgentsAndTheMapDoesNotJumpAfterAPick) {
    Observe();
    // Each in one group: the first (dimmed) and the fourth (second shape).
    s_views.kinds[kOwn] = {0x00800000, 0xFF808080};
    s_views.at[50] = {96 * 10, 0};
    s_views.kinds[50] = {0x80, 0xFFFFFFFF};
    Open();
    const FrameId listener = FrameCreate(View(), 0, 0, PickProc, nullptr, nullptr);
    FrameRegisterBroadcast(listener, UI_MSG_OBSERVE_AGENT);
    CGmMapObserverLayer* dots = Layer<CGmMapObserverLayer>();
    ASSERT_TRUE(dots);
    Step();
    EXPECT_EQ(dots->Agents().Count(), 2u);
    const Coord2f at50 = Normalized(Cam()->GameToMap(96 * 10, 0));
    EXPECT_EQ(dots->HitTest(at50), 50u);
    FrMouseOnButtonDown(At(at50, 0, 1));
    Release(0, at50);
    EXPECT_FALSE(Window()->dragging);
    ASSERT_EQ(s_picks.size(), 1u);
    EXPECT_EQ(s_picks[0].mode, GM_MAP_OBSERVE_CLICK);
    EXPECT_EQ(s_picks[0].agent, 50u);

    // The view agent change that follows the pick does not re-centre; a later one does.
    const Coord2f before = Target();
    s_views.viewAgent = 50;
    FrameBroadcast(UI_MSG_VIEW_AGENT, nullptr, nullptr);
    EXPECT_TRUE(Near(Target(), before));
    s_views.viewAgent = kOwn;
    FrameBroadcast(UI_MSG_VIEW_AGENT, nullptr, nullptr);
    EXPECT_TRUE(Near(Target(), Cam()->GameToMap(0, 0)));
    FrameDestroy(listener);
}

TEST(GmMapImageTiles, ADxt1ImageIsCutIntoTilesWithoutDecoding) {
    // 300 x 200 texels: 75 x 50 blocks, each block's bytes its own index.
    const Coord2u dims{300, 200};
    std::vector<uint8_t> blocks(75 * 50 * 8);
    for (size_t b = 0; b < 75 * 50; ++b)
        std::fill_n(blocks.data() + 8 * b, 8, static_cast<uint8_t>(b % 251 + 1));
    uint32_t columns = 0, rows = 0;
    std::vector<uint8_t> tiles;
    GmMapCutDxt1Tiles(blocks.data(), dims, &columns, &rows, &tiles);
    EXPECT_EQ(columns, 2u);
    EXPECT_EQ(rows, 1u);
    ASSERT_EQ(tiles.size(), 2u * 64 * 64 * 8);
    auto block = [&](uint32_t tile, uint32_t bx, uint32_t by) {
        return tiles[(static_cast<size_t>(tile) * 64 * 64 + by * 64 + bx) * 8];
    };
    auto source = [&](uint32_t bx, uint32_t by) { return blocks[(by * 75 + bx) * 8]; };
    EXPECT_EQ(block(0, 0, 0), source(0, 0));
    EXPECT_EQ(block(0, 63, 49), source(63, 49));
    EXPECT_EQ(block(1, 0, 0), source(64, 0));
    EXPECT_EQ(block(1, 10, 49), source(74, 49));
    EXPECT_EQ(block(1, 11, 0), 0) << "beyond the image: transparent black";
    EXPECT_EQ(block(0, 0, 50), 0);
    EXPECT_EQ(block(1, 63, 63), 0);
}

}  // namespace

}  // namespace GmMapWindowTest_cpp
