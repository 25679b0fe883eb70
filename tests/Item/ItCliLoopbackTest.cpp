// The item module over loopback: the test game server sets up an inventory the way a map
// entry does (the player's inventory, a carried bag, an item with full detail put into
// it) on a client joined through the real game connection; the client's records follow,
// and the player's moves reach the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Item/Cli/ItCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcTestSupport.h"

namespace ItCliLoopbackTest_cpp {

namespace {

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
};

}  // namespace

TEST_F(ItCliLoopbackTest, AScriptedInventoryArrivesAndMovesGoOut) {
    ASSERT_NO_FATAL_FAILURE(ServeScriptedGame(kScript, [] { ItCliMsgRegister(); }));
    ASSERT_NO_FATAL_FAILURE(PlayAndJoinGame());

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
    ASSERT_TRUE(Passes([this] { return GameLogCount("msg 114") == 1; }));
}

}  // namespace ItCliLoopbackTest_cpp
