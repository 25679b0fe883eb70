// The store window opened by the game frame against the test authentication server: the
// session's requests as the server logs them, the replies played back from it, the page
// machine's states, the error notices with their retry, and the backdrop's scene.
#include "StoreTestRows.h"
#include "../UiGameFake.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "Base/Os/Install/Install.h"
#include "Base/Os/Install/InstallAction.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Net/Cli/GcApi.h"
#include "Net/Cli/GcAuthMsg.h"
#include "Net/Cli/GcTestSupport.h"
#include "Support/LogCapture.h"
#include "Ui/Store/Store.h"
#include "Ui/Store/StoreCartPanel.h"
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreCheckout.h"
#include "Ui/Store/StoreDetails.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/UiGame.h"

namespace StoreTest_cpp {

namespace {

using namespace IUi::Store;
using Lines = std::vector<std::string>;

const std::vector<std::string> kAccount = {
    "session 0x1234 77",
    "account 12 3 0x1 0x0 5 6 9",
    "key 000102030405060708090a0b0c0d0e0f",
    "charid f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
    "character Alpha 0a0000000000000000000000000000aa 41",
    "item 1 Base",   // items 0..5
    "item 17 Pack",  // item 15
};

class StoreWindowTest : public UiShellTest, public CGcLoopback {
protected:
    using CGcLoopback::Run;
    void SetUp() override {
        SetUpLoopback();
        UiShellTest::SetUp();
        // The language check asks the installation for its territory, as the program's
        // start-up makes it able to answer.
        static const char* const kTexts[INSTALL_STRING_COUNT] = {};
        InstallShutdown();
        InstallInitialize(kTexts, nullptr);
        ::StoreTest::s_state = &m_rows;
        UiConstRowsSet(&::StoreTest::kRows);
        m_game = Make(UiGameProc, nullptr, 0, {0, 0}, {640, 480});
    }
    void TearDown() override {
        Run([this] { FrameDestroy(m_game); });
        Forward(nullptr);
        Stop();
        HandleCloseSafe(std::exchange(archive_, nullptr));
        UiConstRowsSet(nullptr);
        ::StoreTest::s_state = nullptr;
        InstallShutdown();
        UiShellTest::TearDown();
        TearDownLoopback();
    }
    // Serves the account with the extra lines, signs in, and hears the layer's events.
    void Begin(const std::vector<std::string>& extra) {
        std::vector<std::string> script = kAccount;
        script.insert(script.end(), extra.begin(), extra.end());
        ASSERT_NO_FATAL_FAILURE(ServeAuth(script));
        Run([] { GcTestSignIn(u""); });
        ASSERT_TRUE(Passes([this] { return Has(GC_EVENT_SIGN_IN); }));
        Forward([](const GcEvent& e) {
            FrameEventMessageMsg msg{0, e.msgId, static_cast<uint32_t>(e.data.size()), e.data.data()};
            FrMsgBroadcast(FRAME_MSG_EVENT_MESSAGE, &msg, nullptr);
        });
    }
    // Pre-game notification 11 with the three words, inside the layer's context.
    void Open(uint32_t flags, uint32_t promotion) {
        UiGameStoreOpen open{{0, flags, promotion}};
        Run([&] { FrameNotifyParent(FrameGetChild(m_game, UI_GAME_CHILD_PREGAME), 11, &open, nullptr); });
    }
    FrameId Window() const { return FrameGetChild(m_game, UI_GAME_CHILD_STORE); }
    CStore* Store() const { return CStore::Find(Window()); }
    int32_t State() const { return Store() ? Store()->m_state.GetCurrentState() : -1; }
    size_t Count(uint32_t request) const { return server_->Count(request); }
    // The states the store went through, from its log.
    static Lines States(CLogCapture& log) {
        Lines states;
        const std::string mark = "CStore::UpdateState: STORE_STATE_";
        for (const std::string& line : log.TakeAll()) {
            const size_t at = line.find(mark);
            if (at != std::string::npos)
                states.push_back(line.substr(at + mark.size()));
        }
        states.erase(std::unique(states.begin(), states.end()), states.end());
        return states;
    }
    // The store's notice child answered as its dialog does (7 dismiss, 8 retry).
    void Answer(int32_t child, uint32_t notifyId) {
        Run([&] {
            const FrameId notice = FrameGetChild(Window(), child);
            ASSERT_NE(notice, 0u) << "notice " << child;
            FrameNotifyParent(notice, notifyId, nullptr, nullptr);
            if (FrameIsValid(notice))
                FrameDestroy(notice);
        });
    }

