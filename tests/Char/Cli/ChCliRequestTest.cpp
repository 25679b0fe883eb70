// The player's requests as the test game server receives them: each request's
// preconditions over map kinds and the controlled character's state, the position report's
// one-unit rule, the direction codes, moves inside the map rectangle, a refused local walk
// resynchronising the worlds, and transactions as message 74 or 77.
#include "Char/Cli/ChCliRequest.h"

#include "ChCliPeerTest.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Agent/AgAgent.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgContext.h"
#include "Item/Cli/ItCliItem.h"
#include "Support/Fatal.h"

#include <bit>
#include <functional>
#include <string>
#include <vector>

namespace ChCliRequestTest_cpp {

namespace {

constexpr uint32_t OWN_AGENT = 7;
constexpr uint32_t OWN_PLAYER = 3;

// Sent records are compared as 32-bit words, so float fields are expected by their bits.
uint32_t F(float f) {
    return std::bit_cast<uint32_t>(f);
}

class ChCliRequestTest : public ChCliPeerTest {
protected:
    // The base reads the flag in SetUp, which runs after construction, so it has to be set here.
    // Without it no fake map is installed and no world bounds are set.
    ChCliRequestTest() { m_fakeMap = true; }

    // The player's own character standing at the origin, declared controlled.
    ChCliBase* Own() {
        // Call it at most once between AgentClearAll calls, since the agent id is fixed. The
        // character starts alive, and tests change that through SetStatus.
        ChCliBase* own = CreateAgent(OWN_AGENT, CHAR_CLASS_PLAYER_BASE + OWN_PLAYER, 0, {0, 0, 0, 0});
        own->Declare(1);
        return own;
    }
    // Writes the point straight into the asynchronous world, with no walk and no message. The copy
    // in the synchronous world stays where it was, which the resynchronising test makes use of.
    static void MoveTo(float x, float y, uint32_t plane) {
        AgAgentFind(WORLD_ASYNC, OWN_AGENT)->m_point = {x, y, plane, 0};
    }
};

TEST_F(ChCliRequestTest, ThePositionReportSkipsMovesUnderAUnit) {
    CharCliSyncPosition();
    EXPECT_TRUE(Sent().empty()) << "no controlled character";
    ChCliBase* own = Own();
    CharCliSyncPosition();
    // The first report goes out although the character stands at the origin: there is no earlier
    // report to compare with. The words are x, y and plane.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{71, 0, 0, 0}}));
    // The unit is measured on each axis, not as a distance: (0.9, 0.9) is about 1.27 away from the
    // origin and is still skipped.
    MoveTo(0.9f, 0.9f, 0);
    CharCliSyncPosition();
    EXPECT_TRUE(Sent().empty());
    // A change of plane is reported at once, however small the move. The record also brings the
    // 0.9 steps that were held back.
    MoveTo(0.9f, 0.9f, 1);
    CharCliSyncPosition();
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{71, F(0.9f), F(0.9f), 1}}));
    // Nothing has changed, so this call adds no record. The single one expected below belongs to
    // the call after the map entry.
    CharCliSyncPosition();
    Receive({170});  // entering a map: the next report goes out
    CharCliSyncPosition();
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{71, F(0.9f), F(0.9f), 1}}));
    // Makes a report due again, so the silence that follows can be put down to the character's
    // death alone.
    Receive({170});
    own->SetStatus(CHAR_STATUS_DEAD);
    CharCliSyncPosition();
    EXPECT_TRUE(Sent().empty()) << "the dead report nothing";
}

// One request with the message it should send. The four booleans are independent conditions, and a
// request leaves when each one that is set holds.
struct PreconditionCase {
    const char* name;
    std::function<void()> request;
    uint32_t msgId;
    bool game;      // G: only in a game map
    bool outpost;   // O: only in an outpost
    bool control;   // C: only with a controlled character
    bool alive;     // A: only while it lives
};

