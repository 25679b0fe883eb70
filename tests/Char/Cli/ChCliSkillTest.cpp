// Skill bars: adrenaline gains, spends and their deferred reports, recharge ends across the
// clock's wrap, rearranged bars keeping their state, pending uses, the player's bar edits
// (sent and predicted), owned skills and copy conversion, and the records the channel
// refuses.
#include "Char/Cli/ChCliSkill.h"

#include "Base/Rtl/Time.h"
#include "ChCliPeerTest.h"
#include "ChCliUiRecorder.h"
#include "Char/Cli/ChCliRoster.h"
#include "Support/LogCapture.h"

#include <bit>
#include <string>
#include <vector>

namespace ChCliSkillTest_cpp {

namespace {

// Server messages are fed in as word records through Receive, and the tests compare the skill
// state, the UI posts, the log and the records sent back. A bar message for an agent comes first,
// because it creates the state that the later adrenaline, recharge and pending messages change.
// Messages name a key by skill and copy, not by position, which is why state can follow a skill
// around the bar. Adrenaline has a stored value and a shown one, and the shown one waits for
// queued actions. The clock moves only when a test advances it, so remaining times can be compared
// exactly.
constexpr uint32_t AGENT = 9;
constexpr uint32_t FURY = 3411;   // holds 100 adrenaline
constexpr uint32_t RAGE = 3412;   // holds 100 adrenaline
constexpr uint32_t PLAIN = 3400;  // holds none

class ChCliSkillTest : public ChCliPeerTest {
protected:
    void SetUp() override {
        ChCliPeerTest::SetUp();
        // Start a little below the clock's wrap.
        TimeSetRealTime(0x01D0000000000000, 0xFFFFF000);
        // The time is set before the switch, so the tests start from a known value: 0xFFFFF000 ms
        // is 4096 ms short of the 32-bit wrap.
        TimeUseContextClock();
    }
    void TearDown() override {
        // The choice of clock outlives the fixture, so it is put back for the tests that follow.
        TimeUseSystemClock();
        ChCliPeerTest::TearDown();
    }

