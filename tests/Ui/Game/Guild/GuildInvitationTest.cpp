// Invitations received and sent: the lists by kind with the buttons each kind and rank
// allows, the guest invitations' time left on the guild client's clock, accepting and
// declining as transactions with their pending marks, and the invitation editor with its
// gold check, confirmation and request.
#include "GuildTest.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Item/Cli/ItCliApi.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Guild/GuildAlliance.h"
#include "Ui/Game/Guild/GuildInvitation.h"
#include "Ui/Game/Guild/GuildInvitationList.h"
#include "Ui/Game/Guild/GuildInviteEdit.h"
#include "Ui/Game/Guild/GuildRoster.h"

namespace GuildInvitationTest_cpp {

namespace {

// Drives the guild window with served server messages and direct frame notifications, then checks
// button states, coded texts and the requests that leave. The fixture serves an invitation, finds
// its list and row in the frame tree, selects the row and presses an answer; Sent then yields the
// requests made since it was last read. That queue and the clock s_guildNowMs carry over between
// steps, so tests empty the first before the action they measure and move the second by hand. The
// vector here collects the travel broadcasts the probe sees.
std::vector<std::string> s_guildInvitationTravels;
// Records the first data byte as text, so a broadcast without data reads as hall 0, and hands the
// message on to the base procedure in either case.
uintptr_t GuildInvitationTravelProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_TRAVEL_GUILD_HALL)
        s_guildInvitationTravels.push_back("hall " + std::to_string(data ? static_cast<const uint8_t*>(data)[0] : 0));
    return FrameCallBaseProc(hdr, data, result);
}

class GuildInvitationTest : public GuildTest {
protected:
    // An invitation (290) from guild index's key, "minutes" old when it arrives, of a kind.
    void ServeInvite(uint32_t guildIndex, uint32_t kind, uint32_t minutes = 0, const std::u16string& guild = u"Far") {
        Serve("words 290 " + Key(guildIndex) + TextWords(guild, 16) + TextWords(u"FR", 3) + TextWords(u"Ada", 10) + " " +
              std::to_string(minutes) + " 46000 " + std::to_string(kind));
    }
    // The list of a kind: the alliance page's, or the invitations page's.
    FrameId List(uint32_t kind) const {
        if (kind == GUILD_INVITE_KIND_ALLIANCE) {
            const FrameId page = PageFrame(GUILD_PAGE_ALLIANCE);
            return page ? FrameGetChild(page, GUILD_ALLIANCE_CHILD_INVITES) : 0;
        }
        // For a player without a guild the lists hang directly under the window's content instead
        // of under the invitations page.
        const FrameId page = GuildCliGetPlayerGuild() ? PageFrame(GUILD_PAGE_INVITATIONS) : Content();
        return page ? FrameGetChild(page, kind == GUILD_INVITE_KIND_GUEST ? GUILD_INVITES_CHILD_GUEST
                                                                          : GUILD_INVITES_CHILD_MEMBER)
                    : 0;
    }
    static FrameId Rows(FrameId list) { return CtlViewGetPage(FrameGetChild(list, GUILD_INVITATION_LIST_CHILD_LIST)); }
    // Walks n siblings on from the first child and gives 0 when the list has fewer than n + 1
    // rows, so Row(list, 0) also tells whether the list is empty.
    static FrameId Row(FrameId list, uint32_t n) {
        FrameId row = FrameGetRelative(Rows(list), FRAME_RELATION_CHILD_FIRST, 0);
        for (; row && n; --n)
            row = FrameGetRelative(Rows(list), FRAME_RELATION_CHILD_NEXT, row);
        return row;
    }
    static void Select(FrameId list, FrameId row) {
        // The list identifies a selection by the row's child code, not by its position or frame
        // id.
        CtlSendMsgArg(Rows(list), CTL_FRAMELIST_MSG_SET_SELECTION, static_cast<uintptr_t>(FrameGetChildCode(row)));
    }
    // Accept and decline.
    static std::vector<std::string> Answers(FrameId list) {
        return {ButtonState(FrameGetChild(list, GUILD_INVITATION_LIST_CHILD_ACCEPT)),
                ButtonState(FrameGetChild(list, GUILD_INVITATION_LIST_CHILD_DECLINE))};
    }
    // Tells the button's parent of a click without mouse input, so the button's state has to be
    // checked separately with Answers.
    static void Click(FrameId button) { FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr); }
    // The carried gold made the amount (the server adds, 319, or takes, 334).
    void Gold(uint32_t gold) {
        if (!ItemCliHasPlayerInventory())
            Serve("words 323 7 0");
        // The messages change the amount instead of setting it, so only the difference is served:
        // from 99 to 100 is 319 with 1, the way back 334 with 1, and an equal amount serves
        // nothing.
        const uint32_t now = ItemCliGetGold();
        if (gold != now)
            Serve((gold > now ? "words 319 7 " + std::to_string(gold - now) : "words 334 7 " + std::to_string(now - gold)));
    }
};

}  // namespace

