// The match display: which maps show it, the ring of team panels (order, places, delays),
// their rank and rating lines, and the display's end with its last panel.
#include "GmUiTest.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Support/CodedText.h"
#include "Ui/Game/GmMatch.h"
#include "Ui/Game/GmView.h"

namespace GmMatchTest_cpp {

namespace {

constexpr uint32_t kMatchMap = 12;

struct MatchTeam {
    uint32_t token;
    uint32_t rank;    // 0: none
    uint32_t rating;  // 0: none
};

class GmMatchTest : public GmUiTest {
protected:
    // A game map of the kind with the teams (each an account team of its own party).
    void Enter(uint32_t mapKind, const std::vector<MatchTeam>& teams, uint32_t map = MISSION_MAP_GAME) {
        SetMap(kMatchMap, mapKind);
        std::string seed;
        uint32_t party = 1;
        for (const MatchTeam& t : teams) {
            seed += "words 428 " + std::to_string(party) + " " + std::to_string(t.token) + " 1 0 3;";
            seed += "words 427 " + std::to_string(party) + " " + std::to_string(t.rank) + " " +
                    std::to_string(t.rating) + ";";
            ++party;
        }
        EnterGame(kMatchMap, map, 0, 0, seed);
    }
    // Out of the map, with the mission client's teams gone as a new connection finds them.
    void Leave() {
        LeaveGame();
        MissionCliReset();
    }
    FrameId Match() const { return ViewChild(GM_VIEW_CHILD_MATCH_DISPLAY); }
    static std::vector<FrameId> Panels(FrameId match) {
        std::vector<FrameId> panels;
        for (FrameId c = FrameGetRelative(match, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(match, FRAME_RELATION_CHILD_NEXT, c))
            if (!FrameIsDestroying(c))
                panels.push_back(c);
        return panels;
    }
    static std::string TextOf(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        coded.Append(0);
        return CodedText(coded.Ptr());
    }
    // A panel's centre relative to the display's centre.
    static Coord2f Centre(FrameId match, FrameId panel) {
        Coord2f offset{}, size{}, matchSize{};
        FrameGetPlacement(match, nullptr, &matchSize, nullptr, nullptr);
        FrameGetPlacement(panel, &offset, &size, nullptr, nullptr);
        return {offset.x + size.x / 2 - matchSize.x / 2, offset.y + size.y / 2 - matchSize.y / 2};
    }
    void Run(float seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 20)); ++i)
            Tick(50);
    }
};

}  // namespace

TEST_F(GmMatchTest, OnlyACompetitiveGameMapWithTwoTeamsOrMoreShowsTheTeams) {
    struct Case {
        uint32_t kind, map, teams;
        bool shown;
    };
    const Case cases[] = {
        {3, MISSION_MAP_GAME, 2, true},     {12, MISSION_MAP_GAME, 3, true}, {16, MISSION_MAP_GAME, 2, true},
        {2, MISSION_MAP_GAME, 2, false},    {3, MISSION_MAP_GAME, 1, false}, {3, MISSION_MAP_OUTPOST, 2, false},
    };
    for (const Case& c : cases) {
        std::vector<MatchTeam> teams;
        for (uint32_t i = 0; i < c.teams; ++i)
            teams.push_back({100 + i, 0, 0});
        Enter(c.kind, teams, c.map);
        EXPECT_EQ(Match() != 0, c.shown) << "kind " << c.kind << " map " << c.map << " teams " << c.teams;
        Leave();
    }
}

TEST_F(GmMatchTest, PanelsRingTheCentreRankedFirstAndAppearAfterTheirDelays) {
    struct Case {
        std::vector<MatchTeam> teams;
        std::vector<uint32_t> order;  // tokens in ring order
        float radius;
        float lastAppears;            // seconds after creation
    };
    const Case cases[] = {
        // Two teams: the better-ranked above the centre, the other below, together after 2 s.
        {{{100, 2, 1500}, {101, 1, 1400}}, {101, 100}, 100, 2},
        // Rank 0 sorts after every ranked team.
        {{{100, 0, 0}, {101, 7, 0}, {102, 3, 0}}, {102, 101, 100}, 200, 2.4f},
        {{{100, 4, 0}, {101, 3, 0}, {102, 2, 0}, {103, 1, 0}, {104, 5, 0}}, {103, 102, 101, 100, 104}, 240, 2.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.teams.size());
        Enter(3, c.teams);
        const FrameId match = Match();
        ASSERT_NE(match, 0u);
        Tick();
        const std::vector<FrameId> panels = Panels(match);
        ASSERT_EQ(panels.size(), c.order.size());
        const float step = 2 * std::numbers::pi_v<float> / static_cast<float>(panels.size());
        for (size_t i = 0; i < panels.size(); ++i) {
            EXPECT_EQ(static_cast<uint32_t>(FrameGetChildCode(panels[i])), c.order[i]);
            const Coord2f centre = Centre(match, panels[i]);
            EXPECT_NEAR(centre.x, c.radius * std::sin(step * static_cast<float>(i)), 0.6f) << i;
            EXPECT_NEAR(centre.y, c.radius * std::cos(step * static_cast<float>(i)), 0.6f) << i;
            EXPECT_FLOAT_EQ(FrameGetOpacity(panels[i]), 0);
        }
        // Just before the last delay the last panel is still clear; half a second on it shows.
        Run(c.lastAppears - 0.05f);
        EXPECT_FLOAT_EQ(FrameGetOpacity(panels.back()), 0);
        Run(0.6f);
        EXPECT_GT(FrameGetOpacity(panels.back()), 0);
        Leave();
    }
}

TEST_F(GmMatchTest, RankAndRatingLinesFallBackToUnrankedAnd1000) {
    struct Case {
        uint32_t kind, rank, rating;
        std::string line;
    };
    const Case cases[] = {
        {3, 2, 1500, "[531|[4|2]|1500]"},
        {3, 0, 0, "[531|[537]|1000]"},
        {16, 5, 0, "[61746|[4|5]|1000]"},
    };
    for (const Case& c : cases) {
        Enter(c.kind, {{100, c.rank, c.rating}, {101, 9, 9}});
        const FrameId panel = FrameGetChild(Match(), 100);
        ASSERT_NE(panel, 0u);
        const std::string line = TextOf(FrameGetChild(panel, GM_MATCH_TEAM_CHILD_RANK));
        EXPECT_EQ(line, c.line);
        Leave();
    }
}

TEST_F(GmMatchTest, EachPanelStaysTenSecondsAndTheDisplayEndsWithTheLast) {
    Enter(3, {{100, 1, 0}, {101, 2, 0}, {102, 3, 0}});
    const FrameId match = Match();
    ASSERT_NE(match, 0u);
    // The last panel appears at 2.4 s and starts its half-second fade-out ten seconds later.
    Run(12.3f);
    EXPECT_EQ(Panels(match).size(), 3u);
    EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(match, 102)), 1);
    Run(0.9f);
    EXPECT_EQ(Match(), 0u) << "the last panel took the display with it";
}

}  // namespace GmMatchTest_cpp
