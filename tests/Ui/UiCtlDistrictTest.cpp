// The district chooser as the game view makes it in an outpost (travelling by itself): the
// entries it offers by population, account region and last visited home district, the
// confirmation before a travel and the travel request, the "more" dialog whose choices the
// chooser follows, and a drop-down opened on stale counts that asks and opens again.
#include "GmUiTest.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Const/GmRegion.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Mission/Cli/MsCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrIds.h"
#include "Support/LogCapture.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Game/GmView.h"
#include "Ui/UiDistrict.h"
#include "Ui/UiGameOps.h"
#include "Ui/UiLanguage.h"

namespace UiCtlDistrictTest_cpp {

namespace {

using Lines = std::vector<std::string>;

// Drives the district chooser of the game view through its messages and checks what it lists, asks
// and sends. EnterGame builds the view, SetCurrent tells the chooser where the player is, and the
// chooser fills its drop list from the district counts, the account region and two preferences.
// Choose picks an entry by its text; the chooser then opens a confirmation or the "more" dialog as
// its child, and a confirmed travel comes out as a line that Travels filters from the fake
// operations. Counts need a request before Answer, because an answer without its query changes
// nothing.
constexpr uint32_t kMap = 11, kClosedMap = 12;

// The replaced operations are lambdas that capture nothing, so the values they return and the
// requests they record live at file scope. SetUp resets them, or one test's region would leak into
// the next.
uint32_t s_accountRegion = 0;
int32_t s_districtRegion = 0;
Lines s_requests;

// Adds to the game view fixture two maps, a controllable account and district region, and helpers
// that turn the packed words of the drop list into readable text such as "#2 5/0" for instance 2
// of territory 5, language 0.
class UiCtlDistrictTest : public GmUiTest {
protected:
    void SetUp() override {
        GmUiTest::SetUp();
        // The second argument is the kind of the map: this one lets the shared regions travel to
        // other territories, while kind 19 below does not.
        SetMap(kMap, 2);
        SetMap(kClosedMap, 19);
        s_accountRegion = 0;
        s_districtRegion = 0;
        s_requests.clear();
        m_ops.accountRegion = [] { return s_accountRegion; };
        m_ops.districtRegion = [] { return s_districtRegion; };
        m_ops.isLoggedIn = [] { return true; };
        g_gameWorld.connected = true;  // a travel goes out as the party's request
        m_ops.requestDistrictCounts = [](uint32_t, uint32_t key, uint32_t key2) {
            // The second key travels unsigned, so it is cast back for a territory such as -2 to
            // read as -2 and not as 4294967294.
            s_requests.push_back("counts " + std::to_string(key) + " " + std::to_string(static_cast<int32_t>(key2)));
        };
    }
    void TearDown() override {
        // The game view goes before the base fixture takes down what it stands on; the handle is
        // then cleared so that it can't be destroyed twice.
        if (m_game)
            FrameDestroy(m_game);
        m_game = 0;
        GmUiTest::TearDown();
    }

    FrameId Chooser() const { return ViewChild(GM_VIEW_CHILD_DISTRICT); }
    FrameId List() const { return FrameGetChild(Chooser(), UI_CTL_DISTRICT_CHILD_LIST); }
    // Tells the chooser the player's district by message; the record is passed by address and
    // lives on this stack frame only for the length of the call.
    void SetCurrent(uint32_t mission, int32_t territory, int32_t language, int32_t instance) {
        UiCtlDistrictRecord d{mission, territory, language, instance};
        FrameSendMsg(Chooser(), UI_CTL_DISTRICT_MSG_SET_DISTRICT, &d, nullptr);
    }
    // The server's answer for (map, territory): count per language.
    static void Answer(uint32_t mission, int32_t territory, uint32_t count) {
        GcDistrictCountsRecord record{};
        // Only the map and the territory are filled in. The first request word stays zero, and the
        // tests below still see the answer accepted.
        record.request[1] = mission;
        record.request[2] = static_cast<uint32_t>(territory);
        for (uint32_t& c : record.counts)
            c = count;
        UiDistrictCountsOnAnswer(GC_EVENT_DISTRICT_COUNTS, &record, sizeof(record));
    }

