// Observer mode: the list of observable games and its 15-second throttle.
#include <string>
#include <vector>

#include "Mission/MsnTestSupport.h"
#include "Support/LogCapture.h"

namespace MsnObserveTest_cpp {

namespace {

using Strs = std::vector<std::string>;

struct Team {
    uint32_t first;
    uint32_t value;
    std::u16string name;
};

// 412: a game of a key with its teams.
MsgRec Game(uint32_t key, const std::vector<Team>& teams) {
    MsgRec rec(412);
    rec.Words({key, 1000 + key, 2000, 3, 4, 5, static_cast<uint32_t>(teams.size())});
    for (const Team& t : teams)
        rec.Words({t.first, t.value, 11, 12, 13, 14, 15, 0x1616, 17}).Text(t.name, 48);
    return rec;
}

}  // namespace

TEST_F(MsnTest, TheListIsAskedForAtMostEveryFifteenSeconds) {
    MissionCliObserveListRequest();
    Advance(10000);
    MissionCliObserveListRequest();
    EXPECT_EQ(Lines(), (Strs{"send 143", "observe-list 0"}));
    Advance(4999);
    MissionCliObserveListRequest();
    EXPECT_EQ(Lines(), (Strs{"observe-list 0"}));
    Advance(1);
    MissionCliObserveListRequest();
    EXPECT_EQ(Lines(), (Strs{"send 143"}));
    // The reset forgets the last request.
    MissionCliReset();
    MissionCliObserveListRequest();
    EXPECT_EQ(Lines(), (Strs{"send 143"}));
}

TEST_F(MsnTest, ACommitReplacesTheListWithThePendingGamesInOrder) {
    Play(Game(0x30, {{3, 8, u"Red Lions"}, {0, 9, u"Blue"}}));
    Play(Game(0x10, {}));
    EXPECT_EQ(MissionCliObserveCount(), 0u);
    Play({413});
    EXPECT_EQ(Lines(), (Strs{"observe-list 2"}));
    ASSERT_EQ(MissionCliObserveCount(), 2u);
    EXPECT_EQ(MissionCliObserveGet(0)->gameKey, 0x30u);
    EXPECT_EQ(MissionCliObserveGet(1)->gameKey, 0x10u);
    EXPECT_EQ(MissionCliObserveGet(2), nullptr);
    const MsnObserveGame* game = MissionCliObserveFind(0x30);
    ASSERT_EQ(game, MissionCliObserveGet(0));
    EXPECT_EQ(game->valueA, 0x30u + 1000);
    EXPECT_EQ(game->valueE, 5u);
    ASSERT_EQ(game->teamCount, 2u);
    EXPECT_EQ(std::u16string(game->teams[0].name), u"Red Lions");
    EXPECT_EQ(std::u16string(game->teams[1].name), u"Blue");
    EXPECT_EQ(game->teams[0].flag0, 1u);
    EXPECT_EQ(game->teams[0].flag1, 1u);
    EXPECT_EQ(game->teams[1].flag0, 0u);
    EXPECT_EQ(game->teams[0].value, 8u);
    EXPECT_EQ(game->teams[1].emblem[5], 0x1616u);
    EXPECT_EQ(game->teams[1].emblem[6], 17u);
    const MsnObserveGame* empty = MissionCliObserveFind(0x10);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->teamCount, 0u);
    EXPECT_EQ(empty->teams[0].name, nullptr);
    EXPECT_EQ(empty->teams[1].value, 0u);

    MissionCliObserveRequest(0x10);
    EXPECT_EQ(Lines(), (Strs{"send 142 16"}));

    // A commit without pending games empties the list.
    Play({413});
    EXPECT_EQ(Lines(), (Strs{"observe-list 0"}));
    EXPECT_EQ(MissionCliObserveFind(0x30), nullptr);
}

// The list drops a game between the browser drawing it and the click on it: the request
// is refused with a log line and the browser is refreshed, from a fresh list when the
// last one is old enough, else from the one held.
TEST_F(MsnTest, ObservingAGameTheListJustDroppedIsRefusedAndTheBrowserRefreshes) {
    MissionCliObserveListRequest();
    Play(Game(0x30, {}));
    Play(Game(0x40, {}));
    Play({413});
    Play(Game(0x40, {}));
    Play({413});
    EXPECT_EQ(Lines(), (Strs{"send 143", "observe-list 2", "observe-list 1"}));
    CLogCapture log;
    MissionCliObserveRequest(0x30);
    // The refusal ends the request (0x10b) before the browser refreshes.
    EXPECT_EQ(Lines(), (Strs{"ui 10b", "observe-list 1"}));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (Strs{"MissionCli: observe request refused: game 48 is not in the list"}));
    Advance(MSN_OBSERVE_FRESH_MS);
    MissionCliObserveRequest(0x30);
    EXPECT_EQ(Lines(), (Strs{"ui 10b", "send 143"}));
    // The game still listed is asked for as before.
    MissionCliObserveRequest(0x40);
    EXPECT_EQ(Lines(), (Strs{"send 142 64"}));
    EXPECT_EQ(MissionCliObserveCount(), 1u);
}

// A request sent waits for its end (the travel the server answers with, or the closed
// connection), which is broadcast once; the reset forgets a waiting request.
TEST_F(MsnTest, AnObserveRequestSentEndsOnce) {
    Play(Game(0x40, {}));
    Play({413});
    Lines();
    MissionCliObserveEnd();
    EXPECT_EQ(Lines(), Strs{}) << "no request waits";
    MissionCliObserveRequest(0x40);
    MissionCliObserveEnd();
    MissionCliObserveEnd();
    EXPECT_EQ(Lines(), (Strs{"send 142 64", "ui 10b"}));
    MissionCliObserveRequest(0x40);
    MissionCliReset();
    Lines();
    MissionCliObserveEnd();
    EXPECT_EQ(Lines(), Strs{});
}

TEST_F(MsnTest, TheResetDropsCommittedAndPendingGames) {
    Play(Game(1, {}));
    Play({413});
    Play(Game(2, {}));
    MissionCliReset();
    EXPECT_EQ(MissionCliObserveCount(), 0u);
    Play({413});
    EXPECT_EQ(MissionCliObserveCount(), 0u);
}

}  // namespace MsnObserveTest_cpp
