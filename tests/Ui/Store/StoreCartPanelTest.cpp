// The cart panel, its sliding cart list and the editable rows, on the tests' own items and a
// frame standing for the store that owns the cart.
#include "StorePagesFixture.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Store/StoreCartPanel.h"

namespace StoreCartPanelTest_cpp {

namespace {

using Lines = std::vector<std::string>;

class StoreCartPanelTest : public StoreTest::PagesTest {
protected:
    FrameId List(FrameId panel) const { return FrameGetChild(panel, STORE_NAV_CHILD_LIST); }
    // The rows of a list that still stand for a line, in list order, as item ids.
    static std::vector<uint32_t> Rows(FrameId list) {
        std::vector<uint32_t> items;
        const FrameId page = CtlViewGetPage(FrameGetChild(list, STORE_CART_LIST_CHILD_VIEW));
        for (FrameId row = FrameGetRelative(page, FRAME_RELATION_CHILD_FIRST, 0); row;
             row = FrameGetRelative(page, FRAME_RELATION_CHILD_NEXT, row)) {
            if (!FrameIsEnabled(row) || FrameIsDestroying(row))
                continue;
            uint32_t item = 0;
            FrameSendMsg(row, STORE_CART_ROW_MSG_GET_ITEM, nullptr, &item);
            items.push_back(item);
        }
        return items;
    }
    static FrameId Row(FrameId list, uint32_t item) {
        const FrameId page = CtlViewGetPage(FrameGetChild(list, STORE_CART_LIST_CHILD_VIEW));
        for (FrameId row = FrameGetRelative(page, FRAME_RELATION_CHILD_FIRST, 0); row;
             row = FrameGetRelative(page, FRAME_RELATION_CHILD_NEXT, row)) {
            uint32_t shown = 0;
            FrameSendMsg(row, STORE_CART_ROW_MSG_GET_ITEM, nullptr, &shown);
            if (shown == item && FrameIsEnabled(row))
                return row;
        }
        return 0;
    }
    static uint32_t NameColor(FrameId row) {
        return static_cast<uint32_t>(CtlSendMsgGet(FrameGetChild(row, STORE_CART_ROW_CHILD_NAME), CTL_TEXT_MSG_GET_COLOR));
    }
    // Types into the row's quantity field as a player does, over whatever it held.
    static void Type(FrameId row, const char16_t* text) {
        const FrameId field = FrameGetChild(FrameGetChild(row, STORE_CART_ROW_CHILD_QUANTITY), UI_LABEL_EDIT_CHILD_FIELD);
        FrameSendMsg(field, CTL_EDIT_MSG_SET_TEXT, const_cast<char16_t*>(u""), nullptr);
        for (const char16_t* c = text; *c; ++c) {
            FrameCharMsg msg{*c, 0, 0};
            FrMsgSend(FrameFromId(field), FRAME_MSG_CHAR, &msg, nullptr);
        }
    }
    float Target(FrameId panel) {
        float target = -1;
        StoreCartPanelSlide(panel, &target);
        return target;
    }
};

TEST_F(StoreCartPanelTest, TheListOpensWithTheFirstLineAndClosesWhenTheCartEmpties) {
    const FrameId panel = Page(StoreCartPanelProc, 0, nullptr, {800, 40});
    const FrameId list = List(panel);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(Target(panel), 0.0f);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(panel, STORE_NAV_CHILD_CHECKOUT)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(list, STORE_CART_LIST_CHILD_CHECKOUT)));
    // The bar's buttons are the store's banner buttons: the label greys while disabled.
    auto labelColor = [&](int32_t code) {
        return static_cast<uint32_t>(CtlSendMsgGet(FrameGetChild(FrameGetChild(panel, code), 0), CTL_TEXT_MSG_GET_COLOR));
    };
    EXPECT_EQ(labelColor(STORE_NAV_CHILD_CHECKOUT), 0xFF808080u);
    EXPECT_EQ(labelColor(STORE_NAV_CHILD_CART), 0xFFDCDCDCu);

