// Attribute states: raises and lowers predicted at once and sent with recycled sequences,
// the server's ranks and points with the pending predictions applied again, the shown
// list following the professions, and the server records the channel refuses.
#include "Char/Cli/ChCliAttrib.h"

#include "ChCliPeerTest.h"
#include "ChCliUiRecorder.h"
#include "Char/Cli/ChCliRoster.h"
#include "Support/LogCapture.h"

#include <string>
#include <vector>

namespace ChCliAttribTest_cpp {

namespace {

constexpr uint32_t AGENT = 5;

class ChCliAttribTest : public ChCliPeerTest {
protected:
    // An agent of professions 1 (primary) and 2 with points.
    static CharAttribState* Make(uint32_t points) {
        ChCliProfessionSet(AGENT, 1, 2, 0);
        Receive({55, AGENT, points, 40});
        return ChCliAttribFind(AGENT);
    }
    static std::vector<uint32_t> Shown() {
        std::vector<uint32_t> ids;
        uint32_t position = 0;
        while (const CharAttribRecord* r = ChCliAttribEnumShown(AGENT, &position))
            ids.push_back(r->attribute);
        return ids;
    }
    // The raise (15) and lower (14) requests sent: {id, agent, sequence, attribute}.
    std::vector<std::vector<uint32_t>> Requests() { return Sent(); }
};

TEST_F(ChCliAttribTest, RaisesAndLowersFollowTheCostTable) {
    CharAttribState* state = Make(19);
    ASSERT_NE(state, nullptr);
    Receive({59, AGENT, 1, 11, 11});
    const CharAttribRecord* r = ChCliAttribGetRecord(AGENT, 1);
    EXPECT_EQ(r->raiseCost, 20);
    EXPECT_EQ(r->refund, 16);
    ChCliAttribRaise(AGENT, 1);
    EXPECT_EQ(r->baseValue, 11) << "19 points do not buy rank 12";
    EXPECT_TRUE(Requests().empty());
    Receive({56, AGENT, 20});
    ChCliAttribRaise(AGENT, 1);
    EXPECT_EQ(r->baseValue, 12);
    EXPECT_EQ(r->value, 12);
    EXPECT_EQ(r->raiseCost, -1);
    EXPECT_EQ(ChCliAttribGetPoints(AGENT), 0);
    EXPECT_EQ(Requests(), (std::vector<std::vector<uint32_t>>{{15, AGENT, 0, 1}}));

    Receive({59, AGENT, 2, 1, 1});
    ChCliAttribLower(AGENT, 2);
    EXPECT_EQ(ChCliAttribGetRecord(AGENT, 2)->baseValue, 0);
    EXPECT_EQ(ChCliAttribGetPoints(AGENT), 1) << "rank 1 refunds 1";
    ChCliAttribLower(AGENT, 2);
    EXPECT_EQ(ChCliAttribGetPoints(AGENT), 1);
    EXPECT_EQ(Requests(), (std::vector<std::vector<uint32_t>>{{14, AGENT, 1, 2}}));
    // An attribute of no profession of the agent cannot rise.
    Receive({59, AGENT, 7, 0, 0});
    EXPECT_EQ(ChCliAttribGetRecord(AGENT, 7)->raiseCost, -1);
}

TEST_F(ChCliAttribTest, AcknowledgementsUndoOnlyTheOldestPrediction) {
    CLogCapture log;
    ChCliUiRecorder ui({{UI_MSG_ATTRIB_POINTS, 2}});
    Make(10);
    Receive({59, AGENT, 1, 0, 0});
    ChCliAttribRaise(AGENT, 1);  // rank 1 for 1 point
    ChCliAttribRaise(AGENT, 1);  // rank 2 for 2 points
    EXPECT_EQ(Requests(), (std::vector<std::vector<uint32_t>>{{15, AGENT, 0, 1}, {15, AGENT, 1, 1}}));
    EXPECT_EQ(ChCliAttribGetPoints(AGENT), 7);
    Receive({54, AGENT, 1});  // not the oldest: ignored
    EXPECT_EQ(ChCliAttribGetPoints(AGENT), 7);
    Receive({54, AGENT, 0});
    const CharAttribRecord* r = ChCliAttribGetRecord(AGENT, 1);
    EXPECT_EQ(r->baseValue, 1);
    EXPECT_EQ(ChCliAttribGetPoints(AGENT), 8);
    ASSERT_EQ(ChCliAttribFind(AGENT)->mods.Count(), 1u);
    EXPECT_EQ(ChCliAttribFind(AGENT)->mods[0].sequence, 1u);
    // The freed sequence is used again.
    ChCliAttribRaise(AGENT, 1);
    EXPECT_EQ(Requests(), (std::vector<std::vector<uint32_t>>{{15, AGENT, 0, 1}}));
    EXPECT_EQ(log.Take(2), std::vector<std::string>{"ChCliAttribAck (agent 5, sequence 1): mod->sequence == sequence"});
    std::vector<ChCliHeard> heard = ui.Take();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), (ChCliHeard{UI_MSG_ATTRIB_POINTS, {AGENT, uint32_t(ChCliAttribGetPoints(AGENT))}}));
}

