// The agent module's registry, getters, clearing and connection, over a fresh context.
#include "Engine/Agent/AgApi.h"

#include "AgTestWorld.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

namespace AgApiTest_cpp {

namespace {

using AgApiTest = AgTestWorld;

// What a factory can observe while it runs. It is recorded in the call and checked afterwards,
// because the state has moved on once the creation returns.
struct FactoryCall {
    uint32_t agentId;
    uint32_t agentClass;
    bool syncPresent;
    bool asyncPresent;
    size_t notifiedBefore;
};
std::vector<FactoryCall> s_calls;
// Only the address matters: the getter must return the same pointer that the factory handed out.
int s_object = 0;

void CheckingFactory(uint32_t agentId, uint32_t agentClass, uint32_t, AgentNotifyFunc* func, void** param, float*,
                     uint32_t*) {
    s_calls.push_back({agentId, agentClass, AgAgentFind(WORLD_SYNC, agentId) != nullptr,
                       AgAgentFind(WORLD_ASYNC, agentId) != nullptr, Notified().size()});
    *func = RecordNotify;
    *param = &s_object;
}

void UnusedFactory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc*, void**, float*, uint32_t*) {
    ADD_FAILURE() << "a replaced factory ran";
}

void VisibleFactory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc* func, void**, float* radius, uint32_t*) {
    *func = RecordNotify;
    // The fixture's context is not a server one, and there a nonzero first radius is a fatal
    // error.
    radius[0] = 300;
}

TEST_F(AgApiTest, TheLastRegisteredFactoryRunsOncePerAgentInTheServerWorldBeforeTheCreation) {
    s_calls.clear();
    AgentRegisterDef(KS_AGENTDEF_CHAR, UnusedFactory);
    // A second registration for the same definition replaces the first, whose factory fails the
    // test if it runs.
    AgentRegisterDef(KS_AGENTDEF_CHAR, CheckingFactory);
    AgentCreateParams params = Standing(7, 100, 200);
    params.agentClass = 0x30000005;
    params.creationParam = 0;
    ASSERT_TRUE(AgAgentCreate(params));
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0].agentId, 7u);
    EXPECT_EQ(s_calls[0].agentClass, 0x30000005u);
    EXPECT_TRUE(s_calls[0].syncPresent);
    // The factory runs between the two insertions: the server record exists, the predicted one
    // does not, and no notification has been delivered.
    EXPECT_FALSE(s_calls[0].asyncPresent);
    EXPECT_EQ(s_calls[0].notifiedBefore, 0u);
    AgentUpdate(0);
    EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{NOTIFY_CREATE, 7, 0, 0}}));

    // Both start with wrong answers, so the checks show that the getter writes them.
    uint32_t def = 99;
    void* object = nullptr;
    EXPECT_TRUE(AgentGetDefData(7, def, object));
    EXPECT_EQ(def, KS_AGENTDEF_CHAR);
    EXPECT_EQ(object, &s_object);
    EXPECT_EQ(AgContextGet()->def[KS_AGENTDEF_CHAR].extraDistance, 56.0f);
}

TEST_F(AgApiTest, AVisibilityRadiusFromTheFactoryIsFatal) {
    AgentRegisterDef(KS_AGENTDEF_GADGET, VisibleFactory);
    AgentCreateParams params = Standing(3, 0, 0);
    params.agentDef = KS_AGENTDEF_GADGET;
    EXPECT_FATAL(AgAgentCreate(params), "context->contextType.IsServer() || !visibilityRadius[0]");
}

