// The party search window: its lists and tabs, the action buttons for the selected entry,
// the requests it sends, the party list's categories and filter, the rows, and the heroes
// and henchmen pages.
#include "PtSearchTest.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Chat/CtApi.h"
#include "Mission/Chat/CtFilter.h"
#include "Mission/Party/PyCliApi.h"
#include "Net/Cli/GcApi.h"
#include "Pref/PrApi.h"
#include "Pref/PrConst.h"
#include "Pref/PrData.h"
#include "Support/FilesIdle.h"
#include "Support/TempFolder.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Party/PtSearch.h"
#include "Ui/Game/Party/PtUtil.h"

namespace PtSearchTest_cpp {

namespace {

// The account data the account server keeps between two runs of the program.
std::vector<uint8_t> s_accountData;
// The chat filter's level and the word list the archive ships, for the filtered rows.
uint32_t s_chatFilterLevel = 0;
std::u16string s_shippedWords;
CtOps s_filterCtOps{};

// A text control's text as shown, once its texts have had time to decode.
std::u16string Shown(FrameId text) {
    for (int i = 0; i < 4; ++i) {
        WaitFilesIdle(1);
        TextUpdate(300);
        FrameUpdateLayout(text);
    }
    TArray<char16_t> decoded;
    FrameSendMsg(text, CTL_TEXTML_MSG_GET_DECODED_TEXT, nullptr, &decoded);
    return decoded.Count() ? std::u16string(decoded.Ptr()) : u"";
}

// Two agents the henchmen and the hero are, as the character client makes them.
std::string Agent(uint32_t agent) {
    return "msg 32 " + std::to_string(agent) +
           " 0x20000001 1 1 1.0 1.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0";
}

std::vector<uint32_t> Words(const std::u16string& text, uint32_t words) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t lo = 2 * i < text.size() ? text[2 * i] : 0;
        const uint32_t hi = 2 * i + 1 < text.size() ? text[2 * i + 1] : 0;
        out.push_back(lo | hi << 16);
    }
    return out;
}

uintptr_t IsOpen() {
    uintptr_t open = 0;
    FrameBroadcast(UI_MSG_PARTY_SEARCH_IS_OPEN, nullptr, &open);
    return open;
}

}  // namespace

// ---- The window ------------------------------------------------------------------------------

TEST_F(PtSearchTest, WithoutThePartySearchOnTheMapThePartiesTabIsOffAndTheWindowOpensOnTheNextList) {
    struct Case {
        const char* name;
        uint32_t word, value;
        bool search;
    };
    for (const Case& c : {Case{"map kind 4", 3, 4, false}, Case{"parties of one", 7, 1, false},
                          Case{"word 9 set", 9, 1, false}, Case{"an outpost with the search", 9, 0, true}}) {
        SCOPED_TRACE(c.name);
        SetMap(kMap, 1);
        SetMapWord(kMap, 7, kMaxParty);
        SetMapWord(kMap, c.word, c.value);
        GmContextGet()->partySearchTab = 0;
        // One hero in the pool: the heroes tab is on, the henchmen tab off.
        Enter("words 114 3 10 4 1");
        ASSERT_TRUE(Open());
        EXPECT_EQ(IsOpen(), 1u);
        EXPECT_EQ(PageEnabled(PT_SEARCH_LIST_PARTIES), c.search);
        EXPECT_TRUE(PageEnabled(PT_SEARCH_LIST_HEROES));
        EXPECT_FALSE(PageEnabled(PT_SEARCH_LIST_HENCHMEN));
        const uint32_t shown = c.search ? PT_SEARCH_LIST_PARTIES : PT_SEARCH_LIST_HEROES;
        EXPECT_EQ(ShownPage(), shown);
        EXPECT_EQ(GmContextGet()->partySearchTab, shown);
        EXPECT_EQ(FrameIsShown(Child(PT_SEARCH_CHILD_LIST_MINE)), c.search);
        EXPECT_EQ(FrameIsShown(Child(PT_SEARCH_CHILD_DESCRIPTION)), c.search);
        Close();
        EXPECT_FALSE(Window());
        EXPECT_EQ(IsOpen(), 0u);
        FrameDestroy(m_game);
        m_game = 0;
        PartyCliReset();
    }
}

