// Travel requests, world entry and the character summary upload of the game frame, on the
// recording neighbours of UiGameFake.
#include "UiGameFake.h"

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "Char/CharData.h"
#include "Mission/Cli/MsCliApi.h"
#include "Support/LogCapture.h"
#include "Ui/UiGame.h"
#include "Ui/UiPregame.h"

namespace UiGameTravelTest_cpp {

namespace {

using Lines = std::vector<std::string>;

// A global because the frame procedure below is a free function with no fixture to reach. It keeps
// the messages in arrival order; SetUp clears it, and tests that check it per case clear it again
// between cases.
std::vector<uint32_t> g_uiGameTravelHeard;

// The listener registers for the two broadcasts while it is being created, then lets creation go
// on to the base procedure. The two messages themselves are recorded and end here with 0.
uintptr_t UiGameTravelListener(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_TRAVEL_CANCELLED);
            FrameRegisterBroadcast(hdr->frameId, UI_MSG_PLAY_STATE);
            break;
        case UI_MSG_TRAVEL_CANCELLED:
        case UI_MSG_PLAY_STATE: g_uiGameTravelHeard.push_back(hdr->msgId); return 0;
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// The expected game type comes from the mission client's own mapping, so the call lines below
// follow it. Kinds 2, 14 and 18 are asked for with the second argument true.
std::string GameType(uint32_t kind) {
    return std::to_string(MissionCliGameTypeOfKind(kind, kind == 2 || kind == 14 || kind == 18));
}

// A packed summary with the given map and guild id (first byte; zero: none).
std::vector<uint8_t> Summary(uint32_t mapId, uint8_t guild = 0, uint32_t profession = 3) {
    // Zeroed first, so words that are not set below pack as zero.
    uint32_t words[CHAR_SUMMARY_WORDS] = {};
    words[CHAR_SUMMARY_APPEARANCE] = CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, profession);
    words[CHAR_SUMMARY_SERVER_VALUE] = 1;
    words[CHAR_SUMMARY_GUILD] = guild;
    words[CHAR_SUMMARY_MAP] = mapId;
    TArray<uint8_t> packed;
    CharSummaryPack(words, &packed);
    return std::vector<uint8_t>(packed.Ptr(), packed.Ptr() + packed.Count());
}

// Runs the game frame beside a listening frame. A test sets g_gameWorld, sends a message or calls
// the game directly, then compares the recorded calls, the child screens, the last destination and
// the broadcasts heard.
class UiGameTravelTest : public UiShellTest {
protected:
    void SetUp() override {
        UiShellTest::SetUp();
        g_uiGameTravelHeard.clear();
        m_listener = Make(UiGameTravelListener, nullptr, 0, {0, 0}, {1, 1});
        m_game = Make(UiGameProc, nullptr, 0, {0, 0}, {640, 480});
        // Drops the calls recorded while the frames were created, so the first take in a test
        // holds just that test's own calls.
        UiGameFakeTake();
    }
    void TearDown() override {
        // The game goes first, while the listener still exists, and both go before the base
        // fixture shuts down.
        FrameDestroy(m_game);
        FrameDestroy(m_listener);
        UiShellTest::TearDown();
    }
    // Gives 0 when the game has no child with that code, which is how the tests see that the wait
    // dialog is absent.
    FrameId Screen(int32_t code) const { return FrameGetChild(m_game, code); }
    static void Send(uint32_t msgId, void* data = nullptr) { FrameBroadcast(msgId, data, nullptr); }
    // The game counts as in a map when connected, not an observer and with mapLoaded false.
    // Changing any one of the three sends travel to the mission client instead, as the redirect
    // test shows.
    static void InMap() {
        g_gameWorld.connected = true;
        g_gameWorld.observer = g_gameWorld.mapLoaded = false;
    }

