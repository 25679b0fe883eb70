/*
 * Plays server messages into the client and checks the chat lines, notices, hints, file requests
 * and counters that result. Text arrives in pieces that are joined in a buffer of the context,
 * message 92 for chat and 127 for notices, and a later message such as 93 or 128 uses up the
 * joined string, so the order of the Play calls matters. ChCliUiRecorder catches what reaches the
 * interface, with DecodeChatUi turning records that hold texts into words. Refused input is
 * checked through the log.
 */
#include "ChCliChatFixture.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliRoster.h"
#include "Engine/Text/TextApi.h"
#include "Mission/Msn/MsnApi.h"
#include "Support/LogCapture.h"

#include <bit>
#include <string>

namespace ChCliChatTest_cpp {

namespace {

// Texts are copied unit by unit, because their addresses would say nothing in a comparison and the
// buffer behind them is emptied after use. Returning false leaves a message to the recorder's own
// reading.
bool DecodeChatUi(uint32_t msgId, const void* data, std::vector<uint32_t>* words) {
    switch (msgId) {
        case UI_MSG_CHAT_LINE: {
            const auto* ui = static_cast<const CharUiChatLine*>(data);
            *words = Cat({{ui->channel}, TextWords(ui->codedText), {ui->zero}});
            return true;
        }
        case UI_MSG_CHAT_NAMED_LINE: {
            const auto* ui = static_cast<const CharUiChatNamedLine*>(data);
            *words = Cat({{ui->channel}, TextWords(ui->codedText), TextWords(ui->name), {ui->agent, ui->flag}});
            return true;
        }
        case UI_MSG_CHAT_TITLED_LINE: {
            const auto* ui = static_cast<const CharUiChatTitledLine*>(data);
            *words = Cat({{ui->channel}, TextWords(ui->codedText), TextWords(ui->sender), TextWords(ui->suffix)});
            return true;
        }
        case UI_MSG_CHAT_PLAYER_LINE: {
            const auto* ui = static_cast<const CharUiChatPlayerLine*>(data);
            *words = Cat({{ui->channel}, TextWords(ui->codedText), {ui->playerId}});
            return true;
        }
        case UI_MSG_CHAR_NOTICE_SHOW: {
            const auto* ui = static_cast<const CharUiNoticeShow*>(data);
            *words = Cat({{ui->one, ui->agent}, TextWords(ui->codedText)});
            return true;
        }
        case UI_MSG_NOTICE_LINE: {
            // The duration is kept as its bit pattern, so that -1.0f fits in a list of words and
            // compares exactly.
            const auto* ui = static_cast<const UiMsgNoticeLine*>(data);
            *words = Cat({TextWords(ui->text), TextWords(ui->second),
                          {ui->zero, std::bit_cast<uint32_t>(ui->duration), ui->color}});
            return true;
        }
        case UI_MSG_HINT_SHOW: {
            const auto* ui = static_cast<const CharUiHint*>(data);
            *words = Cat({{ui->hintId}, TextWords(ui->text[0]), TextWords(ui->text[1]), TextWords(ui->text[2]),
                          {ui->value[0], ui->value[1], ui->value[2], ui->value[3], ui->durationMs}});
            return true;
        }
        default: return false;
    }
}

// Lists the messages to record. For records of plain words the number matches how many are heard,
// so UI_MSG_AGENT_COUNTER with 2 gives {4, 10}. Records with texts have 0 and go through
// DecodeChatUi. Agent notices 3 to 5 have 0 and no decoder, and are heard as the single word 0.
const std::map<uint32_t, uint32_t> CHAT_UI = {
    {UI_MSG_CHAT_LINE, 0},           {UI_MSG_CHAT_NAMED_LINE, 0},   {UI_MSG_CHAT_TITLED_LINE, 0},
    {UI_MSG_CHAT_PLAYER_LINE, 0},    {UI_MSG_CHAR_NOTICE_SHOW, 0},  {UI_MSG_NOTICE_LINE, 0},
    {UI_MSG_HINT_SHOW, 0},           {UI_MSG_AGENT_COUNTER, 2},  {UI_MSG_CHAR_AGENT_NOTICE_0, 3},
    {UI_MSG_CHAR_AGENT_NOTICE_1, 1}, {UI_MSG_CHAR_AGENT_NOTICE_2, 3}, {UI_MSG_CHAR_AGENT_NOTICE_3, 0},
    {UI_MSG_CHAR_AGENT_NOTICE_4, 0}, {UI_MSG_CHAR_AGENT_NOTICE_5, 0}, {UI_MSG_COMPASS_PING, 3},
};

// A piece has a field of 122 units, so at most 121 units of text fit beside the terminator. The
// message id picks the buffer: 92 adds to the chat text, 127 to the notice text.
std::vector<uint8_t> Piece(uint32_t msgId, const std::u16string& text) {
    return MsgRec(msgId).Text(text, 122).bytes;
}
// Ends a chat line: the client takes the text gathered so far and shows it on the channel. Player
// 0 stands for no named speaker.
std::vector<uint8_t> FromPlayer(uint32_t playerId, uint32_t channel) {
    return MsgRec(93).Words({playerId, channel}).bytes;
}

class ChCliChatTest : public ChCliChatFixture {
protected:
    // A player of the map with its plain name and the sex of its appearance.
    static void AddPlayer(uint32_t playerId, const char16_t* name, uint32_t sex) {
        // Only the sex is set in the appearance and the other words stay 0, so nothing else about
        // the player can affect a result.
        uint32_t data[8] = {};
        data[CHAR_PLAYER_DATA_APPEARANCE] = CharDataAppearancePack(CHAR_APPEARANCE_SEX, sex);
        CharCliPlayerSet(playerId, 0, data, name);
    }
};

// The first 128 uses up "abcde" for agent 7. The second finds the buffer empty and passes a null
// text, not an empty string, which TextWords keeps apart as NO_TEXT.
TEST_F(ChCliChatTest, PiecesJoinIntoOneStringAndEveryUseEmptiesTheBuffer) {
    ChCliUiRecorder ui(CHAT_UI, DecodeChatUi);
    Play(Piece(127, u"ab"));
    Play(Piece(127, u"cd"));
    Play(Piece(127, u"e"));
    Play(MsgRec(128).U32(7).bytes);
    Play(MsgRec(128).U32(8).bytes);
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_CHAR_NOTICE_SHOW, Cat({{1, 7}, TextWords(u"abcde")})},
                                {UI_MSG_CHAR_NOTICE_SHOW, Cat({{1, 8}, TextWords(nullptr)})}}));

    // A coded line cut anywhere arrives whole.
    const std::u16string coded = TextEncode(1234, TEXT_PARAM_NUM1, 77u, TEXT_PARAM_LIT1, u"words", TEXT_PARAM_END);
    // The cuts below need three units, since substr throws when it starts past the end of the
    // string.
    ASSERT_GE(coded.size(), 3u);
    // The cuts fall after units 1 and 3, inside the coded sequence. A piece need not be valid
    // alone; only the joined string is checked when it is used.
    Play(Piece(92, coded.substr(0, 1)));
    Play(Piece(92, coded.substr(1, 2)));
    Play(Piece(92, coded.substr(3)));
    Play(FromPlayer(0, 3));
    // Nothing is left: the next line is a null string.
    Play(FromPlayer(0, 4));
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_CHAT_LINE, Cat({{3}, TextWords(coded.c_str()), {0}})},
                                {UI_MSG_CHAT_LINE, Cat({{4}, TextWords(nullptr), {0}})}}));
}

