// The item module over loopback: the test game server sets up an inventory the way a map
// entry does (the player's inventory, a carried bag, an item with full detail put into
// it) on a client joined through the real game connection; the client's records follow,
// and the player's moves reach the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Item/Cli/ItCliApi.h"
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

// 323: the player's inventory (owner 7); 318: a carried bag of 4 slots in bag slot 0 (bag
// 51); 352: item 5 with full detail (a plain name, no code); 317: item 5 into bag 51 at
// slot 2. The name takes 32 words (64 empty units), the code group its count.
const std::string kScript =
    "reports;words 323 7 0;words 318 7 1 0 51 4 0;"
    "words 352 5 0x100 2 0 0 0 0 0 10 4242 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0;"
    "words 317 7 5 51 2";

class ItCliLoopbackTest : public GcTest {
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

TEST_F(ItCliLoopbackTest, AScriptedInventoryArrivesAndMovesGoOut) {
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
    Run([] { ItCliMsgRegister(); });
    Run([] { GcTestSignIn(u"Alpha"); });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SIGN_IN); }));
    Run([] { GcApiPlayCharacter(u"Alpha"); });
    ASSERT_TRUE(Passes([&] { return Has(GC_EVENT_CHARACTER_PLAY); }));
    const auto play = Events(GC_EVENT_CHARACTER_PLAY).back().As<GcPlayCharacterRecord>();
    Run([&] { GcApiConnectGame(1, 2, &play.server, 3, 4, 5); });

    uint32_t bagSlot = 0;
    ASSERT_TRUE(Passes([&] {
        Run([&] { bagSlot = ItemCliValidate(5) ? ItemCliGetBagSlotIndex(5) : 0; });
        return bagSlot == 2;
    }));
    bool sent[2] = {};
    uint32_t owner = 0;
    Run([&] {
        owner = ItemCliGetOwnerAgent(5);
        // The first carried bag with room, and a slot that is already the item's own.
        sent[0] = ItemCliMoveItem(5, -1, 0);
        sent[1] = ItemCliMoveItem(5, 0, 2);
        ItCliReset();
    });
    EXPECT_EQ(owner, 7u);
    EXPECT_TRUE(sent[0]);
    EXPECT_FALSE(sent[1]);
    ASSERT_TRUE(Passes([this] { return Count("msg 114") == 1; }));
}
