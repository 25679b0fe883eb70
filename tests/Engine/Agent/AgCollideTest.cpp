// Agents avoiding obstacles and each other on the flat test map: touching distances,
// sidesteps shared by obstacles and agents, contact scheduling and invisible agents.
#include "Engine/Agent/AgAgent.h"

#include "AgTestWorld.h"

#include <cmath>

namespace AgCollideTest_cpp {

namespace {

using AgCollideTest = AgTestWorld;

constexpr uint32_t A = 5;
constexpr uint32_t B = 9;
constexpr uint32_t AG_COLLIDE_TOKEN = 0x33;

AgentCreateParams Colliding(uint32_t id, float x, float y) {
    AgentCreateParams p = AgTestWorld::Standing(id, x, y);
    p.flags = AGENT_FLAG_COLLIDE;
    return p;
}

CAgent* Async(uint32_t id) {
    return AgAgentFind(WORLD_ASYNC, id);
}

void Make(const AgentCreateParams& p) {
    ASSERT_TRUE(AgAgentCreate(p));
}

// Orders the predicted record of an agent toward a point at 100 units per second.
void Walk(uint32_t id, float x, float y, uint32_t targetAgent = 0) {
    CAgent* agent = Async(id);
    agent->m_moveToken = AG_COLLIDE_TOKEN;
    agent->MoveTo({x, y, 0, 0}, targetAgent, ~uint32_t{0});
}

TEST_F(AgCollideTest, TouchingDistanceFollowsDefinitionsAndTeams) {
    AgentRegisterDef(KS_AGENTDEF_GADGET, RecordingFactory);
    struct Case {
        const char* name;
        uint32_t defB;
        uint32_t teamA, teamB;
        float teamRadiusA, teamRadiusB;
        bool aTargetsB;
        float distance;
    };
    const Case cases[] = {
        {"same team", KS_AGENTDEF_CHAR, 7, 7, 10, 15, false, 20},
        {"same team, one targets the other", KS_AGENTDEF_CHAR, 7, 7, 10, 15, true, 96},
        {"different definitions", KS_AGENTDEF_GADGET, 7, 7, 10, 15, false, 40},
        {"same definition, no team", KS_AGENTDEF_CHAR, 0, 0, 10, 15, false, 96},
        {"different teams", KS_AGENTDEF_CHAR, 7, 8, 10, 15, false, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentCreateParams pa = Colliding(A, 0, 0);
        pa.teamToken = c.teamA;
        pa.teamRadius = c.teamRadiusA;
        AgentCreateParams pb = Colliding(B, 600, 0);
        pb.agentDef = c.defB;
        pb.teamToken = c.teamB;
        pb.teamRadius = c.teamRadiusB;
        Make(pa);
        Make(pb);
        Advance(WORLD_ASYNC, 64);
        Notified().clear();
        // Walking at B while naming it: the move ends where they touch, with 5 naming B.
        Walk(A, 600, 0, c.aTargetsB ? B : 0);
        if (!c.aTargetsB)
            Async(A)->m_targetAgent = 0;
        EXPECT_FLOAT_EQ(Async(A)->CollisionDistSq(*Async(B)), c.distance * c.distance);
        AgentClearAll(1);
        Notified().clear();
    }
}

TEST_F(AgCollideTest, TouchingTheTargetAgentEndsTheMoveNamingIt) {
    Make(Colliding(A, 0, 0));
    Make(Colliding(B, 600, 0));
    Advance(WORLD_ASYNC, 64);
    Notified().clear();
    Walk(A, 600, 0, B);
    // Touching at 96 units (20 + 20 + 56): 504 units at 100 per second.
    EXPECT_EQ(Async(A)->m_timeRadiusEvent, Queue(WORLD_ASYNC).GetTime() + 5040);
    Advance(WORLD_ASYNC, 6000);
    EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{AGENT_NOTIFY_MOVE_DONE, A, B, AG_COLLIDE_TOKEN}}));
    EXPECT_FALSE(Async(A)->IsMoving());
    // Contact events fall on the last millisecond of their 64 ms window: at most 6.4 units late.
    EXPECT_GE(Async(A)->m_point.x, 503.99f);
    EXPECT_LE(Async(A)->m_point.x, 510.4f);
}