// Sex 1 appends text id 10 and sex 0 appends text id 11. When the message names player 0, the
// controlled player's sex is used, and with no controlled player either the line stays as it was
// sent.
TEST_F(ChCliChatTest, ALineFromAPlayerEndsWithTheSpeakersSexUnlessThePlayerIsIgnored) {
    ChCliUiRecorder ui(CHAT_UI, DecodeChatUi);
    AddPlayer(5, u"Wren", 1);
    AddPlayer(6, u"Tam", 0);
    AddPlayer(9, u"Nemo", 1);
    s_ignored = {u"Nemo"};
    const std::u16string coded = TextEncodeId(500);
    struct Case {
        uint32_t playerId;
        uint32_t controlled;
        const char16_t* expected;  // null: dropped
    };
    const std::u16string female = TextConcatId(coded.c_str(), 10);
    const std::u16string male = TextConcatId(coded.c_str(), 11);
    const Case cases[] = {
        {5, 0, female.c_str()},
        {6, 0, male.c_str()},
        {0, 5, female.c_str()},  // the controlled character speaks
        {0, 0, coded.c_str()},   // nobody to name
        {9, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playerId);
        // Set on each pass, because the value stays in the context and a leftover 5 would add an
        // ending to the {0, 0} case.
        ChCliContextGet()->playerControlledId = c.controlled;
        Play(Piece(92, coded));
        Play(FromPlayer(c.playerId, 1));
        // Stays empty for a dropped line, so the check then demands that nothing at all was heard.
        Heard expected;
        if (c.expected)
            expected.push_back({UI_MSG_CHAT_LINE, Cat({{1}, TextWords(c.expected), {0}})});
        EXPECT_EQ(ui.Take(), expected);
        // A dropped line must empty the buffer too, or its text would be joined to the front of
        // the next speaker's line.
        EXPECT_EQ(ChCliContextGet()->chatTextAccum.Count(), 0u);
    }

    // The other senders: an ignored name or player drops the line.
    Play(Piece(92, coded));
    // Message 95 brings the sender's name itself, while 96 brings a player id whose name has to be
    // looked up: player 9 is Nemo. Both ways lead to the same ignore check.
    Play(MsgRec(95).U32(2).Text(u"Nemo", 32).Text(u"x", 6).bytes);
    Play(Piece(92, coded));
    Play(MsgRec(96).Words({9, 2}).bytes);
    EXPECT_EQ(ui.Take(), Heard{});
    Play(Piece(92, coded));
    Play(MsgRec(95).U32(2).Text(u"Ann", 32).Text(u"sfx", 6).bytes);
    Play(Piece(92, coded));
    Play(MsgRec(96).Words({5, 3}).bytes);
    Play(Piece(92, coded));
    Play(MsgRec(94).U32(40).U32(11).Text(u"say", 8).bytes);
    // These three kinds of line pass the coded text on without the ending for sex, even for player
    // 5, whose sex is known.
    EXPECT_EQ(ui.Take(),
              (Heard{{UI_MSG_CHAT_TITLED_LINE, Cat({{2}, TextWords(coded.c_str()), TextWords(u"Ann"), TextWords(u"sfx")})},
                     {UI_MSG_CHAT_PLAYER_LINE, Cat({{3}, TextWords(coded.c_str()), {5}})},
                     {UI_MSG_CHAT_NAMED_LINE, Cat({{11}, TextWords(coded.c_str()), TextWords(u"say"), {40, 0}})}}));
}

