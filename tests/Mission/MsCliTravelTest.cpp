// Travel between map servers: the own-map lookup through connect and map entry to the
// ready check and its languages, game types of the map kinds, the fallback of result
// 20, a cancelled lookup, redirects during and outside a connect, the error redirect,
// the same-map flag and a connect that arrives while still connected.
#include <gtest/gtest.h>

#include "Mission/MsCliTestSupport.h"
#include "Support/LogCapture.h"

namespace MsCliTravelTest_cpp {

using Lines = std::vector<std::string>;

TEST_F(MsCliTest, OwnMapTravelLooksUpConnectsEntersAndAsksReady) {
    s_language = 7;  // not selectable: 0 goes out
    s_altLanguage = 7;
    MissionCliTravelOwnMap(1);
    EXPECT_TRUE(MissionCliIsTravelling());
    EXPECT_EQ(Take(), Lines{"lookup-own"});
    Lookup(0, 5, kMapKind1, 0, 9001, 0x77);
    EXPECT_EQ(Take(), (Lines{"ui travel 20 0 1", "connect 5 20 9001 119 0 1"}));
    EXPECT_TRUE(MissionCliIsTravelling());
    Connected(0, 9001);
    EXPECT_EQ(Take(), Lines{"ui lost 0 9001 0"});
    EXPECT_FALSE(MissionCliIsTravelling());
    EXPECT_TRUE(MissionCliIsPlayerConnected());
    ASSERT_TRUE(Enter(kMapKind1, MISSION_MAP_OUTPOST, 4));
    EXPECT_EQ(Take(), Lines{"send 145 0 7"});
    EXPECT_EQ(MissionCliGetMapId(), kMapKind1);
    EXPECT_EQ(MissionCliGetPlayerMapId(), kMapKind1);
    EXPECT_EQ(MissionCliGetDistrictInstance(), 3);
    EXPECT_EQ(MissionCliGetDistrictLanguage(), 4u);
    EXPECT_EQ(MissionCliGetPlayerId(), 55u);
    ASSERT_TRUE(Recv({392}));
    EXPECT_EQ(Take(), Lines{"send 137"});
    EXPECT_TRUE(MissionCliIsMapLoaded());
}

TEST_F(MsCliTest, TheReadyCheckSendsOnlyLanguagesThatMayBeSent) {
    struct Case {
        uint32_t language, alternate;
        const char* sent;
    };
    const Case cases[] = {
        {7, 6, "send 145 0 0"},  // 7 is not selectable, 6 not an alternate language
        {7, 7, "send 145 0 7"},
        {3, 2, "send 145 3 2"},
        {11, 11, "send 145 0 0"},  // above 10
        {10, 5, "send 145 10 5"},
    };
    for (const Case& c : cases) {
        s_language = c.language;
        s_altLanguage = c.alternate;
        MissionCliTravelToMap(1, kMapKind1, -3, 0, -1);
        Lookup(0, 1, kMapKind1);
        Connected(0);
        Take();
        ASSERT_TRUE(Enter(kMapKind1, MISSION_MAP_OUTPOST));
        EXPECT_EQ(Take(), Lines{c.sent}) << c.language << " " << c.alternate;
        Closed(1);
        Take();
    }
}

TEST_F(MsCliTest, GameTypesFollowTheMapKindWord) {
    struct Case {
        uint32_t mapId, gameType;
    };
    const Case cases[] = {
        {kMapKind1, 5}, {kMapKind19, 15}, {kMapKind2, 1}, {kMapKind14, 1}, {kMapKind18, 1},
        {kMapKind3, GAME_TYPES}, {MISSIONS, GAME_TYPES}, {5000, GAME_TYPES},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MissionCliGameTypeOfMap(c.mapId, MissionCliIsKindFlagMap(c.mapId)), c.gameType) << c.mapId;
    // The same kind word without its condition has another row, or none.
    EXPECT_EQ(MissionCliGameTypeOfKind(1, true), 6u);
    EXPECT_EQ(MissionCliGameTypeOfKind(3, true), 10u);
    EXPECT_EQ(MissionCliGameTypeOfKind(2, false), GAME_TYPES);
}

TEST_F(MsCliTest, ResultTwentyFallsBackToDefaultTravelForNamedMapsAndGuildHalls) {
    MissionCliTravelToMap(3, kMapKind1, 2, 4, 1);
    EXPECT_EQ(Take(), Lines{"lookup 3 20 4 2 1 0"});
    Lookup(20, 3, kMapKind1);
    EXPECT_EQ(Take(), Lines{"lookup 1 0 0 -3 -1 0"});
    const uint8_t guild[16] = {9};
    MissionCliTravelGuildHall(4, guild);
    EXPECT_EQ(Take(), Lines{"lookup 4 0 0 -3 -1 9"});
    Lookup(20, 4, 0);
    EXPECT_EQ(Take(), Lines{"lookup 1 0 0 -3 -1 0"});
    // The own map and map 0 have no fallback: the failure is shown.
    MissionCliTravelOwnMap(0);
    Take();
    Lookup(20, 0, 0, 6, 9002);
    EXPECT_EQ(Take(), Lines{"ui lost 20 9002 6"});
    // Retry repeats the last request as it was made.
    MissionCliTravelRetry();
    EXPECT_EQ(Take(), Lines{"lookup-own"});
}

TEST_F(MsCliTest, ACancelledLookupReportsNothing) {
    MissionCliTravelOwnMap(0);
    MissionCliCancelTravel();
    MissionCliCancelTravel();  // once only
    EXPECT_EQ(Take(), (Lines{"lookup-own", "cancel 15"}));
    Lookup(1, 0, 0);
    EXPECT_EQ(Take(), Lines{});
    EXPECT_FALSE(MissionCliIsTravelling());
    // A connect is cancelled by the leave, which then closes the game.
    MissionCliTravelToMap(1, kMapKind1, -3, 0, -1);
    Lookup(0, 1, kMapKind1);
    Take();
    MissionCliLeave();
    EXPECT_EQ(Take(), (Lines{"cancel 16", "close"}));
    Connected(1);
    EXPECT_EQ(Take(), Lines{"ui lost 1 9000 0"});
    EXPECT_FALSE(MissionCliIsPlayerConnected());
}

TEST_F(MsCliTest, ARedirectDuringAConnectWaitsForItsEnd) {
    MissionCliTravelToMap(1, kMapKind1, -3, 0, -1);
    Lookup(0, 1, kMapKind1);
    Take();
    // Server address (port 7000), game type 6, region -3, map 22, kind flag 1, key 5.
    const NetAddress at = MsTestAddress(7000);
    std::vector<uint32_t> redirect(7);
    memcpy(redirect.data(), &at, 24);
    redirect.insert(redirect.begin(), 420);
    redirect.resize(7);
    redirect.insert(redirect.end(), {6, 0xFD, kMapKind3, 1, 5});
    ASSERT_TRUE(Recv(redirect));
    EXPECT_EQ(Take(), Lines{});
    EXPECT_TRUE(MissionCliGetTravelFlags() & MS_TRAVEL_REDIRECT_PENDING);
    // The running connect failed: the redirect starts all the same.
    Connected(5);
    EXPECT_EQ(Take(), (Lines{"ui lost 5 9000 0", "ui travel 22 0 1", "connect 6 22 7000 5 0 0"}));
    Connected(0, 7000);
    EXPECT_EQ(Take(), Lines{"ui lost 0 7000 0"});
    // Connected, a redirect starts a new connect at once; another region is taken.
    redirect[8] = 0xFE;
    ASSERT_TRUE(Recv(redirect));
    EXPECT_EQ(Take(), (Lines{"region -2", "ui travel 22 0 1", "connect 6 22 7000 5 0 0"}));
}

TEST_F(MsCliTest, TheErrorRedirectTravelsOnlyToMapsWithAGameType) {
    CLogCapture log;
    ASSERT_TRUE(Recv({400, kMapKind19}));
    EXPECT_EQ(Take(), Lines{"lookup 15 21 0 -3 -1 0"});
    for (uint32_t mapId : {kMapKind3, MISSIONS, 0xFFFFu}) {
        ASSERT_TRUE(Recv({400, mapId}));
        EXPECT_EQ(Take(), Lines{});
    }
    const auto lines = log.Take(LOG_TYPE_ERROR);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "OnErrorRedirect: ms22 mp0");
    EXPECT_EQ(lines[2], "OnErrorRedirect: ms65535 mp0");
    EXPECT_FALSE(MissionCliTravelToMap(17, 9, -3, 0, -1));
    EXPECT_FALSE(MissionCliTravelToMap(0x31, 9, -3, 0, -1));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (Lines{"RedirectMission: 9 00000011", "RedirectMission: 9 00000031"}));
    EXPECT_TRUE(MissionCliTravelToMap(0x30, 9, -3, 0, -1));  // counted on its low five bits
    EXPECT_FALSE(MissionCliIsPlayerConnected());
}