    FrameId m_game = 0;
    FrameId m_listener = 0;
};

TEST_F(UiGameTravelTest, TravelMessagesGoThroughThePartyClientWhileInAMap) {
    uint8_t guild[16] = {9};
    UiMsgTravelDistrict district{33, 2, 4, 7};
    struct Case {
        uint32_t msgId;
        void* data;
        uint32_t playerMap;
        Lines calls;
    };
    // A party map line reads map, territory, district, language, party flag. The district message
    // {33, 2, 4, 7} holds map, territory, language, district, so it prints as 33 2 7 4. Plain map
    // travel leaves -3, 0 and -1. Own-map travel passes flag 0, and does nothing when the player's
    // map is 877.
    const Case cases[] = {
        {UI_MSG_TRAVEL_MAP_549, nullptr, 877, {"party map 549 -3 0 -1 1"}},
        {UI_MSG_TRAVEL_GUILD_HALL, guild, 877, {"party guild hall 9 1"}},
        {UI_MSG_TRAVEL_OWN_MAP, nullptr, 12, {"party map 12 -3 0 -1 0"}},
        {UI_MSG_TRAVEL_OWN_MAP, nullptr, 877, {}},
        {UI_MSG_TRAVEL_RETURN, nullptr, 877, {"party return 1"}},
        {UI_MSG_TRAVEL_DISTRICT, &district, 877, {"party map 33 2 7 4 1"}},
    };
    InMap();
    FrameDestroyChildren(m_game);  // no pre-game scene: no model purge
    for (const Case& c : cases) {
        g_gameWorld.playerMapId = c.playerMap;
        // Copied by value, because the getter hands out the game's own object, which the next
        // message may change.
        const UiTravelDest before = UiGameGetLastDestination();
        Send(c.msgId, c.data);
        EXPECT_EQ(UiGameFakeTake(), c.calls) << std::hex << c.msgId;
        EXPECT_EQ(Screen(UI_GAME_CHILD_TRAVEL_WAIT), 0u) << std::hex << c.msgId;
        // A request that travels nowhere must also leave the retry destination untouched.
        if (c.calls.empty()) {
            EXPECT_EQ(memcmp(&before, &UiGameGetLastDestination(), sizeof(before)), 0);
        }
    }
    // The district case ran last, so its fields are the ones kept.
    const UiTravelDest& last = UiGameGetLastDestination();
    EXPECT_EQ((std::vector<uint32_t>{last.kind, last.mapId, static_cast<uint32_t>(last.territory),
                                     static_cast<uint32_t>(last.language), last.district}),
              (std::vector<uint32_t>{UI_TRAVEL_MAP, 33, 2, 4, 7}));
}

TEST_F(UiGameTravelTest, OutsideAMapTheMissionClientRedirectsBehindTheWaitDialog) {
    // A redirect needs a game type, which is derived from the map's kind, so both target maps get
    // one.
    g_gameWorld.mapKinds[33] = 2;
    g_gameWorld.mapKinds[40] = 5;
    uint8_t guild[16] = {9};
    struct Case {
        bool connected, observer, mapLoaded;
        UiTravelDest dest;
        std::string call;
    };
    // The rows leave the in-map state in different ways: not connected, observer, mapLoaded. The
    // line prints map, territory, district, language, while UiTravelDestDistrict takes map,
    // district, language, territory, so (40, 3, 5, 1) becomes 40 1 3 5. A return asks for game
    // type 1 and map 0.
    const Case cases[] = {
        {false, false, false, UiTravelDestMap(33), "redirect map " + GameType(2) + " 33 -3 0 -1"},
        {true, true, false, UiTravelDestDistrict(40, 3, 5, 1), "redirect map " + GameType(5) + " 40 1 3 5"},
        {true, false, true, UiTravelDestGuildHall(guild), "redirect guild hall 2 9"},
        {false, false, false, UiTravelDestReturn(), "redirect map 1 0 -3 0 -1"},
    };
    for (const Case& c : cases) {
        // Removes the wait dialog and the disabled screens of the previous case, so that the
        // checks below see this case alone.
        FrameDestroyChildren(m_game);
        for (int32_t code : {UI_GAME_CHILD_CHAR_CREATE, UI_GAME_CHILD_PREGAME, CONTROL_GAME_VIEW})
            FrameCreate(m_game, 0, code, FrameDefProc, nullptr, nullptr);
        g_gameWorld.connected = c.connected;
        g_gameWorld.observer = c.observer;
        g_gameWorld.mapLoaded = c.mapLoaded;
        UiGameTravel(c.dest, 1);
        // The pre-game child is present, so its models are purged before the redirect is asked
        // for.
        EXPECT_EQ(UiGameFakeTake(), (Lines{"purge models", c.call})) << c.call;
        EXPECT_NE(Screen(UI_GAME_CHILD_TRAVEL_WAIT), 0u) << c.call;
        // The old screens stay alive but disabled behind the dialog, so that a refused redirect
        // can give them back.
        for (int32_t code : {UI_GAME_CHILD_CHAR_CREATE, UI_GAME_CHILD_PREGAME, CONTROL_GAME_VIEW})
            EXPECT_FALSE(FrameIsEnabled(Screen(code))) << c.call << " screen " << code;
        EXPECT_EQ(memcmp(&c.dest, &UiGameGetLastDestination(), sizeof(c.dest)), 0) << c.call;
    }
    // Accepted redirects send neither a cancellation nor a play state.
    EXPECT_TRUE(g_uiGameTravelHeard.empty());
}

TEST_F(UiGameTravelTest, ARefusedRedirectCancelsTheTravelAndGivesTheScreensBack) {
    CLogCapture log;
    g_gameWorld.mapKinds[33] = 2;
    struct Case {
        uint32_t mapId;
        bool accepted;
        Lines calls;
    };
    // Two ways to fail: map 77 is turned down before the mission client is called, even though it
    // would accept, while map 33 reaches the client and is refused there.
    const Case cases[] = {
        {77, true, {}},  // a map without a kind has no game type
        {33, false, {"redirect map " + GameType(2) + " 33 -3 0 -1"}},
    };
    for (const Case& c : cases) {
        FrameDestroyChildren(m_game);
        // With the game view alone there is no pre-game scene, so no purge line joins the expected
        // calls.
        FrameCreate(m_game, 0, CONTROL_GAME_VIEW, FrameDefProc, nullptr, nullptr);
        g_gameWorld.redirectAccepted = c.accepted;
        g_uiGameTravelHeard.clear();
        UiGameTravel(UiTravelDestMap(c.mapId), 0);
        EXPECT_EQ(UiGameFakeTake(), c.calls) << c.mapId;
        EXPECT_EQ(Screen(UI_GAME_CHILD_TRAVEL_WAIT), 0u) << c.mapId;
        EXPECT_TRUE(FrameIsEnabled(Screen(CONTROL_GAME_VIEW))) << c.mapId;
        // Exactly one cancellation per refused travel, even when no redirect was ever asked for.
        EXPECT_EQ(g_uiGameTravelHeard, (std::vector<uint32_t>{UI_MSG_TRAVEL_CANCELLED})) << c.mapId;
        EXPECT_EQ(UiGameErrorLines(log), (Lines{"Ui: travel to map " + std::to_string(c.mapId) + " (kind 1) refused"}));
    }
}

TEST_F(UiGameTravelTest, TheQuestionDialogRetriesTheLastDestination) {
    InMap();
    FrameDestroyChildren(m_game);
    UiMsgTravelDistrict district{33, 2, 4, 7};
    Send(UI_MSG_TRAVEL_DISTRICT, &district);
    Send(UI_MSG_TRAVEL_RETURN);  // kept as the last destination, retried with party flag 0
    // Drops the two original requests, so the line checked below can come from the retry alone.
    UiGameFakeTake();
    const FrameId question = FrameCreate(m_game, 0, UI_GAME_CHILD_QUESTION, FrameDefProc, nullptr, nullptr);
    // The game reacts to this notification from its question child by travelling again. The return
    // replaced the district trip, so no call for map 33 may appear.
    FrameNotifyParent(question, 12, nullptr, nullptr);
    EXPECT_EQ(UiGameFakeTake(), (Lines{"party return 0"}));
}

TEST_F(UiGameTravelTest, EnteringTheWorldChoosesTheFirstDestination) {
    const uint8_t guild[16] = {5};
    struct Case {
        const char* name;
        uint32_t mapId;
        const uint8_t* guild;
        bool resetMap;
        std::vector<uint8_t> summary;
        uint32_t accountRegion;
        // Expected: kind, map, territory, language, district, first guild byte.
        std::vector<int64_t> dest;
    };
    // The order of choice is given map, given guild, resetMap, guild in the summary, map in the
    // summary, and map 0 when nothing is usable. Summary map 20 takes the preferred territory 2
    // and language 6 when accountRegion is 2, but -3 and -1 when it is 3. Maps 877 and 900, a map
    // of kind 21 and an unreadable summary all end at map 0.
    const Case cases[] = {
        {"given map", 15, nullptr, true, Summary(20), 2, {UI_TRAVEL_MAP, 15, -3, -1, 0, 0}},
        {"given guild", 877, guild, true, Summary(20), 2, {UI_TRAVEL_GUILD_HALL, 877, -3, -1, 0, 5}},
        {"resetmap", 877, nullptr, true, Summary(20), 2, {UI_TRAVEL_MAP, 0, -3, -1, 0, 0}},
        {"region matches", 877, nullptr, false, Summary(20), 2, {UI_TRAVEL_MAP, 20, 2, 6, 0, 0}},
        {"region differs", 877, nullptr, false, Summary(20), 3, {UI_TRAVEL_MAP, 20, -3, -1, 0, 0}},
        {"summary guild", 877, nullptr, false, Summary(20, 8), 2, {UI_TRAVEL_GUILD_HALL, 877, -3, -1, 0, 8}},
        {"summary map 877", 877, nullptr, false, Summary(877), 2, {UI_TRAVEL_MAP, 0, -3, -1, 0, 0}},
        {"summary map 900", 877, nullptr, false, Summary(900), 2, {UI_TRAVEL_MAP, 0, -3, -1, 0, 0}},
        {"map kind 21", 877, nullptr, false, Summary(21), 3, {UI_TRAVEL_MAP, 0, -3, -1, 0, 0}},
        {"no summary", 877, nullptr, false, {}, 2, {UI_TRAVEL_MAP, 0, -3, -1, 0, 0}},
        {"bad summary", 877, nullptr, false, {0xFF, 0xFF, 0xFF}, 2, {UI_TRAVEL_MAP, 0, -3, -1, 0, 0}},
    };
    InMap();
    g_gameWorld.mapKinds[21] = 21;
    g_gameWorld.preferredTerritory = 2;
    g_gameWorld.preferredLanguage = 6;
    for (const Case& c : cases) {
        g_gameWorld.resetMap = c.resetMap;
        g_gameWorld.accountRegion = c.accountRegion;
        g_uiGameTravelHeard.clear();
        // An empty summary is passed as size 0 with a null pointer.
        UiGameEnterWorld(c.mapId, c.guild, 4, static_cast<uint32_t>(c.summary.size()),
                         c.summary.empty() ? nullptr : c.summary.data());
        const UiTravelDest& d = UiGameGetLastDestination();
        EXPECT_EQ((std::vector<int64_t>{d.kind, d.mapId, d.territory, d.language, d.district, d.guildId[0]}), c.dest)
            << c.name;
        // Entering the world announces the play state once, whichever destination was chosen.
        EXPECT_EQ(g_uiGameTravelHeard, (std::vector<uint32_t>{UI_MSG_PLAY_STATE})) << c.name;
        const Lines calls = UiGameFakeTake();
        // Must stop the test here, since front() on an empty vector is undefined.
        ASSERT_FALSE(calls.empty()) << c.name;
        EXPECT_EQ(calls.front(), "friend status 1") << c.name;  // a new character's status 4 reads online
    }
}

TEST_F(UiGameTravelTest, TheFriendStatusOfTheCharacterListIsKeptInRange) {
    CLogCapture log;
    InMap();
    // Statuses 0 and 3 pass unchanged. 4 becomes 1 silently, while 9 also becomes 1 but logs an
    // error.
    const std::tuple<uint32_t, std::string, Lines> cases[] = {
        {0, "friend status 0", {}},
        {3, "friend status 3", {}},
        {4, "friend status 1", {}},
        {9, "friend status 1", {"Ui: friend status 9 out of range"}},
    };
    for (const auto& [status, call, errors] : cases) {
        UiGameEnterWorld(15, nullptr, status, 0, nullptr);
        const Lines calls = UiGameFakeTake();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), call) << status;
        EXPECT_EQ(UiGameErrorLines(log), errors) << status;
    }
}

