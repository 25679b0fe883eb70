// The compass canvas: pings (at most eight, three pulses, agent pings that follow their
// agent), flag icons on the rim, and drawings: knots every 25 ms sent every 250 ms in
// messages of at most 16, remote drawings retraced at the sender's pace and capped, and
// every point fading over five seconds; time from the canvas's own clock.
#include "../../GmHudTest.h"
#include "../Hero/GmCommanderTest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Char/CharMsg.h"
#include "Char/Cli/ChCliChat.h"
#include "Engine/Frame/FrFrame.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Compass/CompassCanvas.h"
#include "Ui/Game/Compass/CompassInt.h"
#include "Ui/Game/Compass/CompassMarker.h"
#include "Ui/Game/GmView.h"

namespace CompassCanvasTest_cpp {

namespace {

uint32_t s_canvasNow = 1000;
uint32_t CanvasNow() {
    return s_canvasNow;
}

constexpr uint32_t kCanvasAgent = 35310;

bool CanvasNear(Coord2f a, Coord2f b, float eps = 0.05f) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps;
}

// The agent views the canvas asks about: the own character and one more agent.
bool s_canvasAgentAlive = true;
Coord2f s_canvasAgentAt{};
const CompassOps kCanvasOps = {
    .viewAgent = [] { return GM_HUD_TEST_OWN; },
    .viewMarker = []() -> uint32_t { return 0; },
    .agentValid = [](uint32_t agent) { return agent == GM_HUD_TEST_OWN || (agent == kCanvasAgent && s_canvasAgentAlive); },
    .enumAgents = [](uint32_t, std::vector<uint32_t>*) {},
    .target = []() -> uint32_t { return 0; },
    .nameColor = [](uint32_t) { return 0xFFFFFFFFu; },
    .agentPoint = [](uint32_t agent) { return agent == kCanvasAgent ? s_canvasAgentAt : Coord2f{100, 100}; },
};

class CompassCanvasTest : public GmHudTest {
protected:
    void SetUp() override {
        s_canvasNow = 1000;
        s_canvasAgentAlive = true;
        CompassCanvasSetClock(CanvasNow);
        CompassSetOps(&kCanvasOps);
        GmHudTest::SetUp();
        PrefStoreFlag(PREF_FLAG_COMPASS_LOCK, 1, false);
        FrameSetSize(Compass(), {200, 220});
        Tick();
        Sent();
    }
    void TearDown() override {
        PrefStoreFlag(PREF_FLAG_COMPASS_LOCK, 0, false);
        GmHudTest::TearDown();
        CompassSetOps(nullptr);
        CompassCanvasSetClock(nullptr);
    }
    FrameId Compass() const { return ViewChild(GM_VIEW_CHILD_COMPASS); }
    CompassCanvas* Canvas() const {
        CompassState state{};
        CompassGetState(Compass(), &state);
        return state.canvas;
    }
    // The canvas clock moves on by ms and the compass ticks.
    void Advance(uint32_t ms) {
        s_canvasNow += ms;
        float seconds = static_cast<float>(ms) / 1000;
        FrMsgSend(FrameFromId(Compass()), FRAME_MSG_PREPARE, &seconds, nullptr);
    }
    const CompassCanvasView& View() const { return CompassCanvasGetView(Canvas()); }
    void Mouse(uint32_t msgId, Coord2f at) {
        FrameMouseMsg mouse{0, 0, at.x, at.y, 1, 0, 0};
        FrMsgSend(FrameFromId(Compass()), msgId, &mouse, nullptr);
    }
    // The compass-disc distance of a frame point from the disc's centre, in sides.
    static float Radius(Coord2f at) { return std::hypot(at.x - 100, at.y - 120) / 200; }
    // The knots of the drawing requests sent (43: id, count, then the knot words).
    std::vector<std::vector<uint32_t>> Drawings() {
        std::vector<std::vector<uint32_t>> out;
        for (const std::vector<uint32_t>& record : Sent())
            if (!record.empty() && record[0] == 43)
                out.push_back(record);
        return out;
    }
};

}  // namespace

