// The chat window's composition rules, the log's rewriting of player text, the vote
// dialog's reasons and the friend notices, as tables of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Os/OsInput.h"
#include "Char/Cli/AcctTemplate.h"
#include "Mission/Friend/FriendApi.h"
#include "Support/Fatal.h"
#include "Ui/Game/GmChat.h"
#include "Ui/Game/GmChatLogText.h"
#include "Ui/Game/GmPerson.h"
#include "Ui/Game/GmVote.h"

namespace GmChatTest_cpp {

namespace {

// ---- Composition ----------------------------------------------------------------------

TEST(GmChatCompose, TheTabsDesignatorLeadsUnlessTheTextBringsItsOwn) {
    struct Case {
        uint32_t tab;
        const char16_t* typed;
        const char16_t* name;
        const char16_t* composed;
    };
    // The tab number picks the leading designator: 0 "!", 1 "%", 2 "@", 3 "#", 4 "$", and 5 a
    // double quote, the name and a comma. Text that already starts with a designator or a slash
    // passes through unchanged, so "@guild" typed on tab 5 drops the whisper name altogether.
    // Empty text still gets its designator, which is why sendability is a separate check.
    const Case cases[] = {
        {2, u"hello", u"", u"@hello"},    {0, u"#hi", u"", u"#hi"},          {5, u"hi", u"Ann", u"\"Ann,hi"},
        {3, u"/wiki x", u"", u"/wiki x"}, {1, u"ho", u"", u"%ho"},           {4, u"x", u"", u"$x"},
        {0, u"a", u"", u"!a"},            {5, u"@guild", u"Ann", u"@guild"}, {3, u"", u"", u"#"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmChatComposeText(c.tab, c.typed, c.name), c.composed) << c.tab << " " << (int)c.typed[0];
    // Tab 6 is out of range here and stops the program, although GmChatTabToCommType accepts it.
    EXPECT_FATAL(GmChatComposeText(6, u"x", u""), "tab < CHAT_TABS");
}

TEST(GmChatCompose, OnlyTextWithSomethingBesidesSpaceAfterTheDesignatorIsSent) {
    struct Case {
        const char16_t* typed;
        bool sent;
    };
    // Every case is composed on tab 3. The "!" case brings its own designator and nothing after
    // it, so it counts as empty although the typed text is not blank.
    const Case cases[] = {{u"   ", false}, {u"\t\r\n", false}, {u"", false}, {u" a ", true}, {u"!", false}};
    for (const Case& c : cases)
        EXPECT_EQ(GmChatIsSendable(c.typed, GmChatComposeText(3, c.typed, u"")), c.sent)
            << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed));
}

TEST(GmChatCompose, TheInputHolds120CharactersOr119LessTheWhisperName) {
    // The returned limit is one more than the characters that can be typed: 121 stands for 120.
    // The name length matters on the whisper tab alone, so 7 changes nothing on tab 3.
    EXPECT_EQ(GmChatInputMaxChars(0, 0), 121u);
    EXPECT_EQ(GmChatInputMaxChars(3, 7), 121u);
    EXPECT_EQ(GmChatInputMaxChars(CHAT_TAB_WHISPER, 3), 117u);  // 116 characters after "Ann,"
    EXPECT_EQ(GmChatInputMaxChars(CHAT_TAB_WHISPER, 19), 101u);
    // A name longer than the whole limit bottoms out at 1, which leaves no characters to type,
    // instead of wrapping round as an unsigned subtraction would.
    EXPECT_EQ(GmChatInputMaxChars(CHAT_TAB_WHISPER, 500), 1u);
}

TEST(GmChatCompose, StatesTabsKeysAndColours) {
    for (uint32_t pref : {0u, 1u, 2u})
        EXPECT_EQ(GmChatStoredState(pref), pref);
    // A stored preference above 2 is read as the closed state, so damaged or foreign data never
    // yields an unknown state.
    for (uint32_t pref : {3u, 4u, 0xFFFFFFFFu})
        EXPECT_EQ(GmChatStoredState(pref), CHAT_STATE_CLOSED);
    const uint32_t channels[] = {3, 0, 9, 11, 12, 14, 15};
    for (uint32_t tab = 0; tab <= 6; ++tab)
        EXPECT_EQ(GmChatTabToCommType(tab), channels[tab]);
    // The index is the tab and the value its key, and the order is not the keyboard's: '5' selects
    // tab 1, while '2' to '4' select the tabs of the same number.
    const uint32_t keys[] = {'1', '5', '2', '3', '4', 0xDE};
    for (uint32_t tab = 0; tab < CHAT_TABS; ++tab)
        EXPECT_EQ(GmChatKeyToTab(OsKeyFromVirtualKey(keys[tab])), tab);
    EXPECT_EQ(GmChatKeyToTab(OsKeyFromVirtualKey('6')), CHAT_TAB_NONE);
    EXPECT_EQ(GmChatGetNameColor(14), 0xFF80C0FFu);
    EXPECT_EQ(GmChatGetMessageColor(12), 0xFFFFC4C0u);
    // An unknown channel gets a fallback colour and is not an error.
    EXPECT_EQ(GmChatGetMessageColor(99), 0xFFCCCCCCu);
    EXPECT_EQ(GmChatGetLineSpacing(7), 6u);
    EXPECT_EQ(GmChatGetLineSpacing(2), 2u);
}

// ---- The log's rewriting --------------------------------------------------------------

std::u16string SkillCode() {
    // The code is produced by the real encoder from a nearly empty template, so the link tests
    // stay valid without a code written out by hand.
    AccountTemplateDataSkill skill{};
    skill.profPrimary = 2;
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountCliTemplateSkillToCode(&skill, code);
    return code;
}

// A filter whose censoring shortens ("bad" -> "b!") and whose "hush" suppresses.
uint32_t ShorteningFilter(char16_t* text, uint32_t) {
    std::u16string s = text;
    if (s.find(u"hush") != std::u16string::npos) {
        text[0] = 0;
        return 1;
    }
    // Each pass shortens the string by one and "b!" cannot form a new "bad", so the loop ends.
    for (size_t at; (at = s.find(u"bad")) != std::u16string::npos;)
        s.replace(at, 3, u"b!");
    // Running up to and including size() copies the terminating zero as well, which cuts off the
    // rest of the longer original.
    for (size_t i = 0; i <= s.size(); ++i)
        text[i] = s[i];  // never longer than before
    return 0;
}

std::u16string Quoted(const std::u16string& run) {
    // The count is in char16_t units, so "now" becomes "<quote=3>now".
    const std::string n = std::to_string(run.size());
    return u"<quote=" + std::u16string(n.begin(), n.end()) + u">" + run;
}

void Disclaimer(uint32_t kind, std::u16string* out, void*) {
    *out = kind == 0 ? u"Skills:" : u"Equip:";
}

// The text is taken by value because the rewrite works in place, so a caller can pass the same
// line for several channels. A null filter leaves the player's words as they are.
std::u16string Rewrite(std::u16string text, uint32_t channel, std::vector<GmChatLogTemplateLink>* links,
                       uint32_t (*filter)(char16_t*, uint32_t) = nullptr) {
    text.reserve(text.size() * 3);
    const GmChatLogTextOps ops{filter, 1, Disclaimer, nullptr};
    GmChatLogRewriteText(&text, channel, ops, links);
    return text;
}

TEST(GmChatLogText, BracketGroupsWithTemplateCodesBecomeLinksExceptOnChannels3And12) {
    const std::u16string code = SkillCode();
    // The uncounted <quote> marks where the player's text starts. What stands before it is kept as
    // it is, and what follows is rewritten into runs with counted quotes.
    const std::u16string line = u"<a=1>Ann</a>: <quote>see [My build;" + code + u"] now";
    struct Case {
        uint32_t channel;
        std::u16string expected;
        size_t links;
    };
    // On channel 0 the quotes cover "see " (4), "My build" (8) and " now" (4), and the code itself
    // disappears from the visible text. On channel 3 the same text stays one quoted run with its
    // brackets and code.
    const Case cases[] = {
        {0,
         u"<a=1>Ann</a>: <quote=4>see <a=2 color=@Quest>[Skills:</a><a=2 color=4292927712><quote=8>My build</a>"
         u"<a=2 color=@Quest>]</a><quote=4> now",
         1},
        {3, u"<a=1>Ann</a>: " + Quoted(u"see [My build;" + code + u"] now"), 0},
        {12, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<GmChatLogTemplateLink> links;
        const std::u16string out = Rewrite(line, c.channel, &links);
        // Channel 12 has no expected text of its own: its result must equal that of channel 3.
        if (c.channel == 12)
            EXPECT_EQ(out, Rewrite(line, 3, &links));
        else
            EXPECT_EQ(out, c.expected) << c.channel;
        EXPECT_EQ(links.size(), c.links) << c.channel;
    }
    std::vector<GmChatLogTemplateLink> links;
    Rewrite(line, 14, &links);
    ASSERT_EQ(links.size(), 1u);
    // Link ids start at 2, also in lines that have no <a=1> before the text. The code removed from
    // the display is kept in the link record.
    EXPECT_EQ(links[0].linkId, 2u);
    EXPECT_EQ(links[0].code, code);
    EXPECT_EQ(links[0].name, u"My build");
    EXPECT_EQ(links[0].templateKind, ACCOUNT_TEMPLATE_TYPE_SKILL);
}

TEST(GmChatLogText, AGroupThatIsNotALinkEndsTheSearch) {
    const std::u16string code = SkillCode();
    struct Case {
        std::u16string player;
        size_t links;
    };
    // In the first three cases the second group would be a valid link by itself, yet no link
    // results, because the search stops at the first group that fails.
    const Case cases[] = {
        {u"[;" + code + u"] [a;" + code + u"]", 0},   // empty name
        {u"[a;] [a;" + code + u"]", 0},               // empty code
        {u"[a;nope!] [b;" + code + u"]", 0},          // not a code
        {u"[a;" + code + u"] [b;" + code + u"]", 2},  // two links, ids 2 and 3
        {u"[a;" + code, 0},                           // no closing bracket
    };
    for (const Case& c : cases) {
        std::vector<GmChatLogTemplateLink> links;
        Rewrite(u"<quote>" + c.player, 0, &links);
        EXPECT_EQ(links.size(), c.links);
        if (links.size() == 2) {
            EXPECT_EQ(links[1].linkId, 3u);
        }
    }
}

TEST(GmChatLogText, Channel11SplitsParagraphsAtTheTripleOnly) {
    std::vector<GmChatLogTemplateLink> links;
    // Each <p> is dropped and starts a new run with its own count: 3, 3 and 5.
    EXPECT_EQ(Rewrite(u"T: <quote>one<p>two<p>three", 11, &links), u"T: <quote=3>one<quote=3>two<quote=5>three");
    // The <b> comes before any <p>, so nothing is split and the later <p> stays literal: 3 + 3 + 3
    // + 3 + 1 = 13.
    EXPECT_EQ(Rewrite(u"T: <quote>one<b>two<p>x", 11, &links), u"T: <quote=13>one<b>two<p>x");
    // Other channels do not split, so <p> counts as three characters of text: 3 + 3 + 3 = 9.
    EXPECT_EQ(Rewrite(u"T: <quote>one<p>two", 0, &links), u"T: <quote=9>one<p>two");
    EXPECT_EQ(Rewrite(u"no quote <b>", 11, &links), u"no quote <b>");
}

// The filter may change lengths: every quote still covers exactly the filtered run, so
// the player's "<" stays text and a suppressed text empties the whole line.
TEST(GmChatLogText, FilteredRunsKeepTheirQuotesExact) {
    const std::u16string code = SkillCode();
    std::vector<GmChatLogTemplateLink> links;
    // The count is taken after filtering: "b!<b>x</b>" has 10 units where the typed text had 11.
    EXPECT_EQ(Rewrite(u"<a=1>A</a><quote>bad<b>x</b>", 0, &links, ShorteningFilter),
              u"<a=1>A</a><quote=10>b!<b>x</b>");
    const std::u16string out = Rewrite(u"<quote>[bad<i>;" + code + u"]", 0, &links, ShorteningFilter);
    EXPECT_NE(out.find(u"<quote=5>b!<i></a>"), std::u16string::npos) << std::string(out.begin(), out.end());
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].name, u"b!<i>");
    // The suppressed word sits in a link's name, after a harmless "see ", and still the whole line
    // goes, the sender's part included.
    EXPECT_EQ(Rewrite(u"<a=1>A</a><quote>see [hush;" + code + u"]", 0, &links, ShorteningFilter), u"");
    EXPECT_EQ(Rewrite(u"<a=1>A</a><quote>hush now", 0, &links, ShorteningFilter), u"");
}

