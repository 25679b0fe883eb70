// The status page: the message of the day as members and officers see it, the officers' edit
// in place (kept while other messages arrive, ended by a demotion) sent directly as request
// 190, the author shown only as the server confirms it; and the history, newest first.
#include "GuildTest.h"

#include "Base/Os/OsTime.h"
#include "Const/ConstApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Text/TextApi.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Guild/GuildHistory.h"

namespace GuildStatusTest_cpp {

namespace {

// Puts the status page through served messages and control notifications, then reads back what its
// frames show and which requests leave. ServeMotd and ServeEvent feed the client before the page
// is shown or while it is open, and the small readers look the frames up afresh on each call. An
// edit starts with a click on the edit button and ends by submitting, cancelling or losing the
// rank; a message served meanwhile is taken in but not shown. Sent is called before a measured
// step to empty the request queue.
class GuildStatusTest : public GuildTest {
protected:
    void ServeMotd(const std::u16string& text, const std::u16string& author) {
        Serve("words 302" + TextWords(text, 128) + TextWords(author, 10));
    }
    void ServeEvent(uint32_t packedDate, const std::u16string& coded) {
        Serve("words 286 " + std::to_string(packedDate) + TextWords(coded, 32));
    }
    FrameId Motd() const {
        const FrameId page = PageFrame(GUILD_PAGE_STATUS);
        // Gives 0 when the status page is not up, and MotdChild passes that 0 on.
        return page ? FrameGetChild(page, GUILD_STATUS_CHILD_MOTD) : 0;
    }
    FrameId MotdChild(int32_t code) const { return Motd() ? FrameGetChild(Motd(), code) : 0; }
    std::u16string Message() const {
        char16_t text[GUILD_ANNOUNCEMENT_CHARS] = {};
        CtlEditGetText(MotdChild(GUILD_MOTD_CHILD_EDIT), GUILD_ANNOUNCEMENT_CHARS, text);
        return text;
    }
    bool ReadOnly() const { return CtlSendMsgGet(MotdChild(GUILD_MOTD_CHILD_EDIT), CTL_EDIT_MSG_GET_READ_ONLY) != 0; }
    std::string Author() const { return TextOf(MotdChild(GUILD_MOTD_CHILD_AUTHOR)); }
    // Edit, cancel and submit, in that order.
    std::vector<std::string> Buttons() const {
        return {ButtonState(MotdChild(GUILD_MOTD_CHILD_BTN_EDIT)), ButtonState(MotdChild(GUILD_MOTD_CHILD_BTN_CANCEL)),
                ButtonState(MotdChild(GUILD_MOTD_CHILD_BTN_SUBMIT))};
    }
    // Notifies the parent without mouse input, so a click can be sent for a hidden button as well,
    // which the member case relies on.
    void Click(int32_t code) { FrameNotifyParent(MotdChild(code), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr); }
    void Type(const std::u16string& text) { CtlEditSetText(MotdChild(GUILD_MOTD_CHILD_EDIT), text.c_str()); }
    // The text a request 190 carried.
    static std::u16string SentText(const std::vector<uint32_t>& words) {
        std::u16string text;
        // The request number and the transaction id take the first two words, so the text starts
        // at word 2. Each word holds two UTF-16 units, low half first: Mine arrives as 0x0069004D
        // and 0x0065006E.
        for (size_t i = 2; i < words.size(); ++i)
            for (uint32_t unit : {words[i] & 0xFFFF, words[i] >> 16}) {
                // A zero unit ends the text whatever follows it; without one, the text runs to the
                // end of the request.
                if (!unit)
                    return text;
                text += static_cast<char16_t>(unit);
            }
        return text;
    }
    // The history's lines, top first.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        const FrameId page = PageFrame(GUILD_PAGE_STATUS);
        const FrameId history = page ? FrameGetChild(page, GUILD_STATUS_CHILD_HISTORY) : 0;
        // The events stand in a view, so the lines are children of the view's page. When the page
        // or the history is not there, the result is an empty list.
        const FrameId list = history ? CtlViewGetPage(FrameGetChild(history, GUILD_HISTORY_CHILD_EVENTS)) : 0;
        for (FrameId line = list ? FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0) : 0; line;
             line = FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, line))
            lines.push_back(TextOf(line));
        return lines;
    }
    static std::u16string Coded(const char16_t* coded) { return coded; }
};

}  // namespace