TEST_F(AgCollideTest, ObstaclesAndAgentsShareSixSidestepsPerMove) {
    struct Case {
        const char* name;
        bool obstacle;  // else a standing agent
        float targetX;
        uint32_t detoursBefore;
        uint32_t detoursAfter;
        bool sidesteps;
        bool stopped;  // with notification 4
    };
    const Case cases[] = {
        {"obstacle, sixth sidestep", true, 1000, 5, 6, true, false},
        {"obstacle, seventh ends the checks", true, 1000, 6, 7, false, false},
        {"obstacle over the destination", true, 300, 0, 0, false, true},
        {"agent, sixth sidestep", false, 1000, 5, 6, true, false},
        {"agent, seventh stops the move", false, 1000, 6, 7, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_map->obstacles.clear();
        if (c.obstacle)
            m_map->obstacles.push_back({300, 0, 30});
        else
            Make(Colliding(B, 300, 0));
        Make(Colliding(A, 0, 0));
        Advance(WORLD_ASYNC, 64);
        Notified().clear();
        Walk(A, c.targetX, 0);
        Async(A)->m_detourCount = c.detoursBefore;
        Advance(WORLD_ASYNC, 2600);  // touching comes at 2.04 s (agent) or 2.5 s (obstacle)
        CAgent* a = Async(A);
        EXPECT_EQ(a->m_velocity[1] != 0, c.sidesteps);
        EXPECT_EQ(a->m_detourCount, c.detoursAfter);
        EXPECT_EQ(!a->IsMoving(), c.stopped);
        if (c.stopped)
            EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{AGENT_NOTIFY_MOVE_STOPPED, A, 0, AG_COLLIDE_TOKEN}}));
        else
            EXPECT_TRUE(Notified().empty());
        if (!c.sidesteps && !c.stopped) {
            // Past the seventh obstacle the agent walks on without looking again.
            EXPECT_EQ(a->m_timeObstacleEvent, 0u);
            EXPECT_GT(a->GetPosition(Queue(WORLD_ASYNC).GetTime()).x, 250);
        }
        AgentClearAll(1);
        Notified().clear();
    }
}

