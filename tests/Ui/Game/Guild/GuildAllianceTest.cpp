// The alliance page: categories by role with their counts, the invited guilds' category with
// its information line and editor for the alliance leader, the actions each selection allows
// (confirmed, sent as transactions, one at a time), hall travel, and the alliance invitations'
// list coming and going with them.
#include "GuildTest.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Guild/GuildAlliance.h"
#include "Ui/Game/Guild/GuildRoster.h"

namespace GuildAllianceTest_cpp {

namespace {

// Plays both sides of the alliance page: each test joins a guild, serves word records as the
// server would, opens the page, then clicks and reads back frames, button states and sent
// messages. Records served while the page is open are expected to show without reopening it.
// Categories are found by role and guilds by index, since both are the child codes of their
// frames. Hall travel leaves as a broadcast, so a probe frame notes it in s_travels, which
// outlives a single test and has to be cleared before use.
std::vector<std::string> s_travels;
// Records the first byte of the broadcast's data, or 0 when it carries none, then passes every
// message on to the base procedure so the probe still behaves as an ordinary frame. The byte is
// not the guild index: guild 7 shows up as "hall 23".
uintptr_t TravelProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_TRAVEL_GUILD_HALL)
        s_travels.push_back("hall " + std::to_string(data ? static_cast<const uint8_t*>(data)[0] : 0));
    return FrameCallBaseProc(hdr, data, result);
}

