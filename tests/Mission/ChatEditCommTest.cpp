// The chat input's history, whisper names and completion set; the comm module's ring and
// messages; the name cutting.
#include <cstring>

#include "Mission/ChatTestSupport.h"
#include "Mission/Guild/GuCliApi.h"
#include "Support/CodedText.h"
#include "Support/Fatal.h"
#include "Support/MsgRecord.h"

namespace ChatEditCommTest_cpp {

namespace {

using Lines = std::vector<std::string>;

std::u16string Numbered(uint32_t n) {
    return u"line " + std::u16string(1, static_cast<char16_t>(u'A' + n / 26)) +
           std::u16string(1, static_cast<char16_t>(u'a' + n % 26));
}

TEST_F(ChatTest, TheHistoryKeepsFiftyLinesAndIgnoresTheLineUnderTheCursor) {
    CtChatInit();
    EXPECT_EQ(CtChatEditHistoryPrevious(), nullptr);
    for (uint32_t n = 0; n <= CHAT_HISTORY_LINES; ++n)
        CtChatEditAddHistory(Numbered(n).c_str());
    // The cursor rests on the newest line: sending it again adds nothing.
    CtChatEditAddHistory(Numbered(CHAT_HISTORY_LINES).c_str());
    CtChatEditHistoryReset();
    std::vector<std::u16string> lines;
    for (const char16_t* line = CtChatEditHistoryPrevious(); lines.size() < 60; line = CtChatEditHistoryPrevious()) {
        if (!lines.empty() && lines.back() == line)
            break;
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), CHAT_HISTORY_LINES);
    EXPECT_EQ(U8(lines.front()), U8(Numbered(CHAT_HISTORY_LINES)));
    EXPECT_EQ(U8(lines.back()), U8(Numbered(1)));  // the 51st dropped the oldest
    EXPECT_EQ(U8(CtChatEditHistoryNext()), U8(Numbered(2)));
    // A line browsed to is the one under the cursor.
    CtChatEditAddHistory(Numbered(2).c_str());
    EXPECT_EQ(U8(CtChatEditHistoryNext()), U8(Numbered(3)));
    CtChatEditAddHistory(u"new");
    EXPECT_EQ(CtChatEditHistoryNext(), nullptr);
    EXPECT_EQ(U8(CtChatEditHistoryPrevious()), "new");
    EXPECT_FATAL(CtChatEditAddHistory(u""), "text && text[0]");
    // Fragments are kept until the next start.
    CtChatEditSetFragment(u"half", 1, u"Anna", 0);
    CtChatFragments fragments;
    CtChatEditGetFragments(&fragments);
    EXPECT_EQ(U8(fragments.message), "half");
    EXPECT_EQ(fragments.messageFocus, 1u);
    EXPECT_EQ(U8(fragments.whisperName), "Anna");
    CtChatShutdown();
    CtChatInit();
    CtChatEditGetFragments(&fragments);
    EXPECT_EQ(U8(fragments.message), "");
    EXPECT_EQ(CtChatEditHistoryPrevious(), nullptr);
}

// The guild's online members are offered for completion by their character names, as the
// guild client keeps them from its member messages (294); offline members and the own
// character are not.
TEST_F(ChatTest, OnlineGuildMembersAreOfferedForCompletion) {
    CtSetOps(nullptr);
    m_ops.guildOnlineName = CtGetOps()->guildOnlineName;
    CtSetOps(&m_ops);
    GuCliOps guild = *GuCliGetOps();
    guild.broadcast = [](uint32_t, void*) {};
    GuCliSetOps(&guild);
    // {account name, character name, third name, note, 0, two values, status (0 offline), rank}
    auto member = [](const std::u16string& account, const std::u16string& character, uint32_t status) {
        MsgRec r(294);
        r.Text(account, 20).Text(character, 20).Text(u"", 20).Text(u"", 64).Words({0, 7, 8, status, 1});
        GuCliMsgHandle(r.bytes.data());
    };
    member(u"AnnaAcct", u"Anna", 1);
    member(u"BertAcct", u"Bert", 0);
    member(u"MeAcct", u"Me", 2);
    member(u"CoraAcct", u"Cora", 3);
    s_ownName = u"Me";
    CtChatInit();
    Take();
    CtChatEditSetReady();
    const Lines lines = Take();
    GuCliSetOps(nullptr);
    EXPECT_EQ(lines, (Lines{"names [8|'Anna'],[8|'Cora']"}));
}

TEST_F(ChatTest, WhisperNamesAndTheCompletionSet) {
    CtChatInit();
    CtChatEditAddWhisperName(u"Early");  // not ready: not kept
    EXPECT_EQ(CtChatEditGetLastWhisperName(), nullptr);
    s_ownName = u"Me";
    s_partyNames = {u"Me", u"Mate (2) x", u"Buddy [Guild]"};
    FriendUpdate(0, FRIEND_CATEGORY_FRIEND, 1, u"Pal", u"PalAcct");
    FriendUpdate(0, FRIEND_CATEGORY_FRIEND, 2, u"Away", u"AwayAcct");
    FriendStatus(1, u"PalAcct", u"", 2);
    Take();
    CtChatEditSetReady();
    EXPECT_EQ(Take(), (Lines{"names [8|'Mate'],[8|'Buddy'],[8|'Pal']"}));
    for (uint32_t n = 0; n < CHAT_WHISPER_NAMES; ++n)
        CtChatEditAddWhisperName(Numbered(n).c_str());
    CtChatEditAddWhisperName(u"Me");  // a whisper name but never a candidate
    CTextWords set;
    CtChatEditGetCompletionSet(&set);
    std::string first = CodedText(set.Ptr());
    EXPECT_EQ(first, "[8|'line Ab']");  // the ninth name replaced the oldest
    EXPECT_EQ(U8(CtChatEditGetLastWhisperName()), "Me");
    // A name already listed moves to the newest end.
    Take();
    CtChatEditAddWhisperName(Numbered(1).c_str());
    const Lines lines = Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("names [8|'line Ac'],", 0), 0u);
    EXPECT_NE(lines[0].find("[8|'line Ab'],[8|'Mate']"), std::string::npos);
    // Nothing changed: nothing broadcast.
    CtChatEditRefresh();
    EXPECT_EQ(Take(), Lines{});
    // A friend going offline changes the set (event 44 rebuilds it).
    FriendStatus(1, u"PalAcct", u"", 0);
    EXPECT_EQ(Take().size(), 2u);
    CtChatEditClearReady();
    FriendStatus(1, u"PalAcct", u"", 1);
    EXPECT_EQ(Take().size(), 1u);  // the friend change only
}