TEST_F(GuildInvitationTest, AGuestInvitationCountsItsTimeLeftOnTheClientClock) {
    // An invitation lasts 480 minutes, less its age on arrival and the minutes waited. Text 520
    // shows minutes and text 519 hours rounded up: 480 - 400 = 80 gives 2 hours, 480 - 359 = 121
    // gives 3, and 480 - 421 = 59 stays in minutes.
    const struct {
        uint32_t minutesOld, waitMinutes;
        std::string shown;
    } cases[] = {
        {470, 0, "[520|10]"},   // ten minutes
        {400, 0, "[519|2]"},    // eighty minutes make a started second hour
        {360, 0, "[519|2]"},    // exactly two hours
        {359, 0, "[519|3]"},
        {421, 0, "[520|59]"},
        {480, 0, "[520|0]"},    // expired: nothing left until the client removes it
        {600, 0, "[520|0]"},
        {400, 21, "[520|59]"},  // recounted on the timer as the clock runs
        {470, 60, "[520|0]"},
        {0xFFFFFFF0, 0, "[520|0]"},  // an age the sum must not wrap
    };
    ServeRosterComplete();
    Open();
    // The clock is not set back between cases. Each invitation arrives at the current time, so
    // only its own wait counts: 400 old plus 21 waited makes 421 and leaves 59 minutes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutesOld);
        ServeInvite(5, GUILD_INVITE_KIND_GUEST, c.minutesOld);
        const FrameId row = Row(List(GUILD_INVITE_KIND_GUEST), 0);
        ASSERT_NE(row, 0u);
        // The extra second moves the clock even without a wait, and the count must not drop for
        // it: 470 still shows 10 minutes.
        s_guildNowMs += c.waitMinutes * 60000 + 1000;
        FrameTimerMsg timer{GUILD_INVITATION_TIMER, GUILD_INVITATION_TICK_SECONDS};
        FrMsgSend(FrameFromId(row), FRAME_MSG_TIMER, &timer, nullptr);
        EXPECT_EQ(TextOf(FrameGetChild(row, GUILD_INVITATION_CHILD_TIME)), c.shown);
        EXPECT_EQ(TextOf(FrameGetChild(row, GUILD_INVITATION_CHILD_GUILD)), "[510|Far|FR]");
        // Each case uses the same key, so the old invitation has to go before the next one can be
        // found as row 0.
        Serve("words 291 " + Key(5) + " 1");  // withdrawn: the row goes
        EXPECT_EQ(Row(List(GUILD_INVITE_KIND_GUEST), 0), 0u);
    }
}

TEST_F(GuildInvitationTest, EachKindOffersTheAnswersTheRankAndTheMapAllow) {
    const struct {
        const char* name;
        uint32_t kind, rank;  // rank 0: no guild
        uint32_t region;
        std::vector<std::string> answers;  // with a row selected
    } cases[] = {
        {"alliance, guild leader", GUILD_INVITE_KIND_ALLIANCE, 5, 0, {"enabled", "enabled"}},
        {"alliance, officer", GUILD_INVITE_KIND_ALLIANCE, 4, 0, {"hidden", "hidden"}},
        {"guest", GUILD_INVITE_KIND_GUEST, 3, 0, {"enabled", "hidden"}},
        {"guest, no travel in region 1", GUILD_INVITE_KIND_GUEST, 3, 1, {"hidden", "hidden"}},
        {"membership", GUILD_INVITE_KIND_MEMBER, 0, 0, {"enabled", "enabled"}},
    };
    uint32_t map = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LeaveGame();
        GuildCliClear();
        // Each case enters a map number of its own, 21 to 25, whose region is set before the
        // player enters it.
        SetMap(++map, 2, 0, c.region);
        EnterGame(map);
        if (c.rank)
            JoinGuild(c.rank);
        ServeRosterComplete();
        ServeInvite(5, c.kind);
        Show(c.kind == GUILD_INVITE_KIND_ALLIANCE ? GUILD_PAGE_ALLIANCE : GUILD_PAGE_INVITATIONS);
        const FrameId list = List(c.kind);
        ASSERT_NE(list, 0u);
        // Without a row, hidden buttons could simply mean an empty list.
        ASSERT_NE(Row(list, 0), 0u);
        Select(list, Row(list, 0));
        EXPECT_EQ(Answers(list), c.answers);
        Close();
    }
}