TEST_F(PtSearchTest, TheActionButtonsFollowTheSelectedPartyItsSizeDistrictAndRequests) {
    // The own listing 13; 14 asked to join the own party, the own party asked to join 15.
    Enter();
    for (const Listing& l : {Listing{.id = 10, .size = 6}, Listing{.id = 11, .size = 7},
                             Listing{.id = 12, .district = 2}, Listing{.id = 13}, Listing{.id = 14, .size = 7},
                             Listing{.id = 15}, Listing{.id = 16, .size = 2}})
        ServeListing(l);
    Serve("words 477 13;words 474 14 13;words 474 13 15;words 474 16 13");
    ASSERT_TRUE(Open());
    struct Case {
        uint32_t id;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {10, {"ask:enabled", "whisper:enabled", "vote:enabled"}},     // fills the party exactly
        {11, {"ask:disabled", "whisper:enabled", "vote:enabled"}},    // one too many
        {12, {"ask:enabled", "whisper:enabled", "vote:disabled"}},    // another district instance
        {13, {"whisper:disabled"}},                                   // the own listing
        {14, {"accept:disabled", "decline:enabled", "whisper:enabled", "vote:enabled"}},
        {16, {"accept:enabled", "decline:enabled", "whisper:enabled", "vote:enabled"}},
        {15, {"withdraw:enabled", "whisper:enabled", "vote:enabled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SelectRow(c.id);
        EXPECT_EQ(Buttons(), c.buttons);
    }
    // The request answered: the buttons follow at once.
    SelectRow(16);
    Serve("words 475 16 13");
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"ask:enabled", "whisper:enabled", "vote:enabled"}));
}

TEST_F(PtSearchTest, AMemberWhoDoesNotLeadMayOnlyWhisperOrVote) {
    Enter("", false);
    ServeListing({.id = 10});
    ASSERT_TRUE(Open());
    SelectRow(10);
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"whisper:enabled", "vote:enabled"}));
    EXPECT_FALSE(FrameIsShown(Child(PT_SEARCH_CHILD_LIST_MINE)));
    EXPECT_FALSE(FrameIsShown(Child(PT_SEARCH_CHILD_DESCRIPTION)));
}

TEST_F(PtSearchTest, AskingWithoutAnOwnListingListsThePartyAndAsksInOneMessage) {
    Enter();
    ServeListing({.id = 10});
    ServeListing({.id = 14});
    ASSERT_TRUE(Open());
    const FrameId description = Child(PT_SEARCH_CHILD_DESCRIPTION);
    const std::u16string text = u"Trolls at dawn";
    FrameSendMsg(FrameGetChild(description, PT_SEARCH_DESCRIPTION_CHILD_EDIT), CTL_EDIT_MSG_SET_TEXT,
                 const_cast<char16_t*>(text.c_str()), nullptr);
    // The fourth category of the display order is category 4.
    CtlSendMsgArg(FrameGetChild(description, PT_SEARCH_DESCRIPTION_CHILD_CATEGORY), CTL_DROPLIST_MSG_SET_SELECTION, 3);
    Sent();
    SelectRow(10);
    Click(Child(PT_SEARCH_CHILD_ASK));
    std::vector<uint32_t> publish{170, 4};
    for (uint32_t word : Words(text, 16))
        publish.push_back(word);
    publish.push_back(10);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{publish}));

    // Unchecking the list-my-party box withdraws even without an own listing.
    FrameSendMsg(Child(PT_SEARCH_CHILD_LIST_MINE), CTL_BTN_MSG_SET_CHECKED, PtWord(1), nullptr);
    Click(Child(PT_SEARCH_CHILD_LIST_MINE));
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{171}));

    // Accepting and declining name existing listings only.
    Serve("words 477 10;words 474 14 10");
    SelectRow(14);
    Click(Child(PT_SEARCH_CHILD_ACCEPT));
    Click(Child(PT_SEARCH_CHILD_DECLINE));
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{172, 14}, {173, 14}}));
    Serve("words 478 14");
    EXPECT_TRUE(Buttons().empty());
    Click(Child(PT_SEARCH_CHILD_ACCEPT));
    Click(Child(PT_SEARCH_CHILD_DECLINE));
    EXPECT_TRUE(SentIds().empty());
}

// ---- The party list --------------------------------------------------------------------------

