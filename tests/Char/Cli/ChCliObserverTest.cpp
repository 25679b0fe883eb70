// The observer ranks the teams around the watched agent or marker every 5 s of agent time.
#include "Char/Cli/ChCliObserver.h"

#include "ChCliTestContext.h"
#include "ChCliUiRecorder.h"
#include "Char/Cli/ChCliRoster.h"
#include "Char/Cli/ChCliSorted.h"
#include "Engine/Agent/AgContext.h"
#include "Support/LogCapture.h"

#include <string>
#include <utility>
#include <vector>

namespace ChCliObserverTest_cpp {

namespace {


bool DecodeRanking(uint32_t msgId, const void* data, std::vector<uint32_t>* words) {
    if (msgId != UI_MSG_OBSERVER_RANKING)
        return false;
    const auto* ui = static_cast<const CharUiObserverRanking*>(data);
    *words = std::vector<uint32_t>(ui->teamTokens, ui->teamTokens + ui->count);
    return true;
}

class ChCliObserverTest : public ChCliTestContext {
protected:
    void SetUp() override {
        ChCliTestContext::SetUp();
        AgWorldDims& dims = AgContextGet()->worldDims;
        dims.x0 = dims.y0 = -10000;
        dims.x1 = dims.y1 = 10000;
    }
    // A player's character of a team standing at (x, 0).
    static void AddPlayer(uint32_t playerId, uint32_t agent, uint32_t team, float x) {
        CreateAgent(agent, CHAR_CLASS_PLAYER_BASE + playerId, team, {x, 0, 0, 0});
        uint32_t data[8] = {};
        CharCliPlayerSet(playerId, agent, data, u"p");
    }
    static std::vector<std::pair<uint32_t, float>> Scores() {
        std::vector<std::pair<uint32_t, float>> scores;
        for (const CharObserverTeam& t : ChCliContextGet()->observer.teams)
            scores.push_back({t.teamToken, t.score});
        return scores;
    }
    static void Advance(uint32_t ms) { AgContextGet()->world[WORLD_SYNC].timerQueue.Advance(ms); }
};

TEST_F(ChCliObserverTest, TeamsScoreByDistanceFromTheWatchedAgentAndRankEveryFiveSeconds) {
    ChCliUiRecorder ui({{UI_MSG_OBSERVER_RANKING, 0}}, DecodeRanking);
    AddPlayer(1, 10, 9, 5000);  // the watched agent, far from its own spot
    AddPlayer(2, 11, 2, 6250);  // 1250 from it
    AddPlayer(3, 12, 3, 6251);
    AddPlayer(4, 13, 4, 7000);  // 2000
    AddPlayer(5, 14, 5, 7001);
    AddPlayer(6, 15, 6, 3000);  // 2000 the other way
    ObserverWatchAgent(10);
    EXPECT_EQ(Scores(), (std::vector<std::pair<uint32_t, float>>{
                            {2, 1.0f}, {3, 0.5f}, {4, 0.5f}, {5, 0.25f}, {6, 0.5f}, {9, 100.0f}}));
    const std::vector<uint32_t> first = {9, 2, 3, 4, 6, 5};
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_OBSERVER_RANKING, first}}));
    Advance(4999);
    EXPECT_EQ(ui.Take(), std::vector<ChCliHeard>{});
    Advance(1);
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_OBSERVER_RANKING, first}}));
    // Nothing watched: the next due ranking stops and the timer is not armed again.
    ChCliContextGet()->observer.watchedAgent = 0;
    Advance(5000);
    Advance(5000);
    EXPECT_EQ(ui.Take(), std::vector<ChCliHeard>{});
    EXPECT_FALSE(ChCliContextGet()->observer.timer.IsLinked());
}

TEST_F(ChCliObserverTest, AMarkerWithoutPlayersRanksNobodyAndAnUnknownMarkerIsRefused) {
    ChCliUiRecorder ui({{UI_MSG_OBSERVER_RANKING, 0}}, DecodeRanking);
    CLogCapture log;
    ChCliGrowTo(ChCliContextGet()->markers, 7) = {7, {100, 200, 0, 0}, {}, 0, nullptr};
    CharCliObserveMarker(8);
    EXPECT_EQ(ui.Take(), std::vector<ChCliHeard>{});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"CharCliObserveMarker (marker 8): result"});
    // (Centring the views on the marker needs a map: the ranking is run directly.)
    ChCliContextGet()->observer.watchedMarker = 7;
    ObserverRecompute();
    EXPECT_EQ(ui.Take(), (std::vector<ChCliHeard>{{UI_MSG_OBSERVER_RANKING, {}}}));
    EXPECT_TRUE(ChCliContextGet()->observer.timer.IsLinked());
}

}  // namespace

}  // namespace ChCliObserverTest_cpp