TEST_F(ChCliRequestTest, EachRequestNeedsItsPreconditions) {
    const AgentPoint inside = {10, 10, 0, 0};
    // Each row is tried in every state below, so a new request needs just its row. The arguments
    // are valid ones: a bad argument could stop a request for a reason the table does not cover.
    const PreconditionCase cases[] = {
        {"compass mark", [&] { CharCliCompassSendMark(inside); }, 27, true, false, false, false},
        {"hero add", [] { CharCliHeroAdd(5); }, 30, false, true, false, false},
        {"hero kick 38", [] { CharCliHeroKick(38); }, 31, false, true, false, false},
        {"world action 38", [] { CharCliWorldAction38(4, 1); }, 38, true, false, true, false},
        {"alive notice", [] { CharCliSend40(); }, 40, false, false, true, true},
        {"effect 41", [] { CharCliEffectRequest41(2); }, 41, false, false, true, false},
        {"item 44", [] { CharCliItemRequest44(12); }, 44, true, false, false, false},
        {"world action 51", [] { CharCliWorldAction51(4); }, 51, false, false, true, true},
        {"faction", [] { CharCliGuildAdjustFaction(1, 2, 3); }, 53, false, false, true, true},
        {"info call", [] { CharCliInfoCall(0x0a01); }, 59, false, false, true, true},
        {"unequip", [] { CharCliSkillUnequip(1); }, 60, false, false, true, true},
        {"world action 63", [] { CharCliWorldAction63(4, 1); }, 63, false, false, true, true},
        {"move to point", [&] { CharCliMoveToPoint(inside); }, 72, false, false, true, true},
        {"request 73", [] { CharCliRequest73(4); }, 73, false, false, true, true},
        {"trade 75", [] { CharCliTradeRequest75(1); }, 75, false, false, true, true},
        {"npc answer", [] { CharCliNpcAnswer(1); }, 83, false, false, true, true},
        {"commander target", [] { CharCliCommanderSetTarget(4, 5); }, 22, false, false, false, false},
    };
    // The map is 1 for a game map and 0 for an outpost. The 2 is neither, so both map conditions
    // fail there.
    struct State {
        const char* name;
        uint32_t map;
        uint32_t own;  // 0 none, 1 alive, 2 dead
    };
    const State states[] = {{"no map, nobody", 2, 0}, {"game, alive", 1, 1}, {"outpost, alive", 0, 1},
                            {"game, dead", 1, 2},     {"outpost, nobody", 0, 0}};
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        m_fake->SetMap(state.map);
        if (state.own) {
            ChCliBase* own = Own();
            own->SetStatus(state.own == 2 ? CHAR_STATUS_DEAD : 0);
        }
        for (const PreconditionCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Worked example: "hero add" has the outpost flag alone, so it passes in both outpost
            // states, even with no character, and fails in the other three.
            bool allowed = (!c.game || state.map == 1) && (!c.outpost || state.map == 0) &&
                           (!c.control || state.own) && (!c.alive || state.own == 1);
            c.request();
            // Reading the ids also empties the record list, so each request is judged on its own.
            std::vector<uint32_t> ids = SentIds();
            EXPECT_EQ(ids, allowed ? std::vector<uint32_t>{c.msgId} : std::vector<uint32_t>{});
        }
        // Removes the character so that the next state can create it again under the same agent
        // id, or do without one.
        AgentClearAll(1);
    }
    // Bad hero numbers are fatal and not silently refused. The limits differ: 38 may be kicked, as
    // the table shows, but not added.
    EXPECT_FATAL(CharCliHeroAdd(38), "hero < HEROES");
    EXPECT_FATAL(CharCliHeroKick(0), "hero != HERO_UNUSED");
}

