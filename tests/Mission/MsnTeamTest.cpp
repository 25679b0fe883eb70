// Teams of a game map, their notices, and the score boxes with their timers.
#include <cstdio>
#include <string>
#include <vector>

#include "Const/ConstApi.h"
#include "Mission/MsnTestSupport.h"
#include "Support/CodedText.h"
#include "Support/LogCapture.h"

namespace MsnTeamTest_cpp {

namespace {

using Strs = std::vector<std::string>;

// Builds message 428, which gives a party its team. The tests play it before 427 or 429, because
// those identities are accepted only for a party that already has a team with the matching flag.
MsgRec Team(uint32_t partyId, uint32_t token, uint32_t flags, uint32_t color, uint32_t territory,
            const std::u16string& name) {
    return MsgRec(428).Words({partyId, token, flags, color, territory}).Text(name, 20);
}

// Account identity for a party's team. The words a and b are what the value A and value B getters
// return once it has arrived.
MsgRec Account(uint32_t partyId, uint32_t a, uint32_t b, const std::u16string& name) {
    return MsgRec(427).Words({partyId, a, b}).Text(name, 20);
}

// The seven words after the party id are the emblem, so 0x606 and 7 come back as emblem[5] and
// emblem[6]. The words a and b are the team's two values.
MsgRec Guild(uint32_t partyId, uint32_t a, uint32_t b, const std::u16string& name, const std::u16string& tag) {
    return MsgRec(429).Words({partyId, 1, 2, 3, 4, 5, 0x606, 7, a, b}).Text(name, 32).Text(tag, 6);
}

// Two named sides with fixed numbers, so a test varies only index, flags and limit. The journal
// repeats the fields in message order, ending in "Red 5 Blue 6 7 8".
MsgRec Score(uint32_t index, uint32_t flags, uint32_t limit) {
    return MsgRec(421).Words({index, flags, limit}).Text(u"Red", 122).U32(5).Text(u"Blue", 122).Words({6, 7, 8});
}

// Eight lowercase hex digits with leading zeros, the form in which a notice's colour ends its
// journal line.
std::string Hex(uint32_t color) {
    char text[16];
    snprintf(text, sizeof(text), "%08x", color);
    return text;
}

}  // namespace

TEST_F(MsnTest, TeamsAreFoundByPartyAndTokenAndNamedByTheirIdentity) {
    OnMap(kMapKind1, MISSION_MAP_GAME);
    // Parties 1 and 2 share token 100 on purpose: a token need not be unique, which is what the
    // skip argument of the lookup is for.
    Play(Team(1, 100, TEAM_PARTY_FLAG_ACCOUNT, 2, 3, u"Alpha"));
    Play(Team(2, 100, TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_EMBLEM, 0, 7, u"Beta"));
    // The \x02 inside the name is a control character. It is missing from the name the getter
    // builds, which reads 'Gamma' below.
    Play(Team(3, 200, 0, 5, 1, u"Gam\x02ma"));

    // A flagged team whose identity has not arrived shows its own name and no values.
    EXPECT_EQ(CodedText(MissionCliTeamGetName(1)), "[2656|'Alpha']");
    EXPECT_EQ(MissionCliTeamGetValueA(1), 0u);
    EXPECT_EQ(MissionCliTeamGetEmblem(2), nullptr);
    Play(Account(1, 11, 12, u"Acct"));
    Play(Guild(2, 21, 22, u"Guild", u"TAG"));

    EXPECT_EQ(MissionCliTeamGetCount(), 3u);
    uint32_t party = 0;
    struct Find {
        uint32_t token, skip;
        bool found;
        uint32_t party;
    };
    // skip is the number of matching teams to pass over: token 100 gives party 1 at skip 0, party
    // 2 at skip 1 and nothing at skip 2. The variable party is shared by the rows, so the 0
    // expected after a hit on party 2 or 3 shows that a failed lookup clears the output.
    for (const Find& f : {Find{100, 0, true, 1}, Find{100, 1, true, 2}, Find{100, 2, false, 0}, Find{200, 0, true, 3},
                          Find{300, 0, false, 0}}) {
        EXPECT_EQ(MissionCliTeamFromToken(f.token, f.skip, &party), f.found) << f.token << " " << f.skip;
        EXPECT_EQ(party, f.party);
    }
    TArray<uint32_t> tokens;
    MissionCliGetTeams(&tokens);
    ASSERT_EQ(tokens.Count(), 3u);
    // A token held by two teams is listed twice: 100 + 100 + 200 = 400.
    EXPECT_EQ(tokens[0] + tokens[1] + tokens[2], 400u);
    EXPECT_EQ(tokens[2], 200u);
    EXPECT_TRUE(MissionCliValidateTeam(200));
    EXPECT_FALSE(MissionCliValidateTeam(300));

    struct Getters {
        uint32_t party;
        const char* name;
        uint32_t color, territory, a, b;
    };
    // Party 1 is named by its account, party 2 by guild and tag, and party 3, with neither flag,
    // by its own team name with both values 0. Party 9 has no team and shows the defaults.
    const Getters cases[] = {
        {1, "[8|'Acct']", 2, 3, 11, 12},
        {2, "[2654|'Guild'|'TAG']", 0, 7, 21, 22},
        {3, "[2656|'Gamma']", 5, 1, 0, 0},
        {9, "[3]", 0, MSN_TERRITORY_NONE, 0, 0},
    };
    for (const Getters& g : cases) {
        EXPECT_EQ(CodedText(MissionCliTeamGetName(g.party)), g.name);
        EXPECT_EQ(MissionCliTeamGetColor(g.party), g.color);
        EXPECT_EQ(MissionCliTeamGetTerritory(g.party), g.territory);
        EXPECT_EQ(MissionCliTeamGetValueA(g.party), g.a);
        EXPECT_EQ(MissionCliTeamGetValueB(g.party), g.b);
    }
    const uint32_t* emblem = MissionCliTeamGetEmblem(2);
    ASSERT_NE(emblem, nullptr);
    EXPECT_EQ(emblem[0], 1u);
    EXPECT_EQ(emblem[5], 0x606u);
    EXPECT_EQ(emblem[6], 7u);
    EXPECT_EQ(MissionCliTeamGetEmblem(1), nullptr);

    // Identities for what the client does not hold are dropped.
    CLogCapture log;
    // Each message fails a different check: party 3 lacks the account flag, party 9 has no team,
    // party 1 lacks the guild flag, and party 1 already has a team, which a second 428 may not
    // replace.
    Play(Account(3, 1, 1, u"X"));
    Play(Account(9, 1, 1, u"X"));
    Play(Guild(1, 1, 1, u"X", u"X"));
    Play(Team(1, 500, 0, 1, 1, u"Again"));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (Strs{"MissionCli: message 427 dropped: party->flags & TEAM_PARTY_FLAG_ACCOUNT",
                    "MissionCli: message 427 dropped: party", "MissionCli: message 429 dropped: party->flags & TEAM_PARTY_FLAG_GUILD",
                    "MissionCli: message 428 dropped: !m_tableByPartyId[partyId]"}));
    EXPECT_EQ(MissionCliTeamGetCount(), 3u);
    EXPECT_EQ(MissionCliTeamGetValueA(3), 0u);