    // Turns an entry word into text. Territory and language are left out for "more", since that
    // entry stands for no fixed district, and a kind that is neither "more" nor an instance reads
    // as "any".
    static std::string Describe(uint32_t word) {
        int32_t t = 0, l = 0;
        uint32_t kind = 0, n = 0;
        UiCtlDistrictEntryUnpack(word, &t, &l, &kind, &n);
        switch (kind) {
            case DISTRICT_ENTRY_MORE: return "more";
            case DISTRICT_ENTRY_INSTANCE: return "#" + std::to_string(n) + " " + std::to_string(t) + "/" + std::to_string(l);
            default: return "any " + std::to_string(t) + "/" + std::to_string(l);
        }
    }
    static Lines Entries(FrameId list) {
        uintptr_t count = 0;
        FrameSendMsg(list, CTL_DROPLIST_MSG_GET_COUNT, &count, nullptr);
        Lines lines;
        for (uintptr_t i = 0; i < count; ++i) {
            // The pair carries the question and the reply: the index goes in first, and the list
            // writes the item's data word into the second place.
            uintptr_t pair[2] = {i, 0};
            FrameSendMsg(list, CTL_DROPLIST_MSG_GET_ITEM_DATA, pair, nullptr);
            lines.push_back(Describe(static_cast<uint32_t>(pair[1])));
        }
        return lines;
    }
    // Asks for the selected index first and then for that item's data, so the result is the
    // entry's meaning and not its position, which shifts as the list is refilled.
    static std::string Selected(FrameId list) {
        uintptr_t index = 0;
        FrameSendMsg(list, CTL_DROPLIST_MSG_GET_SELECTION, &index, nullptr);
        uintptr_t pair[2] = {index, 0};
        FrameSendMsg(list, CTL_DROPLIST_MSG_GET_ITEM_DATA, pair, nullptr);
        return Describe(static_cast<uint32_t>(pair[1]));
    }
    // The entry chosen in the drop list.
    void Choose(FrameId list, const std::string& entry) {
        // The index is looked up afresh on each call because the entries change with the counts
        // and the current district. A missing entry fails the test but returns only from this
        // helper, so the caller runs on with nothing chosen.
        const Lines entries = Entries(list);
        const auto at = std::find(entries.begin(), entries.end(), entry);
        ASSERT_NE(at, entries.end()) << entry;
        const auto index = static_cast<uintptr_t>(at - entries.begin());
        FrameSendMsg(list, CTL_DROPLIST_MSG_SET_SELECTION, reinterpret_cast<void*>(index), nullptr);
        // Setting the selection is followed by the notice to the parent, with the same index as
        // its data; the chooser acts as the list's parent.
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, reinterpret_cast<void*>(index), nullptr);
    }
    // Takes all collected lines and keeps those that begin with "party map". The other lines are
    // gone afterwards, so a second call reports only what came since.
    std::vector<std::string> Travels() {
        std::vector<std::string> travels;
        for (const std::string& line : UiGameFakeTake())
            if (line.rfind("party map", 0) == 0)
                travels.push_back(line);
        return travels;
    }
    // A left click on the middle of a frame.
    void ClickOn(FrameId frame) {
        FrameRect r{};
        FrameGetOuterRect(frame, &r);
        // The middle of the outer rectangle is used, so the frame needs a real place on the screen
        // before it is clicked.
        const float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
        Move(x, y);
        Down(x, y);
        Up(x, y);
        Tick();
    }
};

TEST_F(UiCtlDistrictTest, TheEntriesFollowThePopulationTheAccountRegionAndTheLastHomeDistrict) {
    const uint32_t ui = UiLanguageGet(0);
    // For an account in region 2 the fallback home district is territory 2 in the language that
    // region gives for the interface language, so the expected text is computed and not fixed.
    const std::string home = "any 2/" + std::to_string(GmRegionLanguage(2, ui));
    struct Case {
        const char* name;
        uint32_t accountRegion, mission;
        int32_t territory, instance;
        int32_t count;            // -1: no population data
        uint32_t prefLanguage, prefTerritory;
        Lines entries;
        std::string selected;
    };
    // Without counts one instance is listed. With a count of 2 and the player in instance 7 the
    // list holds #1, #2 and then #7, so the current district can be selected even when the counts
    // don't reach it. Instance 5000 doesn't fit in 12 bits and shows as 4095.
    const Case cases[] = {
        {"no population data", 5, kMap, 5, 1, -1, 0, 0, {"any 5/0", "#1 5/0"}, "#1 5/0"},
        {"an instance beyond the count", 5, kMap, 5, 7, 2, 0, 0, {"any 5/0", "#1 5/0", "#2 5/0", "#7 5/0"}, "#7 5/0"},
        {"an instance beyond 12 bits is clamped", 5, kMap, 5, 5000, -1, 0, 0, {"any 5/0", "#1 5/0", "#4095 5/0"},
         "#4095 5/0"},
        {"the shared regions add international and more", 0, kMap, 0, 1, 3, 0, 0,
         {"any 0/0", "#1 0/0", "#2 0/0", "#3 0/0", "any -2/0", "more"}, "#1 0/0"},
        {"international offers the last home district", 2, kMap, -2, 1, -1, 3, 2,
         {"any -2/0", "#1 -2/0", "any 2/3", "more"}, "#1 -2/0"},
        {"a last home district outside the region is not offered", 2, kMap, -2, 1, -1, 3, 5,
         {"any -2/0", "#1 -2/0", home, "more"}, "#1 -2/0"},
    };
    EnterGame(kMap, MISSION_MAP_OUTPOST);
    ASSERT_NE(Chooser(), 0u);
    CLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_accountRegion = c.accountRegion;
        PrefStoreValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE, c.prefLanguage, false);
        PrefStoreValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2, c.prefTerritory, false);
        // Counts left by the case before would otherwise decide the number of instances, and a
        // count of -1 must mean that no record exists.
        UiDistrictCountsReset();
        if (c.count >= 0) {
            // The query has to be waiting before its answer comes, or the answer would be ignored
            // and the case would run without counts.
            UiDistrictCountsRequest(static_cast<int32_t>(c.mission), c.territory);
            Answer(c.mission, c.territory, static_cast<uint32_t>(c.count));
        }
        SetCurrent(UI_DISTRICT_MISSIONS, 0, 0, 0);  // a change refills, whatever came before
        SetCurrent(c.mission, c.territory, 0, c.instance);
        EXPECT_EQ(Entries(List()), c.entries);
        EXPECT_EQ(Selected(List()), c.selected);
    }
    // In a map of kind 19 the shared regions are offered no other territory.
    LeaveGame();
    s_accountRegion = 0;
    UiDistrictCountsReset();
    EnterGame(kClosedMap, MISSION_MAP_OUTPOST);
    SetCurrent(kClosedMap, 0, 0, 1);
    EXPECT_EQ(Entries(List()), (Lines{"any 0/0", "#1 0/0"}));
}