// The requests the merchant, quest and map windows wait on carry their fields exactly, and
// say whether they left: nothing leaves without a controlled character, while it is dead
// (busy) or without a connection.
TEST_F(ChCliRequestTest, WindowRequestsCarryTheirFieldsAndSayWhetherTheyLeft) {
    std::vector<uint32_t> ids(16);
    // Longer than the message can hold. 121 characters are expected to arrive, the 'A' and 120 of
    // the 129 'n's, so the cut has to happen before sending.
    std::u16string name(130, u'n');
    name[0] = u'A';
    for (uint32_t i = 0; i < 16; ++i)
        ids[i] = 100 + i;
    const uint32_t tabard[7] = {1, 2, 3, 4, 5, 6, 7};
    std::string idList = "[100 101 102 103 104 105 106 107 108 109 110 111 112 113 114 115]";
    // The expected lines also pin down conversions. The quote's second argument, 7, is sent as 1,
    // and each count with its pointer becomes one list. 0x0A000123 is 167772451 in decimal, and
    // the coordinates 10 and 20 appear as their float bits, 1092616192 and 1101004800.
    const struct {
        const char* name;
        std::function<bool()> request;
        std::string line;
    } cases[] = {
        {"marker", [] { return CharCliMarkerSelect(5); }, "fields 67 5"},
        {"cancel quote", [] { return CharCliTradeRequest75(12); }, "fields 75 12"},
        {"quote", [&] { return CharCliTradeRequest76(13, 7, 9, 16, ids.data(), 8, 16, ids.data()); },
         "fields 76 13 1 9 " + idList + " 8 " + idList},
        {"account name", [&] { return CharCliAcctNameRequest(0, name.c_str()); },
         "fields 78 0 'A" + std::string(120, 'n') + "'"},
        {"learn skill", [] { return CharCliInfoCall(0x0A000123); }, "fields 59 167772451"},
        {"move to point", [] { return CharCliMoveToPoint({10, 20, 0, 0}); }, "fields 72 1092616192 1101004800 0"},
        {"guild service", [&] { return CharCliGuildAddService(1000, 1, 2, ids.data()); }, "fields 52 1000 1 [100 101]"},
        {"faction", [] { return CharCliGuildAdjustFaction(0, 1, 5000); }, "fields 53 0 1 5000"},
        {"register", [] { return CharCliGuildRegister(100, u"Guild", u"TAG"); }, "fields 54 100 'Guild' 'TAG'"},
        {"tabard", [&] { return CharCliGuildSetTabard(50, tabard); }, "fields 56 50 1 2 3 4 5 6 7"},
    };
    struct State {
        const char* name;
        uint32_t own;  // 0 none, 1 alive, 2 dead
        bool connected;
    };
    const State states[] = {{"nobody", 0, true}, {"dead", 2, true}, {"alive", 1, true}, {"alive, offline", 1, false}};
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        if (state.own)
            Own()->SetStatus(state.own == 2 ? CHAR_STATUS_DEAD : 0);
        // Set anew for each state because the last one takes the connection away. The server side
        // stays open, so SentLines can still prove that nothing came.
        AgentSetConnection(state.connected ? m_client : nullptr);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Marker selection needs no character, only the connection.
            const bool leaves = state.connected && (state.own == 1 || std::string(c.name) == "marker");
            // The return value has to agree with what the server received, because the windows
            // wait for an answer only if the request left.
            EXPECT_EQ(c.request(), leaves);
            EXPECT_EQ(SentLines(), leaves ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        }
        AgentClearAll(1);
    }
}

