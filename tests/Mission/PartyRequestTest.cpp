// The party requests as the records they send, their local checks and the texts of their
// refusals; the party search's listings, request sets and requests.
#include <gtest/gtest.h>

#include <functional>

#include "Engine/Text/TextApi.h"
#include "Mission/PartyTestSupport.h"
#include "Support/LogCapture.h"

namespace PartyRequestTest_cpp {

using Lines = std::vector<std::string>;
using Bytes = std::vector<std::vector<uint8_t>>;

namespace {

// The category and the 6 after it are the two values that 480 overwrites, so a 480 carrying 2 and
// 6 changes nothing in a default listing.
MsgRec Listing(uint32_t index, const std::u16string& description = u"Farm", uint32_t category = 2) {
    return std::move(MsgRec(476)
                         .Words({index, 300, 2, 4, 5, category, 6})
                         .Text(description, 32)
                         .Text(u"Name", 20)
                         .Words({1, 3, 20, 77}));
}

MsgRec Battle(uint32_t slot, uint32_t key) {
    return std::move(MsgRec(436).Words({slot, 1}).Text(u"Arena", 32).Words({5, 6, key}));
}

}  // namespace

TEST_F(PartyTest, LeaderModeRequestsSayWhyTheyAreRefused) {
    struct Case {
        const char* name;
        std::vector<MsgRec> before;
        bool on;
        Lines heard;
        uint32_t code;  // of a refusal
    };
    const Case cases[] = {
        {"allowed", {}, true, {"send 152"}, 0},
        {"off allowed", {MsgRec(440)}, false, {"send 153"}, 0},
        {"leader mode already on", {MsgRec(440)}, true, {"chat 10", "error 43"}, 43},
        {"leader mode already off", {}, false, {"chat 10", "error 43"}, 43},
        {"not leader", {MsgRec(433).Words({0, 0})}, true, {"chat 10", "error 56"}, 56},
    };
    for (const Case& c : cases) {
        // Reset and Own undo what the row before left behind. Without them the leader mode that
        // 440 switched on in the third row would still be on in the fourth, which needs it off.
        PartyCliReset();
        Own(5, {1, 2});
        for (const MsgRec& r : c.before)
            Recv(r);
        Take();
        (c.on ? PartyCliLeaderModeOn : PartyCliLeaderModeOff)();
        EXPECT_EQ(Take(), c.heard) << c.name;
        if (c.code) {
            EXPECT_EQ(s_lastText, std::u16string(PartyCliGetText(c.code))) << c.name;
        }
    }
    // Any pending bit gives code 2, whatever the other flags; the answers clear them.
    const std::function<void()> pending[] = {PartyCliLeaderModeOn, PartyCliStatusRequest,
                                             [] { PartyCliStartNoMap(1); }};
    // Paired by index with the requests above: 439 answers the leader mode request, 469 the status
    // request and 481 the start.
    const MsgRec answers[] = {MsgRec(439).U32(0), MsgRec(469).U32(0), MsgRec(481).U32(0)};
    for (uint32_t i = 0; i < 3; ++i) {
        PartyCliReset();
        Own(5, {1, 2});
        Recv({433, 5, 0});  // not leader: code 2 comes first
        // The leader flag is on just while the request is made, so that a leader check cannot stop
        // it. It then goes off again, so the next request could fail with 56 as well as 2, and 2
        // has to win.
        Recv({457, 1});
        pending[i]();
        Recv({457, 0});
        Take();
        PartyCliLeaderModeOn();
        EXPECT_EQ(Take(), (Lines{"chat 10", "error 2"})) << i;
        EXPECT_EQ(s_lastText, std::u16string(TextEncodeId(2599)));
        // The answer has to clear the bit its own request set. Leadership must come back before
        // the retry, or that would be refused with 56 rather than sent.
        Recv(answers[i]);
        Recv({457, 1});
        Take();
        PartyCliLeaderModeOn();
        EXPECT_EQ(Take(), Lines{"send 152"}) << i;
    }
}

// Follows the pending bit through a chain of requests: a send sets it, 481 or a refusal clears it,
// and a request made while it is set gets code 2. The rows share one state and depend on their
// order.
TEST_F(PartyTest, ActionRequestsCheckTheModesAndTheBattleEntry) {
    s_tournaments = {{44, 0}};
    Own(5, {1});
    Recv(Battle(1, 0));
    // Slot 2 stays empty between the two entries and the array ends at slot 3, which gives the
    // later rows an empty slot and, with 4, one past the end.
    Recv(Battle(3, 44));
    Take();
    struct Case {
        const char* name;
        std::function<void()> call;
        Lines heard;
    };
    // MISSIONS goes out as 165 with just the last argument, 4, while another first argument such
    // as 12 goes out as 166 with all three values. The third row is refused because the second is
    // still unanswered.
    const Case refused[] = {
        {"choose without leader mode", [] { PartyCliChooseBattle(1, u""); }, {"action 43 8"}},
        {"start allowed", [] { PartyCliStart(MISSIONS, 9, 4); }, {"send 165"}},
        {"start while pending", [] { PartyCliStart(12, 9, 4); }, {"action 2 8"}},
    };
    for (const Case& c : refused) {
        c.call();
        EXPECT_EQ(Take(), c.heard) << c.name;
    }
    // The refusal cleared the pending bit.
    PartyCliStart(12, 0x12345678, 0x104);
    Recv({440});
    Take();
    const Case cases[] = {
        {"slot 0", [] { PartyCliChooseBattle(0, u"x"); }, {"action 43 8"}},
        {"empty slot", [] { PartyCliChooseBattle(2, u"x"); }, {"action 43 8"}},
        {"past the array", [] { PartyCliChooseBattle(4, u"x"); }, {"action 43 8"}},
        {"allowed", [] { PartyCliChooseBattle(1, u"go"); }, {"send 164"}},
        {"by key", [] { PartyCliChooseBattleByKey(44); }, {"send 164"}},
        {"unknown key", [] { PartyCliChooseBattleByKey(45); }, {"action 43 8"}},
    };
    for (const Case& c : cases) {
        // Releases the pending bit a sent row leaves behind. Without it the row by key would get
        // code 2 because of the choice before it.
        Recv({481, 0});
        Take();
        c.call();
        EXPECT_EQ(Take(), c.heard) << c.name;
    }
    EXPECT_EQ(s_lastText, std::u16string(TextEncodeId(2599)));
    // Sent has not been emptied since the test began, so it holds the sends of both tables and the
    // start between them. The last record shows key 44 resolved to slot 3, with an empty text.
    EXPECT_EQ(Sent(), (Bytes{MsgRec(165).Words({4}).bytes, MsgRec(166).Words({12, 0x12345678, 0x104}).bytes,
                             MsgRec(164).U32(1).Text(u"go", 64).bytes, MsgRec(164).U32(3).Text(u"", 64).bytes}));
    // A mode value refuses both with 43; not the leader, 56.
    Recv({481, 0});
    Recv(MsgRec(472).Words({1, 0}).Text(u"", 122));
    Take();
    PartyCliChooseBattle(1, u"");
    PartyCliStartNoMap(0);
    EXPECT_EQ(Take(), (Lines{"action 43 8", "action 43 8"}));
    // The mode goes back to 0 before the leader flag is cleared, so that the missing leadership is
    // what refuses the two calls.
    Recv(MsgRec(472).Words({0, 0}).Text(u"", 122));
    Recv({457, 0});
    Take();
    PartyCliChooseBattle(1, u"");
    PartyCliStartNoMap(0);
    EXPECT_EQ(Take(), (Lines{"action 56 8", "action 56 8"}));
    EXPECT_EQ(s_lastText, std::u16string(TextEncodeId(2610)));
}

TEST_F(PartyTest, RequestsSendTheirRecordsWhenTheChecksAllow) {
    Own(5, {1});
    Build(6, {2});
    // Puts party 6 in list A for the two answers below. List B does not hold it, and that is why
    // request 157 is refused near the end.
    Recv({452, 6});
    Take();
    const uint8_t guild[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    PartyCliLeave();  // a party of one
    PartyCliSetAltMode(1);
    PartyCliListAAnswer1(6);
    PartyCliListAAnswer2(6);
    PartyCliInviteAgent(300);
    PartyCliInvitePlayer(7);
    PartyCliInviteByName(u"ANameLongerThanNineteen");
    PartyCliRemoveHenchman(301);
    PartyCliRemovePlayer(8);
    PartyCliPlayerAction(3);
    PartyCliTravelGuild(guild, 0x1FF);
    PartyCliTravelMap(12, 3, 0x1234, 0x2AB, 0x305);
    PartyCliTravelOther(0x102);
    // No server message has come since the request, so the mode is set locally when 155 is sent.
    EXPECT_TRUE(PartyCliIsAltMode());
    MsgRec travelGuild(176);
    for (uint8_t b : guild)
        travelGuild.bytes.push_back(b);
    travelGuild.U32(0xFF);
    // The first PartyCliLeave adds no record. The name is cut to 19 characters, leaving room for a
    // terminator in its field of 20. The last travel arguments are cut to one byte: 0x1FF becomes
    // 0xFF, 0x2AB becomes 0xAB and 0x305 becomes 0x05, while 0x1234 goes out whole.
    EXPECT_EQ(Sent(), (Bytes{
                          MsgRec(155).Words({1}).bytes,
                          MsgRec(156).Words({6}).bytes,
                          MsgRec(158).Words({6}).bytes,
                          MsgRec(159).Words({300}).bytes,
                          MsgRec(160).Words({7}).bytes,
                          MsgRec(161).Text(u"ANameLongerThanNine", 20).bytes,
                          MsgRec(168).Words({301}).bytes,
                          MsgRec(169).Words({8}).bytes,
                          MsgRec(175).Words({3}).bytes,
                          travelGuild.bytes,
                          MsgRec(177).Words({12, 3, 0x1234, 0xAB, 0x05}).bytes,
                          MsgRec(178).Words({0x02}).bytes,
                      }));
    // A henchman makes two: the party may be left.
    Recv(MsgRec(446).Words({5, 300}).Text(u"H", 20).Words({0, 0}));
    PartyCliLeave();
    EXPECT_EQ(Sent(), Bytes{MsgRec(162).bytes});
    // The leader's requests send nothing for a member.
    Recv({433, 0, 0});
    PartyCliListAAnswer1(6);
    PartyCliInviteAgent(300);
    PartyCliInviteByName(u"A");
    PartyCliRemovePlayer(8);
    EXPECT_EQ(Sent(), Bytes{});
    // The server may take a party off the list, or the own party away with a map change,
    // between a window drawing it and the click: the request is refused with a log line.
    Recv({433, 0, 1});
    CLogCapture log;
    PartyCliListBAnswer(6);
    PartyCliReset();
    PartyCliInviteAgent(3);
    PartyCliLeave();
    EXPECT_EQ(Sent(), Bytes{});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (Lines{"PartyCli: request 157 refused: party 6 is not in the list",
                                                                  "PartyCli: request refused: m_partyClient",
                                                                  "PartyCli: request refused: m_partyClient"}));
}

TEST_F(PartyTest, StatusListsAndRedirectRequests) {
    Own(5, {1});
    // 154 asks until 470 has come; then the stored lists are told at once.
    PartyCliRequestLists();
    MsgRec lists(470);
    // One value in use, 9. The sixteen 16-bit values fill eight words, so the word 9 holds the
    // pair 9 and 0, and the loop writes the other seven. The word after them is a triple count of
    // 0, which gives "lists 1 0".
    lists.U32(1).U32(9);
    for (int i = 0; i < 7; ++i)
        lists.U32(0);
    lists.U32(0);
    Recv(lists);
    PartyCliRequestLists();
    EXPECT_EQ(Take(), (Lines{"send 154", "lists 1 0", "lists 1 0"}));
    // 163 once; again while it is pending: code 43.
    PartyCliStatusRequest();
    PartyCliStatusRequest();
    EXPECT_EQ(Take(), (Lines{"send 163", "chat 10", "error 43"}));
    Recv({469, 0});
    // 167 only for a leader with a redirect offered, nothing pending and mode 0; a
    // refusal says nothing.
    PartyCliRedirect();
    Recv({471});
    Take();
    PartyCliRedirect();
    PartyCliRedirect();
    EXPECT_EQ(Take(), Lines{"send 167"});
    // The pending bit has to be cleared here, or it would already explain the silence and the
    // check of mode 1 would go unproved.
    Recv({481, 0});
    Recv(MsgRec(472).Words({1, 0}).Text(u"", 122));
    Take();
    PartyCliRedirect();
    EXPECT_EQ(Take(), Lines{});
}

TEST_F(PartyTest, SearchListingsAndTheirRequestSets) {
    struct Step {
        MsgRec record;
        Lines heard;
    };
    // The rows build on one another. A 474 counts only if one of its two listings is the own one,
    // which is 3 once 477 has come. In 480 the category going from 2 to 5 gives bit 4, the other
    // value going from 6 to 8 gives bit 2, and both at once give 6. Listing 40 is still in a set
    // when it is removed and so is cleared first; 475 had already cleared 7.
    const Step steps[] = {
        {Listing(3), {"search-add 3 0"}},
        {Listing(3, u"Run"), {"search-update 3 0"}},
        {Listing(7), {"search-add 7 0"}},
        {Listing(40), {"search-add 40 0"}},
        {MsgRec(474).Words({3, 9}), {}},  // 9 is not held
        {MsgRec(477).Words({3}), {"search-own 3"}},
        {MsgRec(474).Words({3, 7}), {"search-sent 7"}},
        {MsgRec(474).Words({40, 3}), {"search-received 40"}},
        {MsgRec(474).Words({7, 40}), {}},  // neither is the own listing
        {MsgRec(474).Words({3, 40}), {"search-sent 40"}},
        {MsgRec(475).Words({3, 7}), {"search-cleared 7"}},
        {MsgRec(479).Words({7, 10, 11}), {"search-update 7 1"}},
        {MsgRec(480).Words({7, 2, 6}), {}},  // the values it has
        {MsgRec(480).Words({7, 5, 6}), {"search-update 7 4"}},
        {MsgRec(480).Words({7, 5, 8}), {"search-update 7 2"}},
        {MsgRec(480).Words({7, 1, 9}), {"search-update 7 6"}},
        {MsgRec(479).Words({8, 1, 1}), {}},  // inside the array, no entry
        {MsgRec(478).Words({40}), {"search-cleared 40", "search-remove 40"}},
        {MsgRec(478).Words({7}), {"search-remove 7"}},
    };
    for (const Step& s : steps) {
        Recv(s.record);
        EXPECT_EQ(Take(), s.heard) << s.record.bytes[0] + 256 * s.record.bytes[1];
    }
    const PartyCliSearchEntry* entry = PartyCliSearchGet(3);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::u16string(entry->description), u"Run");
    EXPECT_EQ(std::u16string(entry->characterName), u"Name");
    EXPECT_EQ(entry->district, 300u);
    EXPECT_EQ(entry->valueK, 77u);
    EXPECT_FALSE(PartyCliSearchIsSent(40));
    EXPECT_FALSE(PartyCliSearchIsReceived(40));
    EXPECT_EQ(PartyCliSearchGet(41), nullptr);
    // 477 empties both sets even for the same index.
    Recv(Listing(7));
    // With 3 as the own listing, 7 enters the sent set here and the received set by the reversed
    // message, so 477 has both to empty.
    Recv({474, 3, 7});
    Recv({474, 7, 3});
    EXPECT_TRUE(PartyCliSearchIsSent(7) && PartyCliSearchIsReceived(7));
    Recv({477, 3});
    EXPECT_FALSE(PartyCliSearchIsSent(7) || PartyCliSearchIsReceived(7));
    std::string listed;
    uint32_t iterator = 0;
    while (const PartyCliSearchEntry* e = PartyCliSearchNext(&iterator))
        listed += std::to_string(e->searchIndex) + " ";
    EXPECT_EQ(listed, "3 7 ");
    Take();

