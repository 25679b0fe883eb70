/*
 * Plays server records that fill the client's value lists and score table, then checks what is
 * posted, logged and left behind. Messages such as 131 and 215 append to lists in the shared
 * context, and a closing message turns them into one interface message and empties them, so values
 * must be played before the closing that uses them. A recorder flattens the posted structs into
 * words; for merchant pages it also needs the closing's id, which Merchant() notes first. The last
 * test sends pseudo-random records through the dispatcher.
 */
#include "ChCliChatFixture.h"
#include "Char/Cli/ChCliList.h"
#include "Char/Cli/ChCliScore.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "fuzz/FuzzGameRecord.h"
#include "Char/Cli/ChCliStat.h"

#include <bit>
#include <numeric>
#include <string>

namespace ChCliListTest_cpp {

namespace {

// The merchant's, the books' and the credits' messages keep the numbers the windows
// register for.
static_assert(UI_MSG_CHAR_TRANSACTION_OPEN == 0x100000B3 && UI_MSG_CHAR_TRANSACTION_FAILED == 0x100000B4 &&
              UI_MSG_CHAR_UNLOCK_ITEMS == 0x100000B6 && UI_MSG_CHAR_TRADER_ITEMS == 0x100000B7 &&
              UI_MSG_CHAR_UNLOCK_SKILLS == 0x100000B8 && UI_MSG_CHAR_TRANSACTION_DONE == 0x100000B9 &&
              UI_MSG_CHAR_UNLOCK_ITEM_REPLACED == 0x100000BA && UI_MSG_CHAR_TRADER_QUOTE == 0x100000BB &&
              UI_MSG_BOOK_CLOSE == 0x100000F1 && UI_MSG_BOOK_OPEN == 0x100000F2 && UI_MSG_CREDITS_ROLL == 0x10000097 &&
              UI_MSG_CREDITS_OPEN == 0x1000016E && STORE_MSG_ADD_TO_CART == 0x20000000 &&
              STORE_MSG_ITEMS_REMAPPED == 0x2000000D && CR_MSG_STATE == 0x20000008);

// Copies n words so that they outlive the list they came from; an n of 0 gives an empty vector
// without reading p.
std::vector<uint32_t> Words(const uint32_t* p, uint32_t n) {
    return std::vector<uint32_t>(p, p + n);
}

// Turns the structs that point at lists into plain words, each list preceded by its count, so that
// a wrong length shows as well as a wrong value. An id it does not know returns false and leaves
// words alone.
bool DecodeListUi(uint32_t msgId, const void* data, std::vector<uint32_t>* words) {
    switch (msgId) {
        case UI_MSG_CHAR_UNLOCK_ITEMS: {
            const auto* ui = static_cast<const CharUiUnlockItems*>(data);
            *words = Cat({{ui->service, ui->count}, Words(ui->items, ui->count)});
            return true;
        }
        // One count serves both lists: price i belongs to item i. That is why the closing has to
        // refuse lists of unequal length.
        case UI_MSG_CHAR_TRADER_ITEMS: {
            const auto* ui = static_cast<const CharUiTraderItems*>(data);
            *words = Cat({{ui->service, ui->count}, Words(ui->items, ui->count), Words(ui->prices, ui->count)});
            return true;
        }
        // The second list is written first, so the expected words begin with count1.
        case UI_MSG_CHAR_LISTS_VIEW: {
            const auto* ui = static_cast<const CharUiListsView*>(data);
            *words = Cat({{ui->count1}, Words(ui->list1, ui->count1), {ui->count0}, Words(ui->list0, ui->count0)});
            return true;
        }
        // An entry is eight words wide, so two entries give 16 words after the count.
        case UI_MSG_CHAR_ENTRY_LIST: {
            const auto* ui = static_cast<const CharUiEntryList*>(data);
            *words = Cat({{ui->value}, TextWords(ui->text), {ui->count},
                          Words(static_cast<const uint32_t*>(ui->entries), ui->count * 8)});
            return true;
        }
        case UI_MSG_SCORE_SLICE: *words = {*static_cast<const uint32_t*>(data)}; return true;
        default: return false;
    }
}

// Merchant results by the closing message that made them.
std::vector<uint32_t> s_lastMerchantList;
// The closing messages all post UI_MSG_CHAR_TRANSACTION_OPEN, but what follows the common head
// differs. The posted data does not tell the layout, so the decoder looks up here which message
// was played.
uint32_t s_merchantMsg;

// Writes the four head words and then the part that belongs to the closing in s_merchantMsg.
// Messages other than the transaction page are passed on to DecodeListUi.
bool DecodeMerchant(uint32_t msgId, const void* data, std::vector<uint32_t>* words) {
    if (msgId != UI_MSG_CHAR_TRANSACTION_OPEN)
        return DecodeListUi(msgId, data, words);
    const auto* head = static_cast<const CharUiServiceHead*>(data);
    *words = {head->service, head->merchant, head->word, head->newConversation};
    switch (s_merchantMsg) {
        case 194:
        case 199:
        case 200:
        case 204: {
            const auto* ui = static_cast<const CharUiServiceWords*>(data);
            words->insert(words->end(), ui->word, ui->word + 3);
            break;
        }
        case 198:
        case 202: {
            const auto* ui = static_cast<const CharUiServiceList*>(data);
            // Message 202 lists pairs, so its count of 2 stands for four words; message 198 lists
            // single words.
            uint32_t n = s_merchantMsg == 202 ? ui->count * 2 : ui->count;
            *words = Cat({*words, {ui->count}, Words(static_cast<const uint32_t*>(ui->list), n)});
            break;
        }
        case 196: {
            // The float is compared by its bits. The list's first value travels apart in first, so
            // the values 70, 71, 72 appear as a list of 71 and 72 with 70 at the very end.
            const auto* ui = static_cast<const CharUiServiceText*>(data);
            *words = Cat({*words, {std::bit_cast<uint32_t>(ui->one), ui->count}, Words(ui->list, ui->count),
                          TextWords(ui->text), {ui->first}});
            break;
        }
        case 201: {
            const auto* ui = static_cast<const CharUiServiceValueList*>(data);
            *words = Cat({*words, {ui->value, ui->count}, Words(ui->list, ui->count)});
            break;
        }
        // A closing without a layout of its own is recorded with the head alone.
        default: break;
    }
    return true;
}

// The lengths are 0 because DecodeListUi or DecodeMerchant works out the words. The score history
// is decoded by neither and shows up as a single word.
const std::map<uint32_t, uint32_t> LIST_UI = {
    {UI_MSG_CHAR_UNLOCK_ITEMS, 0},      {UI_MSG_CHAR_TRADER_ITEMS, 0},    {UI_MSG_CHAR_LISTS_VIEW, 0},
    {UI_MSG_CHAR_ENTRY_LIST, 0},  {UI_MSG_CHAR_TRANSACTION_OPEN, 0}, {UI_MSG_SCORE_HISTORY, 0},
    {UI_MSG_SCORE_SLICE, 0},
};

// Builds a message that is nothing but a list; room is the size of the list field in that message,
// which has to match its definition.
std::vector<uint8_t> ListMsg(uint32_t msgId, const std::vector<uint32_t>& values, uint32_t room) {
    return MsgRec(msgId).List(values, room).bytes;
}

class ChCliListTest : public ChCliChatFixture {
protected:
    // The id is noted before the record is played, because the page is posted and decoded during
    // Play. A closing sent with plain Play would be decoded by the layout of the previous one.
    void Merchant(uint32_t msgId, const std::vector<uint8_t>& record) {
        s_merchantMsg = msgId;
        Play(record);
    }
};

// List 0 collects 1, 2, 3, 4 from messages 131, 214 and 223 with flag 0. List 1 collects 10, 20,
// 30, 40 from 215, 223 with a flag other than 0, and 248. Values from different messages join in
// the order of arrival.
TEST_F(ChCliListTest, ValuesCollectInTheirListsUntilTheClosingMessage) {
    ChCliUiRecorder ui(LIST_UI, DecodeListUi);
    Play(ListMsg(131, {1, 2}, 16));
    Play(ListMsg(214, {3}, 8));
    Play(MsgRec(223).U32(0).List({4}, 16).bytes);  // flag 0: list 0
    Play(ListMsg(215, {10, 20}, 4));
    Play(MsgRec(223).U32(5).List({30}, 16).bytes);
    Play(ListMsg(248, {40}, 16));
    // Message 133 needs both lists at the same length, four here, and posts them as items and
    // prices.
    Play(MsgRec(133).U32(7).bytes);
    Play(MsgRec(211).bytes);  // both lists were emptied
    Play(ListMsg(131, {5}, 16));
    // Message 132 uses list 0 alone, which holds just the 5 that came after the last closing.
    Play(MsgRec(132).U32(8).bytes);
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_CHAR_TRADER_ITEMS, {7, 4, 1, 2, 3, 4, 10, 20, 30, 40}},
                                {UI_MSG_CHAR_LISTS_VIEW, {0, 0}},
                                {UI_MSG_CHAR_UNLOCK_ITEMS, {8, 1, 5}}}));
    // An entry message brings four words, and the other four of the eight-word entry are zero.
    Play(MsgRec(151).Words({1, 2, 3, 4}).bytes);
    Play(MsgRec(151).Words({5, 6, 7, 8}).bytes);
    Play(MsgRec(150).U32(9).Text(u"entries", 128).bytes);
    // The same closing a second time posts a count of 0, which shows that the first one emptied
    // the entries.
    Play(MsgRec(150).U32(9).Text(u"", 128).bytes);
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_CHAR_ENTRY_LIST, Cat({{9}, TextWords(u"entries"), {2},
                                                             {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0}})},
                                {UI_MSG_CHAR_ENTRY_LIST, Cat({{9}, TextWords(u""), {0}})}}));
}