TEST_F(ChCliAttribTest, ServerValuesCarryThePendingPredictions) {
    ChCliUiRecorder ui({{UI_MSG_ATTRIB_POINTS, 2}});
    Make(10);
    Receive({59, AGENT, 1, 3, 4});
    ChCliAttribRaise(AGENT, 1);  // +1 for 4 points
    ui.Take();
    Receive({59, AGENT, 1, 3, 5});
    const CharAttribRecord* r = ChCliAttribGetRecord(AGENT, 1);
    EXPECT_EQ(r->baseValue, 4);
    EXPECT_EQ(r->value, 6);
    // Points from the server are reduced by the pending cost; the message shows what came.
    Receive({56, AGENT, 9});
    EXPECT_EQ(ChCliAttribGetPoints(AGENT), 5);
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_ATTRIB_POINTS, {AGENT, 9}}}));
    // Replacing everything gives the predictions back first.
    std::vector<uint32_t> record = {58, AGENT, 7, 0, 2, 1, 1, 5, 3, 99};
    record.resize(2 + 1 + 48);
    record[2] = 7;  // 7 words: two attributes, the last word unused
    Receive(record);
    EXPECT_EQ(ChCliAttribFind(AGENT)->mods.Count(), 0u);
    EXPECT_EQ(ChCliAttribGetRecord(AGENT, 0)->baseValue, 1);
    EXPECT_EQ(ChCliAttribGetRecord(AGENT, 0)->value, 5);
    EXPECT_EQ(ChCliAttribGetRecord(AGENT, 2)->value, 3);
    EXPECT_EQ(ChCliAttribGetRecord(AGENT, 1)->baseValue, 0) << "an attribute not named is zeroed";
}

TEST_F(ChCliAttribTest, TheShownListFollowsTheProfessions) {
    ChCliUiRecorder ui({{UI_MSG_ATTRIB_REMOVED, 2}});
    Make(0);
    Receive({59, AGENT, 0, 0, 0});
    // Primary 1 shows 0, 1, 2; secondary 2 its non-primary 4 and 6.
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 1, 2, 4, 6}));
    Receive({59, AGENT, 6, 2, 2});
    Receive({182, AGENT, 1, 3, 1});
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 1, 2, 6, 8})) << "6 keeps its ranks; 3's primary 5 stays out";
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_ATTRIB_REMOVED, {AGENT, 4}}}));
    EXPECT_EQ(ChCliAttribGetRecord(AGENT, 8)->baseValue, 0);
}

TEST_F(ChCliAttribTest, RecordsThatBreakTheRulesAreRefused) {
    CLogCapture log;
    Receive({56, AGENT, 4});  // before 55
    Receive({59, AGENT, 1, 1, 1});
    EXPECT_EQ(ChCliAttribFind(AGENT), nullptr);
    Make(3);
    Receive({55, AGENT, 9, 9});  // a second 55
    Receive({59, AGENT, 51, 1, 1});
    Receive({59, AGENT, 1, 13, 1});
    Receive({59, AGENT, 1, 1, 13});
    std::vector<uint32_t> record = {58, AGENT, 6, 1, 2, 1, 13, 1, 1};
    record.resize(3 + 48);
    Receive(record);
    EXPECT_EQ(ChCliAttribGetPoints(AGENT), 3);
    EXPECT_EQ(ChCliAttribGetRecord(AGENT, 1)->baseValue, 0);
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{}));
    EXPECT_EQ(log.Take(2), (std::vector<std::string>{
                               "ChCliAttribSetPoints (agent 5): attribState",
                               "ChCliAttribSetOne (agent 5): attribState",
                               "ChCliAttribCreate (agent 5): !attribState",
                               "ChCliAttribSetOne (agent 5, attrib 51, ranks 1 1): Attribute out of range",
                               "ChCliAttribSetOne (agent 5, attrib 1, ranks 13 1): Attribute out of range",
                               "ChCliAttribSetOne (agent 5, attrib 1, ranks 1 13): Attribute out of range",
                               "ChCliAttribReplaceAll (agent 5, attrib 2, ranks 13 1): Attribute out of range"}));
    // The window's requests for an agent whose attributes the server never sent (or has
    // dropped) send nothing and say why.
    const uint32_t attribs[] = {1}, ranks[] = {1};
    ChCliAttribRaise(AGENT + 1, 1);
    ChCliAttribLower(AGENT + 1, 1);
    ChCliAttribSendSet(AGENT + 1, 1, attribs, ranks);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(log.Take(2), (std::vector<std::string>{"ChCliAttribRaise (agent 6): attribState",
                                                     "ChCliAttribLower (agent 6): attribState",
                                                     "ChCliAttribSendSet (agent 6): attribState"}));
}

}  // namespace

}  // namespace ChCliAttribTest_cpp
