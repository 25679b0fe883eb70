// The controlled character's walking and turning on a flat map: planned paths handed to the
// agent module one leg at a time, speeds by facing mode and bend, the facing update and
// turn input reported to the server (message 64, read back on a game peer), the movement
// poll's lifetime, and the server's declaration of the controlled character.
#include "Char/Cli/ChCliBase.h"

#include "Char/CharMsg.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliRoster.h"
#include "ChCliUiRecorder.h"
#include "Engine/Text/textint.h"
#include "ChCliTestContext.h"
#include "Engine/Agent/AgContext.h"
#include "Engine/Agent/AgQuery.h"
#include "GamePeer/GamePeer.h"
#include "Net/Msg/GameMsgCat.h"
#include "Net/Msg/MsgConn.h"
#include "Support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Turn {
    float angle;
    float rate;
};
std::vector<Turn> g_turns;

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

const uint8_t KEY[MSG_KEY_BYTES] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};

// A flat map whose walks answer a scripted list of points (and count, which may exceed
// what was asked); straight distances otherwise.
std::vector<AgentPoint> g_walk;
uint32_t g_walkCount = 0;

float Distance(const AgentPoint& a, const AgentPoint& b, float limit, bool) {
    return std::fmin(std::hypot(b.x - a.x, b.y - a.y), limit + 1);
}
uint32_t FindPath(const AgentPoint&, const AgentPoint&, uint32_t maxCount, AgentPoint* points) {
    for (uint32_t i = 0; i < maxCount && i < g_walk.size(); ++i)
        points[i] = g_walk[i];
    return g_walkCount;
}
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
constexpr AgMapOps SCRIPTED_MAP = {NoCollision, Clear, Distance, FindPath, Move};

AgentPoint P(float x, float y) {
    return {x, y, 0, 0};
}

class ChCliBaseTest : public ChCliTestContext {
protected:
    void SetUp() override {
        ChCliTestContext::SetUp();
        AgentSetMapOps(&SCRIPTED_MAP);
        AgentSetWorldBounds(-5000, -5000, 5000, 5000);
        MsgChannelShutdown();
        MsgConnSetSocketOps(GamePeerPipeOps());
        CharMsgRegister();
        GameMsgRegisterRest();
        GamePeerRegisterMirror(OnServer);
        client_ = GamePeerConnect(&toServer_, GAME_MSG_CHANNEL, Accept, KEY, nullptr);
        server_ = GamePeerConnect(&toClient_, GAME_PEER_CHANNEL, Accept, KEY, nullptr);
        ASSERT_TRUE(client_ && server_);
        AgentSetConnection(client_);
        g_turns.clear();
        g_walk.clear();
        g_walkCount = 0;
    }
    void TearDown() override {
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
        ChCliBase* own = CreateAgent(7, CHAR_CLASS_PLAYER_BASE + 3, 0, P(0, 0));
        own->Declare(1);
        own->EnableTurning(true);
        return own;
    }
    // The turns the server received so far.
    std::vector<Turn> Turns() {
        MsgConnFlushIfPending(client_);
        std::vector<uint8_t> wire;
        wire.swap(toServer_.bytes);
        EXPECT_TRUE(MsgConnReceive(server_, wire.data(), static_cast<uint32_t>(wire.size()), nullptr));
        std::vector<Turn> turns;
        turns.swap(g_turns);
        return turns;
    }
    // Runs the server-mirror timers (where the character's timers live).
    static void Advance(uint32_t ms) { AgContextGet()->world[WORLD_SYNC].timerQueue.Advance(ms); }
    static CAgent* Async() { return AgAgentFind(WORLD_ASYNC, 7); }

    MsgConnection* client_ = nullptr;
    MsgConnection* server_ = nullptr;
    GamePeerPipe toServer_;
    GamePeerPipe toClient_;
};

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
        EXPECT_EQ(own->m_moveSpeed, c.mode >= 7 ? 0.75f : c.mode >= 4 ? 0.66f : 1.0f);
        EXPECT_EQ(own->m_pathFacingMode, 0u);
        EXPECT_FALSE(AgentPointIsValid(ChCliContextGet()->sentPosition));
        AgentClearAll(1);
    }
}