TEST_F(UiCtlDistrictTest, AnotherDistrictIsConfirmedAndTravelledToTheCurrentOneDoesNothing) {
    EnterGame(kMap, MISSION_MAP_OUTPOST);  // the player is in district 1, language 0, territory 0
    ASSERT_NE(Chooser(), 0u);
    // Lines left from entering the game are thrown away, so Travels later sees only what the
    // choices caused.
    UiGameFakeTake();
    EXPECT_EQ(Selected(List()), "#1 0/0");
    Choose(List(), "#1 0/0");
    // Choosing the district the player is already in opens no confirmation and leaves the list
    // usable.
    EXPECT_EQ(FrameGetChild(Chooser(), UI_CTL_DISTRICT_CHILD_CONFIRM), 0u);
    EXPECT_TRUE(FrameIsEnabled(List()));
    // Any district: asked first, and declining shows the current one again.
    Choose(List(), "any 0/0");
    FrameId box = FrameGetChild(Chooser(), UI_CTL_DISTRICT_CHILD_CONFIRM);
    ASSERT_NE(box, 0u);
    EXPECT_FALSE(FrameIsEnabled(List()));
    FrameNotifyParent(box, DLG_MSG_NOTIFY_NO, nullptr, nullptr);
    // The test removes the box itself after the notice, and the list is checked once it is gone.
    FrameDestroy(box);
    EXPECT_TRUE(FrameIsEnabled(List()));
    EXPECT_EQ(Selected(List()), "#1 0/0");
    EXPECT_EQ(Travels(), Lines{});
    // Confirmed: the travel goes out and the list waits until it is called off.
    Choose(List(), "any -2/0");
    box = FrameGetChild(Chooser(), UI_CTL_DISTRICT_CHILD_CONFIRM);
    ASSERT_NE(box, 0u);
    FrameNotifyParent(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    FrameDestroy(box);
    // The numbers after the map are territory -2, instance 0 for any district, language 0 and the
    // party flag 1.
    EXPECT_EQ(Travels(), (Lines{"party map " + std::to_string(kMap) + " -2 0 0 1"}));
    EXPECT_FALSE(FrameIsEnabled(List()));
    // Calling the travel off unlocks the list and puts the selection back on the district the
    // player never left.
    FrameBroadcast(UI_MSG_TRAVEL_CANCELLED, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(List()));
    EXPECT_EQ(Selected(List()), "#1 0/0");
}

// The game frame's own travel: a confirmed district leaves for the game server as the party's
// travel request (177: map, territory, instance, language, party flag).
TEST_F(UiCtlDistrictTest, AConfirmedDistrictReachesTheGameServerAsThePartysTravel) {
    // The table is static because UiGameSetOps is given its address, which must stay valid after
    // this test body returns.
    static UiGameOps ops;
    ops = *UiGameGetOps();
    // With no table set, UiGameGetOps yields the game's own operations. The copy of the test's
    // table takes the real party travel from there and keeps the fakes for the rest, so the order
    // of these lines matters.
    UiGameSetOps(nullptr);
    ops.partyTravelMap = UiGameGetOps()->partyTravelMap;
    UiGameSetOps(&ops);
    EnterGame(kMap, MISSION_MAP_OUTPOST);
    ASSERT_NE(Chooser(), 0u);
    // Empties the sent records, so those gathered below belong to the choice.
    Sent();
    Choose(List(), "any -2/0");
    const FrameId box = FrameGetChild(Chooser(), UI_CTL_DISTRICT_CHILD_CONFIRM);
    ASSERT_NE(box, 0u);
    FrameNotifyParent(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    FrameDestroy(box);
    std::vector<std::vector<uint32_t>> travels;
    for (const std::vector<uint32_t>& record : Sent())
        if (record.at(0) == 177)
            travels.push_back(record);
    ASSERT_EQ(travels.size(), 1u);
    // The territory (-2, the international districts) goes as the wire's signed byte.
    EXPECT_EQ(travels[0], (std::vector<uint32_t>{177, kMap, static_cast<uint8_t>(-2), 0, 0, 1}));
}

// A district language from the server past the counts table is not looked up there (the
// table holds 11): it is logged and counts as one district.
TEST_F(UiCtlDistrictTest, ALanguageBeyondTheCountsTableIsLoggedAndCountsAsOneDistrict) {
    EnterGame(kMap, MISSION_MAP_OUTPOST);
    ASSERT_NE(Chooser(), 0u);
    UiDistrictCountsRequest(static_cast<int32_t>(kMap), 0);
    // Each of the languages 0 to 10 gets 3 districts, so a single instance for language 11 can't
    // come from the table.
    Answer(kMap, 0, 3);
    // Capturing starts here, after the setup, so the error found below stems from setting the
    // district.
    CLogCapture log;
    SetCurrent(kMap, 0, static_cast<int32_t>(UI_DISTRICT_LANGUAGES), 1);
    size_t instances = 0;
    for (const std::string& entry : Entries(List()))
        instances += entry.rfind("#", 0) == 0 && entry.find("/11") != std::string::npos;
    EXPECT_EQ(instances, 1u);
    const std::vector<std::string> errors = log.Take(LOG_TYPE_ERROR);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "District: language 11 has no count"), errors.end());
}