TEST_F(ChCliRequestTest, MovesStayInsideTheMapRectangle) {
    Own();
    struct Case {
        float x, y;
        bool sent;
    };
    // The rectangle includes its lower edge and excludes its upper one: -1000 is sent and 1000 is
    // not. These limits are tighter than the 5000-unit world bounds from SetUp.
    const Case cases[] = {{-1000, -1000, true}, {999.5f, 0, true}, {1000, 0, false}, {0, 1000, false},
                          {-1000.5f, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        CharCliMoveToPoint({c.x, c.y, 0, 0});
        CharCliMoveToward({c.x, c.y, 0, 0});
        // Both kinds of move obey the same rectangle, and a refused one sends nothing at all. It
        // is not clamped to the edge.
        EXPECT_EQ(SentIds(), c.sent ? (std::vector<uint32_t>{72, 62}) : std::vector<uint32_t>{});
    }
}

TEST_F(ChCliRequestTest, DirectionCodesFromTheSigns) {
    // Standing still gives 1, the same code as straight forward, so the code alone does not tell
    // the two apart.
    const uint32_t codes[3][3] = {{5, 4, 6}, {7, 1, 8}, {2, 1, 3}};  // forward -1, 0, 1 by sideways -1, 0, 1
    for (int32_t forward = -1; forward <= 1; ++forward) {
        // The factors 3 and 2 make the inputs larger than one, to show that the signs count and
        // the sizes do not.
        for (int32_t sideways = -1; sideways <= 1; ++sideways)
            EXPECT_EQ(CharCliDirectionCode(forward * 3, sideways * 2), codes[forward + 1][sideways + 1])
                << forward << " " << sideways;
    }
    Own();
    const float dir[2] = {0, 1};
    CharCliMoveDirection(dir, 40, -1, 1, true);
    // The words are the position and plane, the direction times its length (0, 40), and the code:
    // backward with sideways 1 is 6.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{61, 0, 0, 0, F(0), F(40), 6}}));
    // With the last argument false nothing is sent, yet the character still turns locally, which
    // the facing below shows.
    CharCliMoveDirection(dir, 40, 1, 0, false);
    EXPECT_TRUE(Sent().empty());
    // The server hears the scaled vector; the character walking forward faces the direction
    // itself (a facing 40 long reached the character's model as an invalid orientation).
    float facing[2];
    AgentGetFacing(facing, OWN_AGENT);
    EXPECT_FLOAT_EQ(facing[0], 0.0f);
    EXPECT_FLOAT_EQ(facing[1], 1.0f);
}

TEST_F(ChCliRequestTest, ARefusedWalkOffThePathMapResynchronisesTheWorlds) {
    Own();
    const float dir[2] = {1, 0};
    // A step under a unit finds no path; standing on the path map keeps the prediction.
    MoveTo(50, 50, 0);
    CharCliMoveDirection(dir, 0.5f, 1, 0, false);
    EXPECT_EQ(AgAgentFind(WORLD_ASYNC, OWN_AGENT)->m_point.x, 50.0f);
    // The same refused step now counts as standing off the path map, so the predicted position is
    // given up for the synchronous world's: 50 falls back to 0.
    m_fake->onPathMap = false;
    CharCliMoveDirection(dir, 0.5f, 1, 0, false);
    EXPECT_EQ(AgAgentFind(WORLD_ASYNC, OWN_AGENT)->m_point.x, AgAgentFind(WORLD_SYNC, OWN_AGENT)->m_point.x);
    EXPECT_EQ(AgAgentFind(WORLD_ASYNC, OWN_AGENT)->m_point.y, 0.0f);
}

TEST_F(ChCliRequestTest, TransactionsGoAsPlainOrWithQuantities) {
    // The quantities are what the caller expects the items to hold. The first pair agrees with the
    // items set up below and the second does not, since 501 will hold 3 and not 2.
    const uint32_t items[2] = {501, 502};
    const uint32_t same[2] = {3, 1};
    const uint32_t other[2] = {2, 1};
    // The result is 0 for a transaction that was sent and nonzero for one that was refused.
    EXPECT_NE(CharCliTransact(1, 10, 2, items, same, 0, 0, nullptr, nullptr), 0u);
    EXPECT_TRUE(Sent().empty()) << "no controlled character";
    ChCliBase* own = Own();
    for (uint32_t id : items) {
        ItCliItemParams params{};
        params.id = id;
        ItCliItemCreate(params);
    }
    ItCliItemFind(501)->quantity = 3;
    // The expected quantities match what the items hold, so the shorter message 74 is enough and
    // no quantities are sent.
    EXPECT_EQ(CharCliTransact(1, 10, 2, items, same, 0, 0, nullptr, nullptr), 0u);
    std::vector<std::vector<uint32_t>> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 74u);
    // 501 is expected to hold 2 but holds 3, so the quantities must travel in message 77. The
    // other side passes one item with no quantity array.
    EXPECT_EQ(CharCliTransact(1, 10, 2, items, other, 0, 1, items, nullptr), 0u);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0][0], 77u);
    // {77, type, gold, count, 16 items, count, 16 quantity bytes, gold, count, 16 items, count, 16 bytes}
    EXPECT_EQ(sent[0][20], 2u);
    // Index 21 follows from the layout: four words, 16 item words and a count. Quantities are
    // packed four to a word with the first in the lowest byte, so {2, 1} reads 0x0102.
    EXPECT_EQ(sent[0][21] & 0xFFFF, 0x0102u) << "the expected quantities as bytes";
    EXPECT_EQ(sent[0][26], 1u);
    EXPECT_EQ(sent[0][43], 1u);
    EXPECT_EQ(sent[0][44] & 0xFF, 1u) << "a missing side's quantities are 1";
    own->SetStatus(CHAR_STATUS_DEAD);
    EXPECT_NE(CharCliTransact(1, 10, 2, items, same, 0, 0, nullptr, nullptr), 0u);
    EXPECT_TRUE(Sent().empty());
    own->SetStatus(0);
    AgentSetConnection(nullptr);
    EXPECT_NE(CharCliTransact(1, 10, 2, items, same, 0, 0, nullptr, nullptr), 0u) << "no connection";
    EXPECT_NE(CharCliTransact(1, 10, 2, items, other, 0, 1, items, nullptr), 0u) << "no connection";
    // Reconnecting before the last check shows that the refused transactions were dropped and not
    // kept for later.
    AgentSetConnection(m_client);
    EXPECT_TRUE(Sent().empty());
}

}  // namespace

}  // namespace ChCliRequestTest_cpp
