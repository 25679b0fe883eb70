// The merchant's trading pages against the test game server: buying a merchant's goods,
// selling and customizing the player's items picked from the inventory panel, the prices
// from the items' value words, and the removal question of the inventory windows.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliList.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "GmItemTest.h"
#include "Item/Cli/ItCliApi.h"
#include "Item/Cli/ItCliItem.h"
#include "Pref/PrIds.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Marketplace/MarpConfirmRemoval.h"
#include "Ui/Game/Vendor/VnBuy.h"
#include "Ui/Game/Vendor/VnCustomize.h"
#include "Ui/Game/Vendor/VnFrame.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnPlayerInventory.h"
#include "Ui/Game/Vendor/VnQuantity.h"
#include "Ui/Game/Vendor/VnSell.h"
#include "Ui/UiOps.h"

namespace VnShopTest_cpp {

namespace {

using Words = std::vector<uint32_t>;

constexpr uint32_t kVnShopMerchant = 33;
constexpr uint32_t kFactorOne = 0x3F800000, kFactorHalf = 0x3F000000, kFactorNaN = 0x7FC00000;
// Bags of the fixture: slot 2 (bag 53 in bag item 20) holds 21, the stack of 7 (30) and a
// worthless item (31); slot 3 (bag 54 in bag item 22) holds 32 and 33; item 6 is worn.
constexpr uint32_t kSeven = 30, kWorthless = 31, kThird = 32, kFourth = 33;

std::string N(uint32_t value) {
    return std::to_string(value);
}
uint32_t Word(uintptr_t value) {
    return static_cast<uint32_t>(value);
}

class VnShopTest : public GmItemTest {
protected:
    void SetUp() override {
        GmItemTest::SetUp();
        Serve(Item(kSeven, 2, 7) + ";" + ItemV(kWorthless, 2, 1, 0, 0) + ";" + Item(kThird, 2, 1) + ";" +
              Item(kFourth, 2, 1) + ";words 317 7 30 53 1;words 317 7 31 53 2;words 317 7 32 54 0;words 317 7 33 54 1");
        for (uint32_t flag : {PREF_FLAG_VENDOR_BAG_2, PREF_FLAG_VENDOR_BAG_3, PREF_FLAG_VENDOR_BAG_4})
            UiGetOps()->prefSetFlag(flag, 1);
        Sent();
        ViewCalls();
    }
    // An item as Item() makes it, with its value word.
    static std::string ItemV(uint32_t id, uint32_t type, uint32_t quantity, uint32_t flags, uint32_t value) {
        return "words 352 " + N(id) + " " + N(kFileId) + " " + N(type) + " 0 0 0 0 " + N(flags) + " " + N(value) +
               " " + N(4000 + id) + " " + N(quantity);
    }
    // The merchant names itself (195), then its closings follow.
    void Talk(const std::string& closings) { Serve("words 195 " + N(kVnShopMerchant) + ";" + closings); }
    // The buy page of a merchant offering the items at a price factor (its bits).
    void OpenBuy(uint32_t factorBits, const Words& items) {
        std::string list = "words 131 " + N(static_cast<uint32_t>(items.size()));
        // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
        // for an overlapping copy (-Wrestrict, a false positive).
        for (uint32_t item : items) {
            list += ' ';
            list += N(item);
        }
        Talk(list + ";words 201 1 " + N(factorBits));
    }
    // The carried gold made the amount (the server adds, 319, or takes, 334).
    void Gold(uint32_t gold) {
        const uint32_t now = ItemCliGetGold();
        if (gold != now)
            Serve((gold > now ? "words 319 7 " + N(gold - now) : "words 334 7 " + N(now - gold)));
    }
    FrameId Page() const {
        const FrameId window = DialogGetFrame(View(), DLG_VENDOR);
        uintptr_t page = 0;
        if (window)
            FrameSendMsg(FrameGetChild(window, VN_FRAME_CHILD_PAGE), CTL_PAGE_MSG_GET_PAGE_FRAME, nullptr, &page);
        return static_cast<FrameId>(page);
    }
    FrameId Child(int32_t code) const { return Page() ? FrameGetChild(Page(), code) : 0; }
    static FrameId Of(FrameId frame, int32_t code) { return frame ? FrameGetChild(frame, code) : 0; }
    static void Click(FrameId button) { FrameNotifyParent(button, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr); }
    static bool Enabled(FrameId frame) { return frame && FrameIsEnabled(frame); }
    static bool Shown(FrameId frame) { return frame && FrameIsShown(frame); }
    static bool Alive(FrameId frame) { return frame && FrameIsValid(frame) && !FrameIsDestroying(frame); }
    static uint32_t Quantity(FrameId quantity) {
        uintptr_t value = 0;
        FrameSendMsg(quantity, VN_QUANTITY_MSG_GET_VALUE, nullptr, &value);
        return Word(value);
    }
    static std::string MarkupText(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
    }
    static std::string Text(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
    }
    static std::string ErrorText(FrameId dialog) {
        return dialog ? MarkupText(CtlViewGetPage(FrameGetChild(FrameGetChild(dialog, 0), DLG_MSG_CHILD_BODY))) : "";
    }
    // The item a widget shows.
    static uint32_t ItemOf(FrameId widget) {
        uint32_t item = 0;
        FrameSendMsg(widget, VN_ITEM_MSG_GET_ITEM, nullptr, &item);
        return item;
    }
    // The inventory panel of the page and its rows.
    FrameId Panel(int32_t code) const { return Child(code); }
    static FrameId Row(FrameId panel, uint32_t item) {
        FrameId row = 0;
        FrameSendMsg(panel, VN_INVENTORY_MSG_GET_ROW, reinterpret_cast<void*>(uintptr_t{item}), &row);
        return row;
    }
    static FrameId Group(FrameId panel, uint32_t bag) {
        return CtlFrameListGetItemFrameId(CtlViewGetPage(Of(panel, VN_INVENTORY_CHILD_LIST)), VnInventoryGroupCode(bag));
    }
    static void Pick(FrameId row) {
        FrameMouseMsg press{0, 0, 0, 0, 1, 0, 0};
        FrameNotifyParent(row, VN_ITEM_NOTIFY_SELECT, &press, nullptr);
    }
    // The page laid out while its help text had no text yet (its string file not read), then
    // the text arriving: the page lays out again, the help across its top and the child below
    // under it, rather than the help growing out of the page's top edge from where it stood.
    void ExpectTheHelpPlacedAgainWhenItsTextArrives(int32_t help, int32_t below) {
        ASSERT_NE(Page(), 0u);
        FrameSetRect(DialogGetFrame(View(), DLG_VENDOR), Coord2f{0, 0}, Coord2f{600, 400});  // no forms here
        CtlTextSetText(Child(help), u"");
        FrameInvalidateLayout(Page());
        Tick();
        FrameRect rect;
        FrameGetOuterRect(Child(help), &rect);
        ASSERT_EQ(rect.y1 - rect.y0, 0);  // placed without height
        CtlTextSetText(Child(help), u"Pick an item");
        Tick();
        FrameRect page, under;
        FrameGetInnerRect(Page(), &page);
        FrameGetOuterRect(Child(help), &rect);
        FrameGetOuterRect(Child(below), &under);
        EXPECT_GT(rect.y1 - rect.y0, 0);
        EXPECT_EQ(rect.y1, page.y1);
        EXPECT_LT(under.y1, rect.y0);
    }
};

// ---- Prices ------------------------------------------------------------------------------

TEST(VnPriceTest, AMerchantSellsAtTwiceTheValueTimesItsFactorAndBuysAtTheValue) {
    struct Case {
        uint32_t value;
        uint32_t factorBits;
        bool priced;
        uint32_t unit;
    };
    const Case cases[] = {
        {3, kFactorOne, true, 6},   {3, kFactorHalf, true, 3},  {0, kFactorOne, true, 0},
        {1, 0x3E99999A, true, 1},   // 0.3: 0.6 rounds up
        {0xFFFFFFFF, 0x4F000000, true, 0xFFFFFFFF},  // beyond 32 bits: the largest price
        {3, kFactorNaN, false, 0},  {3, 0xBF800000, false, 0},  {3, 0x7F800000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factorBits);
        float factor;
        std::memcpy(&factor, &c.factorBits, sizeof(factor));
        uint32_t unit = 1;
        EXPECT_EQ(VnBuyUnitPrice(c.value, factor, &unit), c.priced);
        EXPECT_EQ(unit, c.unit);
    }
    EXPECT_EQ(VnSellUnitPrice(7), 7u);
    EXPECT_EQ(VnShownTotal(uint64_t{6} * 4), 24u);
    EXPECT_EQ(VnShownTotal(uint64_t{0xFFFFFFFF} * 250), 0xFFFFFFFFu);
}

// ---- Buying ------------------------------------------------------------------------------

// Goods 40 (value 1, stacking), 41 (value 1), 42 (value 5).
class VnBuyTest : public VnShopTest {
protected:
    void SetUp() override {
        VnShopTest::SetUp();
        Serve(ItemV(40, 2, 1, 0x80000, 1) + ";" + ItemV(41, 2, 1, 0, 1) + ";" + ItemV(42, 2, 1, 0, 5));
    }
    FrameId List() const { return CtlViewGetPage(Child(VN_BUY_CHILD_LIST)); }
    FrameId Detail() const { return Child(VN_BUY_CHILD_DETAIL); }
    FrameId DetailQuantity() const { return Of(Detail(), VN_BUY_ITEM_CHILD_QUANTITY); }
    void Select(uint32_t item) const {
        FrameSendMsg(List(), CTL_FRAMELIST_MSG_SET_SELECTION, reinterpret_cast<void*>(uintptr_t{item}), nullptr);
    }
};

TEST_F(VnBuyTest, TheQuantityGoesUpToWhatTheGoldPaysForAndEachKindsLimit) {
    struct Case {
        uint32_t gold, item;
        uint32_t maximum;  // reached by typing a large number
        bool control, buy;
    };
    const Case cases[] = {
        {1000, 40, 250, true, true},  // unit 2, stacking
        {1000, 41, 10, true, true},   // unit 2, one at a time
        {5, 42, 1, false, false},     // unit 10: one, and not even that
        {30, 42, 3, true, true},
    };
    OpenBuy(kFactorOne, {40, 41, 42});
    ASSERT_NE(Page(), 0u);
    EXPECT_EQ(ItemOf(Detail()), 40u);  // the first of the goods is shown
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Gold(c.gold);
        Select(c.item);
        ASSERT_TRUE(Shown(Detail()));
        EXPECT_EQ(Shown(DetailQuantity()), c.control);
        EXPECT_EQ(Enabled(Child(VN_BUY_CHILD_BUY)), c.buy);
        Enter(FrameGetChild(DetailQuantity(), VN_QUANTITY_CHILD_EDIT), u"9999");
        EXPECT_EQ(Quantity(DetailQuantity()), c.maximum);
    }
    // Gold arriving while the detail shows raises the maximum and allows the purchase.
    Gold(5);
    Select(41);
    Select(42);
    EXPECT_FALSE(Enabled(Child(VN_BUY_CHILD_BUY)));
    Gold(40);
    EXPECT_TRUE(Enabled(Child(VN_BUY_CHILD_BUY)));
    EXPECT_TRUE(Shown(DetailQuantity()));
    Enter(FrameGetChild(DetailQuantity(), VN_QUANTITY_CHILD_EDIT), u"9999");
    EXPECT_EQ(Quantity(DetailQuantity()), 4u);
}

TEST_F(VnBuyTest, ABuyAsksForTheTotalAndItsAnswerShowsTheErrorOrPlaysTheSound) {
    Gold(1000);
    OpenBuy(kFactorHalf, {40, 42});
    Select(42);  // unit round(2 x 5 x 0.5) = 5
    Enter(FrameGetChild(DetailQuantity(), VN_QUANTITY_CHILD_EDIT), u"4");
    Click(Child(VN_BUY_CHILD_BUY));
    const std::vector<Words> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 77u);  // with the quantities
    EXPECT_EQ(sent[0][1], CHAR_TRANSACTION_BUY);
    EXPECT_EQ(sent[0][2], 20u);  // gold given: 4 x 5
    // Answers of other services, and answers with nothing outstanding, change nothing.
    Serve("words 197 11 10;words 203 11");
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{});
    Serve("words 197 1 10");
    EXPECT_EQ(ErrorText(Child(VN_BUY_CHILD_ERROR)), "[1055]");
    Serve("words 203 1");
    EXPECT_EQ(ViewCalls(), std::vector<std::string>{});
    Click(Child(VN_BUY_CHILD_BUY));
    Serve("words 203 1");
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"sound 0x23577 0x2042"}));
}