class GuildAllianceTest : public GuildTest {
protected:
    GuildAllianceTest() { m_withContent = true; }
    // A guild (287) and its alliance entry (277) of a role.
    void ServeAllied(uint32_t guildIndex, const std::u16string& name, uint32_t level, uint32_t role) {
        ServeGuild(guildIndex, name, level);
        Serve("words 277 " + std::to_string(guildIndex) + " " + Key(guildIndex) + " " + std::to_string(role) +
              " 46000");
    }
    void ServeFaction(uint32_t faction) { Serve("words 289 " + std::to_string(kGuild) + " " + std::to_string(faction) + " 7"); }
    FrameId Page() const { return PageFrame(GUILD_PAGE_ALLIANCE); }
    // Gives 0 while the page is not open, so a test can ask for a child without checking the page
    // first.
    FrameId PageChild(int32_t code) const { return Page() ? FrameGetChild(Page(), code) : 0; }
    // The categories are not direct children of the list: they sit on the page inside its view,
    // one level further down.
    FrameId CategoryList() const {
        const FrameId list = PageChild(GUILD_ALLIANCE_CHILD_LIST);
        return list ? CtlViewGetPage(FrameGetChild(list, GUILD_ALLIANCE_LIST_CHILD_VIEW)) : 0;
    }
    // Walks the category frames in sibling order, so comparing the result checks the order on
    // screen as well as which categories exist.
    std::vector<uint32_t> Roles() const {
        std::vector<uint32_t> roles;
        for (FrameId c = FrameGetRelative(CategoryList(), FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(CategoryList(), FRAME_RELATION_CHILD_NEXT, c))
            roles.push_back(static_cast<uint32_t>(FrameGetChildCode(c)));
        return roles;
    }
    FrameId Role(uint32_t role) const { return CtlFrameListGetItemFrameId(CategoryList(), static_cast<int32_t>(role)); }
    // A missing category and an empty one both give an empty vector. Where the difference matters,
    // check Roles() or Role() too.
    std::vector<uint32_t> Guilds(uint32_t role) const {
        std::vector<uint32_t> guilds;
        const FrameId entries = Role(role) ? FrameGetChild(Role(role), GUILD_CATEGORY_CHILD_ENTRIES) : 0;
        for (FrameId e = entries ? FrameGetRelative(entries, FRAME_RELATION_CHILD_FIRST, 0) : 0; e;
             e = FrameGetRelative(entries, FRAME_RELATION_CHILD_NEXT, e))
            guilds.push_back(static_cast<uint32_t>(FrameGetChildCode(e)));
        return guilds;
    }
    // The category has to exist, as its entries list is addressed without a check.
    void Select(uint32_t role, uint32_t guildIndex) {
        CtlSendMsgArg(FrameGetChild(Role(role), GUILD_CATEGORY_CHILD_ENTRIES), CTL_FRAMELIST_MSG_SET_SELECTION, guildIndex);
    }
    // Remove, leave, withdraw and travel.
    std::vector<std::string> Actions() const {
        return {ButtonState(PageChild(GUILD_ALLIANCE_CHILD_REMOVE)), ButtonState(PageChild(GUILD_ALLIANCE_CHILD_LEAVE)),
                ButtonState(PageChild(GUILD_ALLIANCE_CHILD_WITHDRAW)), ButtonState(PageChild(GUILD_ALLIANCE_CHILD_TRAVEL))};
    }
    // Notifies the page directly in the button's name, whatever state the button is in. A click on
    // a disabled button therefore tests that the page itself refuses the action.
    void Click(int32_t code) { FrameNotifyParent(PageChild(code), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr); }
    // The confirmation's text, answered yes.
    std::string Confirm() {
        const FrameId box = PageChild(GUILD_ALLIANCE_CHILD_CONFIRM);
        if (!box)
            return "";
        const std::string text = MarkupOf(CtlViewGetPage(FrameGetChild(box, DLG_MSG_CHILD_BODY)));
        FrameNotifyParent(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
        return text;
    }
};

}  // namespace

TEST_F(GuildAllianceTest, AGuildAloneIsItsOwnAllianceAndItsLeaderMayInviteFromLevelTwentyWithAFaction) {
    const struct {
        const char* name;
        uint32_t rank, level, faction;
        std::vector<uint32_t> roles;
        std::string info;
        bool editor;
    } cases[] = {
        {"leader, level 20, a faction", 5, 20, 1, {3, 1}, "[514]", true},
        {"leader without a faction", 5, 20, GUILD_FACTION_NONE, {3, 1}, "[33162]", false},
        {"leader below level 20", 5, 19, 1, {3, 1}, "[33165]", false},
        {"officer", 4, 20, 1, {3}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's guild and faction, which would otherwise carry over into this
        // one.
        GuildCliClear();
        JoinGuild(c.rank, c.level);
        ServeFaction(c.faction);
        ServeRosterComplete();
        Show(GUILD_PAGE_ALLIANCE);
        ASSERT_NE(Page(), 0u);
        EXPECT_EQ(Roles(), c.roles);
        EXPECT_EQ(Guilds(3), (std::vector<uint32_t>{kGuild}));
        EXPECT_EQ(Guilds(1), (std::vector<uint32_t>{}));
        // An officer gets no invited category, so this is 0 there and the two checks below fall
        // back to an empty text and no editor.
        const FrameId invited = Role(1);
        EXPECT_EQ(invited ? MarkupOf(FrameGetChild(invited, GUILD_CATEGORY_CHILD_INFO)) : "", c.info);
        EXPECT_EQ(invited && FrameGetChild(invited, GUILD_CATEGORY_CHILD_EDITOR), c.editor);
        // The own guild is selected first: a guild alone leaves nothing to do but travel home.
        EXPECT_EQ(Actions(), (std::vector<std::string>{"hidden", c.rank == 5 ? "disabled" : "hidden", "hidden",
                                                       "disabled"}));
        Close();
    }
    // A faction arriving while the page is open brings the editor.
    GuildCliClear();
    JoinGuild(5, 20);
    // No faction is served this time, so the page opens without the editor and the later record
    // alone has to bring it.
    ServeRosterComplete();
    Show(GUILD_PAGE_ALLIANCE);
    EXPECT_EQ(FrameGetChild(Role(1), GUILD_CATEGORY_CHILD_EDITOR), 0u);
    ServeFaction(2);
    EXPECT_NE(FrameGetChild(Role(1), GUILD_CATEGORY_CHILD_EDITOR), 0u);
}

TEST_F(GuildAllianceTest, ACategoryHeaderCountsItsGuildsOnlyFromTwoOn) {
    LoadForms();
    // Header names are compared as real text here, not as the bracketed text ids the other tests
    // expect.
    UiTestTextUseStringFiles();
    JoinGuild(5, 20);
    ServeFaction(1);
    ServeAllied(kGuild, u"Gu", 20, 3);
    ServeAllied(7, u"Bold", 50, 2);
    ServeAllied(9, u"Young", 39, 2);
    ServeAllied(8, u"Asked", 60, 1);
    ServeRosterComplete();
    Show(GUILD_PAGE_ALLIANCE);
    EXPECT_EQ(HeaderName(Role(3)), u"Leading guild");
    EXPECT_EQ(HeaderName(Role(2)), u"Member guilds (2)");
    EXPECT_EQ(HeaderName(Role(1)), u"Invited guilds");
    // The count follows the guilds leaving and joining.
    Serve("words 278 " + Key(9));
    EXPECT_EQ(HeaderName(Role(2)), u"Member guilds");
    ServeAllied(10, u"Late", 41, 1);
    EXPECT_EQ(HeaderName(Role(1)), u"Invited guilds (2)");
}

TEST_F(GuildAllianceTest, AMemberGuildsLeaderMayOnlyLeaveAndOnlyWhileNothingIsPending) {
    JoinGuild(5, 20);
    ServeAllied(7, u"Lead", 50, 3);
    ServeAllied(kGuild, u"Gu", 20, 2);
    ServeAllied(8, u"Other", 45, 2);
    ServeRosterComplete();
    Show(GUILD_PAGE_ALLIANCE);
    EXPECT_EQ(Roles(), (std::vector<uint32_t>{3, 2}));
    EXPECT_EQ(Guilds(2), (std::vector<uint32_t>{kGuild, 8}));  // by name
    // The leading guild is selected first: travel only (not the alliance leader).
    EXPECT_EQ(Actions(), (std::vector<std::string>{"hidden", "hidden", "hidden", "enabled"}));
    Select(2, kGuild);
    EXPECT_EQ(Actions(), (std::vector<std::string>{"hidden", "enabled", "hidden", "disabled"}));
    // Empties the record of sent messages, so that SentIds() below sees only what the click
    // caused.
    Sent();
    Click(GUILD_ALLIANCE_CHILD_LEAVE);
    EXPECT_EQ(Confirm(), "[597]");
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{188}));
    // The request is still unanswered, so leaving is disabled though the same guild is selected.
    EXPECT_EQ(Actions(), (std::vector<std::string>{"hidden", "disabled", "hidden", "disabled"}));
    // Answers transaction 1 with the non-zero code 20, a failure: the error names the leading
    // guild and the leave button is enabled again.
    Serve("words 305 1 20");
    EXPECT_EQ(ErrorText(), "[28240|Lead]");
    EXPECT_EQ(Actions(), (std::vector<std::string>{"hidden", "enabled", "hidden", "disabled"}));
}

