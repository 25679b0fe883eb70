// The comm module over loopback: two chat texts go to the test game server as message
// 100; the server asks for ring slots 1 and 16 (message 261); the text of slot 1 reaches
// the authentication server as its message 17, and slot 16 (past the ring) sends nothing.
#include <gtest/gtest.h>

#include <string>

#include "Mission/Chat/CtApi.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcTestSupport.h"

namespace ChatLoopbackTest_cpp {

namespace {

const std::string kScript = "reports;expect 100;expect 100;words 261 16;words 261 1";
constexpr uint32_t AUTH_CHAT_TEXT = 17;

class ChatLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcGameCmdResetReportsForTest();
    }
    size_t AuthCount(uint32_t id, uint32_t firstWord) const {
        size_t n = 0;
        for (const auto& entry : Sent())
            n += entry[0] == id && entry[2] == firstWord;
        return n;
    }
};

}  // namespace

TEST_F(ChatLoopbackTest, TheGameServerForwardsARingSlotToTheAccountServer) {
    ASSERT_NO_FATAL_FAILURE(ServeScriptedGame(kScript, [] { CommCliMsgRegister(); }));
    ASSERT_NO_FATAL_FAILURE(PlayAndJoinGame());
    Run([] {
        CommCliReset();
        CommCliSendChat(u"first", 0);
        CommCliSendChat(u"second", 7);
    });
    // "se" of "second" is the record's first word.
    const uint32_t second = u's' | uint32_t{u'e'} << 16;
    ASSERT_TRUE(Passes([&] { return AuthCount(AUTH_CHAT_TEXT, second) == 1; }));
    EXPECT_EQ(GameLogCount("msg 100"), 2u);
    size_t chats = 0;
    for (const auto& entry : Sent())
        chats += entry[0] == AUTH_CHAT_TEXT;
    EXPECT_EQ(chats, 1u);
    Run([] { CommCliReset(); });
}

}  // namespace ChatLoopbackTest_cpp