// ---- The vote dialog's reasons ----------------------------------------------------------

TEST(GmVoteReasons, StoredReasonsAndTheLeechButton) {
    struct Case {
        uint32_t stored, kind, button, sent;
    };
    // A stored 3 with kind 0 shows button 0 but is still sent as 3, so the button shown and the
    // reason sent can differ.
    const Case cases[] = {
        {3, 0, 0, 3},  // leech cannot be chosen with kind 0: reason 2's button shows
        {3, 1, 5, 3},  {0, 0, 3, 0}, {5, 0, 4, 5}, {1, 1, 1, 1},
        {6, 0, 0, 2},  // account data out of range reads as reason 2, never sent as 6
        {0xFFFFFFFF, 1, 0, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GmVoteShownButton(c.stored, c.kind), c.button) << c.stored << " " << c.kind;
        EXPECT_EQ(GmVoteStoredReason(c.stored), c.sent) << c.stored;
    }
    // Going from button to reason and back must return the same button, so no two buttons may
    // share a reason.
    for (uint32_t b = 0; b < CHAR_VOTES; ++b)
        EXPECT_EQ(GmVoteReasonToButton(GmVoteButtonToReason(b)), b);
    EXPECT_FATAL(GmVoteReasonToButton(6), "No valid case for switch variable 'reason'");
}