TEST_F(GuildAllianceTest, TheAllianceLeaderRemovesMembersWithdrawsInvitationsAndTravelsFromLevelForty) {
    JoinGuild(5, 20);
    ServeFaction(1);
    ServeAllied(kGuild, u"Gu", 20, 3);
    ServeAllied(7, u"Bold", 50, 2);
    ServeAllied(9, u"Young", 39, 2);
    ServeAllied(8, u"Asked", 60, 1);
    ServeRosterComplete();
    Show(GUILD_PAGE_ALLIANCE);
    EXPECT_EQ(Roles(), (std::vector<uint32_t>{3, 2, 1}));
    const FrameId probe = FrameCreate(0, 0, 77, TravelProbe, nullptr, nullptr);
    FrameRegisterBroadcast(probe, UI_MSG_TRAVEL_GUILD_HALL);
    s_travels.clear();
    const struct {
        uint32_t role, guild;
        std::vector<std::string> actions;
    } cases[] = {
        {1, 8, {"hidden", "hidden", "enabled", "disabled"}},  // invited: withdraw, no travel
        {2, 7, {"enabled", "hidden", "hidden", "enabled"}},
        {2, 9, {"enabled", "hidden", "hidden", "disabled"}},  // below level 40
        {3, kGuild, {"hidden", "disabled", "hidden", "disabled"}},  // the leading guild cannot leave
    };
    // Travel is clicked in every case, including the three where its button is disabled, so
    // exactly one recorded hall shows that the page checks the selection itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.guild);
        Select(c.role, c.guild);
        EXPECT_EQ(Actions(), c.actions);
        Click(GUILD_ALLIANCE_CHILD_TRAVEL);
    }
    FrameDestroy(probe);
    EXPECT_EQ(s_travels, (std::vector<std::string>{"hall 23"}));  // only guild 7's hall
    // Withdrawing sends 191 (mode 0, the guild's name); removing sends 185 with the guild index.
    Sent();
    Select(1, 8);
    Click(GUILD_ALLIANCE_CHILD_WITHDRAW);
    EXPECT_EQ(Confirm(), "[1850|Asked]");
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 191u);
    EXPECT_EQ(sent[0][2], 0u);
    // Two UTF-16 units share one word, the first in the low half: 'A' is 0x41 and 's' is 0x73,
    // giving 0x00730041.
    EXPECT_EQ(sent[0][3], 'A' | 's' << 16);
    // Code 0 reports success for transaction 1, and the 278 record then takes the guild out. The
    // answer has to come first to free the page for the removal below.
    Serve("words 305 1 0;words 278 " + Key(8));
    EXPECT_EQ(Guilds(1), (std::vector<uint32_t>{}));  // the leader's invited category stays, empty
    EXPECT_EQ(Roles(), (std::vector<uint32_t>{3, 2, 1}));
    Select(2, 7);
    Click(GUILD_ALLIANCE_CHILD_REMOVE);
    EXPECT_EQ(Confirm(), "[612|Bold]");
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The second word is the transaction number, 2 because the withdrawal used 1; the answer below
    // must quote the same number.
    EXPECT_EQ(sent[0], (std::vector<uint32_t>{185, 2, 7}));
    // The removal of the selected guild clears the selection: nothing is allowed any more.
    Serve("words 305 2 0;words 278 " + Key(7));
    EXPECT_EQ(Guilds(2), (std::vector<uint32_t>{9}));
    // With nothing selected the alliance leader still sees the remove button, but disabled, while
    // leave and withdraw are hidden.
    EXPECT_EQ(Actions(), (std::vector<std::string>{"disabled", "hidden", "hidden", "disabled"}));
}