    // Message 217: a bar of skills and copies.
    static void Bar(const std::vector<uint32_t>& skills, const std::vector<uint32_t>& copies, uint32_t initial,
                    uint32_t agent = AGENT) {
        // Both lists take eight words whatever their length, with zeros for the unused places, and
        // the count ahead of each list tells how many are real. The closing word is the initial
        // mark.
        std::vector<uint32_t> record = {217, agent, uint32_t(skills.size())};
        for (uint32_t i = 0; i < 8; ++i)
            record.push_back(i < skills.size() ? skills[i] : 0);
        record.push_back(uint32_t(copies.size()));
        for (uint32_t i = 0; i < 8; ++i)
            record.push_back(i < copies.size() ? copies[i] : 0);
        record.push_back(initial);
        Receive(record);
    }
    // Reads the stored value, which may be ahead of what Shown returns. The agent must have had a
    // bar, since the state pointer is null before that.
    static uint32_t Adrenaline(uint32_t hotKey) { return ChCliSkillFindState(AGENT)->hotKey[hotKey].adrenaline; }
    // Goes through the getter the UI would use, for the first four keys. Empty keys read as 0.
    static std::vector<uint32_t> Shown() {
        std::vector<uint32_t> shown;
        for (uint32_t k = 0; k < 4; ++k)
            shown.push_back(ChCliSkillGetAdrenaline(AGENT, k));
        return shown;
    }
};

TEST(ChCliSkillPrice, RisesTo1000AndStaysThere) {
    // The last row is the largest 32-bit argument, which must reach the ceiling without wrapping
    // round to a low price.
    const uint32_t cases[][2] = {{0, 50}, {5, 100}, {6, 125}, {14, 475}, {19, 900}, {20, 1000}, {21, 1000},
                                 {1000, 1000}, {0xFFFFFFFF, 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(CharCliGetSkillPrice(c[0]), c[1]) << c[0];
}

TEST_F(ChCliSkillTest, AdrenalineGainsStopAtTheSkillsHoldAndSkipRechargingKeys) {
    ChCliUiRecorder ui({{UI_MSG_SKILL_ADRENALINE_GAIN, 2}, {UI_MSG_SKILL_ADRENALINE, 1}});
    Bar({FURY, RAGE, PLAIN}, {0, 0, 0}, 1);
    // Ten seconds of recharge on RAGE, with the clock standing still, keep key 1 out of all the
    // gains below.
    Receive({228, AGENT, RAGE, 0, 10});  // recharging
    ui.Take();
    for (uint32_t gain = 1; gain <= 3; ++gain)
        Receive({206, AGENT, 30});
    EXPECT_EQ(Adrenaline(0), 90u);
    Receive({206, AGENT, 30});
    // Three gains of 30 made 90. The fourth would make 120 and is cut to the 100 the skill holds.
    EXPECT_EQ(Adrenaline(0), 100u);
    EXPECT_EQ(Adrenaline(1), 0u) << "a recharging key gains nothing";
    EXPECT_EQ(Adrenaline(2), 0u) << "a skill without adrenaline gains nothing";
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{100, 0, 0, 0}));
    std::vector<ChCliHeard> heard = ui.Take();
    // Four gains with two posts each, the gain before the new state.
    ASSERT_EQ(heard.size(), 8u);
    EXPECT_EQ(heard[0], (ChCliHeard{UI_MSG_SKILL_ADRENALINE_GAIN, {AGENT, std::bit_cast<uint32_t>(25.0f)}}));
    EXPECT_EQ(heard[1], (ChCliHeard{UI_MSG_SKILL_ADRENALINE, {AGENT}}));
    // No key can gain: no report at all.
    Receive({206, AGENT, 30});
    EXPECT_TRUE(ui.Take().empty());
}

TEST_F(ChCliSkillTest, AdrenalineReportsFollowTheQueuedActionsOnePerGain) {
    ChCliUiRecorder ui({{UI_MSG_SKILL_ADRENALINE, 1}});
    Bar({FURY}, {0}, 1);
    Bar({RAGE}, {0}, 1, AGENT + 1);
    // Makes the fake hold actions back until RunActions, as if an animation were still under way.
    m_fake->queueActions = true;
    Receive({206, AGENT, 30});
    Receive({206, AGENT + 1, 10});
    Receive({206, AGENT, 20});
    EXPECT_EQ(Shown()[0], 0u) << "shown only after the actions under way";
    EXPECT_TRUE(ui.Take().empty());
    m_fake->RunActions();
    // Both gains of this agent have been applied: 30 + 20.
    EXPECT_EQ(Shown()[0], 50u);
    // Reports keep the order of arrival across agents and are not merged, so agent 9 appears twice
    // with the other agent between.
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_SKILL_ADRENALINE, {AGENT}},
                                                  {UI_MSG_SKILL_ADRENALINE, {AGENT + 1}},
                                                  {UI_MSG_SKILL_ADRENALINE, {AGENT}}}));
    EXPECT_EQ(ChCliContextGet()->skillAdrenalineUpdateArray.Count(), 0u);
}

TEST_F(ChCliSkillTest, SpendingAdrenalineStrikesEveryOtherKey) {
    Bar({FURY, RAGE, 3413, FURY}, {0, 0, 0, 1}, 1);
    Receive({208, AGENT, FURY, 0, 60});
    Receive({208, AGENT, RAGE, 0, 40});
    Receive({208, AGENT, 3413, 0, 25});
    Receive({208, AGENT, FURY, 1, 26});
    // The spent key goes from 60 to 0 and the others lose 25: 40 becomes 15, 25 becomes 0 and 26
    // becomes 1. The last key holds the same skill as copy 1 and counts as another key, so the
    // copy has to be part of the match.
    Receive({209, AGENT, FURY, 0});
    EXPECT_EQ(Shown(), (std::vector<uint32_t>{0, 15, 0, 1}));
}