TEST_F(GuildStatusTest, MembersReadTheMessageAndOfficersMayEditIt) {
    const struct {
        uint32_t rank;
        std::vector<std::string> buttons;
    } cases[] = {
        {3, {"hidden", "hidden", "hidden"}},
        {4, {"enabled", "disabled", "disabled"}},
        {5, {"enabled", "disabled", "disabled"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rank);
        // Drops the guild and message of the previous case before the player joins at the next
        // rank.
        GuildCliClear();
        JoinGuild(c.rank);
        ServeMotd(u"Raid at <b>nine</b>", u"Ada");
        ServeRosterComplete();
        Show(GUILD_PAGE_STATUS);
        ASSERT_NE(Motd(), 0u);
        EXPECT_EQ(Message(), u"Raid at <b>nine</b>");  // literal text, never mark-up
        EXPECT_EQ(Author(), "[579|Ada]");
        EXPECT_EQ(Buttons(), c.buttons);
        EXPECT_TRUE(ReadOnly());
        // A member's clicks change nothing.
        Click(GUILD_MOTD_CHILD_BTN_EDIT);
        // At rank 3 the click comes from a hidden button and the text must stay read-only; at
        // ranks 4 and 5 the same click opens it for editing.
        EXPECT_EQ(ReadOnly(), c.rank < 4);
        Close();
    }
}

TEST_F(GuildStatusTest, AnEditKeepsItsTextAgainstNewMessagesAndShowsTheNewAuthorOnlyOnceConfirmed) {
    JoinGuild(4);
    ServeMotd(u"Old", u"Ada");
    ServeRosterComplete();
    Show(GUILD_PAGE_STATUS);
    Sent();
    Click(GUILD_MOTD_CHILD_BTN_EDIT);
    EXPECT_FALSE(ReadOnly());
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"disabled", "enabled", "enabled"}));
    // Text 578 replaces the author line for as long as the edit lasts.
    EXPECT_EQ(Author(), "[578]");
    Type(u"Mine");
    ServeMotd(u"Theirs", u"Bo");  // another officer's message arrives meanwhile
    EXPECT_EQ(Message(), u"Mine");
    EXPECT_EQ(Author(), "[578]");
    // Enter submits: sent directly with transaction id 0.
    FrameNotifyParent(MotdChild(GUILD_MOTD_CHILD_EDIT), CTL_EDIT_NOTIFY_ENTER, nullptr, nullptr);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 190u);
    EXPECT_EQ(sent[0][1], 0u);
    EXPECT_EQ(SentText(sent[0]), u"Mine");
    // The edit ends as soon as the request is out, without waiting for the server's answer.
    EXPECT_TRUE(ReadOnly());
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"enabled", "disabled", "disabled"}));
    // Bo's message stayed out of view during the edit, but its author was taken in and appears
    // now.
    EXPECT_EQ(Author(), "[579|Bo]");  // the author the server gave last, until it confirms
    ServeMotd(u"Mine", m_characterName);
    EXPECT_EQ(Author(), "[579|Kes Player]");
    // An empty message clears the author line, again once the server confirms it.
    Click(GUILD_MOTD_CHILD_BTN_EDIT);
    Type(u"");
    Click(GUILD_MOTD_CHILD_BTN_SUBMIT);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Author(), "[579|Kes Player]");
    ServeMotd(u"", m_characterName);
    EXPECT_EQ(Author(), "");
    EXPECT_EQ(Message(), u"");
}

TEST_F(GuildStatusTest, CancellingOrLosingTheRankEndsTheEditWithoutSendingAndRestoresTheMessage) {
    const struct {
        const char* name;
        std::string end;  // a server step, or "" for the cancel button
        std::vector<std::string> buttons;
    } cases[] = {
        {"cancelled", "", {"enabled", "disabled", "disabled"}},
        {"escape", "escape", {"enabled", "disabled", "disabled"}},
        {"demoted", "words 284 3", {"hidden", "hidden", "hidden"}},
        {"promoted to leader: the edit goes on", "words 284 5", {"disabled", "enabled", "enabled"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuildCliClear();
        JoinGuild(4);
        ServeMotd(u"Old", u"Ada");
        ServeRosterComplete();
        Show(GUILD_PAGE_STATUS);
        Click(GUILD_MOTD_CHILD_BTN_EDIT);
        Type(u"Half written");
        // Emptied after the typing, so the count of 0 at the end covers just the way the edit
        // ended.
        Sent();
        // An empty end presses cancel, escape is a notification from the edit control, and
        // anything else is served as a server step, such as 284 with the new rank.
        if (c.end.empty())
            Click(GUILD_MOTD_CHILD_BTN_CANCEL);
        else if (c.end == "escape")
            FrameNotifyParent(MotdChild(GUILD_MOTD_CHILD_EDIT), CTL_EDIT_NOTIFY_ESCAPE, nullptr, nullptr);
        else
            Serve(c.end);
        EXPECT_EQ(Buttons(), c.buttons);
        // Cancel is enabled only during an edit, so its expected state also decides which message,
        // author and read-only state to expect.
        const bool editing = c.buttons[1] == "enabled";
        EXPECT_EQ(Message(), editing ? u"Half written" : u"Old");
        EXPECT_EQ(Author(), editing ? "[578]" : "[579|Ada]");
        EXPECT_EQ(ReadOnly(), !editing);
        EXPECT_EQ(Sent().size(), 0u);
        Close();
    }
}

TEST_F(GuildStatusTest, TheHistoryShowsTheNewestFirstAndEventsArrivingWhileOpenOnTop) {
    JoinGuild(3);
    const uint32_t day = 46000, later = 46001 | (600u << 16);
    // Both events carry the same date, so their order can only come from their arrival: 533 came
    // first and stands below 534.
    ServeEvent(day, Coded(TextEncodeId(533)));
    ServeEvent(day, Coded(TextEncodeId(534)));
    ServeRosterComplete();
    Show(GUILD_PAGE_STATUS);
    // The expected dates come from the constants' own formatter, so the test fixes the order of
    // the lines and the enclosing text 31279, not how a date is written.
    const std::string date = UiTestCoded(ConstTimeFormatDateTime(OsTimeFromPackedDate(day), false));
    const std::string laterDate = UiTestCoded(ConstTimeFormatDateTime(OsTimeFromPackedDate(later), false));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[31279|" + date + "|[534]]", "[31279|" + date + "|[533]]"}));
    // A new event goes on top; a text that does not decode shows text 3.
    ServeEvent(later, Coded(TextEncodeId(535)));
    // This event shares its date with the one before and came last, so its line stands on top; the
    // unreadable text does not cost it its place.
    ServeEvent(later, u"\x0001\x0002");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[31279|" + laterDate + "|[3]]", "[31279|" + laterDate + "|[535]]",
                                                 "[31279|" + date + "|[534]]", "[31279|" + date + "|[533]]"}));
}

}  // namespace GuildStatusTest_cpp