TEST_F(ChatTest, TheCommRingForwardsTheTextOfASlot) {
    for (uint32_t n = 1; n <= COMM_RING_SLOTS + 1; ++n)
        CommCliSendChat(Numbered(n).c_str(), n);
    Take();
    // The 17th went into slot 0.
    for (uint32_t slot : {0u, 1u, 15u, 16u, 1000u})
        EXPECT_TRUE(CommCliMsgDispatch(MsgRec(COMM_MSG_FORWARD).U32(slot).bytes.data(), nullptr));
    EXPECT_EQ(Take(), (Lines{"account " + U8(Numbered(17)), "account " + U8(Numbered(2)),
                             "account " + U8(Numbered(16))}));
    // CommReset empties the ring and keeps the index (slot 1 next).
    CommReset();
    CommCliForward(0);
    CommCliSendChat(u"after reset", 0);
    CommCliForward(0);
    CommCliForward(1);
    EXPECT_EQ(Take(), (Lines{"send 100", "account after reset"}));
    // CommCliReset starts again at slot 0.
    CommCliReset();
    CommCliForward(1);
    CommCliSendChat(u"after leave", 0);
    CommCliForward(0);
    EXPECT_EQ(Take(), (Lines{"send 100", "account after leave"}));
}

TEST_F(ChatTest, Message100CarriesTheAgentAndTheTextCutTo137) {
    const std::u16string text(200, u'x');
    CommCliSendChat(text.c_str(), 77);
    CommCliSendChat(u"hi", 0);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], MsgRec(COMM_MSG_SAY).U32(77).Text(std::u16string(137, u'x'), COMM_SAY_CHARS).bytes);
    EXPECT_EQ(sent[1], MsgRec(COMM_MSG_SAY).U32(0).Text(u"hi", COMM_SAY_CHARS).bytes);
    EXPECT_EQ(sent[0].size(), 284u);
    // The ring keeps the whole text.
    Take();
    CommCliForward(0);
    EXPECT_EQ(Take(), Lines{"account " + std::string(200, 'x')});
}

TEST_F(ChatTest, ChatLinesResolveTheirPlayers) {
    const char16_t* coded = TextEncode(1000, TEXT_PARAM_REF1, 3, TEXT_PARAM_LIT2, u"said", TEXT_PARAM_END);
    CommCliChatAddCoded(6, coded);
    EXPECT_EQ(Take(), (Lines{"line 6 [1000|[8|'P3']|'said']"}));
    EXPECT_FATAL(CommCliChatAddCoded(6, u"plain"), "TextValidateCoded(codedText)");
}

TEST(ChatName, CopyPlayerNameCutsAtABracketedWord) {
    struct Case {
        const char16_t* source;
        uint32_t chars;
        const char* expected;
    };
    const Case cases[] = {
        {u"Anna Bell (x)", 20, "Anna Bell"},
        {u"Anna Bell [Guild] more", 20, "Anna Bell"},
        {u"  Anna\tBell  ", 20, "  Anna\tBell"},
        {u"Anna(x)", 20, "Anna(x)"},
        {u"(x) Anna", 20, ""},
        {u"Anna Bell", 7, "Anna B"},
        {u"Anna Bell", 1, ""},
        {u"", 5, ""},
    };
    for (const Case& c : cases) {
        char16_t out[20];
        memset(out, 0xAA, sizeof(out));
        CtCopyPlayerName(out, c.source, c.chars);
        EXPECT_EQ(U8(out), c.expected) << U8(c.source) << " " << c.chars;
    }
}

}  // namespace

}  // namespace ChatEditCommTest_cpp
