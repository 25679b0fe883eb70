// Agent records moving, facing and turning in both worlds, with the notifications the
// predicted world reports.
#include "Engine/Agent/AgAgent.h"

#include "AgTestWorld.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <cmath>

namespace AgAgentTest_cpp {

namespace {

using AgAgentTest = AgTestWorld;

constexpr uint32_t ID = 12;
// Not zero, so that a token the agent has given back, which reads 0, can be told from one it still
// holds.
constexpr uint32_t TOKEN = 0x51;

// Orders a move in a world: the predicted one through the API, the server one on the record.
void MoveTo(uint32_t world, float x, float y) {
    AgentPoint target = {x, y, 0, 0};
    if (world == WORLD_ASYNC) {
        // The factor 0.5 scales the agent's maximum speed: 200 x 0.5 gives 100 units a second.
        AgentMoveTo(ID, target, 0.5f, 1, TOKEN);
        return;
    }
    CAgent* agent = AgAgentFind(world, ID);
    // The record's own MoveTo takes no token, so it is set by hand. The server world is expected
    // to keep it after the move, since it reports nothing.
    agent->m_moveToken = TOKEN;
    agent->MoveTo(target, 0, ~uint32_t{0});
}

TEST_F(AgAgentTest, MovesEndAtTheirStopTimeInBothWorlds) {
    struct Case {
        const char* name;
        float maxSpeed;
        float x, y;          // target from (0, 0)
        uint32_t stopAfter;  // ms after the order
        uint32_t code;       // what the predicted world reports
        float endX, endY;
        size_t logLines;
    };
    // At 100 units a second, 100 units take 1000 ms, and the diagonal of 300 by 400 is 500 units
    // long and takes 5000 ms. An agent with speed 0 cannot start: it logs one line, stays where it
    // is and reports a stop at once.
    const Case cases[] = {
        {"within one unit", 200, 0.5f, 0.5f, 1, AGENT_NOTIFY_MOVE_DONE, 0.5f, 0.5f, 0},
        {"100 units at 200 x 0.5", 200, 100, 0, 1000, AGENT_NOTIFY_MOVE_DONE, 100, 0, 0},
        {"diagonal", 200, 300, 400, 5000, AGENT_NOTIFY_MOVE_DONE, 300, 400, 0},
        {"speed 0", 0, 100, 0, 0, AGENT_NOTIFY_MOVE_STOPPED, 0, 0, 1},
    };
    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", world " << world);
            AgentCreateParams params = Standing(ID, 0, 0);
            params.maxSpeed = c.maxSpeed;
            CLogCapture log;
            ASSERT_TRUE(AgAgentCreate(params));
            Advance(world, 64);  // past the first window's events
            // Delivers what the creation left pending before the list is cleared, so that later
            // only the move's own notification is in it.
            AgentUpdate(0);
            Notified().clear();
            CAgent* agent = AgAgentFind(world, ID);
            uint32_t start = Queue(world).GetTime();
            MoveTo(world, c.x, c.y);
            EXPECT_EQ(log.Take(2).size(), c.logLines);
            if (c.stopAfter) {
                EXPECT_EQ(agent->m_timeStopMovement, start + c.stopAfter);
                // Stops one millisecond before the end, when the agent must still be moving. The
                // distance left is then one millisecond of travel, for example 500 / 5000 = 0.1
                // units.
                Advance(world, c.stopAfter - 1);
                EXPECT_TRUE(agent->IsMoving());
                AgentPoint mid = agent->GetPosition(Queue(world).GetTime());
                // One step short of the end (a move within one unit jumps at once).
                if (c.stopAfter > 1)
                    EXPECT_NEAR(std::hypot(c.endX - mid.x, c.endY - mid.y), std::hypot(c.x, c.y) / c.stopAfter,
                                0.01);
                else
                    EXPECT_EQ(mid.x, c.endX);
                Advance(world, 1);
            }
            AgentUpdate(0);
            EXPECT_FALSE(agent->IsMoving());
            EXPECT_EQ(agent->m_point.x, c.endX);
            EXPECT_EQ(agent->m_point.y, c.endY);
            // The predicted world hands the token back with its notification and clears it, so a
            // token is reported once.
            EXPECT_EQ(agent->m_moveToken, world == WORLD_ASYNC ? 0u : TOKEN);
            if (world == WORLD_ASYNC)
                EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{c.code, ID, 0, TOKEN}}));
            else
                EXPECT_TRUE(Notified().empty());
            EXPECT_EQ(Queue(world).Count(), 0u);
            // Every case uses the same id, so the agent has to be gone before the next creation.
            // The clear also delivers a destroy notification, which is dropped below.
            AgentClearAll(1);
            Notified().clear();
        }
    }
}