TEST_F(ChCliChatTest, PlayerReferencesBecomeNamesAndOnesNoPlayerCanHaveBecomeNothing) {
    ChCliUiRecorder ui(CHAT_UI, DecodeChatUi);
    AddPlayer(5, u"Wren", 0);
    const std::u16string named = TextEncode(600, TEXT_PARAM_REF1, 5u, TEXT_PARAM_END);
    // A class id in place of a plain player number is a reference no player can have. It must be
    // resolved with a null name and not be looked up as player 5.
    const std::u16string bad = TextEncode(600, TEXT_PARAM_REF1, CHAR_CLASS_PLAYER_BASE + 5, TEXT_PARAM_END);
    const std::u16string expectedNamed =
        TextResolveParams(named.c_str(), TEXT_PARAM_REF1, TEXT_PARAM_REF3, CharCliPlayerGetName);
    // Guards the comparison below: if resolving left the string unchanged, a client that never
    // resolved references would pass as well.
    EXPECT_NE(expectedNamed, named);
    const std::u16string expectedBad =
        TextResolveParams(bad.c_str(), TEXT_PARAM_REF1, TEXT_PARAM_REF3, [](uint32_t) -> const char16_t* { return nullptr; });
    Play(Piece(92, named));
    // Player 7 was never added, yet the line is delivered with its id. An unknown speaker is not a
    // reason to drop it.
    Play(MsgRec(96).Words({7, 1}).bytes);
    Play(Piece(92, bad));
    Play(MsgRec(96).Words({7, 1}).bytes);
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_CHAT_PLAYER_LINE, Cat({{1}, TextWords(expectedNamed.c_str()), {7}})},
                                {UI_MSG_CHAT_PLAYER_LINE, Cat({{1}, TextWords(expectedBad.c_str()), {7}})}}));
}