TEST_F(AgApiTest, UnknownIdsAnswerFalseAndZeros) {
    Create(5);
    // Three ways of being unknown: the id 0, a free slot below the created agent, and an id past
    // the end of the table. The queries accept them all, but reading a position is fatal, with a
    // different check for the free slot and for the id out of range.
    for (uint32_t id : {0u, 4u, 5000u}) {
        uint32_t def = 99;
        void* object = &s_object;
        EXPECT_FALSE(AgentGetDefData(id, def, object)) << id;
        EXPECT_EQ(def, 0u);
        EXPECT_EQ(object, nullptr);
        EXPECT_FALSE(AgentValidate(id)) << id;
    }
    EXPECT_TRUE(AgentValidate(5));
    float xy[2];
    EXPECT_FATAL(AgentGetPoint(xy, 4), "ptr");
    EXPECT_FATAL(AgentGetPoint(xy, 5000), "index < m_count");
}

TEST_F(AgApiTest, IdsFromTheServerAreHeldToTheCap) {
    CLogCapture log;
    // A bad id coming from the server is refused with one log line and is not fatal. The cap
    // itself, 1 << 20, is already too large.
    for (uint32_t id : {0u, 1u << 20, 0xFFFFFFFFu}) {
        EXPECT_FALSE(AgAgentCreate(Standing(id, 0, 0))) << id;
        EXPECT_EQ(log.Take(2).size(), 1u) << id;
    }
    Create(9);
    // An id in use is refused in the same way, and the agent that holds it stays valid.
    EXPECT_FALSE(AgAgentCreate(Standing(9, 0, 0)));
    EXPECT_EQ(log.Take(2).size(), 1u);
    EXPECT_TRUE(AgentValidate(9));
}

TEST_F(AgApiTest, DefinitionsOutOfRangeAreFatal) {
    // Valid definitions run from 1 to AGENT_MAX_DEF_COUNT - 1, so these are the nearest values on
    // either side.
    EXPECT_FATAL(AgentRegisterDef(0, RecordingFactory), "agentDef");
    EXPECT_FATAL(AgentRegisterDef(AGENT_MAX_DEF_COUNT, RecordingFactory), "agentDef < AGENT_MAX_DEF_COUNT");
}

// Starts at -1 so that three outcomes can be told apart: the watcher never ran, the agent was
// invalid (0) or it was still valid (1).
int s_validDuringDestroy = -1;
void DestroyWatcher(const AgentNotify* notify) {
    if (notify->code == AGENT_NOTIFY_DESTROY)
        s_validDuringDestroy = AgentValidate(notify->targetAgent);
    RecordNotify(notify);
}
void WatchingFactory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc* func, void**, float*, uint32_t*) {
    *func = DestroyWatcher;
}

TEST_F(AgApiTest, ClearAllDestroysEveryAgentHighestFirstAndDeletesBothRecords) {
    AgentRegisterDef(KS_AGENTDEF_CHAR, WatchingFactory);
    Create(3, 10, 10);
    Create(70, -10, 10);
    uint32_t before = Queue(WORLD_ASYNC).GetTime();
    s_validDuringDestroy = -1;
    AgentClearAll(1);
    EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{AGENT_NOTIFY_DESTROY, 70, 0, 0},
                                                      {AGENT_NOTIFY_DESTROY, 3, 0, 0}}));
    // By the time the callback hears of the destroy, the id no longer validates, so a callback
    // must not count on using the agent through it.
    EXPECT_EQ(s_validDuringDestroy, 0);
    for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
        EXPECT_EQ(AgAgentFind(world, 3), nullptr);
        EXPECT_EQ(AgAgentFind(world, 70), nullptr);
        EXPECT_EQ(Queue(world).Count(), 0u);
    }
    // The clear delivers its notifications without moving the clock, so times taken before it stay
    // comparable.
    EXPECT_EQ(Queue(WORLD_ASYNC).GetTime(), before);
    EXPECT_EQ(AgContextGet()->apiClearing, 0);

    // Again on the now empty module: nothing happens and the clock stays.
    Notified().clear();
    AgentShutdown(1);
    EXPECT_TRUE(Notified().empty());
    EXPECT_EQ(Queue(WORLD_ASYNC).GetTime(), before);
}