    void Refused(uint32_t error) {
        ASSERT_NO_FATAL_FAILURE(
            Begin({"fault " + std::to_string(AUTH_CLI_SHOP_CHECKOUT) + " error " + std::to_string(error)}));
        Open(0, 0);
        ASSERT_TRUE(Passes([this] { return State() == STORE_STATE_DISPLAY; }));
        Run([&] {
            const FrameId details = FrameCreate(Window(), 0, 97, StoreDetailsProc, nullptr, nullptr);
            FrameSendMsg(details, STORE_DETAILS_MSG_SET_ITEM, reinterpret_cast<void*>(uintptr_t{16}), nullptr);
            CtlSendMsgNone(FrameGetChild(details, STORE_DETAILS_CHILD_ADD), CTL_BTN_MSG_CLICK);
            CtlSendMsgNone(FrameGetChild(FrameGetChild(Window(), STORE_CHILD_NAV_BAR), STORE_NAV_CHILD_CHECKOUT),
                           CTL_BTN_MSG_CLICK);
            CtlSendMsgNone(FrameGetChild(Window(), STORE_CHILD_CHECKOUT_NEXT), CTL_BTN_MSG_CLICK);
        });
        ASSERT_TRUE(Passes([this] { return FrameGetChild(Window(), STORE_CHILD_CHECKOUT_ERROR) != 0; }));
        const FrameId page = FrameGetChild(Window(), STORE_CHILD_CHECKOUT);
        EXPECT_EQ(State(), STORE_STATE_CHECKOUT);
        EXPECT_FALSE(Checkout::CheckoutIsAccepted(page));
        EXPECT_EQ(FrameGetChild(page, STORE_CHECKOUT_CHILD_ERROR) != 0, error != 34);
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(page, STORE_CHECKOUT_CHILD_LIST)));
    }

    ::StoreTest::State m_rows;
    FrameId m_game = 0;
};

