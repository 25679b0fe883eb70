// The account client: features and their availability, promotions with their countdown
// warnings and the hand-over to the next one, the end-of-game reset, and the account
// channel played from the server's side through a keyed connection pair.
#include "Char/Cli/AcctCliApi.h"
#include "Char/Cli/AcctCliContext.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrMsgIds.h"
#include "GamePeer/GamePeer.h"
#include "Net/Msg/GameMsgCat.h"
#include "Mission/Cli/CliModule.h"
#include "Net/Msg/MsgConn.h"

#include "Support/CodedText.h"
#include "Support/MsgRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace AcctCliTest_cpp {

namespace {

// What a frame registered for the account messages heard: the id and the record's words
// (the notice's text as its characters; an unlock's description as readable coded texts).
struct AcctCliHeard {
    // Equality compares id, words and text together, so one comparison of the whole list checks
    // the content, the order and the absence of extra messages.
    uint32_t msgId;
    std::vector<uint32_t> words;
    std::string text = {};
    bool operator==(const AcctCliHeard&) const = default;
    // GoogleTest finds this function by argument lookup and prints a failed comparison with it:
    // the id in hex, then the words in decimal.
    friend void PrintTo(const AcctCliHeard& h, std::ostream* os) {
        *os << std::hex << h.msgId << std::dec << " {";
        for (uint32_t w : h.words)
            *os << w << ' ';
        *os << "} " << h.text;
    }
};
std::vector<AcctCliHeard> g_acctCliHeard;

// The fixture registers its listener for these ids. A message missing here would not be recorded,
// and an expectation that nothing was heard would not cover it.
constexpr uint32_t ACCOUNT_UI_MSGS[] = {UI_MSG_ACCOUNT_FEATURE,
                                        UI_MSG_ACCOUNT_NOTICE,
                                        UI_MSG_ACCOUNT_PROMOTION_END,
                                        UI_MSG_ACCOUNT_PROMOTION_CURRENT,
                                        UI_MSG_ACCOUNT_PROMOTION_WARNING,
                                        UI_MSG_ACCOUNT_FLAG_CLEARED,
                                        UI_MSG_ACCOUNT_FLAG_SET,
                                        UI_MSG_ACCOUNT_FLAGS_REPLACED,
                                        UI_MSG_ACCOUNT_ITEM_UNLOCK_REMOVED,
                                        UI_MSG_ACCOUNT_ITEM_UNLOCKED,
                                        UI_MSG_ACCOUNT_ITEM_UNLOCKS_READY,
                                        UI_MSG_ACCOUNT_SKILL_UNLOCK_CLEARED,
                                        UI_MSG_ACCOUNT_SKILL_UNLOCKED,
                                        UI_MSG_ACCOUNT_SKILL_UNLOCKS_REPLACED};

// Copies a record into 32-bit words. The byte count must be a multiple of four, because the vector
// is sized by a division that rounds down while the copy takes the full count.
std::vector<uint32_t> WordsOf(const void* data, size_t bytes) {
    std::vector<uint32_t> words(bytes / 4);
    memcpy(words.data(), data, bytes);
    return words;
}

// Records each account message by value while the call runs, so that the tests can compare it
// later without holding on to the sender's pointer. The size to copy depends on the id, since the
// callback receives only an untyped pointer.
uintptr_t AcctCliListenProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
        case UI_MSG_ACCOUNT_FEATURE: g_acctCliHeard.push_back({hdr->msgId, WordsOf(data, sizeof(AcctUiFeature))}); break;
        case UI_MSG_ACCOUNT_PROMOTION_END:
            g_acctCliHeard.push_back({hdr->msgId, WordsOf(data, sizeof(AcctUiPromotionEnd))});
            break;
        case UI_MSG_ACCOUNT_PROMOTION_CURRENT:
            g_acctCliHeard.push_back({hdr->msgId, WordsOf(data, sizeof(AcctUiPromotionCurrent))});
            break;
        case UI_MSG_ACCOUNT_PROMOTION_WARNING:
            g_acctCliHeard.push_back({hdr->msgId, WordsOf(data, sizeof(AcctUiPromotionWarning))});
            break;
        // These four carry a single word, the id of the flag, the item unlock or the skill.
        case UI_MSG_ACCOUNT_FLAG_CLEARED:
        case UI_MSG_ACCOUNT_ITEM_UNLOCK_REMOVED:
        case UI_MSG_ACCOUNT_SKILL_UNLOCK_CLEARED:
        case UI_MSG_ACCOUNT_SKILL_UNLOCKED: g_acctCliHeard.push_back({hdr->msgId, WordsOf(data, 4)}); break;
        case UI_MSG_ACCOUNT_FLAG_SET: g_acctCliHeard.push_back({hdr->msgId, WordsOf(data, sizeof(AcctUiFlagSet))}); break;
        // Only the fact that these arrived is recorded; their data is not read.
        case UI_MSG_ACCOUNT_FLAGS_REPLACED:
        case UI_MSG_ACCOUNT_ITEM_UNLOCKS_READY:
        case UI_MSG_ACCOUNT_SKILL_UNLOCKS_REPLACED: g_acctCliHeard.push_back({hdr->msgId, {}}); break;
        case UI_MSG_ACCOUNT_ITEM_UNLOCKED: {
            // The record holds pointers to texts, whose addresses would say nothing in a
            // comparison, so the name and description are decoded and joined by a slash instead.
            const auto* ui = static_cast<const AcctUiItemUnlocked*>(data);
            g_acctCliHeard.push_back({hdr->msgId, {ui->unlock, ui->tableWord},
                               CodedText(ui->name) + " / " + CodedText(ui->description)});
            break;
        }
        case UI_MSG_ACCOUNT_NOTICE: {
            // Here the data is the zero-terminated text itself, not a record. Each character
            // becomes one word, which shows both the length and the content.
            std::u16string text(static_cast<const char16_t*>(data));
            g_acctCliHeard.push_back({hdr->msgId, {text.begin(), text.end()}});
            break;
        }
        default: break;
    }
    return FrameCallBaseProc(hdr, data, result);
}