TEST_F(VnBuyTest, AnOfferWithoutAPriceOrWithUnknownGoodsIsShownWithoutThem) {
    Gold(1000);
    CLogCapture log;
    OpenBuy(kFactorNaN, {40, 99, 40, 41});
    std::vector<std::string> refused;  // (the test's texts lack the page's own: their lines are not counted)
    for (const std::string& line : log.Take(LOG_TYPE_ERROR))
        if (line.rfind("VnBuy:", 0) == 0)
            refused.push_back(line);
    EXPECT_EQ(refused.size(), 3u);  // the factor, 99, the second 40
    ASSERT_NE(Page(), 0u);
    EXPECT_EQ(CtlFrameListGetItemFrameId(List(), 99), 0u);
    EXPECT_NE(CtlFrameListGetItemFrameId(List(), 41), 0u);
    EXPECT_FALSE(Shown(Of(CtlFrameListGetItemFrameId(List(), 41), VN_BUY_ITEM_CHILD_GOLD)));
    Select(41);
    EXPECT_FALSE(Enabled(Child(VN_BUY_CHILD_BUY)));
    FrameSendMsg(Child(VN_BUY_CHILD_BUY), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    Click(Child(VN_BUY_CHILD_BUY));
    EXPECT_EQ(SentIds(), Words{});
}

TEST_F(VnBuyTest, AHelpTextArrivingAfterThePageWasLaidOutHasThePageLaidOutAgain) {
    OpenBuy(kFactorOne, {40, 41});
    ExpectTheHelpPlacedAgainWhenItsTextArrives(VN_BUY_CHILD_HELP, VN_BUY_CHILD_LIST);
}

// ---- Selling -----------------------------------------------------------------------------

class VnSellTest : public VnShopTest {
protected:
    void SetUp() override {
        VnShopTest::SetUp();
        Talk("words 194 11 0");
    }
    FrameId Inventory() const { return Child(VN_SELL_CHILD_INVENTORY); }
    FrameId Detail() const { return Child(VN_SELL_CHILD_DETAIL); }
    void ShowEquipped() const {
        FrameSendMsg(Of(Of(Inventory(), VN_INVENTORY_CHILD_BAG_SELECT), static_cast<int32_t>(VN_BAG_EQUIPPED)),
                     CTL_BTN_MSG_CLICK, nullptr, nullptr);
    }
};

TEST_F(VnSellTest, AHelpTextArrivingAfterThePageWasLaidOutHasThePageLaidOutAgain) {
    ExpectTheHelpPlacedAgainWhenItsTextArrives(VN_SELL_CHILD_HELP, VN_SELL_CHILD_INVENTORY);
}

TEST_F(VnSellTest, AStackStartsWholeAndAWorthlessItemCannotBeSold) {
    ASSERT_NE(Page(), 0u);
    EXPECT_EQ(ItemOf(Detail()), 21u);  // the first shown item
    Pick(Row(Inventory(), kSeven));
    const FrameId quantity = Of(Detail(), VN_SELL_ITEM_CHILD_QUANTITY);
    EXPECT_EQ(Quantity(quantity), 7u);
    EXPECT_TRUE(Shown(quantity));
    EXPECT_TRUE(Enabled(Child(VN_SELL_CHILD_SELL)));
    EXPECT_EQ(Text(Of(Row(Inventory(), kSeven), VN_SELL_ITEM_CHILD_TXT_QUANTITY)), "[1044|7]");
    // The whole stack leaves the quantity out; part of it names it.
    Click(Child(VN_SELL_CHILD_SELL));
    Enter(FrameGetChild(quantity, VN_QUANTITY_CHILD_EDIT), u"3");
    Click(Child(VN_SELL_CHILD_SELL));
    const std::vector<Words> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][0], 74u);
    EXPECT_EQ(sent[1][0], 77u);
    EXPECT_EQ(sent[0][1], CHAR_TRANSACTION_SELL);
    Pick(Row(Inventory(), kWorthless));
    EXPECT_FALSE(Enabled(Child(VN_SELL_CHILD_SELL)));
    // A stack the server made larger than one sale can name is refused, not sent wrapped.
    Serve(ItemV(39, 2, 300, 0x80000, 1) + ";words 317 7 39 54 2");
    Pick(Row(Inventory(), 39));
    CLogCapture log;
    Click(Child(VN_SELL_CHILD_SELL));
    EXPECT_EQ(SentIds(), Words{});
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR).size(), 1u);
    Serve("words 203 11");
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"sound 0x23579 0x2042"}));
}