TEST_F(MsCliTest, TheSameMapFlagNeedsTheCurrentOutpostAndAKindFlagMap) {
    s_mapCreated = true;
    Travel(kMapKind2);
    MissionCliTravelToMap(1, kMapKind2, -3, 0, -1);
    Lookup(0, 1, kMapKind2);
    EXPECT_EQ(Take()[1], "ui travel 10 1 1");
    Connected(0);
    Enter(kMapKind1, MISSION_MAP_OUTPOST);
    Take();
    MissionCliTravelToMap(1, kMapKind1, -3, 0, -1);
    Lookup(0, 1, kMapKind1);  // same map, but its kind word is 1
    EXPECT_EQ(Take()[1], "ui travel 20 0 1");
}

TEST_F(MsCliTest, AConnectWhileConnectedResetsTheOldGameFirst) {
    Travel(kMapKind1);
    ASSERT_TRUE(MissionCliIsPlayerConnected());
    CLogCapture log;
    MissionCliTravelToMap(1, kMapKind2, -3, 0, -1);
    Lookup(0, 1, kMapKind2);
    Take();
    Connected(0, 9005);
    EXPECT_EQ(Take(), (Lines{"ui leave 1", "ui lost 0 9005 0"}));
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
    EXPECT_TRUE(MissionCliIsPlayerConnected());
    EXPECT_EQ(MissionCliGetMapId(), MISSIONS);
    EXPECT_EQ(MissionCliGetPlayerMapId(), kMapKind1);  // the reset keeps the player's own map
}

