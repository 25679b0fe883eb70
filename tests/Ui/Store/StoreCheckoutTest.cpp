// The checkout page (its request record, the accepted flag by reply, its notices and its
// wait timer) and the confirmation page, under a frame standing for the store.
#include "StorePagesFixture.h"

#include <cstring>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/Store/Store.h"
#include "Ui/Store/StoreCheckout.h"
#include "Ui/Store/StoreSummary.h"

namespace StoreCheckoutTest_cpp {

namespace {

using Lines = std::vector<std::string>;
using namespace IUi::Store;

// Drives the pages by the two broadcasts that can end a request: the checkout event with its
// record, and the store's completion message.
class StoreCheckoutTest : public StoreTest::PagesTest {
protected:
    // The event states its size separately from the record, so a test can announce 20 bytes while
    // the whole record still lies behind the pointer. The record is a local and can be read only
    // during the broadcast.
    static void Reply(uint32_t result, uint32_t currency = 1, uint32_t bytes = sizeof(GcShopCheckoutRecord)) {
        GcShopCheckoutRecord r{};
        r.result = result;
        r.currency = currency;
        FrameEventMessageMsg msg{0, GC_EVENT_SHOP_CHECKOUT, bytes, &r};
        FrMsgBroadcast(FRAME_MSG_EVENT_MESSAGE, &msg, nullptr);
    }
    static void Complete(uint32_t success) { FrameBroadcast(STORE_MSG_CHECKOUT_COMPLETE, &success, nullptr); }
    // Notifications the page raised, without the cart's broadcasts.
    Lines Notices() {
        Lines out;
        // Each call to Heard() starts anew after the last one, so calling this also discards what
        // came before, cart lines included.
        for (const std::string& line : Heard())
            if (line.rfind("notify", 0) == 0)
                out.push_back(line);
        return out;
    }
};

TEST_F(StoreCheckoutTest, TheRecordCarriesTheLinesInCartOrderAndTheListWaitsForTheReply) {
    // Item 7 is added twice but keeps one line at its first position, so four adds give three
    // lines with quantities 1, 2, 1.
    for (uint32_t item : {16u, 7u, 14u, 7u})
        StoreCartAdd(&m_cart, item);
    const FrameId page = Page(Checkout::CheckoutProc);
    const FrameId list = FrameGetChild(page, STORE_CHECKOUT_CHILD_LIST);
    ASSERT_NE(list, 0u);
    EXPECT_TRUE(FrameTestStyles(list, 0x1000));

    StoreCheckoutRecord record;
    memset(&record, 0xAB, sizeof record);
    record = {};
    FrameSendMsg(page, STORE_CHECKOUT_MSG_GET, nullptr, &record);
    EXPECT_EQ(record.count, 3u);
    // Items 16, 7 and 14 travel as codes 23, 2 and 13. The fourth entry, one past the count, must
    // be zero.
    EXPECT_EQ((std::vector<uint32_t>(record.itemCodes, record.itemCodes + 4)), (std::vector<uint32_t>{23, 2, 13, 0}));
    EXPECT_EQ((std::vector<uint32_t>(record.quantities, record.quantities + 4)), (std::vector<uint32_t>{1, 2, 1, 0}));
    // Asking for the record is what disables the list. Even a completion with 0 enables it again.
    EXPECT_FALSE(FrameIsEnabled(list));
    Complete(0);
    EXPECT_TRUE(FrameIsEnabled(list));
}

TEST_F(StoreCheckoutTest, TheWaitTimerWarnsOnlyWhileARequestIsOut) {
    StoreCartAdd(&m_cart, 16);
    const FrameId page = Page(Checkout::CheckoutProc);
    StoreCheckoutRecord record{};
    struct Case {
        const char* what;
        // Plain function pointers take lambdas without captures only, so the cart comes in as an
        // argument.
        void (*between)(StoreCart*);
        bool warned;
    };
    const Case cases[] = {
        {"no reply", [](StoreCart*) {}, true},
        {"a reply", [](StoreCart*) { Complete(1); }, false},
        {"a failed reply", [](StoreCart*) { Complete(0); }, false},
        {"a cart change", [](StoreCart* cart) { StoreCartAdd(cart, 16); }, false},
    };
    // The cases share one page and cart, so each new request must start the wait afresh, also
    // after a warning.
    for (const Case& c : cases) {
        FrameSendMsg(page, STORE_CHECKOUT_MSG_GET, nullptr, &record);
        Tick(1000);
        c.between(&m_cart);
        // Drops what the step itself raised, leaving just the timer's notification for the
        // comparison.
        Notices();
        Tick(599 * 1000);
        // The ticks since the request now add up to 1000 + 599000 + 2000 = 602000.
        Tick(2000);
        EXPECT_EQ(Notices() == Lines{"notify 5 8 0"}, c.warned) << c.what;
        Tick(700 * 1000);  // once only
        EXPECT_EQ(Notices(), Lines{}) << c.what;
    }
}

TEST_F(StoreCheckoutTest, RepliesSetOrClearTheAcceptedFlagOrAddThePagesNotice) {
    const FrameId page = Page(Checkout::CheckoutProc);
    Heard();
    // The field notices holds the notifications raised by the page, while notice tells whether its
    // error child exists.
    struct Case {
        uint32_t result, currency, bytes;
        bool accepted;
        Lines notices;
        bool notice;
    };
    // The order matters, as the flag carries over from row to row: the second finds it already
    // set, the third clears it, and the later ones start from cleared and so notify nothing.
    const Case cases[] = {
        {0, 1, 36, true, {"notify 5 7 0"}, false},
        {0, 1, 36, true, {}, false},  // no change, no notification
        {NET_ERR_TRANSACTION_IN_PROGRESS, 1, 36, false, {"notify 5 7 0"}, false},
        {0, 4, 36, false, {}, false},   // a currency beyond the store's: left to the store
        {0, 1, 20, false, {}, false},   // a short record likewise
        {5, 1, 36, false, {}, true},    // any other error: the page's own notice
    };
    for (const Case& c : cases) {
        Reply(c.result, c.currency, c.bytes);
        EXPECT_EQ(Checkout::CheckoutIsAccepted(page), c.accepted) << c.result << " " << c.currency;
        EXPECT_EQ(Notices(), c.notices) << c.result << " " << c.currency;
        EXPECT_EQ(FrameGetChild(page, STORE_CHECKOUT_CHILD_ERROR) != 0, c.notice) << c.result;
    }
    // The store's word that the cart changed clears the flag too.
    Reply(0);
    // Setting the flag notifies too, and that line must go before the clearing is checked.
    Notices();
    FrameSendMsg(page, STORE_MSG_UPDATE_CART, nullptr, nullptr);
    EXPECT_FALSE(Checkout::CheckoutIsAccepted(page));
    // Setting and clearing raise the same line, so a receiver has to read the new state with
    // CheckoutIsAccepted.
    EXPECT_EQ(Notices(), Lines{"notify 5 7 0"});
}

TEST_F(StoreCheckoutTest, TheConfirmationShowsTheOrderAndLeadsOnOrOut) {
    const FrameId page = Page(StoreConfirmProc);
    GcShopCheckoutRecord reply{};
    reply.currency = 1;
    reply.orderNumber = 1234;
    // Different amounts make the mapping visible: index 0 (12.50) appears in value child 2, index
    // 2 (10.00) in child 0 and index 4 (2.50) in child 4.
    reply.amounts[0] = 12.5f;
    reply.amounts[2] = 10.0f;
    reply.amounts[4] = 2.5f;
    FrameSendMsg(page, STORE_CONFIRM_MSG_REPLY, &reply, nullptr);
    TArray<char16_t> coded;
    FrameSendMsg(FrameGetChild(page, STORE_CONFIRM_CHILD_ORDER), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    EXPECT_EQ(UiTestCoded(coded.Ptr()), "[34894|1234]");

    // The summary: rows of amounts 20 and 28 hidden at 0; the first and last always shown.
    const FrameId summary = FrameGetChild(page, STORE_CONFIRM_CHILD_SUMMARY);
    // Both numbers are child codes in the summary, the label's being the value's plus 5.
    struct Row {
        int32_t value, label;
        bool shown;
        const char* text;
    };
    for (const Row& r : {Row{2, 7, true, "[33142|12.50]"}, Row{1, 6, false, "[33142|0.00]"},
                         Row{0, 5, true, "[33142|10.00]"}, Row{3, 8, false, "[33142|0.00]"},
                         Row{4, 9, true, "[33142|2.50]"}}) {
        EXPECT_EQ(FrameIsShown(FrameGetChild(summary, r.value)), r.shown) << r.value;
        EXPECT_EQ(FrameIsShown(FrameGetChild(summary, r.label)), r.shown) << r.value;
        // Hidden rows are checked as well: their text is still set, to 0.00.
        EXPECT_EQ(MlText(FrameGetChild(summary, r.value)), r.text) << r.value;
    }

    Heard();
    CtlSendMsgNone(FrameGetChild(page, STORE_CONFIRM_CHILD_SHOP_ON), CTL_BTN_MSG_CLICK);
    CtlSendMsgNone(FrameGetChild(page, STORE_CONFIRM_CHILD_CLOSE), CTL_BTN_MSG_CLICK);
    // The checkout page raises 8 for its wait warning and 7 for a flag change, so these codes have
    // meaning only together with the page that sent them.
    EXPECT_EQ(Notices(), (Lines{"notify 5 8 0", "notify 5 7 0"}));
}

}  // namespace

}  // namespace StoreCheckoutTest_cpp
