// The mission client over loopback: the test server's authentication mode answers the
// map lookup with its own port, its game mode is the map server. Travel to a map looks
// it up, connects with the travel values in the connect block, takes the full map entry
// and the map-ready message and answers 137; a link dropped after the map step leaves a
// rejoin record, and the rejoin connects again marked as the player's own. A map entry
// that names a map file in the archive loads it through the game frame's own map load.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "AgentView/AvApi.h"
#include "Base/Rtl/File.h"
#include "Engine/Agent/AgContext.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "MapWriter/MapWriter.h"
#include "Mission/Cli/MsCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcTestSupport.h"
#include "Param/Param.h"
#include "Ui/UiGameOps.h"

namespace MsCliLoopbackTest_cpp {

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
uint32_t g_mapLoads;
ConstMissionRec g_maps[MISSIONS];

void MsCliLoopbackBroadcast(uint32_t msgId, void* data) {
    if (msgId == UI_MSG_MAP_LOAD) {
        // The game frame answers with its own map load.
        const auto* load = static_cast<const UiMsgMapLoad*>(data);
        ++g_mapLoads;
        *load->found = UiGameGetOps()->mapLoad(load) ? 1 : 0;
    }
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
        g_mapLoads = 0;
        g_maps[kMap].word[3] = 2;
        static MsCliOps ops;
        ops = *MsCliDefaultOps();
        ops.broadcast = MsCliLoopbackBroadcast;
        ops.prefValue = NoLanguage;
        ops.mapRecord = MapRecord;
        MsCliSetOps(&ops);
    }
    void TearDown() override {
        if (started_)
            Run([] {
                // The agent views start with a loaded map and end with it.
                if (MapGet()) {
                    AvShutdownAll();
                    MapUnload();
                }
                MissionCliStop();
            });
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

TEST_F(MsCliLoopbackTest, AMapEntryNamingAMapFileLoadsItAndReportsNothingMissing) {
    constexpr uint32_t kFileId = 0x2345;
    constexpr float kRect[4] = {-6144.0f, -3072.0f, 6144.0f, 3072.0f};  // not the default map's square
    constexpr uint32_t kWords[4] = {5, 6, 7, 8};
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(kFileId, path);
    CMapWriter writer(MAP_STAGE_BLOAT);
    writer.Header().Params(kRect, 1, kWords, path);
    const std::vector<uint8_t> bytes = writer.Bytes();
    Store(kFileId, 1, std::string(bytes.begin(), bytes.end()));  // expanded, as the download leaves it
    // 419 as above, naming the map file, at (0, 0) facing 0 with flag 0.
    ASSERT_NO_FATAL_FAILURE(
        Begin("reports;words 419 77 11 0 2 0 0 " + std::to_string(kFileId) + " 0 0 0 0 0;msg 392"));
    Run([] {
        MissionCliSetCharacterName(u"Alpha");
        MissionCliTravelToMap(1, kAsked, -3, 0, -1);
    });
    ASSERT_TRUE(Passes([this] { return GameLogCount("msg 137") == 1; }));
    EXPECT_EQ(GameLogCount("msg 140"), 0u);
    EXPECT_EQ(g_mapLoads, 1u);
    ExpectLoadedMap(kRect, kMap);  // the file's rectangle, not the default map's
    // The agents' world is bounded by the map before the first agent arrives: its far corner
    // lies inside (a character walking there was a fatal assertion).
    AgWorldDims dims{};
    Run([&] { dims = AgContextGet()->worldDims; });
    EXPECT_LE(dims.x0, kRect[0]);
    EXPECT_LE(dims.y0, kRect[1]);
    EXPECT_GE(dims.x1, kRect[2]);
    EXPECT_GE(dims.y1, kRect[3]);
}

// A map entry naming a map file the client does not have: no map is made (the map layer's
// empty default map does not stand in for the world), the server hears that the file is
// missing (140), and its answer, an error that ends the link, reaches the client as the
// lost game with the server's code.
TEST_F(MsCliLoopbackTest, AMapFileTheClientLacksIsReportedMissingAndTheServersErrorEndsTheGame) {
    constexpr uint32_t kMissingFileId = 0x2346;
    ASSERT_NO_FATAL_FAILURE(Begin("reports;words 419 77 11 0 2 0 0 " + std::to_string(kMissingFileId) +
                                  " 0 0 0 0 0;expect 140;error 9;drop"));
    Run([] {
        MissionCliSetCharacterName(u"Alpha");
        MissionCliTravelToMap(1, kAsked, -3, 0, -1);
    });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_GAME_LOST); }));
    EXPECT_EQ(g_mapLoads, 1u);
    EXPECT_EQ(GameLogCount("msg 140"), 1u);
    EXPECT_EQ(Events(GC_EVENT_GAME_LOST)[0].As<uint32_t>(), 9u);
    bool mapMade = true;
    Run([&] { mapMade = MapGet() != nullptr; });
    EXPECT_FALSE(mapMade);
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

}  // namespace MsCliLoopbackTest_cpp
