// Walking input: the key actions and their double taps, the turn ramp, the mouse walk, the
// resend rules of the movement requests, all on a clock that wraps during the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Support/Fatal.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmWalk.h"

namespace GmWalkTest_cpp {

namespace {

constexpr uint32_t kPlayer = 5, kAgent = 9;
// A few ticks before the millisecond clock wraps.
constexpr uint32_t kNearWrap = 0xFFFFFF00u;

struct GmWalkWorld {
    uint32_t now = kNearWrap;
    AgentPoint position{1000.0f, 1000.0f, 0, 0};
    float velocity[3] = {};
    float facing[2] = {1.0f, 0.0f};
    Coord3f view{1.0f, 0.0f, 0.0f};
    bool hit = true;
    AgentPoint hitPoint{1400.0f, 1000.0f, 2, 0};
    std::set<uint32_t> held;
    bool turnLocked = false;
    std::vector<std::string> calls;
};
GmWalkWorld* s_world;

std::string Fmt(const char* format, double a = 0, double b = 0, double c = 0, double d = 0, double e = 0,
                double f = 0) {
    char line[160];
    std::snprintf(line, sizeof line, format, a, b, c, d, e, f);
    return line;
}

const GmWalkOps kGmWalkFakeOps = {
    .timeMs = [] { return s_world->now; },
    .playerAgent = [](uint32_t player) { return player == kPlayer ? kAgent : 0u; },
    .agentHasView = [](uint32_t agent) { return agent == kAgent; },
    .agentPosition = [](uint32_t, AgentPoint* out) { *out = s_world->position; },
    .agentVelocity = [](uint32_t, float out[3]) {
        for (int i = 0; i < 3; ++i)
            out[i] = s_world->velocity[i];
    },
    .charGetFacing = [](float out[2]) {
        out[0] = s_world->facing[0];
        out[1] = s_world->facing[1];
    },
    .charSetFacing = [](const float d[2]) {
        s_world->facing[0] = d[0];
        s_world->facing[1] = d[1];
        s_world->calls.push_back(Fmt("face %.3f %.3f", d[0], d[1]));
    },
    .charTurnLocked = [] { return s_world->turnLocked; },
    .charMoveDirection = [](const float d[2], float length, int32_t forward, int32_t strafe, bool remember) {
        s_world->calls.push_back(Fmt("move %.3f %.3f %.0f %.0f %.0f %.0f", d[0], d[1], length, forward, strafe,
                                     remember));
    },
    .charWalkToPoint = [](const AgentPoint& p) { s_world->calls.push_back(Fmt("walk to %.0f %.0f %.0f", p.x, p.y, p.plane)); },
    .charMoveToPoint = [](const AgentPoint& p) { s_world->calls.push_back(Fmt("move to %.0f %.0f", p.x, p.y)); },
    .charSetTurnRate = [](float rate) { s_world->calls.push_back(Fmt("turn %.3f", rate)); },
    .charStopMoving = [] { s_world->calls.push_back("stop"); },
    .camViewVector = [](Coord3f* out) { *out = s_world->view; },
    .camSetRequest = [](uint32_t request, uint32_t on) { s_world->calls.push_back(Fmt("cam %.0f %.0f", request, on)); },
    .camFreeLook = [] { return false; },
    .camMarkKeyTurn = [] { s_world->calls.push_back("mark key turn"); },
    .camStickDirection = [](const Coord2f&) {},
    .pickGround = [](const Coord2f&, AgentPoint* out) {
        *out = s_world->hitPoint;
        return s_world->hit;
    },
    .insideMap = [](const AgentPoint&) { return true; },
    .showTargetCursor = [](const AgentPoint& p) { s_world->calls.push_back(Fmt("cursor %.0f %.0f", p.x, p.y)); },
    .setAimDirection = [](const float*) {},
    .keyActionHeld = [](uint32_t action) { return s_world->held.count(action) != 0; },
    .autorunCancel = [] { return 0.5f; },
};

class GmWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_world = &world;
        GmWalkSetOps(&kGmWalkFakeOps);
        GmWalkShutdown();
        GmWalkSetDoubleTap(false);
        GmWalkSetPlayer(kPlayer);
        world.calls.clear();
    }
    void TearDown() override {
        GmWalkShutdown();
        GmWalkSetOps(nullptr);
        s_world = nullptr;
    }
    void Down(uint32_t action) {
        bool handled = false;
        GmWalkKeyDown(action, &handled);
        EXPECT_TRUE(handled) << action;
        world.held.insert(action);
    }
    void Up(uint32_t action) {
        bool handled = false;
        world.held.erase(action);
        GmWalkKeyUp(action, &handled);
        EXPECT_TRUE(handled) << action;
    }
    // Advances the clock and runs one tick of the elapsed time.
    void Tick(uint32_t ms) {
        world.now += ms;
        GmWalkUpdate(static_cast<float>(ms) / 1000.0f);
    }
    // The calls since the last look that start with a prefix.
    std::vector<std::string> Calls(const std::string& prefix = "") {
        std::vector<std::string> out;
        for (const std::string& call : world.calls)
            if (call.rfind(prefix, 0) == 0)
                out.push_back(call);
        world.calls.clear();
        return out;
    }