TEST_F(PtSearchTest, InRegionTwoForeignPartiesHideUnlessAskedForOrAskingToJoin) {
    GcApiSetDistrictRegion(2);
    Enter();
    // Category 3: two foreign parties; category 2: one of each.
    ServeListing({.id = 20, .category = 3, .language = 2, .sortValue = 9});
    ServeListing({.id = 22, .category = 3, .language = 3, .sortValue = 1});
    ServeListing({.id = 21, .category = 2});
    ServeListing({.id = 23, .category = 2, .language = 2});
    ServeListing({.id = 30, .category = 1});
    Serve("words 477 30");
    ASSERT_TRUE(Open());
    EXPECT_TRUE(FrameIsShown(Child(PT_SEARCH_CHILD_FILTER)));
    EXPECT_FALSE(CategoryShown(3));
    EXPECT_TRUE(CategoryShown(2));
    EXPECT_EQ(Counts(2), "1 of 2");
    EXPECT_EQ(Rows(2, true), (std::vector<uint32_t>{21}));

    // Asked to join by party 20: its row comes first and shows through the filter.
    Serve("words 474 20 30");
    EXPECT_TRUE(CategoryShown(3));
    EXPECT_EQ(Rows(3), (std::vector<uint32_t>{20, 22}));
    EXPECT_EQ(Rows(3, true), (std::vector<uint32_t>{20}));
    EXPECT_EQ(Counts(3), "1 of 2");

    // All languages asked for: every row shows, the counts are whole.
    Click(Child(PT_SEARCH_CHILD_FILTER));
    EXPECT_EQ(PrefGetFlag(43), 1u);
    EXPECT_EQ(Rows(3, true), (std::vector<uint32_t>{20, 22}));
    EXPECT_EQ(Counts(3), "2 of 2");
    EXPECT_EQ(Counts(2), "2 of 2");

    // The request withdrawn and the filter on again: the category goes.
    Serve("words 475 20 30");
    Click(Child(PT_SEARCH_CHILD_FILTER));
    EXPECT_EQ(PrefGetFlag(43), 0u);
    EXPECT_FALSE(CategoryShown(3));
    EXPECT_EQ(Rows(3), (std::vector<uint32_t>{22, 20}));
}

TEST_F(PtSearchTest, TheFirstRowOfTheLowestCategoryIsSelectedAndCollapsingIsRemembered) {
    Enter();
    ServeListing({.id = 40, .category = 3});
    ServeListing({.id = 41, .category = 1, .sortValue = 5});
    ServeListing({.id = 42, .category = 1, .sortValue = 2});
    ASSERT_TRUE(Open());
    // Category 1 comes before category 3 by code, though 3 is shown after it.
    uintptr_t selected = 0;
    FrameSendMsg(PageFrame(PT_SEARCH_LIST_PARTIES), PT_SEARCH_PAGE_MSG_GET_SELECTION, nullptr, &selected);
    EXPECT_EQ(selected, 42u);
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"ask:enabled", "whisper:enabled", "vote:enabled"}));

    // Collapsing category 3 sets its preference; it stays collapsed when the window reopens.
    FrameNotifyParent(FrameGetChild(Category(3), PT_SEARCH_CATEGORY_CHILD_HEADER), UI_GROUP_HEADER_NOTIFY_TOGGLED,
                      nullptr, nullptr);
    EXPECT_EQ(PrefGetFlag(PtSearchCategoryPref(3)), 1u);
    EXPECT_EQ(PrefGetFlag(PtSearchCategoryPref(1)), 0u);
    Close();
    ASSERT_TRUE(Open());
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Category(3), PT_SEARCH_CATEGORY_CHILD_ENTRIES)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Category(1), PT_SEARCH_CATEGORY_CHILD_ENTRIES)));
}