TEST_F(UiCtlDistrictTest, TheMoreDialogStartsAtTheCurrentDistrictAndTheChooserFollowsIt) {
    // Both regions are set before the view is made, so the chooser and its dialog see region 2
    // from the start.
    s_accountRegion = 2;
    s_districtRegion = 2;
    EnterGame(kMap, MISSION_MAP_OUTPOST);
    SetCurrent(kMap, 2, 3, 1);
    UiGameFakeTake();
    Choose(List(), "more");
    const FrameId dialog = FrameGetChild(Chooser(), UI_CTL_DISTRICT_CHILD_DIALOG);
    ASSERT_NE(dialog, 0u);
    EXPECT_FALSE(FrameIsEnabled(List()));
    const FrameId region = FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_REGION);
    const FrameId language = FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGE);
    const FrameId number = FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_NUMBER);
    // Regions are data words of groups here: 0, 4, 3, 1 and 2 are not offered to region 2
    // except its own group 0 and 4; the international group 5 is.
    auto data = [](FrameId list) {
        uintptr_t count = 0;
        FrameSendMsg(list, CTL_DROPLIST_MSG_GET_COUNT, &count, nullptr);
        std::vector<uintptr_t> words;
        for (uintptr_t i = 0; i < count; ++i) {
            uintptr_t pair[2] = {i, 0};
            FrameSendMsg(list, CTL_DROPLIST_MSG_GET_ITEM_DATA, pair, nullptr);
            words.push_back(pair[1]);
        }
        return words;
    };
    auto selected = [](FrameId list) {
        uintptr_t index = 0;
        FrameSendMsg(list, CTL_DROPLIST_MSG_GET_SELECTION, &index, nullptr);
        uintptr_t pair[2] = {index, 0};
        FrameSendMsg(list, CTL_DROPLIST_MSG_GET_ITEM_DATA, pair, nullptr);
        return pair[1];
    };
    EXPECT_EQ(data(region), (std::vector<uintptr_t>{0, 4, 3, 5}));
    // Region 4 with language 3 is what gives territory 2, the district set above.
    EXPECT_EQ(selected(region), 4u);
    EXPECT_EQ(data(language), (std::vector<uintptr_t>{0, 2, 3, 4, 5, 9, 10}));
    EXPECT_EQ(selected(language), 3u);
    EXPECT_EQ(data(number), (std::vector<uintptr_t>{0, 1}));
    // The dialog starts at number 0, any district, although the player is in instance 1.
    EXPECT_EQ(selected(number), 0u);
    EXPECT_EQ(Selected(List()), "any 2/3") << "the more entry shows any district of the current language";
    // Each change is shown by the chooser at once.
    auto choose = [](FrameId list, uintptr_t index) {
        FrameSendMsg(list, CTL_DROPLIST_MSG_SET_SELECTION, reinterpret_cast<void*>(index), nullptr);
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, reinterpret_cast<void*>(index), nullptr);
    };
    // The helper takes a position, not a value: position 5 of {0, 2, 3, 4, 5, 9, 10} is language
    // 9.
    choose(language, 5);  // language 9
    EXPECT_EQ(Selected(List()), "any 2/9");
    // Position 3 is region 5, which gives territory -2 and brings the language back to 0.
    choose(region, 3);    // international: one language, the list hidden
    EXPECT_EQ(Selected(List()), "any -2/0");
    EXPECT_FALSE(FrameIsShown(language));
    choose(number, 1);
    EXPECT_EQ(Selected(List()), "#1 -2/0");
    // OK travels to it.
    FrameSendMsg(FrameGetChild(dialog, UI_CTL_DISTRICT_DLG_CHILD_OK), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    Tick();
    EXPECT_EQ(FrameGetChild(Chooser(), UI_CTL_DISTRICT_CHILD_DIALOG), 0u);
    // Instance 1 was chosen in the dialog, so it stands where the confirmed "any" entry sent 0,
    // and no second confirmation is needed.
    EXPECT_EQ(Travels(), (Lines{"party map " + std::to_string(kMap) + " -2 1 0 1"}));
}

