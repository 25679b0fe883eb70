// The controlled character's walking and turning on a flat map: planned paths handed to the
// agent module one leg at a time, speeds by facing mode and bend, the facing update and
// turn input reported to the server (message 64, read back on a game peer), the movement
// poll's lifetime, and the server's declaration of the controlled character.
#include "Char/Cli/ChCliBase.h"

#include "Char/CharMsg.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliRequest.h"
#include "Char/Cli/ChCliRoster.h"
#include "ChCliUiRecorder.h"
#include "Engine/Text/textint.h"
#include "ChCliTestContext.h"
#include "Engine/Agent/AgContext.h"
#include "AgentView/AvApi.h"
#include "AgentView/AvChar.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgQuery.h"
#include "Engine/Map/Map.h"
#include "GamePeer/GamePeer.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgConn.h"
#include "Support/LogCapture.h"
#include "Support/MsgRecord.h"
#include "fakes/FakeGrBackEnd.h"
#include "fakes/FakeMapWorld.h"

#include <bit>
#include <optional>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace ChCliBaseTest_cpp {

namespace {

// Drives one character through its movement calls and checks both the agent it moves and the
// records that reach the server's end. A client and a server connection are joined by two
// in-memory pipes, and bytes cross only when a fixture helper flushes one end and feeds the other.
// Turn records arriving at the server pass through OnServer into g_turns, which Turns() empties
// into its result. Walks get their points from the scripted globals g_walk and g_walkCount, and
// timers run only when a test advances them. The second fixture adds a map and the agent views on
// top.
struct Turn {
    float angle;
    float rate;
};
std::vector<Turn> g_turns;

// Sees every record the server peer takes and keeps only message 64. The id is the first word, the
// angle is at byte 4 and the rate at byte 8; memcpy reads them without assuming that the record is
// aligned for floats.
bool OnServer(const void* record, void*) {
    const auto* r = static_cast<const uint8_t*>(record);
    uint32_t id;
    memcpy(&id, r, 4);
    if (id == 64) {
        Turn t;
        memcpy(&t.angle, r + 4, 4);
        memcpy(&t.rate, r + 8, 4);
        g_turns.push_back(t);
    }
    return true;
}

bool Accept(void*, uint32_t) {
    return true;
}

// Both connections are opened with this same key.
const uint8_t KEY[MSG_KEY_BYTES] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};

// A flat map whose walks answer a scripted list of points (and count, which may exceed
// what was asked); straight distances otherwise.
std::vector<AgentPoint> g_walk;
uint32_t g_walkCount = 0;

// Straight-line distance, capped just past the limit so that a point too far away still compares
// as beyond it: 300 units with a limit of 100 gives 101. Planes are ignored.
float Distance(const AgentPoint& a, const AgentPoint& b, float limit, bool) {
    return std::fmin(std::hypot(b.x - a.x, b.y - a.y), limit + 1);
}
// Writes no more than maxCount points and no more than the script holds, but returns g_walkCount
// unclipped. With 11 scripted points and room for 9 it fills 9 and reports 11, so the caller has
// to clamp the count itself.
uint32_t FindPath(const AgentPoint&, const AgentPoint&, uint32_t maxCount, AgentPoint* points) {
    for (uint32_t i = 0; i < maxCount && i < g_walk.size(); ++i)
        points[i] = g_walk[i];
    return g_walkCount;
}
// An infinite result stands for a way without obstacles; the two output pointers are left
// unwritten.
float NoCollision(const AgentPoint&, const float*, float, const float*, float*, float*) {
    return static_cast<float>(HUGE_VAL);
}
bool Clear(const AgentPoint&) {
    return true;
}
bool Move(const AgentPoint&, const AgentPoint& to, float, AgentPoint* reached) {
    *reached = to;
    return true;
}
// Filled by position, so the order here has to follow the members of AgMapOps.
constexpr AgMapOps SCRIPTED_MAP = {NoCollision, Clear, Distance, FindPath, Move};