TEST_F(ChCliListTest, ClosingsThatBreakTheirListRulesAreRefusedWithALine) {
    ChCliUiRecorder ui(LIST_UI, DecodeMerchant);
    CLogCapture log;
    Play(ListMsg(131, {1, 2}, 16));
    Play(ListMsg(215, {3}, 4));
    // Two values stand against one price, so the pairing fails. The refusal must still empty the
    // lists, or the leftovers would slip into the next closing.
    Play(MsgRec(133).U32(7).bytes);
    // This closing needs at least one value in list 0. It finds none, which is itself proof that
    // the refused message 133 dropped the two values.
    Merchant(196, MsgRec(196).U32(3).Text(u"t", 122).bytes);
    EXPECT_EQ(ui.Take(), Heard{});
    EXPECT_EQ(ChCliContextGet()->accumIntList[0].Count(), 0u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR),
              (std::vector<std::string>{
                  "CharCliIntListsDeliver (2, 1 values): context->accumIntList[0].Count() == "
                  "context->accumIntList[1].Count()",
                  "CharCliMerchantResult196 (kind 3): context->accumIntList[0].Count() >= 1"}));
}

// The fourth head word is 1 for the first page after message 195 and 0 until the next 195. The
// results run through the layouts one after another, and the values for list 0 are played again
// before each closing that consumes them.
TEST_F(ChCliListTest, OnlyTheFirstMerchantResultAfterTheMerchantIsNamedCarriesTheFlag) {
    ChCliUiRecorder ui(LIST_UI, DecodeMerchant);
    Play(MsgRec(195).U32(33).bytes);
    Merchant(194, MsgRec(194).Words({4, 50}).bytes);
    Merchant(199, MsgRec(199).Words({5, 6, 7}).bytes);
    // The top bit of a value is split off into the second word of its pair: 0x80000005 becomes 5,
    // 1 and a plain 6 becomes 6, 0.
    Play(ListMsg(131, {0x80000005, 6}, 16));
    Merchant(202, MsgRec(202).U32(9).bytes);  // kind 9 says nothing and empties list 0
    // Has to be sent again because the silent closing emptied the list. Had it not, the page below
    // would list four pairs instead of two.
    Play(ListMsg(131, {0x80000005, 6}, 16));
    Play(MsgRec(195).U32(34).bytes);
    Merchant(202, MsgRec(202).U32(CHAR_TRANSACTION_LEARN_SKILL).bytes);
    Play(ListMsg(131, {70, 71, 72}, 16));
    Merchant(196, MsgRec(196).U32(3).Text(u"t", 122).bytes);
    Play(ListMsg(131, {8}, 16));
    Merchant(201, MsgRec(201).Words({4, 5}).bytes);
    // The list is part of message 198 itself, so list 0 plays no part. The 6 goes into the head's
    // third word, as the 50 of message 194 did.
    Merchant(198, MsgRec(198).Words({CHAR_TRANSACTION_GUILD_TABARD, 6}).List({1, 2}, 16).bytes);
    Merchant(200, MsgRec(200).Words({6, 7}).bytes);
    // Kind 12 passes on all three words, kind 13 just the first two with a 0 in the third place,
    // and kind 14 posts nothing.
    Merchant(204, MsgRec(204).Words({12, 1, 2, 3}).bytes);
    Merchant(204, MsgRec(204).Words({13, 1, 2, 3}).bytes);
    Merchant(204, MsgRec(204).Words({14, 1, 2, 3}).bytes);  // other kinds say nothing
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_CHAR_TRANSACTION_OPEN, {4, 33, 50, 1, 0, 0, 0}},
                                {UI_MSG_CHAR_TRANSACTION_OPEN, {5, 33, 0, 0, 6, 7, 0}},
                                {UI_MSG_CHAR_TRANSACTION_OPEN, {10, 34, 0, 1, 2, 5, 1, 6, 0}},
                                {UI_MSG_CHAR_TRANSACTION_OPEN, Cat({{3, 34, 0, 0, std::bit_cast<uint32_t>(1.0f), 2, 71, 72},
                                                              TextWords(u"t"), {70}})},
                                {UI_MSG_CHAR_TRANSACTION_OPEN, {4, 34, 0, 0, 5, 1, 8}},
                                {UI_MSG_CHAR_TRANSACTION_OPEN, {9, 34, 6, 0, 2, 1, 2}},
                                {UI_MSG_CHAR_TRANSACTION_OPEN, {6, 34, 0, 0, 7, 0, 0}},
                                {UI_MSG_CHAR_TRANSACTION_OPEN, {12, 34, 0, 0, 1, 2, 3}},
                                {UI_MSG_CHAR_TRANSACTION_OPEN, {13, 34, 0, 0, 1, 2, 0}}}));
    EXPECT_EQ(ChCliContextGet()->accumIntList[0].Count(), 0u);
}

