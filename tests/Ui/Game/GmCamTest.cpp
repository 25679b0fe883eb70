/*
 * Drives the game camera against a fake world and checks the numbers it yields for placement,
 * smoothing, clearance, camera kinds, fading, shakes and mouse input. Some tests hand a local
 * GmCamState straight to the solve and its helpers. The others follow a character, run updates and
 * read the position, target and field of view that come back. The second group works on the
 * module's one shared state, so the fixture has to put it back before each test. Heights run
 * downward throughout: a more negative z is higher up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Base/Rtl/FourCC.h"
#include "Base/Rtl/Log.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Ui/Game/GmCam.h"
#include "fakes/FakeCamWorld.h"

namespace GmCamTest_cpp {

namespace {

constexpr float kDeg = GMCAM_PI / 180.0f;
constexpr uint32_t kAgent = 7;

// Fixture that pairs the camera module's global state with a fake world. Tests set the world's
// fields, call Tick and then read position, target and fov.
class GmCamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Forgets which lines were already logged, so that a test expecting a log line does not
        // depend on what ran before it.
        LogResetRepeatsForTest();
        // The fake goes in before the first camera call and comes out after the last one, in
        // TearDown, so the camera does not run without it.
        world = &FakeCamWorldInstall();
        GmCamReset();
        // A reset keeps the wanted view (a new map is seen the way the last one was): each
        // test starts from the state of a fresh process.
        *GmCamGetCamState() = GmCamState();
        GmCamSetFieldOfView(GMCAM_DEFAULT_FOV_DEGREES);
        // The mouse look test ends with the speed at its floor of 0.001, so a later test that
        // turns the camera needs the 1.0 back.
        GmCamSetRotationSpeed(1.0f);
    }
    void TearDown() override {
        GmCamReset();
        FakeCamWorldRemove();
    }

    // The player's character standing at p facing +x, followed and viewed.
    void Follow(const Coord3f& p = {1000.0f, 1000.0f, 0.0f}) {
        // Only the position is written here; the facing toward +x comes from the fake's defaults.
        world->agents[kAgent].position = p;
        // The followed and the viewed character are set separately: the first gives the camera its
        // target, the second is the one that fades when the camera comes close.
        world->viewAgent = kAgent;
        GmCamSetAgent(kAgent);
    }

    // Runs count updates of elapsed seconds each, so Tick(0.05f, 200) stands for ten seconds.
    // Tests use many small steps where the smoothing has to settle.
    void Tick(float elapsed, uint32_t count = 1) {
        for (uint32_t i = 0; i < count; ++i)
            GmCamUpdate(elapsed, &position, &target, &fov);
    }

    // Measures the result of the last Tick, so it means nothing before the first one.
    float ViewDistance() const {
        const Coord3f d = MathVec3Sub(position, target);
        return std::sqrt(MathVec3Dot(d, d));
    }

    FakeCamWorld* world = nullptr;
    // Written by each update in Tick; tests that need an earlier view must copy them first.
    Coord3f position{}, target{};
    float fov = 0.0f;
};

// Matches on a part of a line, so the tests do not depend on the rest of the wording. An empty
// list gives false.
bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// ---- Placement and smoothing ----

TEST_F(GmCamTest, TheSolveClampsTheDistanceAndFollowsThePitchCurveOrCapsItUnderTheTarget) {
    // With limitMode 0 the pitch follows from the distance and the desired pitch is ignored. With
    // limitMode 1 the desired pitch is kept and the distance gives way when the camera would sink
    // too far under the target: 60 / sin(30 degrees) = 120, in place of the wanted 400.
    struct Case {
        const char* what;
        uint32_t limitMode;
        float desiredDistance;
        float desiredPitch;
        float distance;  // after one full-rate tick
        float pitch;
    } cases[] = {
        {"1000 clamps to 900, the far end of the curve", 0, 1000.0f, 0.0f, 900.0f, GMCAM_PI / 6.0f},
        {"the near distance gives the near pitch", 0, 25.0f, 0.0f, 25.0f, -GMCAM_PI / 8.0f},
        {"free pitch -30 degrees at 400 sits 60 under the target", 1, 400.0f, -30.0f * kDeg, 120.0f, -30.0f * kDeg},
        {"free pitch above the target keeps the distance", 1, 400.0f, 30.0f * kDeg, 400.0f, 30.0f * kDeg},
    };
    for (const Case& c : cases) {
        GmCamState state;
        // Leaves the line of sight out, so only the distance and pitch rules decide the result.
        state.flags = GMCAM_FLAG_NO_SIGHT;
        state.limitMode = c.limitMode;
        state.desiredDistance = c.desiredDistance;
        state.desiredPitch = c.desiredPitch;
        // A whole second at rate 6 lets distance and pitch arrive in one call, so the cases can
        // state final values. The target at z -500 is well above the sea level margin and is not
        // lifted.
        GmCamSolve(&state, 1.0f, 6.0f, {0.0f, 0.0f, -500.0f}, {1.0f, 0.0f}, 1.0f);
        EXPECT_NEAR(state.distance, c.distance, 1e-3f) << c.what;
        EXPECT_NEAR(state.pitch, c.pitch, 1e-6f) << c.what;
        // The clamp is also written back to the wanted distance: 1000 does not stay stored, so a
        // later zoom starts from inside the range.
        EXPECT_LE(state.desiredDistance, 900.0f) << c.what;
    }
}

TEST_F(GmCamTest, TheTargetNeverSinksBelowTheSeaLevelMarginAndTheCameraSitsBehindIt) {
    GmCamState state;
    state.flags = GMCAM_FLAG_NO_SIGHT;
    GmCamSolve(&state, 0.1f, 6.0f, {500.0f, 200.0f, 0.0f}, {0.0f, 1.0f}, 1.0f);
    // z 0 is lifted to -20 before the camera is placed; the first tick snaps every point.
    EXPECT_FLOAT_EQ(state.target.current.z, -20.0f);
    // The facing (0, 1) points along +y, which is a quarter turn from +x.
    EXPECT_FLOAT_EQ(state.yaw, GMCAM_PI / 2.0f);
    EXPECT_NEAR(state.camera.current.x, 500.0f, 1e-3f);
    EXPECT_LT(state.camera.current.y, 200.0f);  // behind a target looking along +y
    EXPECT_LT(state.camera.current.z, -20.0f);  // above it
    EXPECT_EQ(state.m_persistentAngle, state.desiredYaw);
}

TEST_F(GmCamTest, AJumpOf500UnitsSnapsAndOneOf499IsSmoothed) {
    for (float jump : {500.0f, 499.0f}) {
        GmCamPoint point;
        // The first update only puts the point at the origin; the second one makes the jump under
        // test.
        GmCamPointUpdate(&point, 0.1f, GMCAM_UNSET, 10.0f, {0.0f, 0.0f, 0.0f}, true);
        GmCamPointUpdate(&point, 0.01f, GMCAM_UNSET, 10.0f, {jump, 0.0f, 0.0f}, true);
        EXPECT_FLOAT_EQ(point.goal.x, jump);
        // Below the threshold the point covers elapsed times rate of the way: 0.01 * 10 = 0.1 of
        // 499 is 49.9. The unset maximum speed puts no further limit on that step.
        EXPECT_FLOAT_EQ(point.current.x, jump == 500.0f ? 500.0f : 49.9f) << jump;
    }
    // Without snapping the step is also held to the maximum speed.
    GmCamPoint point;
    // With snapping off nothing places a fresh point, so its start has to be given.
    point.current = point.goal = {0.0f, 0.0f, 0.0f};
    // 0.5 * 10 would cover the whole 1000 units, but at most 100 units a second for half a second
    // allows 50.
    GmCamPointUpdate(&point, 0.5f, 100.0f, 10.0f, {1000.0f, 0.0f, 0.0f}, false);
    EXPECT_FLOAT_EQ(point.current.x, 50.0f);
}

TEST_F(GmCamTest, RateSixAfterAnotherRateBringsTheTensionBackOverASecond) {
    GmCamState state;
    state.flags = GMCAM_FLAG_NO_SIGHT;
    GmCamSolve(&state, 0.1f, 3.0f, {0.0f, 0.0f, -100.0f}, {1.0f, 0.0f}, 1.0f);
    // A rate other than 6 is taken over at once.
    EXPECT_EQ(state.tension, 3.0f);
    GmCamSolve(&state, 0.5f, 6.0f, {0.0f, 0.0f, -100.0f}, {1.0f, 0.0f}, 1.0f);
    // Going back to 6 is gradual: half a second covers half the gap, 3 + (6 - 3) * 0.5 = 4.5.
    EXPECT_FLOAT_EQ(state.tension, 4.5f);
    GmCamSolve(&state, 0.5f, 8.0f, {0.0f, 0.0f, -100.0f}, {1.0f, 0.0f}, 1.0f);
    // Rate 8 cuts the return short and applies immediately, even though the tension was still at
    // 4.5.
    EXPECT_EQ(state.tension, 8.0f);
}

// ---- Terrain and obstacle clearance ----

TEST_F(GmCamTest, TheTerrainProfileLiftsThePitchButNotForTerrainNearTheTarget) {
    world->hasMap = true;
    const Coord3f target{4800.0f, 4800.0f, -100.0f};
    struct Case {
        const char* what;
        float hillFrom, hillTo;  // distances behind the target where the ground is at z -300
        bool lifted;
    } cases[] = {
        {"a hill behind the camera side", 100.0f, 300.0f, true},
        {"a hill within 25 units of the target", 0.0f, 24.0f, false},
    };
    for (const Case& c : cases) {
        // Ground at z -300 stands 200 units above the target at -100, and ground at 0 lies 100
        // below it. Seen from the target, the far end of the first hill rises 200 over 300 units,
        // about 34 degrees, which is well over the 10 degrees asked for.
        world->height = [&](float x, float) {
            const float r = target.x - x;  // the camera side lies toward -x
            return r >= c.hillFrom && r <= c.hillTo ? -300.0f : 0.0f;
        };
        GmCamState state;
        const float pitch = 10.0f * kDeg;
        const float lifted = GmCamTerrainLiftPitch(&state, {1.0f, 0.0f}, pitch, 400.0f, target);
        if (c.lifted) {
            EXPECT_GT(lifted, pitch) << c.what;
        } else {
            // Compared exactly, because without a lift the pitch has to come back untouched. The
            // near hill is steeper than the other one, so only its closeness can rule it out.
            EXPECT_EQ(lifted, pitch) << c.what;
        }
    }
    // Flat ground on the target's height line still counts 40 units high at full distance.
    world->height = [&](float, float) { return target.z; };
    GmCamState state;
    // Slopes are z over distance, so a negative one points up. The slope passed in is 0, which
    // means the whole -0.1 comes from the ground.
    const float slope = GmCamTerrainLiftSlope(&state, {1.0f, 0.0f}, 0.0f, 400.0f, target);
    EXPECT_NEAR(slope, -40.0f / 400.0f, 1e-5f);
}

TEST_F(GmCamTest, AProfileOfTooFewPointsOrGoingBackwardsGivesNoLiftAndIsLogged) {
    world->hasMap = true;
    struct Case {
        const char* what;
        std::vector<Coord3f> points;
        const char* log;
    } cases[] = {
        {"one point", {{0.0f, 0.0f, -500.0f}}, "terrain profile of 1 points"},
        // The point after the camera's sphere lies nearer the target than the last one in it.
        {"backwards", {{0.0f, 0.0f, 0.0f}, {-300.0f, 0.0f, 0.0f}, {-100.0f, 0.0f, -900.0f}}, "goes backwards"},
    };
    for (const Case& c : cases) {
        // Cleared for each case as well, so that one case's line cannot keep the next one's from
        // being logged.
        LogResetRepeatsForTest();
        CLogCapture log;
        // Replaces the whole profile and reports success, so it is the check of the points
        // themselves that has to refuse them.
        world->profile = [&](const Coord2f&, const Coord2f&, TArray<Coord3f>* out) {
            for (const Coord3f& p : c.points)
                out->Append(p);
            return true;
        };
        GmCamState state;
        // The incoming slope is returned unchanged. In the backwards case the last point is 900 up
        // at a distance of 100; had it been used, the slope would be -9.
        EXPECT_EQ(GmCamTerrainLiftSlope(&state, {1.0f, 0.0f}, -0.1f, 400.0f, {0.0f, 0.0f, 0.0f}), -0.1f) << c.what;
        EXPECT_TRUE(HasLine(log.Take(2), c.log)) << c.what;
    }
}

TEST_F(GmCamTest, TheSphereDropLiftsACameraInTheGroundAndLeavesOthersAlone) {
    world->hasMap = true;
    world->height = [](float, float) { return -200.0f; };  // flat ground 200 units up
    struct Case {
        const char* what;
        // A resting sphere has its centre one radius above the ground: -200 - 50 = -250. A point
        // already higher than that, such as -400, stays where it is.
        Coord3f point;
        float z;
    } cases[] = {
        {"under the ground: the sphere rests on it", {1000.0f, 1000.0f, -150.0f}, -250.0f},
        {"high above: unchanged", {1000.0f, 1000.0f, -400.0f}, -400.0f},
        {"outside the map: unchanged", {-10.0f, 1000.0f, 0.0f}, 0.0f},
        {"on a cell corner", {960.0f, 960.0f, 0.0f}, -250.0f},
    };
    for (const Case& c : cases) {
        const Coord3f out = GmCamDropSphere(c.point, GMCAM_DROP_RADIUS);
        // The drop corrects the height only; x and y must not move.
        EXPECT_EQ(out.x, c.point.x) << c.what;
        EXPECT_EQ(out.y, c.point.y) << c.what;
        EXPECT_NEAR(out.z, c.z, 1e-2f) << c.what;
    }
    // A slope: the sphere touches the uphill side first.
    world->height = [](float x, float) { return -x; };
    const Coord3f out = GmCamDropSphere({1000.0f, 1000.0f, 0.0f}, 50.0f);
    // The ground climbs at 45 degrees toward +x. Keeping the centre 50 units from the slope,
    // measured at right angles, takes 50 * sqrt(2), about 70.7 units of height, so the centre ends
    // near -1070.7 and not at -1050.
    EXPECT_NEAR(out.z, -1000.0f - 50.0f * std::sqrt(2.0f), 0.5f);
}

TEST_F(GmCamTest, ABlockedSightPullsTheCameraTowardTheTargetOnlyBeyond55Units) {
    world->hasMap = true;
    world->sightFraction = 0.5f;
    // With z pointing down, 10000 is far below the camera.
    world->height = [](float, float) { return 10000.0f; };  // no ground to drop onto
    for (float distance : {400.0f, 50.0f}) {
        GmCamState state;
        state.flags = GMCAM_FLAG_NO_TERRAIN;
        // Wanted, minimum and current distance start out equal, so neither clamping nor smoothing
        // changes the distance and only the sight check can.
        state.desiredDistance = distance;
        state.minDistance = distance;
        state.distance = distance;
        state.desiredPitch = 0.3f;
        state.pitch = 0.3f;
        GmCamSolve(&state, 0.1f, 6.0f, {4800.0f, 4800.0f, -500.0f}, {1.0f, 0.0f}, 1.0f);
        const Coord3f d = MathVec3Sub(state.camera.current, state.target.current);
        // A sight free for half its length halves 400 to 200, while 50 is kept.
        EXPECT_NEAR(std::sqrt(MathVec3Dot(d, d)), distance > 55.0f ? distance / 2.0f : distance, 1e-2f) << distance;
    }
    // Only the 400 case asks the world; at 50 units the query itself is skipped.
    EXPECT_EQ(world->sightQueries, 1u);
}

// ---- Requests, view and fade ----

TEST_F(GmCamTest, TheRequestsChooseTheKindByTheirFixedPriority) {
    Follow();
    // Each case raises its requests in the listed order and names the kind that must win. Mouse
    // held and outpost choose no kind of their own, so the camera goes on following.
    struct Case {
        std::vector<uint32_t> requests;
        uint32_t kind;
    } cases[] = {
        {{}, GMCAM_KIND_FOLLOW},
        {{GMCAM_REQUEST_STICK_WALK, GMCAM_REQUEST_KEY_WALK}, GMCAM_KIND_STICK_WALK},
        {{0, 1, 3, 4, 5, 6, 7, 8, 9, 10, GMCAM_REQUEST_FREE_FLIGHT}, GMCAM_KIND_FREE_FLIGHT},
        {{GMCAM_REQUEST_OBSERVER, GMCAM_REQUEST_OBSERVER_FRAME}, GMCAM_KIND_OBSERVER_FRAME},
        {{GMCAM_REQUEST_DEATH, GMCAM_REQUEST_CINEMATIC}, GMCAM_KIND_CINEMATIC},
        {{GMCAM_REQUEST_PAIR, GMCAM_REQUEST_MOUSE_WALK}, GMCAM_KIND_PAIR},
        {{GMCAM_REQUEST_MOUSE_HELD, GMCAM_REQUEST_OUTPOST}, GMCAM_KIND_FOLLOW},
    };
    for (const Case& c : cases) {
        // A request stays raised until it is cleared, so one left from the case before could
        // outrank this case's.
        for (uint32_t r = 0; r < GMCAM_REQUESTS; ++r)
            GmCamSetRequest(r, 0);
        for (uint32_t r : c.requests)
            GmCamSetRequest(r, 1);
        EXPECT_EQ(GmCamGetKind(), c.kind) << c.requests.size();
        // Requests that lose stay raised, so their kind can take over once the winner is cleared.
        for (uint32_t r : c.requests)
            EXPECT_EQ(GmCamGetRequest(r), 1u);
    }
    // Valid requests are 0 to 10, which makes 11 the first index outside the table.
    EXPECT_FATAL(GmCamSetRequest(11, 1), "mode < arrsize(s_mode)");
    EXPECT_FATAL(GmCamGetRequest(11), "mode < arrsize(s_mode)");
}

TEST_F(GmCamTest, TheFollowCameraSettlesBehindTheCharacterAndAStraightDownViewGivesTheLastGoodOne) {
    Follow({1000.0f, 1000.0f, 0.0f});
    Tick(0.05f, 200);
    // 400 units behind a character facing +x, looking at its chest.
    EXPECT_NEAR(target.x, 1000.0f, 1e-2f);
    // The feet are at z 0, so the point looked at is 92 units above them.
    EXPECT_NEAR(target.z, -92.0f, 1e-2f);
    // The 400 units run along the sloping line of sight, so the horizontal part is shorter; the
    // test asks only for more than 300.
    EXPECT_LT(position.x, 1000.0f - 300.0f);
    EXPECT_NEAR(position.y, 1000.0f, 1e-2f);
    EXPECT_NEAR(ViewDistance(), 400.0f, 0.5f);
    EXPECT_NEAR(fov, 75.0f * kDeg, 1e-5f);
    const Coord3f good = position, goodTarget = target;

    // Straight down: camera and target share x and y.
    GmCamState* state = GmCamGetCamState();
    // Written straight into the smoothed point with no update after it, so the next read meets a
    // view that has no horizontal direction.
    state->camera.current = {state->target.current.x, state->target.current.y, -900.0f};
    Coord3f p, t;
    float f;
    GmCamGetState(1, &p, &t, &f);
    EXPECT_EQ(p.x, good.x);
    EXPECT_EQ(p.z, good.z);
    EXPECT_EQ(t.x, goodTarget.x);
    Coord3f v;
    GmCamGetViewVector(&v, 1);
    // The view vector is target minus camera, not scaled to length one, and it too falls back to
    // the last good view.
    EXPECT_FLOAT_EQ(v.x, goodTarget.x - good.x);
}

TEST_F(GmCamTest, TheViewerFadesBetween65And55UnitsAndIsMarkedInsideBelow) {
    Follow();
    // The cinematic camera takes its two points from the world as given, so the viewing distance
    // is exact without any settling.
    GmCamSetRequest(GMCAM_REQUEST_CINEMATIC, 1);
    ASSERT_EQ(GmCamGetKind(), GMCAM_KIND_CINEMATIC);
    struct Case {
        float distance;
        uint32_t alpha;
        // Opacity runs linearly from 55 to 65 units: at 60 it is (60 - 55) / 10 = 0.5 of 255,
        // rounded to 128. The order of the cases matters, because the world is told only about
        // changes and each case therefore needs an alpha unlike the one before.
        bool inside;
    } cases[] = {{60.0f, 128, false}, {50.0f, 0, true}, {70.0f, 255, false}};
    for (const Case& c : cases) {
        world->cineTarget = {world->cinePosition.x + c.distance, world->cinePosition.y, world->cinePosition.z};
        world->alphaCalls.clear();
        Tick(0.016f);
        ASSERT_EQ(world->alphaCalls.size(), 1u) << c.distance;
        EXPECT_EQ(world->alphaCalls[0], std::make_pair(kAgent, c.alpha)) << c.distance;
        EXPECT_EQ(world->viewInside, c.inside) << c.distance;
    }
    // Nothing changes: nothing is told.
    world->alphaCalls.clear();
    Tick(0.016f);
    EXPECT_TRUE(world->alphaCalls.empty());

    // The far-framing buff turns the fade off.
    GmCamBuffAdd({GMCAM_SKILL_FAR_FRAMING, 0, 41});
    // 50 units would normally hide the character, so the silence shows that the buff is at work.
    world->cineTarget = {world->cinePosition.x + 50.0f, world->cinePosition.y, world->cinePosition.z};
    Tick(0.016f);
    EXPECT_TRUE(world->alphaCalls.empty());
    // Buffs are removed by the last number they were added with. The fade is back at the next
    // update.
    GmCamBuffRemove(41);
    Tick(0.016f);
    EXPECT_EQ(world->alphaCalls.size(), 1u);
}

TEST_F(GmCamTest, TheCinematicEndsItsOwnRequestAndAZeroFieldOfViewKeepsThePreviousOne) {
    Follow();
    GmCamSetRequest(GMCAM_REQUEST_CINEMATIC, 1);
    world->cineFov = 0.9f;
    Tick(0.016f);
    EXPECT_EQ(fov, 0.9f);
    CLogCapture log;
    world->cineFov = 0.0f;
    Tick(0.016f);
    EXPECT_EQ(fov, 0.9f);
    EXPECT_TRUE(HasLine(log.Take(2), "cinematic field of view 0"));
    // This flag marks the end of the cinematic. The update then clears the request itself, and the
    // camera falls back to following.
    world->cineFlags = 0x1;
    Tick(0.016f);
    EXPECT_EQ(GmCamGetRequest(GMCAM_REQUEST_CINEMATIC), 0u);
    EXPECT_EQ(GmCamGetKind(), GMCAM_KIND_FOLLOW);
}

TEST_F(GmCamTest, AnUnknownObserverMarkerKeepsTheLastViewAndIsLogged) {
    world->markers[3] = {2000.0f, 1000.0f};
    GmCamSetRequest(GMCAM_REQUEST_OBSERVER, 1);
    GmCamSetMarker(3);
    Tick(0.05f, 100);
    EXPECT_NEAR(target.x, 2000.0f, 1.0f);
    const Coord3f kept = target;
    CLogCapture log;
    GmCamSetMarker(99);
    // The line is read before any update runs, so the lookup and its message belong to setting the
    // marker.
    EXPECT_TRUE(HasLine(log.Take(2), "observer marker 99 not found"));
    Tick(0.05f, 10);
    EXPECT_NEAR(target.x, kept.x, 1.0f);
    EXPECT_NEAR(target.y, kept.y, 1.0f);
}

TEST_F(GmCamTest, TheDeathCameraOrbitsSlowlyUntilThePlayerTurnsIt) {
    Follow();
    Tick(0.05f, 20);
    GmCamSetRequest(GMCAM_REQUEST_DEATH, 1);
    ASSERT_EQ(GmCamGetKind(), GMCAM_KIND_DEATH);
    GmCamState* state = GmCamGetCamState();
    const float start = state->desiredYaw;
    Tick(0.1f, 10);
    // Ten updates of 0.1 seconds make one second, so the orbit turns 0.04 radians a second. The
    // test leaves the direction open.
    EXPECT_NEAR(std::fabs(state->desiredYaw - start), 0.04f, 1e-4f);
    // Even a motion of zero counts as the player taking over.
    GmCamRotate(0, {0.0f, 0.0f});
    const float stopped = state->desiredYaw;
    Tick(0.1f, 10);
    EXPECT_EQ(state->desiredYaw, stopped);
}

TEST_F(GmCamTest, ZoomingInTo25EntersFirstPersonAndOnlyAThirdQuickNotchOutLeavesIt) {
    for (uint32_t notches : {1u, 2u, 3u}) {
        GmCamReset();
        Follow();
        Tick(0.016f);
        GmCamState* state = GmCamGetCamState();
        // One notch is 93.75 units, so starting at 118.75 a single notch in lands exactly on 25.
        state->desiredDistance = 25.0f + 93.75f;
        GmCamZoom(1.0f);
        EXPECT_EQ(state->desiredDistance, 25.0f);
        EXPECT_TRUE(GmCamIsFirstPerson());
        Tick(0.016f);
        // First person holds the camera within 2 units of the target, and the limit takes effect
        // at the update after the zoom.
        EXPECT_EQ(state->maxDistance, 2.0f);
        for (uint32_t i = 0; i < notches; ++i) {
            GmCamZoom(-1.0f);
            Tick(0.016f);
        }
        EXPECT_EQ(GmCamIsFirstPerson(), notches < 3) << notches;
        // First person outlives a reset: leave it before the next case.
        while (GmCamIsFirstPerson()) {
            GmCamZoom(-1.0f);
            Tick(0.016f);
        }
    }
}

TEST_F(GmCamTest, AJitterDrawsZThenYThenXAndACurvePassesThroughItsControlPoints) {
    Follow();
    Tick(0.05f, 50);
    Coord3f base, baseTarget;
    float f;
    // Read before any shake, as the reference for the offsets below. No update runs after this, so
    // no shake fades or expires during the test.
    GmCamGetState(1, &base, &baseTarget, &f);

    GmCamShake(10.0f, 1.0f);
    world->randoms = {0.1f, 0.2f, 0.3f};
    Coord3f p, t;
    GmCamGetState(1, &p, &t, &f);
    // Each offset is (random - 0.5) * 10: the first draw 0.1 gives z -4, the second gives y -3 and
    // the third gives x -2.
    EXPECT_FLOAT_EQ(p.z - base.z, -4.0f);
    EXPECT_FLOAT_EQ(p.y - base.y, -3.0f);
    EXPECT_FLOAT_EQ(p.x - base.x, -2.0f);
    // The target moves by the same offset as the camera, so a shake shifts the view without
    // turning it.
    EXPECT_FLOAT_EQ(t.x - baseTarget.x, -2.0f);

    // A jitter of no duration does nothing.
    GmCamShake(10.0f, 0.0f);
    world->randoms = {0.1f, 0.2f, 0.3f};
    GmCamGetState(1, &p, &t, &f);
    // The one second jitter from above has not run out, so this also shows that a call with no
    // duration ends the running one.
    EXPECT_EQ(p.x, base.x);

    // Curve: three fresh points; at every whole period the offset is a control point.
    world->randoms = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.25f};
    GmCamShakeCurve(10.0f, 0.5f, 5.0f);
    GmCamGetState(1, &p, &t, &f);
    EXPECT_NEAR(p.x - base.x, (0.3f - 0.5f) * 10.0f, 1e-3f);  // phase 0: P1
    GmCamShake(3.0f, 5.0f);  // keeps curve mode and its points
    GmCamGetState(1, &p, &t, &f);
    // Still (0.3 - 0.5) * 10 = -2. Had the new strength of 3 been applied, the offset would be
    // -0.6.
    EXPECT_NEAR(p.x - base.x, (0.3f - 0.5f) * 10.0f, 1e-3f);
}

TEST_F(GmCamTest, PairBuffsOnTheArenaMapsRaiseThePairRequest) {
    Follow();
    // The second character stands 300 units from the player along x, which puts the midpoint at
    // 1150.
    world->agents[8] = {{1300.0f, 1000.0f, 0.0f}, {1.0f, 0.0f}, 100.0f, 0, 0, FourCC("nonc"), 0x80};
    struct Case {
        uint32_t map, skill;
        uint32_t kind;
    } cases[] = {{686, 2310, GMCAM_KIND_PAIR}, {688, 2410, GMCAM_KIND_PAIR}, {686, 2409, GMCAM_KIND_FOLLOW},
                 {1, 2310, GMCAM_KIND_FOLLOW}};
    for (const Case& c : cases) {
        // Set before the buff is added, because the kind is checked right afterwards with no
        // update in between. Both map and skill must fit: 2310 counts on map 686 but not on map 1.
        world->mapId = c.map;
        GmCamBuffAdd({c.skill, 0, 5});
        EXPECT_EQ(GmCamGetKind(), c.kind) << c.map << " " << c.skill;
        Tick(0.05f, 40);
        if (c.kind == GMCAM_KIND_PAIR) {
            EXPECT_NEAR(target.x, 1150.0f, 1.0f);  // between the two
            EXPECT_GE(ViewDistance(), 599.0f);
        }
        // Removing the buff withdraws the pair request, which also leaves the next case a clean
        // start.
        GmCamBuffRemove(5);
        EXPECT_EQ(GmCamGetKind(), GMCAM_KIND_FOLLOW);
    }
}

}  // namespace

// ---- Input ----

namespace {

TEST_F(GmCamTest, DragZoomScalesMovingInByTheDistanceAndMovingOutNot) {
    Follow();
    struct Case {
        // The change is -750 * deltaY * k, with k held between 0.2 and 1 when moving in. At 100
        // units 0.01 gives -7.5 * 0.2 = -1.5; at 50 the formula would give 0.067, so the floor
        // applies and the result is the same.
        float desired, deltaY, change;
    } cases[] = {
        {100.0f, 0.01f, -1.5f},  // k = (100 - 25) / 375 = 0.2
        {50.0f, 0.01f, -1.5f},   // held at the floor 0.2
        {400.0f, 0.01f, -7.5f},  // k = 1
        {800.0f, 0.01f, -7.5f},  // and beyond
        {100.0f, -0.01f, 7.5f},  // out: always 1
    };
    for (const Case& c : cases) {
        GmCamState* state = GmCamGetCamState();
        state->desiredDistance = state->distance = c.desired;
        GmCamRotate(0x2, {0.0f, c.deltaY});
        EXPECT_NEAR(state->desiredDistance - c.desired, c.change, 1e-3f) << c.desired << " " << c.deltaY;
        // Both distances move together, so a drag is not smoothed.
        EXPECT_EQ(state->distance, state->desiredDistance);
        EXPECT_EQ(state->timers[GMCAM_TIMER_SINCE_ZOOM], 0.0f);
    }
}

TEST_F(GmCamTest, OneWheelNotchMovesBothDistancesAtOnce) {
    Follow();
    GmCamState* state = GmCamGetCamState();
    state->desiredDistance = state->distance = 400.0f;
    GmCamZoom(1.0f);
    EXPECT_EQ(state->desiredDistance, 400.0f - 93.75f);
    EXPECT_EQ(state->distance, 400.0f - 93.75f);
    EXPECT_EQ(state->timers[GMCAM_TIMER_MANUAL_ROTATION], 0.0f);
    // Two notches out from 306.25 add 187.5 and give 493.75. These values are exact in binary, so
    // the test can compare without a tolerance.
    GmCamZoom(-2.0f);
    EXPECT_EQ(state->desiredDistance, 400.0f + 93.75f);
}

TEST_F(GmCamTest, MouseLookTurnsBySpeedAndInvertFlipsThePitch) {
    Follow();
    struct Case {
        float speed;
        bool invert;
        float yaw, pitch;  // expected changes for a motion of (10, 10) with the turn button
    } cases[] = {
        {1.0f, false, -10 * 0.0013962634f, -10 * 0.0013962634f},
        {0.5f, false, -5 * 0.0013962634f, -5 * 0.0013962634f},  // preference 50: half the turning
        {1.0f, true, -10 * 0.0013962634f, 10 * 0.0013962634f},
    };
    for (const Case& c : cases) {
        GmCamSetRotationSpeed(c.speed);
        GmCamSetInvertY(c.invert);
        GmCamState* state = GmCamGetCamState();
        // Starts each case from the same angles, so the changes do not add up from case to case.
        state->desiredYaw = state->yaw = 0.5f;
        state->desiredPitch = state->pitch = 0.2f;
        GmCamRotate(0x4, {10.0f, 10.0f});
        EXPECT_NEAR(state->desiredYaw - 0.5f, c.yaw, 1e-6f) << c.speed << " " << c.invert;
        EXPECT_NEAR(state->desiredPitch - 0.2f, c.pitch, 1e-6f) << c.speed << " " << c.invert;
        EXPECT_EQ(state->yaw, state->desiredYaw);
    }
    // SetUp does not touch the inversion, so the test has to switch it off again for those that
    // follow.
    GmCamSetInvertY(false);
    // A speed below the floor is raised to it.
    GmCamSetRotationSpeed(0.0f);
    EXPECT_EQ(GmCamGetRotationSpeed(), 0.001f);
}

}  // namespace

}  // namespace GmCamTest_cpp