AgentPoint P(float x, float y) {
    return {x, y, 0, 0};
}

// The client writes into toServer_ and the server into toClient_. Both pipes are members, so they
// outlive the connections that TearDown destroys.
class ChCliBaseTest : public ChCliTestContext {
protected:
    void SetUp() override {
        ChCliTestContext::SetUp();
        AgentSetMapOps(&SCRIPTED_MAP);
        AgentSetWorldBounds(-5000, -5000, 5000, 5000);
        MsgChannelShutdown();
        // The pipe operations have to be in place before the two GamePeerConnect calls below,
        // which are handed pipes and not real sockets.
        MsgConnSetSocketOps(GamePeerPipeOps());
        CharMsgRegister();
        GamePeerRegisterAgentChannel();
        GameMsgRegisterRest();
        GamePeerRegisterMirror(OnServer);
        // The two ends use different channels: the client's end takes the game's own messages, the
        // server's end takes the mirrored ones that OnServer sees.
        client_ = GamePeerConnect(&toServer_, GAME_MSG_CHANNEL, Accept, KEY, nullptr);
        server_ = GamePeerConnect(&toClient_, GAME_PEER_CHANNEL, Accept, KEY, nullptr);
        ASSERT_TRUE(client_ && server_);
        AgentSetConnection(client_);
        // These are globals, so a walk script or turns left by an earlier test would otherwise
        // leak into this one.
        g_turns.clear();
        g_walk.clear();
        g_walkCount = 0;
    }
    void TearDown() override {
        // The base context goes first, while the connection and the map operations are still
        // installed. The agent module then lets go of client_ before it is destroyed, so it never
        // holds a dead connection.
        ChCliTestContext::TearDown();
        AgentSetConnection(nullptr);
        MsgConnDestroy(client_, false, 0);
        MsgConnDestroy(server_, false, 0);
        MsgConnSetSocketOps(nullptr);
        GamePeerUnregisterMirror();
        MsgChannelShutdown();
        AgentSetMapOps(nullptr);
    }

