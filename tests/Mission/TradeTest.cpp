// The trade client: one request at a time, marks set at once and taken back on refusal,
// the partner's offer and notices, and the end of a trade, through decoded records.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Mission/Cli/CliModule.h"
#include "Mission/Trade/TrdCliApi.h"
#include "Support/Journal.h"
#include "Support/MsgRecord.h"

namespace TradeTest_cpp {

namespace {

std::vector<std::string> g_tradeJournal;

void TradeLine(const char* format, auto... args) {
    JournalLine(&g_tradeJournal, format, args...);
}

void TradeBroadcast(uint32_t msgId, void* data) {
    const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    switch (msgId) {
        case UI_MSG_TRADE_ITEM_OFFERED: TradeLine("offered %u", word); break;
        case UI_MSG_TRADE_ITEM_WITHDRAWN: TradeLine("withdrawn %u", word); break;
        case UI_MSG_TRADE_CANCELLED: TradeLine("cancelled"); break;
        case UI_MSG_TRADE_ENDED: TradeLine("ended"); break;
        case UI_MSG_TRADE_DONE: TradeLine("done"); break;
        case UI_MSG_TRADE_REFUSED: TradeLine("refused"); break;
        case UI_MSG_TRADE_PARTNER_CHANGING: TradeLine("partner-changing"); break;
        case UI_MSG_TRADE_OPENED: {
            const auto* m = static_cast<UiMsgTradeOpened*>(data);
            TradeLine("opened %u %u", m->answered, m->player);
            break;
        }
        case UI_MSG_TRADE_OFFER_COUNT: TradeLine("count %u", static_cast<UiMsgTradeOfferCount*>(data)->count); break;
        default: TradeLine("ui %X", msgId - FRAME_UI_MSG); break;
    }
}

void TradeSend(uint32_t bytes, const void* record) {
    g_tradeJournal.push_back(JournalRecord("send", bytes, record));
}

class TradeTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_tradeJournal.clear();
        TrdCliSetOps(&m_ops);
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        TrdCliSetOps(nullptr);
    }
    static std::vector<std::string> Take() { return std::exchange(g_tradeJournal, {}); }
    static void Recv(std::initializer_list<uint32_t> words) {
        MsgRec r(*words.begin());
        for (auto it = words.begin() + 1; it != words.end(); ++it)
            r.U32(*it);
        TrdCliMsgHandle(r.bytes.data());
    }
    // A trade opened by the partner (message 5).
    static void Open() {
        Recv({5, 42});
        Take();
    }

    PropContext* m_context = nullptr;
    TrdCliOps m_ops{TradeBroadcast, TradeSend};
};

}  // namespace

TEST_F(TradeTest, OneRequestWaitsAndRefusalsTakeBackTheirMarks) {
    Open();
    EXPECT_TRUE(TrdCliAddItem(7, 3));
    EXPECT_FALSE(TrdCliAddItem(8, 1));  // the first still waits
    EXPECT_TRUE(TrdCliIsBusy());
    EXPECT_EQ(Take(), std::vector<std::string>{"send 2 7 3"});
    Recv({1, 0});
    EXPECT_EQ(Take(), (std::vector<std::string>{"offered 7", "done"}));
    ASSERT_EQ(TrdCliGetOwnOffer().count, 1u);
    EXPECT_EQ(TrdCliGetOwnOffer().items[0].quantity, 3u);
    // Submitting sets SUBMITTED at once, so a second submit is refused here.
    EXPECT_TRUE(TrdCliSubmit(500));
    Recv({1, 0});
    EXPECT_EQ(TrdCliGetOwnOffer().gold, 500u);
    EXPECT_FALSE(TrdCliSubmit(600));
    // A refused accept clears ACCEPTED; a refused submit SUBMITTED.
    EXPECT_TRUE(TrdCliAccept());
    EXPECT_TRUE(TrdCliGetFlags() & TRADE_ACCEPTED);
    Recv({1, 1});
    EXPECT_FALSE(TrdCliGetFlags() & TRADE_ACCEPTED);
    EXPECT_TRUE(TrdCliTakeBackOffer());
    Recv({1, 0});
    EXPECT_FALSE(TrdCliGetFlags() & TRADE_SUBMITTED);
    EXPECT_TRUE(TrdCliSubmit(10));
    Recv({1, 1});
    EXPECT_FALSE(TrdCliGetFlags() & TRADE_SUBMITTED);
    EXPECT_FALSE(TrdCliIsBusy());
    // Code 3 tells the window and keeps the request waiting.
    Take();
    EXPECT_TRUE(TrdCliRemoveItem(7));
    EXPECT_FALSE(TrdCliRemoveItem(9));
    Recv({1, 3});
    EXPECT_TRUE(TrdCliIsBusy());
    Recv({1, 0});
    EXPECT_EQ(Take(), (std::vector<std::string>{"send 5 7 3", "ui 166", "withdrawn 7", "done"}));
    EXPECT_EQ(TrdCliGetOwnOffer().count, 0u);
}

TEST_F(TradeTest, ThePartnersMessagesAndTheEndOfATrade) {
    // An answer while no trade is open changes nothing.
    EXPECT_TRUE(TrdCliAddItem(7, 1));
    Take();
    Recv({1, 0});
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(TrdCliIsBusy());
    TrdCliReset();
    // Message 0 opens with an answer naming the player.
    Recv({0, 42});
    EXPECT_EQ(Take(), (std::vector<std::string>{"send 0 42", "opened 1 42"}));
    Recv({4, 90, 2});
    Recv({2, 0, 1});
    Recv({2, 1, 5});  // another status is dropped
    EXPECT_EQ(Take(), std::vector<std::string>{"count 1"});
    ASSERT_EQ(TrdCliGetPartnerOffer().count, 1u);
    // The partner changing after the player accepted takes the accept and their offer back.
    EXPECT_TRUE(TrdCliAccept());
    Recv({1, 0});
    Recv({7});
    EXPECT_FALSE(TrdCliGetFlags() & TRADE_ACCEPTED);
    EXPECT_EQ(TrdCliGetPartnerOffer().count, 0u);
    // The end tells every own item withdrawn first.
    TrdCliAddItem(7, 1);
    Recv({1, 0});
    TrdCliAddItem(8, 1);
    Recv({1, 0});
    Take();
    Recv({9});
    EXPECT_EQ(Take(), (std::vector<std::string>{"withdrawn 7", "withdrawn 8", "ended"}));
    EXPECT_EQ(TrdCliGetFlags(), 0u);
    EXPECT_EQ(TrdCliGetOwnOffer().count, 0u);
    // Closing while closed is done at once; the leave step resets an open trade.
    EXPECT_TRUE(TrdCliClose());
    EXPECT_TRUE(Take().empty());
    Open();
    CliModuleResetAll();
    EXPECT_EQ(TrdCliGetFlags(), 0u);
}

TEST_F(TradeTest, ThePartnerIsMatchedExactly) {
    EXPECT_FALSE(TrdCliIsPartner(u""));
    TrdCliSetPartnerName(u"Bran");
    EXPECT_TRUE(TrdCliIsPartner(u"Bran"));
    EXPECT_FALSE(TrdCliIsPartner(u"bran"));
    EXPECT_FALSE(TrdCliIsPartner(u"Bran "));
    TrdCliSetPartnerName(nullptr);
    EXPECT_FALSE(TrdCliIsPartner(u"Bran"));
}

}  // namespace TradeTest_cpp
