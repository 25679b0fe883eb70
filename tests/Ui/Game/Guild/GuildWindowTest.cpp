// The guild window: its content rebuilt as the player joins or leaves a guild and as the
// guild data becomes ready, the page kept across windows, the travel button, and the
// transaction queue that turns the answers into chat lines and error dialogs.
#include "GuildTest.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlPage.h"
#include "Support/Fatal.h"
#include "Ui/Game/GmContext.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Guild/GuildContext.h"
#include "Ui/Game/Guild/GuildTransaction.h"

namespace GuildWindowTest_cpp {

namespace {

// The travel posts seen by a probe frame.
std::vector<std::string> s_posts;
// Records only the two travel messages and passes everything on to the base procedure. For the
// hall it notes the first byte of the data, which is the low byte of the guild key, or 0 when
// there is no data.
uintptr_t GuildWindowTravelProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == UI_MSG_TRAVEL_GUILD_HALL)
        s_posts.push_back("hall " + std::to_string(data ? static_cast<const uint8_t*>(data)[0] : 0));
    else if (hdr->msgId == UI_MSG_TRAVEL_RETURN)
        s_posts.push_back("return");
    return FrameCallBaseProc(hdr, data, result);
}

class GuildWindowTest : public GuildTest {
protected:
    // Looked up anew on each call, because the content frame is replaced when the membership
    // changes and a stored id would go stale.
    FrameId Travel() const { return Content() ? FrameGetChild(Content(), GUILD_NAV_CHILD_TRAVEL) : 0; }
    bool TravelShown() const { return Travel() && FrameIsShown(Travel()); }
    uint32_t Page() const { return static_cast<uint32_t>(CtlSendMsgGet(Pages(), CTL_PAGE_MSG_GET_PAGE)); }
};

}  // namespace

// ---- Transactions ----------------------------------------------------------------------

TEST_F(GuildWindowTest, EachAnswerBecomesItsChatLineOrErrorDialog) {
    // The rows cover each way a transaction can end. Refused by the client, it opens an error
    // dialog and sends nothing. Answered with 0, it gives a chat line. Answered with another code,
    // it gives an error: 99 falls to the generic text, which carries the name and the code, while
    // disbanding has its own text even for 77.
    const struct {
        const char* name;
        uint32_t rank, type;
        const char16_t* text;
        uint32_t answer;  // 0 success, else the code the server answers (none for the client's own refusal)
        bool refusedAtOnce;
        std::vector<std::string> outcomes;
        std::string error;
    } cases[] = {
        {"an officer demoting: the client refuses", 4, TRANSACTION_DEMOTE, u"Tam", 0, true, {}, "[619|Tam]"},
        {"busy", 5, TRANSACTION_INVITE_GUILD, u"Other", 11, false, {}, "[71292|Other]"},
        {"an unknown code", 5, TRANSACTION_INVITE_GUILD, u"Other", 99, false, {}, "[617|[599]|Other|99]"},
        {"disbanding never reads generic", 5, TRANSACTION_DISBAND, u"Gu", 77, false, {}, "[641|Gu]"},
        {"success without a text", 3, TRANSACTION_LEAVE, nullptr, 0, false, {"chat line 10 [27937]"}, ""},
        {"success naming the member", 5, TRANSACTION_KICK, u"Tam", 0, false, {"chat line 10 [1849|Tam]"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous row's guild and rank, so that each row is judged by its own rank
        // alone.
        GuildCliClear();
        JoinGuild(c.rank);
        ServeRosterComplete();
        Open();
        // Called only to empty the record: requests sent while joining and opening must not count
        // towards this transaction. Outcomes does the same for chat lines and sounds.
        Sent();
        Outcomes();
        // Leaving and disbanding act on the player's own guild and take no operand. The display
        // text is a separate argument, which is how the disband error can still name "Gu".
        const char16_t* name = c.type == TRANSACTION_DISBAND || c.type == TRANSACTION_LEAVE ? nullptr : c.text;
        // An id of 0 means that the client refused and nothing was sent. Any other id is what the
        // server repeats in record 305 to say which transaction it answers.
        const uint32_t id = GuildTransactionAdd(c.type, name, 0, c.text);
        EXPECT_EQ(id == 0, c.refusedAtOnce);
        EXPECT_EQ(Sent().size(), c.refusedAtOnce ? 0u : 1u);
        if (!c.refusedAtOnce)
            Serve("words 305 " + std::to_string(id) + " " + std::to_string(c.answer));
        // Also destroys the dialog, so an error from this row cannot be read by the next.
        EXPECT_EQ(ErrorText(), c.error);
        EXPECT_EQ(Outcomes(), c.outcomes);
        Close();
    }
}

TEST_F(GuildWindowTest, AnswersFindTheirOwnTransactionInAnyOrderAndOnlyWhileTheWindowLasts) {
    JoinGuild(5);
    ServeRosterComplete();
    Open();
    const uint32_t first = GuildTransactionAdd(TRANSACTION_KICK, u"Tam", 0, u"Tam");
    const uint32_t second = GuildTransactionAdd(TRANSACTION_PROMOTE, u"Ada", 0, u"Ada");
    // Exact ids are required because the answers below are written with 1 and 2 as literals.
    ASSERT_EQ(first, 1u);
    ASSERT_EQ(second, 2u);
    Outcomes();
    // The later transaction is answered first. The line must name Ada, which shows that the match
    // is by id and not by age, and Tam's transaction must stay pending.
    Serve("words 305 2 0");
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{"chat line 10 [1851|Ada]"}));
    Serve("words 305 2 0");  // answered already: nothing more
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{}));
    Serve("words 305 1 26");
    EXPECT_EQ(ErrorText(), "[635|Tam]");
    // A new window counts from 1 again; an answer for the old window's transaction is ignored.
    const uint32_t third = GuildTransactionAdd(TRANSACTION_KICK, u"Bo", 0, u"Bo");
    Close();
    Open();
    // The new window has no transaction of its own yet, so the late answer finds nothing to match
    // and opens no dialog.
    Serve("words 305 " + std::to_string(third) + " 26");
    EXPECT_EQ(ErrorText(), "");
    EXPECT_EQ(GuildTransactionAdd(TRANSACTION_KICK, u"Bo", 0, u"Bo"), 1u);
}