// A service's page reads the words after the head as the closing that serves it lays them
// out: a kind the closing cannot serve (a list where the closing has none, the collector's
// text and trophy, the trainer's pairs, the guild and trader pages' words) or a kind without a page is refused with a line,
// and the closing still empties its list.
TEST_F(ChCliListTest, AClosingThatCannotServeItsKindIsRefused) {
    ChCliUiRecorder ui(LIST_UI, DecodeMerchant);
    CLogCapture log;
    // The merchant is named once, before all the refusals, so that the check at the end can tell
    // whether one of them used up the flag.
    Play(MsgRec(195).U32(33).bytes);
    const struct {
        uint32_t msgId;
        std::vector<uint8_t> record;
    } cases[] = {
        {194, MsgRec(194).Words({CHAR_TRANSACTION_BUY, 50}).bytes},
        {199, MsgRec(199).Words({CHAR_TRANSACTION_LEARN_SKILL, 0x7FFF, 0x7FFF}).bytes},
        {200, MsgRec(200).Words({7, 1}).bytes},
        {198, MsgRec(198).Words({CHAR_TRANSACTION_COLLECT, 1}).List({1, 2}, 16).bytes},
        {198, MsgRec(198).Words({CHAR_TRANSACTION_GUILD_ADD_SERVICE, 1}).List({1, 2}, 16).bytes},
        {198, MsgRec(198).Words({CHAR_TRANSACTION_TRADE_BUY, 1}).List({1, 2}, 16).bytes},
        {201, MsgRec(201).Words({CHAR_TRANSACTION_TRADE_SELL, 1}).bytes},
        {201, MsgRec(201).Words({CHAR_TRANSACTION_COLLECT, 1}).bytes},
        {196, MsgRec(196).U32(CHAR_TRANSACTION_LEARN_SKILL).Text(u"t", 122).bytes},
        {194, MsgRec(194).Words({CHAR_TRANSACTIONS, 1}).bytes},
        {199, MsgRec(199).Words({255, 1, 2}).bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msgId);
        // List 0 gets two values before each closing, which satisfies a closing that needs some.
        // The refusal then comes from the kind and not from an empty list.
        Play(ListMsg(131, {70, 71}, 16));
        Merchant(c.msgId, c.record);
        EXPECT_EQ(ui.Take(), Heard{});
        // The number of lines is checked and not their wording: one refusal must give exactly one
        // line.
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
        // Messages 196 and 201 are the closings in this table that take their values from list 0,
        // so they must empty it even when they refuse.
        if (c.msgId == 196 || c.msgId == 201) {
            EXPECT_EQ(ChCliContextGet()->accumIntList[0].Count(), 0u);
        }
        // The other closings do not consume list 0; without this the values would pile up from
        // case to case.
        ChCliContextGet()->accumIntList[0].Release();
    }
    // The first result the merchant serves still carries the flag.
    Merchant(194, MsgRec(194).Words({CHAR_TRANSACTION_CUSTOMIZE, 50}).bytes);
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_CHAR_TRANSACTION_OPEN, {4, 33, 50, 1, 0, 0, 0}}}));
}