    // Only a game map shows teams: after the server moves the player on, a window or a
    // gadget message asking after one finds none, though the tables are kept; the reset
    // empties them.
    const std::u16string noTeam(MissionCliTeamGetName(999));
    OnMap(kMapKind1, MISSION_MAP_OUTPOST);
    EXPECT_EQ(MissionCliTeamGetCount(), 0u);
    EXPECT_EQ(std::u16string(MissionCliTeamGetName(1)), noTeam);
    // Preset to a value other than 0, so the check below proves that the lookup writes the output
    // even when the map hides the teams.
    party = 7;
    EXPECT_FALSE(MissionCliTeamFromToken(100, 0, &party));
    EXPECT_EQ(party, 0u);
    TArray<uint32_t> none;
    MissionCliGetTeams(&none);
    EXPECT_EQ(none.Count(), 0u);
    // Validation looks at the kept tables whatever the map kind, unlike the count, name and token
    // lookups above. Only the reset makes it fail.
    EXPECT_TRUE(MissionCliValidateTeam(100));
    MissionCliReset();
    EXPECT_FALSE(MissionCliValidateTeam(100));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(MsnTest, TeamNoticesDependOnTheTypeOwnershipAndObserving) {
    const std::string name2 = "[" + std::to_string(ConstColorGetName(2)) + "]";
    const std::string light2 = Hex(ConstColorGetArgbLight(2));
    const std::string green = Hex(MSN_COLOR_GREEN), red = Hex(MSN_COLOR_RED), white = Hex(MSN_COLOR_WHITE);
    struct Case {
        uint32_t type;
        uint32_t token;  // 100 the own team (colour 2), 200 another (no colour), 999 none
        bool observer;
        std::string line;  // "" for none
    };
    // Each line holds the first text, the second text or "-", and the colour as its last word.
    // Token 999 has no team and is treated as another's. Colour 0 has no name of its own, so team
    // 200 appears as [3].
    const Case cases[] = {
        {0, 100, false, "[2628] - " + red},
        {0, 200, false, ""},
        {0, 100, true, ""},
        {1, 100, false, "[2629] - " + red},
        {2, 100, false, "[2630] - " + green},
        {2, 200, false, "[2631] - " + red},
        {2, 999, false, "[2631] - " + red},
        {2, 100, true, "[2632|" + name2 + "] - " + light2},
        {2, 200, true, "[2632|[3]] - " + green},
        {2, 999, true, "[2632|[3]] - " + green},
        {3, 200, false, "[54519] - " + red},
        {4, 100, true, "[2636] - " + light2},
        {4, 200, false, "[2638|[3]] - " + red},
        {5, 100, false, "[2633] - " + green},
        {6, 100, false, "[2639] - " + red},
        {6, 200, true, "[2640|[3]] - " + green},
        {6, 200, false, ""},
        {7, 200, true, "[2641] - " + white},
        {8, 100, false, "[2642] - " + white},
        {9, 200, false, "[2644] - " + red},
        {10, 100, false, "[28139] - " + green},
        {11, 100, true, "[54747|" + name2 + "] - " + red},
        {11, 200, true, "[54747|[3]] - " + white},
        {11, 200, false, "[54745] - " + green},
        {12, 100, true, "[58608] - " + red},
        {12, 200, true, "[58608] - " + white},
        {12, 200, false, "[58608] - " + green},
        {13, 100, false, ""},
        {14, 200, false, "[2646] [2653] " + white},
        {15, 100, false, "[2647] - " + white},
        {16, 100, false, "[2648] [2652|42] " + green},
        {16, 200, true, "[2649|[3]] - " + green},
        {16, 200, false, ""},
        {17, 100, false, "[2650] [2652|42] " + green},
        {18, 100, false, ""},
    };
    s_ownParty = 1;
    // Starts as the opposite of the first row's observer flag, so the first pass through the loop
    // always sets up the map and teams.
    bool observing = true;
    for (const Case& c : cases) {
        if (c.observer != observing) {
            // The reset has to come before the teams are played again, since a 428 for a party
            // that still has a team is dropped. Message 390 supplies the 42 seen in [2652|42].
            MissionCliReset();
            OnMap(kMapKind1, MISSION_MAP_GAME, c.observer);
            Play(Team(1, 100, 0, 2, 3, u"Own"));
            Play(Team(2, 200, 0, 0, 3, u"Other"));
            Play({390, 42});
            observing = c.observer;
        }
        Play({399, c.type, c.token});
        // Splits the expected line at its last space to put the fixed "0 -1" before the colour:
        // "[2646] [2653] ffffffff" would become "line [2646] [2653] 0 -1 ffffffff".
        const Strs expected = c.line.empty() ? Strs{} : Strs{"line " + c.line.substr(0, c.line.rfind(' ')) + " 0 -1 " +
                                                             c.line.substr(c.line.rfind(' ') + 1)};
        EXPECT_EQ(Lines(), expected) << c.type << " " << c.token << " " << c.observer;
    }

    // The number line is left out on maps whose kind word is 0, 3 or 16.
    for (uint32_t map : {kMapKind0, kMapKind3, kMapKind16}) {
        OnMap(map, MISSION_MAP_GAME);
        Play({399, 17, 100});
        EXPECT_EQ(Lines(), (Strs{"line [2650] - 0 -1 " + green}));
    }
    CLogCapture log;
    OnMap(kMapKind1, MISSION_MAP_OUTPOST);
    Play({399, 2, 100});
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (Strs{"MissionCli: message 399 dropped: context->map == MISSION_MAP_GAME"}));
}