TEST_F(AgAgentTest, TheApiReadsThePredictedPositionAndVelocity) {
    Create(ID);
    AgentMoveTo(ID, {0, 100, 0, 0}, 0.5f, 1, TOKEN);
    // At 100 units a second, 250 ms bring y to 25. The server record got no order and stays at 0,
    // which shows that the getters read the predicted world.
    AgentUpdate(250);
    float xy[2];
    AgentGetPoint(xy, ID);
    EXPECT_FLOAT_EQ(xy[1], 25.0f);
    float v[2];
    AgentGetVelocity(v, ID);
    EXPECT_FLOAT_EQ(v[1], 100.0f);
    float dir[2];
    AgentGetFacing(dir, ID);
    EXPECT_FLOAT_EQ(dir[1], 1.0f);
    // The server world has not moved.
    EXPECT_EQ(AgAgentFind(WORLD_SYNC, ID)->m_point.y, 0.0f);
}

TEST_F(AgAgentTest, StopReturnsItsTokenEvenWhenIdle) {
    Create(ID);
    // A caller waiting for its token gets an answer even though there was no move to stop.
    AgentStop(ID, 77);
    AgentUpdate(0);
    EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{AGENT_NOTIFY_MOVE_STOPPED, ID, 0, 77}}));

    Notified().clear();
    AgentMoveTo(ID, {100, 0, 0, 0}, 0.5f, 1, TOKEN);
    Advance(WORLD_ASYNC, 400);
    AgentStop(ID, 78);
    // The move would have ended 1000 ms after its order. Running well past that shows that no late
    // notification of the stopped move arrives: only token 78 is reported, and the agent rests at
    // 400 ms x 100 units a second = 40.
    Advance(WORLD_ASYNC, 2000);
    EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{AGENT_NOTIFY_MOVE_STOPPED, ID, 0, 78}}));
    float xy[2];
    AgentGetPoint(xy, ID);
    EXPECT_FLOAT_EQ(xy[0], 40.0f);
}

TEST_F(AgAgentTest, FacingModesTurnTheDirection) {
    struct Case {
        uint32_t mode;
        float x, y;
    };
    const float s5 = 1.0f / std::sqrt(5.0f);
    // The results are relative to the direction (1, 0). Mode 1 faces along it, 4 against it, 7 and
    // 8 to either side, while 2 and 3 lie between, scaled to length 1: 4/5 + 1/5 = 1. The last
    // three modes leave the old facing (0.6, 0.8) as it was.
    const Case cases[] = {
        {1, 1, 0},      {2, 2 * s5, -s5}, {3, 2 * s5, s5},
        {4, -1, 0},     {7, 0, -1},       {8, 0, 1},
        {0, 0.6f, 0.8f}, {9, 0.6f, 0.8f},  {15, 0.6f, 0.8f},
    };
    Create(ID);
    const float d[2] = {1, 0};
    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
        for (const Case& c : cases) {
            CAgent* agent = AgAgentFind(world, ID);
            // Set again for each case, because the modes that turn the agent overwrite the
            // direction that the last three are compared with.
            agent->m_facing[0] = 0.6f;
            agent->m_facing[1] = 0.8f;
            if (world == WORLD_ASYNC)
                AgentSetFacing(ID, d, c.mode);
            else
                agent->SetFacing(d, c.mode);
            EXPECT_NEAR(agent->m_facing[0], c.x, 1e-6) << "mode " << c.mode << ", world " << world;
            EXPECT_NEAR(agent->m_facing[1], c.y, 1e-6) << "mode " << c.mode << ", world " << world;
        }
    }
    // Mode 15 is accepted above, while 16 has a bit outside the mask.
    EXPECT_FATAL(AgentSetFacing(ID, d, 16), "!(facing & ~AGENT_FACING_MASK)");
}