TEST_F(PtSearchTest, ACollapsedCategoryStaysCollapsedAfterARestartThroughTheAccountsSavedData) {
    Enter();
    ServeListing({.id = 40, .category = 3});
    ServeListing({.id = 41, .category = 1});
    ASSERT_TRUE(Open());
    FrameNotifyParent(FrameGetChild(Category(3), PT_SEARCH_CATEGORY_CHILD_HEADER), UI_GROUP_HEADER_NOTIFY_TOGGLED,
                      nullptr, nullptr);
    Close();
    // The account's preferences go to the account server; the program ends and starts
    // again with the defaults until the server hands them back at sign-in.
    const PrefOwnerOps* owner = PrefGetOwnerOps();
    PrefOwnerOps keeping = *owner;
    keeping.setAuthData = [](uint32_t bytes, const void* data) {
        s_accountData.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
        return true;
    };
    PrefSetOwnerOps(&keeping);
    s_accountData.clear();
    PrefDataSave(PREF_LOCATION_ACCT);
    PrefSetOwnerOps(owner);
    ASSERT_FALSE(s_accountData.empty());
    PrefShutdown();
    PrefInitialize();
    EXPECT_EQ(PrefGetFlag(PtSearchCategoryPref(3)), 0u);
    PrefSetAccountData(static_cast<uint32_t>(s_accountData.size()), s_accountData.data());
    ASSERT_TRUE(Open());
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Category(3), PT_SEARCH_CATEGORY_CHILD_ENTRIES)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(Category(1), PT_SEARCH_CATEGORY_CHILD_ENTRIES)));
}

TEST_F(PtSearchTest, ChangingTheChatFilterLevelFiltersEveryShownDescriptionAgain) {
    LoadForms();
    UiTestTextUseStringFiles();
    // The archive's word list censors "drat" from level 1 on.
    CTempFolder folder;
    {
        std::ofstream out(folder.SysSub("archive10.ini"), std::ios::binary);
        for (char16_t unit : std::u16string(u"\uFEFF[ChatFilter]\r\ndrat=Censor\r\n")) {
            out.put(static_cast<char>(unit & 0xFF));
            out.put(static_cast<char>(unit >> 8));
        }
    }
    s_shippedWords = folder.Sub(u"archive10.ini");
    s_filterCtOps = *CtGetOps();
    s_filterCtOps.filterArchiveReady = [] { return true; };
    s_filterCtOps.filterArchivePath = [](char16_t* out, uint32_t chars) {
        std::u16string path = s_shippedWords.substr(0, chars - 1);
        std::copy(path.c_str(), path.c_str() + path.size() + 1, out);
    };
    CtSetOps(&s_filterCtOps);
    CtFilterReset();
    s_chatFilterLevel = 0;
    m_ops.prefChatFilterLevel = [] { return s_chatFilterLevel; };

    Enter();
    ServeListing({.id = 70, .description = u"oh drat"});
    ServeListing({.id = 71, .category = 3, .description = u"drat it"});
    ASSERT_TRUE(Open());
    // The description as decoded: the player's text quoted whole, filtered at the level.
    const auto description = [this](uint32_t id) { return Shown(FrameGetChild(Row(id), PT_SEARCH_PARTY_CHILD_DESCRIPTION)); };
    EXPECT_EQ(description(70), u"<quote=7>oh drat");
    EXPECT_EQ(description(71), u"<quote=7>drat it");
    s_chatFilterLevel = 1;
    FrameBroadcast(UI_MSG_CHAT_FILTER_LEVEL_CHANGED, nullptr, nullptr);
    EXPECT_EQ(description(70), u"<quote=7>oh ----");
    EXPECT_EQ(description(71), u"<quote=7>---- it");
    s_chatFilterLevel = 0;
    FrameBroadcast(UI_MSG_CHAT_FILTER_LEVEL_CHANGED, nullptr, nullptr);
    EXPECT_EQ(description(70), u"<quote=7>oh drat");
}

TEST_F(PtSearchTest, TheOwnListingMovesWithItsCategoryAndMessagesForUnknownListingsAreIgnored) {
    Enter();
    ServeListing({.id = 50, .category = 1});
    ServeListing({.id = 51, .category = 2});
    Serve("words 477 50");
    ASSERT_TRUE(Open());
    Serve("words 480 50 4 0");
    EXPECT_EQ(Rows(1), (std::vector<uint32_t>{}));
    EXPECT_EQ(Rows(4), (std::vector<uint32_t>{50}));
    EXPECT_FALSE(CategoryShown(1));
    EXPECT_TRUE(CategoryShown(4));
    // Another listing's change of category: the new group does not hold it, so it moves too.
    Serve("words 480 51 0 0");
    EXPECT_EQ(Rows(2), (std::vector<uint32_t>{}));
    EXPECT_EQ(Rows(0), (std::vector<uint32_t>{51}));
    // Requests and changes of listings the client does not hold change nothing.
    Serve("words 474 99 50;words 478 98;words 479 97 1 1");
    EXPECT_EQ(Rows(0), (std::vector<uint32_t>{51}));
    EXPECT_EQ(Rows(4), (std::vector<uint32_t>{50}));
}