// The style the detail's item image was last given.
uint32_t s_imageStyle;
uintptr_t ImageStyleProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == GM_CTL_ITEM_MSG_SET_STYLE)
        s_imageStyle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    return FrameCallBaseProc(hdr, data, result);
}

TEST_F(VnSellTest, AWornCustomizedFlaggedOrWeaponSetItemIsSoldOnlyWhenThePlayerSaysYes) {
    // Item 36 lies in a bag and is kept in the second weapon set.
    Serve(ItemV(35, 2, 1, 0x10, 10) + ";words 317 7 35 54 2;" + ItemV(36, 2, 1, 0, 10) +
          ";words 317 7 36 54 3;words 326 7 1 36 0");
    ItCliItemFind(kFourth)->customText = u"Ada";
    ShowEquipped();
    FrameAddClass(Of(Detail(), VN_ITEM_CHILD_IMAGE), ImageStyleProbe, 0);
    struct Case {
        uint32_t item;
        bool asks;
        uint32_t imageStyle;  // in use: worn or in a weapon set
    };
    const Case cases[] = {{kThird, false, VN_ITEM_IMAGE_NORMAL},
                          {kWorn, true, VN_ITEM_IMAGE_IN_USE},
                          {kFourth, true, VN_ITEM_IMAGE_NORMAL},
                          {35, true, VN_ITEM_IMAGE_NORMAL},
                          {36, true, VN_ITEM_IMAGE_IN_USE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        s_imageStyle = 0;
        Pick(Row(Inventory(), c.item));
        ASSERT_EQ(ItemOf(Detail()), c.item);
        EXPECT_EQ(s_imageStyle, c.imageStyle);
        Click(Child(VN_SELL_CHILD_SELL));
        const FrameId box = Child(VN_SELL_CHILD_CONFIRM);
        EXPECT_EQ(box != 0, c.asks);
        if (!c.asks) {
            EXPECT_EQ(SentIds(), Words{74});
            continue;
        }
        EXPECT_EQ(SentIds(), Words{});
        FrameNotifyParent(box, DLG_MSG_NOTIFY_NO, nullptr, nullptr);
        EXPECT_EQ(SentIds(), Words{});
        FrameNotifyParent(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
        EXPECT_EQ(SentIds(), Words{74});
    }
    // Choosing another item closes an open question.
    Pick(Row(Inventory(), kWorn));
    Click(Child(VN_SELL_CHILD_SELL));
    const FrameId box = Child(VN_SELL_CHILD_CONFIRM);
    ASSERT_NE(box, 0u);
    Pick(Row(Inventory(), kThird));
    EXPECT_FALSE(Alive(box));
}

// ---- The inventory panel -----------------------------------------------------------------

// The panel's selection as the page heard it last.
uint32_t s_selected;
int s_selections;
uintptr_t SelectionProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId == VN_INVENTORY_NOTIFY_SELECTION) {
            ++s_selections;
            s_selected = n.data ? static_cast<const VnItemInfo*>(n.data)->itemId : 0;
        }
    }
    return FrameCallBaseProc(hdr, data, result);
}