TEST_F(MsnTest, ScoreTimersCountRunStopAndResume) {
    // Box 2 has no timer, box 3 counts up from 0 because its limit is 0, and box 4 counts down
    // from 10000.
    Play(Score(2, 0, 0));
    Play(Score(3, MSN_SCORE_TIMER, 0));
    Play(Score(4, MSN_SCORE_TIMER, 10000));
    EXPECT_EQ(Lines(), (Strs{"score 2 0 0 Red 5 Blue 6 7 8", "score 3 10 0 Red 5 Blue 6 7 8",
                             "score 4 10 10000 Red 5 Blue 6 7 8"}));
    Advance(4000);
    EXPECT_EQ(MissionCliScoreGetTime(2), 0u);
    EXPECT_EQ(MissionCliScoreGetTime(3), 4000u);
    EXPECT_EQ(MissionCliScoreGetTime(4), 6000u);
    // 11000 ms have now passed, more than box 4's limit of 10000. The remaining time stays at 0
    // and does not wrap below it.
    Advance(7000);
    EXPECT_EQ(MissionCliScoreGetTime(4), 0u);

    // Stopping sets the time to the message's value, 1234, in place of the 11000 counted so far,
    // and the clock no longer moves it.
    Play({424, 3, 1234});
    Advance(1000);
    EXPECT_EQ(MissionCliScoreGetTime(3), 1234u);
    Play({424, 3, 99});  // stopped already
    // The timer resumes from the time it stopped at, not from this message's 77: 1234 + 500 =
    // 1734. The 99 of the repeated stop is not taken either.
    Play({423, 3, 77});
    Advance(500);
    EXPECT_EQ(MissionCliScoreGetTime(3), 1734u);
    Play({423, 3, 0});  // running already
    EXPECT_EQ(MissionCliScoreGetTime(3), 1734u);
    Play({424, 2, 5});  // no timer
    Play({423, 2, 5});
    EXPECT_EQ(MissionCliScoreGetTime(2), 0u);

    // Indexes past the array or empty are ignored.
    for (uint32_t id : {422u, 423u, 424u})
        Play({id, 200, 1});
    Play({422, 1});
    EXPECT_TRUE(Lines().empty());
    // Only the first removal finds a box, so only one removal is broadcast.
    Play({422, 3});
    Play({422, 3});
    EXPECT_EQ(Lines(), (Strs{"score-removed 3"}));
    EXPECT_EQ(MissionCliScoreGetTime(3), 0u);

    // Flags are signed: 0xFF has the timer.
    Play(Score(2, 0xFF, 0));
    EXPECT_EQ(Lines(), (Strs{"score 2 -1 0 Red 5 Blue 6 7 8"}));
    Advance(10);
    EXPECT_EQ(MissionCliScoreGetTime(2), 10u);
    MissionCliReset();
    EXPECT_EQ(MissionCliScoreGetTime(2), 0u);
    EXPECT_EQ(MissionCliScoreGetTime(4), 0u);
}

}  // namespace MsnTeamTest_cpp