TEST_F(MsCliTest, MapEntriesOutsideTheTablesAreDropped) {
    CLogCapture log;
    struct Case {
        uint32_t mapId, kind, language;
    };
    const Case cases[] = {{MISSIONS, 0, 0}, {5, 3, 0}, {5, 0, 18}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Enter(c.mapId, c.kind, c.language));
        EXPECT_EQ(MissionCliGetMapId(), MISSIONS);
    }
    // A player id past the players' cap (a class id, say) would index the player records.
    ASSERT_TRUE(Recv({408, 0x30000002, 5, 0, 3, 0, 0}));
    EXPECT_EQ(MissionCliGetPlayerId(), 0u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (Lines{"MissionCli: message 408 dropped: mission < MISSIONS",
                                               "MissionCli: message 408 dropped: map <= MISSION_MAPS",
                                               "MissionCli: message 408 dropped: language < LANGUAGES",
                                               "MissionCli: message 408 dropped: player < CONST_CAP_PLAYER"}));
    // The observer keeps the player's own map.
    ASSERT_TRUE(Enter(7, MISSION_MAP_GAME, 17, 1));
    EXPECT_TRUE(MissionCliIsObserver());
    EXPECT_EQ(MissionCliGetMapId(), 7u);
    EXPECT_EQ(MissionCliGetPlayerMapId(), MISSIONS);
}

}  // namespace MsCliTravelTest_cpp