TEST_F(VnSellTest, ABagTurnedOffStaysHiddenAtEveryMerchant) {
    const FrameId selector = Of(Inventory(), VN_INVENTORY_CHILD_BAG_SELECT);
    EXPECT_FALSE(Shown(Group(Inventory(), VN_BAG_EQUIPPED)));  // selling starts without them
    EXPECT_FALSE(Enabled(Of(selector, 0)));                    // slot 0 holds no bag item
    EXPECT_TRUE(Shown(Group(Inventory(), 2)));
    FrameSendMsg(Of(selector, 2), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_FALSE(Shown(Group(Inventory(), 2)));
    EXPECT_EQ(UiGetOps()->prefFlag(PREF_FLAG_VENDOR_BAG_2), 0u);
    EXPECT_EQ(ItemOf(Detail()), kThird);  // the selection left the hidden bag
    // The next merchant hides it from the start.
    Talk("words 194 11 0");
    EXPECT_FALSE(Shown(Group(Inventory(), 2)));
    EXPECT_TRUE(Shown(Group(Inventory(), 3)));
    uint32_t shown = 1;
    FrameSendMsg(Inventory(), VN_INVENTORY_MSG_IS_SHOWN, reinterpret_cast<void*>(uintptr_t{kThird}), &shown);
    EXPECT_EQ(shown, 1u);
    // A bag arriving in slot 4 checks its button, shows its group and turns its flag on.
    UiGetOps()->prefSetFlag(PREF_FLAG_VENDOR_BAG_4, 0);
    Serve(Item(23, ITEM_TYPE_BAG, 1) + ";words 318 7 1 4 55 4 23");
    const FrameId newSelector = Of(Inventory(), VN_INVENTORY_CHILD_BAG_SELECT);
    EXPECT_TRUE(Enabled(Of(newSelector, 4)));
    uint32_t checked = 0;
    FrameSendMsg(newSelector, VN_BAG_SELECT_MSG_IS_SELECTED, reinterpret_cast<void*>(uintptr_t{4}), &checked);
    EXPECT_EQ(checked, 1u);
    EXPECT_TRUE(Shown(Group(Inventory(), 4)));
    EXPECT_EQ(UiGetOps()->prefFlag(PREF_FLAG_VENDOR_BAG_4), 1u);
}

// A bag button is a 32 x 32 check button showing its bag's picture in its state: the
// picture's row by the bag, the column by the state (up, disabled or pressed, checked,
// checked and pressed); the highlight lies over it while the mouse is there.
TEST_F(VnSellTest, EachBagButtonShowsItsBagsPictureInItsState) {
    struct Case {
        uint32_t bag;
        bool enabled, pushed, checked;
        uint32_t image;
    };
    const Case cases[] = {{0, true, false, false, 0},   {4, true, false, true, 2},  {1, false, false, true, 5},
                          {2, true, true, false, 9},    {3, true, true, true, 15},  {VN_BAG_EQUIPPED, true, false, true, 18},
                          {7, true, false, false, ~0u}};
    for (const Case& c : cases)
        EXPECT_EQ(VnBagButtonImage(c.bag, c.enabled, c.pushed, c.checked), c.image) << c.bag;

    const FrameId selector = Of(Inventory(), VN_INVENTORY_CHILD_BAG_SELECT);
    const FrameId bag2 = Of(selector, 2), bag0 = Of(selector, 0);
    ASSERT_TRUE(FrameHasClass(bag2, VnBagButtonProc));
    Coord2f size{};
    FrameMeasure(&size, bag2, Coord2f{100, 100});
    EXPECT_EQ(size.x, VN_BAG_BUTTON_SIZE);
    EXPECT_EQ(size.y, VN_BAG_BUTTON_SIZE);
    Tick();
    // The picture's column in the 256-wide art: state + 4 x row, eight images a row.
    const auto column = [](FrameId button) {
        for (uint32_t layer = 0; layer < 8; ++layer)
            for (HGrModel model : Models(button, layer))
                return std::lround(QuadOf(model).u0 * 8);
        return -1L;
    };
    EXPECT_EQ(column(bag2), 2L) << "checked: image 10, column 2";
    EXPECT_EQ(column(bag0), 1L) << "no bag in slot 0: disabled, image 1";
    FrameSendMsg(bag2, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    Tick();
    EXPECT_EQ(column(bag2), 0L) << "unchecked: image 8, column 0";
}

TEST_F(VnSellTest, ARemovedSelectionMovesToTheNextShownItemThenALaterBagThenThePreviousOne) {
    FrameAddClass(Page(), SelectionProbe, 0);
    s_selected = ItemOf(Detail());
    struct Case {
        uint32_t selected, removedBag;  // the selected item is taken out of its bag
        uint32_t next;
    };
    const Case cases[] = {
        {21, 53, kSeven},      // the next in its bag
        {kWorthless, 53, kThird},  // the first of a later bag
        {kFourth, 54, kThird},     // the last: the previous one
        {kThird, 54, kSeven},      // back to an earlier bag
        {kSeven, 53, 0},           // the last shown item: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        Pick(Row(Inventory(), c.selected));
        ASSERT_EQ(s_selected, c.selected);
        Serve("words 332 7 " + N(c.selected));  // the item leaves its bag
        EXPECT_EQ(Row(Inventory(), c.selected), 0u);
        EXPECT_EQ(s_selected, c.next);
        EXPECT_EQ(ItemOf(Detail()), c.next);
    }
    EXPECT_FALSE(Shown(Detail()));
    EXPECT_FALSE(Enabled(Child(VN_SELL_CHILD_SELL)));
}

// ---- Customizing -------------------------------------------------------------------------

TEST_F(VnShopTest, CustomizingWaitsForThePriceInGoldAndOffersOnlySingleUncustomizedPieces) {
    constexpr uint32_t kind = VN_CUSTOMIZE_KIND_FLAG;
    Serve(ItemV(36, 2, 1, kind, 10) + ";" + ItemV(37, 2, 2, kind, 10) + ";" + ItemV(38, 2, 1, kind, 10) +
          ";words 317 7 36 54 2;words 317 7 37 54 3;words 317 7 38 53 3");
    ItCliItemFind(38)->customText = u"Ada";
    Gold(499);
    Talk("words 194 4 500");
    const FrameId panel = Child(VN_CUSTOMIZE_CHILD_INVENTORY);
    const FrameId detail = Child(VN_CUSTOMIZE_CHILD_DETAIL);
    EXPECT_TRUE(Shown(Group(panel, VN_BAG_EQUIPPED)));
    struct Case {
        uint32_t item;
        bool offered;
    };
    for (const Case& c : {Case{36, true}, Case{37, false}, Case{38, true}, Case{kThird, false}}) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(Shown(Row(panel, c.item)), c.offered);
    }
    EXPECT_TRUE(Shown(Of(Row(panel, 38), VN_CUSTOMIZE_ITEM_CHILD_TXT_CUSTOMIZED)));
    EXPECT_FALSE(Shown(Of(Row(panel, 36), VN_CUSTOMIZE_ITEM_CHILD_TXT_CUSTOMIZED)));
    Pick(Row(panel, 36));
    ASSERT_EQ(ItemOf(detail), 36u);
    const FrameId action = Child(VN_CUSTOMIZE_CHILD_CUSTOMIZE);
    EXPECT_FALSE(Enabled(action));
    Gold(500);
    EXPECT_TRUE(Enabled(action));
    Pick(Row(panel, 38));  // already customized
    EXPECT_FALSE(Enabled(action));
    Pick(Row(panel, 36));
    Click(action);
    const std::vector<Words> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Words(sent[0].begin(), sent[0].begin() + 3), (Words{74, CHAR_TRANSACTION_CUSTOMIZE, 500}));
    EXPECT_FALSE(Enabled(action));
    Serve("words 203 4");
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"sound 0x2357a 0x2042"}));
    // The picked item is replaced away: the selection moves on to one that cannot be
    // customized, the button goes off, a press sends nothing and no answer is awaited.
    Pick(Row(panel, 38));
    Pick(Row(panel, 36));
    ASSERT_TRUE(Enabled(action));
    Serve("words 348 0 36");
    ASSERT_FALSE(ItemCliValidate(36));
    EXPECT_EQ(ItemOf(detail), 38u);
    EXPECT_FALSE(Enabled(action));
    Sent();
    ViewCalls();
    FrameSendMsg(action, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_TRUE(Sent().empty());
    Serve("words 203 4");
    EXPECT_TRUE(ViewCalls().empty());
}

