// The game-UI context and the helpers every game window shares: the record's life and
// reset with the per-UI contexts in their order, texts' read times and item type names, the
// rules of watching another player or agent over the client modules as the server seeds
// them, and the recent players.
#include "GmUiTest.h"

#include <string>
#include <vector>

#include "Char/Cli/ChCliRoster.h"
#include "Mission/Cli/MsCliApi.h"
#include "Mission/Friend/FriendApi.h"
#include "Support/Fatal.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/GmView.h"

namespace GmContextTest_cpp {

namespace {

std::vector<std::string> g_families;

template <uint32_t Family>
void Created() {
    g_families.push_back("create " + std::to_string(Family));
}
template <uint32_t Family>
void Reset() {
    g_families.push_back("reset " + std::to_string(Family));
}
template <uint32_t Family>
void Destroyed() {
    g_families.push_back("destroy " + std::to_string(Family));
}

const GmUiContextOps kFamilies = {
    {Created<0>, Created<1>, Created<2>, Created<3>, Created<4>},
    {Reset<0>, Reset<1>, Reset<2>, Reset<3>, Reset<4>},
    {Destroyed<0>, Destroyed<1>, Destroyed<2>, Destroyed<3>, Destroyed<4>},
    [] { g_families.push_back("friend notices list"); },
};

std::vector<std::string> Families(const char* verb, bool withList = false) {
    std::vector<std::string> lines;
    for (uint32_t family = 0; family < GM_UI_CONTEXT_FAMILIES; ++family)
        lines.push_back(std::string(verb) + " " + std::to_string(family));
    if (withList)
        lines.push_back("friend notices list");
    return lines;
}

class GmContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_families.clear();
        GmContextSetUiOps(&kFamilies);
    }
    void TearDown() override {
        GmContextDestroy();
        GmContextSetUiOps(nullptr);
    }
};

}  // namespace

TEST_F(GmContextTest, TheRecordLivesFromCreationToDestructionAndAResetRestoresIt) {
    EXPECT_FATAL(GmContextGet(), "s_context");
    GmContextCreate();
    EXPECT_EQ(g_families, Families("create"));
    EXPECT_FATAL(GmContextCreate(), "!s_context");
    GmContext* context = GmContextGet();
    context->head[3] = 9;
    context->worldMapZoom = 3.5f;
    context->partySearchTab = 2;
    context->heroCommanders.Append({1, 4, 2});
    context->partyBattleList.Append(7);
    g_families.clear();
    GmContextReset();
    EXPECT_EQ(g_families, Families("reset", true));
    EXPECT_EQ(GmContextGet(), context);  // reset, not rebuilt
    EXPECT_EQ(context->head[3], 0u);
    EXPECT_EQ(context->worldMapZoom, 1.0f);
    EXPECT_EQ(context->word11, 11u);
    EXPECT_EQ(context->partySearchTab, 0u);
    EXPECT_EQ(context->heroCommanders.Count(), 0u);
    for (const TArray<uint16_t>* list : {&context->partyBattleList, &context->partySearchList}) {
        ASSERT_EQ(list->Count(), 1u);
        EXPECT_EQ((*list)[0], 0u);
    }
    g_families.clear();
    GmContextDestroy();
    EXPECT_EQ(g_families, Families("destroy"));
    EXPECT_FALSE(GmContextExists());
    EXPECT_FATAL(GmContextReset(), "s_context");
}

TEST(GmApiTest, ATextStaysOneSecondAndThreeFortiethsOfASecondPerCharacter) {
    EXPECT_FLOAT_EQ(GmGetTextReadTime(u""), 1.0f);
    EXPECT_FLOAT_EQ(GmGetTextReadTime(u"twenty characters!!!"), 2.5f);
    EXPECT_FATAL(GmGetTextReadTime(nullptr), "text");
}

