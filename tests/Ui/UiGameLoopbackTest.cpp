// The world entry in one process against the loopback test server: the character plays
// at the authentication server, the game frame enters the world, whose travel the
// mission client looks up and joins; the game server's map entry names a writer-made map
// file in the archive, which the game frame loads while the loading screen stands; the
// server's agent set-up (character message 170) fades the screen out. A link dropped
// afterwards leaves a rejoin record, the game frame offers the rejoin and its "yes" joins
// the server again.
// test-namespaces: global (it defines the members of the fixture its header declares)
#include "UiGameLoopbackTest.h"
#include "UiTest.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Char/CharMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Map/Map.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Cli/MsCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcGameCmd.h"
#include "Support/Journal.h"
#include "Ui/Loading/LdFrame.h"
#include "Ui/Services/UiSvcOps.h"
#include "Ui/UiDnStat.h"
#include "Ui/UiGame.h"
#include "Ui/UiGameOps.h"
#include "Ui/UiReconnect.h"
#include "Ui/UiRoot.h"
#include "Ui/UiStartup.h"

using namespace UiGameLoopback;

namespace {

constexpr uint32_t kFriendStatusNew = 4;

ConstMissionRec g_maps[MISSIONS];

uint32_t NoLanguage(uint32_t) {
    return 0;
}
const ConstMissionRec* MapRecord(uint32_t mapId) {
    return &g_maps[mapId];
}

}  // namespace

void UiGameLoopbackTest::SetUp() {
    SetUpLoopback();
    UiShellTest::SetUp();
    GcGameCmdResetReportsForTest();  // the server waits for the connection's two reports
    // The recording neighbours, but the mission client and the map as the program has them.
    UiGameSetOps(nullptr);
    const UiGameOps program = *UiGameGetOps();
    UiGameFakeStart();
    static UiGameOps ops;
    ops = *UiGameGetOps();
    ops.mapLoad = program.mapLoad;
    ops.mapIsCreated = program.mapIsCreated;
    ops.mapUnload = program.mapUnload;
    ops.missionSetCharacterKey = program.missionSetCharacterKey;
    ops.missionSetCharacterName = program.missionSetCharacterName;
    ops.missionTravelOwnMap = program.missionTravelOwnMap;
    ops.missionTravelToMap = program.missionTravelToMap;
    ops.missionIsTravelling = program.missionIsTravelling;
    ops.missionIsPlayerConnected = program.missionIsPlayerConnected;
    ops.missionIsObserver = program.missionIsObserver;
    ops.missionIsMapLoaded = program.missionIsMapLoaded;
    ops.missionGetCharacterKey = program.missionGetCharacterKey;
    ops.missionHasRejoin = program.missionHasRejoin;
    ops.missionDeleteRejoin = program.missionDeleteRejoin;
    ops.missionRejoin = program.missionRejoin;
    UiGameSetOps(&ops);
    g_gameWorld.mapKinds[kAsked] = 2;
    g_maps[kAsked].word[3] = g_maps[kMap].word[3] = 2;
    static MsCliOps msOps;
    msOps = *MsCliDefaultOps();
    msOps.prefValue = NoLanguage;
    msOps.mapRecord = MapRecord;
    MsCliSetOps(&msOps);
}

void UiGameLoopbackTest::Tick(uint32_t ms) {
    if (!live_ || EventContextGetActive())  // the set-up's own tick; or already inside
        UiShellTest::Tick(ms);
    else
        Run([&] { UiShellTest::Tick(ms); });
}

bool UiGameLoopbackTest::PassesUntilTheMapLoads(std::vector<std::string>* calls) {
    return Passes([&] {
        for (std::string& call : UiGameFakeTake())
            calls->push_back(std::move(call));
        return std::count(calls->begin(), calls->end(), "download mode 4") == 1;
    });
}