TEST_F(GuildAllianceTest, TheFirstAllianceInvitationBringsItsListAndTheLastTakesItAway) {
    JoinGuild(5, 20);
    ServeRosterComplete();
    Show(GUILD_PAGE_ALLIANCE);
    EXPECT_EQ(PageChild(GUILD_ALLIANCE_CHILD_INVITES), 0u);
    // The last word is 0 for an alliance invitation; the record for key 4 below ends in 1 instead
    // and is not one.
    const auto invite = [&](uint32_t guild) {
        Serve("words 290 " + Key(guild) + TextWords(u"Far", 16) + TextWords(u"FR", 3) + TextWords(u"Ada", 10) +
              " 0 46000 0");
    };
    invite(5);
    const FrameId list = PageChild(GUILD_ALLIANCE_CHILD_INVITES);
    ASSERT_NE(list, 0u);
    invite(6);
    Serve("words 290 " + Key(4) + TextWords(u"Guest", 16) + TextWords(u"G", 3) + TextWords(u"Bo", 10) + " 0 0 1");
    // Comparing with the first frame id shows that further invitations reuse the list rather than
    // build a new one.
    EXPECT_EQ(PageChild(GUILD_ALLIANCE_CHILD_INVITES), list);
    Serve("words 291 " + Key(5) + " 0");
    EXPECT_EQ(PageChild(GUILD_ALLIANCE_CHILD_INVITES), list);
    Serve("words 291 " + Key(6) + " 0");
    // Key 4 was never withdrawn, yet the list goes: only the invitations of keys 5 and 6 kept it
    // open.
    EXPECT_EQ(PageChild(GUILD_ALLIANCE_CHILD_INVITES), 0u);
}

}  // namespace GuildAllianceTest_cpp
