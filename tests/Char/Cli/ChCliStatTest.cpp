/*
 * Plays encoded server records for stats, titles, labels and counters into the character module,
 * then checks what its getters return, which UI messages a recorder hears and which calls the
 * fixture collects. Single stat adds work in two steps: a gain may be shown at once, while the new
 * value, its UI message and the chat line wait until RunAfterActions runs the queued callback.
 * Reading the recorder empties it, so each expectation covers only what was played since the
 * previous one.
 */
#include "ChCliChatFixture.h"
#include "Char/Cli/ChCliStat.h"
#include "Engine/Text/TextApi.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <string>

namespace ChCliStatTest_cpp {

namespace {

// Only the ids listed here are registered, so a message missing from the map goes unheard. A
// nonzero size must not exceed the real record, because the recorder copies that many words from
// it.
const std::map<uint32_t, uint32_t> STAT_UI = {
    {UI_MSG_STAT_CHANGED, 0},         {UI_MSG_FACTION_COUNTER_0, 0},     {UI_MSG_FACTION_COUNTER_0 + 1, 0},
    {UI_MSG_FACTION_COUNTER_0 + 2, 0}, {UI_MSG_FACTION_COUNTER_0 + 3, 0}, {UI_MSG_STAT_VIS_CHANGED, 2},
    {UI_MSG_TITLE_CHANGED, 0},        {UI_MSG_MAP_COUNTERS, 2},
};

// No count is written, so the length of the vector decides the length of the record; pass
// CHAR_STATS values.
std::vector<uint8_t> SetAll(const std::vector<uint32_t>& values) {
    MsgRec rec(232);
    for (uint32_t v : values)
        rec.U32(v);
    return rec.bytes;
}
// A loss travels as its two's complement word: -1 is sent as 0xFFFFFFFF.
std::vector<uint8_t> StatAdd(uint32_t stat, int32_t delta) {
    return MsgRec(237).Words({stat, static_cast<uint32_t>(delta)}).bytes;
}
// The value is the second word after the index. The other words are distinct fillers, so a field
// read from the wrong place shows up as a wrong number.
std::vector<uint8_t> TitleSet(uint32_t title, uint32_t value, const std::u16string& description) {
    return MsgRec(245).Words({title, 9, value, 3, 4, 5, 6, 7, 8}).Text(u"name", 8).Text(description, 8).bytes;
}

class ChCliStatTest : public ChCliChatFixture {};

TEST_F(ChCliStatTest, AFullSetReportsOnlyStatsThatWereReportedBeforeAndChanged) {
    ChCliUiRecorder ui(STAT_UI);
    std::vector<uint32_t> values(CHAR_STATS, 0);
    values[2] = 5;
    values[7] = 9;
    Play(SetAll(values));
    EXPECT_EQ(ui.Take(), Heard{});  // a fresh context was told nothing before
    values[2] = 6;   // changed
    values[4] = 1;   // was 0
    Play(SetAll(values));
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_STAT_CHANGED, {2}}}));
    // Stat 4 went from 0 to 1 without a message, yet the new value is stored: silence here
    // concerns the report, not the data.
    EXPECT_EQ(CharCliGetStat(2), 6u);
    EXPECT_EQ(CharCliGetStat(4), 1u);
    EXPECT_FATAL(CharCliGetStat(CHAR_STATS), "stat < arrsize(context->stat)");
}

TEST_F(ChCliStatTest, AddsReportOnceBehindTheQueuedActionsWithAChatLineForStatNine) {
    ChCliUiRecorder ui(STAT_UI);
    ChCliBase* own = CreateAgent(4, CHAR_CLASS_PLAYER_BASE + 1);
    ChCliContextGet()->playerControlledChar = own;
    Play(StatAdd(9, 12));
    Play(StatAdd(3, 5));
    Play(StatAdd(9, 2));
    Play(StatAdd(6, -1));  // a loss changes the value and shows nothing
    // Only stat 3 shows its gain right away. Stat 9 has gained 14 by now, but its line comes with
    // the callback.
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{{SHOW_STAT_GAIN, {4, 1, 5}}}));
    EXPECT_EQ(CharCliGetStat(9), 0u);  // not reported yet
    EXPECT_EQ(ui.Take(), Heard{});
    // Four adds share one queued callback.
    ASSERT_EQ(RunAfterActions(), 1u);
    // Reports come in stat order, not in the order of arrival (9, 3, 9, 6), and the two adds to
    // stat 9 give one message.
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_STAT_CHANGED, {3}}, {UI_MSG_STAT_CHANGED, {6}}, {UI_MSG_STAT_CHANGED, {9}}}));
    // 12 + 2 = 14, which lies in the tier of 10.
    const std::u16string line = TextEncode(CHAR_STAT_CHAT_TEXT, TEXT_PARAM_NUM1, 14u, TEXT_PARAM_NUM2, 10u, TEXT_PARAM_END);
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{{CHAT_LINE, Cat({{CHAR_STAT_CHAT_CHANNEL}, TextWords(line.c_str())})}}));
    EXPECT_EQ(CharCliGetStat(6), 0xFFFFFFFFu);
    // Nothing changed since: the next callback reports nothing.
    Play(StatAdd(0, 0));
    // An add of 0 still queues a callback and still shows a gain of 0; only the change message is
    // left out.
    ASSERT_EQ(RunAfterActions(), 1u);
    EXPECT_EQ(ui.Take(), Heard{});
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{{SHOW_GAIN, {4, 0}}}));
}