// Item modifier words: the suffix of attribute 2 (the last word), and the unlock table's
// own entry 7 (name text 61050, defaults: the prefix of attribute 1, a damage line 5..9).
constexpr uint32_t kSuffix2 = 7u << 20 | 2u << 1 | 1u | 1u << 19;

// A second past the epoch seconds of this file time lies the start of each test.
constexpr uint64_t START = 0x01D0000000000000;

// Gives each test its own property context, a clock that moves only by TimeAdvance and a frame
// that listens to the account messages. The expected expiry times are exact because of that clock.
class AcctCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        // The clock is set and selected before m_now is read below; otherwise the expected times
        // would come from the system's clock.
        TimeSetRealTime(START, 5000);
        TimeUseContextClock();
        FrameStartup();
        FrameId listener = FrameCreate(0, 0, 1, AcctCliListenProc, nullptr, nullptr);
        for (uint32_t id : ACCOUNT_UI_MSGS)
            FrameRegisterBroadcast(listener, id);
        // The list is a global and outlives a test, so it is emptied before the first expectation.
        g_acctCliHeard.clear();
        m_now = TimeGetSeconds();
    }
    void TearDown() override {
        // The frames go first, while the test's context is still the current one. The previous
        // context is put back before this one is destroyed, so the current context is never a
        // destroyed one.
        FrameShutdown();
        TimeUseSystemClock();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        g_acctCliHeard.clear();
    }
    // The warning masks of the promotions in their list order. A set bit means that threshold has
    // been passed, whether or not a warning was posted for it.
    static std::vector<uint32_t> Warned() {
        std::vector<uint32_t> warned;
        for (const AcctPromotion& p : AcctCliContextGet()->promotions)
            warned.push_back(p.warned);
        return warned;
    }

    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    // Seconds at the start of the test. It does not follow TimeAdvance, so a later moment is
    // written as m_now plus the seconds advanced.
    uint32_t m_now = 0;
};