TEST(GmApiTest, ItemTypeTextsFollowTheirFlags) {
    struct Case {
        uint32_t type, flags, text;
    };
    const Case cases[] = {
        {0, 0x10000, 53717},    {19, 0x110000, 53717},  {7, 0x100000, 8629},  {13, 0, 8629},
        {2, 0x10000, 8624},     {2, 0x100000, 8636},    {2, 0, 100298},       {36, 0x100000, 39540},
        {32, 0x10000, 21694},   {27, 0, 100298},
        // 12, 22 and 24 know only flag 0x100000.
        {12, 0x10000, 100298},  {12, 0x110000, 39659},  {22, 0x100000, 39660}, {24, 0x10000, 100298},
        {99, 0x110000, 100298},
        // 0x4000000 names every type alike, before the table.
        {0, 0x4000000, 39906},  {12, 0x4000000, 39906}, {99, 0x4110000, 39906},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmGetItemTypeText(c.type, c.flags), c.text) << c.type << " " << std::hex << c.flags;
}

namespace {

constexpr uint32_t kMap = 11;
constexpr uint32_t kOwnAgent = 40, kStrangerAgent = 42, kHeroAgent = 43;
constexpr uint32_t kMate = 20, kStranger = 21;

class GmWatchTest : public GmUiTest {
protected:
    void SetUp() override {
        GmUiTest::SetUp();
        SetMap(kMap, 2);
    }
    // The players' records (88: the own player 77 with agent 40, a mate, a stranger) and the
    // own party (465..466 its build, 433 it is the player's): the player, the mate and the
    // mate's hero.
    void Seed() {
        EnterGame(kMap);
        Serve("words 88 77 40;words 88 20 41;words 88 21 42");
        Serve("words 465 5;words 458 5 77 0;words 458 5 20 0;words 449 5 20 43 1 0;words 466 5;words 433 5 1");
    }
};

}  // namespace

TEST_F(GmWatchTest, ALivingPlayerWatchesOnlyItselfAndAfterDeathItsParty) {
    Seed();
    ASSERT_EQ(CharCliAgentGetControlled(), kOwnAgent);
    struct Case {
        uint32_t id;  // a player or an agent
        bool alive, dead;
    };
    const Case players[] = {{77, true, true}, {kMate, false, true}, {kStranger, false, false}, {0, false, false}};
    const Case agents[] = {{kOwnAgent, true, true}, {kHeroAgent, false, true}, {0, false, false}};
    for (bool dead : {false, true}) {
        if (dead)
            Serve("words 239 40 16");  // the own character dies
        for (const Case& c : players)
            EXPECT_EQ(GmCanWatchPlayer(c.id), dead ? c.dead : c.alive) << c.id << " dead " << dead;
        for (const Case& c : agents)
            EXPECT_EQ(GmCanWatchAgent(c.id), dead ? c.dead : c.alive) << c.id << " dead " << dead;
    }
}

TEST_F(GmWatchTest, AnObserverWatchesEveryone) {
    EnterGame(kMap, MISSION_MAP_OUTPOST, 1);
    EXPECT_TRUE(GmCanWatchPlayer(kStranger));
    EXPECT_FALSE(GmCanWatchPlayer(0));
}

TEST_F(GmWatchTest, ARecentPlayerJoinsTheFriendListUnderItsPlainName) {
    EnterGame(kMap);
    FriendClear();
    GmAddRecentPlayer(kStranger, FRIEND_CATEGORY_TRADE);  // unknown: nothing
    EXPECT_EQ(FriendCategoryCount(FRIEND_CATEGORY_TRADE), 0u);
    // The player as the character channel's player record names it.
    const uint32_t data[8] = {};
    CharCliPlayerSet(kStranger, kStrangerAgent, data, u"Sam Stone (away)");
    GmAddRecentPlayer(kStranger, FRIEND_CATEGORY_TRADE);
    const FriendEntry* entry = FriendFindByFriendName(u"Sam Stone");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->category, FRIEND_CATEGORY_TRADE);
    FriendClear();
}

}  // namespace GmContextTest_cpp