// ---- The rows --------------------------------------------------------------------------------

TEST_F(PtSearchTest, RowsShowTheSizeAgainstTheMapsLimitTheOwnListingGreyAndDescriptionsAsTyped) {
    Enter();
    ServeListing({.id = 60, .size = 5});
    ServeListing({.id = 61, .size = 6});
    ServeListing({.id = 62, .size = 7});
    ServeListing({.id = 63, .size = 6, .second = 1});
    ServeListing({.id = 64, .size = 7, .status = 1});
    ServeListing({.id = 65, .size = 8, .status = 1});
    ServeListing({.id = 66, .description = u"<c=@Warning>Hi</c> [1;2]"});
    Serve("words 477 65");
    ASSERT_TRUE(Open());
    struct Case {
        uint32_t id;
        const char* size;
    };
    // The own party counts two: 5 fits, 6 fills the party of 8, 7 is one too many; the own
    // listing always fits.
    for (const Case& c : {Case{60, "[52271|5|8|0]"}, Case{61, "[52272|6|8|0]"}, Case{62, "[52273|7|8|0]"},
                          Case{63, "[57790|6|8|1]"}, Case{65, "[52271|8|8|0]"}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(MarkupOf(FrameGetChild(Row(c.id), PT_SEARCH_PARTY_CHILD_SIZE)), c.size);
    }
    // The first row is selected at opening.
    const auto leaderColor = [this](uint32_t id) { return ColorOf(FrameGetChild(Row(id), PT_SEARCH_PARTY_CHILD_LEADER)); };
    EXPECT_EQ(leaderColor(60), 0xFFFFEAB8u);
    EXPECT_EQ(leaderColor(61), 0xFFF0F0F0u);
    EXPECT_EQ(leaderColor(65), 0xFFA0A0A0u);
    SelectRow(65);
    EXPECT_EQ(leaderColor(65), 0xFFB4B4B4u);
    EXPECT_EQ(leaderColor(60), 0xFFF0F0F0u);

    // Status bit 0 without a description: the looking-for-more text (the own listing's own).
    EXPECT_FALSE(FrameIsShown(FrameGetChild(Row(60), PT_SEARCH_PARTY_CHILD_DESCRIPTION)));
    EXPECT_EQ(MarkupOf(FrameGetChild(Row(64), PT_SEARCH_PARTY_CHILD_DESCRIPTION)), "[64056]");
    EXPECT_EQ(MarkupOf(FrameGetChild(Row(65), PT_SEARCH_PARTY_CHILD_DESCRIPTION)), "[64898]");
    // A description is player text: one quote of exactly its length keeps its mark-up and
    // brackets as characters.
    EXPECT_EQ(MarkupOf(FrameGetChild(Row(66), PT_SEARCH_PARTY_CHILD_DESCRIPTION)), "[8|[57736|<quote=24><c=@Warning>Hi</c> [1;2]]]");
}

TEST_F(PtSearchTest, ARowsColumnsStandSideBySideEachCentredInItsOwnWidth) {
    Enter();
    ServeListing({.id = 60, .size = 5, .description = u"Farming the coast"});
    ASSERT_TRUE(Open());
    Tick();
    const auto rect = [this](int32_t code) {
        FrameRect r{};
        FrameGetOuterRect(FrameGetChild(Row(60), code), &r);
        return r;
    };
    const FrameRect leader = rect(PT_SEARCH_PARTY_CHILD_LEADER), size = rect(PT_SEARCH_PARTY_CHILD_SIZE),
                    district = rect(PT_SEARCH_PARTY_CHILD_DISTRICT),
                    description = rect(PT_SEARCH_PARTY_CHILD_DESCRIPTION);
    // Leader, 2, size in 50, 2, district in 60, 2, the description in the rest.
    struct Column {
        const char* name;
        FrameRect text;
        float left, width;
    };
    for (const Column& c : {Column{"size", size, leader.x1 + 2, 50}, Column{"district", district, leader.x1 + 54, 60}}) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(c.text.x0, c.left);
        EXPECT_LE(c.text.x1, c.left + c.width);
        EXPECT_NEAR((c.text.x0 + c.text.x1) / 2, c.left + c.width / 2, 0.01f);
    }
    EXPECT_FLOAT_EQ(description.x0, leader.x1 + 116);
}