TEST_F(AgApiTest, ClearAllWithoutAdvanceLeavesTheDestroyNotificationsForTheNextDispatch) {
    Create(4);
    // With 0 the agents are only marked: the id stops validating at once, but the records stay
    // until an update dispatches the destroy.
    AgentClearAll(0);
    EXPECT_TRUE(Notified().empty());
    EXPECT_FALSE(AgentValidate(4));
    ASSERT_NE(AgAgentFind(WORLD_SYNC, 4), nullptr);
    AgentUpdate(0);
    EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{AGENT_NOTIFY_DESTROY, 4, 0, 0}}));
    EXPECT_EQ(AgAgentFind(WORLD_SYNC, 4), nullptr);
}

TEST_F(AgApiTest, ANegativeUpdateIsFatal) {
    // The smallest value that is negative as a signed int. An elapsed time computed by subtracting
    // in the wrong order ends up in this range.
    EXPECT_FATAL(AgentUpdate(0x80000000u), "(int)elapsedMs >= 0");
    EXPECT_FATAL(AgentUpdate(static_cast<uint32_t>(-1)), "(int)elapsedMs >= 0");
}

TEST_F(AgApiTest, HoldsTheConnectionUntilTakenAway) {
    // A made-up address of which only the value is compared. It is set through one pair of
    // functions and read through the other, so both must share one place.
    auto* conn = reinterpret_cast<MsgConnection*>(uintptr_t{0x1000});
    AgentSetConnection(conn);
    EXPECT_EQ(AgGetGameConnection(), conn);
    AgSetGameConnection(nullptr);
    EXPECT_EQ(AgentGetConnection(), nullptr);
}

TEST_F(AgApiTest, WorldBoundsGiveTheCellRectangle) {
    struct Case {
        float x0, y0, x1, y1;
        AgCellRect cells;
    };
    // The numbers fit cells of 2048 units laid over bounds widened by 1024 on each side, with an
    // exclusive upper edge. For example, -5000 - 1024 = -6024 falls in cell -3, and 3072 + 1024 =
    // 4096 is the start of cell 2, so the edge is 3.
    const Case cases[] = {
        {-5000, -3000, 4000, 100, {-3, -2, 3, 1}},
        {0, 0, 3072, 1024, {-1, -1, 3, 2}},
        {-1024, -1024, 1024, 1024, {-1, -1, 2, 2}},
    };
    for (const Case& c : cases) {
        AgentSetWorldBounds(c.x0, c.y0, c.x1, c.y1);
        for (const AgWorld& world : AgContextGet()->world) {
            const AgCellRect& dims = world.grid.Dims();
            EXPECT_EQ(dims.x0, c.cells.x0) << c.x0;
            EXPECT_EQ(dims.y0, c.cells.y0) << c.y0;
            EXPECT_EQ(dims.x1, c.cells.x1) << c.x1;
            EXPECT_EQ(dims.y1, c.cells.y1) << c.y1;
        }
        const AgWorldDims& dims = AgContextGet()->worldDims;
        EXPECT_EQ(dims.x0, c.x0 - 1024);
        EXPECT_EQ(dims.y1, c.y1 + 1024);
    }
}

TEST_F(AgApiTest, PointsOutsideTheWorldAreFatal) {
    Create(2);
    AgentSetWorldBounds(-100, -100, 100, 100);
    // The widened world ends at 100 + 1024 = 1124, so 5000 is outside. The next point is inside,
    // which leaves the speed as the only thing wrong with that order.
    AgentPoint far = {5000, 0, 0, 0};
    EXPECT_FATAL(AgentMoveTo(2, far, 1.0f, 0, 1), "pos.x <= worldDims.x1");
    AgentPoint near = {0, 10, 0, 0};
    EXPECT_FATAL(AgentMoveTo(2, near, 0.001f, 0, 1), "moveSpeed >= AGENT_MIN_MOVE_SPEED");
    EXPECT_FATAL(AgentMoveTo(2, AGENT_INVALID_POSITION, 1.0f, 0, 1),
                 "targetPoint.position != AGENT_INVALID_POSITION");
}

}  // namespace

}  // namespace AgApiTest_cpp
