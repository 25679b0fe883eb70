// The roster page: categories by rank with their count lines, the officer view's invited
// and guest categories with their information lines and editors, members moving between
// categories, the order within a category; and each member's status line, menu (exactly
// what the player's rank allows), confirmation and the transaction it sends.
#include "GuildTest.h"
#include "../../GmViewLoopEmpty.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include <tuple>
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlStd.h"
#include "Ui/Game/GmPerson.h"
#include "Ui/Game/Guild/GuildMember.h"
#include "Ui/Game/Guild/GuildRoster.h"

namespace GuildRosterTest_cpp {

namespace {

class GuildRosterTest : public GuildTest {
protected:
    GuildRosterTest() { m_withContent = true; }
    // The guild with the player in it at rank, the members given, the window open.
    void Start(uint32_t rank, uint32_t level = 20) {
        JoinGuild(rank, level);
        ServeMember(m_characterName, rank, 1);
    }
    void Show() {
        ServeRosterComplete();
        Open();
        Tick();
        ServeTexts();
        Tick();
    }
    std::string Info(uint32_t rank) const {
        const FrameId category = Category(rank);
        return category ? MarkupOf(FrameGetChild(category, GUILD_CATEGORY_CHILD_INFO)) : "";
    }
    bool HasEditor(uint32_t rank) const {
        const FrameId category = Category(rank);
        return category && FrameGetChild(category, GUILD_CATEGORY_CHILD_EDITOR);
    }
    // The menu of an entry opened: each entry as "id" (a disabled one "(id)"), a separator
    // as "|", and the entries' coded texts.
    std::vector<std::string> Menu(FrameId entry, std::vector<std::string>* texts = nullptr) {
        std::vector<std::string> rows;
        const FrameId menu = FrameGetChild(entry, GUILD_MEMBER_CHILD_MENU);
        if (!menu || !FrameIsEnabled(menu))
            return {"disabled"};
        FrameId button = 0;
        FrameSendMsg(menu, UI_DROP_MENU_MSG_GET_BUTTON, nullptr, &button);
        CtlSendMsgNone(button, CTL_BTN_MSG_CLICK);
        const FrameId list = FrameGetChild(menu, UI_DROP_MENU_CHILD_LIST);
        for (FrameId row = list ? FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0) : 0; row;
             row = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, row)) {
            if (FrameHasClass(row, UiCtlSeparatorProc)) {
                rows.push_back("|");
                continue;
            }
            const std::string id = std::to_string(FrameGetUserData(row));
            rows.push_back(FrameIsEnabled(row) ? id : "(" + id + ")");
            if (texts)
                texts->push_back(TextOf(FrameGetChild(row, 1)));
        }
        CtlSendMsgNone(button, CTL_BTN_MSG_CLICK);
        return rows;
    }
};

}  // namespace

// ---- Categories ------------------------------------------------------------------------

TEST_F(GuildRosterTest, CategoriesComeAndGoWithTheirMembersInRankOrder) {
    Start(5);
    ServeMember(u"Ada", 3, 1);
    ServeMember(u"Bo", 3, 0);
    ServeMember(u"Cy", 4, 0);
    Show();
    // The leader's view: leader, officers, members, then the invited and guest categories.
    EXPECT_EQ(Categories(), (std::vector<uint32_t>{5, 4, 3, 1, 2}));
    EXPECT_EQ(Entries(3), (std::vector<std::string>{"Ada", "Bo"}));
    // Ada promoted: she moves to the officers; Bo leaves the guild: the members category goes.
    ServeChange(u"Ada", 4, 1);
    EXPECT_EQ(Entries(4), (std::vector<std::string>{"Ada", "Cy"}));
    EXPECT_EQ(Entries(3), (std::vector<std::string>{"Bo"}));
    Serve("words 295" + TextWords(u"Bo", 10));
    EXPECT_EQ(Category(3), 0u);
    EXPECT_EQ(Categories(), (std::vector<uint32_t>{5, 4, 1, 2}));
}