// ---- Heroes and henchmen ---------------------------------------------------------------------

TEST_F(PtSearchTest, AHeroJoiningIsMarkedAndHeroesAddedLaterGoLast) {
    // Hero 3 (profession 4), hero 5 (profession 2).
    Enter("words 114 3 10 4 1;words 114 5 10 2 0");
    GmContextGet()->partySearchTab = PT_SEARCH_LIST_HEROES;
    ASSERT_TRUE(Open());
    EXPECT_EQ(ShownPage(), PT_SEARCH_LIST_HEROES);
    EXPECT_EQ(MemberRows(PT_SEARCH_LIST_HEROES), (std::vector<uint32_t>{5, 3}));
    Serve("words 114 9 10 1 0");
    EXPECT_EQ(MemberRows(PT_SEARCH_LIST_HEROES), (std::vector<uint32_t>{5, 3, 9}));

    SelectMember(PT_SEARCH_LIST_HEROES, 3);
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"addHero:enabled", "remove:disabled"}));
    Sent();
    Click(Child(PT_SEARCH_CHILD_ADD_HERO));
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{30, 3}}));
    const FrameId row = MemberRow(PT_SEARCH_LIST_HEROES, 3);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(row, PT_SEARCH_MEMBER_CHILD_MARKER)));
    // The hero joins: the character client activates it, the party client adds it.
    Serve(Agent(50) + ";words 113 3 50 0 1;words 449 5 77 50 3 0");
    EXPECT_TRUE(FrameIsShown(FrameGetChild(row, PT_SEARCH_MEMBER_CHILD_MARKER)));
    EXPECT_EQ(ColorOf(FrameGetChild(row, PT_SEARCH_MEMBER_CHILD_NAME)), 0xFFB4B4B4u);
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"addHero:disabled", "remove:enabled"}));
}

TEST_F(PtSearchTest, HenchmenFollowTheOwnPartyAndAHenchmanLeavingTakesItsRowAndSelection) {
    Enter(Agent(60) + ";" + Agent(61) + ";words 112 60;words 112 61");
    GmContextGet()->partySearchTab = PT_SEARCH_LIST_HENCHMEN;
    ASSERT_TRUE(Open());
    EXPECT_EQ(ShownPage(), PT_SEARCH_LIST_HENCHMEN);
    EXPECT_EQ(MemberRows(PT_SEARCH_LIST_HENCHMEN), (std::vector<uint32_t>{60, 61}));
    SelectMember(PT_SEARCH_LIST_HENCHMEN, 60);
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"addHenchman:enabled", "remove:disabled"}));
    Sent();
    Click(Child(PT_SEARCH_CHILD_ADD_HENCHMAN));
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{159, 60}}));

    // Another party's henchman changes no mark.
    PartyCliHenchman other{};
    other.agentId = 60;
    UiMsgPartyHenchman added{6, &other};
    FrameBroadcast(UI_MSG_PARTY_HENCHMAN_ADD, &added, nullptr);
    const FrameId row = MemberRow(PT_SEARCH_LIST_HENCHMEN, 60);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(row, PT_SEARCH_MEMBER_CHILD_MARKER)));
    Serve("words 446 5 60");
    EXPECT_TRUE(FrameIsShown(FrameGetChild(row, PT_SEARCH_MEMBER_CHILD_MARKER)));
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"addHenchman:disabled", "remove:enabled"}));
    Click(Child(PT_SEARCH_CHILD_REMOVE));
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{168, 60}}));

    // The henchman leaves the map: its row goes and the selection moves to the next one; the
    // tab stays while one is left and gives way when none is.
    Serve("words 61 60");
    EXPECT_EQ(MemberRows(PT_SEARCH_LIST_HENCHMEN), (std::vector<uint32_t>{61}));
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"addHenchman:enabled", "remove:disabled"}));
    Serve("words 61 61");
    EXPECT_TRUE(MemberRows(PT_SEARCH_LIST_HENCHMEN).empty());
    EXPECT_FALSE(PageEnabled(PT_SEARCH_LIST_HENCHMEN));
    EXPECT_EQ(ShownPage(), PT_SEARCH_LIST_PARTIES);
}

}  // namespace PtSearchTest_cpp