// The arguments after the context are the feature, the count owned and the count used. Features
// are set out of order to show the sorting, and feature 9 twice to show that it keeps a single
// entry.
TEST_F(AcctCliTest, FeaturesStaySortedAndAvailabilityNeverGoesBelowZero) {
    AcctCliContext* context = AcctCliContextGet();
    AcctCliFeatureSet(context, 9, 5, 2);
    AcctCliFeatureSet(context, 3, 2, 7);  // more used than owned
    AcctCliFeatureSet(context, 6, 4, 4);
    AcctCliFeatureSet(context, 9, 8, 1);  // overwrites in place
    std::vector<uint32_t> order;
    for (const AcctFeature& f : context->features)
        order.push_back(f.feature);
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 6, 9}));
    struct Case {
        uint32_t feature, count, available;
    };
    // Available is the count less the used, with a floor of 0: 8 - 1 = 7, while 2 - 7 gives 0 and
    // not a wrapped number. Feature 4 was never set and answers 0 for both.
    for (const Case& c : {Case{9, 8, 7}, Case{3, 2, 0}, Case{6, 4, 0}, Case{4, 0, 0}}) {
        SCOPED_TRACE(c.feature);
        EXPECT_EQ(AccountCliFeatureGetCount(c.feature), c.count);
        EXPECT_EQ(AccountCliFeatureGetAvailable(c.feature), c.available);
    }
    // Each set posts one message, the overwriting one included, and it carries the raw numbers:
    // feature 3 reports 7 used although only 2 are owned.
    EXPECT_EQ(g_acctCliHeard, (std::vector<AcctCliHeard>{{UI_MSG_ACCOUNT_FEATURE, {9, 5, 2}},
                                           {UI_MSG_ACCOUNT_FEATURE, {3, 2, 7}},
                                           {UI_MSG_ACCOUNT_FEATURE, {6, 4, 4}},
                                           {UI_MSG_ACCOUNT_FEATURE, {9, 8, 1}}}));
}

// The remaining time is the smaller of the duration left and the time to the expiry. A threshold
// counts once, when that time passes it, and the mask in the promotion remembers it.
TEST_F(AcctCliTest, PromotionWarningsCrossEachThresholdOnce) {
    AcctCliContext* context = AcctCliContextGet();
    // With no promotion listed, the answer is the constant one past the valid ids.
    EXPECT_EQ(AccountCliPromotionGetCurrent(), ACCOUNT_PROMOTIONS);
    // A duration of 2000 seconds with an expiry 5000 seconds away leaves 2000, which is already
    // past the first threshold.
    AcctCliPromotionSet(context, 4, 2000, 5000);
    // Thresholds passed at the start are marked, never warned.
    EXPECT_EQ(Warned(), (std::vector<uint32_t>{0b1}));
    EXPECT_EQ(g_acctCliHeard, (std::vector<AcctCliHeard>{{UI_MSG_ACCOUNT_PROMOTION_CURRENT, {4, 2000, 5000, m_now + 5000}}}));
    EXPECT_EQ(AccountCliPromotionGetCurrent(), 4u);
    g_acctCliHeard.clear();

    // An update counts from now: after 100 seconds it leaves 500 seconds, not 500 less the 100
    // gone by. The drop to 500 passes two thresholds at once, so two equal warnings follow and
    // bits 1 and 2 join bit 0.
    TimeAdvance(100 * 1000);
    AcctCliPromotionUpdate(context, 4, 500);
    EXPECT_EQ(g_acctCliHeard, (std::vector<AcctCliHeard>{{UI_MSG_ACCOUNT_PROMOTION_WARNING, {4, 500, 0}},
                                           {UI_MSG_ACCOUNT_PROMOTION_WARNING, {4, 500, 0}}}));
    EXPECT_EQ(Warned(), (std::vector<uint32_t>{0b111}));
    g_acctCliHeard.clear();

    // A longer duration never lengthens it; nothing new is crossed.
    AcctCliPromotionUpdate(context, 4, 1500);
    // The smaller of 500 and 1500 is kept, so a late or repeated update can't prolong a promotion.
    EXPECT_EQ(context->promotions[0].duration, 500u);
    EXPECT_TRUE(g_acctCliHeard.empty());

    // At 250 s left the 300 threshold is crossed; unknown promotions are ignored.
    TimeAdvance(250 * 1000);
    AcctCliPromotionUpdate(context, 4, 1000);
    // Promotion 7 was never set. Neither its update nor its end may post a message or touch the
    // mask of promotion 4.
    AcctCliPromotionUpdate(context, 7, 10);
    AcctCliPromotionEnd(context, 7);
    EXPECT_EQ(g_acctCliHeard, (std::vector<AcctCliHeard>{{UI_MSG_ACCOUNT_PROMOTION_WARNING, {4, 250, 0}}}));
    EXPECT_EQ(Warned(), (std::vector<uint32_t>{0b1111}));
}

