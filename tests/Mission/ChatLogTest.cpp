// The chat log, the incoming whispers and their senders, the notices of the connection
// layer, and the dumps of the log.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "Base/Rtl/Str.h"
#include "Mission/ChatTestSupport.h"
#include "Pref/PrIds.h"
#include "Support/CodedText.h"
#include "Support/LogCapture.h"

namespace ChatLogTest_cpp {

namespace {

using Lines = std::vector<std::string>;

// Copies the encoded text into a string of its own, so the result does not depend on the encoder's
// buffer.
std::u16string Coded(uint32_t n) {
    return TextEncode(n, TEXT_PARAM_END);
}

// Every line of the log, oldest first, as "type:text id".
Lines LogLines() {
    // Reads from position 0, which each call moves on, until null comes back. Type and time have
    // no start value, so the two checks after the loop also prove that the call returning null
    // sets them, even when no log exists.
    Lines out;
    uint32_t position = 0, type;
    uint64_t time;
    while (const char16_t* text = CtChatLogGetNext(&position, &type, &time))
        out.push_back(std::to_string(type) + ":" + CodedText(text));
    EXPECT_EQ(type, COMM_TYPES);
    EXPECT_EQ(time, 0u);
    return out;
}

TEST_F(ChatTest, TheLogKeepsTheLast512LinesOldestFirstAndNeverType7) {
    EXPECT_EQ(LogLines(), Lines{});  // no log before the start
    CtChatInit();
    CtChatInit();  // a second start keeps the one registration
    EXPECT_EQ(Take(), (Lines{"events on"}));
    // 513 lines of types 0-6 and 8-14, with a type-7 line after every tenth.
    for (uint32_t n = 1; n <= 513; ++n) {
        CtChatLogAdd(Coded(100 + n).c_str(), n % 14 < 7 ? n % 14 : n % 14 + 1);
        if (n % 10 == 0)
            CtChatLogAdd(Coded(99).c_str(), COMM_TYPE_FRIEND);
    }
    // The 51 lines of type 7 take no place: 513 others were added, one fell out, and the ids run
    // from 102 to 613 without a gap.
    Lines lines = LogLines();
    ASSERT_EQ(lines.size(), CHAT_LOG_LINES);
    EXPECT_EQ(lines.front(), "2:[102]");  // the 513th replaced the first
    EXPECT_EQ(lines.back(), "10:[613]");
    for (uint32_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find("[" + std::to_string(102 + i) + "]"), std::string::npos) << i;
    // A position past a line goes on from there; past the end gives none.
    uint32_t position = 510, type = 0;
    // With 512 lines kept, 510 and 511 are the last two places, so two calls find a line and the
    // third does not.
    uint64_t time = 0;
    EXPECT_NE(CtChatLogGetNext(&position, &type, &time), nullptr);
    EXPECT_NE(time, 0u);
    EXPECT_NE(CtChatLogGetNext(&position, &type, &time), nullptr);
    EXPECT_EQ(CtChatLogGetNext(&position, &type, &time), nullptr);
    EXPECT_EQ(type, COMM_TYPES);
    EXPECT_EQ(time, 0u);
    CtChatShutdown();
    EXPECT_EQ(LogLines(), Lines{});
}

TEST_F(ChatTest, AWhisperShowsWithItsSenderAndOneWhollySuppressedNeverDoes) {
    WriteUtf16(u"ChatFilter.ini", u"[ChatFilter]\r\nbadword=Suppress\r\nrude=Censor\r\n");
    CtChatInit();
    // Whisper names are kept only once the chat input is ready; without this the null name checked
    // below would prove nothing.
    CtChatEditSetReady();
    // Whispers are held back until the log is enabled, so this must come first for the empty
    // result to mean that they were suppressed.
    CtChatLogEnable();
    Take();
    // The word list applies to the text and to the sender's name alike. A suppressed whisper
    // leaves no trace, so Anna still counts as a new sender when her third message plays the
    // sound.
    Whisper(u"Anna", u"a badword here");
    Whisper(u"badword", u"hello");
    EXPECT_EQ(Take(), Lines{});
    EXPECT_EQ(CtChatEditGetLastWhisperName(), nullptr);
    Whisper(u"Anna", u"so rude\tthen");  // the tab cannot stand in a coded text
    EXPECT_EQ(Take(), (Lines{"sound 152357 64", "names [8|'Anna']", "line 14 [1645|'Anna'|'so ----then']"}));
    EXPECT_EQ(U8(CtChatEditGetLastWhisperName()), "Anna");
}

TEST_F(ChatTest, WithTheKnownSenderFlagOnlyPartyFriendsAndTheTradePartnerPass) {
    s_partyNames = {u"Mate"};
    s_tradePartner = u"Trader";
    FriendAdd(u"Known", u"KnownAcct", FRIEND_CATEGORY_KNOWN);
    FriendAdd(u"Trader", u"TraderAcct", FRIEND_CATEGORY_TRADE);
    // Being in the trade category is not enough: Other is not the current trade partner and is
    // blocked, while Trader passes.
    FriendAdd(u"Other", u"OtherAcct", FRIEND_CATEGORY_TRADE);
    FriendUpdate(0, FRIEND_CATEGORY_FRIEND, 1, u"Pal", u"PalAcct");
    FriendUpdate(0, FRIEND_CATEGORY_IGNORED, 2, u"Foe", u"FoeAcct");
    CtChatInit();
    CtChatLogEnable();
    struct Case {
        const char16_t* sender;
        bool flag;
        bool shown;
    };
    // The two Nobody rows differ only in the flag, which shows that the flag, not the sender,
    // decides there.
    const Case cases[] = {
        {u"Mate", true, true},     {u"Pal", true, true},    {u"Known", true, true},
        {u"Trader", true, true},   {u"Other", true, false}, {u"Foe", true, false},
        {u"Stranger", true, false}, {u"Nobody", true, false}, {u"Nobody", false, true},
    };
    for (const Case& c : cases) {
        s_prefFlags[CHAT_PREF_FLAG_KNOWN_WHISPERS] = c.flag;
        Take();
        Whisper(c.sender, u"hi");
        const Lines lines = Take();
        // The chat line comes last, after a new sender's sound, so only the final entry is
        // checked. The empty test must stand first, as back() needs an element.
        EXPECT_EQ(!lines.empty() && lines.back().rfind("line 14 ", 0) == 0, c.shown) << U8(c.sender) << " " << c.flag;
    }
}

TEST_F(ChatTest, ANewSenderPlaysTheSoundAndSendersAreForgottenAfterThreeMinutes) {
    CtChatInit();
    CtChatLogEnable();
    // Counts the sound entries and empties the record, so each call covers only what happened
    // since the one before.
    auto sounds = [this] {
        uint32_t n = 0;
        for (const std::string& line : Take())
            n += line.rfind("sound ", 0) == 0;
        return n;
    };
    Whisper(u"Anna", u"1");
    EXPECT_EQ(sounds(), 1u);
    Advance(CHAT_SENDER_KEEP_MS - 1);
    Whisper(u"Bert", u"2");
    Whisper(u"Anna", u"3");  // refreshed just in time
    // The one sound is Bert's. Anna was last heard 179,999 ms ago, and her new whisper starts her
    // time again.
    EXPECT_EQ(sounds(), 1u);
    Advance(CHAT_SENDER_KEEP_MS - 1);
    Whisper(u"Anna", u"4");  // both senders are 179,999 ms old: kept
    EXPECT_EQ(sounds(), 0u);
    // Anna's fourth whisper renewed only her own entry, so Bert's is the one that reaches the
    // limit.
    Advance(1);
    Whisper(u"Bert", u"5");  // 180,000 ms after Bert's last: forgotten
    EXPECT_EQ(sounds(), 1u);
}

TEST_F(ChatTest, WhispersHeldBetweenGamesArriveInOrderWhenTheNextGameStarts) {
    CtChatInit();
    Whisper(u"Anna", u"first");
    Whisper(u"Bert", u"second");
    // The first start delivers the two early whispers, and Take() below discards them. What
    // remains to be checked is only what arrives after the log is disabled.
    CtChatLogEnable();
    CtChatLogDisable();
    Take();
    Whisper(u"Carl", u"third");
    Whisper(u"Anna", u"fourth");
    EXPECT_EQ(Take(), Lines{});
    CtChatLogEnable();
    Lines shown;
    for (const std::string& line : Take()) {
        // New senders also play sounds, so only the chat lines are kept for the comparison of
        // order.
        if (line.rfind("line ", 0) == 0)
            shown.push_back(line);
    }
    EXPECT_EQ(shown, (Lines{"line 14 [1645|'Carl'|'third']", "line 14 [1645|'Anna'|'fourth']"}));
    // Shutdown frees what still waits.
    CtChatLogDisable();
    Whisper(u"Dora", u"lost");
    CtChatShutdown();
    CtChatInit();
    CtChatLogEnable();
    EXPECT_EQ(Take(), (Lines{"events off", "events on"}));
}

TEST_F(ChatTest, NoticesOfTheConnectionLayerBecomeChatLines) {
    CtChatInit();
    CtChatEditSetReady();
    Take();
    struct Case {
        uint32_t code;
        Lines lines;
    };
    // The rows share one chat state, so their order matters: Anna, added by code 118, is still in
    // the completion set when code 2 adds Bert. The later rows find Bert already there and
    // broadcast no names.
    const Case cases[] = {
        {118, {"line 10 [1917|'Anna']", "names [8|'Anna']", "line 10 [1646|7|'Anna'|'x']"}},
        {2, {"names [8|'Anna'],[8|'Bert']", "line 10 [1646|7|'Bert'|'x']"}},
        {123, {"portal"}},
        {231, {"promotion 0 0 1", "line 10 [83574|7|'Bert'|'x']"}},
        {36, {"line 10 [499|7|'Bert'|'x']"}},
        {999, {"line 10 [1272|7|'Bert'|'x']"}},
    };
    for (const Case& c : cases) {
        Result(c.code, 7, c.code == 118 ? u"Anna" : u"Bert", u"x");
        EXPECT_EQ(Take(), c.lines) << c.code;
    }
    const uint8_t key[16] = {7};
    const uint8_t unknownKey[16] = {8};
    const uint32_t one = 1, zero = 0, many = 30, fewer = 29;
    // An alert of 0 and a key that belongs to nobody give no line, which is why six events make
    // five lines: the count of 30 adds a second one, [1926], that 29 does not.
    CtChatOnGcEvent(CHAT_EVENT_ALERT, &zero, 4);
    CtChatOnGcEvent(CHAT_EVENT_ALERT, &one, 4);
    CtChatOnGcEvent(CHAT_EVENT_FRIEND_ADDED, unknownKey, 16);
    CtChatOnGcEvent(CHAT_EVENT_FRIEND_ADDED, key, 16);
    CtChatOnGcEvent(CHAT_EVENT_COUNT, &fewer, 4);
    CtChatOnGcEvent(CHAT_EVENT_COUNT, &many, 4);
    EXPECT_EQ(Take(), (Lines{"line 13 [1925]", "line 10 [1891|'Keyed']", "line 10 [1892|29]", "line 10 [1892|30]",
                             "line 10 [1926]"}));
    // Event 49: the code, something, and the name last.
    for (uint32_t code : {0u, 36u}) {
        // One word for the code, two for the values and ten for the name, which is room for 20
        // UTF-16 units, the limit given to StrCopy. The name therefore starts at record + 3.
        uint32_t record[1 + 2 + 10] = {code, 5, 6};
        StrCopy(reinterpret_cast<char16_t*>(record + 3), u"Cleo", 20);
        CtChatOnGcEvent(CHAT_EVENT_NAMED, record, sizeof(record));
    }
    EXPECT_EQ(Take(), (Lines{"line 10 [1890|'Cleo']", "line 10 [499|'Cleo']"}));
    // Records too short for their fields are refused.
    CLogCapture log;
    // Here the key only serves as bytes to point at; the sizes are what is tested. Each refused
    // record leaves an error with its event number and size, and no chat line.
    CtChatOnGcEvent(CHAT_EVENT_RESULT, key, 16);
    CtChatOnGcEvent(CHAT_EVENT_COUNT, key, 3);
    EXPECT_EQ(Take(), Lines{});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (Lines{"ChatLog: message event 46 dropped: 16 bytes",
                                               "ChatLog: message event 50 dropped: 3 bytes"}));
}

class ChatDumpTest : public ChatTest {
protected:
    std::string Dumps() const { return m_folder.SysSub("ChatDumps"); }
    void Touch(uint32_t number) const {
        char name[32];
        snprintf(name, sizeof(name), "/ks%03u.txt", number);
        std::ofstream(Dumps() + name) << "old";
    }
    // Joins byte pairs with the low byte first. The casts to uint8_t keep bytes above 127 from
    // being sign-extended into the upper half. An odd last byte becomes a question mark, so a file
    // cut in the middle of a unit fails the comparison.
    std::u16string Read(const char* name) const {
        std::ifstream in(Dumps() + "/" + name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::u16string units;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
        if (bytes.size() % 2)
            units += u'?';
        return units;
    }
    void Fill() {
        CtChatInit();
        CtChatLogAdd(Coded(500).c_str(), 0);  // hidden by flag 4
        CtChatLogAdd(Coded(501).c_str(), 3);
        CtChatLogAdd(Coded(502).c_str(), 2);  // a type without a flag
        // Set after the lines were added: the flag hides a type when the dump is written, not when
        // the line enters the log.
        s_prefFlags[4] = 1;
        Take();
        ::mkdir(Dumps().c_str(), 0700);
    }
};

TEST_F(ChatDumpTest, TheDumpTakesTheLowestFreeNumberWhenTheLargestIsTaken) {
    EXPECT_EQ(CtChatLogChannelFlag(0), 4u);
    EXPECT_EQ(CtChatLogChannelFlag(11), 9u);
    EXPECT_EQ(CtChatLogChannelFlag(14), PREF_FLAGS);
    Fill();
    // The number after 999 would not fit the range, so the dump looks for the first gap, which is
    // 4.
    for (uint32_t n : {1u, 2u, 3u, 999u})
        Touch(n);
    CtChatLogDump();
    const std::string path = U8(m_folder.Sub(u"ChatDumps\\ks004.txt"));
    EXPECT_EQ(Take(), Lines{"line 10 [37650|'" + path + "']"});
    const std::u16string expected = u"[501]\r\n\r\n[502]\r\n\r\n";
    // Each line is followed by an empty one, and a single zero unit ends the file.
    EXPECT_EQ(Read("ks004.txt"), expected + u'\0');
    struct stat st;
    ASSERT_EQ(::stat((Dumps() + "/ks004.txt").c_str(), &st), 0);
    // Only the owner may read or write a dump.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Without the 999 the next number follows the largest.
    ::unlink((Dumps() + "/ks999.txt").c_str());
    CtChatLogDump();
    EXPECT_EQ(Read("ks005.txt"), expected + u'\0');
}

TEST_F(ChatDumpTest, ANameAppearingAfterTheListingIsLeftAlone) {
    Fill();
    Touch(3);
    // Static because the hooks below are plain function pointers and their lambdas cannot capture
    // a local. The unary plus turns both lambdas into the same pointer type, which the conditional
    // needs.
    static std::string s_target;
    for (bool link : {false, true}) {
        // Each pass removes what the last one left, so 3 is again the largest number and 4 the one
        // the dump will try first.
        s_target = Dumps() + "/ks004.txt";
        ::unlink(s_target.c_str());
        ::unlink((Dumps() + "/ks005.txt").c_str());
        ::unlink((Dumps() + "/victim").c_str());
        std::ofstream(Dumps() + "/victim") << "keep";
        // The hook takes number 4 after the dump has read the folder, once as a link to the victim
        // file and once as a regular file. Both times the dump must move on to 5.
        s_afterListing = link ? +[] { EXPECT_EQ(::symlink("victim", s_target.c_str()), 0); }
                              : +[] { std::ofstream(s_target) << "theirs"; };
        CtChatLogDump();
        s_afterListing = nullptr;
        EXPECT_EQ(Take(), Lines{"line 10 [37650|'" + U8(m_folder.Sub(u"ChatDumps\\ks005.txt")) + "']"}) << link;
        std::ifstream victim(Dumps() + "/victim");
        std::string kept;
        victim >> kept;
        EXPECT_EQ(kept, "keep");
        // In the link pass this path leads to the victim, which was checked above.
        if (!link) {
            std::ifstream theirs(s_target);
            std::string text;
            theirs >> text;
            EXPECT_EQ(text, "theirs");
        }
        // Two lines of 5 + 4 units and the closing zero make 19.
        EXPECT_EQ(Read("ks005.txt").size(), 19u);
    }
}

TEST_F(ChatDumpTest, WithEveryNumberTakenTheDumpSaysSo) {
    Fill();
    for (uint32_t n = 1; n < 1000; ++n)
        Touch(n);
    CtChatLogDump();
    // With no number free the line names the folder, not a file.
    EXPECT_EQ(Take(), Lines{"line 10 [37651|'" + U8(m_folder.Sub(u"ChatDumps")) + "']"});
    // A folder that cannot be made ends the dump without a line.
    s_dataPath = m_folder.Sub(u"ChatDumps\\ks001.txt");
    // The data path is now a regular file, so no folder can be created below it.
    CtChatLogDump();
    EXPECT_EQ(Take(), Lines{});
}

}  // namespace

}  // namespace ChatLogTest_cpp
