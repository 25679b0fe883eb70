// Entering a map through the game frame with the program's own map load: the loading
// screen stands while a writer-made map file from the archive loads as the mission
// client's map entry asks for it, the agent set-up raises the game view and the screen
// fades out over a second and a half; a link lost afterwards offers the rejoin, whose
// "yes" rejoins.
#include "UiGameFake.h"
#include "UiTest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Char/Cli/ChCliRequest.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/LogCapture.h"
#include "Ui/Loading/LdFrame.h"
#include "Ui/UiGame.h"
#include "Ui/UiGameOps.h"
#include "Ui/UiReconnect.h"

namespace UiGameEntryTest_cpp {

namespace {

constexpr uint32_t kUiGameEntryMapFileId = 0x2345;
constexpr uint32_t kMapId = 12;
constexpr float kUiGameEntryRect[4] = {-6144.0f, -3072.0f, 6144.0f, 3072.0f};  // not the default map's 6144 square
constexpr uint32_t kLeftWithRejoin = 7;

std::u16string MapPath() {
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(kUiGameEntryMapFileId, path);
    return path;
}

class UiGameEntryTest : public UiShellTest {
protected:
    void SetUp() override {
        UiShellTest::SetUp();
        // The recording neighbours, but the map loads as the program loads it.
        UiGameSetOps(nullptr);
        const auto programLoad = UiGameGetOps()->mapLoad;
        const auto programIsCreated = UiGameGetOps()->mapIsCreated;
        const auto programUnload = UiGameGetOps()->mapUnload;
        UiGameFakeStart();
        static UiGameOps ops;
        ops = *UiGameGetOps();
        ops.mapLoad = programLoad;
        ops.mapIsCreated = programIsCreated;
        ops.mapUnload = programUnload;
        UiGameSetOps(&ops);
        m_game = Make(UiGameProc, nullptr, 0, {0, 0}, {640, 480});
    }
    void TearDown() override {
        FrameDestroy(m_game);
        if (MapGet())
            MapUnload();
        UiShellTest::TearDown();
    }

    FrameId Screen(int32_t code) const { return FrameGetChild(m_game, code); }

    FrameId m_game = 0;
};

}  // namespace

TEST_F(UiGameEntryTest, AWriterMadeMapLoadsTheAgentSetUpFadesTheLoadingScreenAndTheRejoinIsOffered) {
    ASSERT_NO_FATAL_FAILURE(PutMapFile(kUiGameEntryMapFileId, kUiGameEntryRect));

    UiMsgMissionTravel travel{kMapId, 0, 1};
    FrameBroadcast(UI_MSG_MISSION_TRAVEL, &travel, nullptr);
    const FrameId loading = Screen(UI_GAME_CHILD_LOADING);
    ASSERT_NE(loading, 0u);
    Tick();

    // The map entry's load request, as the mission client sends it for the server's entry.
    const std::u16string path = MapPath();
    uint32_t found = 0;
    UiMsgMapLoad load{};
    load.path = path.c_str();
    load.mapId = kMapId;
    load.flag = 0;
    load.found = &found;
    CLogCapture log;
    FrameBroadcast(UI_MSG_MAP_LOAD, &load, nullptr);
    ASSERT_EQ(found, 1u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{});  // no default map in its place
    ASSERT_NE(MapGet(), nullptr);
    float rect[4];
    MapGetRect(rect);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rect[i], kUiGameEntryRect[i]) << i;  // the file's, not the default map's
    EXPECT_EQ(MapGetId(), kMapId);
    EXPECT_TRUE(FrameIsValid(loading));

    // The agent set-up of the new map raises the game view under the loading screen.
    CharCliMapEnterReset();
    EXPECT_NE(Screen(CONTROL_GAME_VIEW), 0u);
    ASSERT_NO_FATAL_FAILURE(ExpectFadesOut(loading));
    EXPECT_NE(Screen(CONTROL_GAME_VIEW), 0u);

    // The game ends with a lost link that left a rejoin record: the dialog offers it.
    g_gameWorld.rejoin = true;
    UiGameFakeTake();
    UiMsgLeaveResult left{kLeftWithRejoin};
    FrameBroadcast(UI_MSG_LEAVE_RESULT, &left, nullptr);
    const FrameId dialog = Screen(UI_GAME_CHILD_RECONNECT);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(Screen(CONTROL_GAME_VIEW), 0u);
    EXPECT_EQ(MapGet(), nullptr);  // the leave unloads the map
    Tick();
    FrameNotifyParent(FrameGetChild(dialog, UI_RECONNECT_YES), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    Tick();
    EXPECT_FALSE(FrameIsValid(dialog));
    const std::vector<std::string> calls = UiGameFakeTake();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "rejoin"), 1) << testing::PrintToString(calls);
    EXPECT_EQ(Screen(UI_GAME_CHILD_ERROR_TEXT), 0u);  // the rejoin started
}

}  // namespace UiGameEntryTest_cpp