// The first entry of the list is the current promotion. Only it is announced as current; the
// others wait silently behind it.
TEST_F(AcctCliTest, EndingTheCurrentPromotionHandsOverToTheNextAtFullDuration) {
    AcctCliContext* context = AcctCliContextGet();
    // The smaller of 4000 and 9000 is 4000, which passes no threshold and leaves the mask at 0.
    AcctCliPromotionSet(context, 1, 4000, 9000);
    g_acctCliHeard.clear();
    AcctCliPromotionSet(context, 2, 3000, 700);  // not first: posts nothing
    EXPECT_TRUE(g_acctCliHeard.empty());
    // Its remaining time is the expiry offset limited to its duration.
    EXPECT_EQ(Warned(), (std::vector<uint32_t>{0, 0b11}));
    // A third entry, so that the hand-over has to choose the next in line and there is one behind
    // the current to end later.
    AcctCliPromotionSet(context, 3, 100, 9000);

    TimeAdvance(200 * 1000);
    AcctCliPromotionEnd(context, 1);
    // The end is posted before the new current one. The third word is the time to the expiry, 700
    // - 200 = 500, while the expiry itself stays at its absolute time.
    EXPECT_EQ(g_acctCliHeard, (std::vector<AcctCliHeard>{{UI_MSG_ACCOUNT_PROMOTION_END, {1}},
                                           {UI_MSG_ACCOUNT_PROMOTION_CURRENT, {2, 3000, 500, m_now + 700}}}));
    // The full 3000 seconds of showing start at the hand-over, not at the moment the promotion was
    // set 200 seconds earlier.
    EXPECT_EQ(context->promotions[0].showUntil, m_now + 200 + 3000);
    EXPECT_EQ(AccountCliPromotionGetCurrent(), 2u);
    g_acctCliHeard.clear();

    // Ending one behind the current keeps the order of the rest.
    AcctCliPromotionSet(context, 5, 100, 100);
    AcctCliPromotionEnd(context, 3);
    // Promotions 2 and 5 remain. As the current one did not change, only the end is posted and no
    // second announcement of promotion 2.
    ASSERT_EQ(context->promotions.Count(), 2u);
    EXPECT_EQ(context->promotions[1].promotion, 5u);
    EXPECT_EQ(g_acctCliHeard, (std::vector<AcctCliHeard>{{UI_MSG_ACCOUNT_PROMOTION_END, {3}}}));
}

// Goes through the reset registered for the module, not a direct call, so the registration is
// checked along with the emptying.
TEST_F(AcctCliTest, ResetEmptiesFeaturesAndPromotions) {
    AcctCliContext* context = AcctCliContextGet();
    AcctCliFeatureSet(context, 1, 3, 0);
    AcctCliPromotionSet(context, 2, 60, 60);
    // The reset the leave step runs for the account module.
    CliModuleResetFn reset = CliModuleGetReset(CLI_MODULE_ACCOUNT);
    // Must stop the test here on failure, since the next line calls through the pointer.
    ASSERT_NE(reset, nullptr);
    reset();
    EXPECT_EQ(AccountCliFeatureGetCount(1), 0u);
    EXPECT_EQ(AccountCliPromotionGetCurrent(), ACCOUNT_PROMOTIONS);
    EXPECT_EQ(context->features.Count(), 0u);
    // The arrays keep growing by their own steps.
    AcctCliFeatureSet(context, 1, 3, 0);
    EXPECT_EQ(context->features.Chunk(), 21u);
    EXPECT_EQ(context->promotions.Chunk(), 12u);
}

// ---- The channel ------------------------------------------------------------------------

bool AcctCliAccept(void*, uint32_t) {
    return true;
}
// The handler given to the mirror registration: it looks at nothing and returns true, as these
// tests check only what the client does.
bool Ignore(const void*, void*) {
    return true;
}

// Both connections are created with this one key.
const uint8_t ACCT_CLI_KEY[MSG_KEY_BYTES] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

using Rec = MsgRec;