TEST_F(StoreWindowTest, TheSessionOpensThroughTheCatalogueIntoTheDisplay) {
    ASSERT_NO_FATAL_FAILURE(Begin({}));
    CLogCapture log;
    Open(0, 0);
    ASSERT_NE(Window(), 0u);
    EXPECT_EQ(State(), STORE_STATE_GET_CATALOG);
    EXPECT_NE(FrameGetChild(Window(), STORE_CHILD_NET_WAIT), 0u);
    ASSERT_TRUE(Passes([this] { return State() == STORE_STATE_DISPLAY; }));
    EXPECT_EQ(States(log), (Lines{"GET_CATALOG", "CHECKOUT", "DISPLAY"}));
    EXPECT_EQ(Count(AUTH_CLI_SHOP_INIT), 1u);
    EXPECT_EQ(Count(AUTH_CLI_SHOP_CATALOG), 1u);
    EXPECT_EQ(FrameGetChild(Window(), STORE_CHILD_NET_WAIT), 0u);
    EXPECT_TRUE(FrameIsEnabled(Window()));
    // The display state's pages, and the buttons it hides never made.
    for (int32_t code : {STORE_CHILD_NAV_BAR, STORE_CHILD_START_PAGE, STORE_CHILD_TOP_BAR})
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(Window(), code))) << code;
    // The pages of the states passed stay, disabled; those of states not reached are not made.
    for (int32_t code : {STORE_CHILD_LOGO, STORE_CHILD_CHECKOUT, STORE_CHILD_BTN_CANCEL})
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(Window(), code))) << code;
    for (int32_t code : {STORE_CHILD_CONFIRM, STORE_CHILD_CATEGORIES, STORE_CHILD_PROMO})
        EXPECT_EQ(FrameGetChild(Window(), code), 0u) << code;
    EXPECT_EQ(Store()->m_state.GetNextState(), UiInterfaceState::NONE);  // nothing to check out

    // Prices reach both region variants of a code; currency 2 prints with a comma.
    const StoreCart& cart = Store()->m_cart;
    EXPECT_EQ(cart.m_currency, 2u);
    EXPECT_EQ(cart.m_discount, 1u);
    float prices[4];
    for (uint32_t item : {0u, 5u}) {
        StorePriceGet(item, prices);
        EXPECT_EQ(prices[2], 1.5f) << item;
    }
    StorePriceGet(15, prices);
    EXPECT_EQ(prices[3], 17.75f);
    StorePriceGet(7, prices);
    EXPECT_EQ(prices[2], 0.0f);
    StorePriceGet(0, prices);
    EXPECT_EQ(UiTestCoded(StorePriceFormat(cart.m_currency, prices[cart.m_currency])), "[34889|1,50]");

    // A shopping state: the shown item picks the backdrop; 18 keeps the state's scene.
    Run([] {
        uint32_t category = 0;
        FrameBroadcast(STORE_MSG_SET_CATEGORY, &category, nullptr);
    });
    EXPECT_EQ(State(), STORE_STATE_STORE_CAMPAIGN);
    Run([] {
        uint32_t item = 15;
        FrameBroadcast(STORE_MSG_ITEM_SHOW_DETAILS, &item, nullptr);
    });
    EXPECT_EQ(Store()->m_sceneColor.target.x, 113.0f);
    EXPECT_EQ(Store()->m_sceneColor.target.z, 106.0f);
    EXPECT_EQ(Store()->m_modelFades[3].target, 1.0f);
    EXPECT_EQ(Store()->m_modelFades[1].target, 0.0f);

    // Leaving closes the store and the end request still goes out.
    Run([] {
        UiMsgGameLeave leave{0, 0};
        FrameBroadcast(UI_MSG_GAME_LEAVE, &leave, nullptr);
    });
    EXPECT_EQ(Window(), 0u);
    ASSERT_TRUE(Passes([this] { return Count(AUTH_CLI_SHOP_END) == 1; }));
}

TEST_F(StoreWindowTest, ThePromotionWordLeadsToThePromotionAndBackToTheDisplay) {
    ASSERT_NO_FATAL_FAILURE(Begin({}));
    CLogCapture log;
    Open(0x800, 1);
    ASSERT_TRUE(Passes([this] { return State() == STORE_STATE_PROMO; }));
    EXPECT_EQ(States(log), (Lines{"GET_CATALOG", "CHECKOUT", "PROMO"}));
    EXPECT_EQ(Store()->m_cart.m_flags, 0x800u);
    EXPECT_EQ(Store()->m_showPromotion, 0u);
    // The logo leads back; a category from the promotion passes through the display.
    Run([this] { FrameNotifyParent(FrameGetChild(Window(), STORE_CHILD_LOGO), 7, nullptr, nullptr); });
    EXPECT_EQ(State(), STORE_STATE_DISPLAY);
    Run([] { FrameBroadcast(STORE_MSG_SHOW_PROMOTION, nullptr, nullptr); });
    Run([] {
        uint32_t category = 1;
        FrameBroadcast(STORE_MSG_SET_CATEGORY, &category, nullptr);
    });
    EXPECT_EQ(State(), STORE_STATE_STORE_UPGRADE);
    Run([this] { FrameNotifyParent(FrameGetChild(Window(), STORE_CHILD_LOGO), 7, nullptr, nullptr); });
    EXPECT_EQ(State(), STORE_STATE_DISPLAY);
}