void UiGameLoopbackTest::PlayAndEnterTheWorld(const std::function<FrameId()>& make, std::vector<std::string>* calls) {
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SIGN_IN); }));
    Run([] { GcApiPlayCharacter(u"Alpha"); });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_CHARACTER_PLAY); }));
    ASSERT_EQ(Events(GC_EVENT_CHARACTER_PLAY)[0].As<GcPlayCharacterRecord>().result, 0u);
    // The selection screen hands the character on; the game frame enters the world, whose
    // travel the mission client looks up and joins. The loading screen stands meanwhile.
    Run([&] {
        m_game = make();
        const uint8_t key[16] = {0x0a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xaa};
        MissionCliSetCharacterKey(key);
        MissionCliSetCharacterName(u"Alpha");
        UiGameEnterWorld(kAsked, nullptr, kFriendStatusNew, 0, nullptr);
    });
    Tick();
    // The game frame's map load asks the download layer for its in-game mode.
    ASSERT_TRUE(PassesUntilTheMapLoads(calls)) << testing::PrintToString(*calls);
}

void UiGameLoopbackTest::TearDown() {
    Run([this] {
        if (m_game)
            FrameDestroy(m_game);
        if (MapGet())
            MapUnload();
        if (m_started)
            MissionCliStop();
    });
    Stop();
    HandleCloseSafe(std::exchange(archive_, nullptr));
    MsCliSetOps(nullptr);
    UiShellTest::TearDown();
    TearDownLoopback();
}

TEST_F(UiGameLoopbackTest, PlayTravelsLoadsTheServersMapFadesTheLoadingScreenAndARejoinJoinsAgain) {
    // The interface's own forms and English texts, so that the reconnect dialog lays out
    // its buttons by their measured texts as the program does.
    UiTestLoadContent(KS_UI_CONTENT, 2);  // the loopback's archive and the default one
    char16_t forms[FILE_ID_PATH_CHARS];
    FileMakeIdPath(UI_FILE_FORMS, forms);
    FrameLoadFormFile(forms);
    ASSERT_NO_FATAL_FAILURE(PutMapFile(kMapFileId, kRect));
    // 419: player 77, map 11 as an outpost, instance 2, language 0, not observing, the map
    // file, at (0, 0) facing 0 with flag 0; then 170, the agent set-up; after the client's
    // language change (148), 397 and the link drops. No 392 comes first: while the map
    // counts as loaded no rejoin record is kept.
    ASSERT_NO_FATAL_FAILURE(ServeScriptedGame("reports;words 419 77 11 0 2 0 0 " + std::to_string(kMapFileId) +
                                                  " 0 0 0 0 0;words 170;expect 148;words 397;drop",
                                              [this] {
                                                  // The context's game text, as the
                                                  // interface's start-up sets it.
                                                  UiTestTextUseStringFiles();
                                                  CharMsgRegister();
                                                  MissionCliStart();
                                                  m_started = true;
                                              }));
    std::vector<std::string> calls;
    ASSERT_NO_FATAL_FAILURE(
        PlayAndEnterTheWorld([this] { return Make(UiGameProc, nullptr, 0, {0, 0}, {640, 480}); }, &calls));
    EXPECT_EQ(GameLogCount("block 1 11 33 0 0"), 1u);
    const FrameId loading = Screen(UI_GAME_CHILD_LOADING);
    ASSERT_NE(loading, 0u);
    ExpectLoadedMap(kRect, kMap);  // the file's rectangle, not the default map's

    // The server's agent set-up (170) raised the game view; the loading screen fades out
    // over 1.5 s.
    EXPECT_NE(Screen(CONTROL_GAME_VIEW), 0u);
    ASSERT_NO_FATAL_FAILURE(ExpectFadesOut(loading));

    // In game the player changes the language; the server then drops the link (reason 7)
    // after 397, which leaves a rejoin record. The game frame offers the rejoin.
    Run([] { MissionCliSetLanguage(1); });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_GAME_LOST); }));
    EXPECT_EQ(GameLogCount("msg 148"), 1u);
    EXPECT_EQ(GameLogCount("msg 140"), 0u);  // nothing missing: the map file was there
    EXPECT_EQ(Events(GC_EVENT_GAME_LOST)[0].As<uint32_t>(), GC_GAME_ERROR_LOST);
    const FrameId dialog = Screen(UI_GAME_CHILD_RECONNECT);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(Screen(CONTROL_GAME_VIEW), 0u);
    bool mapLeft = false;
    Run([&] { mapLeft = MapGet() == nullptr; });
    EXPECT_TRUE(mapLeft);  // the leave unloads the map
    ASSERT_TRUE(Passes([] { return !GcGameCmdIsConnecting(); }));
    Tick();
    // The root frame's update serves the decoded texts each frame; here the test does, until
    // "yes" shows its text.
    const FrameId yesButton = FrameGetChild(dialog, UI_RECONNECT_YES);
    ASSERT_TRUE(Passes([&] {
        Run([] { TextUpdate(16); });
        Tick();
        return Strings(yesButton) == std::vector<std::u16string>{u"Yes"};
    })) << testing::PrintToString(Strings(yesButton));
    // "yes" and "no" lie side by side inside the dialog, of one width (their style's minimum
    // width), wider than the text "Yes" (the test font's characters are 10 units wide); the
    // pointer clicks "yes".
    FrameRect box{}, yes{}, no{};
    FrameGetOuterRect(dialog, &box);
    FrameGetOuterRect(yesButton, &yes);
    FrameGetOuterRect(FrameGetChild(dialog, UI_RECONNECT_NO), &no);
    EXPECT_FLOAT_EQ(yes.x1 - yes.x0, no.x1 - no.x0);
    EXPECT_GE(yes.x1 - yes.x0, 30.0f);
    EXPECT_LE(yes.x1, no.x0);
    EXPECT_GE(yes.x0, box.x0);
    EXPECT_LE(no.x1, box.x1);
    EXPECT_GE(yes.y0, box.y0);
    EXPECT_LE(yes.y1, box.y1);
    Run([&] {
        Click((yes.x0 + yes.x1) / 2, (yes.y0 + yes.y1) / 2);
        Tick();  // the rejoin's loading screen reads the context's clock
    });
    EXPECT_FALSE(FrameIsValid(dialog));
    ASSERT_TRUE(Passes([this] { return Events(GC_EVENT_GAME_CONNECT).size() == 2; }));
    EXPECT_EQ(Events(GC_EVENT_GAME_CONNECT)[1].data[0], 0u);  // result 0
    EXPECT_EQ(GameLogCount("block 1 11 33 0 0"), 2u);
    EXPECT_EQ(Screen(UI_GAME_CHILD_ERROR_TEXT), 0u);
}