TEST_F(UiGameTravelTest, TheEnterWorldMessageUsesTheCommandLineIdentity) {
    InMap();
    g_gameWorld.resetMap = false;
    Send(UI_MSG_ENTER_WORLD);
    const Lines calls = UiGameFakeTake();
    // The full list is compared, so the order counts: identity first, then friend status, then the
    // model purge and the travel. With no summary the trip goes to map 0 with party flag 0. The
    // purge appears because this test leaves the game's initial children in place.
    EXPECT_EQ(calls, (Lines{"mission text ", "report sender ", "character name ", "friend status 1", "purge models",
                            "party map 0 -3 0 -1 0"}));
}

// Adds a fully equipped character in a guild hall to the travel fixture. Arm puts that state back,
// so a case can change one condition and start afresh with the next.
class UiGameSummaryTest : public UiGameTravelTest {
protected:
    void SetUp() override {
        UiGameTravelTest::SetUp();
        InMap();
        g_gameWorld.mapKinds[0] = 1;
        Arm();
    }
    // The controlled character in a guild hall of a guild at level 40 with a marked guild;
    // the stored summary is the default one.
    void Arm() {
        // Entering without a summary resets the stored one. An upload equal to the stored summary
        // is skipped, so without this a case expecting the same record as the one before would
        // send nothing.
        UiGameEnterWorld(877, nullptr, 1, 0, nullptr);
        g_gameWorld.hasComposite = true;
        CpsSummary& e = g_gameWorld.equipment;
        // Clears what an earlier case may have changed, such as an item count of 6 or a bad
        // profession.
        e = CpsSummary{};
        e.appearance = CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 3);
        e.count = 2;
        e.compositeIds[0] = 100, e.compositeIds[1] = 101;
        e.colours[0] = 1, e.colours[1] = 2;
        e.colourIndexes[0] = 0, e.colourIndexes[1] = 1;
        // Matches neither armed item, 100 nor 101; a test makes an item invalid by setting this to
        // its id.
        g_gameWorld.invalidItem = 0xFFFFFFFF;
        g_gameWorld.level = 7;
        g_gameWorld.secondary = 2;
        g_gameWorld.mapId = 30;
        g_gameWorld.summaryValue = 0x1234;
        // From here to the guild id, the values together let the guild into the record. Changing
        // the level, the mark or the flag keeps it out.
        g_gameWorld.mapKind = 4;
        g_gameWorld.map = MISSION_MAP_OUTPOST;
        g_gameWorld.guildLevel = 40;
        g_gameWorld.guildMarked = 3;
        g_gameWorld.guildFlagged = false;
        g_gameWorld.guildId = m_guild;
        g_gameWorld.uploaded.clear();
        // Comes last, to drop the calls made by entering the world above.
        UiGameFakeTake();
    }
    // The record the account server should get for the fixture's character.
    std::vector<uint8_t> Expected(uint32_t mapId, uint32_t value, uint8_t guild) const {
        // Packed with the same CharSummaryPack as the other summaries here, so a mismatch points
        // at the words chosen by the game and not at the packing. Words left at zero are expected
        // to be zero in the upload too.
        uint32_t w[CHAR_SUMMARY_WORDS] = {};
        w[CHAR_SUMMARY_APPEARANCE] = g_gameWorld.equipment.appearance;
        w[CHAR_SUMMARY_SERVER_VALUE] = 1;
        w[CHAR_SUMMARY_GUILD] = guild;
        w[CHAR_SUMMARY_ITEM_COUNT] = 2;
        // Items are spread over three parallel word ranges, so item i has its id, colour and
        // colour index at the same offset in each.
        for (uint32_t i = 0; i < 2; ++i) {
            w[CHAR_SUMMARY_ITEM_FIRST + i] = g_gameWorld.equipment.compositeIds[i];
            w[CHAR_SUMMARY_ITEM_SECOND + i] = g_gameWorld.equipment.colours[i];
            w[CHAR_SUMMARY_ITEM_THIRD + i] = g_gameWorld.equipment.colourIndexes[i];
        }
        // Level 7, secondary 2 and the item count of 2 repeat the literals in Arm and must change
        // together with them.
        w[CHAR_SUMMARY_LEVEL] = 7;
        w[CHAR_SUMMARY_MAP] = mapId;
        w[CHAR_SUMMARY_MAP_VALUE] = value;
        w[CHAR_SUMMARY_SECONDARY] = 2;
        TArray<uint8_t> packed;
        CharSummaryPack(w, &packed);
        return std::vector<uint8_t>(packed.Ptr(), packed.Ptr() + packed.Count());
    }

    uint8_t m_guild[16] = {0x42};
};