TEST_F(GuildInvitationTest, AnswersAreTransactionsWhosePendingMarksAFailureClears) {
    ServeRosterComplete();
    ServeInvite(5, GUILD_INVITE_KIND_MEMBER, 0, u"First");
    ServeInvite(6, GUILD_INVITE_KIND_MEMBER, 0, u"Second");
    Open();
    const FrameId list = List(GUILD_INVITE_KIND_MEMBER);
    const FrameId first = Row(list, 0), second = Row(list, 1);
    ASSERT_NE(second, 0u);
    Select(list, first);
    // Empties the request queue so that the next read holds the accept alone.
    Sent();
    Click(FrameGetChild(list, GUILD_INVITATION_LIST_CHILD_ACCEPT));
    const auto accepted = Sent();
    ASSERT_EQ(accepted.size(), 1u);
    // 182: the transaction, the inviting guild's key and the kind.
    EXPECT_EQ(accepted[0], (std::vector<uint32_t>{182, 1, 5 + 16, 0, 0, 0, GUILD_INVITE_KIND_MEMBER}));
    // The pending accept blocks the decline of the same invitation too.
    EXPECT_EQ(Answers(list), (std::vector<std::string>{"disabled", "disabled"}));
    // One accept at a time; the other row may still be declined.
    Select(list, second);
    EXPECT_EQ(Answers(list), (std::vector<std::string>{"disabled", "enabled"}));
    Click(FrameGetChild(list, GUILD_INVITATION_LIST_CHILD_DECLINE));
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{183}));
    EXPECT_EQ(Answers(list), (std::vector<std::string>{"disabled", "disabled"}));
    // The refused accept frees accepting again, for the row still selected too.
    Serve("words 305 1 17");
    EXPECT_NE(ErrorText(), "");
    EXPECT_EQ(Answers(list), (std::vector<std::string>{"disabled", "disabled"}));  // its decline still pends
    // The first value of 305 names the transaction: 1 was the accept, 2 is the decline. With both
    // marks gone, both answers come back.
    Serve("words 305 2 3");
    CloseErrors();
    EXPECT_EQ(Answers(list), (std::vector<std::string>{"enabled", "enabled"}));
    // A double click on a row selects and accepts it.
    for (uint32_t flags : {0u, 1u}) {
        // Flags 0 is the first press and 1 the second. The selection still stands on the second
        // row, so a request for guild 5 proves that the presses moved it.
        FrameMouseMsg press{0, flags, 0, 0, 1, 1, 0};
        FrMsgSend(FrameFromId(first), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    }
    const auto again = Sent();
    // Two presses make one request. Its transaction is 3, as the failed accept and decline used 1
    // and 2.
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], (std::vector<uint32_t>{182, 3, 5 + 16, 0, 0, 0, GUILD_INVITE_KIND_MEMBER}));
}