// Runs the four messages that end a chat line on text that is not a coded string. Whichever one
// takes it, the result is the same: nothing shown, one error logged and the buffer emptied.
TEST_F(ChCliChatTest, AnInvalidCodedStringIsLoggedAndDroppedAndTheConnectionStays) {
    ChCliUiRecorder ui(CHAT_UI, DecodeChatUi);
    CLogCapture log;
    const std::vector<uint8_t> lines[] = {
        FromPlayer(0, 1),
        MsgRec(94).Words({1, 2}).Text(u"", 8).bytes,
        MsgRec(95).U32(2).Text(u"Ann", 32).Text(u"", 6).bytes,
        MsgRec(96).Words({0, 1}).bytes,
    };
    for (const std::vector<uint8_t>& line : lines) {
        Play(Piece(92, u"plain words"));
        Play(line);
        EXPECT_EQ(ui.Take(), Heard{});
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Invalid coded string received from server"});
        EXPECT_EQ(ChCliContextGet()->chatTextAccum.Count(), 0u);
    }
    // A valid line played afterwards still arrives, so the refusals neither closed the connection
    // nor left text behind.
    Play(Piece(92, TextEncodeId(500)));
    Play(FromPlayer(0, 1));
    EXPECT_EQ(ui.Take().size(), 1u);
}

TEST_F(ChCliChatTest, AnOverlongAccumulationIsDroppedWithALine) {
    CLogCapture log;
    const std::u16string piece(121, u'x');
    // The number of whole pieces that fit with one unit kept back for the terminator.
    const uint32_t fits = (CHAR_ACCUM_TEXT_MAX - 1) / 121;
    for (uint32_t i = 0; i < fits; ++i)
        Play(Piece(127, piece));
    // The terminator is counted once however many pieces came, so joining must write over the
    // previous one: two pieces make 243 units, not 244.
    EXPECT_EQ(ChCliContextGet()->noticeTextAccum.Count(), fits * 121 + 1);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{});
    Play(Piece(127, piece));
    // The piece that goes over the limit throws away everything gathered so far; the text is not
    // cut to fit.
    EXPECT_EQ(ChCliContextGet()->noticeTextAccum.Count(), 0u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
}

// Requests go out in order of arrival, 900, 300, 600, while the stored ids are sorted. The second
// 900 and the second 300 are found in that list and ask for nothing.
TEST_F(ChCliChatTest, AFileIsAskedForOnceAndTheIdsStaySorted) {
    for (uint32_t id : {900u, 300u, 900u, 600u, 300u})
        Play(MsgRec(105).U32(id).bytes);
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{{REQUEST_FILES, {900, CHAR_DOWNLOAD_FLAGS_SERVER}},
                                              {REQUEST_FILES, {300, CHAR_DOWNLOAD_FLAGS_SERVER}},
                                              {REQUEST_FILES, {600, CHAR_DOWNLOAD_FLAGS_SERVER}}}));
    const TArray<uint32_t>& ids = ChCliContextGet()->requestedFileIds;
    EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.end()), (std::vector<uint32_t>{300, 600, 900}));
}

