// The agent channel's messages applied to the two worlds: clock messages and drift jumps,
// creation with translated times, the position check, messages the client steers around,
// and every message that breaks a limit of the server refused with one line.
#include "Engine/Agent/AgMsg.h"

#include "AgTestWorld.h"
#include "Support/LogCapture.h"

#include <bit>
#include <cmath>
#include <limits>

namespace AgMsgTest_cpp {

namespace {

using AgMsgTest = AgTestWorld;

constexpr uint32_t AG_MSG_ID = 40;

// Records are arrays of 32-bit words, so floats travel as their raw bits. This also carries
// infinities and NaN unchanged.
uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// Handlers return true for refused messages as well, so a refusal shows only in the log and in the
// unchanged state. A failed ASSERT here leaves Send but not the calling test.
void Send(const std::vector<uint32_t>& record) {
    ASSERT_GE(record[0], SRV_MSG_AGENT_TIME);
    ASSERT_LE(record[0], SRV_MSG_AGENT_LAST);
    ASSERT_EQ(record.size(), AG_MSG_WORDS[record[0] - SRV_MSG_AGENT_TIME]);
    uint32_t count;
    const AgMsgHandler* handlers = AgMsgGetHandlers(&count);
    EXPECT_TRUE(handlers[record[0] - SRV_MSG_AGENT_TIME].handler(record.data(), nullptr));
}

// A creation record: a standing agent unless a stop time is given.
std::vector<uint32_t> CreateMsg(uint32_t id, float x = 0, float y = 0, uint32_t stop = 0) {
    // Tests overwrite words by index, so the order matters: 3 is the definition, 5 and 6 the
    // position, 11 the maximum speed, 13 the bounding radius, 15 the team radius, 16 the stop time
    // and 18 the update time. With a stop time the agent moves right at 100 units per second,
    // which is 200 * 0.5, toward a point 1000 units away.
    return {SRV_MSG_AGENT_CREATE, id, 0x20000001, KS_AGENTDEF_CHAR, 0, Bits(x), Bits(y), 0, Bits(1), Bits(0), 0,
            Bits(200), Bits(0.5f), Bits(20), 0, Bits(10), stop, 0, AgentGetTime(), 0, Bits(stop ? 100.0f : 0), 0,
            Bits(x + 1000), Bits(y), 0, 0, Bits(x + 1000), Bits(y), 0};
}

CAgent* Rec(uint32_t world, uint32_t id = AG_MSG_ID) {
    return AgAgentFind(world, id);
}

TEST_F(AgMsgTest, TimeMessagesMoveThePredictedClockOnlyBeyondTheirDrift) {
    struct Case {
        const char* name;
        uint32_t asyncAhead;  // ms the predicted clock runs ahead before the message
        uint32_t elapsed;
        uint32_t asyncJump;
    };
    // Both limits are tested on their last accepted and first refused value. With 1001 ms elapsed
    // and level clocks, the predicted clock jumps the full 1001 and the drift returns to 0. With
    // 10000 ahead it stays put and the drift is recorded as -10000.
    const Case cases[] = {
        {"drift 1000", 0, 1000, 0},
        {"drift 1001", 0, 1001, 1001},
        {"10000 ahead", 10000, 0, 0},
        {"10001 ahead", 10001, 0, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Queue(WORLD_ASYNC).SetTime(Queue(WORLD_SYNC).GetTime() + c.asyncAhead);
        // Any nonzero value will do: it makes the reset to 0 visible below.
        AgContextGet()->sinceTimeMsg = 700;
        uint32_t async = Queue(WORLD_ASYNC).GetTime();
        uint32_t sync = Queue(WORLD_SYNC).GetTime();
        Send({SRV_MSG_AGENT_TIME, c.elapsed});
        EXPECT_EQ(Queue(WORLD_SYNC).GetTime() - sync, c.elapsed);
        // The clocks start 4091 ms below the wrap, so a predicted clock 10000 ahead has already
        // passed it. Unsigned subtraction still gives the right distance.
        EXPECT_EQ(Queue(WORLD_ASYNC).GetTime() - async, c.asyncJump);
        EXPECT_EQ(AgContextGet()->sinceTimeMsg, 0u);
        // The subtraction wraps below zero when the predicted clock leads, and the cast turns the
        // result back into a negative drift.
        EXPECT_EQ(AgContextGet()->drift, c.asyncJump ? 0 : static_cast<int32_t>(c.elapsed - c.asyncAhead));
        Queue(WORLD_ASYNC).SetTime(Queue(WORLD_SYNC).GetTime());
    }
}

TEST_F(AgMsgTest, CreationTranslatesServerTimesAndNeverStoresZero) {
    // Only the server's clock moves, which gives the two worlds an offset of 100 ms to translate
    // by.
    Queue(WORLD_SYNC).Advance(100);
    uint32_t sync = Queue(WORLD_SYNC).GetTime();
    uint32_t async = Queue(WORLD_ASYNC).GetTime();
    // sync - async: the predicted world's time would be 0.
    uint32_t stop = sync - async;
    // The stop time is 100, which lies 4091 ms ahead of the server's clock because that clock is
    // still below the wrap. For the predicted world it becomes 100 - 100 = 0, and since 0 stands
    // for no time, 1 is stored instead.
    Send(CreateMsg(AG_MSG_ID, 0, 0, stop));
    ASSERT_TRUE(Rec(WORLD_SYNC) && Rec(WORLD_ASYNC));
    EXPECT_EQ(Rec(WORLD_SYNC)->m_timeStopMovement, stop);
    EXPECT_EQ(Rec(WORLD_ASYNC)->m_timeStopMovement, 1u);
    // Two records were made, one in each world, but the creation is reported once.
    EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{NOTIFY_CREATE, AG_MSG_ID, 0, 0}}));
}