// Adds the network to the account fixture: a client connection and a server connection joined by
// two in-memory pipes. Play sends a record from the server and feeds the bytes to the client, and
// the account messages that result land in the same list as in the direct tests.
class AcctMsgTest : public AcctCliTest {
protected:
    void SetUp() override {
        AcctCliTest::SetUp();
        // Drops the channels that are still registered before this test registers its own.
        MsgChannelShutdown();
        // The pipe operations must be in place before the connections are made below, as these
        // write to pipes and not to sockets.
        MsgConnSetSocketOps(GamePeerPipeOps());
        AcctCliMsgRegister();
        GameMsgRegisterRest();
        GamePeerRegisterMirror(Ignore);
        // Each connection is given the pipe it writes to: the client fills toServer_ and the
        // server fills toClient_.
        client_ = GamePeerConnect(&toServer_, GAME_MSG_CHANNEL, AcctCliAccept, ACCT_CLI_KEY, nullptr);
        server_ = GamePeerConnect(&toClient_, GAME_PEER_CHANNEL, AcctCliAccept, ACCT_CLI_KEY, nullptr);
        // A failure here skips the test body, which would otherwise use the connections;
        // GoogleTest still runs TearDown.
        ASSERT_TRUE(client_ && server_);
    }
    void TearDown() override {
        // The reverse of the setup: the connections end while the pipe operations are still set,
        // then the registrations go, and the context and frames of the base fixture go last.
        MsgConnDestroy(client_, false, 0);
        MsgConnDestroy(server_, false, 0);
        MsgConnSetSocketOps(nullptr);
        GamePeerUnregisterMirror();
        MsgChannelShutdown();
        AcctCliTest::TearDown();
    }
    // Sends a record from the server's side; one plaintext byte of the wire may be flipped.
    bool Play(const std::vector<uint8_t>& record, uint32_t at = 0, uint8_t flip = 0) {
        MsgConnSend(server_, static_cast<uint32_t>(record.size()), record.data());
        // Sending may only queue the record, so it is flushed to have the bytes in the pipe before
        // they are taken out.
        MsgConnFlushIfPending(server_);
        std::vector<uint8_t> wire;
        // The swap leaves the pipe empty, so the next call delivers its own record and not this
        // one again.
        wire.swap(toClient_.bytes);
        // An XOR on the encrypted byte changes the same bits of the decrypted one, so a test can
        // alter a known field without the key. A position past the end throws instead of writing
        // outside the buffer.
        if (flip)
            wire.at(at) ^= flip;
        // False means that the client refused the bytes and the connection is over; a test must
        // not play another record after that.
        return MsgConnReceive(client_, wire.data(), static_cast<uint32_t>(wire.size()), nullptr);
    }

    MsgConnection* client_ = nullptr;
    MsgConnection* server_ = nullptr;
    GamePeerPipe toServer_;
    GamePeerPipe toClient_;
};

// Plays one record for each step of a feature and of a promotion's life: 15 sets a feature, 20
// starts a promotion, 21 updates it, 19 ends it and 27 reports the item unlocks complete.
TEST_F(AcctMsgTest, ServerMessagesReachTheAccount) {
    ASSERT_TRUE(Play(Rec(15).U32(0x1234).U32(6).U32(2).bytes));
    ASSERT_TRUE(Play(Rec(20).U32(3).U32(2000).U32(100000).bytes));
    ASSERT_TRUE(Play(Rec(21).U32(3).U32(500).bytes));
    ASSERT_TRUE(Play(Rec(19).U32(3).bytes));
    ASSERT_TRUE(Play(Rec(27).bytes));
    EXPECT_EQ(AccountCliFeatureGetAvailable(0x1234), 4u);
    EXPECT_EQ(AccountCliPromotionGetCurrent(), ACCOUNT_PROMOTIONS);
    // The clock stands still here, so the expiry is exactly m_now + 100000. The single update from
    // 2000 to 500 seconds gives two warnings, as in the direct test.
    EXPECT_EQ(g_acctCliHeard, (std::vector<AcctCliHeard>{{UI_MSG_ACCOUNT_FEATURE, {0x1234, 6, 2}},
                                           {UI_MSG_ACCOUNT_PROMOTION_CURRENT, {3, 2000, 100000, m_now + 100000}},
                                           {UI_MSG_ACCOUNT_PROMOTION_WARNING, {3, 500, 0}},
                                           {UI_MSG_ACCOUNT_PROMOTION_WARNING, {3, 500, 0}},
                                           {UI_MSG_ACCOUNT_PROMOTION_END, {3}},
                                           {UI_MSG_ACCOUNT_ITEM_UNLOCKS_READY, {}}}));
}