// The third message both changes agent 4's older entry from 10 to 20 and appends a new one, so
// three entries remain for two agents. A lookup gives 20 whichever entry it meets first, and an
// agent with no entry gives 0.
TEST_F(ChCliChatTest, AgentValuePairsKeepEveryArrivalWithTheLatestValue) {
    ChCliUiRecorder ui(CHAT_UI, DecodeChatUi);
    EXPECT_EQ(CharCliAgentGetCounter(4), 0u);
    Play(MsgRec(146).Words({4, 10}).bytes);
    Play(MsgRec(146).Words({5, 1}).bytes);
    Play(MsgRec(146).Words({4, 20}).bytes);
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_AGENT_COUNTER, {4, 10}},
                                {UI_MSG_AGENT_COUNTER, {5, 1}},
                                {UI_MSG_AGENT_COUNTER, {4, 20}}}));
    const TArray<CharAgentValue>& pairs = ChCliContextGet()->agentValuePairs;
    ASSERT_EQ(pairs.Count(), 3u);
    EXPECT_EQ(pairs[0].value, 20u);
    EXPECT_EQ(pairs[2].value, 20u);
    EXPECT_EQ(CharCliAgentGetCounter(4), 20u);
    EXPECT_EQ(CharCliAgentGetCounter(5), 1u);
}

TEST_F(ChCliChatTest, NoticesReachTheInterfaceWithTheirRecords) {
    ChCliUiRecorder ui(CHAT_UI, DecodeChatUi);
    CLogCapture log;
    // Agent notices by type; unknown types say nothing.
    for (uint32_t type = 0; type < 7; ++type)
        Play(MsgRec(130).Words({12, type, 3}).bytes);
    // The last word sent, 3, shows up only in notice 2; notice 0 is heard with 1 and 2 in its
    // place. Type 6 is played as well and leaves no entry.
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_CHAR_AGENT_NOTICE_0, {12, 1, 2}},
                                {UI_MSG_CHAR_AGENT_NOTICE_1, {12}},
                                {UI_MSG_CHAR_AGENT_NOTICE_2, {12, 3, 0}},
                                {UI_MSG_CHAR_AGENT_NOTICE_3, {0}},
                                {UI_MSG_CHAR_AGENT_NOTICE_4, {0}},
                                {UI_MSG_CHAR_AGENT_NOTICE_5, {0}}}));
    // Two texts: empty ones are null, the duration -1.
    Play(MsgRec(60).Text(u"", 8).Text(u"second", 128).Words({6, 0xFF00FF00}).bytes);
    // A hint: the first value in seconds becomes milliseconds; the client's bit is refused.
    Play(MsgRec(121).U32(77).Text(u"a", 8).Text(u"b", 8).Text(u"", 8).Words({3, 4, 5, 6, 7}).bytes);
    Play(MsgRec(121).U32(CHAR_HINT_ID_BIT_CLIENT | 77).Text(u"a", 8).Text(u"b", 8).Text(u"", 8).Words({3, 4, 5, 6, 7}).bytes);
    // A ping's point travels as signed halves.
    Play(MsgRec(145).Words({0xFFFE0005, 9}).bytes);
    // The hint's 3 is heard as 3500, not 3000, and moves behind the other four values. Its empty
    // third text stays an empty string, while the notice line turns an empty text into null. In
    // the ping, 0xFFFE0005 splits into the low half 5 and the high half 0xFFFE, which is -2.
    EXPECT_EQ(ui.Take(),
              (Heard{{UI_MSG_NOTICE_LINE, Cat({TextWords(nullptr), TextWords(u"second"),
                                               {6, std::bit_cast<uint32_t>(-1.0f), 0xFF00FF00}})},
                     {UI_MSG_HINT_SHOW, Cat({{77}, TextWords(u"a"), TextWords(u"b"), TextWords(u""), {4, 5, 6, 7, 3500}})},
                     {UI_MSG_COMPASS_PING, {5, static_cast<uint32_t>(-2), 9}}}));
    // The id in the line is 77, or 0x4d, with the client bit still set. That hint is missing from
    // the records above, so it was refused and not shown with the bit removed.
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              std::vector<std::string>{"CharCliHintShow (hint 0x1000004d): !(hintId & UiMsgHint::HINT_ID_BIT_CLIENT)"});
}

}  // namespace

}  // namespace ChCliChatTest_cpp
