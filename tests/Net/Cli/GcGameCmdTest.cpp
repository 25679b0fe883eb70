// The game server connection over loopback: the test server's authentication service
// signs in and names its own port as the game server of a play answer, and its game
// mode (tools/FileServer) is that server. The game-connect transaction links, the agent
// module holds the connection, the reports go out on the first link of the process
// only, the frame-time probe and latency samples are answered, the server's texts post
// event 46; leaving gracefully (after 4 s on the injected clock, from a silent server
// too), at once, twice, with no connection; a lost link after the server's error, a
// refused key agreement and ids the catalogue lacks.
#include "Net/Cli/GcGameCmd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcTestSupport.h"
#include "Net/Msg/MsgChannel.h"
#include "Param/Param.h"
#include "Support/LogCapture.h"

namespace GcGameCmdTest_cpp {

namespace {

const std::vector<std::string> kGcGameCmdAccount = {
    "session 0x1234 77",
    "account 12 3 0x100 0x200 5 6 9",
    "key 000102030405060708090a0b0c0d0e0f",
    "charid f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
    "character Alpha 0a0000000000000000000000000000aa 41",
    // The port is the layer's server port whatever the answer says: this server's.
    "server 127.0.0.1:6112 17",
};

class GcGameCmdTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcGameCmdResetReportsForTest();
    }
    // Serves the account and the game mode with args, starts the layer, signs in.
    void Begin(std::vector<std::string> args) {
        const std::string script = home_.Sys("auth.script");
        std::ofstream out(script);
        for (const std::string& line : kGcGameCmdAccount)
            out << line << "\n";
        out.close();
        args.insert(args.end(), {"--auth", script, "--game-log", home_.Sys("game.log")});
        server_ = std::make_unique<CServer>(home_.Sys("server.log"), args);
        ASSERT_NE(server_->Port(), 0u);
        const std::string at = "127.0.0.1:" + std::to_string(server_->Port());
        ParamSetString(PARAM_STRING_AUTHSRV, std::u16string(at.begin(), at.end()).c_str());
        Initialize(server_->Port());
        Run([] { GcTestSignIn(u"Alpha"); });
        ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SIGN_IN); }));
    }
    // Plays the character and connects to the game server of the answer; the result of
    // event 30.
    uint32_t Join() {
        const size_t plays = Events(GC_EVENT_CHARACTER_PLAY).size();
        const size_t joins = Events(GC_EVENT_GAME_CONNECT).size();
        Run([] { GcApiPlayCharacter(u"Alpha"); });
        EXPECT_TRUE(Passes([&] { return Events(GC_EVENT_CHARACTER_PLAY).size() > plays; }));
        const auto play = Events(GC_EVENT_CHARACTER_PLAY).back().As<GcPlayCharacterRecord>();
        EXPECT_EQ(play.result, 0u);
        EXPECT_EQ(play.value, 17u);
        Run([&] { GcApiConnectGame(1, 2, &play.server, 3, 4, 5); });
        EXPECT_TRUE(Passes([&] { return Events(GC_EVENT_GAME_CONNECT).size() > joins; }));
        if (Events(GC_EVENT_GAME_CONNECT).size() <= joins)
            return ~0u;
        return Events(GC_EVENT_GAME_CONNECT).back().As<GcConnectGameRecordView>().result;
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
    bool Linked() const { return GcGameCmdGetConn() != nullptr; }

    // Event 30's record: result, two values, the server, three values.
    struct GcConnectGameRecordView {
        uint32_t result;
        uint8_t rest[44];
    };
};

TEST_F(GcGameCmdTest, JoinReportsOnceAnswersProbesAndLeavesGracefully) {
    // An adapter whose names fill their whole fields: the report cuts them to fit.
    OsVideoInfo video{};
    memset(video.description, 'D', sizeof(video.description));
    memset(video.secondText, 'S', sizeof(video.secondText));
    OsSetVideoInfo(&video);
    ASSERT_NO_FATAL_FAILURE(Begin({"--game-script", "probe;latency 40;texts 6 7 news|more"}));
    ASSERT_EQ(Join(), 0u);
    ASSERT_TRUE(Linked());
    EXPECT_EQ(AgGetGameConnection(), GcGameCmdGetConn());
    EXPECT_EQ(GcGameCmdGetError(), 0u);
    EXPECT_TRUE(GcGameCmdIsConnecting());
    // No frame was drawn: the probe is answered with 40 ms per frame.
    ASSERT_TRUE(Passes([this] {
        return Count("report 10 ok") && Count("report 11 ok") && Count("frame-time 40 0") &&
               Has(GC_EVENT_LATENCY) && Has(GC_EVENT_MESSAGE_46);
    }));
    uint32_t latest = 0, average = 0;
    GcApiGetLatency(&latest, &average);
    EXPECT_EQ(latest, 40u);
    const auto texts = Events(GC_EVENT_MESSAGE_46)[0].As<GcMessage46Record>();
    EXPECT_EQ(texts.a, 6u);
    EXPECT_EQ(texts.b, 7u);
    EXPECT_EQ(std::u16string(texts.text1), u"news");
    EXPECT_EQ(std::u16string(texts.text2), u"more");
    const OsVideoInfo none{};
    OsSetVideoInfo(&none);

    // A graceful leave sends 8 and closes 4 s later; a second leave sends nothing and
    // starts no second timer.
    uint32_t left = 0;
    Run([&] {
        GcGameCmdDisconnect(0);
        GcGameCmdDisconnect(0);
        left = TimeGetMs();
    });
    Advance(3900);
    Pass();
    EXPECT_TRUE(Linked());
    // Past the 4 s the clock stands still: the timer starts the close, and the connection's
    // own thread reports it after however many passes it needs.
    Advance(100);
    uint32_t closed = 0;
    ASSERT_TRUE(PassesHeld([&] {
        closed = TimeGetMs();
        return !Linked();
    }));
    EXPECT_GE(closed - left, 4000u);
    EXPECT_LT(closed - left, 4200u);
    EXPECT_EQ(Count("leave"), 1u);
    EXPECT_EQ(AgGetGameConnection(), nullptr);
    EXPECT_FALSE(GcGameCmdIsConnecting());
    // The disconnect that followed kept the first reason: the client left.
    EXPECT_EQ(GcGameCmdGetError(), GC_GAME_ERROR_LEFT);
    ASSERT_TRUE(Has(GC_EVENT_GAME_LOST));
    EXPECT_EQ(Events(GC_EVENT_GAME_LOST)[0].As<uint32_t>(), GC_GAME_ERROR_LEFT);

    // The second link of the process reports nothing; an immediate leave sends no 8.
    ASSERT_EQ(Join(), 0u);
    Run([] { GcGameCmdDisconnect(1); });
    ASSERT_TRUE(Passes([this] { return !Linked(); }));
    EXPECT_EQ(Count("keyed"), 2u);
    EXPECT_EQ(Count("report 10 ok"), 1u);
    EXPECT_EQ(Count("leave"), 1u);
    EXPECT_EQ(GcGameCmdGetError(), GC_GAME_ERROR_LOST);
    // The connect block carries the five values the join was asked with.
    EXPECT_EQ(GameLog()[0], "block 1 2 3 4 5");
}