    // The player's own character standing at the origin facing +x, turning allowed.
    ChCliBase* Own() {
        // Agent id 7 is what Async() looks up, and the class offset 3 becomes the player id that
        // the declaration tests expect.
        ChCliBase* own = CreateAgent(7, CHAR_CLASS_PLAYER_BASE + 3, 0, P(0, 0));
        own->Declare(1);
        own->EnableTurning(true);
        return own;
    }
    // The turns the server received so far.
    std::vector<Turn> Turns() {
        // Flushes what the client has queued, then hands the bytes to the server, whose mirror
        // fills g_turns. Tests also call this and ignore the result, to drop records caused by
        // their setup.
        MsgConnFlushIfPending(client_);
        std::vector<uint8_t> wire;
        // Swapping empties the pipe, so no byte is delivered twice. When nothing was sent, the
        // receive below gets zero bytes and is still expected to succeed.
        wire.swap(toServer_.bytes);
        EXPECT_TRUE(MsgConnReceive(server_, wire.data(), static_cast<uint32_t>(wire.size()), nullptr));
        std::vector<Turn> turns;
        turns.swap(g_turns);
        return turns;
    }
    // Sends a record (the id, then every field as a 32-bit word) from the server's side and
    // lets the client take it.
    void Play(const std::vector<uint32_t>& record) {
        // The size is in bytes, four per word.
        MsgConnSend(server_, static_cast<uint32_t>(record.size() * 4), record.data());
        MsgConnFlushIfPending(server_);
        std::vector<uint8_t> wire;
        wire.swap(toClient_.bytes);
        EXPECT_TRUE(MsgConnReceive(client_, wire.data(), static_cast<uint32_t>(wire.size()), nullptr));
    }
    // Agent message 32: a character standing at p facing +x.
    void PlayCreate(uint32_t agent, uint32_t agentClass, uint32_t teamToken, const AgentPoint& p) {
        // Floats travel as their bit patterns: 1.0f goes out as 0x3F800000, whereas a plain
        // conversion to uint32_t would send the integer 1.
        const uint32_t one = std::bit_cast<uint32_t>(1.0f);
        Play({SRV_MSG_AGENT_CREATE, agent, agentClass, KS_AGENTDEF_CHAR, 0, std::bit_cast<uint32_t>(p.x),
              std::bit_cast<uint32_t>(p.y), p.plane, one, 0, 1, std::bit_cast<uint32_t>(200.0f), one,
              std::bit_cast<uint32_t>(20.0f), teamToken, std::bit_cast<uint32_t>(10.0f), 0, 0, AgentGetTime(), 0,
              0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    static ChCliBase* CharOf(uint32_t agent) {
        // Searches the live characters by agent id and gives null if none matches, so callers
        // check the result before using it when creation itself is under test.
        for (ChCliBase* c : Chars()) {
            if (c->m_agent == agent)
                return c;
        }
        return nullptr;
    }
    // Runs the server-mirror timers (where the character's timers live).
    static void Advance(uint32_t ms) { AgContextGet()->world[WORLD_SYNC].timerQueue.Advance(ms); }
    // The copy of agent 7 in the async world, where the effect of a walk (speed and target point)
    // is read; the timers belong to the sync world instead.
    static CAgent* Async() { return AgAgentFind(WORLD_ASYNC, 7); }

    MsgConnection* client_ = nullptr;
    MsgConnection* server_ = nullptr;
    GamePeerPipe toServer_;
    GamePeerPipe toClient_;
};

// The agent's speed is the mode's factor times a factor for the angle between dir and the first
// leg. Modes 1 to 3 give 1, 4 and 5 give 0.66 and 8 gives 0.75; a straight leg keeps that, 60
// degrees multiplies by 0.51, and 90 or 180 degrees by 0.33. Mode 4 with the leg turned back is
// thus 0.66 * 0.33, about 0.218.
TEST_F(ChCliBaseTest, WalkingSpeedFollowsTheModeAndTheBendOfTheFirstLeg) {
    struct Case {
        const char* what;
        uint32_t mode;
        AgentPoint first;
        float speed;
    };
    const float dir[2] = {1, 0};
    const Case cases[] = {
        {"forward straight", 1, P(100, 0), 1.0f},
        {"backward straight", 5, P(100, 0), 0.66f},
        {"sideways straight", 8, P(100, 0), 0.75f},
        {"forward, leg at right angles", 2, P(0, 100), 0.33f},
        {"backward, leg turned back", 4, P(-100, 0), 0.66f * 0.33f},
        {"forward, leg at 60 degrees", 3, P(50, 86.60254f), 0.51f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChCliBase* own = Own();
        g_walk = {c.first};
        g_walkCount = 1;
        EXPECT_EQ(own->Walk(dir, P(100, 0), c.mode), 1u);
        ASSERT_TRUE(Async());
        EXPECT_NEAR(Async()->m_moveSpeed, c.speed, 1e-4f);
        // The character itself keeps only the mode's factor; the bend shows up in the agent's
        // speed alone.
        EXPECT_EQ(own->m_moveSpeed, c.mode >= 7 ? 0.75f : c.mode >= 4 ? 0.66f : 1.0f);
        EXPECT_EQ(own->m_pathFacingMode, 0u);
        EXPECT_FALSE(AgentPointIsValid(ChCliContextGet()->sentPosition));
        // Every case creates agent 7 again, so the previous one has to go first.
        AgentClearAll(1);
    }
}

TEST_F(ChCliBaseTest, ANinePointPathHandsOverItsFirstPointAndKeepsTheRest) {
    ChCliBase* own = Own();
    const float dir[2] = {1, 0};
    // Eleven points are scripted but nine are used: 100 goes out at once and m_path keeps 200 to
    // 900, so m_path[i] is 100 * (i + 2).
    for (uint32_t i = 0; i < 11; ++i)
        g_walk.push_back(P(100.0f * (i + 1), 0));
    g_walkCount = 11;  // the search reports more than it may give
    EXPECT_EQ(own->Walk(dir, P(2000, 0), 1), 1u);
    EXPECT_EQ(Async()->m_targetPoint.x, 100.0f);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(own->m_path[i].x, 100.0f * (i + 2)) << i;
    // Saved because a matching OnMoveDone starts the next leg under token + 1. The same value is
    // then stale, which the second call relies on.
    uint32_t token = own->m_moveToken;
    own->OnMoveDone(token);  // the next leg goes out and the path moves up
    EXPECT_EQ(Async()->m_targetPoint.x, 200.0f);
    EXPECT_EQ(own->m_moveToken, token + 1);
    EXPECT_EQ(own->m_path[0].x, 300.0f);
    EXPECT_FALSE(AgentPointIsValid(own->m_path[7]));
    own->OnMoveDone(token);  // an old token: the path is dropped
    EXPECT_EQ(own->m_moveToken, 0u);
    for (const AgentPoint& p : own->m_path)
        EXPECT_FALSE(AgentPointIsValid(p));
}

TEST_F(ChCliBaseTest, NoPathOrOnlyNearPointsStartNoMove) {
    ChCliBase* own = Own();
    const float dir[2] = {1, 0};
    EXPECT_EQ(own->Walk(dir, P(100, 0), 1), 0u);  // nothing found
    // These points lie 0.5 and 0.9 units from the origin, so neither is worth a move, and the
    // token stays 0.
    g_walk = {P(0.5f, 0), P(0, 0.9f)};
    g_walkCount = 2;
    EXPECT_EQ(own->Walk(dir, P(100, 0), 1), 0u);  // all within a unit
    EXPECT_EQ(own->m_moveToken, 0u);
    g_walk = {P(0.5f, 0), P(40, 0)};
    EXPECT_EQ(own->Walk(dir, P(100, 0), 1), 1u);  // the near point is skipped
    EXPECT_EQ(Async()->m_targetPoint.x, 40.0f);
    // Walk still returns 1 here, so its result tells that a path was accepted, not that a move
    // began; the unchanged token shows that none did.
    own->SetStatus(CHAR_STATUS_IMMOBILE);  // immobile: handed over without a move
    uint32_t token = own->m_moveToken;
    EXPECT_EQ(own->Walk(dir, P(100, 0), 1), 1u);
    EXPECT_EQ(own->m_moveToken, token);
}

TEST_F(ChCliBaseTest, TheFacingUpdateReportsOnlyTurnsOfMoreThanAboutSixDegrees) {
    struct Case {
        float degrees;
        bool sent;
        float rate;
    };
    // The rate is the size of the turn in degrees divided by 60, at most 1: 7 degrees gives about
    // 0.117, while 90 would give 1.5 and is capped. The sign stays in the angle, so -170 degrees
    // is sent as a negative angle and not as 190.
    for (Case c : {Case{5, false, 0}, Case{7, true, 2 * 7 / 120.0f}, Case{90, true, 1.0f}, Case{-170, true, 1.0f}}) {
        SCOPED_TRACE(c.degrees);
        ChCliBase* own = Own();
        Turns();
        const float rad = c.degrees * 3.14159265f / 180;
        const float dir[2] = {std::cos(rad), std::sin(rad)};
        own->SetFacing(dir);
        // The update is due 250 ms after it was started: nothing may be sent at 249, and the next
        // millisecond brings the report.
        Advance(249);
        EXPECT_TRUE(Turns().empty());
        Advance(1);
        std::vector<Turn> turns = Turns();
        if (c.sent) {
            ASSERT_EQ(turns.size(), 1u);
            EXPECT_NEAR(turns[0].angle, rad, 1e-5f);
            EXPECT_NEAR(turns[0].rate, c.rate, 1e-4f);
        } else {
            EXPECT_TRUE(turns.empty());
        }
        AgentClearAll(1);
    }
}

TEST_F(ChCliBaseTest, TurnInputZeroWhileStandingReportsTheFacingOnce) {
    ChCliBase* own = Own();
    Turns();
    own->Turn(0);
    std::vector<Turn> turns = Turns();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].angle, 0.0f);
    EXPECT_EQ(turns[0].rate, 1.0f);
    own->Turn(0);
    EXPECT_TRUE(Turns().empty());
    // A held turn has no target angle, so its direction is sent as an infinity with the input's
    // sign and its strength as the rate: -0.5 becomes minus infinity at 0.5.
    own->Turn(-0.5f);
    turns = Turns();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].angle, -INFINITY);
    EXPECT_EQ(turns[0].rate, 0.5f);
    own->SetStatus(CHAR_STATUS_DEAD);  // the dead do not turn
    own->Turn(1);
    // The earlier input of -0.5 is gone as well, and no record is sent for it.
    EXPECT_EQ(own->m_turnInput, 0.0f);
    EXPECT_TRUE(Turns().empty());
}

