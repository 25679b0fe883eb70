// Tournaments: batches, changes, registrations, brackets and the tournament notice.
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Mission/MsnTestSupport.h"
#include "Support/LogCapture.h"

namespace MsnTournamentTest_cpp {

namespace {

using Strs = std::vector<std::string>;

// With the defaults 600 of 3600 seconds have passed, which leaves the 3000 that the notice cases
// expect.
struct Tourn {
    uint32_t index;
    uint32_t kind = 2;
    uint32_t state = 2;
    uint32_t elapsed = 600;
    uint32_t duration = 3600;
    uint32_t name = 59000;
};

// 368 (or 371): the named fields as given, the others numbered by their field.
MsgRec Record(const Tourn& t, uint32_t id = 368) {
    // A filler is 100 plus the place of its field, so 104 is the fourth word and 122 the
    // twenty-second; a field read from the wrong place shows up by its value. The plain 3 and 5 in
    // places 11 and 13 are the two numbers that the notice texts repeat.
    return MsgRec(id).Words({t.index, t.kind, t.name, 104, t.elapsed, 106, 107, t.duration, 109, 110, 3, 112, 5, 114,
                             115, 116, 117, 118, 119, 120, 121, 122, t.state});
}

// Messages 372, which adds, and 374, which changes, have the same layout, so the id is a
// parameter.
MsgRec Registration(uint32_t id, uint32_t index, uint32_t type, uint32_t status, const std::u16string& name) {
    return MsgRec(id).Words({index, type, status}).Text(name, 64);
}

MsgRec Participant(const std::u16string& name) {
    // From the fourth field on, the fillers equal their places, except 0xFFFF in the fourth, which
    // tests the sign. The record names neither tournament nor bracket: participants wait in a
    // queue until a 376 says where they go.
    return MsgRec(375).U32(1).Text(name, 64).Text(u"TAG", 6).Words(
        {0xFFFF, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
}

// The tournament notices among lines.
Strs Notices(const Strs& lines) {
    Strs out;
    for (const std::string& line : lines) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (line.rfind("tourn-notice", 0) == 0)
            out.push_back(line);
    }
    return out;
}

}  // namespace

TEST_F(MsnTest, ATournamentAddedDuringABatchAppearsWhenItEnds) {
    Play(Record({.index = 3}));
    EXPECT_EQ(Lines(), (Strs{"tournaments 1"}));
    Play(Registration(372, 3, 1, 1, u"Old"));
    // 366 opens a batch and 367 closes it. In between, the old tournaments stay visible and the
    // new ones are held aside, so a reader never meets a half-filled list.
    Play({366});
    EXPECT_EQ(MissionCliTournamentRegistration(3), 0u);  // registrations go with the batch
    Play(Record({.index = 7}));
    EXPECT_EQ(MissionCliTournamentGet(7), nullptr);
    ASSERT_NE(MissionCliTournamentGet(3), nullptr);
    EXPECT_EQ(MissionCliTournamentCount(), 1u);
    Lines();
    Play({367});
    // The batch replaces the list and does not add to it: 3 is gone, 7 is there, and the count is
    // still 1.
    EXPECT_EQ(Lines(), (Strs{"battles", "tournaments 1"}));
    EXPECT_EQ(MissionCliTournamentGet(3), nullptr);
    ASSERT_NE(MissionCliTournamentGet(7), nullptr);

    // A begin inside a batch and an end outside one are refused.
    CLogCapture log;
    // The log names the condition that failed. This 367 comes with no batch open; the first 366
    // below opens one and the second is refused.
    Play({367});
    Play({366});
    Play({366});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (Strs{"MissionCli: message 367 dropped: batching",
                                               "MissionCli: message 366 dropped: !batching"}));
    // The refused begin left the open batch intact. It holds no tournament, so ending it empties
    // the list.
    Play({367});
    EXPECT_EQ(MissionCliTournamentCount(), 0u);
}

TEST_F(MsnTest, TournamentRecordsKeepTheirFieldsAndChangeOnlyWhenHeld) {
    const uint32_t now = TimeGetSeconds();
    Play(Record({.index = 5, .elapsed = 105}));
    const MsnTournament* t = MissionCliTournamentGet(5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->index, 5u);
    EXPECT_EQ(t->nameText, 59000u);
    EXPECT_EQ(t->field4, 104u);
    EXPECT_EQ(t->field6, 106u);
    EXPECT_EQ(t->duration, 3600u);
    EXPECT_EQ(t->number1, 3u);
    EXPECT_EQ(t->number2, 5u);
    // This array covers places 14 to 18 of the record, so its last element holds filler 118.
    EXPECT_EQ(t->field14[4], 118u);
    EXPECT_EQ(t->field19, 119u);
    EXPECT_EQ(t->field20, 120u);
    EXPECT_EQ(t->field21, 121u);
    EXPECT_EQ(t->field22, 122u);
    // The client keeps a start time and not the elapsed seconds: 105 seconds gone means a start
    // 105 seconds before now.
    EXPECT_EQ(t->start, now - 105);
    // In memory field20 lies one word after field21, the reverse of their order in the record, so
    // the two cannot be copied as one run.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(&t->field20) - reinterpret_cast<const uint32_t*>(&t->field21), 1);

    // 371 overwrites the tournament held under its index, so the count stays at 1 while the
    // interface is still told.
    Play(Record({.index = 5, .name = 59001}, 371));
    EXPECT_EQ(MissionCliTournamentGet(5)->nameText, 59001u);
    Play(Record({.index = 2}));
    Play(Record({.index = 65535}));
    // The walk starts from a cursor of 0 and goes by rising index, not by arrival: 5, 2 and 65535
    // come out as 2, 5, 65535. A null ends it.
    uint32_t cursor = 0;
    std::vector<uint32_t> order;
    while (const MsnTournament* next = MissionCliTournamentNext(&cursor))
        order.push_back(next->index);
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 5, 65535}));
    EXPECT_EQ(Lines(), (Strs{"tournaments 1", "tournaments 1", "tournaments 2", "tournaments 3"}));

    CLogCapture log;
    // 65535 was the last index accepted, so 65536 is the first to be refused. The three messages
    // after it name tournament 6, which is not held.
    Play(Record({.index = 65536}));
    Play(Record({.index = 6}, 371));
    Play({369, 6});
    Play({370, 6});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (Strs{"MissionCli: message 368 dropped: index < TOURNAMENTS", "MissionCli: message 371 dropped: tourn",
                     "MissionCli: message 369 dropped: tourn", "MissionCli: message 370 dropped: tourn"}));
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(MissionCliTournamentCount(), 3u);

    Play(Registration(372, 5, 4, 1, u"Me"));
    Lines();
    // Removing a tournament takes its registrations along, so the journal has a "battles" line
    // before the new count.
    Play({369, 5});
    EXPECT_EQ(Lines(), (Strs{"battles", "tournaments 2"}));
    EXPECT_EQ(MissionCliTournamentGet(5), nullptr);
    EXPECT_EQ(MissionCliTournamentRegistration(5), 0u);
}