TEST_F(GuildRosterTest, TheMemberListStandsOnThePanelBackground) {
    Start(3);
    Show();
    const FrameId view = FrameGetChild(FrameGetChild(Roster(), GUILD_ROSTER_CHILD_MEMBERS), GUILD_MEMBER_LIST_CHILD_VIEW);
    EXPECT_TRUE(FrameHasClass(view, UiCtlPanelProc));
    // The panel's border is kept clear of the categories.
    float insets[4] = {};
    FrameGetInsets(view, insets);
    EXPECT_EQ(std::vector<float>(insets, insets + 4), (std::vector<float>{6, 4, 6, 4}));
}

TEST_F(GuildRosterTest, HeadersCountTheOnlineMembersAndTheInvitedButNotTheLeader) {
    LoadForms();
    UiTestTextUseStringFiles();
    Start(5);
    ServeMember(u"Ada", 3, 1);
    ServeMember(u"Bo", 3, 0);
    ServeMember(u"Cy", 4, 0);
    ServeMember(u"Ivo", 1, 0);
    Show();
    const struct {
        uint32_t rank;
        std::u16string name;
    } cases[] = {
        {5, u"Leader"},
        {4, u"Officers (0 of 1 online)"},
        {3, u"Members (1 of 2 online)"},
        {1, u"Invited (1)"},
        {2, u"Guests"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HeaderName(Category(c.rank)), c.name) << c.rank;
    // Bo comes online; then Ada moves up to the officers.
    ServeChange(u"Bo", 3, 1);
    EXPECT_EQ(HeaderName(Category(3)), u"Members (2 of 2 online)");
    ServeChange(u"Ada", 4, 1);
    EXPECT_EQ(HeaderName(Category(4)), u"Officers (1 of 2 online)");
    EXPECT_EQ(HeaderName(Category(3)), u"Members (1 of 1 online)");
}

TEST_F(GuildRosterTest, OfficerViewKeepsTheInvitationCategoriesOnlyWhileTheyAreNeeded) {
    Start(4);
    ServeMember(u"Gia", 2, 0);  // a guest
    Show();
    EXPECT_EQ(Categories(), (std::vector<uint32_t>{4, 1, 2}));
    EXPECT_EQ(Info(1), "[516]");
    EXPECT_TRUE(HasEditor(1));
    // Demoted to member: the empty invited category goes, the guest one stays while Gia does.
    Serve("words 284 3");
    EXPECT_EQ(Categories(), (std::vector<uint32_t>{4, 2}));
    EXPECT_EQ(Info(2), "[36694]");
    EXPECT_FALSE(HasEditor(2));
    Serve("words 295" + TextWords(u"Gia", 10));
    EXPECT_EQ(Categories(), (std::vector<uint32_t>{4}));
}

TEST_F(GuildRosterTest, GuestInvitationsWaitForTheGuildHallLevel) {
    Start(4, 39);
    Show();
    EXPECT_EQ(Info(2), "[36695]");
    EXPECT_FALSE(HasEditor(2));
    Serve("words 293 3 40");
    EXPECT_EQ(Info(2), "[515]");
    EXPECT_TRUE(HasEditor(2));
}

TEST_F(GuildRosterTest, OnlineFirstThenTheShortestKnownOfflineTimeThenByName) {
    Start(5);
    ServeMember(u"Zed", 3, 1);
    ServeMember(u"Abe", 3, 0);          // offline, time unknown: last
    ServeMember(u"Days", 3, 0, 3 * 1440);
    ServeMember(u"Hours", 3, 0, 26 * 60);  // one day: before three days
    ServeMember(u"Hour", 3, 0, 60);
    ServeMember(u"Mins", 3, 0, 59);      // minutes before hours
    ServeMember(u"Amy", 3, 2);
    Show();
    EXPECT_EQ(Entries(3), (std::vector<std::string>{"Amy", "Zed", "Mins", "Hour", "Hours", "Days", "Abe"}));
}

// ---- Members ---------------------------------------------------------------------------

TEST_F(GuildRosterTest, TheMenuOffersExactlyWhatTheRanksAllow) {
    const struct {
        const char* name;
        uint32_t playerRank, memberRank, status;
        std::vector<std::string> menu;
    } cases[] = {
        {"officer on the offline leader", 4, 5, 0, {"disabled"}},
        {"officer on the online leader", 4, 5, 1, {"19"}},
        {"officer on an offline officer", 4, 4, 0, {"disabled"}},
        {"officer on an online officer", 4, 4, 1, {"19"}},
        {"leader on an offline officer", 5, 4, 0, {"13", "2", "1"}},
        {"leader on an online officer", 5, 4, 1, {"19", "|", "13", "2", "1"}},
        {"leader on a member", 5, 3, 0, {"16", "13", "2"}},
        {"officer on a member", 4, 3, 0, {"16", "13"}},
        {"officer on a guest", 4, 2, 0, {"11"}},
        {"member on an online member", 3, 3, 1, {"19"}},
        {"member on an offline member", 3, 3, 0, {"disabled"}},
        {"officer on an invited character", 4, 1, 0, {"18"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuildCliClear();
        Start(c.playerRank);
        ServeMember(u"Other", c.memberRank, c.status);
        Show();
        EXPECT_EQ(Menu(Entry(c.memberRank, u"Other")), c.menu);
        Close();
    }
}

TEST_F(GuildRosterTest, ThePlayerOnHimselfLeavesOrDisbandsOnlyWhenAlone) {
    const struct {
        const char* name;
        uint32_t rank;
        bool withMember;
        std::vector<std::string> menu, texts;
    } cases[] = {
        {"member", 3, false, {"15"}, {"[564]"}},
        {"leader alone", 5, false, {"3"}, {"[567]"}},
        {"leader with a member", 5, true, {"(3)"}, {"[641|Gu]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuildCliClear();
        Start(c.rank);
        if (c.withMember)
            ServeMember(u"Other", 3, 0);
        Show();
        std::vector<std::string> texts;
        EXPECT_EQ(Menu(Entry(c.rank, m_characterName), &texts), c.menu);
        EXPECT_EQ(texts, c.texts);
        Close();
    }
}

TEST_F(GuildRosterTest, AKickIsConfirmedThenSentAndNotSentWhenDeclined) {
    Start(5);
    ServeMember(u"Tam", 3, 0, 0, u"Tammy");
    Show();
    const FrameId entry = Entry(3, u"Tammy");
    ASSERT_NE(entry, 0u);
    Sent();
    for (bool confirm : {false, true}) {
        FrameNotifyParent(FrameGetChild(entry, GUILD_MEMBER_CHILD_MENU), UI_DROP_MENU_NOTIFY_CHOSEN,
                          reinterpret_cast<void*>(uintptr_t{13}), nullptr);
        const FrameId box = FrameGetChild(entry, GUILD_MEMBER_CHILD_CONFIRM);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(MarkupOf(CtlViewGetPage(FrameGetChild(box, DLG_MSG_CHILD_BODY))), "[613|Tammy]");
        EXPECT_EQ(Sent().size(), 0u);
        FrameNotifyParent(box, confirm ? DLG_MSG_NOTIFY_YES : DLG_MSG_NOTIFY_NO, nullptr, nullptr);
    }
    const std::vector<std::vector<uint32_t>> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 186u);
    EXPECT_EQ(sent[0][1], 1u);           // the transaction id
    EXPECT_EQ(sent[0][2], 0x00610054u);  // "Ta": the name the server knows, not the character's
}

TEST_F(GuildRosterTest, AnOfflineMemberShowsTheTimeSinceLastSeenInItsLargestUnit) {
    Start(5);
    ServeMember(u"Tam", 3, 0, 1);  // one minute offline at receipt
    ServeMember(u"Una", 3, 0);     // offline, no time known
    Show();
    const FrameId status = FrameGetChild(Entry(3, u"Tam"), GUILD_MEMBER_CHILD_STATUS);
    const auto elapsed = [](uint32_t unit, uint32_t count) {
        return UiTestCoded(ConstTimeFormatElapsedDesc(unit, count));
    };
    EXPECT_EQ(TextOf(status), elapsed(TIME_UNIT_MINUTES, 1));
    EXPECT_EQ(TextOf(FrameGetChild(Entry(3, u"Una"), GUILD_MEMBER_CHILD_STATUS)), "[493]");
    const FrameId members = FrameGetChild(Roster(), GUILD_ROSTER_CHILD_MEMBERS);
    for (const auto& [seconds, unit, count] : {std::tuple{30u, TIME_UNIT_MINUTES, 1u}, {89u, TIME_UNIT_MINUTES, 2u},
                                                {3600u, TIME_UNIT_HOURS, 1u}}) {
        s_guildNowMs = kGuildStartMs + seconds * 1000;
        CtlSendMsgNone(members, GUILD_MEMBER_LIST_MSG_TICK);
        EXPECT_EQ(TextOf(status), elapsed(unit, count)) << seconds;
    }
    // Online again: the status text in the online colour.
    ServeChange(u"Tam", 3, 1);
    EXPECT_EQ(TextOf(status), "[494]");
    EXPECT_EQ(CtlSendMsgGet(status, CTL_TEXT_MSG_GET_COLOR), 0xFFFFEAB8u);
}

TEST_F(GuildRosterTest, AMemberComingOnlineOrGoingOfflineIsNotedForThePresenceNoticesButNotTheOwnCharacter) {
    Start(2);
    ServeMember(u"Ann", 2, 0, 5, u"Annie");
    ServeMember(u"Bob", 2, 1);
    GmPersonReset();
    ServeChange(u"Ann", 2, 1);                 // came online
    ServeChange(u"Bob", 2, 0, 1);              // went offline
    ServeChange(m_characterName, 2, 0, 1);     // the player's own character: no news
    ServeChange(u"Ann", 2, 1);                 // still online: nothing new
    ASSERT_EQ(GmPersonCount(), 2u);
    GmPersonRecord online{}, offline{};
    ASSERT_TRUE(GmPersonGet(0, &online));
    ASSERT_TRUE(GmPersonGet(1, &offline));
    EXPECT_EQ(online.type, uint32_t{NOTIFICATION_TYPE_ONLINE});
    EXPECT_EQ(online.characterName, u"Annie");
    EXPECT_EQ(online.guildMemberName, u"Ann");
    EXPECT_EQ(online.friendName, u"");
    EXPECT_EQ(offline.type, uint32_t{NOTIFICATION_TYPE_OFFLINE});
    EXPECT_EQ(offline.characterName, u"Bob");
    EXPECT_EQ(offline.guildMemberName, u"Bob");
    // The view counts them down at each render start, not at the updates between: two
    // seconds of rendered frames later they are gone.
    for (int i = 0; i < 22; ++i)
        Tick(100);
    EXPECT_EQ(GmPersonCount(), 2u);
    static GmViewLoopOps loop;
    loop = GmViewLoopEmptyWorldOps();
    loop.frameServices = [](float) {};  // the test's game connection keeps no message queue
    GmViewLoopSetOps(&loop);
    for (int i = 0; i < 22; ++i) {
        uint32_t result = 0;
        FrameRenderStartMsg start{0.1f, 0.1f, &result};
        FrMsgBroadcast(FRAME_MSG_RENDER_START, &start, nullptr);
    }
    GmViewLoopSetOps(nullptr);
    EXPECT_EQ(GmPersonCount(), 0u);
}

}  // namespace GuildRosterTest_cpp
