// The trader pages against the test game server: the stock and its prices, the quote that
// holds only while the player's attention stays, buying and selling at the quote, the price
// checks of the player's items and the batches each stack holds.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "Char/Cli/ChCliList.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Item/Cli/ItCliApi.h"
#include "Pref/PrIds.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnPlayerInventory.h"
#include "Ui/Game/Vendor/VnTradeBuy.h"
#include "Ui/Game/Vendor/VnTradeSell.h"
#include "Ui/GmItemTest.h"
#include "Ui/UiOps.h"

namespace VnTradeTest_cpp {

namespace {

using Words = std::vector<uint32_t>;
using Calls = std::vector<std::string>;

constexpr uint32_t kTradeMerchant = 33;
// Items of the traders' own range: stock 35000.., the player's materials 35030..
constexpr uint32_t kTradeStockA = 35000, kTradeStockB = 35001, kTradeStockC = 35002;
// With the batch of 10 that the tests mostly use, 25 units make two batches and 5 make none. The
// third item is given 0x80000 without 0x20, so the kind-11 trader does not list it.
constexpr uint32_t kTradeBatchOf25 = 35030, kTradeBatchOf5 = 35031, kTradeNotTaken = 35032;
// A material the kind-11 trader takes (0x20), stacking (0x80000).
constexpr uint32_t kTradeMaterialFlags = 0x80020;

std::string TradeN(uint32_t value) {
    return std::to_string(value);
}

// Shared ground for the buying and selling pages. Talk opens a page and Prices fills it; a test
// then selects an item, asks for a quote and deals at it. The page's side is checked through the
// records it sends: 76 asks for a quote or price check, 74 makes the deal and 75 cancels. The
// server's side is played with 246 for a quote, 203 for a finished deal and 197 for a refusal.
// Sent, SentIds and ViewCalls empty their logs when read, so each check sees only what happened
// since the last one.
class VnTradeTest : public GmItemTest {
protected:
    void SetUp() override {
        GmItemTest::SetUp();
        // The price-check test puts its stacks in a bag at slot 4 and expects them among the shown
        // rows, so the bag flags are set before a page opens.
        for (uint32_t flag : {PREF_FLAG_VENDOR_BAG_2, PREF_FLAG_VENDOR_BAG_3, PREF_FLAG_VENDOR_BAG_4})
            UiGetOps()->prefSetFlag(flag, 1);
        // Drops what the setup itself caused, since the tests compare both logs with exact lists.
        Sent();
        ViewCalls();
    }
    static std::string Material(uint32_t id, uint32_t quantity, uint32_t flags = kTradeMaterialFlags) {
        return Item(id, ITEM_TYPE_MATERIAL, quantity, flags);
    }
    // The service picks the buying or the selling page, the kind decides which items the trader
    // deals in, and the batch is the number of units in one deal.
    void Talk(uint32_t service, uint32_t kind, uint32_t batch) {
        Serve("words 195 " + TradeN(kTradeMerchant) + ";words 204 " + TradeN(service) + " " + TradeN(kind) + " " +
              TradeN(batch) + " 0");
    }
    // The trader's items and prices (131 carries up to 16 values, 215 up to 4), then the
    // closing 133 of the service.
    void Prices(uint32_t service, const Words& items, const Words& prices) {
        // Builds one string of steps with all item records first, then all price records, then the
        // closing 133. Prices belong to items by position, so both lists need the same length and
        // order. A price of 0 stands for an unknown one.
        std::string steps;
        for (auto [msg, values, most] : {std::tuple{"131", &items, size_t{16}}, std::tuple{"215", &prices, size_t{4}}})
            for (size_t at = 0; at < values->size(); at += most) {
                // The last record carries just the remainder: five prices go out as one record of
                // four and one of a single value.
                const size_t n = std::min(most, values->size() - at);
                steps += std::string("words ") + msg + " " + TradeN(static_cast<uint32_t>(n));
                // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
                // for an overlapping copy (-Wrestrict, a false positive).
                for (size_t i = at; i < at + n; ++i) {
                    steps += ' ';
                    steps += TradeN((*values)[i]);
                }
                steps += ";";
            }
        Serve(steps + "words 133 " + TradeN(service));
    }
    // The server's records add gold (319) or take it (334), so the difference to the current
    // amount is sent. Testing the direction first keeps the unsigned subtraction from wrapping,
    // and an equal amount sends nothing.
    void Gold(uint32_t gold) {
        const uint32_t now = ItemCliGetGold();
        if (gold != now)
            Serve(gold > now ? "words 319 7 " + TradeN(gold - now) : "words 334 7 " + TradeN(now - gold));
    }
    // Returns 0 when the vendor window is closed. The tests rely on this both to notice a closed
    // page and to reopen it.
    FrameId Page() const {
        const FrameId window = DialogGetFrame(View(), DLG_VENDOR);
        uintptr_t page = 0;
        if (window)
            FrameSendMsg(FrameGetChild(window, VN_FRAME_CHILD_PAGE), CTL_PAGE_MSG_GET_PAGE_FRAME, nullptr, &page);
        return static_cast<FrameId>(page);
    }
    FrameId Child(int32_t code) const { return Page() ? FrameGetChild(Page(), code) : 0; }
    static FrameId Of(FrameId frame, int32_t code) { return frame ? FrameGetChild(frame, code) : 0; }
    // Goes straight to the parent and works on a disabled button too, so a click here does not
    // show that the player could have pressed it.
    static void Click(FrameId button) { FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr); }
    // A missing frame counts as not enabled, and in Shown as not shown. A false result alone does
    // not prove that the control exists, which is why tests assert the page first.
    static bool Enabled(FrameId frame) { return frame && FrameIsEnabled(frame); }
    static bool Shown(FrameId frame) { return frame && FrameIsShown(frame); }
    static std::string Text(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
    }
    static uint32_t Colour(FrameId text) {
        uintptr_t colour = 0;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
        return static_cast<uint32_t>(colour);
    }
    // The message text sits several frames down: the dialog's first child holds the body, a view
    // whose page is the text control. No dialog gives an empty string, so a missing error fails a
    // comparison with an expected text.
    static std::string ErrorText(FrameId dialog) {
        TArray<char16_t> coded;
        if (dialog)
            FrameSendMsg(CtlViewGetPage(FrameGetChild(FrameGetChild(dialog, 0), DLG_MSG_CHILD_BODY)),
                         CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
    }
    static uint32_t ItemOf(FrameId widget) {
        uint32_t item = 0;
        FrameSendMsg(widget, VN_ITEM_MSG_GET_ITEM, nullptr, &item);
        return item;
    }
    // Whether a quote request (76) names the service, the price-check flag and the items
    // (given for a sale, received for a purchase); the words after a list's count are only
    // meaningful up to it.
    static bool IsQuoteRequest(const Words& sent, uint32_t service, uint32_t check, const Words& items) {
        // Both lists have a fixed place in the record: the given items are counted at word 4 and
        // start at 5, the received ones are counted at 22 and start at 23.
        constexpr size_t kGiveCount = 4, kRecvCount = 22;
        // The length test comes first because the later reads index into the record. For one item
        // the record must have at least 24 words, which covers the last item read from either
        // list.
        if (sent.size() <= kRecvCount + items.size() || sent[0] != 76 || sent[1] != service || sent[2] != check)
            return false;
        // In a purchase the player receives the items and in a sale gives them, so the service
        // decides which list is compared.
        const size_t at = service == CHAR_TRANSACTION_TRADE_BUY ? kRecvCount : kGiveCount;
        // The count is compared before the items, so the range is built only with a matching
        // length and words beyond the count are ignored.
        return sent[at] == items.size() && Words(sent.begin() + at + 1, sent.begin() + at + 1 + items.size()) == items;
    }
    // The units an amount control shows (amounts below 1000).
    std::string Amount(FrameId gold) {
        // Lets a tick pass before reading, so that a changed amount has reached the control's
        // text.
        Tick();
        return Text(Of(gold, GMGOLD_CHILD_UNITS));
    }
};

// ---- Buying from a trader ---------------------------------------------------------------

class VnTradeBuyTest : public VnTradeTest {
protected:
    // The client must know the items before the trader lists them, and the page must be open
    // before its stock arrives. The middle item gets price 0 to cover the unknown price. The final
    // Sent leaves the log empty for the tests.
    void SetUp() override {
        VnTradeTest::SetUp();
        Serve(Material(kTradeStockA, 1) + ";" + Material(kTradeStockB, 1) + ";" + Material(kTradeStockC, 1));
        Talk(CHAR_TRANSACTION_TRADE_BUY, 11, 10);
        Prices(CHAR_TRANSACTION_TRADE_BUY, {kTradeStockA, kTradeStockB, kTradeStockC}, {120, 0, 300});
        Sent();
    }
    FrameId List() const { return CtlViewGetPage(Child(VN_TRADE_BUY_CHILD_LIST)); }
    // Rows are keyed by item id, so an item that has left the list gives 0.
    FrameId Row(uint32_t item) const { return CtlFrameListGetItemFrameId(List(), static_cast<int32_t>(item)); }
    FrameId Detail() const { return Child(VN_TRADE_BUY_CHILD_DETAIL); }
    void Select(uint32_t item) const {
        FrameSendMsg(List(), CTL_FRAMELIST_MSG_SET_SELECTION, reinterpret_cast<void*>(uintptr_t{item}), nullptr);
    }
    // The quote asked for the item and its answer.
    void Quote(uint32_t item, uint32_t price) {
        // The order is needed: the request goes out for the selected item, and an answer counts
        // only while that item's quote is awaited.
        Select(item);
        Click(Child(VN_TRADE_BUY_CHILD_REQUEST));
        Serve("words 246 " + TradeN(item) + " " + TradeN(price));
    }
};

// Follows one purchase from the listed price to the finished deal. The quote of 310 differs from
// the listed 300, so each amount read shows which of the two prices the page is using.
TEST_F(VnTradeBuyTest, TheStockShowsTheNamedPricesAndAQuoteShowsTheBatchAtItsPrice) {
    ASSERT_NE(Page(), 0u);
    struct Case {
        uint32_t item, price;
    };
    for (const Case& c : {Case{kTradeStockA, 120}, Case{kTradeStockB, 0}, Case{kTradeStockC, 300}}) {
        SCOPED_TRACE(c.item);
        // Gold and the unknown-price text exclude each other: exactly one is shown, depending on
        // whether the price is 0.
        EXPECT_EQ(Shown(Of(Row(c.item), VN_TRADE_ITEM_CHILD_GOLD)), c.price != 0);
        EXPECT_EQ(Shown(Of(Row(c.item), VN_TRADE_ITEM_CHILD_TXT_GOLD_UNKNOWN)), c.price == 0);
    }
    EXPECT_EQ(Amount(Of(Row(kTradeStockA), VN_TRADE_ITEM_CHILD_GOLD)), "[4|120]");
    EXPECT_FALSE(Shown(Detail()));
    EXPECT_FALSE(Enabled(Child(VN_TRADE_BUY_CHILD_BUY)));
    // 200 is less than even the listed price, yet asking for a quote must still be possible; gold
    // matters only for buying.
    Gold(200);
    Select(kTradeStockC);
    EXPECT_TRUE(Enabled(Child(VN_TRADE_BUY_CHILD_REQUEST)));
    Click(Child(VN_TRADE_BUY_CHILD_REQUEST));
    std::vector<Words> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The 0 marks a quote meant for a deal; the selling page's automatic price checks send 1 in
    // the same place.
    EXPECT_TRUE(IsQuoteRequest(sent[0], CHAR_TRANSACTION_TRADE_BUY, 0, {kTradeStockC}));
    EXPECT_FALSE(Enabled(Child(VN_TRADE_BUY_CHILD_REQUEST)));
    // Only the asked item's quote counts.
    Serve("words 246 " + TradeN(kTradeStockA) + " 50");
    // The answer names the first item while the third one's quote is awaited, so it must be
    // ignored and the request stay open.
    EXPECT_FALSE(Shown(Detail()));
    Serve("words 246 " + TradeN(kTradeStockC) + " 310");
    ASSERT_TRUE(Shown(Detail()));
    EXPECT_EQ(ItemOf(Detail()), kTradeStockC);
    EXPECT_EQ(Amount(Of(Detail(), VN_TRADE_ITEM_CHILD_GOLD)), "[4|310]");
    EXPECT_FALSE(Shown(Child(VN_TRADE_BUY_CHILD_REQUEST)));
    EXPECT_FALSE(Shown(Child(VN_TRADE_BUY_CHILD_HELP_QUOTE)));
    EXPECT_FALSE(Enabled(Child(VN_TRADE_BUY_CHILD_BUY)));  // 200 < 310
    // Gold equal to the price is enough, and the button has to follow the change without a new
    // selection.
    Gold(310);
    EXPECT_TRUE(Enabled(Child(VN_TRADE_BUY_CHILD_BUY)));
    Click(Child(VN_TRADE_BUY_CHILD_BUY));
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Only the record number, the service and the gold are compared here; the item lists behind
    // them are not checked.
    EXPECT_EQ(Words(sent[0].begin(), sent[0].begin() + 3), (Words{74, CHAR_TRANSACTION_TRADE_BUY, 310}));
    EXPECT_FALSE(Enabled(Child(VN_TRADE_BUY_CHILD_BUY)));
    // The purchase done: the row shows what was paid, the page is idle again, with the sound.
    Serve("words 203 12");
    // The row was listed at 300 and now takes over the 310 that was paid.
    EXPECT_EQ(Amount(Of(Row(kTradeStockC), VN_TRADE_ITEM_CHILD_GOLD)), "[4|310]");
    EXPECT_FALSE(Shown(Detail()));
    EXPECT_TRUE(Enabled(Child(VN_TRADE_BUY_CHILD_REQUEST)));
    EXPECT_EQ(ViewCalls(), (Calls{"sound 0x23577 0x2042"}));
    EXPECT_EQ(SentIds(), Words{});  // nothing left to cancel
}

// Moving on must send exactly one cancel, both while the quote is only asked for and after it has
// been shown. The closing case comes last because it destroys the window.
TEST_F(VnTradeBuyTest, AQuoteIsCancelledWhenTheTabTheSelectionOrTheStockChangesOrThePageCloses) {
    struct Case {
        const char* why;
        bool quoteShown;  // the quote arrived before the attention moved
    };
    const Case cases[] = {{"tab", true}, {"selection", true}, {"selection", false}, {"stock", true}, {"close", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.why) + (c.quoteShown ? " quoted" : " asked"));
        if (!Page())
            Talk(CHAR_TRANSACTION_TRADE_BUY, 11, 10);
        // Sending the stock anew at the start of each round brings back the first item, which the
        // stock case removes.
        Prices(CHAR_TRANSACTION_TRADE_BUY, {kTradeStockA, kTradeStockB}, {120, 0});
        Select(kTradeStockA);
        Click(Child(VN_TRADE_BUY_CHILD_REQUEST));
        if (c.quoteShown)
            Serve("words 246 " + TradeN(kTradeStockA) + " 100");
        ASSERT_EQ(Shown(Detail()), c.quoteShown);
        // Drops the quote request, so the cancel is all that the comparison below can find.
        Sent();
        const std::string why = c.why;
        if (why == "tab")
            FrameSendMsg(Page(), VN_PAGE_MSG_PAGE_CHANGED, nullptr, nullptr);
        else if (why == "selection")
            FrameSendMsg(List(), CTL_FRAMELIST_MSG_CLEAR_SELECTION, nullptr, nullptr);
        else if (why == "stock")
            Prices(CHAR_TRANSACTION_TRADE_BUY, {kTradeStockB}, {5});
        else
            FrameDestroy(DialogGetFrame(View(), DLG_VENDOR));
        // The same single record is expected whatever ended the quote: 75 and the service.
        EXPECT_EQ(Sent(), (std::vector<Words>{{75, CHAR_TRANSACTION_TRADE_BUY}}));
        // After the closing case there is no page left to examine.
        if (!Page())
            continue;
        EXPECT_FALSE(Shown(Detail()));
        EXPECT_TRUE(Shown(Child(VN_TRADE_BUY_CHILD_REQUEST)));
        // A quote arriving now is no longer asked for.
        Serve("words 246 " + TradeN(kTradeStockA) + " 100");
        // The answer names the right item and would have counted before the cancel; now it must
        // not bring the quote back.
        EXPECT_FALSE(Shown(Detail()));
        EXPECT_FALSE(Enabled(Child(VN_TRADE_BUY_CHILD_BUY)));
        EXPECT_EQ(SentIds(), Words{});
    }
}

// Error 10 removes the row when it answers a quote request but not when it answers a purchase,
// while error 3 leaves the row in place. In each case the page drops the quote and shows the
// error.
TEST_F(VnTradeBuyTest, ARefusedQuoteShowsTheErrorAndAnItemNoLongerOfferedLeavesTheList) {
    struct Case {
        uint32_t error;
        bool buying;
        bool rowKept;
        std::string text;
    };
    const Case cases[] = {
        {3, false, true, "[1083]"},
        {10, false, false, "[1055]"},
        {10, true, true, "[1055]"},  // while buying the stock stays: the quote was good
    };
    Gold(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // The second case removes the row that the third one needs, so the stock is sent again
        // each time.
        Prices(CHAR_TRANSACTION_TRADE_BUY, {kTradeStockA}, {120});
        if (c.buying) {
            Quote(kTradeStockA, 100);
            Click(Child(VN_TRADE_BUY_CHILD_BUY));
            Serve("words 197 12 " + TradeN(c.error));
        } else {
            Select(kTradeStockA);
            // Only the request is made here, not the full Quote helper, because the refusal has to
            // arrive while the answer is outstanding.
            Click(Child(VN_TRADE_BUY_CHILD_REQUEST));
            // The refusal answers the request; a quote after it is no longer asked for.
            Serve("words 197 12 " + TradeN(c.error) + ";words 246 " + TradeN(kTradeStockA) + " 100");
        }
        EXPECT_EQ(ErrorText(Child(VN_TRADE_BUY_CHILD_ERROR)), c.text);
        EXPECT_EQ(Row(kTradeStockA) != 0, c.rowKept);
        EXPECT_FALSE(Shown(Detail()));
        // Answers of the other trader page, and answers with nothing outstanding, change nothing.
        Serve("words 197 13 3;words 203 12");
        // Service 13 belongs to the selling page, and 203 12 finds no purchase under way, so the
        // error text stays and no sound is played.
        EXPECT_EQ(ErrorText(Child(VN_TRADE_BUY_CHILD_ERROR)), c.text);
        EXPECT_EQ(ViewCalls(), Calls{});
    }
}

// A component trader opens on the own character's profession, and the buttons change the filter.
TEST_F(VnTradeBuyTest, AComponentTraderFiltersByTheCharactersProfession) {
    // Closes the page that the setup opened for kind 11, so the component trader starts with a
    // fresh one.
    FrameDestroy(DialogGetFrame(View(), DLG_VENDOR));
    struct Offer {
        uint32_t item, profession;
    };
    const Offer offers[] = {{35010, 10}, {35011, 2}, {35012, 10}, {35013, 0}, {35014, 11}};
    Words items, prices;
    for (const Offer& o : offers) {
        // Record 345 gives an existing item its profession, so it has to follow the item's own
        // record.
        Serve(Item(o.item, ITEM_TYPE_COMPONENT, 1) + ";words 345 " + TradeN(o.item) + " " + TradeN(o.profession));
        items.push_back(o.item);
        prices.push_back(7);
    }
    // The profession is set before the page opens, because the page chooses its first filter from
    // it.
    Serve("msg 182 " + TradeN(GM_HUD_TEST_OWN) + " 10 0 0");
    Talk(CHAR_TRANSACTION_TRADE_BUY, VN_TRADER_KIND_COMPONENTS, 1);
    ASSERT_NE(Page(), 0u);
    // Button numbers are not a fixed offset from professions: profession 10 belongs to button 8
    // and profession 2 to button 1, while button 10 shows both 0 and 11.
    const FrameId profBtn8 = Child(VN_TRADE_BUY_CHILD_PROFESSION_FIRST + 8);
    EXPECT_EQ(FrameGetChildByName(Page(), u"profBtn8"), profBtn8);
    Prices(CHAR_TRANSACTION_TRADE_BUY, items, prices);
    uintptr_t checked = 0;
    FrameSendMsg(profBtn8, CTL_BTN_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 1u);
    struct Case {
        int32_t button;  // clicked first; -1 none
        Words shown;
    };
    const Case cases[] = {{-1, {35010, 35012}}, {10, {35013, 35014}}, {1, {35011}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Here the button itself gets the click, unlike the Click helper, which only notifies the
        // parent.
        if (c.button >= 0)
            FrameSendMsg(Child(VN_TRADE_BUY_CHILD_PROFESSION_FIRST + c.button), CTL_BTN_MSG_CLICK, nullptr, nullptr);
        Words shown;
        // Collects the visible items in offer order, so one comparison catches missing rows as
        // well as extra ones.
        for (const Offer& o : offers)
            if (Shown(Row(o.item)))
                shown.push_back(o.item);
        EXPECT_EQ(shown, c.shown);
    }
}

// ---- Selling to a trader ----------------------------------------------------------------

class VnTradeSellTest : public VnTradeTest {
protected:
    // Puts the three stacks in places 0 to 2 of the same bag but opens no page. Each test does
    // that itself, since one needs other stacks first and another needs no page.
    void SetUp() override {
        VnTradeTest::SetUp();
        Serve(Material(kTradeBatchOf25, 25) + ";" + Material(kTradeBatchOf5, 5) + ";" +
              Material(kTradeNotTaken, 25, 0x80000) + ";words 317 7 " + TradeN(kTradeBatchOf25) + " 54 0;words 317 7 " +
              TradeN(kTradeBatchOf5) + " 54 1;words 317 7 " + TradeN(kTradeNotTaken) + " 54 2");
        Sent();
    }
    FrameId Inventory() const { return Child(VN_TRADE_SELL_CHILD_INVENTORY); }
    FrameId Detail() const { return Child(VN_TRADE_SELL_CHILD_DETAIL); }
    // Asks the inventory control for the item's row; the result starts at 0 for the case that none
    // is filled in.
    FrameId Row(uint32_t item) const {
        FrameId row = 0;
        FrameSendMsg(Inventory(), VN_INVENTORY_MSG_GET_ROW, reinterpret_cast<void*>(uintptr_t{item}), &row);
        return row;
    }
    // Sends the selection notice a row gives its parent, with a made-up mouse press as its
    // parameter.
    void Pick(uint32_t item) const {
        FrameMouseMsg press{0, 0, 0, 0, 1, 0, 0};
        FrameNotifyParent(Row(item), VN_ITEM_NOTIFY_SELECT, &press, nullptr);
    }
    void Quote(uint32_t item, uint32_t price) {
        Pick(item);
        Click(Child(VN_TRADE_SELL_CHILD_REQUEST));
        Serve("words 246 " + TradeN(item) + " " + TradeN(price));
    }
};

// Whole batches are the quantity divided by the batch of 10 and rounded down: 25 gives 2 and 5
// gives 0. At 0 the text takes the short colour and no quote can be asked for.
TEST_F(VnTradeSellTest, EachStackShowsItsWholeBatchesAndOnlyAFullBatchCanBeQuoted) {
    Talk(CHAR_TRANSACTION_TRADE_SELL, 11, 10);
    ASSERT_NE(Page(), 0u);
    struct Case {
        uint32_t item;
        std::string batches;
        uint32_t colour;
        bool request;
    };
    const Case cases[] = {
        {kTradeBatchOf25, "[1044|2]", VN_TRADE_BATCH_COLOUR, true},
        {kTradeBatchOf5, "[1044|0]", VN_TRADE_SHORT_COLOUR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const FrameId text = Of(Row(c.item), VN_TRADE_ITEM_CHILD_TXT_QUANTITY);
        EXPECT_TRUE(Shown(text));
        EXPECT_EQ(Text(text), c.batches);
        EXPECT_EQ(Colour(text), c.colour);
        Pick(c.item);
        EXPECT_EQ(Enabled(Child(VN_TRADE_SELL_CHILD_REQUEST)), c.request);
    }
    EXPECT_FALSE(Shown(Row(kTradeNotTaken)));
    // The short stack growing to a batch can be quoted; the price check named only the taken.
    Serve("words 312 " + TradeN(kTradeBatchOf5) + " 12");
    // The short stack is still picked from the last case, so the button has to come alive through
    // the quantity change alone: 12 units make one batch.
    EXPECT_TRUE(Enabled(Child(VN_TRADE_SELL_CHILD_REQUEST)));
    EXPECT_EQ(Text(Of(Row(kTradeBatchOf5), VN_TRADE_ITEM_CHILD_TXT_QUANTITY)), "[1044|1]");
}

// Twenty stacks need two price checks, because one request takes sixteen. The page works from the
// end of its queue, so the first request holds the later stacks.
TEST_F(VnTradeSellTest, TheShownItemsArePriceCheckedInBatchesOfSixteenFromTheQueuesEnd) {
    // A bag of 24 slots in slot 4 holding 20 materials of the trader's kind.
    std::string steps = Item(23, ITEM_TYPE_BAG, 1) + ";words 318 7 1 4 55 24 23";
    // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
    // for an overlapping copy (-Wrestrict, a false positive).
    for (uint32_t i = 0; i < 20; ++i) {
        // Item 35040 + i goes to place i of the bag, so id order and bag order agree.
        steps += ';';
        steps += Material(35040 + i, 10);
        steps += ";words 317 7 ";
        steps += TradeN(35040 + i);
        steps += " 55 ";
        steps += TradeN(i);
    }
    Serve(steps);
    // Removes the two stacks that the trader would also take, leaving just the twenty in the
    // queue. The third one may stay, as it is not price checked.
    Serve("words 332 7 " + TradeN(kTradeBatchOf25) + ";words 332 7 " + TradeN(kTradeBatchOf5));
    Sent();
    Talk(CHAR_TRANSACTION_TRADE_SELL, 11, 1);
    const std::vector<Words> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    Words last16;
    // Runs from 35044 to 35059: the block comes from the queue's end but keeps ascending order
    // inside. The remaining four follow in the second request.
    for (uint32_t i = 4; i < 20; ++i)
        last16.push_back(35040 + i);
    EXPECT_TRUE(IsQuoteRequest(sent[0], CHAR_TRANSACTION_TRADE_SELL, 1, last16));
    EXPECT_TRUE(IsQuoteRequest(sent[1], CHAR_TRANSACTION_TRADE_SELL, 1, {35040, 35041, 35042, 35043}));
    // The answer fills the rows' prices; an item arriving later is checked at once.
    Prices(CHAR_TRANSACTION_TRADE_SELL, {35040, 35059}, {11, 0});
    EXPECT_EQ(Amount(Of(Row(35040), VN_TRADE_ITEM_CHILD_GOLD)), "[4|11]");
    EXPECT_TRUE(Shown(Of(Row(35040), VN_TRADE_ITEM_CHILD_GOLD)));
    EXPECT_TRUE(Shown(Of(Row(35059), VN_TRADE_ITEM_CHILD_TXT_GOLD_UNKNOWN)));
    // The new stack goes to place 20, the first free one of the 24. It is checked in a request of
    // its own, even with only 3 units.
    Serve(Material(35060, 3) + ";words 317 7 35060 55 20");
    const std::vector<Words> later = Sent();
    ASSERT_EQ(later.size(), 1u);
    EXPECT_TRUE(IsQuoteRequest(later[0], CHAR_TRANSACTION_TRADE_SELL, 1, {35060}));
}

// A sale can end through the stack leaving or shrinking below a batch, or through the done record.
// Whichever comes second must not repeat the sound, and a finished sale must not send a cancel.
TEST_F(VnTradeSellTest, TheSoldStackLeavingEndsTheSaleOnceWhicheverAnswerComesFirst) {
    Talk(CHAR_TRANSACTION_TRADE_SELL, 11, 10);
    // Reading the ids also clears the price check from the log, so the next read holds only the
    // quote request.
    EXPECT_EQ(SentIds(), Words{76});  // the price check of the two taken stacks
    Quote(kTradeBatchOf25, 40);
    std::vector<Words> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(IsQuoteRequest(sent[0], CHAR_TRANSACTION_TRADE_SELL, 0, {kTradeBatchOf25}));
    ASSERT_TRUE(Shown(Detail()));
    EXPECT_EQ(Amount(Of(Detail(), VN_TRADE_ITEM_CHILD_GOLD)), "[4|40]");
    ASSERT_TRUE(Enabled(Child(VN_TRADE_SELL_CHILD_SELL)));
    Click(Child(VN_TRADE_SELL_CHILD_SELL));
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Words(sent[0].begin(), sent[0].begin() + 2), (Words{74, CHAR_TRANSACTION_TRADE_SELL}));
    // Another pick while selling keeps the sale.
    Pick(kTradeBatchOf5);
    // The picked stack is short, and the sale is still running; the request button stays off, and
    // the sale ends normally below.
    EXPECT_FALSE(Enabled(Child(VN_TRADE_SELL_CHILD_REQUEST)));
    // The stack's removal arrives before the done record and ends the sale by itself, with the
    // sound.
    Serve("words 332 7 " + TradeN(kTradeBatchOf25));
    EXPECT_EQ(ViewCalls(), (Calls{"sound 0x23577 0x2042"}));
    EXPECT_FALSE(Shown(Detail()));
    Serve("words 203 13");
    // The late done record finds the sale already over, so there is no second sound.
    EXPECT_EQ(ViewCalls(), Calls{});
    EXPECT_EQ(SentIds(), Words{});
    // A quoted stack shrinking below a batch cancels the quote; selling it, ends the sale.
    Serve(Material(35033, 20) + ";words 317 7 35033 54 3");
    // 20 units make two batches of 10, so the stack can lose units and still be worth a sale.
    Quote(35033, 40);
    Sent();
    Serve("words 312 35033 9");
    // At 9 units the quoted batch no longer exists. No sale had begun, so the page sends a cancel
    // and plays no sound.
    EXPECT_EQ(Sent(), (std::vector<Words>{{75, CHAR_TRANSACTION_TRADE_SELL}}));
    EXPECT_FALSE(Shown(Detail()));
    Serve("words 312 35033 20");
    Quote(35033, 40);
    Click(Child(VN_TRADE_SELL_CHILD_SELL));
    Sent();
    Serve("words 312 35033 10");  // one batch left: the sale goes on
    EXPECT_EQ(ViewCalls(), Calls{});
    // Dropping from 10 to 9 ends the sale, and the done record in the same step adds nothing: one
    // sound for both.
    Serve("words 312 35033 9;words 203 13");
    EXPECT_EQ(ViewCalls(), (Calls{"sound 0x23577 0x2042"}));
    // A refused sale shows the error and the page is idle.
    Serve("words 312 35033 20");
    Quote(35033, 40);
    Click(Child(VN_TRADE_SELL_CHILD_SELL));
    Serve("words 197 13 11");
    EXPECT_EQ(ErrorText(Child(VN_TRADE_SELL_CHILD_ERROR)), "[1064]");
    // After the refusal the stack still holds two batches, so a new quote can be asked for at
    // once.
    EXPECT_TRUE(Enabled(Child(VN_TRADE_SELL_CHILD_REQUEST)));
}

// Calls the filter directly, without a page. For type 11, kind 11 wants 0x20 and rejects it once
// 0x100 is added, while kind 258 rejects 0x20 and 0x20000. Kinds 14 and 31 take the type of the
// same number, and kind 99 does not take an item that kind 11 would.
TEST_F(VnTradeSellTest, EachKindOfTraderTakesItsOwnKindOfItem) {
    struct Case {
        uint32_t type, flags;
        uint32_t kind;
        bool taken;
    };
    const Case cases[] = {
        {11, 0x20, 11, true},       {11, 0x120, 11, false},    {11, 0, 11, false},
        {11, 0, 258, true},         {11, 0x20, 258, false},    {11, 0x20000, 258, false},
        {14, 0, 14, true},          {31, 0, 31, true},         {31, 0, 14, false},
        {ITEM_TYPE_COMPONENT, 0x800000, 257, false},           {11, 0x20, 99, false},
    };
    // Each case gets a fresh id, so flags from an earlier item cannot carry over. The ids run from
    // 35080 to 35090, which leaves 35099 unknown for the last check.
    uint32_t id = 35080;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        Serve(Item(id, c.type, 1, c.flags));
        EXPECT_EQ(VnTradeSellOffered(id, c.kind), c.taken);
        ++id;
    }
    EXPECT_FALSE(VnTradeSellOffered(35099, 11));  // unknown
}

}  // namespace

}  // namespace VnTradeTest_cpp