// ---- Friend notices -------------------------------------------------------------------

class GmPersonTest : public testing::Test {
protected:
    // The notices live in one shared context, and creating it twice is fatal, so each test must
    // destroy it before the next one starts.
    void SetUp() override { GmPersonCreate(); }
    void TearDown() override { GmPersonDestroy(); }
    static GmPersonRecord At(uint32_t i) {
        GmPersonRecord r{};
        EXPECT_TRUE(GmPersonGet(i, &r));
        return r;
    }
};

TEST_F(GmPersonTest, ReportsOfOnePersonAndKindMergeIgnoringCase) {
    GmPersonSetOnlineFriendName(u"acct", u"Ann Bee");
    // The character name is the key that joins the two reports. The record keeps the spelling that
    // came first, "Ann Bee", and only gains the guild member name.
    GmPersonSetOnlineGuildMemberName(u"Ann Bee", u"ANN bee");
    // The same person going offline is another kind of notice, so it becomes a second record and
    // does not merge with the online one.
    GmPersonSetFriendName(u"acct", u"Ann Bee");
    ASSERT_EQ(GmPersonCount(), 2u);
    EXPECT_EQ(At(0).type, NOTIFICATION_TYPE_ONLINE);
    EXPECT_EQ(At(0).friendName, u"acct");
    EXPECT_EQ(At(0).guildMemberName, u"Ann Bee");
    EXPECT_EQ(At(0).characterName, u"Ann Bee");
    EXPECT_EQ(At(1).type, NOTIFICATION_TYPE_OFFLINE);
    EXPECT_FATAL(GmPersonSetFriendName(nullptr, u"x"), "friendName");
    EXPECT_FATAL(GmPersonSetGuildMemberName(u"x", nullptr), "characterName");
    EXPECT_FATAL(GmPersonCreate(), "!Person::s_context");
}