TEST_F(StoreWindowTest, TheUpgradesTabLeadsFromThePromotionToTheUpgrades) {
    ASSERT_NO_FATAL_FAILURE(Begin({}));
    Open(0, 1);
    ASSERT_TRUE(Passes([this] { return State() == STORE_STATE_PROMO; }));
    // Tab 0 shows category 1; the showcase and its category page are made on the way.
    Run([this] { CtlSendMsgNone(FrameGetChild(FrameGetChild(Window(), STORE_CHILD_CATEGORIES), 0), 84); });
    EXPECT_EQ(State(), STORE_STATE_STORE_UPGRADE);
    EXPECT_NE(FrameGetChild(Window(), STORE_CHILD_SHOWCASE), 0u);
}

TEST_F(StoreWindowTest, ErrorNoticesCloseOrRetry) {
    // An init refusal: retry asks again; dismissing closes the store; the end still goes out.
    ASSERT_NO_FATAL_FAILURE(Begin({"fault 4 error 5"}));
    Open(0, 0);
    ASSERT_TRUE(Passes([this] { return Window() && FrameGetChild(Window(), STORE_CHILD_INIT_ERROR); }));
    EXPECT_EQ(State(), STORE_STATE_GET_CATALOG);
    Answer(STORE_CHILD_INIT_ERROR, 8);
    ASSERT_TRUE(Passes([this] { return Count(AUTH_CLI_SHOP_INIT) == 2 && FrameGetChild(Window(), STORE_CHILD_INIT_ERROR); }));
    EXPECT_EQ(Count(AUTH_CLI_SHOP_CATALOG), 0u);
    Answer(STORE_CHILD_INIT_ERROR, 7);
    EXPECT_EQ(Window(), 0u);
    ASSERT_TRUE(Passes([this] { return Count(AUTH_CLI_SHOP_END) == 1; }));
}

TEST_F(StoreWindowTest, ACatalogueBeyondTheLimitsIsRefusedAndThePricesKept) {
    std::vector<std::string> items;
    for (uint32_t code = 1; code <= NET_SHOP_ITEMS + 1; ++code)
        items.push_back("item " + std::to_string(code) + " X");
    ASSERT_NO_FATAL_FAILURE(Begin(items));
    float kept[4];
    StorePriceGet(0, kept);  // whatever an earlier reply left
    CLogCapture log;
    Open(0, 0);
    ASSERT_TRUE(Passes([this] { return Window() && FrameGetChild(Window(), STORE_CHILD_CATALOG_ERROR); }));
    EXPECT_EQ(State(), STORE_STATE_GET_CATALOG);
    float prices[4];
    StorePriceGet(0, prices);
    EXPECT_EQ(memcmp(prices, kept, sizeof prices), 0);
    const Lines errors = log.Take(LOG_TYPE_ERROR);
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& line) { return line.find("catalogue refused") != std::string::npos; }),
              1)
        << testing::PrintToString(errors);
    // Retry asks for the catalogue again; dismissing closes.
    Answer(STORE_CHILD_CATALOG_ERROR, 8);
    ASSERT_TRUE(Passes([this] { return Count(AUTH_CLI_SHOP_CATALOG) == 2; }));
    ASSERT_TRUE(Passes([this] { return FrameGetChild(Window(), STORE_CHILD_CATALOG_ERROR) != 0; }));
    Answer(STORE_CHILD_CATALOG_ERROR, 7);
    EXPECT_EQ(Window(), 0u);
}