TEST_F(UiGameSummaryTest, TheUploadCarriesThePackedRecordAndTheGuildOnlyWhereItBelongs) {
    struct Case {
        const char* name;
        uint32_t guildLevel, marked;
        bool flagged;
        uint8_t guild;
    };
    // The first row meets the guild conditions; each later row breaks one of them and expects
    // guild 0. Level 40 is enough and 39 is not.
    const Case cases[] = {
        {"guild hall", 40, 3, false, 0x42},
        {"level 39", 39, 3, false, 0},
        {"no marked guild", 40, 0, false, 0},
        {"flagged", 40, 3, true, 0},
    };
    for (const Case& c : cases) {
        // The last three rows expect identical records, so the stored summary has to be reset
        // before each.
        Arm();
        g_gameWorld.guildLevel = c.guildLevel;
        g_gameWorld.guildMarked = c.marked;
        g_gameWorld.guildFlagged = c.flagged;
        // Map 877 makes the game use the character's current map and value, here 30 and 0x1234.
        UiGameSendCharacterSummary(877, 0, 0);
        const std::vector<uint8_t> expected = Expected(30, 0x1234, c.guild);
        EXPECT_EQ(UiGameFakeTake(), (Lines{"upload Ayla 1 " + std::to_string(expected.size())})) << c.name;
        EXPECT_EQ(g_gameWorld.uploaded, expected) << c.name;
    }
    // The same summary again: nothing to send.
    UiGameSendCharacterSummary(877, 0, 0);
    EXPECT_EQ(UiGameFakeTake(), Lines{});
    // A given map and value are taken as they are.
    UiMsgCharSummarySend send{55, 9, 0x77};
    FrameBroadcast(UI_MSG_CHAR_SUMMARY_SEND, &send, nullptr);
    EXPECT_EQ(g_gameWorld.uploaded, Expected(55, 0x77, 0));
}