// The field has room for 122 characters, one of which is the terminator, so 121 is the longest
// text that fits.
TEST_F(AcctMsgTest, ANoticeOf121CharactersArrivesWholeAndALongerOneEndsTheConnection) {
    // The first and last characters differ from the rest, so a text that is shifted or cut at
    // either end fails the comparison.
    std::u16string text(121, u'n');
    text[0] = u'A';
    text[120] = u'Z';
    const std::vector<uint8_t> record = Rec(22).Text(text, 122).bytes;
    ASSERT_TRUE(Play(record));
    ASSERT_EQ(g_acctCliHeard.size(), 1u);
    EXPECT_EQ(g_acctCliHeard[0], (AcctCliHeard{UI_MSG_ACCOUNT_NOTICE, {text.begin(), text.end()}}));
    g_acctCliHeard.clear();
    // The wire carries the 16-bit id, then the text's 16-bit length: 121 becomes 122.
    EXPECT_FALSE(Play(record, 2, 121 ^ 122));
    EXPECT_TRUE(g_acctCliHeard.empty());
}

// Fifteen records give nine messages. Silent are the three marked quiet, the removal of something
// not unlocked and the two that only stage item unlocks.
TEST_F(AcctMsgTest, UnlockMessagesChangeTheSetsAndOnlyLoudOnesAreAnnounced) {
    // In 23 and 28 the last word is the quiet mark; in 25 it stands between the unlock and its
    // words. 16 clears a flag and 24 replaces them all. 17 removes an item unlock, 26 stages one
    // and 27 commits what was staged. 18 clears a skill and 29 replaces the whole skill set.
    const std::vector<std::vector<uint8_t>> records = {
        Rec(23).U32(3).U32(9).U32(10).U32(11).U32(0).bytes,  // flag 3 set
        Rec(23).U32(5).U32(1).U32(1).U32(1).U32(1).bytes,    // flag 5 set quietly
        Rec(16).U32(3).bytes,
        Rec(24).List({0x21, 0x1}, 8).bytes,
        Rec(25).U32(40).U32(0).List({kSuffix2}, 64).bytes,
        Rec(25).U32(41).U32(1).List({3}, 64).bytes,  // quiet
        Rec(17).U32(42).bytes,                        // not unlocked: nothing
        Rec(17).U32(40).bytes,
        Rec(26).U32(7).List({4, 5, 6}, 64).bytes,
        Rec(26).U32(9).List({}, 64).bytes,
        Rec(27).bytes,
        Rec(28).U32(12).U32(0).bytes,
        Rec(28).U32(13).U32(1).bytes,  // quiet
        Rec(18).U32(12).bytes,
        Rec(29).List({0xF0}, 128).bytes,
    };
    for (const std::vector<uint8_t>& record : records)
        ASSERT_TRUE(Play(record));
    // Read from the constant table, so that the expectation follows the table and not a copied
    // number.
    const uint32_t tableWord = ConstItemPvpGetUnlock(40)->word[0];
    EXPECT_EQ(g_acctCliHeard, (std::vector<AcctCliHeard>{{UI_MSG_ACCOUNT_FLAG_SET, {3, 9, 10, 11}},
                                           {UI_MSG_ACCOUNT_FLAG_CLEARED, {3}},
                                           {UI_MSG_ACCOUNT_FLAGS_REPLACED, {}},
                                           {UI_MSG_ACCOUNT_ITEM_UNLOCKED, {40, tableWord}, "[2365|[2355|[100298]|[61002]]] / "},
                                           {UI_MSG_ACCOUNT_ITEM_UNLOCK_REMOVED, {40}},
                                           {UI_MSG_ACCOUNT_ITEM_UNLOCKS_READY, {}},
                                           {UI_MSG_ACCOUNT_SKILL_UNLOCKED, {12}},
                                           {UI_MSG_ACCOUNT_SKILL_UNLOCK_CLEARED, {12}},
                                           {UI_MSG_ACCOUNT_SKILL_UNLOCKS_REPLACED, {}}}));
    const AcctUnlocks& u = AcctCliContextGet()->unlocks;
    // Flag n is bit n % 32 of word n / 32, so the list means flags 0, 5 and 32. It replaces the
    // set as a whole, whatever the single messages did before.
    EXPECT_EQ(std::vector<uint32_t>(u.accountFlags.begin(), u.accountFlags.end()), (std::vector<uint32_t>{0x21, 0x1}));
    // The committed list replaced the single unlocks (41 included).
    ASSERT_EQ(u.itemUnlockIndex.Count(), 2u);
    EXPECT_EQ(u.itemUnlockIndex[0].unlock, 7u);
    EXPECT_EQ(u.itemUnlockIndex[0].count, 3u);
    EXPECT_EQ(u.itemUnlockIndex[1].unlock, 9u);
    // Bits 7 and 9 give 0x80 + 0x200 = 0x280. Unlock 9 came with an empty word list and still
    // counts as unlocked.
    EXPECT_EQ(std::vector<uint32_t>(u.unlockedItems.begin(), u.unlockedItems.end()), (std::vector<uint32_t>{0x280}));
    EXPECT_TRUE(AccountCliUnlockIsItemListReady());
    // Skill 13, unlocked quietly, is gone: the list replaced the set and did not add to it.
    EXPECT_EQ(std::vector<uint32_t>(u.unlockedSkills.begin(), u.unlockedSkills.end()), (std::vector<uint32_t>{0xF0}));
}

}  // namespace