TEST_F(ChCliStatTest, StatNinesTierFollowsItsValueAndGainsShowByKind) {
    ChCliBase* own = CreateAgent(4, CHAR_CLASS_PLAYER_BASE + 1);
    ChCliContextGet()->playerControlledChar = own;
    struct Case {
        uint32_t total;
        uint32_t tier;
    };
    uint32_t sum = 0;
    // In these cases the tier is the largest multiple of 5 strictly below the total, so 10 gives 5
    // and 11 gives 10. The pairs sit on both sides of each step.
    for (Case c : {Case{10, 5}, Case{11, 10}, Case{15, 10}, Case{16, 15}}) {
        // Adds accumulate, so only the difference to the previous total is sent: 10, 1, 4, 1.
        Play(StatAdd(9, static_cast<int32_t>(c.total - sum)));
        sum = c.total;
        // Running the callback inside the loop gives every total its own chat line; left queued,
        // the adds would merge into one.
        RunAfterActions();
        const std::u16string line =
            TextEncode(CHAR_STAT_CHAT_TEXT, TEXT_PARAM_NUM1, c.total, TEXT_PARAM_NUM2, c.tier, TEXT_PARAM_END);
        EXPECT_EQ(TakeCalls(), (std::vector<Call>{{CHAT_LINE, Cat({{CHAR_STAT_CHAT_CHANNEL}, TextWords(line.c_str())})}}));
    }
    for (uint32_t stat : {0u, 1u, 3u, 5u, 11u, 2u})
        Play(StatAdd(stat, 7));
    // Six adds give five calls, so one of the stats shows nothing. The second word is the kind
    // shown, not the stat: stat 3 appears as 1.
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{{SHOW_GAIN, {4, 7}},
                                              {SHOW_STAT_GAIN, {4, 0, 7}},
                                              {SHOW_STAT_GAIN, {4, 1, 7}},
                                              {SHOW_STAT_GAIN, {4, 3, 7}},
                                              {SHOW_STAT_GAIN, {4, 2, 7}}}));
}

TEST_F(ChCliStatTest, ServerValuesOutOfRangeAreRefusedWithALine) {
    ChCliUiRecorder ui(STAT_UI);
    CLogCapture log;
    Play(StatAdd(CHAR_STATS, 1));
    Play(MsgRec(242).Words({CHAR_TITLES_MAX, 1, 2}).Text(u"", 8).bytes);
    Play(TitleSet(CHAR_TITLES_MAX, 1, u"d"));
    // A refused add must not leave a callback behind.
    EXPECT_EQ(RunAfterActions(), 0u);
    EXPECT_EQ(ui.Take(), Heard{});
    // The arrays stay empty: a bad index is turned away before it can grow them.
    EXPECT_EQ(ChCliContextGet()->titles.Count(), 0u);
    EXPECT_EQ(ChCliContextGet()->labelledPairs.Count(), 0u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{
                                            "CharCliStatAdd (stat 15): stat < CHAR_STATS",
                                            "CharCliLabelSet (index 65536): index out of range",
                                            "CharCliTitleSet (index 65536): index out of range",
                                        }));
}

TEST_F(ChCliStatTest, VisibilityCountersAndThePairTellTheInterface) {
    ChCliUiRecorder ui(STAT_UI);
    // The record holds the bits first and the mask second, while the UI message gives the mask
    // first and then the resulting word.
    Play(MsgRec(238).Words({0x0F, 0xFF}).bytes);
    Play(MsgRec(238).Words({0xF0, 0}).bytes);     // mask 0 keeps the word
    // 0x03 | 0x30 = 0x33. Bits outside the mask survive.
    Play(MsgRec(238).Words({0x30, 0x3C}).bytes);  // 0x0F & ~0x3C | 0x30
    for (uint32_t c = 0; c < 4; ++c)
        Play(MsgRec(233 + c).U32(100 + c).bytes);
    Play(MsgRec(251).Words({8, 9}).bytes);
    // The record with mask 0 is announced too, although the word stays 0x0F.
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_STAT_VIS_CHANGED, {0xFF, 0x0F}},
                                {UI_MSG_STAT_VIS_CHANGED, {0, 0x0F}},
                                {UI_MSG_STAT_VIS_CHANGED, {0x3C, 0x33}},
                                {UI_MSG_FACTION_COUNTER_0, {0}},
                                {UI_MSG_FACTION_COUNTER_0 + 1, {0}},
                                {UI_MSG_FACTION_COUNTER_0 + 2, {0}},
                                {UI_MSG_FACTION_COUNTER_0 + 3, {0}},
                                {UI_MSG_MAP_COUNTERS, {8, 9}}}));
    EXPECT_EQ(CharCliGetAppearanceFlags(), 0x33u);
    // 0x33 has bits 0, 1, 4 and 5 set, so flag 5 is on and flag 2 is off.
    EXPECT_TRUE(CharCliTestAppearanceFlag(5));
    EXPECT_FALSE(CharCliTestAppearanceFlag(2));
    EXPECT_FATAL(CharCliTestAppearanceFlag(CHAR_STATS_VIS), "vis < CHAR_STATS_VIS");
    // The counter messages carry 0 as their data, so a listener has to fetch the number through
    // these getters.
    EXPECT_EQ((std::vector<uint32_t>{CharCliGetFactionCounter0(), CharCliGetFactionCounter1(),
                                     CharCliGetFactionCounter2(), CharCliGetFactionCounter3()}),
              (std::vector<uint32_t>{100, 101, 102, 103}));
    EXPECT_EQ(CharCliMapCountFirst(), 8u);
    EXPECT_EQ(CharCliMapCountSecond(), 9u);
}