TEST_F(ChCliBaseTest, TheCameraReadsTurnsAndMarksTheControlledCharacter) {
    // Starts with values that are not zero, to show that CharCliGetFacing writes zeros when there
    // is no character instead of leaving the array alone.
    float facing[2] = {5.0f, 5.0f};
    CharCliGetFacing(facing);
    EXPECT_EQ(facing[0], 0.0f);  // nobody to read yet
    EXPECT_FALSE(CharCliTurnedRecently());
    ChCliBase* own = Own();
    const float north[2] = {0.0f, 1.0f};
    CharCliSetFacing(north);
    CharCliGetFacing(facing);
    EXPECT_EQ(facing[1], 1.0f);
    own->m_flags |= CHAR_BASE_FLAG_CLASS_10;  // such a character is not turned by the camera
    const float east[2] = {1.0f, 0.0f};
    CharCliSetFacing(east);
    CharCliGetFacing(facing);
    EXPECT_EQ(facing[1], 1.0f);

    // Facing set by the camera does not count as a turn; only turn input does.
    EXPECT_FALSE(CharCliTurnedRecently());
    own->Turn(0.5f);
    EXPECT_TRUE(CharCliTurnedRecently());
    // The window is 2500 ms from the Turn call. It runs out even though the input of 0.5 was never
    // set back to 0.
    Advance(2499);
    EXPECT_TRUE(CharCliTurnedRecently());
    Advance(1);
    EXPECT_FALSE(CharCliTurnedRecently());

    CharCliSetViewInside(true);
    EXPECT_TRUE(own->m_flags & CHAR_BASE_FLAG_VIEW_INSIDE);
    CharCliSetViewInside(false);
    EXPECT_FALSE(own->m_flags & CHAR_BASE_FLAG_VIEW_INSIDE);
}