TEST_F(MsnTest, RegistrationsAreAddedRemovedAndChangedByIndex) {
    // No tournament is played in this test: registrations are kept by index whether or not the
    // tournament itself is held.
    Play(Registration(372, 7, 2, 1, u"A"));
    Play(Registration(372, 7, 3, 4, u"B"));
    Play(Registration(372, 8, 5, 1, u"C"));
    EXPECT_EQ(MissionCliTournamentRegistration(7), 2u);
    // Index 7 has types 2 and 3. Taking away type 3 leaves 2 as the answer; type 0 then clears
    // what is left for the index.
    Play({373, 7, 3});
    EXPECT_EQ(MissionCliTournamentRegistration(7), 2u);
    Play({373, 7, 0});
    EXPECT_EQ(MissionCliTournamentRegistration(7), 0u);
    EXPECT_EQ(MissionCliTournamentRegistration(8), 5u);
    Play({373, 9, 0});
    Play(Registration(374, 8, 6, 4, u"D"));
    Play(Registration(374, 9, 6, 4, u"E"));
    EXPECT_EQ(MissionCliTournamentRegistration(8), 6u);
    EXPECT_EQ(MissionCliTournamentRegistration(9), 0u);
    // Eight messages leave six lines, because index 9 has no registration for the removal or the
    // change to touch.
    EXPECT_EQ(Lines(), (Strs(6, "battles")));
}

