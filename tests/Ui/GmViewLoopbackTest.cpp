// The game view over the loopback test game server: the character plays, the game frame
// enters the world, the server's map entry loads the writer-made map, its agent set-up
// raises the view with its heads-up windows, and the view goes when the player leaves.
#include "UiGameLoopbackTest.h"

#include <fstream>
#include <string>
#include <vector>

#include "Char/CharMsg.h"
#include "Mission/Cli/MsCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Game/GmView.h"
#include "Ui/UiGame.h"

namespace GmViewLoopbackTest_cpp {

using namespace UiGameLoopback;

namespace {

// A script file of the test game server as one script: its steps joined by ';'.
std::string Script(const char* name) {
    std::ifstream in(std::string(KS_GAME_SCRIPTS) + "/" + name);
    std::string script;
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        script += (script.empty() ? "" : ";") + line;
    }
    return script;
}

}  // namespace

using GmViewLoopbackTest = UiGameLoopbackTest;

TEST_F(GmViewLoopbackTest, TheViewStandsAfterTheAgentSetUpAndGoesWithTheLeave) {
    static_assert(kMapFileId == 0x2345, "the script names the map file");
    ASSERT_NO_FATAL_FAILURE(PutMapFile(kMapFileId, kRect));
    const std::string script = Script("view-entry.txt");
    ASSERT_NE(script.find("words 170"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(ServeScriptedGame(script, [this] {
        CharMsgRegister();
        MissionCliStart();
        m_started = true;
    }));
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SIGN_IN); }));
    Run([] { GcApiPlayCharacter(u"Alpha"); });
    ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_CHARACTER_PLAY); }));
    Run([this] {
        m_game = Make(UiGameProc, nullptr, 0, {0, 0}, {640, 480});
        const uint8_t key[16] = {0x0b};
        MissionCliSetCharacterKey(key);
        MissionCliSetCharacterName(u"Alpha");
        UiGameEnterWorld(kAsked, nullptr, 4, 0, nullptr);
    });
    Tick();
    std::vector<std::string> calls;
    ASSERT_TRUE(PassesUntilTheMapLoads(&calls)) << testing::PrintToString(calls);
    ASSERT_TRUE(Passes([this] { return Screen(CONTROL_GAME_VIEW) != 0; }));
    const FrameId view = Screen(CONTROL_GAME_VIEW);
    EXPECT_NE(FrameGetChildByName(view, u"SkillBar"), 0u);
    EXPECT_NE(FrameGetChild(view, GM_VIEW_CHILD_CINEMATIC), 0u);
    ASSERT_TRUE(Passes([this] { return GameLogCount("keyed") == 1; }));

    // The player leaves: the client's leave reaches the server, which closes; the view goes.
    Run([] { MissionCliLeave(); });
    ASSERT_TRUE(Passes([this] { return Screen(CONTROL_GAME_VIEW) == 0; }));
    EXPECT_FALSE(FrameIsValid(view));
    EXPECT_EQ(GameLogCount("leave"), 1u);
}

}  // namespace GmViewLoopbackTest_cpp
