// The predicted clock following the server's, the stall and resume messages, and the
// predicted world steered along the server's moves or checked against the client's own.
#include "Engine/Agent/AgTrack.h"

#include "AgTestWorld.h"
#include "Engine/Agent/AgMsg.h"
#include "Support/LogCapture.h"
#include "Support/Memory.h"

#include <cmath>

namespace AgTrackTest_cpp {

namespace {

// Runs the agent module with a server world (WORLD_SYNC) and a predicted one (WORLD_ASYNC) and
// checks how the second is kept in step with the first. Client orders go through AgentMoveTo,
// server moves are made directly on the WORLD_SYNC agent, and time passes through AgentUpdate or
// through one world's queue. The tests then read clocks, positions, tracker history, notifications
// and the messages caught by RecordSend. Those messages land in a static list that outlives a
// test, so SetUp empties it.
constexpr uint32_t AG_TRACK_ID = 21;
constexpr uint32_t AG_TRACK_TOKEN = 0x44;

std::vector<uint32_t>& Sent() {
    static std::vector<uint32_t> s_sent;
    return s_sent;
}

// Takes the place of the real send. The messages expected here are a single 32-bit id, so any size
// but 4 bytes fails the test, and only the first word is kept.
void RecordSend(MsgConnection*, uint32_t bytes, const void* record) {
    EXPECT_EQ(bytes, 4u);
    Sent().push_back(*static_cast<const uint32_t*>(record));
}

class AgTrackTest : public AgTestWorld {
protected:
    void SetUp() override {
        AgTestWorld::SetUp();
        Sent().clear();
        AgMsgSetSendFunc(RecordSend);
        // RecordSend ignores the connection, so the address of a plain int can stand for one.
        // TearDown clears it again before m_conn goes away with the fixture.
        AgentSetConnection(reinterpret_cast<MsgConnection*>(&m_conn));
    }
    void TearDown() override {
        AgentSetConnection(nullptr);
        AgMsgSetSendFunc(nullptr);
        AgTestWorld::TearDown();
    }
    // The server's time message.
    static void TimeMsg(uint32_t elapsed) {
        // The record is the message id followed by the elapsed ms. It goes straight to the first
        // registered handler, so the time message must stay at index 0 of the table.
        uint32_t record[] = {SRV_MSG_AGENT_TIME, elapsed};
        uint32_t count;
        AgMsgGetHandlers(&count)[0].handler(record, nullptr);
    }
    static CAgent* Rec(uint32_t world) { return AgAgentFind(world, AG_TRACK_ID); }
    // The lookup is dereferenced unchecked: the agent must have been created before this or
    // HistoryLength is called.
    static const AgTrackRecord& Track() { return *AgContextGet()->tracker.Record(AG_TRACK_ID); }
    static size_t HistoryLength() {
        size_t n = 0;
        for (const AgHistoryNode* node = Track().history; node; node = node->next)
            ++n;
        return n;
    }
    int m_conn = 0;
};

TEST_F(AgTrackTest, TheRateFollowsTheDriftAndSlowsToAStopInSilence) {
    struct Case {
        uint32_t since;  // ms since the last time message before the frame
        int32_t drift;
        uint32_t frame;
        uint32_t advance;
    };
    // In the rows with a drift of 0, since plus frame reaches 1250, 2250 and 3250 ms, where the
    // clock runs at full, half and no speed. A drift above 250 or below -50 shifts the rate by
    // 1/32, so a 32 ms frame advances 33 or 31; at exactly 250 or -50 the rate is unchanged.
    const Case cases[] = {
        {0, 0, 32, 32},       {0, 251, 32, 33},   {0, 250, 32, 32},   {0, -51, 32, 31},
        {0, -50, 32, 32},     {1218, 0, 32, 32},  {2218, 0, 32, 16},  {2240, 0, 10, 5},
        {3218, 0, 32, 0},     {3240, 0, 10, 0},   {9000, 0, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "since " << c.since << ", drift " << c.drift);
        AgContext* context = AgContextGet();
        context->sinceTimeMsg = c.since;
        context->drift = c.drift;
        uint32_t before = Queue(WORLD_ASYNC).GetTime();
        AgentUpdate(c.frame);
        EXPECT_EQ(Queue(WORLD_ASYNC).GetTime() - before, c.advance);
        // Every case divides evenly, as 10 ms at 16/32 is exactly 5. A remainder left here would
        // carry into the next case and spoil its advance.
        EXPECT_EQ(AgContextGet()->tracker.Remainder(), 0u);
    }
}

TEST_F(AgTrackTest, TheRemainderCarriesBetweenFrames) {
    AgContextGet()->drift = 300;
    // Drift 300 runs the clock at 33/32, counted in 32nds of a ms. A 10 ms frame adds 330, which
    // is 10 ms and 10 over; the fourth frame has 330 + 30 = 360, which is 11 ms and 8 over.
    const uint32_t advances[] = {10, 10, 10, 11};
    const uint32_t remainders[] = {10, 20, 30, 8};
    for (int i = 0; i < 4; ++i) {
        uint32_t before = Queue(WORLD_ASYNC).GetTime();
        AgentUpdate(10);
        EXPECT_EQ(Queue(WORLD_ASYNC).GetTime() - before, advances[i]) << "frame " << i;
        EXPECT_EQ(AgContextGet()->tracker.Remainder(), remainders[i]) << "frame " << i;
    }
}

TEST_F(AgTrackTest, SilenceSendsOneStallAndTheNextTimeMessageOneResume) {
    for (int i = 0; i < 12; ++i)
        AgentUpdate(100);
    EXPECT_TRUE(Sent().empty());
    AgentUpdate(50);  // 1250 ms
    EXPECT_EQ(Sent(), std::vector<uint32_t>{CLI_MSG_AGENT_TIME_STALLED});
    for (int i = 0; i < 30; ++i)
        AgentUpdate(100);
    EXPECT_EQ(Sent().size(), 1u);
    // The time message itself sends nothing; the resume goes out from a following AgentUpdate, and
    // the second of the two frames must not repeat it.
    TimeMsg(100);
    EXPECT_EQ(Sent().size(), 1u);
    AgentUpdate(16);
    AgentUpdate(16);
    EXPECT_EQ(Sent(), (std::vector<uint32_t>{CLI_MSG_AGENT_TIME_STALLED, CLI_MSG_AGENT_TIME_RESUMED}));
    AgentSetConnection(nullptr);
    // 2000 ms without a time message is again past the 1250 ms limit, so a stall would be due if
    // there were a connection.
    for (int i = 0; i < 20; ++i)
        AgentUpdate(100);
    EXPECT_EQ(Sent().size(), 2u);  // nothing goes out without a connection
}

TEST_F(AgTrackTest, APredictedAgentOffTheServersTrackIsPutOnItOrReAimed) {
    struct Case {
        float offset;
        bool placed;
    };
    // Both cases end with the agent walking to (1000, 0). At 30 units off the track it is first
    // put back on it, at 20 it keeps its position and only the target is corrected, so the limit
    // lies between the two.
    for (const Case& c : {Case{30, true}, Case{20, false}}) {
        SCOPED_TRACE(c.offset);
        Create(AG_TRACK_ID);
        Rec(WORLD_SYNC)->MoveTo({1000, 0, 0, 0}, 0, ~uint32_t{0});
        EXPECT_EQ(HistoryLength(), 1u);
        Rec(WORLD_ASYNC)->Teleport({0, c.offset, 0, 0});
        Advance(WORLD_ASYNC, 0);
        CAgent* p = Rec(WORLD_ASYNC);
        EXPECT_EQ(p->m_point.x, 0);
        EXPECT_EQ(p->m_point.y, c.placed ? 0 : c.offset);
        EXPECT_TRUE(p->IsMoving());
        EXPECT_EQ(p->m_targetPoint.x, 1000);
        EXPECT_EQ(p->m_targetPoint.y, 0);
        EXPECT_TRUE(Notified().empty());
        // The next case creates the same id again, so the agents and their notifications have to
        // go first.
        AgentClearAll(1);
        Notified().clear();
    }
}

TEST_F(AgTrackTest, AServerMoveNearTheClientsTrackKeepsThePredictionAndDropsOlderHistory) {
    Create(AG_TRACK_ID);
    AgentMoveTo(AG_TRACK_ID, {0, 1000, 0, 0}, 0.5f, 1, AG_TRACK_TOKEN);
    Advance(WORLD_ASYNC, 2000);
    AgentMoveTo(AG_TRACK_ID, {1000, 200, 0, 0}, 0.5f, 1, AG_TRACK_TOKEN + 1);
    Advance(WORLD_ASYNC, 500);
    EXPECT_EQ(HistoryLength(), 2u);
    // The server has the agent 80 units beside the newer segment, which starts at (0, 200).
    Queue(WORLD_SYNC).Advance(2500);
    Rec(WORLD_SYNC)->Teleport({300, 80 + 200 - 0.3f * 200, 0, 0});
    // The server's position matches the newer segment, so the one towards (0, 1000) is no longer
    // needed and is dropped.
    EXPECT_EQ(HistoryLength(), 1u);
    EXPECT_TRUE(Track().clientControlled);
    EXPECT_TRUE(Rec(WORLD_ASYNC)->IsMoving());
    EXPECT_EQ(Rec(WORLD_ASYNC)->m_targetPoint.x, 1000);
    Notified().clear();
    Advance(WORLD_ASYNC, 0);
    EXPECT_TRUE(Notified().empty());
}

TEST_F(AgTrackTest, AnInconsistentServerMoveEndsThePlayersMoveAndCopiesTheServerWorld) {
    Create(AG_TRACK_ID);
    // A bystander: the single record expected at the end shows that copying the whole world
    // reports nothing for it.
    Create(AG_TRACK_ID + 1, 500, 500);
    AgentMoveTo(AG_TRACK_ID, {1000, 0, 0, 0}, 0.5f, 1, AG_TRACK_TOKEN);
    Advance(WORLD_ASYNC, 1000);
    // Far from both the track and the predicted position near (100, 0). The copy is made within
    // this call, as the position is checked before any further update.
    Rec(WORLD_SYNC)->Teleport({-2000, 3000, 0, 0});
    EXPECT_FALSE(Track().clientControlled);
    EXPECT_FALSE(Rec(WORLD_ASYNC)->IsMoving());
    EXPECT_EQ(Rec(WORLD_ASYNC)->m_point.x, -2000);
    EXPECT_EQ(Rec(WORLD_ASYNC)->m_point.y, 3000);
    AgentUpdate(0);
    EXPECT_EQ(Notified(), (std::vector<NotifyRecord>{{AGENT_NOTIFY_MOVE_STOPPED, AG_TRACK_ID, 0, AG_TRACK_TOKEN}}));
}

TEST_F(AgTrackTest, AServerMoveThatCanReachThePredictionIsAccepted) {
    Create(AG_TRACK_ID);
    AgentMoveTo(AG_TRACK_ID, {1000, 0, 0, 0}, 0.5f, 1, AG_TRACK_TOKEN);
    Advance(WORLD_ASYNC, 1000);
    // Off every segment, but 250 units from the predicted position (100, 0).
    Queue(WORLD_SYNC).Advance(1000);
    Rec(WORLD_SYNC)->Teleport({100, 250, 0, 0});
    EXPECT_TRUE(Track().clientControlled);
    EXPECT_TRUE(Rec(WORLD_ASYNC)->IsMoving());
    // When the map gives no way there, the same move copies the server world.
    m_map->moveFails = true;
    // One unit further than the accepted move, so that y = 251 can only come from this teleport.
    Rec(WORLD_SYNC)->Teleport({100, 251, 0, 0});
    EXPECT_FALSE(Track().clientControlled);
    EXPECT_EQ(Rec(WORLD_ASYNC)->m_point.y, 251);
}

TEST_F(AgTrackTest, ThousandAgentsOverTenMinutesAllocateNothingAfterTheFirst) {
    constexpr uint32_t COUNT = 1000;
    // A client module that keeps nothing (the recording one would grow with every event).
    AgentRegisterDef(KS_AGENTDEF_CHAR, [](uint32_t, uint32_t, uint32_t, AgentNotifyFunc* func, void** param, float*,
                                          uint32_t*) {
        *func = [](const AgentNotify*) {};
        *param = nullptr;
    });
    for (uint32_t id = 1; id <= COUNT; ++id)
        ASSERT_TRUE(AgAgentCreate(Standing(id, static_cast<float>(id % 40) * 100 - 2000, static_cast<float>(id / 40) * 100 - 1250)));
    uint32_t step = 0;
    // The server sends each agent back and forth every few seconds, with a time message
    // before every client frame of half a second.
    auto run = [&](uint32_t seconds) {
        for (uint32_t frame = 0; frame < seconds * 2; ++frame, ++step) {
            // Each frame moves every tenth agent, 100 in all, starting one id later than the frame
            // before. An agent thus gets a move every 10 frames, or 5 seconds, and step / 10 flips
            // its target between two points 60 units apart.
            for (uint32_t id = 1 + step % 10; id <= COUNT; id += 10) {
                CAgent* s = AgAgentFind(WORLD_SYNC, id);
                float x = static_cast<float>(id % 40) * 100 - 2000 + ((step / 10) % 2 ? 60.0f : 0.0f);
                s->MoveTo({x, s->m_point.y, 0, 0}, 0, ~uint32_t{0});
            }
            TimeMsg(500);
            AgentUpdate(500);
        }
    };
    run(60);
    // The first 60 seconds let the storage grow to its working size; the other 540 complete the
    // ten minutes and must not allocate at all. step lives outside the lambda, so the pattern
    // continues where it stopped.
    size_t peak = PeakBytesDuring([&] { run(540); });
    EXPECT_EQ(peak, 0u);
    // Shows that the tracker did hold blocks, so the zero peak is not the result of an idle run.
    EXPECT_GT(AgContextGet()->tracker.BlockCount(), 0u);
    AgentClearAll(1);
    EXPECT_EQ(AgContextGet()->tracker.AgentCount(), 0u);
    EXPECT_EQ(AgContextGet()->tracker.BlockCount(), 0u);
}

}  // namespace

}  // namespace AgTrackTest_cpp