TEST_F(MsnTest, BracketsTakeTheQueuedParticipantsAndAreAskedForSparingly) {
    Play(Record({.index = 7}));
    for (const char16_t* name : {u"P1", u"P2", u"P3"})
        Play(Participant(name));
    // Moves the whole queue into bracket 2 of tournament 7 and stores 9 as its version, which
    // later requests send back.
    Play({376, 7, 2, 9});
    EXPECT_EQ(Lines(), (Strs{"tournaments 1", "bracket 7 2"}));
    ASSERT_EQ(MissionCliTournamentBracketCount(7, 2), 3u);
    const MsnParticipant* first = MissionCliTournamentParticipant(7, 2, 0);
    const MsnParticipant* third = MissionCliTournamentParticipant(7, 2, 2);
    ASSERT_TRUE(first && third);
    EXPECT_EQ(first->position, 1u);
    // Positions count from 1 in order of arrival. All three records carry the same first word, so
    // the 3 comes from the client's own counting.
    EXPECT_EQ(third->position, 3u);
    EXPECT_EQ(std::u16string(third->name), u"P3");
    EXPECT_EQ(std::u16string(first->tag), u"TAG");
    // The 0xFFFF of the record is read as a signed 16-bit number.
    EXPECT_EQ(first->field4, -1);
    EXPECT_EQ(first->field9, 9u);
    EXPECT_EQ(first->field10, 10u);
    EXPECT_EQ(first->field15, 15u);
    EXPECT_EQ(first->field16, 16u);
    EXPECT_EQ(first->field20, 20u);
    EXPECT_EQ(MissionCliTournamentParticipant(7, 2, 3), nullptr);
    EXPECT_EQ(MissionCliTournamentParticipant(7, 1, 0), nullptr);

    MissionCliTournamentBracketRequest(7, 2);  // just arrived
    // Arrival starts a wait of 2000 ms: a request after 1999 ms sends nothing, and one more
    // millisecond lets it through. That request starts the wait again, so the repeat right after
    // it is silent.
    Advance(1999);
    MissionCliTournamentBracketRequest(7, 2);
    EXPECT_TRUE(Lines().empty());
    Advance(1);
    MissionCliTournamentBracketRequest(7, 2);
    MissionCliTournamentBracketRequest(7, 2);
    // After this longer pause the request carries version 0 in place of the held 9.
    Advance(60001);
    MissionCliTournamentBracketRequest(7, 2);
    // Without a slot the version is 0 and no time is kept; without the tournament nothing goes.
    MissionCliTournamentBracketRequest(7, 3);
    MissionCliTournamentBracketRequest(7, 3);
    MissionCliTournamentBracketRequest(8, 2);
    EXPECT_EQ(Lines(), (Strs{"send 150 7 2 9", "send 150 7 2 0", "send 150 7 3 0", "send 150 7 3 0"}));

    // Participants queued for a tournament that is absent are dropped.
    Play(Participant(u"P4"));
    Play({376, 8, 1, 1});
    Play(Participant(u"P5"));
    // The queue was emptied by the 376 for absent tournament 8, so P5 comes alone. It replaces the
    // three earlier participants, and the count drops from 3 to 1.
    Play({376, 7, 2, 4});
    ASSERT_EQ(MissionCliTournamentBracketCount(7, 2), 1u);
    EXPECT_EQ(std::u16string(MissionCliTournamentParticipant(7, 2, 0)->name), u"P5");
    Play({370, 7});
    EXPECT_EQ(MissionCliTournamentBracketCount(7, 2), 0u);
    EXPECT_EQ(MissionCliTournamentBracketCount(8, 2), 0u);
}