TEST_F(GcGameCmdTest, AGracefulLeaveFromASilentServerClosesAfterTheGrace) {
    ASSERT_NO_FATAL_FAILURE(Begin({"--game-script", "reports;silence"}));
    ASSERT_EQ(Join(), 0u);
    ASSERT_TRUE(Passes([this] { return Count("report 11 ok") == 1; }));
    uint32_t left = 0;
    Run([&] {
        GcGameCmdDisconnect(0);
        left = TimeGetMs();
    });
    uint32_t closed = 0;
    ASSERT_TRUE(Passes([&] {
        closed = TimeGetMs();
        return !Linked();
    }));
    EXPECT_GE(closed - left, 4000u);
    EXPECT_EQ(Count("leave"), 0u);  // the silent server took nothing more
    EXPECT_EQ(GcGameCmdGetError(), GC_GAME_ERROR_LEFT);
}

TEST_F(GcGameCmdTest, LeavingWithoutAConnectionClosesAtOnce) {
    ASSERT_NO_FATAL_FAILURE(Begin({}));
    Run([] { GcGameCmdDisconnect(0); });
    EXPECT_EQ(GcGameCmdGetError(), GC_GAME_ERROR_LEFT);
    EXPECT_FALSE(Linked());
    EXPECT_FALSE(Has(GC_EVENT_GAME_LOST));
}

TEST_F(GcGameCmdTest, ALostLinkPostsEvent31WithTheFirstReason) {
    // An agent message is accepted on the way; the server's error comes first.
    ASSERT_NO_FATAL_FAILURE(Begin({"--game-script", "reports;msg 32;drop"}));
    ASSERT_EQ(Join(), 0u);
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_GAME_LOST); }));
    EXPECT_EQ(Events(GC_EVENT_GAME_LOST)[0].As<uint32_t>(), GC_GAME_ERROR_LOST);
    ASSERT_TRUE(Passes([this] { return !Linked(); }));
    EXPECT_EQ(AgGetGameConnection(), nullptr);

    Reset();
    MsgChannelShutdown();
    GcGameCmdResetReportsForTest();
    ASSERT_NO_FATAL_FAILURE(Begin({"--game-script", "reports;error 9;drop"}));
    ASSERT_EQ(Join(), 0u);
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_GAME_LOST); }));
    EXPECT_EQ(Events(GC_EVENT_GAME_LOST)[0].As<uint32_t>(), 9u);
    EXPECT_EQ(GcGameCmdGetError(), 9u);
}

TEST_F(GcGameCmdTest, ARefusedKeyAgreementEndsTheTransactionWithTheServersCode) {
    ASSERT_NO_FATAL_FAILURE(Begin({"--game-refuse", "77"}));
    EXPECT_EQ(Join(), 77u);
    ASSERT_TRUE(Passes([] { return !GcGameCmdIsConnecting(); }));
    EXPECT_EQ(AgGetGameConnection(), nullptr);
    EXPECT_FALSE(Has(GC_EVENT_GAME_LOST));  // never linked
}

TEST_F(GcGameCmdTest, IdsWithoutADefinitionEndTheConnectionWithOneLogLine) {
    for (uint32_t id : {78u, 84u, 126u, 329u}) {
        SCOPED_TRACE(id);
        Reset();
        MsgChannelShutdown();
        GcGameCmdResetReportsForTest();  // the script waits for the reports
        ASSERT_NO_FATAL_FAILURE(Begin({"--game-script", "reports;unknown " + std::to_string(id) + ";msg 30"}));
        CLogCapture log;
        ASSERT_EQ(Join(), 0u);
        ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_GAME_LOST); }));
        EXPECT_EQ(Events(GC_EVENT_GAME_LOST)[0].As<uint32_t>(), GC_GAME_ERROR_LOST);
        ASSERT_TRUE(Passes([this] { return !Linked(); }));
        const std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
        EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                                [](const std::string& e) { return e.rfind("Game connection", 0) == 0; }),
                  1)
            << ::testing::PrintToString(errors);
    }
}

}  // namespace

}  // namespace GcGameCmdTest_cpp