// Adds items through a details page under the store, as a shopper's clicks do.
void AddFromDetails(FrameId details, std::initializer_list<uint32_t> items) {
    for (uint32_t item : items) {
        FrameSendMsg(details, STORE_DETAILS_MSG_SET_ITEM, reinterpret_cast<void*>(uintptr_t{item}), nullptr);
        CtlSendMsgNone(FrameGetChild(details, STORE_DETAILS_CHILD_ADD), CTL_BTN_MSG_CLICK);
    }
}

TEST_F(StoreWindowTest, APurchaseFromTheDetailsThroughCheckoutToTheConfirmationAndOn) {
    ASSERT_NO_FATAL_FAILURE(Begin({}));
    Open(0, 0);
    ASSERT_TRUE(Passes([this] { return State() == STORE_STATE_DISPLAY; }));
    FrameId nav = 0, details = 0;
    Run([&] {
        nav = FrameGetChild(Window(), STORE_CHILD_NAV_BAR);
        FrameCreate(Window(), 0, 98, ::StoreTest::ListenerProc, nullptr, nullptr);
        details = FrameCreate(Window(), 0, 97, StoreDetailsProc, nullptr, nullptr);
        AddFromDetails(details, {16});
    });
    float target = 0;
    StoreCartPanelSlide(nav, &target);
    EXPECT_EQ(target, 1.0f);  // the list slides open
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(nav, STORE_NAV_CHILD_CHECKOUT)));
    EXPECT_EQ(Store()->m_state.GetNextState(), STORE_STATE_CHECKOUT);
    Run([&] {
        AddFromDetails(details, {7, 14, 16});
        CtlSendMsgNone(FrameGetChild(nav, STORE_NAV_CHILD_CHECKOUT), CTL_BTN_MSG_CLICK);
    });
    ASSERT_EQ(State(), STORE_STATE_CHECKOUT);
    const FrameId page = FrameGetChild(Window(), STORE_CHILD_CHECKOUT);
    const FrameId list = FrameGetChild(page, STORE_CHECKOUT_CHILD_LIST);
    StoreCheckoutRecord record{};
    Run([&] { FrameSendMsg(page, STORE_CHECKOUT_MSG_GET, nullptr, &record); });
    EXPECT_EQ(record.count, 3u);
    EXPECT_EQ((std::vector<uint32_t>(record.itemCodes, record.itemCodes + 4)), (std::vector<uint32_t>{23, 2, 13, 0}));
    EXPECT_EQ((std::vector<uint32_t>(record.quantities, record.quantities + 4)), (std::vector<uint32_t>{2, 1, 1, 0}));

    Run([&] { CtlSendMsgNone(FrameGetChild(Window(), STORE_CHILD_CHECKOUT_NEXT), CTL_BTN_MSG_CLICK); });
    EXPECT_FALSE(FrameIsEnabled(list));  // until the reply
    ASSERT_TRUE(Passes([this] { return State() == STORE_STATE_CONFIRMATION; }));
    EXPECT_EQ(Count(AUTH_CLI_SHOP_CHECKOUT), 1u);
    EXPECT_TRUE(FrameIsEnabled(list));
    EXPECT_TRUE(Checkout::CheckoutIsAccepted(page));
    const FrameId confirm = FrameGetChild(Window(), STORE_CHILD_CONFIRM);
    TArray<char16_t> coded;
    Run([&] { FrameSendMsg(FrameGetChild(confirm, STORE_CONFIRM_CHILD_ORDER), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded); });
    EXPECT_EQ(UiTestCoded(coded.Ptr()), "[34894|0]");  // today's reply carries no order number

    // Shop on: one removal per line and the end mark, back to the display.
    m_rows.heard.clear();
    Run([&] { CtlSendMsgNone(FrameGetChild(confirm, STORE_CONFIRM_CHILD_SHOP_ON), CTL_BTN_MSG_CLICK); });
    EXPECT_EQ(m_rows.heard, (Lines{"remove 16", "remove 7", "remove 14", "remove 4294967295"}));
    EXPECT_EQ(State(), STORE_STATE_DISPLAY);
    // No warning box long after a checkout that was answered.
    Run([&] { Tick(601 * 1000); });
    EXPECT_EQ(FrameGetChild(Window(), STORE_CHILD_CHECKOUT_BOX), 0u);
}

