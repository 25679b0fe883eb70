// The viewer's timed scripts: read into the test game server's records and played over
// the loopback into the real agent and character modules on a fixed 1/30 s step.
#include "ChCliPeerTest.h"
#include "Char/Cli/ChCliBase.h"
#include "Engine/Agent/AgApi.h"
#include "GamePeer/GamePeerScript.h"

#include <bit>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ChCliScriptTest_cpp {

namespace {

constexpr uint32_t kWalker = 40;
constexpr float kFrameWalk = 100.0f / 30.0f + 0.1f;  // the walk's 100 units a second, one frame

class ChCliScriptTest : public ChCliPeerTest {
protected:
    ChCliScriptTest() {
        m_agentChannel = true;
        m_fakeMap = true;
    }

    // Plays the script for `seconds` whole seconds, one 1/30 s frame at a time; the agent's
    // position at each whole second, the first at 0 s.
    std::vector<AgentPoint> Run(std::vector<GamePeerTimedRecord> records, uint32_t agent, int seconds) {
        GamePeerScriptPlayer player(std::move(records));
        std::vector<AgentPoint> at;
        auto send = [this](const std::vector<uint8_t>& record) { Play(record); };
        for (int frame = 0; frame <= 30 * seconds; ++frame) {
            AgentUpdate(player.Step(send));
            if (frame % 30 == 0) {
                AgentPoint p{};
                at.push_back(AgentGetPosition(&p, agent) ? p : AGENT_INVALID_POSITION);
            }
        }
        return at;
    }
    static std::vector<GamePeerTimedRecord> Read(const std::string& text) {
        std::istringstream in(text);
        std::vector<GamePeerTimedRecord> records;
        std::string error;
        EXPECT_TRUE(GamePeerReadTimedScript(in, &records, &error)) << error;
        return records;
    }
};

// Distance from p to the path's polyline.
float OffPath(const AgentPoint& p, const std::vector<std::pair<float, float>>& path) {
    float best = HUGE_VALF;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const float ax = path[i].first, ay = path[i].second;
        const float dx = path[i + 1].first - ax, dy = path[i + 1].second - ay;
        const float t = std::fmax(0.0f, std::fmin(1.0f, ((p.x - ax) * dx + (p.y - ay) * dy) / (dx * dx + dy * dy)));
        best = std::fmin(best, std::hypot(p.x - ax - t * dx, p.y - ay - t * dy));
    }
    return best;
}

TEST_F(ChCliScriptTest, TheWalkScriptMakesAPlayersCharacterThatWalksItsLShapedPathInTime) {
    std::ifstream file(KS_VIEW_SCRIPTS "/walk");
    ASSERT_TRUE(file);
    std::vector<GamePeerTimedRecord> records;
    std::string error;
    ASSERT_TRUE(GamePeerReadTimedScript(file, &records, &error)) << error;
    const std::vector<AgentPoint> at = Run(std::move(records), kWalker, 6);
    ASSERT_EQ(at.size(), 7u);
    // 100 units a second from 0.5 s: east to (300, 0) by 3.5 s, then north to (300, 150).
    const float expected[][2] = {{0, 0}, {50, 0}, {150, 0}, {250, 0}, {300, 50}, {300, 150}, {300, 150}};
    const std::vector<std::pair<float, float>> path = {{0, 0}, {300, 0}, {300, 150}};
    for (size_t s = 0; s < at.size(); ++s) {
        SCOPED_TRACE(s);
        ASSERT_TRUE(AgentPointIsValid(at[s]));
        EXPECT_LT(OffPath(at[s], path), 0.5f);
        // The client's clock may run a frame ahead of the server's: a frame's walk at most.
        EXPECT_NEAR(at[s].x, expected[s][0], kFrameWalk);
        EXPECT_NEAR(at[s].y, expected[s][1], kFrameWalk);
    }
    // The character module made the player's character of the agent.
    ChCliBase* walker = nullptr;
    for (ChCliBase* c : Chars())
        walker = c->m_agent == kWalker ? c : walker;
    ASSERT_NE(walker, nullptr);
    EXPECT_TRUE(walker->IsPlayer());
}

TEST_F(ChCliScriptTest, StepsPlayOnceTheClockReachesTheirTimeAndBadLinesAreNamed) {
    std::vector<GamePeerTimedRecord> records = Read(
        "# two steps\n"
        "at 0.5\n"
        "msg 41 7 1.0 2.0 0 0\n"
        "call carry 60 0x32 -1.5\n"
        "\n"
        "at 1\n"
        "words 88 1 7 0x100000\n");
    ASSERT_EQ(records.size(), 3u);
    GamePeerScriptPlayer player(records);
    std::vector<uint32_t> ids;
    auto note = [&](const std::vector<uint8_t>& record) { ids.push_back(record[0] | record[1] << 8); };
    // A call is the player's own: it is handed over with its words, never sent.
    std::vector<std::pair<std::string, std::vector<uint32_t>>> calls;
    auto call = [&](const std::string& name, const std::vector<uint32_t>& words) {
        calls.emplace_back(name, words);
        ids.push_back(0);
    };
    double clock = 0;
    std::vector<uint32_t> playedAt;  // frames at which something played
    for (int frame = 0; frame <= 40; ++frame, clock += 1.0 / 30.0) {
        if (player.PlayUntil(clock, note, call))
            playedAt.push_back(uint32_t(frame));
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{41, 0, 88}));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "carry");
    EXPECT_EQ(calls[0].second, (std::vector<uint32_t>{60, 50, std::bit_cast<uint32_t>(-1.5f)}));
    EXPECT_EQ(playedAt, (std::vector<uint32_t>{15, 30})) << "a sum of steps a rounding short of a time still plays it";
    EXPECT_TRUE(player.Done());

    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"at 1\nat 0.5\n", "line 2: a time not before the last"},
        {"msg 41 7 1.0\n", "line 1: message 41 needs one value per word"},
        {"# x\nmsg 9999\n", "line 2: no message 9999 from the server"},
        {"wait 3\n", "line 1: unknown step wait"},
        {"at 1\ncall\n", "line 2: a call without a name"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.script);
        std::vector<GamePeerTimedRecord> none;
        std::string error;
        EXPECT_FALSE(GamePeerReadTimedScript(in, &none, &error)) << c.script;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace

}  // namespace ChCliScriptTest_cpp