TEST_F(GmPersonTest, ARecordGoesAtTheFirstUpdateThatBringsItToZero) {
    GmPersonSetOnlineFriendName(u"a", u"A");
    for (int i = 0; i < 3; ++i)
        GmPersonUpdate(0.5f);
    // A new record starts with 2.0 seconds, so three updates of 0.5 leave 0.5. The repeat replaces
    // the friend name but does not restart the countdown.
    GmPersonSetOnlineFriendName(u"a2", u"a");  // a repeat keeps the remaining time
    EXPECT_EQ(At(0).secondsUntilDispatch, 0.5f);
    EXPECT_EQ(At(0).friendName, u"a2");
    GmPersonSetGuildMemberName(u"b", u"B");
    GmPersonUpdate(0.5f);  // 2.0 reaching exactly 0 is due
    ASSERT_EQ(GmPersonCount(), 1u);
    EXPECT_EQ(At(0).characterName, u"B");
    // The remaining record has 1.5 seconds left, and an update that overshoots removes it just as
    // an exact hit does.
    GmPersonUpdate(2.5f);
    EXPECT_EQ(GmPersonCount(), 0u);
    GmPersonSetFriendName(u"c", u"C");
    GmPersonReset();
    EXPECT_EQ(GmPersonCount(), 0u);
}

}  // namespace