// The answers to a transaction and the trader's quote travel as records of their own.
TEST_F(ChCliListTest, TransactionAnswersCarryTheirService) {
    // Message 205 brings two words and the client puts the unlock service in front of them, so
    // three are recorded. The other three answers are posted with the words they arrived with.
    ChCliUiRecorder ui({{UI_MSG_CHAR_TRANSACTION_FAILED, 2}, {UI_MSG_CHAR_TRANSACTION_DONE, 1},
                        {UI_MSG_CHAR_UNLOCK_ITEM_REPLACED, 3}, {UI_MSG_CHAR_TRADER_QUOTE, 2}});
    Play(MsgRec(197).Words({CHAR_TRANSACTION_SELL, 4000}).bytes);
    Play(MsgRec(203).U32(CHAR_TRANSACTION_BUY).bytes);
    Play(MsgRec(205).Words({71, 72}).bytes);
    Play(MsgRec(246).Words({81, 950}).bytes);
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_CHAR_TRANSACTION_FAILED, {CHAR_TRANSACTION_SELL, 4000}},
                                {UI_MSG_CHAR_TRANSACTION_DONE, {CHAR_TRANSACTION_BUY}},
                                {UI_MSG_CHAR_UNLOCK_ITEM_REPLACED, {CHAR_TRANSACTION_UNLOCK_ITEM, 71, 72}},
                                {UI_MSG_CHAR_TRADER_QUOTE, {81, 950}}}));
}