// A checkout the server refuses: the store's notice always, the page's own for errors other
// than a transaction in progress; the page takes its list back.
TEST_F(StoreWindowTest, ATransactionInProgressShowsOnlyTheStoresNotice) {
    Refused(34);
}

TEST_F(StoreWindowTest, OtherRefusalsAddThePagesOwnNotice) {
    Refused(5);
}

TEST_F(StoreWindowTest, ScenesByStateAndShownItem) {
    struct Case {
        int32_t state;
        uint32_t item;
        StoreScene scene;
    };
    const Case cases[] = {
        {STORE_STATE_STORE_CAMPAIGN, 15, {3, 113, 63, 106, 0x6838B489}},
        {STORE_STATE_STORE_CAMPAIGN, 31, {0, 4, 16, 97, 0xA916DEDA}},
        {STORE_STATE_STORE_UPGRADE, 28, {1, 95, 66, 22, 0x41BDBC26}},
        {STORE_STATE_PROMO, 17, {2, 60, 25, 39, 0xF1145736}},
        {STORE_STATE_STORE_CAMPAIGN, 18, {1, 95, 66, 22, 0}},
        {STORE_STATE_STORE_UPGRADE, STORE_ITEM_NONE, {4, 37, 75, 43, 0}},
        {STORE_STATE_DISPLAY, 15, {0, 77, 37, 26, 0}},
        {STORE_STATE_CONFIRMATION, 30, {4, 95, 66, 22, 0}},
    };
    for (const Case& c : cases) {
        const StoreScene s = StoreSceneFor(c.state, c.item);
        EXPECT_EQ((std::array<uint32_t, 5>{s.model, s.blue, s.green, s.red, s.music}),
                  (std::array<uint32_t, 5>{c.scene.model, c.scene.blue, c.scene.green, c.scene.red, c.scene.music}))
            << c.state << " " << c.item;
    }
}

// The background picture fills the frame in the states that draw it; in the shopping
// states its top edge stands 105 units below the frame's top (y runs up), leaving the
// backdrop above it.
TEST(StoreBackgroundTest, TheShoppingStatesLeaveTheTop105UnitsToTheBackdrop) {
    struct Case {
        int32_t state;
        FrameRect inner;
        bool drawn;
        FrameRect rect;
    };
    const Case cases[] = {
        {STORE_STATE_CHECKOUT, {0, 0, 960, 720}, true, {0, 0, 960, 720}},
        {STORE_STATE_PHONE_PAYMENT, {0, 0, 960, 720}, true, {0, 0, 960, 720}},
        {STORE_STATE_PROMO, {0, 0, 960, 720}, false, {}},
        {STORE_STATE_DISPLAY, {0, 0, 960, 720}, false, {}},
        {STORE_STATE_STORE_CAMPAIGN, {0, 0, 960, 720}, true, {0, 0, 960, 615}},
        {STORE_STATE_STORE_UPGRADE, {10, 20, 330, 260}, true, {10, 20, 330, 155}},
        {STORE_STATE_STORE_UPGRADE, {0, 0, 960, 105}, false, {}},
    };
    for (const Case& c : cases) {
        FrameRect rect{};
        ASSERT_EQ(StoreBackgroundRect(c.state, c.inner, &rect), c.drawn) << c.state;
        if (c.drawn) {
            EXPECT_EQ((std::array<float, 4>{rect.x0, rect.y0, rect.x1, rect.y1}),
                      (std::array<float, 4>{c.rect.x0, c.rect.y0, c.rect.x1, c.rect.y1}))
                << c.state;
        }
    }
}

}  // namespace

}  // namespace StoreTest_cpp
