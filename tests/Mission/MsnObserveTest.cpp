// Observer mode: the list of observable games and its 15-second throttle.
#include <string>
#include <vector>

#include "Mission/MsnTestSupport.h"
#include "Support/Fatal.h"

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
    EXPECT_FATAL(MissionCliObserveRequest(0x99), "context->observeTable.Find(gameKey)");

    // A commit without pending games empties the list.
    Play({413});
    EXPECT_EQ(Lines(), (Strs{"observe-list 0"}));
    EXPECT_EQ(MissionCliObserveFind(0x30), nullptr);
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