TEST_F(AgMsgTest, AnAgentArrivesMovesChangesTeamAndLeaves) {
    Send(CreateMsg(AG_MSG_ID, 100, 100));
    Notified().clear();
    // The server's record obeys within the handler, while the predicted one takes the order over
    // in the next update.
    Send({SRV_MSG_AGENT_MOVE, AG_MSG_ID, Bits(600), Bits(100), 0, 0});
    EXPECT_TRUE(Rec(WORLD_SYNC)->IsMoving());
    Advance(WORLD_ASYNC, 0);  // the predicted agent follows the server's move
    EXPECT_TRUE(Rec(WORLD_ASYNC)->IsMoving());
    EXPECT_EQ(Rec(WORLD_ASYNC)->m_targetPoint.x, 600);
    Send({SRV_MSG_AGENT_TEAM, AG_MSG_ID, 77});
    EXPECT_EQ(AgentGetTeamToken(AG_MSG_ID), 77u);
    Send({SRV_MSG_AGENT_NOTIFY, AG_MSG_ID, 5});
    Send({SRV_MSG_AGENT_DESTROY, AG_MSG_ID});
    // The list is compared whole: the move order adds no notification, and the destruction is
    // reported once although both worlds lose their record.
    EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{AGENT_NOTIFY_TEAM, AG_MSG_ID, 0, 77},
                                                    {AGENT_NOTIFY_MESSAGE, AG_MSG_ID, AG_MSG_ID, 5},
                                                    {AGENT_NOTIFY_DESTROY, AG_MSG_ID, 0, 0}}));
    EXPECT_EQ(Rec(WORLD_SYNC), nullptr);
    EXPECT_EQ(Rec(WORLD_ASYNC), nullptr);
}

TEST_F(AgMsgTest, NotifyForAgentZeroClearsAllAndAClockResetDeliversFirst) {
    Send(CreateMsg(AG_MSG_ID));
    Send(CreateMsg(AG_MSG_ID + 1));
    Notified().clear();
    CLogCapture log;
    Send({SRV_MSG_AGENT_NOTIFY, AG_MSG_ID + 7, 5});  // no such agent: nothing at all
    EXPECT_TRUE(Notified().empty());
    EXPECT_TRUE(log.TakeAll().empty());
    Send({SRV_MSG_AGENT_NOTIFY, 0, 0});
    // The agents are already invalid here although their destroy notifications are still waiting.
    EXPECT_FALSE(AgentValidate(AG_MSG_ID));
    EXPECT_FALSE(AgentValidate(AG_MSG_ID + 1));
    EXPECT_TRUE(Notified().empty());  // delivered by the next dispatch
    // The reset must deliver the waiting notifications itself, since no update runs in between.
    // Agent 41 is reported before agent 40.
    Send({SRV_MSG_AGENT_TIME_RESET, 5000});
    EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{AGENT_NOTIFY_DESTROY, AG_MSG_ID + 1, 0, 0},
                                                    {AGENT_NOTIFY_DESTROY, AG_MSG_ID, 0, 0}}));
    EXPECT_EQ(log.Take(2).size(), 1u);
    EXPECT_EQ(Queue(WORLD_SYNC).GetTime(), 5000u);
    EXPECT_EQ(Queue(WORLD_ASYNC).GetTime(), 5000u);
    EXPECT_EQ(Rec(WORLD_SYNC), nullptr);
}