TEST_F(ChCliBaseTest, ANinePointPathHandsOverItsFirstPointAndKeepsTheRest) {
    ChCliBase* own = Own();
    const float dir[2] = {1, 0};
    for (uint32_t i = 0; i < 11; ++i)
        g_walk.push_back(P(100.0f * (i + 1), 0));
    g_walkCount = 11;  // the search reports more than it may give
    EXPECT_EQ(own->Walk(dir, P(2000, 0), 1), 1u);
    EXPECT_EQ(Async()->m_targetPoint.x, 100.0f);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(own->m_path[i].x, 100.0f * (i + 2)) << i;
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
    g_walk = {P(0.5f, 0), P(0, 0.9f)};
    g_walkCount = 2;
    EXPECT_EQ(own->Walk(dir, P(100, 0), 1), 0u);  // all within a unit
    EXPECT_EQ(own->m_moveToken, 0u);
    g_walk = {P(0.5f, 0), P(40, 0)};
    EXPECT_EQ(own->Walk(dir, P(100, 0), 1), 1u);  // the near point is skipped
    EXPECT_EQ(Async()->m_targetPoint.x, 40.0f);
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
    for (Case c : {Case{5, false, 0}, Case{7, true, 2 * 7 / 120.0f}, Case{90, true, 1.0f}, Case{-170, true, 1.0f}}) {
        SCOPED_TRACE(c.degrees);
        ChCliBase* own = Own();
        Turns();
        const float rad = c.degrees * 3.14159265f / 180;
        const float dir[2] = {std::cos(rad), std::sin(rad)};
        own->SetFacing(dir);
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
    own->Turn(-0.5f);
    turns = Turns();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].angle, -INFINITY);
    EXPECT_EQ(turns[0].rate, 0.5f);
    own->SetStatus(CHAR_STATUS_DEAD);  // the dead do not turn
    own->Turn(1);
    EXPECT_EQ(own->m_turnInput, 0.0f);
    EXPECT_TRUE(Turns().empty());
}

TEST_F(ChCliBaseTest, TheMovementPollStopsTwoSecondsAfterTheLastMovement) {
    ChCliBase* own = Own();
    own->MoveToPoint(P(0, 0.5f));  // within a unit: no move, but the poll runs
    EXPECT_EQ(own->m_timerFlags & 2, 2u);
    const uint32_t start = own->m_lastMoveTime;
    for (uint32_t step = 0; step < 19; ++step)
        Advance(100);
    EXPECT_EQ(own->m_timerFlags & 2, 2u) << "still polling 1900 ms after";
    Advance(100);
    EXPECT_EQ(AgentGetTime() - start, 2000u);
    EXPECT_EQ(own->m_timerFlags & 2, 0u);
    EXPECT_EQ(own->m_lastMoveTime, start);
}

TEST_F(ChCliBaseTest, DeclaringTheControlledCharacter) {
    CLogCapture log;
    ChCliBase* own = Own();
    ChCliContext* context = ChCliContextGet();
    EXPECT_EQ(context->playerControlledChar, own);
    EXPECT_EQ(context->playerControlledId, 3u);
    context->sentPosition = P(1, 2);
    own->Declare(2);
    EXPECT_FALSE(AgentPointIsValid(context->sentPosition));
    // A monster declared controlled is refused with a line.
    const uint32_t classWords[8] = {};
    CharCliMonsterClassSet(1, classWords, u"Imp");
    ChCliBase* monster = CreateAgent(9, CHAR_CLASS_MONSTER_BASE + 1);
    monster->Declare(1);
    EXPECT_EQ(context->playerControlledChar, own);
    EXPECT_EQ(monster->m_flags & CHAR_BASE_FLAG_CONTROLLED, 0u);
    EXPECT_EQ(log.Take(2), std::vector<std::string>{"ChCliBase (agent 9): IsPlayer()"});
}

TEST_F(ChCliBaseTest, DeclaringWithBothFlagsStartsReportingForThePlayer) {
    ChCliUiRecorder ui({{UI_MSG_AGENT_INIT_REPORTING, 0}, {UI_MSG_AGENT_CONTROLLED_PLAYER, 0}});
    uint32_t data[8] = {};
    data[CHAR_PLAYER_DATA_APPEARANCE] = CharDataAppearancePack(CHAR_APPEARANCE_SEX, 1);
    CharCliPlayerSet(3, 7, data, u"Own");
    ChCliBase* own = Own();
    ui.Take();
    ChCliContext* context = ChCliContextGet();
    context->missionGoals.Append({4, nullptr, 0});
    context->sentPosition = P(1, 2);
    TextSetSex(0);
    own->Declare(3);
    EXPECT_EQ(context->missionGoals.Count(), 0u);
    EXPECT_FALSE(AgentPointIsValid(context->sentPosition));
    EXPECT_EQ(TextContextGetCurrent()->sex, 1u) << "the sex of the player's appearance";
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_AGENT_INIT_REPORTING, {0}},
                                                  {UI_MSG_AGENT_CONTROLLED_PLAYER, {3}}}));
}

}  // namespace