// A map entry naming a map file the client does not have: the game frame loads no map (the
// map layer's empty default map does not stand in for the world) and the server is told the
// file is missing (140); its answer, an error that ends the link, takes the player from the
// loading screen back to the pre-game scene with the dialog of the failed leave (the
// server's code), instead of a loading screen that waits.
TEST_F(UiGameLoopbackTest, AMapFileTheClientLacksEndsInTheServersErrorOnThePregameSceneNotAWait) {
    ASSERT_NO_FATAL_FAILURE(ServeScriptedGame("reports;words 419 77 11 0 2 0 0 " + std::to_string(kMapFileId + 1) +
                                                  " 0 0 0 0 0;expect 140;error 9;drop",
                                              [this] {
                                                  CharMsgRegister();
                                                  MissionCliStart();
                                                  m_started = true;
                                              }));
    std::vector<std::string> calls;
    ASSERT_NO_FATAL_FAILURE(
        PlayAndEnterTheWorld([this] { return Make(UiGameProc, nullptr, 0, {0, 0}, {640, 480}); }, &calls));
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_GAME_LOST); }));
    EXPECT_EQ(GameLogCount("msg 140"), 1u);
    EXPECT_EQ(Events(GC_EVENT_GAME_LOST)[0].As<uint32_t>(), 9u);
    bool mapMade = true;
    Run([&] { mapMade = MapGet() != nullptr; });
    EXPECT_FALSE(mapMade);
    std::vector<int32_t> screens;
    ASSERT_TRUE(Passes([&] {
        Tick();
        screens.clear();
        for (int32_t code = 0; code <= UI_GAME_CHILD_ERROR_LEAVE; ++code)
            if (Screen(code))
                screens.push_back(code);
        return !Screen(UI_GAME_CHILD_LOADING);
    })) << testing::PrintToString(screens);
    EXPECT_EQ(screens, (std::vector<int32_t>{UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_ERROR_LEAVE}));
}