TEST_F(ChCliSkillTest, RechargeEndsStayRightAcrossTheClockWrap) {
    ChCliUiRecorder ui({{UI_MSG_SKILL_RECHARGE, 5}});
    Bar({FURY, RAGE, PLAIN}, {0, 0, 0}, 1);
    Receive({228, AGENT, FURY, 0, 10});  // ends past the wrap
    EXPECT_EQ(ChCliSkillRechargeRemaining(AGENT, 0), 10000u);
    TimeAdvance(6000);
    // 4096 ms were left before the wrap, so the clock now reads 6000 - 4096 = 1904. The recharge
    // end wrapped as well, to 5904, and the difference is still the right 4000.
    EXPECT_LT(TimeGetMs(), 0x1000u);
    EXPECT_EQ(ChCliSkillRechargeRemaining(AGENT, 0), 4000u);
    TimeAdvance(5000);
    // 11 of the 10 seconds have passed. The result stays at 1 until message 229 reports the skill
    // ready, so the client does not declare it ready ahead of the server.
    EXPECT_EQ(ChCliSkillRechargeRemaining(AGENT, 0), 1u) << "due but not reported ready";
    Receive({229, AGENT, FURY, 0});
    EXPECT_EQ(ChCliSkillRechargeRemaining(AGENT, 0), 0u);
    // Message 230 starts a recharge with no known end. It reads as the largest positive signed
    // value and is posted as infinity.
    Receive({230, AGENT, RAGE, 0});
    EXPECT_EQ(ChCliSkillRechargeRemaining(AGENT, 1), 0x7FFFFFFFu);
    Receive({228, AGENT, PLAIN, 0, 0});
    EXPECT_EQ(ChCliSkillRechargeRemaining(AGENT, 2), 0u) << "a 0 s recharge is ready";
    // Message 231 gives the full length first and the time left second, 8 s and 2.5 s. The post
    // turns them round, with the time left first.
    Receive({231, AGENT, PLAIN, 0, 8, std::bit_cast<uint32_t>(2.5f)});
    EXPECT_EQ(ChCliSkillRechargeRemaining(AGENT, 2), 2500u);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{
                             {UI_MSG_SKILL_RECHARGE, {AGENT, FURY, 0, std::bit_cast<uint32_t>(10.0f),
                                                      std::bit_cast<uint32_t>(10.0f)}},
                             {UI_MSG_SKILL_RECHARGE, {AGENT, RAGE, 0, std::bit_cast<uint32_t>(inf),
                                                      std::bit_cast<uint32_t>(inf)}},
                             {UI_MSG_SKILL_RECHARGE, {AGENT, PLAIN, 0, 0, 0}},
                             {UI_MSG_SKILL_RECHARGE, {AGENT, PLAIN, 0, std::bit_cast<uint32_t>(2.5f),
                                                      std::bit_cast<uint32_t>(8.0f)}}}));
}

TEST_F(ChCliSkillTest, ARearrangedBarKeepsItsStateUnlessItIsInitial) {
    Bar({FURY, RAGE}, {0, 0}, 1);
    Receive({208, AGENT, FURY, 0, 70});
    Receive({228, AGENT, RAGE, 0, 30});
    // The final 0 marks a rearrangement. State is matched by skill and copy: FURY takes its 70
    // from key 0 to key 2, RAGE takes its recharge from key 1 to key 0, and PLAIN, new to the bar,
    // starts empty.
    Bar({RAGE, PLAIN, FURY}, {0, 0, 0}, 0);
    EXPECT_EQ(Adrenaline(2), 70u);
    EXPECT_EQ(ChCliSkillRechargeRemaining(AGENT, 0), 30000u);
    EXPECT_EQ(ChCliSkillRechargeRemaining(AGENT, 1), 0u);
    // The same skills sent as an initial bar lose both adrenaline and recharge.
    Bar({FURY, RAGE}, {0, 0}, 1);
    EXPECT_EQ(Adrenaline(0), 0u);
    EXPECT_EQ(ChCliSkillRechargeRemaining(AGENT, 1), 0u);
    // A bar with initial 0 for an agent without a state is ignored.
    Bar({FURY}, {0}, 0, AGENT + 5);
    EXPECT_EQ(ChCliSkillFindState(AGENT + 5), nullptr);
}

TEST_F(ChCliSkillTest, PendingUsesPostTheirFirstAdditionAndLastRelease) {
    CLogCapture log;
    ChCliUiRecorder ui({{UI_MSG_SKILL_PENDING, 4}});
    Bar({FURY}, {0}, 1);
    Receive({227, AGENT, FURY, 0});
    // Uses of one key are counted, so after this second one the single release by message 225
    // still leaves it pending. Messages 225 and 226 each take one off.
    Receive({227, AGENT, FURY, 0});
    EXPECT_TRUE(ChCliSkillIsPending(AGENT, 0));
    Receive({225, AGENT, FURY, 0});
    EXPECT_TRUE(ChCliSkillIsPending(AGENT, 0));
    Receive({226, AGENT, FURY, 0});
    EXPECT_FALSE(ChCliSkillIsPending(AGENT, 0));
    // Nothing is left to release. The message is logged and does not post, so the UI hears one
    // start and one end.
    Receive({225, AGENT, FURY, 0});
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_SKILL_PENDING, {AGENT, FURY, 0, 1}},
                                                  {UI_MSG_SKILL_PENDING, {AGENT, FURY, 0, 0}}}));
    EXPECT_EQ(log.Take(2), std::vector<std::string>{"Pending skill 3411 copy 0 not found"});
}