TEST_F(GuildWindowTest, AcceptingAMembershipPlaysTheSoundWithTheChatLine) {
    // A membership invitation: key, guild name, tag, inviter, two words, kind 2.
    Serve("words 290 21 0 0 0" + TextWords(u"Gu", 16) + TextWords(u"TG", 3) + TextWords(u"Ada", 10) + " 0 0 2");
    uint32_t slot = 0;
    // Asserted because slot starts at 0, which would otherwise pass for a found invitation.
    ASSERT_TRUE(GuildCliInviteNext(&slot));
    ServeRosterComplete();
    Open();
    Outcomes();
    // An invitation is accepted by its slot, not by a name; "Gu" serves only as the text of the
    // chat line.
    const uint32_t id = GuildTransactionAdd(TRANSACTION_ACCEPT_MEMBER_INVITE, nullptr, slot, u"Gu");
    ASSERT_NE(id, 0u);
    Serve("words 305 " + std::to_string(id) + " 0");
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{"chat line 10 [1845|Gu]", "sound 0x20eec 0x0"}));
}

// Both bounds are exclusive: TRANSACTION_NONE below and the count TRANSACTIONS above. The last
// check covers a different rule, that leaving takes no operand.
TEST_F(GuildWindowTest, ATypeOutsideTheTableIsAProgrammingError) {
    ServeRosterComplete();
    Open();
    EXPECT_FATAL(GuildTransactionAdd(TRANSACTION_NONE, nullptr, 0, nullptr),
                 "type > TRANSACTION_NONE && type < TRANSACTIONS");
    EXPECT_FATAL(GuildTransactionAdd(TRANSACTIONS, nullptr, 0, nullptr), "type > TRANSACTION_NONE && type < TRANSACTIONS");
    EXPECT_FATAL(GuildTransactionAdd(TRANSACTION_LEAVE, u"Tam", 0, nullptr), "!operand");
}

// ---- The window ------------------------------------------------------------------------

