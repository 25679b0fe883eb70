// The guild and trade clients over loopback: the test game server describes the player's
// guild with a member, then opens a trade; the client's records follow, and its requests
// reach the server through the real game connection.
#include <gtest/gtest.h>

#include <string>

#include "Mission/Guild/GuCliApi.h"
#include "Mission/Trade/TrdCliApi.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcTestSupport.h"

namespace GuildTradeLoopbackTest_cpp {

namespace {

// Guild 3 (key word 17, name "Gu") made the player's own at rank 5, member "Tam", the
// roster complete; after the player's request 179 a trade opens with player 42, and the
// player's item offer is accepted.
const std::string kScript =
    "reports;words 287 3 17 0 0 0 0x00750047;words 279 3 17 0 0 0 5;"
    "words 294 0x00610054 0x006D;words 283;expect 179;words 0 42;expect 2;words 1 0";

class GuildTradeLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcGameCmdResetReportsForTest();
    }
};

}  // namespace

TEST_F(GuildTradeLoopbackTest, AScriptedGuildAndTradeArriveAndTheRequestsGoOut) {
    ASSERT_NO_FATAL_FAILURE(ServeScriptedGame(kScript, [] {
        GuCliMsgRegister();
        TrdCliMsgRegister();
    }));
    ASSERT_NO_FATAL_FAILURE(PlayAndJoinGame());

    ASSERT_TRUE(Passes([&] {
        bool complete = false;
        Run([&] { complete = GuildCliIsRosterComplete(); });
        return complete;
    }));
    uint32_t guild = 0, rank = 0, members = 0;
    std::u16string name;
    Run([&] {
        guild = GuildCliGetPlayerGuild();
        rank = GuildCliGetPlayerRank();
        members = GuildCliMemberCount();
        name = GuildCliGetName(0);
        GuildCliRequest179(9, u"Kes");
    });
    EXPECT_EQ(guild, 3u);
    EXPECT_EQ(rank, 5u);
    EXPECT_EQ(members, 1u);
    EXPECT_EQ(name, u"Gu");
    ASSERT_TRUE(Passes([&] {
        uint32_t flags = 0;
        Run([&] { flags = TrdCliGetFlags(); });
        return (flags & TRADE_OPEN) != 0;
    }));
    ASSERT_TRUE(Passes([this] { return GameLogCount("msg 0") == 1; }));
    Run([] { TrdCliAddItem(77, 2); });
    ASSERT_TRUE(Passes([&] {
        uint32_t count = 0;
        Run([&] { count = TrdCliGetOwnOffer().count; });
        return count == 1;
    }));
    EXPECT_EQ(GameLogCount("msg 179"), 1u);
    EXPECT_EQ(GameLogCount("msg 2"), 1u);
    Run([] {
        TrdCliReset();
        GuildCliClear();
    });
}

}  // namespace GuildTradeLoopbackTest_cpp
