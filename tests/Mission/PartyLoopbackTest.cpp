// The party client over loopback: the test game server builds a party of two players and
// makes it the player's own with the leader flag, through the real game connection; the
// client's records follow, and the leader's requests reach the server once each (a second
// leader-mode request waits for the answer to the first).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mission/Party/PyCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcTestSupport.h"

namespace PartyLoopbackTest_cpp {

namespace {

// Party 5 built with players 77 and 78 and made the own party, the player its leader;
// after the client's 152, the leader mode goes on.
const std::string kPartyLoopbackScript =
    "reports;words 465 5;words 458 5 77 1;words 458 5 78 0;words 466 5;words 433 5 1;"
    "expect 152;words 440";

class PartyLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcGameCmdResetReportsForTest();
    }
};

}  // namespace

TEST_F(PartyLoopbackTest, AScriptedPartyArrivesAndTheLeadersRequestsGoOut) {
    ASSERT_NO_FATAL_FAILURE(ServeScriptedGame(kPartyLoopbackScript, [] { PyCliMsgRegister(); }));
    ASSERT_NO_FATAL_FAILURE(PlayAndJoinGame());

    ASSERT_TRUE(Passes([&] {
        bool leader = false;
        Run([&] { leader = PartyCliIsLeader(); });
        return leader;
    }));
    uint32_t party = 0, players = 0, flags = 0;
    Run([&] {
        party = PartyCliGetPlayerParty();
        players = PartyCliGetPlayerCount(0);
        flags = PartyCliGetPlayer(0, 0)->flags;
        PartyCliLeaderModeOn();
        PartyCliLeaderModeOn();
        PartyCliInviteByName(u"Bravo");
        PartyCliLeave();
    });
    EXPECT_EQ(party, 5u);
    EXPECT_EQ(players, 2u);
    EXPECT_EQ(flags, 1u);
    ASSERT_TRUE(Passes([&] {
        bool on = false;
        Run([&] { on = PartyCliIsLeaderModeOn() && PartyCliIsLocked(); });
        return on;
    }));
    ASSERT_TRUE(Passes([this] { return GameLogCount("msg 162") == 1; }));
    EXPECT_EQ(GameLogCount("msg 152"), 1u);
    EXPECT_EQ(GameLogCount("msg 161"), 1u);
    Run([] { PartyCliReset(); });
}

}  // namespace PartyLoopbackTest_cpp