TEST_F(CompassCanvasTest, PingsPulseThreeTimesFollowTheirAgentAndAtMostEightLive) {
    // Nine within three seconds show eight.
    for (int i = 0; i < 9; ++i)
        CompassCanvasAddPing(Canvas(), {100.0f + 100 * i, 100}, COMPASS_PING_RED);
    Advance(10);
    EXPECT_EQ(View().pings.size(), COMPASS_MAX_PINGS);
    Advance(3000);
    EXPECT_TRUE(View().pings.empty());

    // One ping's life: the ring grows to the full disc in the first second, to 0.4 of it in
    // the second and third, fading as it grows; the icon fades only in the third second.
    CompassCanvasAddPing(Canvas(), {100 + 6000, 100}, COMPASS_PING_RED);
    struct Phase {
        uint32_t at;  // ms after the ping
        float radius;
        uint32_t ringAlpha, iconAlpha;
    };
    uint32_t age = 0;
    for (const Phase& p : {Phase{500, 0.5f, 191, 255}, Phase{1500, 0.2f, 191, 255}, Phase{2500, 0.2f, 191, 191},
                           Phase{2900, 0.36f, 48, 48}}) {
        Advance(p.at - age);
        age = p.at;
        ASSERT_EQ(View().pings.size(), 1u) << p.at;
        const CompassPingView& v = View().pings[0];
        EXPECT_NEAR(v.ringRadius, p.radius, 0.002f) << p.at;
        EXPECT_NEAR(v.ringAlpha, p.ringAlpha, 1.0) << p.at;
        EXPECT_NEAR(v.iconAlpha, p.iconAlpha, 1.0) << p.at;
        // 6000 units away: on the circle of 0.375.
        EXPECT_NEAR(Radius(v.iconAt), COMPASS_PING_RADIUS, 0.001f);
    }
    Advance(200);
    EXPECT_TRUE(View().pings.empty());

    // An agent ping follows its agent and goes with it before its three seconds.
    s_canvasAgentAt = {600, 100};
    CompassCanvasAddAgentPing(Canvas(), 0);
    CompassCanvasAddAgentPing(Canvas(), kCanvasAgent);
    Advance(100);
    ASSERT_EQ(View().pings.size(), 1u);
    EXPECT_TRUE(CanvasNear(View().pings[0].world, {600, 100}));
    s_canvasAgentAt = {100, 1100};
    Advance(100);
    EXPECT_TRUE(CanvasNear(View().pings[0].iconAt, {100, 120 + 1000 * COMPASS_SCALE * 200}));
    s_canvasAgentAlive = false;
    Advance(100);
    EXPECT_TRUE(View().pings.empty());
}

TEST_F(CompassCanvasTest, PingsSoundOnlyWhileTheCompassIsShown) {
    CompassCanvasAddPing(Canvas(), {100, 100}, COMPASS_PING_RED);
    FrameShow(Compass(), 0);
    CompassCanvasAddPing(Canvas(), {200, 100}, COMPASS_PING_RED);
    FrameShow(Compass(), 1);
    Advance(10);
    ASSERT_EQ(View().pings.size(), 2u);
    EXPECT_TRUE(View().pings[0].sound);
    EXPECT_FALSE(View().pings[1].sound);
}