TEST_F(UiCtlDistrictTest, OpeningOnStaleCountsClosesAsksAndReopensWithTheAnswer) {
    EnterGame(kMap, MISSION_MAP_OUTPOST);
    ASSERT_NE(Chooser(), 0u);
    // Gives the chooser a known place, since ClickOn aims real pointer events at the middle of the
    // list.
    FrameSetRect(Chooser(), Coord2f{300, 300}, Coord2f{200, 30});
    Tick();
    ClickOn(List());
    // No counts exist yet, so the click ends with the list closed and locked and one request sent.
    EXPECT_FALSE(CtlDropListIsOpen(List()));
    EXPECT_EQ(s_requests, (Lines{"counts " + std::to_string(kMap) + " 0"}));
    EXPECT_FALSE(FrameIsEnabled(List()));
    // Another map's answer leaves it waiting; its own opens it with the districts.
    Answer(kMap + 1, 0, 2);
    EXPECT_FALSE(FrameIsEnabled(List()));
    Answer(kMap, 0, 2);
    EXPECT_TRUE(FrameIsEnabled(List()));
    EXPECT_TRUE(CtlDropListIsOpen(List()));
    EXPECT_EQ(Entries(List()), (Lines{"any 0/0", "#1 0/0", "#2 0/0", "any -2/0", "more"}));
    // Fresh counts open the list at once, without asking.
    ClickOn(List());
    ClickOn(List());
    EXPECT_TRUE(CtlDropListIsOpen(List()));
    EXPECT_EQ(s_requests.size(), 1u);
}