TEST_F(ChCliBaseTest, TheMovementPollStopsTwoSecondsAfterTheLastMovement) {
    ChCliBase* own = Own();
    own->MoveToPoint(P(0, 0.5f));  // within a unit: no move, but the poll runs
    // Bit 2 of m_timerFlags marks the running movement poll; bit 1 marks the facing update.
    EXPECT_EQ(own->m_timerFlags & 2, 2u);
    const uint32_t start = own->m_lastMoveTime;
    for (uint32_t step = 0; step < 19; ++step)
        Advance(100);
    EXPECT_EQ(own->m_timerFlags & 2, 2u) << "still polling 1900 ms after";
    Advance(100);
    EXPECT_EQ(AgentGetTime() - start, 2000u);
    EXPECT_EQ(own->m_timerFlags & 2, 0u);
    // The poll must not refresh this time itself, or it would keep extending its own life and
    // never stop.
    EXPECT_EQ(own->m_lastMoveTime, start);
}

TEST_F(ChCliBaseTest, DeclaringTheControlledCharacter) {
    CLogCapture log;
    ChCliBase* own = Own();
    ChCliContext* context = ChCliContextGet();
    EXPECT_EQ(context->playerControlledChar, own);
    // The id is the agent's class less CHAR_CLASS_PLAYER_BASE.
    EXPECT_EQ(context->playerControlledId, 3u);
    context->sentPosition = P(1, 2);
    own->Declare(2);
    EXPECT_FALSE(AgentPointIsValid(context->sentPosition));
    // A monster declared controlled is refused with a line.
    const uint32_t classWords[8] = {};
    CharCliMonsterClassSet(1, classWords, u"Imp");
    ChCliBase* monster = CreateAgent(9, CHAR_CLASS_MONSTER_BASE + 1);
    monster->Declare(1);
    // The refusal leaves the earlier controlled character in place.
    EXPECT_EQ(context->playerControlledChar, own);
    EXPECT_EQ(monster->m_flags & CHAR_BASE_FLAG_CONTROLLED, 0u);
    EXPECT_EQ(log.Take(2), std::vector<std::string>{"ChCliBase (agent 9): IsPlayer()"});
}