    StoreCartAdd(&m_cart, 16);
    EXPECT_EQ(Target(panel), 1.0f);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(panel, STORE_NAV_CHILD_CHECKOUT)));
    EXPECT_EQ(labelColor(STORE_NAV_CHILD_CHECKOUT), 0xFFDCDCDCu);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(list, STORE_CART_LIST_CHILD_CHECKOUT)));
    StoreCartAdd(&m_cart, 7);
    StoreCartAdd(&m_cart, 7);
    EXPECT_EQ(Rows(list), (std::vector<uint32_t>{16, 7}));

    // The list's own buttons: checkout goes to the store, close slides the list away.
    Heard();
    CtlSendMsgNone(FrameGetChild(list, STORE_CART_LIST_CHILD_CHECKOUT), CTL_BTN_MSG_CLICK);
    CtlSendMsgNone(FrameGetChild(panel, STORE_NAV_CHILD_LEAVE), CTL_BTN_MSG_CLICK);
    EXPECT_EQ(Heard(), (Lines{"notify 5 84 0", "notify 5 85 0"}));
    CtlSendMsgNone(FrameGetChild(list, STORE_CART_LIST_CHILD_CLOSE), CTL_BTN_MSG_CLICK);
    EXPECT_EQ(Target(panel), 0.0f);
    CtlSendMsgNone(FrameGetChild(panel, STORE_NAV_CHILD_CART), CTL_BTN_MSG_CLICK);  // the toggle
    EXPECT_EQ(Target(panel), 1.0f);

    // The slide grows the list upward over a quarter second.
    for (int i = 0; i < 60; ++i) {
        float dt = 1.0f / 60;
        FrMsgBroadcast(FRAME_MSG_PREPARE, &dt, nullptr);
    }
    EXPECT_NEAR(StoreCartPanelSlide(panel, nullptr), 1.0f, 0.01f);
    Tick();
    Coord2f size{};
    FrameGetPlacement(list, nullptr, &size, nullptr, nullptr);
    EXPECT_NEAR(size.y, STORE_NAV_LIST_HEIGHT, 4);
    EXPECT_EQ(size.x, STORE_NAV_LIST_WIDTH);

    // Emptying: one removal per line, then the end mark, which removes no row of its own.
    StoreCartClear(&m_cart);
    EXPECT_EQ(Rows(list), std::vector<uint32_t>{});
    EXPECT_EQ(Target(panel), 0.0f);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(list, STORE_CART_LIST_CHILD_CHECKOUT)));
    // The showcase's reset closes an open list too.
    StoreCartAdd(&m_cart, 16);
    FrameBroadcast(STORE_MSG_SHOWCASE_RESET, nullptr, nullptr);
    EXPECT_EQ(Target(panel), 0.0f);
}