    GmWalkWorld world;
};

using Strings = std::vector<std::string>;

TEST_F(GmWalkTest, BackBeatsForwardAndForwardReturnsOnlyWhileItsKeyIsHeld) {
    struct Case {
        bool forwardStillHeld;
        uint32_t forwardAfter;
    } cases[] = {{true, 1}, {false, 0}};
    for (const Case& c : cases) {
        Down(GMWALK_KEY_FORWARD);
        Down(GMWALK_KEY_BACKWARD);
        EXPECT_EQ(GmWalkGetStatus().forward, 0u);
        EXPECT_EQ(GmWalkGetStatus().backward, 1u);
        if (!c.forwardStillHeld)
            world.held.erase(GMWALK_KEY_FORWARD);
        Up(GMWALK_KEY_BACKWARD);
        EXPECT_EQ(GmWalkGetStatus().backward, 0u);
        EXPECT_EQ(GmWalkGetStatus().forward, c.forwardAfter) << c.forwardStillHeld;
        world.held.clear();
        GmWalkReset();
    }
    // Strafe and turn keys follow the same rule; an unknown action is not handled.
    Down(GMWALK_KEY_STRAFE_LEFT);
    Down(GMWALK_KEY_STRAFE_RIGHT);
    Up(GMWALK_KEY_STRAFE_RIGHT);
    EXPECT_EQ(GmWalkGetStatus().strafeLeft, 1u);
    bool handled = false;
    GmWalkKeyDown(150, &handled);
    EXPECT_FALSE(handled);
}

TEST_F(GmWalkTest, DoubleTapsWithinTwoTenthsAutorunOrTurnAboutAcrossTheClockWrap) {
    struct Case {
        uint32_t action;
        uint32_t gapMs;
        bool gestures;
        uint32_t autorun, aboutFace;
    } cases[] = {
        {GMWALK_KEY_FORWARD, 150, true, 1, 0},   {GMWALK_KEY_FORWARD, 199, true, 1, 0},
        {GMWALK_KEY_FORWARD, 200, true, 0, 0},   {GMWALK_KEY_FORWARD, 150, false, 0, 0},
        {GMWALK_KEY_BACKWARD, 150, true, 0, 1},  {GMWALK_KEY_BACKWARD, 250, true, 0, 0},
    };
    for (const Case& c : cases) {
        world.now = kNearWrap + 0xC0;  // the second press falls after the wrap
        GmWalkReset();
        GmWalkSetDoubleTap(c.gestures);
        Down(c.action);
        Up(c.action);
        world.now += c.gapMs;
        Down(c.action);
        const GmWalkStatus status = GmWalkGetStatus();
        EXPECT_EQ(status.autorun, c.autorun) << c.action << " " << c.gapMs << " " << c.gestures;
        EXPECT_EQ(status.aboutFacePending, c.aboutFace) << c.action << " " << c.gapMs;
        if (c.autorun) {
            EXPECT_EQ(status.forward, 0u);
        }
        Up(c.action);
    }
}