// ---- The removal question ----------------------------------------------------------------

uint32_t s_answer, s_answerItem, s_answers;
uintptr_t AnswerProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *static_cast<const FrameNotifyMsg*>(data);
        if (n.notifyId == MARP_CONFIRM_NOTIFY_CONFIRM || n.notifyId == MARP_CONFIRM_NOTIFY_CANCEL) {
            ++s_answers;
            s_answer = n.notifyId;
            s_answerItem = Word(reinterpret_cast<uintptr_t>(n.data));
        }
    }
    return FrameCallBaseProc(hdr, data, result);
}

TEST_F(VnShopTest, TheRemovalQuestionNamesTheShownItemAndAnswersWithTheTarget) {
    const FrameId parent = FrameCreate(View(), 0, 902, AnswerProbe, nullptr, nullptr);
    struct Case {
        uint32_t reason, text;
        int32_t button;  // pressed; -1 a close request
        uint32_t answer;
    };
    const Case cases[] = {{0, 78775, MARP_CONFIRM_CHILD_CONFIRM, 7},
                          {2, 79421, MARP_CONFIRM_CHILD_CANCEL, 8},
                          {5, 78778, -1, 8},
                          {9, 78779, MARP_CONFIRM_CHILD_CONFIRM, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const MarpConfirmRemovalParam param{kThird, kSeven, c.reason};
        const FrameId dialog = FrameCreate(parent, 0, 1, MarpConfirmRemovalProc,
                                           const_cast<MarpConfirmRemovalParam*>(&param), nullptr);
        std::u16string name;
        ItemCliBuildText(kSeven, 247, 0, 0, &name, nullptr);
        EXPECT_EQ(MarkupText(FrameGetChild(dialog, MARP_CONFIRM_CHILD_TEXT)),
                  "[" + N(c.text) + "|" + UiTestCoded(name.c_str()) + "]");
        FrameSendMsg(dialog, MARP_CONFIRM_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{5}), nullptr);
        FrameSendMsg(dialog, MARP_CONFIRM_MSG_SET_AGENT, reinterpret_cast<void*>(uintptr_t{43}), nullptr);
        uint32_t agent = 0;
        FrameSendMsg(dialog, MARP_CONFIRM_MSG_GET_AGENT, nullptr, &agent);
        EXPECT_EQ(agent, 43u);
        EXPECT_FATAL(FrameSendMsg(dialog, MARP_CONFIRM_MSG_GET_SLOT, nullptr, &agent), "m_contextInventorySlot");
        s_answers = 0;
        if (c.button < 0)
            FrameClose(dialog);
        else
            FrameNotifyParent(FrameGetChild(dialog, c.button), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
        EXPECT_EQ(s_answers, 1u);
        EXPECT_EQ(s_answer, c.answer);
        EXPECT_EQ(s_answerItem, kThird);
        EXPECT_EQ(Alive(dialog), c.button < 0);  // a close request only asks
        if (Alive(dialog))
            FrameDestroy(dialog);
    }
    EXPECT_FATAL(MarpConfirmRemovalText(1), "No valid case for switch variable '\"\"'");
    FrameDestroy(parent);
}

}  // namespace

}  // namespace VnShopTest_cpp