namespace {

TEST_F(GmPersonTest, FriendChangesBecomeRecordsExceptFromTheUnreportedStatus) {
    FriendEntry entry{};
    entry.category = FRIEND_CATEGORY_FRIEND;
    // The counts 5 and 4 include the terminating zero.
    std::char_traits<char16_t>::copy(entry.friendName, u"acct", 5);
    std::char_traits<char16_t>::copy(entry.characterName, u"Ann", 4);
    struct Case {
        uint32_t category, before, after;
        int type;  // -1: no record
    };
    // Moving to status 0 reports offline and moving from 0 to 1 reports online. A previous status
    // of 4 yields no record in either direction, and neither does an ignored person.
    const Case cases[] = {
        {FRIEND_CATEGORY_FRIEND, 0, 1, NOTIFICATION_TYPE_ONLINE},
        {FRIEND_CATEGORY_FRIEND, 2, 0, NOTIFICATION_TYPE_OFFLINE},
        {FRIEND_CATEGORY_FRIEND, 4, 1, -1},  // the first reported status
        {FRIEND_CATEGORY_FRIEND, 4, 0, -1},
        {FRIEND_CATEGORY_IGNORED, 0, 1, -1},
    };
    for (const Case& c : cases) {
        // The records are emptied before each case, as otherwise the count would include notices
        // from earlier ones.
        GmPersonReset();
        entry.category = c.category;
        entry.status = c.after;
        // The entry already holds the new status, so the message has to carry the previous one for
        // the change to be told.
        const UiMsgFriendChanged msg{&entry, c.category, c.before};
        GmPersonOnFriendChanged(&msg);
        ASSERT_EQ(GmPersonCount(), c.type < 0 ? 0u : 1u) << c.before << " " << c.after;
        if (c.type >= 0) {
            EXPECT_EQ(At(0).type, static_cast<uint32_t>(c.type));
        }
    }
}

}  // namespace

}  // namespace GmChatTest_cpp