TEST_F(GuildWindowTest, TheContentFollowsTheGuildDataAndTheMembership) {
    Open();
    EXPECT_EQ(Content(), 0u);  // the guild data is not ready yet
    // The open window builds its content on this record, without being reopened. With no guild
    // joined, that content is the invitations page.
    ServeRosterComplete();
    ASSERT_NE(Content(), 0u);
    EXPECT_TRUE(FrameHasClass(Content(), GuildInviteIncomingProc));
    EXPECT_NE(FrameGetChild(Content(), GUILD_INVITES_CHILD_CREATE_TITLE), 0u);
    EXPECT_NE(FrameGetChild(Content(), GUILD_INVITES_CHILD_MEMBER), 0u);
    // Joining swaps the content frame for the guild pages in the same window, so the content is
    // fetched again before its class is checked.
    JoinGuild(3);
    ASSERT_TRUE(FrameHasClass(Content(), GuildNavProc));
    EXPECT_EQ(TextOf(FrameGetChild(Content(), GUILD_NAV_CHILD_NAME)), "[510|Gu|TG]");
    for (int32_t page = 0; page < 4; ++page)
        EXPECT_EQ(CtlSendMsgArgGet(Pages(), CTL_PAGE_MSG_IS_PAGE_ENABLED, static_cast<uintptr_t>(page)), 1u) << page;
    // Leaving: the invitations page with the founding texts again.
    Serve("words 280");
    ASSERT_TRUE(FrameHasClass(Content(), GuildInviteIncomingProc));
    EXPECT_NE(FrameGetChild(Content(), GUILD_INVITES_CHILD_CREATE_TITLE), 0u);
}

TEST_F(GuildWindowTest, ThePageChosenLastComesBackUntilTheContextIsReset) {
    JoinGuild(3);
    ServeRosterComplete();
    Open();
    EXPECT_EQ(Page(), 0u);
    // A page's button sits under the complement of the page code, so page 3 has its button at ~3,
    // which is -4 as a signed child code.
    FrameSendMsg(FrameGetChild(Pages(), ~GUILD_PAGE_ALLIANCE), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    // The choice is stored in the context rather than in the window, which is why it outlives
    // Close and is lost only with GmContextReset.
    EXPECT_EQ(GuildContextGet()->selectedPage, 3u);
    Close();
    Open();
    EXPECT_EQ(Page(), 3u);
    Close();
    GmContextReset();
    Open();
    EXPECT_EQ(Page(), 0u);
}

// Level 39 is one short of the limit. The second guild starts at 50 to prove that only the
// player's own level counts.
TEST_F(GuildWindowTest, TheTravelButtonShowsFromLevelFortyForTheOwnGuildAndTravelsOnce) {
    JoinGuild(3, 39);
    ServeGuild(7, u"Other", 50);
    ServeRosterComplete();
    Open();
    EXPECT_FALSE(TravelShown());
    Serve("words 293 7 40");  // another guild's level
    EXPECT_FALSE(TravelShown());
    // Guild 3 is the player's own, so this update shows the button in the window already open.
    Serve("words 293 3 40");
    EXPECT_TRUE(TravelShown());
    const FrameId probe = FrameCreate(0, 0, 77, GuildWindowTravelProbe, nullptr, nullptr);
    // The probe receives a broadcast only after registering for it, so both travel messages are
    // registered; a wrong one would then show up in s_posts too.
    FrameRegisterBroadcast(probe, UI_MSG_TRAVEL_GUILD_HALL);
    FrameRegisterBroadcast(probe, UI_MSG_TRAVEL_RETURN);
    s_posts.clear();
    // The first click posts and disables the button, so the second adds nothing. The one post
    // reads 19, which is guild 3 plus 16.
    FrameNotifyParent(Travel(), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    FrameNotifyParent(Travel(), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    EXPECT_EQ(s_posts, (std::vector<std::string>{"hall 19"}));  // the own guild's key
    EXPECT_FALSE(FrameIsEnabled(Travel()));
    // On a kind-4 map (the guild not flagged) the button goes back instead.
    Close();
    // The second probe uses the same child code, 77, under the root, so the first has to go before
    // it is made.
    FrameDestroy(probe);
    SetMap(12, 4);
    LeaveGame();
    EnterGame(12);
    // The guild is served again after the new game is entered, this time at level 40 from the
    // start, so the button is shown on opening.
    JoinGuild(3, 40);
    ServeRosterComplete();
    Open();
    const FrameId probeAgain = FrameCreate(0, 0, 77, GuildWindowTravelProbe, nullptr, nullptr);
    FrameRegisterBroadcast(probeAgain, UI_MSG_TRAVEL_GUILD_HALL);
    FrameRegisterBroadcast(probeAgain, UI_MSG_TRAVEL_RETURN);
    // The list is shared by both probes, and the earlier hall post would still be in it.
    s_posts.clear();
    FrameNotifyParent(Travel(), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    EXPECT_EQ(s_posts, (std::vector<std::string>{"return"}));
    FrameDestroy(probeAgain);
}

}  // namespace GuildWindowTest_cpp