TEST_F(ChCliBaseTest, DeclaringWithBothFlagsStartsReportingForThePlayer) {
    ChCliUiRecorder ui({{UI_MSG_AGENT_INIT_REPORTING, 0}, {UI_MSG_AGENT_CONTROLLED_PLAYER, 0}});
    uint32_t data[8] = {};
    data[CHAR_PLAYER_DATA_APPEARANCE] = CharDataAppearancePack(CHAR_APPEARANCE_SEX, 1);
    // The player's record has to exist before the declaration, which takes the sex from its
    // appearance data.
    CharCliPlayerSet(3, 7, data, u"Own");
    ChCliBase* own = Own();
    ui.Take();
    ChCliContext* context = ChCliContextGet();
    // The goals, the sent position and the sex are all set to something the declaration must
    // change; otherwise the checks below would pass without it doing anything.
    context->missionGoals.Append({4, nullptr, 0});
    context->sentPosition = P(1, 2);
    TextSetSex(0);
    // 3 is flags 1 and 2 together: 1 alone declares the controlled character, and 2 alone forgets
    // the sent position.
    own->Declare(3);
    EXPECT_EQ(context->missionGoals.Count(), 0u);
    EXPECT_FALSE(AgentPointIsValid(context->sentPosition));
    EXPECT_EQ(TextContextGetCurrent()->sex, 1u) << "the sex of the player's appearance";
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_AGENT_INIT_REPORTING, {0}},
                                                  {UI_MSG_AGENT_CONTROLLED_PLAYER, {3}}}));
}

// The controlled character made and declared by the server's agent messages (32, 34), then
// steered: what it reports goes back to the server as message 64.
TEST_F(ChCliBaseTest, TheServersCharacterWalksAndReportsItsTurns) {
    PlayCreate(7, CHAR_CLASS_PLAYER_BASE + 3, 0, P(0, 0));
    ChCliBase* own = CharOf(7);
    ASSERT_TRUE(own);
    Play({SRV_MSG_AGENT_NOTIFY, 7, 1});
    ASSERT_EQ(ChCliContextGet()->playerControlledChar, own);
    own->EnableTurning(true);
    Turns();
    // Under about six degrees nothing is reported; more turns the agent and tells the server.
    for (float degrees : {5.0f, 30.0f}) {
        const float rad = degrees * 3.14159265f / 180;
        const float dir[2] = {std::cos(rad), std::sin(rad)};
        own->SetFacing(dir);
        Advance(250);
    }
    std::vector<Turn> turns = Turns();
    ASSERT_EQ(turns.size(), 1u);
    // 30 / 60 gives 0.5. The ignored 5 degrees therefore did not move the facing that the next
    // turn is measured from, or the rate would be 25 / 60, about 0.417.
    EXPECT_NEAR(turns[0].rate, 0.5f, 1e-4f);
    // Turn input 0 while standing: the facing once, with rate 1.
    own->Turn(0);
    own->Turn(0);
    turns = Turns();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].rate, 1.0f);
    // A full path: the first point goes to the agent module, the other eight are kept.
    const float dir[2] = {1, 0};
    for (uint32_t i = 0; i < 9; ++i)
        g_walk.push_back(P(100.0f * (i + 1), 0));
    g_walkCount = 11;
    EXPECT_EQ(own->Walk(dir, P(900, 0), 5), 1u);
    EXPECT_NEAR(Async()->m_moveSpeed, 0.66f, 1e-4f);
    EXPECT_EQ(own->m_path[7].x, 900.0f);
    // One less than the current token is a stale token, so the kept points are dropped rather than
    // walked.
    own->OnMoveDone(own->m_moveToken - 1);
    EXPECT_FALSE(AgentPointIsValid(own->m_path[0])) << "an old token drops the path";
}