TEST_F(UiGameSummaryTest, NothingIsSentWithoutACharacterOrAPlaceOrWithBadEquipment) {
    CLogCapture log;
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing and change just
        // the global world.
        void (*setUp)();
        Lines errors;
    };
    // A missing character or map is a normal state and stays silent, while bad equipment is
    // logged. Item 101 is the second armed item, so a valid first item does not save the record.
    const Case cases[] = {
        {"no composite", [] { g_gameWorld.hasComposite = false; }, {}},
        {"no current map", [] { g_gameWorld.mapId = 877; }, {}},
        {"profession 11",
         [] { g_gameWorld.equipment.appearance = CharDataAppearancePack(CHAR_APPEARANCE_PROFESSION, 11); },
         {"Character summary profession invalid"}},
        {"invalid item", [] { g_gameWorld.invalidItem = 101; }, {"Character summary item invalid"}},
        {"six items", [] { g_gameWorld.equipment.count = 6; }, {"Character summary item invalid"}},
    };
    for (const Case& c : cases) {
        // Arm has to run before setUp, or it would overwrite the broken condition. The log is
        // emptied in between, so that errors from arming are not counted for the case.
        Arm();
        log.Take(LOG_TYPE_ERROR);
        c.setUp();
        UiGameSendCharacterSummary(877, 0, 0);
        EXPECT_EQ(UiGameFakeTake(), Lines{}) << c.name;
        // Arm emptied the buffer, so any bytes here would come from this call.
        EXPECT_TRUE(g_gameWorld.uploaded.empty()) << c.name;
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR), c.errors) << c.name;
    }
}

}  // namespace

}  // namespace UiGameTravelTest_cpp