namespace {

// An unlocked item has a bit in a set, an entry in a sorted index, and its words in a pool at the
// entry's offset. These must change together; the test takes them through setting, removal and
// commit.
TEST_F(AcctCliTest, UnlockedItemsKeepBitAndIndexEntryTogether) {
    AcctUnlocks* u = &AcctCliContextGet()->unlocks;
    const uint32_t a[] = {1, 2, 3}, b[] = {4, 5, 6}, c[] = {7, 8};
    AcctCliUnlockSet(u, 40, true, a, 3);
    AcctCliUnlockSet(u, 40, true, b, 3);  // same count: in place
    EXPECT_EQ(u->itemUnlockPool.Count(), 3u);
    EXPECT_EQ(std::vector<uint32_t>(u->itemUnlockPool.begin(), u->itemUnlockPool.end()), (std::vector<uint32_t>{4, 5, 6}));
    AcctCliUnlockSet(u, 40, true, c, 2);  // another count: appended
    EXPECT_EQ(u->itemUnlockPool.Count(), 5u);
    // The new words follow the three old ones, which stay in the pool without an entry: the offset
    // is 3 and the pool holds 3 + 2 = 5.
    EXPECT_EQ(u->itemUnlockIndex[0].offset, 3u);
    EXPECT_TRUE(g_acctCliHeard.empty());  // quiet
    AcctCliUnlockRemove(u, 41);    // not unlocked: nothing
    // Beyond the end of the unlock table, and ignored in the same way as one that is merely not
    // unlocked.
    AcctCliUnlockRemove(u, 390);
    EXPECT_TRUE(g_acctCliHeard.empty());
    AcctCliUnlockRemove(u, 40);
    EXPECT_EQ(u->itemUnlockIndex.Count(), 0u);
    // The set drops its trailing zero words, so clearing the only bit leaves a count of 0 and not
    // a row of empty words.
    EXPECT_EQ(u->unlockedItems.Count(), 0u);

    // A staged list in descending order commits sorted, each bit with its entry.
    AcctCliUnlockStage(u, 300, a, 3);
    AcctCliUnlockStage(u, 7, c, 2);
    AcctCliUnlockCommit(u);
    ASSERT_EQ(u->itemUnlockIndex.Count(), 2u);
    EXPECT_EQ(u->itemUnlockIndex[0].unlock, 7u);
    // The first word of c, the list staged for 7. Sorting the index must carry each offset along,
    // or unlock 7 would now show the words of 300.
    EXPECT_EQ(u->itemUnlockPool[u->itemUnlockIndex[0].offset], 7u);
    EXPECT_EQ(u->itemUnlockIndex[1].unlock, 300u);
    AcctCliUnlockRemove(u, 7);
    AcctCliUnlockRemove(u, 300);
    // Taking out both items does not withdraw the ready mark that the commit set.
    EXPECT_TRUE(AccountCliUnlockIsItemListReady());
    // An empty commit empties the items and still marks the list ready.
    AcctCliUnlockSet(u, 5, true, a, 1);
    // Nothing is staged at this point, so the commit replaces the item set just above with an
    // empty list.
    AcctCliUnlockCommit(u);
    EXPECT_EQ(u->unlockedItems.Count(), 0u);
    EXPECT_EQ(u->itemUnlockIndex.Count(), 0u);
    EXPECT_TRUE(AccountCliUnlockIsItemListReady());
}

// Both out-pointers get coded text, rendered here in a readable form. An unlocked item is
// described by the words the server sent; one that isn't unlocked falls back to the words of the
// table.
TEST_F(AcctCliTest, UnlocksAreDescribedFromTheServersWordsElseFromTheTable) {
    AcctUnlocks* u = &AcctCliContextGet()->unlocks;
    // Both start at a dummy text, so a call that failed to set one of them would show up as "x".
    const char16_t* name = u"x";
    const char16_t* description = u"x";
    struct Case {
        const char* label;
        uint32_t unlock;
        const char* name;
        const char* description;
    };
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.label);
        const char16_t* returned = AccountCliUnlockDescribeItem(c.unlock, 0, &name, &description);
        // The return value is the very pointer stored in name, not merely an equal text.
        EXPECT_EQ(returned, name);
        EXPECT_EQ(CodedText(name), c.name);
        EXPECT_EQ(CodedText(description), c.description);
    };
    check({"not unlocked: the table's default words", 7, "[2352|[61050]|[61001]]", "[2440|[2382]|5|9]"});
    check({"an unlock without defaults is its name text alone", 8, "[100298]", ""});
    const uint32_t words[] = {kSuffix2};
    AcctCliUnlockSet(u, 7, true, words, 1);
    check({"unlocked: the server's words", 7, "[2355|[61050]|[61002]]", ""});
    // Zero words are a real answer of the server. The unlock is found, so the table's defaults
    // must not step in, and the bare name is left.
    AcctCliUnlockSet(u, 7, true, nullptr, 0);
    check({"unlocked with no words: none, not the defaults", 7, "[61050]", ""});
    // Both out-pointers may be null; the name still comes back as the return value.
    EXPECT_EQ(CodedText(AccountCliUnlockDescribeItem(7, 0, nullptr, nullptr)), "[61050]");
}