TEST_F(ChCliListTest, AnOverlongListIsDroppedWithALine) {
    CLogCapture log;
    std::vector<uint32_t> values(16);
    std::iota(values.begin(), values.end(), 1u);
    // Fills the list by direct calls in steps of 16, which lands exactly on the limit. A full list
    // is still allowed and logs nothing.
    for (uint32_t i = 0; i < CHAR_ACCUM_VALUES_MAX / 16; ++i)
        CharCliIntList0Append(16, values.data());
    EXPECT_EQ(ChCliContextGet()->accumIntList[0].Count(), CHAR_ACCUM_VALUES_MAX);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{});
    // One value more drops the whole list, not just the value that did not fit, and the count
    // falls from the limit to 0.
    Play(ListMsg(131, {1}, 16));
    EXPECT_EQ(ChCliContextGet()->accumIntList[0].Count(), 0u);
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
}

class ChCliScoreTest : public ChCliListTest {
protected:
    // Reads one of the three values a column holds per time slice, giving one number per slice
    // from the oldest on.
    static std::vector<uint32_t> Column(uint32_t column, uint32_t valueIndex) {
        TArray<uint32_t> out;
        CharCliScoreGet(column, valueIndex, &out);
        return std::vector<uint32_t>(out.begin(), out.end());
    }
    // Collects the columns that hold data. Column 0 is a valid answer, so the return value cannot
    // mark the end; a position that did not move does.
    static std::vector<int64_t> Columns() {
        std::vector<int64_t> columns;
        uint32_t position = 0;
        for (;;) {
            uint32_t before = position;
            uint32_t column = CharCliScoreEnum(&position);
            if (position == before)  // the end: column 0 would have moved it to 1
                break;
            // The position is left just behind the column found, even when empty columns were
            // skipped on the way: after column 0 the next call may return 2 and leave 3.
            EXPECT_EQ(position, column + 1);
            columns.push_back(column);
        }
        return columns;
    }
};