TEST_F(CompassCanvasTest, AClickPingsAndSendsOneKnotWhichTheReceiverTurnsIntoAPing) {
    const Coord2f at{140, 150};
    const Coord2f world = CompassToWorld(at, {0, 20, 200, 220}, {0, 1}, {100, 100});
    Mouse(FRAME_MSG_MOUSE_DOWN, at);
    Mouse(FRAME_MSG_MOUSE_UP, at);
    Advance(10);
    ASSERT_EQ(View().pings.size(), 1u);
    EXPECT_TRUE(CanvasNear(View().pings[0].world, world, 0.5f));
    EXPECT_TRUE(View().drawings.empty()) << "the click's drawing is freed";
    Advance(250);
    const auto sent = Drawings();
    ASSERT_EQ(sent.size(), 1u);
    const int16_t kx = static_cast<int16_t>(std::lround(world.x / 96)), ky = static_cast<int16_t>(std::lround(world.y / 96));
    ASSERT_GE(sent[0].size(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(sent[0].begin(), sent[0].begin() + 4),
              (std::vector<uint32_t>{43, 7, 1, static_cast<uint32_t>(static_cast<uint16_t>(ky)) << 16 |
                                                   static_cast<uint16_t>(kx)}));
    // The party member's client: a one-knot drawing is a red ping at the knot.
    const int32_t knot[2] = {kx, ky};
    CharCliPostCompassDrawing(9, 3, 1, knot);
    Advance(10);
    ASSERT_EQ(View().pings.size(), 2u);
    EXPECT_TRUE(CanvasNear(View().pings[1].world, {kx * 96.0f, ky * 96.0f}));
    EXPECT_TRUE(View().drawings.empty());
}

TEST_F(CompassCanvasTest, ADragSendsKnotsEvery25msInBatchesOfAtMost16) {
    Mouse(FRAME_MSG_MOUSE_DOWN, {100, 120});
    // 60 moves, 30 ms apart: a knot each; the sends every 250 ms carry what came since.
    size_t knots = 0, messages = 0;
    for (int i = 1; i <= 60; ++i) {
        s_canvasNow += 30;
        Mouse(FRAME_MSG_MOUSE_MOVE, {100 + static_cast<float>(i % 20), 120 + static_cast<float>(i / 20)});
        Advance(0);
        if (i == 40) {
            // Drawing slower than a knot per 25 ms is the same: moves within 25 ms add none.
            Mouse(FRAME_MSG_MOUSE_MOVE, {90, 110});
        }
        for (const auto& m : Drawings()) {
            EXPECT_LE(m[2], CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT);
            EXPECT_EQ(m[1], 7u) << "the first local drawing";
            knots += m[2];
            ++messages;
        }
    }
    Mouse(FRAME_MSG_MOUSE_UP, {95, 115});
    Advance(300);
    for (const auto& m : Drawings()) {
        knots += m[2];
        ++messages;
    }
    EXPECT_EQ(knots, 62u) << "the first point, one a move, the end";
    EXPECT_GE(messages, 7u);
    ASSERT_EQ(View().drawings.size(), 1u);
    EXPECT_EQ(View().drawings[0].world.size(), 62u);

    // A long backlog (the sends stalled) still leaves in messages of at most 16.
    Mouse(FRAME_MSG_MOUSE_DOWN, {100, 120});
    for (int i = 1; i <= 40; ++i) {
        s_canvasNow += 30;
        Mouse(FRAME_MSG_MOUSE_MOVE, {100 + static_cast<float>(i), 120});
    }
    Mouse(FRAME_MSG_MOUSE_UP, {141, 120});
    Advance(250);
    std::vector<uint32_t> counts;
    for (const auto& m : Drawings())
        counts.push_back(m[2]);
    EXPECT_EQ(counts, (std::vector<uint32_t>{16, 16, 10}));
}

TEST_F(CompassCanvasTest, RemoteKnotsRetraceAt25msPerKnotAndEveryPointFadesOverFiveSeconds) {
    // 40 knots in four messages of ten.
    std::vector<int32_t> knots;
    for (int i = 0; i < 40; ++i) {
        knots.push_back(i);
        knots.push_back(2);
    }
    for (int m = 0; m < 4; ++m) {
        CharCliPostCompassDrawing(9, 5, 10, knots.data() + 20 * m);
        s_canvasNow += 250;
    }
    s_canvasNow -= 1000;
    Advance(0);
    ASSERT_EQ(View().drawings.size(), 1u);
    EXPECT_EQ(View().drawings[0].world.size(), 40u);
    // Knot i of each message shows 25 ms x (i + 1) after its message.
    Advance(25 * 3 + 12);  // 87 ms: knots 0..2 revealed, knot 3 half way
    const std::vector<float>& in = View().intensities;
    ASSERT_EQ(in.size(), 40u);
    EXPECT_GT(in[2], 0.99f);
    EXPECT_NEAR(in[3], 1 - 13.0f / 25, 0.01f);
    EXPECT_EQ(in[4], 0.0f);

    // A point's intensity: 0.75 at 2.5 s, and it is gone at 5 s.
    CompassCanvasSetPreview(Canvas(), 0, nullptr);
    const Coord2f stroke[3] = {{100, 100}, {500, 100}, {500, 500}};
    CompassCanvasSetPreview(Canvas(), 3, stroke);
    Advance(2500 - 87);
    Advance(87);
    const auto preview = [&] {
        for (const CompassDrawingView& d : View().drawings)
            if (d.player == COMPASS_PREVIEW_PLAYER)
                return d;
        return CompassDrawingView{};
    };
    ASSERT_EQ(preview().age.size(), 3u);
    EXPECT_NEAR(preview().age[0], 2.5f, 0.01f);
    EXPECT_NEAR(View().intensities.back(), 0.75f, 0.01f);
    Advance(2501);
    EXPECT_TRUE(preview().age.empty());
    EXPECT_EQ(View().vertices, 0u);
}

TEST_F(CompassCanvasTest, TheNinthLocalDrawingGetsId8AndRemoteDrawingsAreCapped) {
    std::vector<uint32_t> ids;
    for (int d = 0; d < 9; ++d) {
        Mouse(FRAME_MSG_MOUSE_DOWN, {100, 120});
        s_canvasNow += 30;
        Mouse(FRAME_MSG_MOUSE_MOVE, {110, 130});
        Mouse(FRAME_MSG_MOUSE_UP, {120, 130});
        ids.push_back(View().localId);
        Advance(260);  // sent: the next may begin
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{7, 6, 5, 4, 3, 2, 1, 0, 8}));
    // The ribbons: each drawing of three points is 9 vertex pairs and 8 quads.
    EXPECT_EQ(View().vertices, 9u * 18);
    EXPECT_EQ(View().indices, 9u * 48);

    // Knots under the own key (0) are no sender's: the own drawing 8 stays as it is.
    const auto own8 = [&] {
        for (const CompassDrawingView& d : View().drawings)
            if (d.player == 0 && d.id == 8)
                return d.world.size();
        return size_t{0};
    };
    const size_t points = own8();
    const int32_t far[4] = {100, 100, 200, 200};
    CharCliPostCompassDrawing(0, 8, 2, far);
    Advance(0);
    EXPECT_EQ(own8(), points);

    // A ninth live drawing of one player is dropped with one log line.
    CLogCapture log;
    const int32_t two[4] = {1, 1, 2, 2};
    for (uint32_t id = 0; id < 10; ++id)
        CharCliPostCompassDrawing(44, id, 2, two);
    Advance(0);
    uint32_t ofPlayer = 0;
    for (const CompassDrawingView& d : View().drawings)
        ofPlayer += d.player == 44 ? 1 : 0;
    EXPECT_EQ(ofPlayer, COMPASS_REMOTE_DRAWINGS_PER_PLAYER);
    uint32_t lines = 0;
    for (const std::string& line : log.Take(2))
        lines += line.find("CompassCanvasAddKnots") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1u);
}

