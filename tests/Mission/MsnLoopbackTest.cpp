// Tournaments and teams over loopback: the test game server plays a tournament batch with
// a registration, a bracket, two teams and their notices through the real game
// connection; the client's bracket requests reach the server with their fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Cli/MsCliContext.h"
#include "Mission/Msn/MsnApi.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcTestSupport.h"
#include "Support/CodedText.h"

namespace MsnLoopbackTest_cpp {

namespace {

// Map 40 is a game map whose kind word is 4, where tournaments of kind 1 are shown.
constexpr uint32_t kMap = 40;

// Player 77 enters map 40 as a game map; a batch brings tournament 7 (kind 1, started
// 600 s ago, an hour long, state 1) with a registration of status 1; two participants
// make bracket 2 of it (version 9); teams 100 (the own party 1, colour 2) and 200 arrive
// with their notices.
const std::string kScript =
    "reports;words 408 77 40 1 0 0 0;words 366;"
    "words 368 7 1 59000 104 600 106 107 3600 109 110 3 112 5 114 115 116 117 118 119 120 121 122 1;"
    "words 372 7 1 1;words 367;words 375 1;words 375 2;words 376 7 2 9;"
    "words 428 1 100 0 2 3;words 428 2 200 0 0 3;words 399 2 100;words 399 14 200;"
    "expect 150;expect 150;words 413";

std::vector<std::string> g_lines;
ConstMissionRec g_maps[MISSIONS];

void Broadcast(uint32_t msgId, void* data) {
    switch (msgId) {
        case UI_MSG_PARTY_BATTLES_CHANGED: g_lines.push_back("battles"); break;
        case UI_MSG_MISSION_TOURNAMENTS: g_lines.push_back("tournaments"); break;
        case UI_MSG_MISSION_TOURNAMENT_BRACKET: g_lines.push_back("bracket"); break;
        case UI_MSG_MISSION_OBSERVE_LIST: g_lines.push_back("observe-list"); break;
        case UI_MSG_MISSION_TOURNAMENT_NOTICE: {
            const auto* msg = static_cast<const UiMsgMissionTournamentNotice*>(data);
            g_lines.push_back("tourn-notice " + CodedText(msg->text) + " " + std::to_string(msg->index));
            break;
        }
        case UI_MSG_NOTICE_LINE: {
            const auto* msg = static_cast<const UiMsgNoticeLine*>(data);
            // Appended piece by piece: gcc 12 at -O3 takes the joins for an overlapping
            // copy (-Wrestrict, a false positive).
            std::string line = "line ";
            line += CodedText(msg->text);
            if (msg->second) {
                line += ' ';
                line += CodedText(msg->second);
            }
            g_lines.push_back(line);
            break;
        }
        default: break;
    }
}
const ConstMissionRec* MapRecord(uint32_t mapId) {
    return &g_maps[mapId];
}
uint32_t OwnParty() {
    return 1;
}

class MsnLoopbackTest : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        GcGameCmdResetReportsForTest();
        g_lines.clear();
        g_maps[kMap].word[3] = 4;
        static MsCliOps ops;
        ops = *MsCliDefaultOps();
        ops.broadcast = Broadcast;
        ops.mapRecord = MapRecord;
        ops.partyGetPlayerParty = OwnParty;
        MsCliSetOps(&ops);
    }
    void TearDown() override {
        GcTest::TearDown();
        MsCliSetOps(nullptr);
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        Run([&] { lines = g_lines; });
        return lines;
    }
};

}  // namespace

TEST_F(MsnLoopbackTest, AScriptedTournamentAndTeamNoticesArriveAndBracketRequestsGoOut) {
    ASSERT_NO_FATAL_FAILURE(ServeScriptedGame(kScript, [] { MsCliRegisterChannel(); }));
    ASSERT_NO_FATAL_FAILURE(PlayAndJoinGame());
    ASSERT_TRUE(Passes([&] { return Lines().size() >= 7; }));
    // The registration's change is heard at once, the tournaments when the batch ends.
    const std::vector<std::string> expected = {
        "battles",
        "battles",
        "tournaments",
        "tourn-notice [59884|[59000]] 7",
        "bracket",
        "line [2630]",
        "line [2646] [2653]",
    };
    EXPECT_EQ(Lines(), expected);
    uint32_t count = 0, teams = 0;
    Run([&] {
        count = MissionCliTournamentBracketCount(7, 2);
        teams = MissionCliTeamGetCount();
        MissionCliTournamentBracketRequest(7, 3);  // no slot yet: version 0
    });
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(teams, 2u);
    Advance(2000);
    Run([] { MissionCliTournamentBracketRequest(7, 2); });
    ASSERT_TRUE(Passes([&] { return Lines().size() == expected.size() + 1; }));
    EXPECT_EQ(Lines().back(), "observe-list");
    EXPECT_EQ(GameLogCount("msg 150"), 2u);
    EXPECT_EQ(GameLogCount("fields 150 7 3 0"), 1u);
    EXPECT_EQ(GameLogCount("fields 150 7 2 9"), 1u);
    Run([] { MissionCliReset(); });
}

}  // namespace MsnLoopbackTest_cpp
