// The agent channel over loopback: the test game server plays a script of agent messages
// to a client joined through the real game connection; the agents follow, messages that
// break the server's limits are refused with a line each and the script goes on, and the
// client tells the server once when its clock stalls and once when it resumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Agent/AgApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcTestSupport.h"
#include "Param/Param.h"
#include "Support/LogCapture.h"

namespace GcAgentTest_cpp {

namespace {

const std::vector<std::string> kAccount = {
    "session 0x1234 77",
    "account 12 3 0x100 0x200 5 6 9",
    "key 000102030405060708090a0b0c0d0e0f",
    "charid f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
    "character Alpha 0a0000000000000000000000000000aa 41",
    "server 127.0.0.1:6112 17",
};

std::vector<uint32_t> s_notified;

void QuietFactory(uint32_t, uint32_t, uint32_t, AgentNotifyFunc* func, void** param, float*, uint32_t*) {
    *func = [](const AgentNotify* n) { s_notified.push_back(n->code); };
    *param = nullptr;
}

class GcAgentTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcGameCmdResetReportsForTest();
        s_notified.clear();
    }
    void TearDown() override {
        if (live_)
            Run([] { AgentClearAll(1); });
        GcTest::TearDown();
    }
    std::vector<std::string> GameLog() const {
        std::ifstream in(home_.Sys("game.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    size_t Count(const std::string& line) const {
        const std::vector<std::string> lines = GameLog();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
};

TEST_F(GcAgentTest, AScriptOfAgentMessagesReachesBothWorldsAndTheClockMessagesGoOnce) {
    const std::string script = home_.Sys("auth.script");
    std::ofstream out(script);
    for (const std::string& line : kAccount)
        out << line << "\n";
    out.close();
    server_ = std::make_unique<CServer>(
        home_.Sys("server.log"),
        std::vector<std::string>{"--auth", script, "--game-log", home_.Sys("game.log"), "--game-script-file",
                                 std::string(KS_GAME_SCRIPTS) + "/agents.txt"});
    ASSERT_NE(server_->Port(), 0u);
    const std::string at = "127.0.0.1:" + std::to_string(server_->Port());
    ParamSetString(PARAM_STRING_AUTHSRV, std::u16string(at.begin(), at.end()).c_str());
    Initialize(server_->Port());
    Run([] {
        AgentSetWorldBounds(-8192, -8192, 8192, 8192);
        AgentRegisterDef(KS_AGENTDEF_CHAR, QuietFactory);
    });
    CLogCapture log;
    Run([] { GcTestSignIn(u"Alpha"); });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SIGN_IN); }));
    Run([] { GcApiPlayCharacter(u"Alpha"); });
    ASSERT_TRUE(Passes([&] { return Has(GC_EVENT_CHARACTER_PLAY); }));
    const auto play = Events(GC_EVENT_CHARACTER_PLAY).back().As<GcPlayCharacterRecord>();
    Run([&] { GcApiConnectGame(1, 2, &play.server, 3, 4, 5); });

    uint32_t team = 0;
    ASSERT_TRUE(Passes([&] {
        Run([&] { team = AgentValidate(40) ? AgentGetTeamToken(40) : 0; });
        return team == 77;
    }));
    float v[2] = {};
    Run([&] {
        // The server moved the agent; the predicted one follows from the next frame.
        AgentUpdate(0);
        AgentGetVelocity(v, 40);
        EXPECT_EQ(AgentGetTime(), 100000u);
    });
    EXPECT_EQ(v[0], 100.0f);
    EXPECT_EQ(v[1], 0.0f);
    std::vector<std::string> refused;
    size_t outOfSync = 0;
    for (const std::string& line : log.Take(2)) {
        if (line.rfind("AgentMsg", 0) == 0)
            refused.push_back(line);
        outOfSync += line == "Agent 40 position out of sync with server";
    }
    EXPECT_EQ(refused.size(), 5u);
    EXPECT_EQ(s_notified, (std::vector<uint32_t>{NOTIFY_CREATE, AGENT_NOTIFY_TEAM}));

    // Silence: one 12 when the server has been quiet for 1250 ms, not one a frame.
    Run([] {
        for (int i = 0; i < 20; ++i)
            AgentUpdate(100);
    });
    ASSERT_TRUE(Passes([&] {
        uint32_t t = 0;
        Run([&] { t = AgentGetTime(); });
        return t == 100100;  // the time message the server sent after the 12
    }));
    Run([] {
        AgentUpdate(16);
        AgentUpdate(16);
    });
    ASSERT_TRUE(Passes([&] { return Count("msg 13") == 1; }));
    EXPECT_EQ(Count("msg 12"), 1u);
    // Then the server clears every agent.
    ASSERT_TRUE(Passes([&] {
        bool gone = false;
        Run([&] { gone = !AgentValidate(40); });
        return gone;
    }));
    ASSERT_TRUE(Passes([&] { return s_notified.size() == 3; }));
    EXPECT_EQ(s_notified.back(), AGENT_NOTIFY_DESTROY);
    for (const std::string& line : log.Take(2))
        outOfSync += line == "Agent 40 position out of sync with server";
    EXPECT_EQ(outOfSync, 1u);
    EXPECT_EQ(Count("bad script 32"), 0u);
}

}  // namespace

}  // namespace GcAgentTest_cpp