// The character objects keep the agent views in step: each character gets its view, a
// team change its allegiance, the server's professions and class override reach it, the
// declaration centres the views on it, and a leaving character releases it.
class ChCliBaseViewTest : public ChCliBaseTest {
protected:
    void SetUp() override {
        ChCliBaseTest::SetUp();
        FakeMapWorldInstall();
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        // The number beside each message sets how it is recorded: those with 0 are heard with a
        // single value, the one with 3 with three words. The recorder is in place before the views
        // start.
        ui_.emplace(std::map<uint32_t, uint32_t>{{UI_MSG_AV_CHAR_CREATED, 0},
                                                 {UI_MSG_AV_CHAR_RELEASED, 0},
                                                 {UI_MSG_VIEW_AGENT, 0},
                                                 {UI_MSG_AGENT_INIT_REPORTING, 0},
                                                 {UI_MSG_AGENT_CONTROLLED_PLAYER, 0},
                                                 {UI_MSG_AV_CHAR_PROFESSIONS, 3}});
        AvInitAll();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the views go before the recorder and the map, and the base
        // fixture last.
        AvShutdownAll();
        ui_.reset();
        MapUnload();
        FakeMapWorldRemove();
        ChCliBaseTest::TearDown();
    }
    // An unchecked cast, valid only for agents whose view is a character's; a missing view stays
    // null.
    static IAgentView::CViewChar* View(uint32_t agent) { return static_cast<IAgentView::CViewChar*>(AvCharFind(agent)); }

    CFakeGrBackEnd gr_;
    // Optional so that it is created only after the base SetUp and destroyed before the base
    // TearDown.
    std::optional<ChCliUiRecorder> ui_;
};

// Only whether a token equals the one given to CharCliSetTeamToken matters here, so the two values
// just have to differ.
constexpr uint32_t OWN_TEAM = 0x5151;
constexpr uint32_t OTHER_TEAM = 0x9999;