namespace {

uint32_t CanvasBits(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return bits;
}

}  // namespace

TEST_F(CompassCanvasTest, FlagIconsSitOnTheRimAndHeroesBeyondTheThirdShareHero1sIcon) {
    constexpr uint32_t hero = 35320;  // hero h is agent hero + h
    for (uint32_t h = 1; h <= 5; ++h)
        Serve(GmCommanderHeroRecords(h, hero + h));
    // A marker 2000 units north of the own character.
    Serve("words 140 35321 " + std::to_string(CanvasBits(100)) + " " + std::to_string(CanvasBits(2100)) + " 0 0 " +
          std::to_string(COMPASS_MARKER_FLAG_ALWAYS | COMPASS_MARKER_FLAG_SHOWN) + " 50465");
    Advance(10);
    const auto flagTo = [&](uint32_t h, float x, float y) {
        const std::string at = std::to_string(CanvasBits(x)) + " " + std::to_string(CanvasBits(y)) + " 0";
        Serve(h ? "words 101 " + std::to_string(hero + h) + " " + at : "words 102 " + at);
        Advance(10);
        return View().flags[h];
    };
    struct Case {
        const char* what;
        uint32_t flag;
        Coord2f to;
        uint32_t image;
        float radius;  // in sides from the disc's centre
    };
    const Case cases[] = {
        {"the party flag on the marker", 0, {120, 2080}, 0 + 4, 2000 * COMPASS_SCALE},
        {"hero 5, 6000 units east: hero 1's icon on the rim", 5, {6100, 100}, 1, COMPASS_RADIUS},
        {"moved onto the marker it keeps its icon", 5, {100, 2100}, 1, 2000 * COMPASS_SCALE},
        {"hero 2 far south-west", 2, {-9000, -9000}, 2, COMPASS_RADIUS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewCalls();
        const CompassFlagView f = flagTo(c.flag, c.to.x, c.to.y);
        const std::vector<std::string> calls = ViewCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "sound 0xc522 0x0"), 1) << "the flag's sound";
        EXPECT_TRUE(f.shown);
        EXPECT_EQ(f.image, c.image);
        EXPECT_NEAR(Radius(f.at), c.radius, 0.002f);
    }
    // A flag sent nowhere goes, and its icon with it.
    EXPECT_FALSE(flagTo(5, INFINITY, INFINITY).shown);
    EXPECT_TRUE(View().flags[2].shown);
}

}  // namespace CompassCanvasTest_cpp
