// The mission client over loopback: the test server's authentication mode answers the
// map lookup with its own port, its game mode is the map server. Travel to a map looks
// it up, connects with the travel values in the connect block, takes the full map entry
// and the map-ready message and answers 137; a link dropped after the map step leaves a
// rejoin record, and the rejoin connects again marked as the player's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"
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

// The test server's lookup answers map 11, district 22 and transfer key 33 whatever was
// asked; map 11's kind word is 2 in the test's mission table.
constexpr uint32_t kAsked = 10;
constexpr uint32_t kMap = 11;

std::vector<std::string> g_travel;
ConstMissionRec g_maps[MISSIONS];

void Broadcast(uint32_t msgId, void* data) {
    if (msgId == UI_MSG_MISSION_TRAVEL) {
        const auto* msg = static_cast<const UiMsgMissionTravel*>(data);
        g_travel.push_back(std::to_string(msg->mapId) + " " + std::to_string(msg->sameMap) + " " +
                           std::to_string(msg->serverInitiated));
    }
}
uint32_t NoLanguage(uint32_t) {
    return 0;
}
const ConstMissionRec* MapRecord(uint32_t mapId) {
    return &g_maps[mapId];
}

class MsCliLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcGameCmdResetReportsForTest();
        g_travel.clear();
        g_maps[kMap].word[3] = 2;
        static MsCliOps ops;
        ops = *MsCliDefaultOps();
        ops.broadcast = Broadcast;
        ops.prefValue = NoLanguage;
        ops.mapRecord = MapRecord;
        MsCliSetOps(&ops);
    }
    void TearDown() override {
        if (started_)
            Run([] { MissionCliStop(); });
        GcTest::TearDown();
        MsCliSetOps(nullptr);
    }
    // Serves the account and a game script, starts the layer and the mission client,
    // signs in.
    void Begin(const std::string& gameScript) {
        const std::string script = home_.Sys("auth.script");
        std::ofstream out(script);
        for (const std::string& line : kAccount)
            out << line << "\n";
        out.close();
        server_ = std::make_unique<CServer>(
            home_.Sys("server.log"),
            std::vector<std::string>{"--auth", script, "--game-log", home_.Sys("game.log"), "--game-script",
                                     gameScript});
        ASSERT_NE(server_->Port(), 0u);
        const std::string at = "127.0.0.1:" + std::to_string(server_->Port());
        ParamSetString(PARAM_STRING_AUTHSRV, std::u16string(at.begin(), at.end()).c_str());
        Initialize(server_->Port());
        Run([] {
            MissionCliStart();
            GcTestSignIn(u"Alpha");
        });
        started_ = true;
        ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SIGN_IN); }));
    }
    bool started_ = false;
};

}  // namespace

TEST_F(MsCliLoopbackTest, TravelLooksUpConnectsEntersAndAnswersReady) {
    // 419: player 77, the map as an outpost, instance 2, language 0, not observing, no
    // map file (the client reports it missing); then 392.
    ASSERT_NO_FATAL_FAILURE(Begin("reports;words 419 77 11 0 2 0 0 0;msg 392"));
    bool travelled = false;
    Run([&] {
        MissionCliSetCharacterName(u"Alpha");
        travelled = MissionCliTravelToMap(1, kAsked, -3, 0, -1);
    });
    ASSERT_TRUE(travelled);
    ASSERT_TRUE(Passes([this] { return GameLogCount("msg 137") == 1; }));
    EXPECT_EQ(GameLogCount("block 1 11 33 0 0"), 1u);
    EXPECT_EQ(GameLogCount("msg 140"), 1u);
    EXPECT_EQ(g_travel, std::vector<std::string>{"11 0 1"});
    bool connected = false;
    uint32_t player = 0, mapId = 0;
    int32_t instance = 0;
    Run([&] {
        connected = MissionCliIsPlayerConnected();
        player = MissionCliGetPlayerId();
        mapId = MissionCliGetMapId();
        instance = MissionCliGetDistrictInstance();
    });
    EXPECT_TRUE(connected);
    EXPECT_EQ(player, 77u);
    EXPECT_EQ(mapId, kMap);
    EXPECT_EQ(instance, 2);
}

TEST_F(MsCliLoopbackTest, ADroppedLinkRejoinsMarkedAsThePlayersOwn) {
    ASSERT_NO_FATAL_FAILURE(Begin("reports;words 419 77 11 0 2 0 0 0;words 397;drop"));
    Run([] {
        MissionCliSetCharacterName(u"Alpha");
        MissionCliTravelToMap(1, kAsked, -3, 0, -1);
    });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_GAME_LOST); }));
    EXPECT_EQ(Events(GC_EVENT_GAME_LOST)[0].As<uint32_t>(), GC_GAME_ERROR_LOST);
    ASSERT_EQ(Stored(MS_REJOIN_FILE_ID, 0).size(), MS_REJOIN_BYTES);
    ASSERT_TRUE(Passes([] { return !GcGameCmdIsConnecting(); }));
    bool rejoined = false;
    Run([&] { rejoined = MissionCliRejoin(); });
    ASSERT_TRUE(rejoined);
    ASSERT_TRUE(Passes([this] { return Events(GC_EVENT_GAME_CONNECT).size() == 2; }));
    EXPECT_EQ(Events(GC_EVENT_GAME_CONNECT)[1].data[0], 0u);  // result 0
    EXPECT_EQ(GameLogCount("block 1 11 33 0 0"), 2u);
    EXPECT_EQ(g_travel, (std::vector<std::string>{"11 0 1", "11 0 0"}));
}