TEST_F(ChCliStatTest, TitlesAreHeldByTheirValueAndChangeOnlyWithADescription) {
    ChCliUiRecorder ui(STAT_UI);
    Play(MsgRec(244).Words({3, 7}).bytes);  // absent
    Play(TitleSet(2, 0, u"desc"));
    Play(TitleSet(5, 4, u"desc"));
    Play(MsgRec(244).Words({2, 6}).bytes);
    Play(MsgRec(244).Words({9, 6}).bytes);  // beyond the titles
    // The updates to titles 3 and 9 are ignored without a message, since neither had been set.
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_TITLE_CHANGED, {2}}, {UI_MSG_TITLE_CHANGED, {5}}, {UI_MSG_TITLE_CHANGED, {2}}}));
    std::vector<int32_t> held;
    // The iterator starts at 0 and is advanced by the call; a negative result ends the walk. The
    // unset indices between 2 and 5 are skipped.
    uint32_t iterator = 0;
    for (int32_t t; (t = CharCliTitleEnum(&iterator)) >= 0;)
        held.push_back(t);
    EXPECT_EQ(held, (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(CharCliTitleGetValue(2), 6u);
    // Asking for the value of a title beyond the array gives 0, whereas asking for its name is
    // fatal.
    EXPECT_EQ(CharCliTitleGetValue(9), 0u);
    EXPECT_EQ(std::u16string(CharCliTitleGetDescription(5)), u"desc");
    EXPECT_EQ(CharCliTitleGetRecord(5)->word[7], 8u);
    // Setting title 5 made six entries, 0 to 5, so 6 is the first index out of range.
    EXPECT_FATAL(CharCliTitleGetName(6), "index < m_count");
}

TEST_F(ChCliStatTest, ValuesFormatWithOrWithoutADecimalAndLabelsJoinThem) {
    struct Case {
        uint32_t flags, value, id, first, second;
    };
    // With flag 1 the value is split into tenths: 25 becomes 2 and 5, and 7 becomes 0 and 7.
    // Without it 25 stays whole, and the last field of the case is unused.
    for (Case c : {Case{1, 25, 33145, 2, 5}, Case{1, 7, 33145, 0, 7}, Case{0, 25, 4, 25, 0}}) {
        const std::u16string expected = c.id == 4
            ? std::u16string(TextEncode(c.id, TEXT_PARAM_NUM1, c.first, TEXT_PARAM_END))
            : std::u16string(TextEncode(c.id, TEXT_PARAM_NUM1, c.first, TEXT_PARAM_NUM2, c.second, TEXT_PARAM_END));
        EXPECT_EQ(std::u16string(CharCliFormatValue(c.flags, c.value)), expected);
    }
    const std::u16string label = TextEncodeId(800);
    // Label 3 gets flags 1 and value 25, the same pair formatted below for the expected text.
    Play(MsgRec(242).Words({3, 1, 25}).Text(label, 8).bytes);
    EXPECT_EQ(std::u16string(CharCliLabelGetText(3, 0, false)), label);
    const std::u16string value = CharCliFormatValue(1, 25);
    const std::u16string styled = TextConcat(TextEncodeId(10), 33146, TEXT_PARAM_CODED1, label.c_str(),
                                             TEXT_PARAM_CODED2, value.c_str(), TEXT_PARAM_END);
    // With the last argument true, the label and its value are joined and wrapped in a style text;
    // the middle argument picks that text, 10 for 1.
    EXPECT_EQ(std::u16string(CharCliLabelGetText(3, 1, true)), styled);
    EXPECT_NE(std::u16string(CharCliLabelGetText(3, 0, true)), styled);  // text 11 instead
    EXPECT_FATAL(CharCliLabelGetRecord(4), "index < m_count");
}

}  // namespace

}  // namespace ChCliStatTest_cpp