TEST_F(ChCliScoreTest, AHistoryFillsTheColumnsOfItsMaskAndASliceExtendsThem) {
    ChCliUiRecorder ui(LIST_UI, DecodeListUi);
    // 3 slices for 2 columns with 3 values each make 18 numbers, 100 to 117.
    std::vector<uint32_t> values(18);
    std::iota(values.begin(), values.end(), 100u);
    Play(ListMsg(190, std::vector<uint32_t>(values.begin(), values.begin() + 10), 64));
    // The batch is split into 10 and 8 values, which cuts through a group of three, so the parts
    // must be joined before they are read.
    Play(ListMsg(190, std::vector<uint32_t>(values.begin() + 10, values.end()), 64));
    // Mask 0b101 names columns 0 and 2. The values come column by column: 100 to 108 belong to
    // column 0 and 109 to 117 to column 2.
    Play(MsgRec(192).Words({3, 0b101}).bytes);
    EXPECT_EQ(Column(0, 0), (std::vector<uint32_t>{100, 103, 106}));
    // Value 2 of column 2 is the third number of each group: 109 + 2 = 111, then 114 and 117.
    EXPECT_EQ(Column(2, 2), (std::vector<uint32_t>{111, 114, 117}));
    EXPECT_EQ(Column(1, 0), std::vector<uint32_t>{});  // exists, empty
    EXPECT_EQ(Columns(), (std::vector<int64_t>{0, 2}));
    EXPECT_EQ(ChCliContextGet()->accumScoreValues.Count(), 0u);

    Play(ListMsg(190, {7, 8, 9}, 64));
    // A slice is numbered from 0, so the 3 here is the fourth one and equals the count of slices
    // so far. Its mask names column 2 alone, and 8 is the middle one of 7, 8, 9.
    Play(MsgRec(193).Words({3, 0b100}).bytes);
    EXPECT_EQ(Column(2, 1), (std::vector<uint32_t>{110, 113, 116, 8}));
    // A column missing from the slice's mask is not filled up, so it may be shorter than the slice
    // count.
    EXPECT_EQ(Column(0, 1).size(), 3u);
    EXPECT_EQ(CharCliScoreGetSliceCount(), 4u);
    // A column new in a slice has nothing for the slices before it.
    Play(ListMsg(190, {1, 2, 3}, 64));
    Play(MsgRec(193).Words({4, 0b1000}).bytes);
    // Column 3 first appears in the fifth slice and gets four zeros in front, which keeps its
    // values at the right slice.
    EXPECT_EQ(Column(3, 0), (std::vector<uint32_t>{0, 0, 0, 0, 1}));
    EXPECT_EQ(Columns(), (std::vector<int64_t>{0, 2, 3}));
    // A slice is posted with the new number of slices, 4 and then 5, while the history carries 0.
    EXPECT_EQ(ui.Take(), (Heard{{UI_MSG_SCORE_HISTORY, {0}}, {UI_MSG_SCORE_SLICE, {4}}, {UI_MSG_SCORE_SLICE, {5}}}));
    // Column 1 could be read although empty because column 2 made it exist. Column 4 lies beyond
    // the last one, and reading it stops the program.
    EXPECT_FATAL(Column(4, 0), "column < m_columns.Count()");
}

TEST_F(ChCliScoreTest, ABatchThatDoesNotMatchItsMaskOrSliceIsRefusedAndTheTableKept) {
    ChCliUiRecorder ui(LIST_UI, DecodeListUi);
    CLogCapture log;
    Play(ListMsg(190, {1, 2, 3, 4, 5, 6}, 64));
    // The table to be kept has 2 slices of column 0, so value 0 of the column reads 1, 4.
    Play(MsgRec(192).Words({2, 0b1}).bytes);
    ui.Take();
    struct Case {
        uint32_t msgId, slice, mask;
        std::vector<uint32_t> values;
        const char* line;
    };
    // The values must number slices times columns times 3. The first case needs 2 * 2 * 3 = 12 and
    // has 6; the second needs 3 and has 2. The third has enough values but names slice 3 where 2
    // is next. In the fourth an empty mask agrees with no values, so the slice limit alone refuses
    // it. In the last, 0xFFFFFFFF + 1 is counted as 4294967296 and does not wrap to 0.
    const Case cases[] = {
        {192, 2, 0b11, {1, 2, 3, 4, 5, 6}, "ChCliScoreReplace (6 values, mask 0x3): scoreDataCurr == scoreData + scoreCount"},
        {193, 2, 0b1, {1, 2}, "ChCliScoreAppendSlice (2 values, mask 0x1): scoreDataCurr == scoreData + scoreCount"},
        {193, 3, 0b1, {1, 2, 3}, "ChCliScoreAppendSlice (slice 3 of 2): timeSlice == m_timeSliceCount"},
        // A history too long to fill a late column up to its slice.
        {192, CHAR_SCORE_SLICES_MAX + 1, 0, {}, "ChCliScoreReplace (65537 slices): more than 65536 slices"},
        {193, 0xFFFFFFFF, 0b1, {1, 2, 3}, "ChCliScoreAppendSlice (4294967296 slices): more than 65536 slices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Play(ListMsg(190, c.values, 64));
        Play(MsgRec(c.msgId).Words({c.slice, c.mask}).bytes);
        EXPECT_EQ(ui.Take(), Heard{});
        EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{c.line});
        EXPECT_EQ(Column(0, 0), (std::vector<uint32_t>{1, 4}));
        EXPECT_EQ(CharCliScoreGetSliceCount(), 2u);
        // A refused batch is thrown away too, otherwise its values would be counted with those of
        // the next case.
        EXPECT_EQ(ChCliContextGet()->accumScoreValues.Count(), 0u);
    }
}

}  // namespace