TEST_F(ChCliSkillTest, ThePlayersBarEditsAreSentAndPredicted) {
    ChCliUiRecorder ui({{UI_MSG_SKILLBAR_CHANGED, 1}});
    Bar({FURY, RAGE}, {0, 0}, 1);
    // Flags key 1, so that the check after the new bar can show the flag being cleared.
    Receive({99, AGENT, 1, 1});
    m_fake->SetMap(1);
    ChCliSkillSetBar(AGENT, 3, std::vector<uint32_t>{PLAIN, PLAIN, RAGE}.data());
    EXPECT_TRUE(Sent().empty()) << "a game map forbids bar edits";
    m_fake->SetMap(0);
    // The caller passes skills alone. Copy numbers come from counting earlier occurrences, so the
    // second PLAIN is copy 1.
    ChCliSkillSetBar(AGENT, 3, std::vector<uint32_t>{PLAIN, PLAIN, RAGE}.data());
    uint32_t skill, copy;
    ASSERT_TRUE(ChCliSkillGetHotKey(AGENT, 1, &skill, &copy));
    EXPECT_EQ(skill, PLAIN);
    EXPECT_EQ(copy, 1u) << "the second occurrence is copy 1";
    EXPECT_FALSE(ChCliSkillGetHotKeyFlag(AGENT, 1));
    // Each edit works on the bar as the one before it left it, with no answer from the server in
    // between. RAGE moves to key 5 here, and so the next call finds it there to swap with PLAIN.
    ChCliSkillSwapHotKeys(AGENT, 2, 5);  // one side empty: a move
    ChCliSkillSwapHotKeys(AGENT, 0, 5);  // both hold skills: a swap
    ChCliSkillSwapHotKeys(AGENT, 6, 7);  // neither: nothing sent
    std::vector<std::vector<uint32_t>> sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0][0], 93u);
    EXPECT_EQ(sent[1], (std::vector<uint32_t>{95, AGENT, RAGE, 0, 5}));
    EXPECT_EQ(sent[2], (std::vector<uint32_t>{94, AGENT, PLAIN, 0, RAGE, 0}));
    ASSERT_TRUE(ChCliSkillGetHotKey(AGENT, 0, &skill, &copy));
    EXPECT_EQ(skill, RAGE);
    // Two messages received and three edits carried out. The edit refused on the game map and the
    // swap of two empty keys post nothing.
    EXPECT_EQ(ui.Take().size(), 5u);
    // Using skills needs a game map.
    ChCliSkillUseActive(AGENT, 0);
    m_fake->SetMap(1);
    ChCliSkillUseOnTarget(AGENT, 0, 44);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (std::vector<uint32_t>{28, AGENT, RAGE, 0, 44}));
}

TEST_F(ChCliSkillTest, OwnedSkillsAndCopyConversion) {
    ChCliUiRecorder ui({{UI_MSG_SKILL_GAINED, 3},
                        {UI_MSG_SKILL_COPY_LOST, 2},
                        {UI_MSG_SKILLBAR_CHANGED, 1},
                        {UI_MSG_SKILL_COPY_CONVERTED, 0}});
    // The controlled character's bar holds both copies of FURY.
    uint32_t data[8] = {};
    // Conversion changes the bar of the player's own character, so player 2 must be tied to AGENT
    // and made the current player first.
    CharCliPlayerSet(2, AGENT, data, u"Own");
    m_fake->SetPlayerId(2);
    Bar({FURY, PLAIN, FURY}, {0, 0, 1}, 1);
    Receive({219, FURY, 2});
    Receive({220, PLAIN, 1});
    uint32_t position = 0, skill, copies;
    std::vector<std::pair<uint32_t, uint32_t>> owned;
    while (ChCliSkillEnumOwned(&position, &skill, &copies))
        owned.emplace_back(skill, copies);
    // The order is by skill id, not by arrival: 3400 comes before 3411 although it was added
    // second.
    EXPECT_EQ(owned, (std::vector<std::pair<uint32_t, uint32_t>>{{PLAIN, 1}, {FURY, 2}}));
    ui.Take();
    // Turns copy 0 of FURY into RAGE. Key 0 changes its skill, and the FURY left on key 2 is
    // renumbered so that copies still count from 0. The owned count of FURY drops from 2 to 1.
    Receive({213, RAGE, FURY, 0});
    uint32_t copy;
    ChCliSkillGetHotKey(AGENT, 0, &skill, &copy);
    EXPECT_EQ(skill, RAGE);
    EXPECT_EQ(copy, 0u);
    ChCliSkillGetHotKey(AGENT, 2, &skill, &copy);
    EXPECT_EQ(skill, FURY);
    EXPECT_EQ(copy, 0u) << "copy 1 moves down to 0";
    EXPECT_EQ(ChCliSkillGetOwnedCopies(FURY), 1u);
    EXPECT_EQ(ChCliSkillGetOwnedCopies(RAGE), 1u);
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_SKILL_GAINED, {RAGE, 0, uint32_t(-1)}},
                                                  {UI_MSG_SKILL_COPY_LOST, {FURY, 0}},
                                                  {UI_MSG_SKILLBAR_CHANGED, {AGENT}},
                                                  {UI_MSG_SKILL_COPY_CONVERTED, {RAGE}}}));
    // Takes the last copy, and the post names copy 0, the one that was left.
    Receive({221, FURY});
    EXPECT_EQ(ChCliSkillGetOwnedCopies(FURY), 0u);
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_SKILL_COPY_LOST, {FURY, 0}}}));
}