TEST_F(AgAgentTest, RotationsTakeTheShortWayAndReportTheirEnd) {
    AgentCreateParams params = Standing(ID, 0, 0);
    // From 3.0 to -3.0 the long way is 6 radians, but across pi it is only 2 x pi - 6 = 0.2832.
    // After 100 ms the angle is therefore 3.1, increasing, and not 2.9.
    params.facing[0] = std::cos(3.0f);
    params.facing[1] = std::sin(3.0f);
    ASSERT_TRUE(AgAgentCreate(params));
    AgentUpdate(0);
    Notified().clear();
    AgentRotateTo(ID, -3.0f, 1.0f, 9);
    CAgent* agent = AgAgentFind(WORLD_ASYNC, ID);
    EXPECT_EQ(agent->m_timeStopRotation - Queue(WORLD_ASYNC).GetTime(), 283u);  // 0.2832 rad at 1 rad/s
    AgentUpdate(100);
    float dir[2];
    AgentGetFacing(dir, ID);
    EXPECT_NEAR(std::atan2(dir[1], dir[0]), 3.1f, 1e-4);
    // This completes the 283 ms. The rate alone would give 3.283, or about -3.0002 after wrapping,
    // so the tolerance of 1e-6 holds only if the end sets the exact target.
    AgentUpdate(183);
    EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{AGENT_NOTIFY_ROTATE_DONE, ID, 0, 9}}));
    AgentGetFacing(dir, ID);
    EXPECT_NEAR(std::atan2(dir[1], dir[0]), -3.0f, 1e-6);
    EXPECT_FALSE(agent->IsRotating());
}

TEST_F(AgAgentTest, RotationRatesAreClampedAndStoppingReturnsTheToken) {
    struct Case {
        float rate;
        float used;
    };
    // Rates are held between pi / 100 and 20 x pi radians a second; 2 lies inside and is used
    // unchanged.
    const Case cases[] = {{100, 62.831856f}, {0.001f, 0.03141593f}, {2, 2}};
    Create(ID);
    CAgent* agent = AgAgentFind(WORLD_ASYNC, ID);
    for (const Case& c : cases) {
        Notified().clear();
        AgentRotateTo(ID, 1.0f, c.rate, 5);
        EXPECT_EQ(agent->m_rotationRate, c.used) << c.rate;
        // The turn is one radian each time, since no time passes between cases and the agent stays
        // at angle 0. The durations are rounded down: 15, 31830 and 500 ms.
        EXPECT_EQ(agent->m_timeStopRotation - Queue(WORLD_ASYNC).GetTime(),
                  static_cast<uint32_t>(std::floor(1000.0f / c.used)))
            << c.rate;
        // The stop's token 6 is reported, and the token 5 of the interrupted rotation is not.
        AgentStopRotation(ID, 6);
        AgentUpdate(0);
        EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{AGENT_NOTIFY_ROTATE_STOPPED, ID, 0, 6}})) << c.rate;
        EXPECT_FALSE(agent->IsRotating());
    }
    // Infinity is the one target above pi that is allowed. A rate of 0 is refused outright, unlike
    // 0.001, which is raised to the minimum.
    EXPECT_FATAL(AgentRotateTo(ID, 4.0f, 1.0f, 0), "infinity || (targetAngle <= PI)");
    EXPECT_FATAL(AgentRotateTo(ID, 1.0f, 0.0f, 0), "rotationRate > 0");
}

TEST_F(AgAgentTest, AnEndlessRotationKeepsTurning) {
    Create(ID);
    // An infinite target has no end to report, so after 1000 ms at 1 radian a second the agent has
    // turned one radian and no notification has come.
    AgentRotateTo(ID, std::numeric_limits<float>::infinity(), 1.0f, 3);
    AgentUpdate(1000);
    float dir[2];
    AgentGetFacing(dir, ID);
    EXPECT_NEAR(std::atan2(dir[1], dir[0]), 1.0f, 1e-4);
    EXPECT_TRUE(Notified().empty());
}