namespace {

// Every message of the chat, notice, statistics, list and score stores, with values drawn
// from a fixed seed (counts and texts at the edges of their fields), reaches its store with
// the program's own neighbours and stops nothing.
class ChCliStoresTest : public ChCliTestContext {};

TEST_F(ChCliStoresTest, ArbitraryValuesFromTheServerStopNothing) {
    ChCliUiRecorder ui({{UI_MSG_CHAT_LINE, 0}});
    // The download module is the only neighbour left out: it needs the file client.
    CharChatOps ops = *CharCliChatGetOps();
    // Answers 0 for any file request. The table is a changed copy of the program's own, so the
    // other neighbours stay real.
    ops.requestFiles = [](uint32_t, const uint32_t*, uint32_t) { return 0u; };
    CharCliChatSetOps(&ops);
    const uint32_t ids[] = {51,  60,  68,  69,  70,  90,  91,  92,  93,  94,  95,  96,  105, 106, 111, 121, 122,
                            123, 124, 125, 127, 128, 129, 130, 131, 132, 133, 144, 145, 146, 150, 151, 157, 164,
                            180, 183, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204,
                            205, 211, 212, 214, 215, 223, 224, 232, 233, 234, 235, 236, 237, 238, 242, 244, 245,
                            246, 248, 251, 252};
    const GameMsgModuleDefs& defs = GAME_MSG_MODULE_DEFS[GAME_MSG_CHAR];
    std::vector<uint8_t> bytes(1 << 16);
    uint32_t seed = 12345;
    for (uint8_t& b : bytes) {
        // A fixed seed gives the same bytes on each run, so a failure can be repeated. The
        // unsigned product wraps by definition, and the byte is taken from bit 16 up because the
        // lowest bits of such a generator repeat quickly.
        seed = seed * 1103515245 + 12345;
        b = static_cast<uint8_t>(seed >> 16);
    }
    fuzz_game_record::Input in{{bytes.data(), bytes.size()}};
    uint32_t sent = 0;
    // Stops while some bytes are left, so that the last record is still built from drawn values. A
    // pass takes at least the byte that picks the id, so the loop ends.
    while (in.size > 512) {
        const uint32_t id = ids[in.Byte() % std::size(ids)];
        // The id is looked up in the module's receive table, whose entry tells how the record is
        // laid out. An id without an entry sends nothing.
        for (uint32_t i = 0; i < defs.recvCount; ++i) {
            if (defs.recv[i].cmds[0] == id) {
                std::vector<uint8_t> record = fuzz_game_record::Build(defs.recv[i], &in);
                CharMsgDispatch(record.data(), nullptr);
                ++sent;
            }
        }
        // Runs the pending statistics callback between messages too, so that it meets the stores
        // in many half-filled states.
        if (sent % 16 == 0)
            CharCliPendingStatCallback(nullptr);
    }
    // Guards against a run that passes because hardly a message was built and dispatched.
    EXPECT_GT(sent, 1000u);
    // ops is a local variable, so the chat must let go of it before the test returns.
    CharCliChatSetOps(nullptr);
}

}  // namespace

}  // namespace ChCliListTest_cpp
