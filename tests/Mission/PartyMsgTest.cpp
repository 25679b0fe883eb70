// The party client's records and server messages: builds and the members list with its
// sorted indexes, the own party, called targets, the membership lock and the modes, the
// battles offered, the texts of the result codes, the refusals of what the client does
// not hold, and the reset.
#include <gtest/gtest.h>

#include "Char/CharMsg.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Party/PyCliContext.h"
#include "Mission/PartyTestSupport.h"
#include "Support/LogCapture.h"

namespace PartyMsgTest_cpp {

using Lines = std::vector<std::string>;

namespace {

// The members of a party as "p<player id>" and "a<agent id>", in position order.
std::string Members(uint32_t partyId) {
    std::string out;
    for (uint32_t i = 0; const PartyCliMember* m = PartyCliGetMember(partyId, i); ++i) {
        EXPECT_EQ(m->position, i);
        // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries here for an
        // overlapping copy (-Wrestrict, a false positive).
        if (!out.empty())
            out += ' ';
        out += m->kind == PARTY_MEMBER_PLAYER ? 'p' : 'a';
        out += std::to_string(m->id);
    }
    return out;
}

MsgRec Henchman(uint32_t partyId, uint32_t agentId, const std::u16string& name = u"Hench") {
    return std::move(MsgRec(446).Words({partyId, agentId}).Text(name, 20).Words({3, 4}));
}

MsgRec Battle(uint32_t id, uint32_t slot, uint32_t kind, uint32_t key) {
    return std::move(MsgRec(id).Words({slot, kind}).Text(u"Arena", 32).Words({5, 6, key}));
}

// 470 with 16-bit values and count triples.
MsgRec Lists(const std::vector<uint16_t>& values, uint32_t count) {
    MsgRec r(470);
    r.U32(static_cast<uint32_t>(values.size()));
    for (uint32_t i = 0; i < 16; ++i) {
        const uint16_t v = i < values.size() ? values[i] : 0;
        r.bytes.push_back(static_cast<uint8_t>(v));
        r.bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    r.U32(count);
    for (uint32_t i = 0; i < 3 * (count + 1); ++i)
        r.U32(i);
    return r;
}

MsgRec Mode(uint32_t mode, uint32_t value, const std::u16string& text = u"") {
    return std::move(MsgRec(472).Words({mode, value}).Text(text, 122));
}

}  // namespace

TEST_F(PartyTest, ABuildListsPlayersEachFollowedByTheirHeroesThenHenchmenAndMinions) {
    Recv({465, 5});
    Recv({458, 5, 20, 7});
    Recv({458, 5, 10, 0});
    Recv(Henchman(5, 300));
    Recv({449, 5, 10, 200, 1, 2});
    Recv({449, 5, 20, 100, 0, 0});
    Recv({449, 5, 77, 50, 0, 0});  // its owner is not in the party
    // Additions during the build tell nobody; its end refreshes every view.
    EXPECT_EQ(Take(), Lines{});
    EXPECT_EQ(PartyCliGetPlayerCount(5), 0u);
    Recv({466, 5});
    EXPECT_EQ(Take(), Lines{"refresh-all"});
    PartyCliAddMinion(5, 400);
    EXPECT_EQ(Take(), (Lines{"minion-add 5 400", "refresh 400"}));

    EXPECT_EQ(Members(5), "p20 a100 p10 a200 a300 a400");
    EXPECT_EQ(PartyCliGetPlayer(5, 0)->flags, 3u);  // the message's flags AND 3
    EXPECT_EQ(PartyCliGetHeroCount(5), 3u);
    struct Lookup {
        uint32_t agent;
        int position;  // -1: not a member
    };
    for (const Lookup& l : {Lookup{100, 1}, {200, 3}, {300, 4}, {400, 5}, {50, -1}, {20, -1}}) {
        const PartyCliMember* m = PartyCliFindMemberByAgent(5, l.agent);
        EXPECT_EQ(m ? static_cast<int>(m->position) : -1, l.position) << l.agent;
    }
    EXPECT_EQ(PartyCliFindMemberByPlayer(5, 10)->position, 2u);
    EXPECT_EQ(PartyCliFindMemberByPlayer(5, 20)->position, 0u);
    EXPECT_EQ(PartyCliFindMemberByPlayer(5, 100), nullptr);
    uint32_t owner = 9;
    EXPECT_TRUE(PartyCliFindHero(5, 200, &owner));
    EXPECT_EQ(owner, 10u);
    uint32_t position = 9;
    EXPECT_FALSE(PartyCliFindHenchman(5, 200, &position));
    EXPECT_EQ(position, 0u);

    // A later build of a known party replaces its players, henchmen and heroes and keeps
    // its minions.
    Recv({465, 5});
    Recv({458, 5, 30, 0});
    Recv({466, 5});
    EXPECT_EQ(Members(5), "p30 a400");
    EXPECT_EQ(PartyCliGetHenchmanCount(5), 0u);
    // Changes after the build are told, and a lookup after a burst sees all of them: the
    // burst costs one rebuild, at the first lookup.
    Take();
    const PartyClient::Party* record = PyCliFind(&PyCliContextGet()->party, 5);
    const uint32_t rebuilds = record->rebuilds;
    Recv({458, 5, 31, 1});
    Recv({449, 5, 31, 201, 0, 0});
    Recv(Henchman(5, 301, u"Bo"));
    PartyCliRemoveMinion(5, 400);
    EXPECT_EQ(Take(), (Lines{"player-add 5 31 1", "refresh 201", "hero-add 5 201 31", "refresh 301",
                             "henchman-add 5 301 Bo", "minion-remove 5 400", "refresh 400"}));
    EXPECT_EQ(record->rebuilds, rebuilds);
    EXPECT_EQ(Members(5), "p30 p31 a201 a301");
    EXPECT_EQ(PartyCliFindMemberByAgent(5, 201)->position, 2u);
    EXPECT_EQ(PartyCliFindMemberByPlayer(5, 31)->position, 1u);
    EXPECT_EQ(record->rebuilds, rebuilds + 1);
}

TEST_F(PartyTest, MembershipMessagesChangeTheirPartyAndReportTheOwnPartyAsZero) {
    Own(5, {1, 2});
    Build(6, {3});
    struct Case {
        MsgRec record;
        Lines heard;
    };
    const Case cases[] = {
        {Henchman(5, 300), {"refresh 300", "henchman-add 0 300 Hench"}},
        {Henchman(0, 300), {}},  // already listed
        {Henchman(9, 301), {}},  // not held
        {MsgRec(449).Words({6, 3, 200, 1, 0}), {"refresh 200", "hero-add 6 200 3"}},
        {MsgRec(449).Words({6, 3, 200, 0, 0}), {"refresh 200", "hero-add 6 200 3"}},  // listed twice
        {MsgRec(450).Words({6, 3, 200}), {"refresh 200", "hero-remove 6 200 3 1"}},
        {MsgRec(450).Words({6, 3, 200}), {"refresh 200"}},  // value A 0: silent
        {MsgRec(447).Words({0, 300}), {"refresh 300", "henchman-remove 0 300"}},
        {MsgRec(447).Words({0, 300}), {}},
        {MsgRec(448).Words({6}), {"refresh-all", "henchmen-clear 6"}},
        {MsgRec(460).Words({5, 2}), {"flag2-set 0 2 4"}},
        {MsgRec(459).Words({0, 2}), {"flag2-clear 0 2 0"}},
        {MsgRec(461).Words({6, 3}), {"flag0-set 6 3 1"}},
        {MsgRec(462).Words({6, 3}), {"flag0-clear 6 3 0"}},
        {MsgRec(464).Words({6, 3, 1}), {"flag1 6 3 2"}},
        {MsgRec(463).Words({5, 1}), {"refresh 1001", "player-remove 0 1"}},
        {MsgRec(462).Words({9, 3}), {}},  // not held: no fault
        {MsgRec(473).Words({6, 44}), {"value 6 44"}},
        {MsgRec(473).Words({9, 44}), {}},
        {MsgRec(452).Words({6}), {"list-a-add 6"}},
        {MsgRec(455).Words({6}), {"list-remove 6 2"}},
        {MsgRec(451).Words({6}), {"list-b-add 6"}},
        {MsgRec(453).Words({6}), {"list-remove 6 1"}},
        {MsgRec(451).Words({0}), {"list-b-add 0"}},
        {MsgRec(456).Words({5}), {"list-remove 0 3"}},
    };
    for (const Case& c : cases) {
        Recv(c.record);
        EXPECT_EQ(Take(), c.heard) << c.record.bytes[0] + 256 * c.record.bytes[1];
    }
    EXPECT_TRUE(PartyCliIsPlayerFlag1(6, 3));
    EXPECT_TRUE(PartyCliIsPlayerFlag1(9, 3));
    EXPECT_TRUE(PartyCliIsPlayerFlag1(6, 99));  // a player just taken off answers as a missing party
    EXPECT_EQ(PartyCliGetValue(6), 44u);
    EXPECT_EQ(PartyCliGetPlayerCount(0), 1u);
    EXPECT_EQ(PartyCliGetPlayerParty(), 5u);

    // The lists keep their order; list B is asked by player id.
    Recv({452, 6});
    Recv({452, 5});
    Build(7, {8});
    Recv({451, 7});
    TArray<uint32_t> a, b;
    PartyCliGetListA(&a);
    PartyCliGetListB(&b);
    ASSERT_EQ(a.Count(), 2u);
    EXPECT_EQ(a[0], 6u);
    EXPECT_EQ(a[1], 5u);
    ASSERT_EQ(b.Count(), 1u);
    EXPECT_EQ(b[0], 7u);
    EXPECT_TRUE(PartyCliIsAgentInListB(8));
    EXPECT_FALSE(PartyCliIsAgentInListB(3));
}

TEST_F(PartyTest, TheOwnPartyAndItsLeader) {
    Build(5, {1});
    Recv({433, 5, 1});
    EXPECT_EQ(Take(), (Lines{"refresh-all", "set 5 1", "leader-changed"}));
    EXPECT_TRUE(PartyCliIsLeader());
    EXPECT_EQ(PartyCliGetPlayer(0, 0), PartyCliGetPlayer(5, 0));
    // 0 keeps the own party; leader 0 clears the flag.
    Recv({433, 0, 0});
    EXPECT_EQ(Take(), (Lines{"refresh-all", "set 0 0"}));
    EXPECT_FALSE(PartyCliIsLeader());
    EXPECT_EQ(PartyCliGetPlayerParty(), 5u);
    Recv({457, 1});
    EXPECT_EQ(Take(), Lines{"leader-changed"});
    EXPECT_TRUE(PartyCliIsLeader());
}

TEST_F(PartyTest, ClearingTheLatestCalledTargetReportsThePreviousOne) {
    Own(5, {1, 2, 3});
    PartyCliSetCalledTarget(1, 101);
    PartyCliSetCalledTarget(2, 102);
    PartyCliSetCalledTarget(3, 103);
    PartyCliSetCalledTarget(4, 104);  // not in the party
    EXPECT_EQ(Take(), (Lines{"called 1 101 0", "called 2 102 0", "called 3 103 0"}));
    EXPECT_EQ(PartyCliGetCalledTarget(0)->playerId, 3u);
    EXPECT_EQ(PartyCliGetCalledTarget(2)->playerId, 1u);
    EXPECT_EQ(PartyCliGetCalledTarget(3), nullptr);
    PartyCliSetCalledTarget(3, 0);
    EXPECT_EQ(Take(), Lines{"called 2 102 3"});
    PartyCliSetCalledTarget(1, 0);
    EXPECT_EQ(Take(), Lines{"called 0 0 1"});
    // A new target moves the player to the latest place.
    PartyCliSetCalledTarget(1, 111);
    PartyCliSetCalledTarget(2, 112);
    EXPECT_EQ(PartyCliGetCalledTarget(0)->calledTarget, 112u);
    EXPECT_EQ(PartyCliGetCalledTarget(1)->calledTarget, 111u);
    // A player leaving keeps the others' places right.
    Recv({463, 5, 1});
    ASSERT_NE(PartyCliGetCalledTarget(0), nullptr);
    EXPECT_EQ(PartyCliGetCalledTarget(0)->playerId, 2u);
    EXPECT_EQ(PartyCliGetCalledTarget(1), nullptr);
}

TEST_F(PartyTest, TheCharacterChannelCallsTargetsForPlayersOfTheOwnParty) {
    Own(5, {1, 2});
    CharMsgDispatch(std::vector<uint32_t>{52, 2, 101}.data(), nullptr);
    CharMsgDispatch(std::vector<uint32_t>{52, 7, 102}.data(), nullptr);  // not in the party
    CharMsgDispatch(std::vector<uint32_t>{52, 2, 0}.data(), nullptr);
    EXPECT_EQ(Take(), (Lines{"called 2 101 0", "called 0 0 2"}));
}

TEST_F(PartyTest, TheMembershipLockFollowsTheLeaderModeAndTheModeValue) {
    Own(5, {1});
    struct Step {
        MsgRec record;
        Lines heard;
        bool locked;
    };
    const Step steps[] = {
        {MsgRec(440), {"lock 1", "leader-mode 1"}, true},
        {Mode(1, 0, u"Go"), {"mode-value 1", "notice Go 0 0", "notice-update"}, true},
        {Mode(2, 1), {"notice-update"}, true},
        {Mode(2, 1), {}, true},
        {MsgRec(441), {"battles", "leader-mode 0"}, true},
        {Mode(0, 0), {"mode-value 0", "lock 0", "notice-update"}, false},
        {Mode(3, 0), {"lock 1", "mode-value 1", "notice-update"}, true},
        {Mode(0, 0), {"mode-value 0", "lock 0", "notice-update"}, false},
        {MsgRec(440), {"lock 1", "leader-mode 1"}, true},
        {MsgRec(441), {"battles", "leader-mode 0", "lock 0"}, false},
    };
    for (const Step& s : steps) {
        Recv(s.record);
        EXPECT_EQ(Take(), s.heard);
        EXPECT_EQ(PartyCliIsLocked(), s.locked);
    }
    EXPECT_FALSE(PartyCliIsLeaderModeOn());
    EXPECT_FALSE(PartyCliIsModeOn());
    // Flag 0x8 follows 442's flag and 472's two values.
    Recv(MsgRec(442).Words({12, 1}).Text(u"Hi", 122));
    EXPECT_EQ(Take(), Lines{"notice Hi 1 12"});
    Recv(Mode(0, 1));
    Recv({444, 1});
    EXPECT_EQ(Take(), Lines{"notice-update"});
    EXPECT_TRUE(PartyCliTestModeOrState());
}

TEST_F(PartyTest, BattlesOfferedFollowTheTournamentRules) {
    s_tournaments = {{7, 0}, {8, 2}};
    // Kind 6 stays silent until 437.
    Recv(Battle(434, 1, 6, 7));
    EXPECT_EQ(Take(), Lines{});
    Recv({437});
    EXPECT_EQ(Take(), Lines{"battles"});
    struct Case {
        uint32_t slot, kind, key;
        bool offered;
    };
    const Case cases[] = {
        {2, 1, 0, true},  {3, 1, 9, false},  // a key with no tournament
        {4, 6, 8, false}, {5, 6, 0, false},  // 6: registered, or no tournament
        {6, 7, 8, true},  {7, 7, 7, false},  // 7 and 8: registered only
        {8, 8, 0, false}, {9, 1, 7, true},
    };
    for (const Case& c : cases)
        Recv(Battle(436, c.slot, c.kind, c.key));
    EXPECT_EQ(Take(), Lines{});
    std::string offered;
    uint32_t iterator = 0;
    while (const PartyCliBattle* b = PartyCliBattleNext(&iterator))
        offered += std::to_string(b->slot) + " ";
    EXPECT_EQ(offered, "1 2 6 9 ");
    EXPECT_EQ(std::u16string(PartyCliBattleGet(3)->name), u"Arena");
    Recv({438, 9});
    EXPECT_EQ(Take(), Lines{"battles"});
    EXPECT_EQ(PartyCliBattleGet(9), nullptr);
    // Once the array reaches slot 19, further entries are ignored, even below 20.
    Recv(Battle(434, 19, 1, 0));
    Recv(Battle(434, 10, 1, 0));
    EXPECT_EQ(Take(), Lines{"battles"});
    EXPECT_EQ(PartyCliBattleGet(10), nullptr);
    Recv({435});
    EXPECT_EQ(Take(), Lines{"battles"});
    EXPECT_EQ(PartyCliBattleGet(1), nullptr);
}

TEST_F(PartyTest, ResultCodesBecomeTheirTexts) {
    s_map.word[7] = 30;
    s_map.word[8] = 12;
    s_map.word[12] = 4;
    s_map.word[13] = 8;
    struct Case {
        uint32_t code;
        std::u16string text;
    };
    const Case cases[] = {
        {0, TextEncodeId(59896)},
        {2, TextEncodeId(2599)},
        {6, TextEncodeId(2599)},
        {43, TextEncodeId(2599)},
        {80, TextEncodeId(89156)},
        {90, TextEncodeId(2599)},
        {47, TextEncode(2601, TEXT_PARAM_NUM1, 4u, TEXT_PARAM_NUM2, 8u, TEXT_PARAM_END)},
        {48, TextEncode(2602, TEXT_PARAM_NUM1, 4u, TEXT_PARAM_NUM2, 8u, TEXT_PARAM_END)},
        {69, TextEncode(57809, TEXT_PARAM_NUM1, 18u, TEXT_PARAM_END)},
        {71, TextEncode(82876, TEXT_PARAM_CODED1, TextEncodeId(82779), TEXT_PARAM_END)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(PartyCliGetText(c.code)), c.text) << c.code;

    // The messages that carry a code: chat line and UI message, or the action result.
    Recv({443, 6});
    EXPECT_EQ(Take(), (Lines{"chat 10", "error 6"}));
    EXPECT_EQ(s_lastText, std::u16string(TextEncodeId(2599)));
    Recv({481, 3});
    EXPECT_EQ(Take(), Lines{"action 3 8"});
    EXPECT_EQ(s_lastText, std::u16string(TextEncodeId(2582)));
    Recv(MsgRec(482).Text(u"Server says", 122));
    EXPECT_EQ(Take(), Lines{"action 81 8"});
    EXPECT_EQ(s_lastText, u"Server says");
    Recv({483, 2});
    EXPECT_EQ(Take(), Lines{"action 81 2"});
    EXPECT_EQ(s_lastText, std::u16string(TextEncodeId(2621)));
    Recv({484, 7});
    EXPECT_EQ(Take(), Lines{"info 7"});
    EXPECT_EQ(s_lastText, std::u16string(TextEncodeId(51804)));
    Recv(MsgRec(467).Text(u"Welcome", 122));
    EXPECT_EQ(Take(), Lines{"mission-notice Welcome"});
}

TEST_F(PartyTest, MessagesNamingWhatTheClientDoesNotHoldAreRefused) {
    Own(5, {1});
    Build(6, {2});
    Recv({452, 6});
    Recv(Battle(434, 2, 1, 0));
    Recv(MsgRec(476).Words({3, 1, 0, 0, 0, 0, 0}).Text(u"", 32).Text(u"", 20).Words({0, 0, 0, 0}));
    Take();
    CLogCapture log;
    const MsgRec cases[] = {
        MsgRec(433).Words({9, 1}),     MsgRec(451).Words({9}),     MsgRec(452).Words({6}),
        MsgRec(451).Words({6}),        MsgRec(453).Words({6}),     MsgRec(454).Words({5}),
        MsgRec(456).Words({9}),        MsgRec(458).Words({9, 3, 0}), MsgRec(459).Words({9, 1}),
        MsgRec(460).Words({5, 9}),     MsgRec(461).Words({6, 1}),  MsgRec(464).Words({9, 1, 1}),
        MsgRec(464).Words({5, 2, 1}),  MsgRec(462).Words({5, 7}),  MsgRec(463).Words({6, 1}),
        MsgRec(466).Words({6}),        MsgRec(465).Words({0}),     MsgRec(438).Words({3}),
        MsgRec(441),                   MsgRec(478).Words({4}),
        MsgRec(479).Words({4, 1, 1}),  MsgRec(480).Words({9, 1, 1}), MsgRec(483).Words({8}),
        MsgRec(484).Words({255}),
    };
    for (const MsgRec& c : cases) {
        Recv(c);
        EXPECT_EQ(Take(), Lines{}) << c.bytes[0] + 256 * c.bytes[1];
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u) << c.bytes[0] + 256 * c.bytes[1];
    }
    // Nothing changed.
    EXPECT_EQ(Members(0), "p1");
    EXPECT_EQ(Members(6), "p2");
    EXPECT_NE(PartyCliBattleGet(2), nullptr);
    EXPECT_FALSE(PartyCliIsLocked());
    // A build in progress refuses a second one and another id's end.
    Recv({465, 8});
    Recv({465, 9});
    Recv({466, 9});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 2u);
    Recv({466, 8});
    EXPECT_EQ(Take(), Lines{"refresh-all"});
    // Back to mode 0 after 441 released the lock that 472 took.
    Recv(Mode(1, 0));
    Recv({441});
    Take();
    Recv(Mode(0, 0));
    EXPECT_EQ(Take(), Lines{});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
    EXPECT_TRUE(PartyCliIsModeOn());
}

TEST_F(PartyTest, ResetEmptiesTheStateAndKeepsTheStateWord) {
    Own(5, {1});
    Recv({452, 5});
    Recv({440});
    Recv({444, 6});
    Recv({471});
    Recv({468});
    Recv(Battle(434, 1, 1, 0));
    Recv(Lists({1, 2}, 1));
    PartyCliAddMinion(9, 900);
    PartyCliSetCalledTarget(1, 7);
    Recv(MsgRec(476).Words({3, 1, 0, 0, 0, 0, 0}).Text(u"", 32).Text(u"", 20).Words({0, 0, 0, 0}));
    Recv({477, 3});
    Take();
    for (int pass = 0; pass < 2; ++pass) {
        PartyCliReset();
        EXPECT_EQ(Take(), Lines{});
        EXPECT_EQ(PartyCliGetPlayerParty(), 0u);
        EXPECT_EQ(PartyCliGetPlayerCount(5), 0u);
        EXPECT_EQ(PartyCliGetMinionCount(9), 0u);
        EXPECT_FALSE(PartyCliIsLocked());
        EXPECT_FALSE(PartyCliIsLeader() || PartyCliIsLate() || PartyCliIsLeaderModeOn());
        EXPECT_EQ(PartyCliBattleGet(1), nullptr);
        EXPECT_EQ(PartyCliGetCalledTarget(0), nullptr);
        EXPECT_EQ(PartyCliSearchGet(3), nullptr);
        EXPECT_EQ(PartyCliSearchGetOwnIndex(), 3u);
        EXPECT_FALSE(PartyCliTestModeOrState());  // state word 6: bit 0 clear
        TArray<uint32_t> a;
        PartyCliGetListA(&a);
        EXPECT_EQ(a.Count(), 0u);
    }
    // The state word stayed; the lists must be asked for again.
    Recv({444, 7});
    Take();
    EXPECT_TRUE(PartyCliTestModeOrState());
    PartyCliRequestLists();
    EXPECT_EQ(Take(), Lines{"send 154"});
    // The parties can be built again.
    Own(5, {2});
    EXPECT_EQ(Members(0), "p2");
}

}  // namespace PartyMsgTest_cpp