TEST_F(ChCliSkillTest, RecordsThatBreakTheRulesAreRefused) {
    CLogCapture log;
    ChCliUiRecorder converted({{UI_MSG_SKILL_COPY_CONVERTED, 0}});
    Bar({FURY}, {0}, 1);
    // Keys run from 0 to 7, so 8 is the first one refused, both here and for the flag below.
    Receive({216, AGENT, 8, RAGE, 0});
    Receive({99, AGENT, 8, 1});
    Receive({216, AGENT, 1, 3434, 0});
    // The bar arrives as a rearrangement with one skill out of range. Key 1 must stay empty and
    // FURY must stay on key 0.
    Bar({FURY, 3434}, {0, 0}, 0);
    Receive({208, AGENT, 0, 0, 50});
    Receive({209, AGENT, 0, 0});
    Receive({219, FURY, 0});
    Receive({219, 0, 1});
    Receive({213, FURY, FURY, 0});      // a skill into itself
    Receive({213, RAGE, FURY, 1});      // a copy FURY does not have
    // The copy arrives as an unsigned word with all bits set and is logged as -1. It must be
    // turned down before it is used as an index.
    Receive({213, RAGE, FURY, ~0u});    // a negative copy
    EXPECT_EQ(converted.Take(), std::vector<ChCliHeard>{});
    uint32_t skill, copy;
    EXPECT_TRUE(ChCliSkillGetHotKey(AGENT, 0, &skill, &copy));
    EXPECT_EQ(skill, FURY);
    EXPECT_FALSE(ChCliSkillGetHotKey(AGENT, 1, &skill, &copy));
    EXPECT_EQ(ChCliSkillFindState(AGENT)->flags, 0u);
    EXPECT_EQ(ChCliSkillGetOwnedCopies(FURY), 0u);
    EXPECT_EQ(ChCliSkillGetOwnedCopies(RAGE), 0u);
    // Skill 0 is never owned, whatever the bits say.
    std::vector<uint32_t> bits = {218, 2, 0x3, 0};
    bits.resize(3 + 128);
    Receive(bits);
    EXPECT_EQ(ChCliSkillGetOwnedCopies(0), 0u);
    EXPECT_EQ(ChCliSkillGetOwnedCopies(1), 1u);
    // Eleven refusals in the order the messages were sent. The lines name the failed rule and the
    // values, and none of the messages stopped the ones after it.
    EXPECT_EQ(log.Take(2), (std::vector<std::string>{
                               "ChCliSkillHotKeySet (agent 9, hotKey 8): Hot key out of range",
                               "ChCliSkillHotKeyFlagSet (agent 9, hotKey 8): Hot key out of range",
                               "ChCliSkillHotKeySet (skill 3434): Skill id out of range",
                               "ChCliSkillBarSet (skill 3434): Skill id out of range",
                               "ChCliSkillAdrenalineSet (agent 9): skill",
                               "ChCliSkillAdrenalineSpend (agent 9): skill",
                               "ChCliSkillOwnedAdd (skill 3411, copies 0): skill && copies",
                               "ChCliSkillOwnedAdd (skill 0, copies 1): skill && copies",
                               "ChCliSkillCopyConvert (target 3411, source 3411, copy 0): Conversion refused",
                               "ChCliSkillCopyConvert (target 3412, source 3411, copy 1): Conversion refused",
                               "ChCliSkillCopyConvert (target 3412, source 3411, copy -1): Conversion refused"}));
}

}  // namespace

}  // namespace ChCliSkillTest_cpp