TEST_F(ChCliBaseViewTest, CharacterObjectsKeepTheirViewsInStep) {
    const uint32_t classWords[8] = {};
    CharCliMonsterClassSet(1, classWords, u"Imp");
    CharCliMonsterClassSet(2, classWords, u"Ogre");
    CharCliSetTeamToken(OWN_TEAM);
    PlayCreate(7, CHAR_CLASS_PLAYER_BASE + 3, OWN_TEAM, P(0, 0));
    PlayCreate(8, CHAR_CLASS_MONSTER_BASE + 1, OTHER_TEAM, P(50, 0));
    EXPECT_EQ(ui_->Take(), (std::vector<ChCliHeard>{{UI_MSG_AV_CHAR_CREATED, {7}}, {UI_MSG_AV_CHAR_CREATED, {8}}}));
    ASSERT_TRUE(View(7) && View(8));
    EXPECT_EQ(AvCharGetPlayerId(7), 3u);
    EXPECT_EQ(View(8)->m_class, CHAR_CLASS_MONSTER_BASE + 1);
    EXPECT_EQ(AvCharGetAllegiance(7), 1u);
    EXPECT_EQ(AvCharGetAllegiance(8), 3u);

    Play({SRV_MSG_AGENT_TEAM, 8, OWN_TEAM});  // joins the own team
    EXPECT_EQ(AvCharGetAllegiance(8), 3u) << "presented in the view's next frame";
    // The view picks up the team change when a frame runs, not when the message arrives.
    AvUpdate(0.03f);
    EXPECT_EQ(AvCharGetAllegiance(8), 4u);

    const uint32_t appearance = CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 4);
    // Handed straight to the dispatcher without crossing the pipes. Profession 4 is packed in the
    // appearance word, while the secondary, 6, has a word of its own.
    CharMsgDispatch(MsgRec(88).Words({3, 7, appearance, 6, 0, 0}).Text(u"Own", 32).bytes.data(), nullptr);
    EXPECT_EQ(ui_->Take(), (std::vector<ChCliHeard>{{UI_MSG_AV_CHAR_PROFESSIONS, {7, 4, 6}}}));
    EXPECT_EQ(View(7)->m_dataVisible.primary, 4u);
    EXPECT_EQ(CharDataFind(7)->secondary, 6u);

    Receive({173, 8, 2});
    EXPECT_EQ(View(8)->m_transformClass, CHAR_CLASS_MONSTER_BASE + 2);
    // 0 removes the override: the field becomes 0, not CHAR_CLASS_MONSTER_BASE + 0.
    Receive({173, 8, 0});
    EXPECT_EQ(View(8)->m_transformClass, 0u);

    Play({SRV_MSG_AGENT_NOTIFY, 7, 3});
    EXPECT_EQ(ui_->Take(), (std::vector<ChCliHeard>{{UI_MSG_AGENT_INIT_REPORTING, {0}},
                                                    {UI_MSG_AGENT_CONTROLLED_PLAYER, {3}},
                                                    {UI_MSG_VIEW_AGENT, {7}}}));
    EXPECT_EQ(AvGetViewAgent(), 7u);

    // Full opacity (a cinematic) keeps the facing update from starting.
    AvCinematicBegin();
    // Asked for during the cinematic, turning leaves bit 1 clear; the test asks again once it has
    // ended, and then the update starts.
    CharOf(7)->EnableTurning(true);
    EXPECT_EQ(CharOf(7)->m_timerFlags & 1, 0u);
    AvCinematicEnd();
    CharOf(7)->EnableTurning(true);
    EXPECT_EQ(CharOf(7)->m_timerFlags & 1, 1u);

    Play({SRV_MSG_AGENT_DESTROY, 8});
    EXPECT_EQ(ui_->Take(), (std::vector<ChCliHeard>{{UI_MSG_AV_CHAR_RELEASED, {8}}}));
    EXPECT_EQ(AvCharFind(8), nullptr);
}

TEST_F(ChCliBaseViewTest, APlayerOfAnotherTeamLeavesNoPresentedStateBehind) {
    CharCliSetTeamToken(OWN_TEAM);
    PlayCreate(7, CHAR_CLASS_PLAYER_BASE + 3, OWN_TEAM, P(0, 0));
    PlayCreate(9, CHAR_CLASS_PLAYER_BASE + 4, OTHER_TEAM, P(50, 0));
    AvCharSetLevel(7, 20);
    AvCharSetLevel(9, 20);
    // Both agents are destroyed alike, so the difference below comes from the team alone.
    Play({SRV_MSG_AGENT_DESTROY, 7});
    Play({SRV_MSG_AGENT_DESTROY, 9});
    EXPECT_EQ(AvCharGetLevel(7), 20u) << "a team mate's record stays";
    // 255 is what the query gives once no level is kept for the agent.
    EXPECT_EQ(AvCharGetLevel(9), 255u);
    // Leaving the roster (message 61) forgets the record too.
    Receive({61, 7});
    EXPECT_EQ(AvCharGetLevel(7), 255u);
}

}  // namespace

}  // namespace ChCliBaseTest_cpp