TEST_F(GuildInvitationTest, AcceptingAGuestInvitationTravelsToTheInvitingHall) {
    JoinGuild(3);
    ServeRosterComplete();
    ServeInvite(9, GUILD_INVITE_KIND_GUEST);
    Show(GUILD_PAGE_INVITATIONS);
    const FrameId probe = FrameCreate(0, 0, 77, GuildInvitationTravelProbe, nullptr, nullptr);
    FrameRegisterBroadcast(probe, UI_MSG_TRAVEL_GUILD_HALL);
    // The vector outlives a single test, so older entries would spoil the comparison.
    s_guildInvitationTravels.clear();
    const FrameId list = List(GUILD_INVITE_KIND_GUEST);
    Select(list, Row(list, 0));
    Sent();
    Click(FrameGetChild(list, GUILD_INVITATION_LIST_CHILD_ACCEPT));
    // The broadcast data begins with the inviting guild's key: index 9 gives 9 + 16 = 25 in the
    // first byte.
    EXPECT_EQ(s_guildInvitationTravels, (std::vector<std::string>{"hall 25"}));
    EXPECT_EQ(Sent().size(), 0u);
    FrameDestroy(probe);
}

TEST_F(GuildInvitationTest, TheEditorChecksTheGoldAtTheClickConfirmsTheCostAndSendsTheName) {
    // The invitation costs 100 gold: 99 leaves 1 missing, the number inside the shortage text, and
    // 100 is just enough. In the first case confirmed has no effect, as no question comes up.
    const struct {
        const char* name;
        uint32_t gold;
        bool confirmed;
        std::string shortage;
        std::vector<uint32_t> sent;
    } cases[] = {
        {"99 gold: one short", 99, true, "[28232|[2498|1]|Bob]", {}},
        {"declined", 100, false, "", {}},
        {"confirmed", 100, true, "", {181}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuildCliClear();
        // At rank 4 the guest editor needs guild level 40; at 39 the category has none.
        JoinGuild(4, 40);
        ServeMember(m_characterName, 4, 1);
        Gold(c.gold);
        ASSERT_EQ(GmGoldGetCarried(), c.gold);
        ServeRosterComplete();
        Show(GUILD_PAGE_ROSTER);
        const FrameId guests = Category(2);
        const FrameId editor = guests ? FrameGetChild(guests, GUILD_CATEGORY_CHILD_EDITOR) : 0;
        ASSERT_NE(editor, 0u);
        const FrameId edit = FrameGetChild(editor, GUILD_INVITE_EDIT_CHILD_EDIT);
        const FrameId invite = FrameGetChild(editor, GUILD_INVITE_EDIT_CHILD_BUTTON);
        EXPECT_EQ(ButtonState(invite), "disabled");
        CtlEditSetText(edit, u"Bob");
        // The change notification is sent by hand after the text is set, and the editor updates
        // its button on it.
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        EXPECT_EQ(ButtonState(invite), "enabled");
        Sent();
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_ENTER, nullptr, nullptr);
        const FrameId shortage = FrameGetChild(editor, GUILD_INVITE_EDIT_CHILD_NO_GOLD);
        // The shortage frame holds the message box as its child 0, one level deeper than the
        // confirmation, which is notified directly.
        EXPECT_EQ(shortage ? MarkupOf(CtlViewGetPage(FrameGetChild(FrameGetChild(shortage, 0), DLG_MSG_CHILD_BODY))) : "",
                  c.shortage);
        const FrameId confirm = FrameGetChild(editor, GUILD_INVITE_EDIT_CHILD_CONFIRM);
        // Either the shortage or the question comes up, not both.
        EXPECT_EQ(confirm != 0, c.shortage.empty());
        if (confirm)
            FrameNotifyParent(confirm, c.confirmed ? DLG_MSG_NOTIFY_YES : DLG_MSG_NOTIFY_NO, nullptr, nullptr);
        const auto sent = Sent();
        std::vector<uint32_t> ids;
        for (const auto& request : sent)
            ids.push_back(request[0]);
        EXPECT_EQ(ids, c.sent);
        if (!sent.empty()) {
            // A word holds two UTF-16 units, the earlier in the low half: B is 0x42 and o is 0x6F,
            // which makes 0x006F0042.
            EXPECT_EQ(sent[0][2], 'B' | 'o' << 16);  // the name after the transaction id
            EXPECT_EQ(sent[0].back(), 1u);           // the guest mode
            // Sending empties the name field, and without a name the button is disabled, as it was
            // at the start.
            EXPECT_EQ(ButtonState(invite), "disabled");
            char16_t left[8] = {};
            CtlEditGetText(edit, 8, left);
            EXPECT_EQ(std::u16string(left), u"");
        }
        Close();
    }
}

}  // namespace GuildInvitationTest_cpp