// The sets grow to the word that holds the highest id and shrink again when it is cleared, while
// ids past the end of the tables are ignored.
TEST_F(AcctCliTest, FlagsAndSkillsTrimAndRefuseIdsBeyondTheTables) {
    AcctUnlocks* u = &AcctCliContextGet()->unlocks;
    const uint32_t v[3] = {1, 2, 3};
    AcctCliFlagSet(u, 3, v, true);
    AcctCliFlagSet(u, 100, v, true);
    // Flag 100 is in word 100 / 32 = 3, so four words are needed. Once it is cleared, flag 3 in
    // word 0 needs just one.
    EXPECT_EQ(u->accountFlags.Count(), 4u);
    AcctCliFlagClear(u, 100);  // the highest: trimmed
    EXPECT_EQ(u->accountFlags.Count(), 1u);
    AcctCliSkillUnlockSet(u, 3433, true);
    // Skill 3433 is in word 3433 / 32 = 107, which makes 108 words.
    EXPECT_EQ(u->unlockedSkills.Count(), 108u);
    AcctCliSkillUnlockSet(u, 3434, true);
    EXPECT_EQ(u->unlockedSkills.Count(), 108u);
    // The first id past the end of the unlock table, so no index entry may appear.
    AcctCliUnlockSet(u, 390, true, v, 3);
    EXPECT_EQ(u->itemUnlockIndex.Count(), 0u);
    // The unlock sets survive the end of a game; staged ones do not.
    AcctCliUnlockStage(u, 1, v, 3);
    // The item unlock staged just above was never committed, and the reset drops it; the skills
    // set earlier stay.
    AccountCliReset();
    EXPECT_EQ(u->stageIndex.Count(), 0u);
    EXPECT_EQ(u->unlockedSkills.Count(), 108u);
}

}  // namespace

}  // namespace AcctCliTest_cpp
