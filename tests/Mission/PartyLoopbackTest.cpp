// The party client over loopback: the test game server builds a party of two players and
// makes it the player's own with the leader flag, through the real game connection; the
// client's records follow, and the leader's requests reach the server once each (a second
// leader-mode request waits for the answer to the first).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Mission/Party/PyCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcTestSupport.h"
#include "Param/Param.h"

namespace {

const std::vector<std::string> kAccount = {
    "session 0x1234 77",
    "account 12 3 0x100 0x200 5 6 9",
    "key 000102030405060708090a0b0c0d0e0f",
    "charid f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
    "character Alpha 0a0000000000000000000000000000aa 41",
    "server 127.0.0.1:6112 17",
};

// Party 5 built with players 77 and 78 and made the own party, the player its leader;
// after the client's 152, the leader mode goes on.
const std::string kScript =
    "reports;words 465 5;words 458 5 77 1;words 458 5 78 0;words 466 5;words 433 5 1;"
    "expect 152;words 440";

class PartyLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcGameCmdResetReportsForTest();
    }
    size_t Count(const std::string& line) const {
        std::ifstream in(home_.Sys("game.log"));
        size_t n = 0;
        for (std::string l; std::getline(in, l);)
            n += l == line;
        return n;
    }
};

}  // namespace

TEST_F(PartyLoopbackTest, AScriptedPartyArrivesAndTheLeadersRequestsGoOut) {
    const std::string account = home_.Sys("auth.script");
    std::ofstream out(account);
    for (const std::string& line : kAccount)
        out << line << "\n";
    out.close();
    server_ = std::make_unique<CServer>(home_.Sys("server.log"),
                                        std::vector<std::string>{"--auth", account, "--game-log",
                                                                 home_.Sys("game.log"), "--game-script", kScript});
    ASSERT_NE(server_->Port(), 0u);
    const std::string at = "127.0.0.1:" + std::to_string(server_->Port());
    ParamSetString(PARAM_STRING_AUTHSRV, std::u16string(at.begin(), at.end()).c_str());
    Initialize(server_->Port());
    Run([] { PyCliMsgRegister(); });
    Run([] { GcTestSignIn(u"Alpha"); });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SIGN_IN); }));
    Run([] { GcApiPlayCharacter(u"Alpha"); });
    ASSERT_TRUE(Passes([&] { return Has(GC_EVENT_CHARACTER_PLAY); }));
    const auto play = Events(GC_EVENT_CHARACTER_PLAY).back().As<GcPlayCharacterRecord>();
    Run([&] { GcApiConnectGame(1, 2, &play.server, 3, 4, 5); });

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
    ASSERT_TRUE(Passes([this] { return Count("msg 162") == 1; }));
    EXPECT_EQ(Count("msg 152"), 1u);
    EXPECT_EQ(Count("msg 161"), 1u);
    Run([] { PartyCliReset(); });
}