TEST_F(AgAgentTest, StandingAgentsLeaveTheHeapAfterTheirFirstWindow) {
    for (uint32_t id = 1; id <= 1000; ++id)
        ASSERT_TRUE(AgAgentCreate(Standing(id, static_cast<float>(id), 0)));
    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
        EXPECT_EQ(Queue(world).Count(), 1000u);
        // The first events fall on the last millisecond of the creation's 64 ms window.
        EXPECT_EQ(Queue(world).Top()->GetTargetMs(), START_TIME | 63);
        Advance(world, 64);
        // An agent that stands still keeps no entry in the queue, so idle agents add no work to
        // later updates.
        EXPECT_EQ(Queue(world).Count(), 0u);
    }
}

TEST_F(AgAgentTest, EventsOfADestroyingAgentAreDroppedAndTheDestroyDeletesBothRecords) {
    Create(ID);
    Create(ID + 1);
    AgAgentDestroy(ID);
    // The record can still be found after the destroy call, until the update runs its event. The
    // change on the neighbour is the control: its token 5 is reported, while token 4 must not be.
    AgAgentFind(WORLD_ASYNC, ID)->SetTeamToken(4);
    AgAgentFind(WORLD_ASYNC, ID + 1)->SetTeamToken(5);
    EXPECT_FALSE(AgentValidate(ID));
    AgentUpdate(0);
    EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{AGENT_NOTIFY_DESTROY, ID, 0, 0},
                                                      {AGENT_NOTIFY_TEAM, ID + 1, 0, 5}}));
    EXPECT_EQ(AgAgentFind(WORLD_SYNC, ID), nullptr);
    EXPECT_EQ(AgAgentFind(WORLD_ASYNC, ID), nullptr);
    EXPECT_EQ(AgentGetTeamToken(ID + 1), 5u);
}

int s_reposts = 0;
void Reposting(const AgentNotify* notify) {
    RecordNotify(notify);
    // The stop posted from here carries 33, which does not match 11, so the callback cannot keep
    // feeding itself.
    if (notify->value == 11 && s_reposts++ == 0)
        AgentStop(notify->targetAgent, 33);
}
void RepostingFactory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc* func, void**, float*, uint32_t*) {
    *func = Reposting;
}

TEST_F(AgAgentTest, AnEventPostedByACallbackComesWithTheNextDispatch) {
    AgentRegisterDef(KS_AGENTDEF_CHAR, RepostingFactory);
    Create(1);
    Create(2);
    s_reposts = 0;
    AgentStop(1, 11);
    AgentStop(2, 22);
    AgentUpdate(0);
    EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{AGENT_NOTIFY_MOVE_STOPPED, 1, 0, 11},
                                                      {AGENT_NOTIFY_MOVE_STOPPED, 2, 0, 22}}));
    // The repost was made while the first update was dispatching, and that update did not deliver
    // it. It comes with this one, even though no time passes.
    AgentUpdate(0);
    EXPECT_EQ(Notified().size(), 3u);
    EXPECT_EQ(Notified().back(), (NotifyRecord{AGENT_NOTIFY_MOVE_STOPPED, 1, 0, 33}));
}

TEST_F(AgAgentTest, ALastLegWithinOneUnitEndsAtTheTarget) {
    // The server's record of a move whose velocity brings the agent half a unit short of
    // the target, though its first leg was to end further back: the last leg is the short
    // one, and it ends where it should.
    AgentCreateParams params = Standing(ID, 0, 0);
    params.timeStopMovement = Queue(WORLD_SYNC).GetTime() + 1000;
    params.updateTime = Queue(WORLD_SYNC).GetTime();
    // 100 units a second for 1000 ms lead to x = 100, half a unit short of the target at 100.5 and
    // well past the segment point at 50.
    params.velocity[0] = 100;
    params.segmentPoint = {50, 0, 0, 0};
    params.targetPoint = {100.5f, 0, 0, 0};
    ASSERT_TRUE(AgAgentCreate(params));
    CAgent* agent = AgAgentFind(WORLD_ASYNC, ID);
    agent->m_moveToken = TOKEN;
    Advance(WORLD_ASYNC, 1000);
    // The remaining half unit is a move of its own, and a leg within one unit takes one
    // millisecond.
    Advance(WORLD_ASYNC, 1);
    EXPECT_FALSE(agent->IsMoving());
    EXPECT_EQ(agent->m_point.x, 100.5f);
    EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{NOTIFY_CREATE, ID, 0, 0}, {AGENT_NOTIFY_MOVE_DONE, ID, 0, TOKEN}}));
}

}  // namespace

}  // namespace AgAgentTest_cpp