TEST_F(MsnTest, TheTournamentNoticeFollowsTheMapTheStateAndTheRegistration) {
    struct Case {
        uint32_t map;
        uint32_t kind;
        uint32_t state;
        uint32_t status;
        bool modeOrState, modeOn, leader;
        const char* notice;  // "" for none
    };
    // The first six cases give a notice. Of the seven without one, three pair a map with a
    // tournament kind that does not fit it, two have status 2 or 5, and two have state 0 or 4.
    const Case cases[] = {
        {kMapKind4, 1, 2, 1, false, false, false, "tourn-notice [63053|3|5|[59000]|'Me'|[73499|3|5]] 4 7 3000"},
        {kMapKind4, 1, 2, 4, true, true, true, "tourn-notice [59885|3|5|[59000]|'Me'|[73499|3|5]] 6 7 3000"},
        {kMapKind4, 1, 2, 4, true, true, false, "tourn-notice [59885|3|5|[59000]|'Me'|[73499|3|5]] 4 7 3000"},
        {kMapKind4, 1, 2, 6, false, true, true, "tourn-notice [61782|3|5|[59000]|'Me'|[73499|3|5]] 5 7 3000"},
        {kMapKind15, 0, 3, 7, false, false, false, "tourn-notice [59901|[59000]|[73504|3|5]|3|5] 4 7 3000"},
        {kMapKind15, 2, 1, 12, false, false, false, "tourn-notice [59884|[59000]] 4 7 3000"},
        {kMapKind15, 1, 1, 1, false, false, false, ""},
        {kMapKind4, 0, 1, 1, false, false, false, ""},
        {kMapKind16, 2, 1, 1, false, false, false, ""},
        {kMapKind4, 2, 1, 2, false, false, false, ""},
        {kMapKind4, 2, 1, 5, false, false, false, ""},
        {kMapKind4, 2, 0, 1, false, false, false, ""},
        {kMapKind4, 2, 4, 1, false, false, false, ""},
    };
    for (const Case& c : cases) {
        MissionCliReset();
        OnMap(c.map, MISSION_MAP_OUTPOST);
        // The answers must be set before the records are played, because the notice is worked out
        // as they arrive.
        s_modeOrState = c.modeOrState;
        s_modeOn = c.modeOn;
        s_leader = c.leader;
        Play(Record({.index = 7, .kind = c.kind, .state = c.state}));
        // The control unit in the name is left out of the notice, which shows 'Me'. The literal is
        // split because e is a hex digit and would otherwise become part of the escape.
        Play(Registration(372, 7, 1, c.status, u"M\x01" u"e"));
        const Strs notices = Notices(Lines());
        EXPECT_EQ(notices, c.notice[0] ? Strs{c.notice} : Strs{}) << c.map << " " << c.kind << " " << c.state;
    }
}

TEST_F(MsnTest, TheNoticeShowsTheTournamentWithTheFewestSecondsLeftAndGoesWithIt) {
    OnMap(kMapKind4, MISSION_MAP_OUTPOST);
    Play(Record({.index = 7, .state = 1, .elapsed = 600}));
    Play(Record({.index = 9, .state = 1, .elapsed = 2600}));
    Play(Record({.index = 11, .state = 1, .elapsed = 2600}));
    Play(Record({.index = 12, .state = 0, .elapsed = 3500}));  // gives no text
    for (uint32_t index : {7u, 9u, 11u, 12u})
        Play(Registration(372, index, 1, 1, u"Me"));
    // Seconds left are 3000 for 7, 1000 for 9 and 11, and 100 for 12, whose state gives no text.
    // The tie goes to the lower index. Earlier registrations may have shown a notice of their own,
    // so only the last line counts.
    EXPECT_EQ(Notices(Lines()).back(), "tourn-notice [59884|[59000]] 4 9 1000");
    // Moving the clock broadcasts nothing by itself; the update afterwards finds 1000 - 400 = 600
    // seconds left.
    Advance(400000);
    MissionCliTournamentNoticeUpdate();
    EXPECT_EQ(Notices(Lines()), (Strs{"tourn-notice [59884|[59000]] 4 9 600"}));
    Play({373, 9, 0});
    EXPECT_EQ(Notices(Lines()), (Strs{"tourn-notice [59884|[59000]] 4 11 600"}));
    Advance(700000);  // past the end: no seconds left
    // 1100 seconds have passed by now, so tournament 7 has 3000 - 1100 = 1900 left.
    Play({373, 11, 0});
    EXPECT_EQ(Notices(Lines()), (Strs{"tourn-notice [59884|[59000]] 4 7 1900"}));
    // Tournament 12 is still registered but gives no text, so the notice is cleared. Removing 12
    // next adds no second empty notice.
    Play({373, 7, 0});
    EXPECT_EQ(Notices(Lines()), (Strs{"tourn-notice - 0 0 0"}));
    Play({373, 12, 0});
    EXPECT_TRUE(Notices(Lines()).empty());
    // The last tournament going takes a shown notice with it.
    Play(Registration(372, 11, 1, 1, u"Me"));
    EXPECT_EQ(Notices(Lines()), (Strs{"tourn-notice [59884|[59000]] 4 11 0"}));
    // 11, the one on show, goes last. Removing the other three leaves the notice alone, so there
    // is just one empty line.
    for (uint32_t index : {7u, 9u, 12u, 11u})
        Play({369, index});
    EXPECT_EQ(Notices(Lines()), (Strs{"tourn-notice - 0 0 0"}));
}

}  // namespace MsnTournamentTest_cpp