TEST_F(StoreCartPanelTest, TypedQuantitiesGoToTheCartAndColourTheName) {
    m_state.Set(16, 5, 0);  // at most five units of item 16
    StoreCartAdd(&m_cart, 16);
    StoreCartAdd(&m_cart, 7);
    const FrameId list = Page(StoreCartListProc);
    const FrameId row = Row(list, 16);
    ASSERT_NE(row, 0u);
    const FrameId checkout = FrameGetChild(list, STORE_CART_LIST_CHILD_CHECKOUT);
    EXPECT_TRUE(FrameIsEnabled(checkout));
    EXPECT_EQ(NameColor(row), STORE_CART_NAME_COLOR);

    struct Case {
        const char16_t* typed;
        uint32_t stored;
        uint32_t color;
        bool ready;
    };
    const Case cases[] = {
        {u"0", 0, STORE_CART_NAME_COLOR_ZERO, false},
        {u"2", 2, STORE_CART_NAME_COLOR, true},
        {u"9", 5, STORE_CART_NAME_COLOR, true},  // held to what may be bought
    };
    for (const Case& c : cases) {
        Type(row, c.typed);
        ServeTexts();
        EXPECT_EQ(StoreCartGetQuantity(&m_cart, 16), c.stored) << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed));
        EXPECT_EQ(NameColor(row), c.color) << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed));
        EXPECT_EQ(FrameIsEnabled(checkout), c.ready) << std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed));
    }
    // The row follows the cart's own changes.
    StoreCartSetQuantity(&m_cart, 16, 0);
    EXPECT_EQ(NameColor(row), STORE_CART_NAME_COLOR_ZERO);
    EXPECT_FALSE(FrameIsEnabled(checkout));
    StoreCartSetQuantity(&m_cart, 16, 3);
    EXPECT_EQ(NameColor(row), STORE_CART_NAME_COLOR);

    // Remove: the row's controls go dead, the line leaves and the row fades away.
    Heard();
    CtlSendMsgNone(FrameGetChild(row, STORE_CART_ROW_CHILD_REMOVE), CTL_BTN_MSG_CLICK);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(row, STORE_CART_ROW_CHILD_QUANTITY)));
    EXPECT_EQ(StoreCartFind(&m_cart, 16), 0xFFFFFFFFu);
    EXPECT_EQ(Rows(list), std::vector<uint32_t>{7});
    EXPECT_EQ(Heard(), (Lines{"remove 16", "notify 5 84 1"}));
    // Typing into the fading row changes nothing.
    Type(row, u"3");
    EXPECT_EQ(StoreCartFind(&m_cart, 16), 0xFFFFFFFFu);
}

TEST_F(StoreCartPanelTest, ReadOnlyListsHaveNoButtonsAndStillReportRemovals) {
    StoreCartAdd(&m_cart, 16);
    StoreCartAdd(&m_cart, 14);
    const FrameId list = Page(StoreCartListProc, STORE_CART_LIST_STYLE_READ_ONLY);
    EXPECT_EQ(FrameGetChild(list, STORE_CART_LIST_CHILD_CHECKOUT), 0u);
    EXPECT_EQ(FrameGetChild(list, STORE_CART_LIST_CHILD_CLOSE), 0u);
    EXPECT_EQ(Rows(list), (std::vector<uint32_t>{16, 14}));
    EXPECT_TRUE(FrameTestStyles(Row(list, 16), STORE_CART_LIST_STYLE_READ_ONLY));
    Heard();
    StoreCartAdd(&m_cart, 7);  // read-only lists report removals only
    StoreCartRemove(&m_cart, 16);
    EXPECT_EQ(Heard(), (Lines{"add 7", "remove 16", "notify 5 84 1"}));
    EXPECT_EQ(Rows(list), (std::vector<uint32_t>{14, 7}));
}

TEST_F(StoreCartPanelTest, RowPricesHalveTheLeadItemsWhenDiscounted) {
    Prices(1, {{2, 10.0f}, {23, 4.0f}, {12, 3.98f}});  // codes of items 7, 16 and 28
    StoreCartSetFlags(&m_cart, 0x10);
    StoreCartAdd(&m_cart, 7);
    StoreCartAdd(&m_cart, 16);
    const FrameId list = Page(StoreCartListProc);
    auto price = [&](uint32_t item) { return MlText(FrameGetChild(Row(list, item), STORE_CART_ROW_CHILD_PRICE)); };
    EXPECT_EQ(price(7), "[78936|[33142|11.00]|[33142|5.50]]");  // half, the full price struck through
    EXPECT_EQ(price(16), "[33142|5.00]");                      // never discounted
    // Without the open flag nothing is halved; the rows refresh on the next cart message.
    StoreCartSetFlags(&m_cart, 0);
    StoreCartAdd(&m_cart, 14);
    EXPECT_EQ(price(7), "[33142|11.00]");
}

}  // namespace

}  // namespace StoreCartPanelTest_cpp