    // Requests: 170 names an index only when it is held; 171 for the leader; 172 and 173
    // for a held listing; 174 with an own listing.
    PartyCliSearchPublish(1, u"Hi", 7);
    PartyCliSearchWithdraw();
    EXPECT_EQ(Sent(), Bytes{});
    Own(5, {1});
    PartyCliSearchPublish(0x101, u"Hi", 7);
    PartyCliSearchPublish(2, u"Hi", 9);
    PartyCliSearchWithdraw();
    PartyCliSearchRequest(7);
    PartyCliSearchRequest(9);
    PartyCliSearchAnswer(3);
    PartyCliSearchAnswer(40);
    PartyCliSearchSetOption(4);
    Recv({477, 0});
    PartyCliSearchSetOption(5);
    // The first argument, 0x101, goes out whole. Index 7 is held and is sent as it is; 9 is not,
    // so that listing is still published but with index 0. The removed listing 40, and option 5
    // asked without an own listing, leave no record.
    EXPECT_EQ(Sent(), (Bytes{MsgRec(170).U32(0x101).Text(u"Hi", 32).U32(7).bytes,
                             MsgRec(170).U32(2).Text(u"Hi", 32).U32(0).bytes, MsgRec(171).bytes,
                             MsgRec(172).Words({7}).bytes, MsgRec(173).Words({3}).bytes,
                             MsgRec(174).Words({4}).bytes}));
}

}  // namespace PartyRequestTest_cpp