TEST_F(AgMsgTest, ThePositionCheckLogsAMismatchUnlessThePathsDiffer) {
    Send(CreateMsg(AG_MSG_ID, 100, 200));
    // The check word is the XOR of the raw bits of the position's x and y with three values that
    // are zero for this standing agent. One flipped bit is enough for a mismatch.
    uint32_t good = Bits(100) ^ Bits(200) ^ 0 ^ Bits(0) ^ Bits(0);
    CLogCapture log;
    Send({SRV_MSG_AGENT_POSITION_CHECK, AG_MSG_ID, good});
    EXPECT_TRUE(log.TakeAll().empty());
    Send({SRV_MSG_AGENT_POSITION_CHECK, AG_MSG_ID, good ^ 1});
    EXPECT_EQ(log.Take(2), std::vector<std::string>{"Agent 40 position out of sync with server"});
    // From here on the same wrong word is accepted in silence, as differing paths make differing
    // positions expected.
    AgentSetPathMismatch();
    Send({SRV_MSG_AGENT_POSITION_CHECK, AG_MSG_ID, good ^ 1});
    EXPECT_TRUE(log.TakeAll().empty());
}

TEST_F(AgMsgTest, FacingOfTheClientsOwnAgentChangesOnlyTheServerRecord) {
    Send(CreateMsg(AG_MSG_ID));
    Send(CreateMsg(AG_MSG_ID + 1));
    float dir[2] = {1, 0};
    // Setting the facing locally makes the predicted record of this agent keep (1, 0) against the
    // server's (0, 1). The second agent, never turned by the client, shows that the message
    // normally reaches both worlds.
    AgentSetFacing(AG_MSG_ID, dir, 1);
    for (uint32_t id : {AG_MSG_ID, AG_MSG_ID + 1}) {
        Send({SRV_MSG_AGENT_FACING, id, Bits(0), Bits(1), 1});
        EXPECT_EQ(Rec(WORLD_SYNC, id)->m_facing[1], 1);
        EXPECT_EQ(Rec(WORLD_ASYNC, id)->m_facing[1], id == AG_MSG_ID ? 0 : 1) << id;
    }
}

TEST_F(AgMsgTest, MessagesBreakingTheServersLimitsAreRefusedWithOneLine) {
    Send(CreateMsg(AG_MSG_ID));
    // The flags case below needs an agent in motion. The loop never advances a clock, so this one
    // is still moving whenever its turn comes.
    Send(CreateMsg(AG_MSG_ID + 1, 0, 500, AgentGetTime() + 5000));  // moving
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Changes one word of an otherwise acceptable creation, so that word alone can cause the
    // refusal. The id is unused, which lets the loop check that no agent appeared.
    auto create = [](uint32_t word, uint32_t value, uint32_t id = AG_MSG_ID + 2) {
        std::vector<uint32_t> m = CreateMsg(id);
        m[word] = value;
        return m;
    };
    // Many values sit next to a limit: a team radius of 21 against a bounding radius of 20, a stop
    // time 1 ms past, and an elapsed time of 0x80000000, just beyond the longest step that signed
    // time differences can order.
    const std::vector<std::vector<uint32_t>> refused = {
        {SRV_MSG_AGENT_TIME, 0x80000000},
        CreateMsg(0),
        CreateMsg(1u << 20),
        CreateMsg(AG_MSG_ID),
        create(3, 0),
        create(3, 9),
        create(3, KS_AGENTDEF_ITEM),  // no factory
        create(5, Bits(inf)),
        create(5, Bits(nan)),
        create(6, Bits(9300)),
        create(15, Bits(21)),  // team radius above the bounding radius
        create(11, Bits(-1)),
        create(16, AgentGetTime() - 1),  // a stop time already past
        [] {  // moving from an update time still to come
            // Two words differ from the standing default here, the stop time and the update time,
            // so the one-word helper above cannot build it.
            std::vector<uint32_t> m = CreateMsg(AG_MSG_ID + 2, 0, 0, AgentGetTime() + 5000);
            m[18] = AgentGetTime() + 1;
            return m;
        }(),
        {SRV_MSG_AGENT_MAX_SPEED, AG_MSG_ID, Bits(-1)},
        {SRV_MSG_AGENT_MAX_SPEED, AG_MSG_ID, Bits(nan)},
        {SRV_MSG_AGENT_MOVE_SPEED, AG_MSG_ID, Bits(0.005f), 1},
        {SRV_MSG_AGENT_MOVE_SPEED, AG_MSG_ID, Bits(1.5f), 1},
        {SRV_MSG_AGENT_MOVE_SPEED, AG_MSG_ID, Bits(0.5f), 16},
        {SRV_MSG_AGENT_ROTATE, AG_MSG_ID, Bits(1), Bits(0)},
        {SRV_MSG_AGENT_ROTATE, AG_MSG_ID, Bits(1), Bits(-2)},
        {SRV_MSG_AGENT_ROTATE, AG_MSG_ID, Bits(1), Bits(inf)},
        {SRV_MSG_AGENT_MOVE, AG_MSG_ID, Bits(9300), 0, 0, 0},
        {SRV_MSG_AGENT_MOVE, AG_MSG_ID, Bits(nan), 0, 0, 0},
        {SRV_MSG_AGENT_TELEPORT, AG_MSG_ID, Bits(inf), Bits(inf), 0},
        {SRV_MSG_AGENT_FACING, AG_MSG_ID, Bits(nan), 0, 1},
        {SRV_MSG_AGENT_FLAGS, AG_MSG_ID + 1, AGENT_FLAG_INVISIBLE},  // moving
        {SRV_MSG_AGENT_DESTROY, AG_MSG_ID + 9},
        {SRV_MSG_AGENT_POSITION_CHECK, AG_MSG_ID + 9, 0},
        {SRV_MSG_AGENT_CLASS, AG_MSG_ID + 9, 1},
        {SRV_MSG_AGENT_STOP, 1u << 30},
        {SRV_MSG_AGENT_MOVE_TO_AGENT, AG_MSG_ID + 9, 0, 0, 0, 0, AG_MSG_ID},
        {SRV_MSG_AGENT_ROTATE_STOP, AG_MSG_ID + 9},
        {SRV_MSG_AGENT_TEAM, 0, 3},
    };
    for (const std::vector<uint32_t>& m : refused) {
        SCOPED_TRACE(testing::Message() << "message " << m[0] << " word " << m[1]);
        CLogCapture log;
        Notified().clear();
        uint32_t sync = Queue(WORLD_SYNC).GetTime();
        Send(m);
        EXPECT_EQ(log.Take(2).size(), 1u);
        // Catches an elapsed time that was applied although the message was refused.
        EXPECT_EQ(Queue(WORLD_SYNC).GetTime(), sync);
        EXPECT_FALSE(AgAgentFind(WORLD_SYNC, AG_MSG_ID + 2));
        // Both worlds must still hold the creation values. The agents are shared by all cases, so
        // a message wrongly accepted also fails the cases after it.
        for (uint32_t world : {WORLD_SYNC, WORLD_ASYNC}) {
            CAgent* a = Rec(world);
            EXPECT_EQ(a->m_maxSpeed, 200);
            EXPECT_EQ(a->m_moveSpeed, 0.5f);
            EXPECT_FALSE(a->IsMoving());
            EXPECT_FALSE(a->IsRotating());
            EXPECT_EQ(a->m_facing[0], 1);
            EXPECT_FALSE(Rec(world, AG_MSG_ID + 1)->m_flags & AGENT_FLAG_INVISIBLE);
        }
        EXPECT_TRUE(Notified().empty());
    }
}

}  // namespace