TEST_F(UiGameLoopbackTest, TheGameServersLatencyAndLoadReachTheConnectionIndicatorAndTheGraphs) {
    ASSERT_NO_FATAL_FAILURE(PutMapFile(kMapFileId, kRect));
    // In the world the server measures a latency of 300 ms and reports its context's load
    // (a quarter of the CPU at 30 ticks).
    ASSERT_NO_FATAL_FAILURE(ServeScriptedGame("reports;words 419 77 11 0 2 0 0 " + std::to_string(kMapFileId) +
                                                  " 0 0 0 0 0;words 170;latency 300;msg 409 0.25 30",
                                              [this] {
                                                  CharMsgRegister();
                                                  MissionCliStart();
                                                  m_started = true;
                                              }));
    // The root of the interface, whose game frame enters the world; its graphs (a game
    // master's, account type 1) are fed on the program's own readings.
    static std::vector<std::string> s_fed;
    static std::map<HandleRec*, std::string> s_graphs;
    s_fed.clear();
    s_graphs.clear();
    static UiSvcOps svc;
    svc = *UiSvcDefaultOps();
    svc.setDebugMode = [](uint32_t) {};
    svc.graphCreate = [](const char16_t* title, const char16_t* const names[2], const uint32_t colors[2], float scale) {
        HandleRec* graph = UiSvcDefaultOps()->graphCreate(title, names, colors, scale);
        s_graphs[graph] = JournalAscii(title);
        return graph;
    };
    svc.graphUpdate = [](HandleRec* graph, const float values[2]) {
        s_fed.push_back(s_graphs[graph] + " " + std::to_string(static_cast<int>(values[0])) + " " +
                        std::to_string(static_cast<int>(values[1])));
    };
    svc.accountType = [] { return 1u; };
    UiSvcSetOps(&svc);
    m_ops.isGameMaster = [] { return true; };
    FrameId root = 0;
    std::vector<std::string> calls;
    ASSERT_NO_FATAL_FAILURE(PlayAndEnterTheWorld(
        [&] {
            root = Make(UiRootProc, nullptr, 0, {0, 0}, {640, 480});
            return FrameGetChild(root, UI_ROOT_CHILD_GAME);
        },
        &calls));
    ASSERT_TRUE(Passes([] {
        uint32_t latest = 0, average = 0, ticks = 0;
        float load = 0;
        GcApiGetLatency(&latest, &average);
        GcApiGetNetInfo(&load, &ticks);
        return latest == 300 && ticks == 30;
    }));

    // The connection indicator on the program's own readings: its one-second timer shows
    // the picture of a fair ping (250 to 749 ms) and the ping line of its tooltip.
    UiDnStatSetOps(nullptr);
    FrameId indicator = 0;
    Run([&] { indicator = Make(UiDnStatProc, nullptr, 0, {10, 10}, {16, 16}); });
    Tick(1000);
    UiDnStatView view{};
    ASSERT_TRUE(UiDnStatGetView(indicator, &view));
    EXPECT_EQ(view.pingState, UI_DNSTAT_PING_FAIR);
    EXPECT_NE(UiTestCoded(view.tip).find("[47339|300|300]"), std::string::npos) << UiTestCoded(view.tip);

    // The graph key: the graphs are made and fed the same readings.
    Run([] {
        FrameSetFocus(0);
        Press(UI_KEY_GRAPHS, 4);
    });
    Tick();
    EXPECT_NE(std::find(s_fed.begin(), s_fed.end(), "Ping (ms) 300 300"), s_fed.end()) << testing::PrintToString(s_fed);
    EXPECT_NE(std::find(s_fed.begin(), s_fed.end(), "Srv Context Cpu 25 30"), s_fed.end())
        << testing::PrintToString(s_fed);
    Run([&] {
        FrameDestroy(indicator);
        FrameDestroy(root);
    });
    m_game = 0;
    UiSvcSetOps(nullptr);
}