TEST_F(GmWalkTest, AnAboutFaceWalksTowardTheCameraAndNotWhileAButtonIsHeld) {
    world.view = {0.0f, 1.0f, 0.0f};
    GmWalkSetButtons(0x4, true);
    Down(GMWALK_KEY_ABOUT_FACE);
    EXPECT_EQ(GmWalkGetStatus().aboutFacePending, 0u);
    GmWalkSetButtons(0, true);
    Down(GMWALK_KEY_ABOUT_FACE);
    Tick(16);
    EXPECT_EQ(Calls(), (Strings{"move -0.000 -1.000 2 1 0 1", "face -0.000 -1.000", "cam 4 1"}));
    // The key-walk camera stays half a second, then drops.
    Tick(400);
    Tick(100);
    EXPECT_EQ(Calls("cam"), (Strings{"cam 4 0"}));
}

TEST_F(GmWalkTest, TurningInPlaceRunsFullSpeedAndWhileWalkingRampsOverTheFirstSecond) {
    // In place: the full rate at once.
    Down(GMWALK_KEY_TURN_LEFT);
    Tick(250);
    EXPECT_EQ(Calls("turn"), (Strings{"turn 1.000"}));
    EXPECT_NEAR(std::atan2(world.facing[1], world.facing[0]), 0.25f * GMWALK_TURN_SPEED, 1e-4f);
    Up(GMWALK_KEY_TURN_LEFT);
    Tick(16);
    Calls();
    // Walking: 0.425 below 0.5 s held, 0.565 below 0.75 s, 0.752 below 1 s, then 1.
    Down(GMWALK_KEY_FORWARD);
    Tick(16);
    Down(GMWALK_KEY_TURN_LEFT);
    Calls();
    const float expected[] = {0.425f, 0.425f, 0.565f, 0.752f, 1.0f, 1.0f};
    for (float scale : expected) {
        const float before = std::atan2(world.facing[1], world.facing[0]);
        Tick(250);
        const float after = std::atan2(world.facing[1], world.facing[0]);
        EXPECT_NEAR(after - before, scale * 0.25f * GMWALK_TURN_SPEED, 1e-4f) << scale;
    }
    EXPECT_EQ(Calls("turn"), (Strings{"turn 0.425", "turn 0.565", "turn 0.752", "turn 1.000"}));
    // The turn keys do nothing while the agent moves on its own and no axis is held.
    Up(GMWALK_KEY_FORWARD);
    Up(GMWALK_KEY_TURN_LEFT);
    Tick(16);
    world.velocity[0] = 5.0f;
    Down(GMWALK_KEY_TURN_RIGHT);
    Calls();
    Tick(16);
    EXPECT_EQ(Calls("turn"), Strings{});
}

TEST_F(GmWalkTest, HoldingThePrimaryButtonForThreeQuartersOfASecondWalksTowardTheCursor) {
    GmWalkMouseDown({0.2f, 0.1f});
    EXPECT_EQ(Calls(), (Strings{"cursor 1400 1000", "walk to 1400 1000 2"}));
    Tick(700);
    EXPECT_EQ(Calls("cam 6"), Strings{});
    Tick(50);
    EXPECT_EQ(Calls(), (Strings{"move 1.000 0.000 768 1 0 1", "cam 6 1"}));
    EXPECT_EQ(GmWalkGetStatus().mouseWalk, 1u);
    // Re-aimed every 100 ms toward where the cursor now points.
    world.hitPoint = {1000.0f, 1400.0f, 2, 0};
    Tick(60);
    EXPECT_EQ(Calls("move"), Strings{});
    Tick(40);
    EXPECT_EQ(Calls("move"), (Strings{"move 0.000 1.000 768 1 0 1"}));
    // Another button ends it: the character faces the camera and stops.
    GmWalkSetButtons(0x4, true);
    EXPECT_EQ(Calls(), (Strings{"face 1.000 0.000", "cam 6 0", "stop"}));
    EXPECT_EQ(GmWalkGetStatus().mouseWalk, 0u);
}