namespace {

TEST_F(AgMsgTest, ServerOrdersOutOfTheUsualSequenceKeepTheWorldsConsistent) {
    // A speed change with no move order before the agent's next event: one line, and the
    // move goes on.
    Send(CreateMsg(AG_MSG_ID, 0, 0, AgentGetTime() + 5000));
    CLogCapture log;
    Send({SRV_MSG_AGENT_MOVE_SPEED, AG_MSG_ID, Bits(0.25f), 1});
    // Passes the stop time at 5000 ms. It also exceeds the drift limit of 1000, so the predicted
    // clock jumps along.
    Send({SRV_MSG_AGENT_TIME, 6000});
    EXPECT_EQ(log.Take(2).size(), 1u);
    EXPECT_FALSE(Rec(WORLD_SYNC)->IsMoving());
    // The agent ends exactly on its destination despite the changed speed.
    EXPECT_EQ(Rec(WORLD_SYNC)->m_point.x, 1000);

    // A clock reset while an agent moves: its move keeps its length on the new clock.
    Send({SRV_MSG_AGENT_MOVE, AG_MSG_ID, Bits(1500), 0, 0, 0});
    // Read from the record rather than computed, so the test does not depend on which speed the
    // new move uses.
    uint32_t left = Rec(WORLD_SYNC)->m_timeStopMovement - AgentGetTime();
    Send({SRV_MSG_AGENT_TIME_RESET, 0x7000});
    EXPECT_EQ(Rec(WORLD_SYNC)->m_timeStopMovement, 0x7000 + left);
    // Advancing by exactly the remaining time is enough, because an event due at the new time
    // still runs.
    Send({SRV_MSG_AGENT_TIME, left});
    EXPECT_FALSE(Rec(WORLD_SYNC)->IsMoving());
    EXPECT_EQ(Rec(WORLD_SYNC)->m_point.x, 1500);
    EXPECT_TRUE(log.Take(2).empty());
}

}  // namespace

}  // namespace AgMsgTest_cpp