TEST_F(AgCollideTest, ContactsAreScheduledOnlyWhenClosingAndWithinAMinute) {
    struct Case {
        const char* name;
        float ax, bx;
        float bTargetX;  // B walks there when not at bx
        uint32_t bFlags;
        float aMaxSpeed;  // A walks at half of it
        uint32_t contactAfter;  // 0: none
    };
    const Case cases[] = {
        {"closing", 0, 600, 600, AGENT_FLAG_COLLIDE, 200, 5040},
        {"closing slowly", 0, 600, 600, AGENT_FLAG_COLLIDE, 2, 60000},
        {"moving away faster", 0, 600, 8000, AGENT_FLAG_COLLIDE, 200, 0},
        {"invisible", 0, 600, 600, AGENT_FLAG_COLLIDE | AGENT_FLAG_INVISIBLE, 200, 0},
        {"not colliding", 0, 600, 600, 0, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentCreateParams pb = Colliding(B, c.bx, 0);
        pb.flags = c.bFlags;
        pb.maxSpeed = 400;
        Make(pb);
        AgentCreateParams pa = Colliding(A, c.ax, 0);
        pa.maxSpeed = c.aMaxSpeed;
        Make(pa);
        Advance(WORLD_ASYNC, 64);
        if (c.bTargetX != c.bx)
            Walk(B, c.bTargetX, 0);
        Walk(A, 8100, 0);
        uint32_t now = Queue(WORLD_ASYNC).GetTime();
        EXPECT_EQ(Async(A)->m_timeRadiusEvent, c.contactAfter ? now + c.contactAfter : 0);
        AgentClearAll(1);
    }
}

TEST_F(AgCollideTest, ATeleportWarnsAnAgentWalkingAwayThatItTouches) {
    Make(Colliding(A, 0, 0));
    Advance(WORLD_ASYNC, 64);
    Walk(A, 8000, 0);
    // B appears touching A from behind: A walks away, so nothing warns it.
    Make(Colliding(B, -50, 0));
    EXPECT_EQ(Async(A)->m_timeRadiusEvent, 0u);
    // The same place reached by a teleport is forced: A tests its contacts at once.
    Async(B)->Teleport({-50, 0, 0, 0});
    EXPECT_EQ(Async(A)->m_timeRadiusEvent, Queue(WORLD_ASYNC).GetTime() + 1);
}

TEST_F(AgCollideTest, FarObstaclesAreLookedAtAgainWithinAMinute) {
    m_map->obstacles.push_back({300, 0, 10});
    AgentCreateParams pa = Colliding(A, 0, 0);
    pa.maxSpeed = 2;  // one unit per second: 270 s away
    Make(pa);
    Advance(WORLD_ASYNC, 64);
    Walk(A, 8100, 0);
    EXPECT_EQ(Async(A)->m_timeObstacleEvent, Queue(WORLD_ASYNC).GetTime() + 60000);
}

TEST_F(AgCollideTest, AnInvisibleAgentBlocksNoMove) {
    AgentCreateParams pb = Colliding(B, 300, 0);
    pb.flags |= AGENT_FLAG_INVISIBLE;
    Make(pb);
    Make(Colliding(A, 0, 0));
    Advance(WORLD_ASYNC, 64);
    Notified().clear();
    Walk(A, 600, 0);
    Advance(WORLD_ASYNC, 6000);
    EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{AGENT_NOTIFY_MOVE_DONE, A, 0, AG_COLLIDE_TOKEN}}));
    EXPECT_EQ(Async(A)->m_point.x, 600);
    EXPECT_EQ(Async(A)->m_point.y, 0);
}

TEST_F(AgCollideTest, AgentsAreRegisteredInTheCellsTheyTouch) {
    AgentCreateParams pb = Colliding(B, 100, 100);
    pb.flags |= AGENT_FLAG_INVISIBLE;
    Make(pb);
    Make(Colliding(A, 100, 100));
    const CAgGrid& grid = AgContextGet()->world[WORLD_ASYNC].grid;
    auto has = [&](uint32_t link, uint32_t id) {
        const CBitArray& cell = grid.Cell(link, 0, 0);
        return id / 32 < cell.Count() && (cell.Ptr()[id / 32] >> (id % 32)) & 1;
    };
    EXPECT_TRUE(has(0, A));
    EXPECT_TRUE(has(1, A));
    EXPECT_FALSE(has(0, B));  // invisible: found by no contact test
    EXPECT_TRUE(has(1, B));
    // A walking right leaves its rectangle (cell 0 alone: ceil(52 / 2048) - 1 to
    // floor(148 / 2048) + 1) when its leading edge, at 100 + 48, reaches 2048: after 1900
    // units at 100 per second.
    Walk(A, 8000, 100);
    EXPECT_EQ(Async(A)->m_timeCellEvent, Queue(WORLD_ASYNC).GetTime() + 19000);
    // In the grid's last cells there is nothing further to enter.
    Async(A)->Teleport({9000, 9000, 0, 0});
    Walk(A, 9200, 9200);
    EXPECT_TRUE(Async(A)->IsMoving());
    EXPECT_EQ(Async(A)->m_timeCellEvent, 0u);
    AgentClearAll(1);
    EXPECT_FALSE(has(0, A));
    EXPECT_FALSE(has(1, A));
    EXPECT_FALSE(has(1, B));
}

}  // namespace

}  // namespace AgCollideTest_cpp