TEST_F(GmWalkTest, BothButtonsWalkForwardAndTurnKeysStrafeWhileTheTurnButtonIsHeld) {
    GmWalkMouseDownNoWalk();
    GmWalkSetButtons(0x4, true);
    Down(GMWALK_KEY_TURN_LEFT);
    Tick(16);
    // Forward (facing +x) with a strafe to the left: normalise(2 * forward + left side).
    const float n = std::sqrt(5.0f);
    EXPECT_EQ(Calls("move"), (Strings{Fmt("move %.3f %.3f 768 1 -1 1", 2.0f / n, 1.0f / n)}));
    EXPECT_EQ(Calls("turn"), Strings{});
}

TEST_F(GmWalkTest, ADriftingDirectionIsResentByItsSizeAndAgeAcrossTheClockWrap) {
    struct Case {
        float angle;     // how far the facing turned since the last remembered send
        uint32_t ms;     // how long after it the tick runs
        const char* sent;  // "" none, "0" unremembered, "1" remembered
    } cases[] = {
        {0.1f, 40, ""},    // under 50 ms nothing goes
        {0.1f, 60, "0"},   // small drift: resent without remembering
        {0.1f, 499, "0"},  // still small for the 250..499 ms rule (0.268)
        {0.1f, 500, "1"},  // from 500 ms 0.0003 is enough
        {0.6f, 250, "1"},  // a drift of 0.349 from 250 ms
        {0.5f, 250, "0"},  // 0.245 is below 0.268
        {1.0f, 200, "0"},  // but not before 250 ms
        {0.005f, 600, ""}, // below 0.0003: nothing at all
    };
    for (const Case& c : cases) {
        world.now = kNearWrap + 0xA0;
        world.facing[0] = 1.0f;
        world.facing[1] = 0.0f;
        GmWalkShutdown();  // forgets the last goal too
        GmWalkSetPlayer(kPlayer);
        Down(GMWALK_KEY_FORWARD);
        Tick(16);
        ASSERT_EQ(Calls("move"), (Strings{"move 1.000 0.000 768 1 0 1"}));
        world.facing[0] = std::cos(c.angle);
        world.facing[1] = std::sin(c.angle);
        world.now += c.ms - 1;
        Tick(1);
        const std::vector<std::string> moves = Calls("move");
        const std::string expected = c.sent[0] ? Fmt("move %.3f %.3f 768 1 0 ", world.facing[0], world.facing[1]) + c.sent : "";
        EXPECT_EQ(moves.empty() ? "" : moves.back(), expected) << c.angle << " " << c.ms;
        EXPECT_LE(moves.size(), 1u);
        Up(GMWALK_KEY_FORWARD);
    }
}

TEST_F(GmWalkTest, ReleasingTheKeysStopsOnceAndAPointMoveSuspendsKeyWalking) {
    Down(GMWALK_KEY_FORWARD);
    Tick(16);
    Up(GMWALK_KEY_FORWARD);
    Tick(16);
    Tick(16);
    EXPECT_EQ(Calls("stop"), (Strings{"stop"}));
    // A point move ordered elsewhere: held keys send nothing until touched again.
    Down(GMWALK_KEY_FORWARD);
    GmWalkMoveToPoint({1200.0f, 900.0f, 1, 0});
    Calls();
    Tick(600);
    EXPECT_EQ(Calls("move"), Strings{});
    Down(GMWALK_KEY_FORWARD);
    Tick(16);
    EXPECT_EQ(Calls("move").size(), 1u);
    // Without a player nothing runs.
    GmWalkSetPlayer(0);
    EXPECT_EQ(Calls(), (Strings{"cam 4 0"}));
    Down(GMWALK_KEY_FORWARD);
    Tick(600);
    EXPECT_EQ(Calls(), Strings{});
}

}  // namespace

}  // namespace GmWalkTest_cpp