TEST(UiCtlDistrictEntryTest, EntryWordsPackSignedTerritoriesAndLanguagesAnd12BitInstances) {
    // From the top the word holds eight bits of territory, eight of language, the kind, and twelve
    // bits of instance: 0x07, 0x12 (18), 2 and 0x000.
    EXPECT_EQ(UiCtlDistrictEntryPack(7, 18, DISTRICT_ENTRY_MORE, 0), 0x7122000u);
    EXPECT_EQ(UiCtlDistrictEntryPack(-2, 3, DISTRICT_ENTRY_INSTANCE, 4095), 0xfe033fffu);
    int32_t t = 0, l = 0;
    uint32_t kind = 0, n = 0;
    // The top byte 0xfe must come back as -2, so unpacking has to extend the sign.
    UiCtlDistrictEntryUnpack(0xfe033fffu, &t, &l, &kind, &n);
    EXPECT_EQ(t, -2);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(kind, DISTRICT_ENTRY_INSTANCE);
    EXPECT_EQ(n, 4095u);
    // The dialog's region and language give the territory.
    const struct {
        uint32_t region;
        int32_t language, territory;
    } cases[] = {{0, 0, 0}, {1, 7, 6}, {2, 7, 5}, {3, 1, 1}, {3, 6, 3}, {3, 8, 4}, {3, 2, 7}, {4, 3, 2},
                 {5, 0, -2}, {6, 0, 7}, {0, 18, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(UiCtlDistrictTerritoryOf(c.region, c.language), c.territory) << c.region << " " << c.language;
}

}  // namespace

}  // namespace UiCtlDistrictTest_cpp
