// Trading with another player: the trade cart's slots, the trade window's steps against the
// test game server playing the partner (the requests read back at its end), and the game
// view's trade and merchant windows.
#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "GmItemTest.h"
#include "Item/Cli/ItCliItem.h"
#include "Mission/Trade/TrdCliApi.h"
#include "Support/Fatal.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmGold.h"
#include "Ui/Game/GmItemHelpers.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/GmViewOps.h"
#include "Ui/Game/GmStartMenuBase.h"
#include "Ui/Game/GmViewParty.h"
#include "Ui/Game/Party/PtFrame.h"
#include "Ui/Services/UiFrameQueue.h"
#include "Ui/Services/UiSvcOps.h"
#include "Ui/UiOps.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmViewTrade.h"
#include "Ui/Game/Trade/GmTrade.h"
#include "Ui/Game/Trade/GmTradeCart.h"

namespace GmTradeTest_cpp {

namespace {

using Words = std::vector<uint32_t>;
using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kPartner = 42, kPartnerAgent = 41, kGmTradeOther = 46, kOtherAgent = 45;
// Own single items in the basic bags: 51 slots 0, 1, 3 and 52 slots 0..3.
constexpr uint32_t kSingles[] = {10, 11, 12, 13, 14, 15, 16};
// The partner's items: a plain one, one the accept warning names, a stack of 3.
constexpr uint32_t kPartnerPlain = 300, kPartnerFlagged = 301, kPartnerStack = 302;
constexpr int32_t kTradeChild = GM_VIEW_CHILD_DIALOG_FIRST + static_cast<int32_t>(DLG_TRADE);

// A player's character agent in the test server's syntax.
std::string Character(uint32_t agent, uint32_t classId) {
    return "msg 32 " + std::to_string(agent) + " " + std::to_string(classId) +
           " 1 1 100.0 100.0 0 1.0 0.0 0 200.0 0.5 20.0 0 10.0 0 0 100000 0 0.0 0.0 0.0 0.0 0 0 0.0 0.0 0";
}

class GmTradeTest : public GmItemTest {
protected:
    GmViewOps m_ops{};

    void SetUp() override {
        GmItemTest::SetUp();
        // The partners' characters and their players as their agent views tell them.
        m_ops = *GmViewGetOps();
        m_ops.charPlayer = [](uint32_t agent) {
            return agent == kPartnerAgent ? kPartner : agent == kOtherAgent ? kGmTradeOther : 0u;
        };
        m_ops.agentValid = [](uint32_t agent) { return agent == kPartnerAgent || agent == kOtherAgent; };
        GmViewSetOps(&m_ops);
        std::string seed = Character(kPartnerAgent, 0x3000002a) + ";" + Character(kOtherAgent, 0x3000002e) +
                           ";words 88 42 41 0 0 0 0 0x00610054 0x006D;words 88 46 45 0 0 0 0 0x006F0042";
        const uint32_t places[][2] = {{51, 0}, {51, 1}, {51, 3}, {52, 0}, {52, 1}, {52, 2}, {52, 3}};
        // Appended piece by piece: gcc 12 at -O3 takes a join of temporaries
        // for an overlapping copy (-Wrestrict, a false positive).
        for (uint32_t i = 0; i < std::size(kSingles); ++i) {
            seed += ';';
            seed += Item(kSingles[i], 2, 1);
            seed += ";words 317 7 ";
            seed += std::to_string(kSingles[i]);
            seed += ' ';
            seed += std::to_string(places[i][0]);
            seed += ' ';
            seed += std::to_string(places[i][1]);
        }
        seed += ";" + Item(kPartnerPlain, 2, 1) + ";" + Item(kPartnerFlagged, 2, 1, 0x40000000) + ";" +
                Item(kPartnerStack, 2, 3, 0x80000) + ";words 319 7 1000";
        Serve(seed);
        Sent();
        ViewCalls();
    }
    void TearDown() override {
        TrdCliReset();
        TrdCliSetPartnerName(nullptr);
        GmItemTest::TearDown();
    }

    // The partner (or the player, answered 0) opened the trade.
    void Open(bool partnerAsked = false) {
        Serve(partnerAsked ? "words 0 42" : "words 5 42");
        if (const FrameId modify = Child(GMTRADE_CHILD_MODIFY))
            ProbeButtonTexts(modify);
    }
    FrameId Trade() const { return ViewChild(kTradeChild); }
    FrameId Child(int32_t code) const { return Trade() ? FrameGetChild(Trade(), code) : 0; }
    FrameId Slot(int32_t cart, uint32_t index) const {
        const FrameId list = FrameGetChild(Child(cart), GMTRADECART_CHILD_SLOTS);
        return list ? CtlFrameListGetItemFrameId(list, static_cast<int32_t>(index)) : 0;
    }
    Entries Cart(int32_t cart) const {
        Entries entries;
        for (uint32_t i = 0; i < GMTRADECART_SLOTS; ++i) {
            uintptr_t item = 0, count = 0;
            FrameSendMsg(Slot(cart, i), GM_CTL_ITEM_MSG_GET_ITEM_ID, nullptr, &item);
            FrameSendMsg(Slot(cart, i), GM_CTL_ITEM_MSG_GET_STACK_COUNT, nullptr, &count);
            if (item)
                entries.emplace_back(static_cast<uint32_t>(item), static_cast<uint32_t>(count));
        }
        return entries;
    }
    // An inventory item dropped on a slot of a cart; whether the slot took it.
    bool Drop(uint32_t item, int32_t cart = GMTRADE_CHILD_CART_PLAYER, uint32_t slot = 0,
              uint32_t type = GM_DRAG_TYPE_INVENTORY_ITEM) {
        uint32_t accepted = 0;
        FrameDropMsg drop{0, 0, type, &item, &accepted, 0, 0};
        FrMsgSend(FrameFromId(Slot(cart, slot)), FRAME_MSG_DROP, &drop, nullptr);
        return accepted == GM_DROP_RESULT_ACCEPTED;
    }
    void DoubleClick(uint32_t slot) {
        FrameMouseMsg mouse{0, 1, 10, 10, 1, 1, 0};
        FrMsgSend(FrameFromId(Slot(GMTRADE_CHILD_CART_PLAYER, slot)), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    }
    void Click(int32_t code) { FrameNotifyParent(Child(code), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr); }
    bool Enabled(int32_t code) const { return Child(code) && FrameIsEnabled(Child(code)); }
    std::string Text(int32_t code) const {
        TArray<char16_t> coded;
        FrameSendMsg(Child(code), CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
    }
    // The last text "BtnModify" was given since the window opened.
    static std::string ModifyText() { return ButtonTexts().empty() ? "" : ButtonTexts().back(); }
    // The trade client's answer to the pending request (0 done, 1 refused).
    void Answer(uint32_t code = 0) { Serve("words 1 " + std::to_string(code)); }
    // The player puts a single in and the server takes it.
    void Offer(uint32_t item) {
        ASSERT_TRUE(Drop(item, GMTRADE_CHILD_CART_PLAYER, static_cast<uint32_t>(Cart(GMTRADE_CHILD_CART_PLAYER).size())));
        Answer();
    }
    void SetOfferedGold(uint32_t gold) {
        FrameSendMsg(Child(GMTRADE_CHILD_GOLD_PLAYER), GMGOLDEDIT_MSG_SET_VALUE, reinterpret_cast<void*>(uintptr_t{gold}),
                     nullptr);
    }
    void GoldEntered(uint32_t gold) {
        FrameNotifyParent(Child(GMTRADE_CHILD_GOLD_PLAYER), GMGOLDEDIT_NOTIFY_VALUE,
                          reinterpret_cast<void*>(uintptr_t{gold}), nullptr);
    }
    // The partner's offer arrives: its items (id, quantity) and the submitted flags.
    void PartnerOffers(const Entries& items) {
        std::string steps;
        for (const auto& [item, quantity] : items)
            steps += "words 4 " + std::to_string(item) + " " + std::to_string(quantity) + ";";
        // The server sends the player's own flags with it.
        Serve(steps + "words 3 " + std::to_string(TrdCliGetFlags()));
    }
};

// ---- The cart -----------------------------------------------------------------------------

TEST_F(GmTradeTest, AStackAsksItsCountASingleGoesInAtOnceAndTheEighthIsRefused) {
    Open();
    ASSERT_NE(Trade(), 0u);
    const FrameId cart = Child(GMTRADE_CHILD_CART_PLAYER);
    // The stack of 5 asks how many; nothing goes out until the count comes back.
    EXPECT_TRUE(Drop(kStack));
    const FrameId split = FrameGetChild(cart, GMTRADECART_CHILD_SPLIT);
    ASSERT_NE(split, 0u);
    EXPECT_TRUE(Sent().empty());
    GmItemSplitResult chosen{kStack, 2};
    FrameNotifyParent(split, GM_ITEM_SPLIT_NOTIFY_OK, &chosen, nullptr);
    EXPECT_EQ(Sent(), (std::vector<Words>{{2, kStack, 2}}));
    EXPECT_EQ(Cart(GMTRADE_CHILD_CART_PLAYER), (Entries{{kStack, 2}}));
    Answer();
    for (uint32_t i = 0; i < 6; ++i)
        Offer(kSingles[i]);
    EXPECT_EQ(Cart(GMTRADE_CHILD_CART_PLAYER).size(), GMTRADECART_SLOTS);
    Sent();
    // The cart is full: the eighth item is refused, and nothing is sent.
    EXPECT_FALSE(Drop(kSingles[6], GMTRADE_CHILD_CART_PLAYER, 6));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Cart(GMTRADE_CHILD_CART_PLAYER).size(), GMTRADECART_SLOTS);
}

TEST_F(GmTradeTest, DropsTheCartRefuses) {
    Open();
    Offer(kSingles[0]);
    Sent();
    struct Case {
        const char* what;
        uint32_t item;
        int32_t cart;
        uint32_t type;
    };
    const Case cases[] = {
        {"already offered", kSingles[0], GMTRADE_CHILD_CART_PLAYER, GM_DRAG_TYPE_INVENTORY_ITEM},
        {"on the partner's cart", kSingles[1], GMTRADE_CHILD_CART_PARTNER, GM_DRAG_TYPE_INVENTORY_ITEM},
        {"worn, outside the basic bags", kWorn, GMTRADE_CHILD_CART_PLAYER, GM_DRAG_TYPE_INVENTORY_ITEM},
        {"a placed bag", kFullBagItem, GMTRADE_CHILD_CART_PLAYER, GM_DRAG_TYPE_INVENTORY_BAG_ITEM},
        {"not an item drag", kSingles[1], GMTRADE_CHILD_CART_PLAYER, GM_DRAG_TYPE_TRADE_ITEM},
        {"unknown to the client", 999, GMTRADE_CHILD_CART_PLAYER, GM_DRAG_TYPE_INVENTORY_ITEM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Drop(c.item, c.cart, 1, c.type));
        EXPECT_TRUE(Sent().empty());
    }
    EXPECT_EQ(Cart(GMTRADE_CHILD_CART_PLAYER), (Entries{{kSingles[0], 1}}));
    EXPECT_TRUE(Cart(GMTRADE_CHILD_CART_PARTNER).empty());
}

TEST_F(GmTradeTest, EntriesLeaveByDoubleClickByADragOutAndWithTheirBagAndTheRestMovesUp) {
    Open();
    for (uint32_t i = 0; i < 4; ++i)
        Offer(kSingles[i]);
    Sent();
    // The second of four is double-clicked: the rest moves up, the removal goes out.
    DoubleClick(1);
    EXPECT_EQ(Cart(GMTRADE_CHILD_CART_PLAYER), (Entries{{kSingles[0], 1}, {kSingles[2], 1}, {kSingles[3], 1}}));
    EXPECT_EQ(Sent(), (std::vector<Words>{{5, kSingles[1], 1}}));
    Answer();
    // The first is dragged onto the inventory, which takes it (result 5).
    FrameDragMsg end{0, 0, GM_DRAG_TYPE_TRADE_ITEM, nullptr, GM_DROP_RESULT_ITEM_TAKEN, 0, 0};
    FrMsgSend(FrameFromId(Slot(GMTRADE_CHILD_CART_PLAYER, 0)), FRAME_MSG_DRAG_END, &end, nullptr);
    EXPECT_EQ(Cart(GMTRADE_CHILD_CART_PLAYER), (Entries{{kSingles[2], 1}, {kSingles[3], 1}}));
    EXPECT_EQ(Sent(), (std::vector<Words>{{5, kSingles[0], 1}}));
    Answer();
    // The server takes the next one out of its bag: it leaves the cart too.
    Serve("words 332 7 " + std::to_string(kSingles[2]));
    EXPECT_EQ(Cart(GMTRADE_CHILD_CART_PLAYER), (Entries{{kSingles[3], 1}}));
    EXPECT_EQ(Sent(), (std::vector<Words>{{5, kSingles[2], 1}}));
    // The text under the slots names what is left.
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(FrameGetChild(Child(GMTRADE_CHILD_CART_PLAYER), GMTRADECART_CHILD_TEXT), &coded);
    EXPECT_NE(UiTestCoded(coded.Ptr()).find("[75295|"), std::string::npos) << UiTestCoded(coded.Ptr());
}

// ---- The window's steps -------------------------------------------------------------------

TEST_F(GmTradeTest, ClosingSendsOneCancelAndTheWindowGoesWhenTheServerConfirms) {
    Open();
    ASSERT_NE(Trade(), 0u);
    ViewCalls();
    FrameClose(Trade());
    FrameClose(Trade());
    EXPECT_EQ(Sent(), (std::vector<Words>{{1}}));
    ASSERT_NE(Trade(), 0u);
    EXPECT_FALSE(Enabled(GMTRADE_CHILD_CANCEL));
    Answer();
    EXPECT_EQ(Trade(), 0u);
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"chat line 10 [1113]", "sound 0x20efb 0x0"}));
    // A window whose trade the client no longer holds has nothing to wait for.
    Open();
    TrdCliReset();
    FrameClose(Trade());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Trade(), 0u);
}

TEST_F(GmTradeTest, TakingOutOfASubmittedOfferWithdrawsFirstThenRemovesEachInTurn) {
    Open();
    Offer(kSingles[0]);
    Offer(kSingles[1]);
    Offer(kSingles[2]);
    SetOfferedGold(100);
    Sent();
    Click(GMTRADE_CHILD_MODIFY);
    EXPECT_EQ(Sent(), (std::vector<Words>{{3, 100}}));
    Answer();
    EXPECT_EQ(ModifyText(), "[1102]");
    EXPECT_FALSE(Enabled(GMTRADE_CHILD_GOLD_PLAYER));
    // The locked cart keeps its entries from the player.
    DoubleClick(0);
    EXPECT_TRUE(Sent().empty());
    // Two offered items leave their bags while the offer stands.
    Serve("words 332 7 " + std::to_string(kSingles[0]) + ";words 332 7 " + std::to_string(kSingles[1]));
    EXPECT_EQ(Cart(GMTRADE_CHILD_CART_PLAYER), (Entries{{kSingles[2], 1}}));
    EXPECT_EQ(Sent(), (std::vector<Words>{{6}}));
    Answer();
    EXPECT_EQ(Sent(), (std::vector<Words>{{5, kSingles[0], 1}}));
    EXPECT_FALSE(Enabled(GMTRADE_CHILD_MODIFY));
    Answer();
    EXPECT_EQ(Sent(), (std::vector<Words>{{5, kSingles[1], 1}}));
    Answer();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(ModifyText(), "[1107]");
    EXPECT_TRUE(Enabled(GMTRADE_CHILD_MODIFY));
    EXPECT_TRUE(Enabled(GMTRADE_CHILD_GOLD_PLAYER));
    EXPECT_EQ(TrdCliGetOwnOffer().count, 1u);
}

TEST_F(GmTradeTest, LoweringTheOfferedGoldWithdrawsTheOffer) {
    Open();
    SetOfferedGold(100);
    Click(GMTRADE_CHILD_MODIFY);
    Answer();
    Sent();
    for (uint32_t notLower : {100u, 150u})
        GoldEntered(notLower);
    EXPECT_TRUE(Sent().empty());
    GoldEntered(40);
    EXPECT_EQ(Sent(), (std::vector<Words>{{6}}));
    Answer();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(ModifyText(), "[1107]");
}

TEST_F(GmTradeTest, APartnerWithdrawingWhileAcceptedPutsThePlayerBackToOfferedAndWarns) {
    Open();
    Offer(kSingles[0]);
    Click(GMTRADE_CHILD_MODIFY);
    Answer();
    EXPECT_FALSE(Enabled(GMTRADE_CHILD_ACCEPT));  // nothing of the partner's to accept yet
    PartnerOffers({{kPartnerPlain, 1}});
    EXPECT_TRUE(Enabled(GMTRADE_CHILD_ACCEPT));
    EXPECT_EQ(Cart(GMTRADE_CHILD_CART_PARTNER), (Entries{{kPartnerPlain, 1}}));
    EXPECT_FALSE(FrameIsShown(Child(GMTRADE_CHILD_WARN_MODIFIED)));
    Sent();
    Click(GMTRADE_CHILD_ACCEPT);
    EXPECT_EQ(Sent(), (std::vector<Words>{{7}}));
    Answer();
    EXPECT_FALSE(Enabled(GMTRADE_CHILD_ACCEPT));
    // The partner takes the offer back: the player is back at offered, nothing to accept.
    Serve("words 7");
    EXPECT_TRUE(Cart(GMTRADE_CHILD_CART_PARTNER).empty());
    EXPECT_FALSE(FrameIsShown(Child(GMTRADE_CHILD_CART_PARTNER)));
    EXPECT_FALSE(Enabled(GMTRADE_CHILD_ACCEPT));
    Serve("msg 2 0 1");
    EXPECT_EQ(Text(GMTRADE_CHILD_PARTNER_MODIFYING), "[1105|Tam|1]");
    // The partner's next offer shows with the warning over its cart; modify still withdraws.
    PartnerOffers({{kPartnerStack, 3}});
    EXPECT_TRUE(FrameIsShown(Child(GMTRADE_CHILD_WARN_MODIFIED)));
    EXPECT_TRUE(Enabled(GMTRADE_CHILD_ACCEPT));
    Sent();
    Click(GMTRADE_CHILD_MODIFY);
    EXPECT_EQ(Sent(), (std::vector<Words>{{6}}));
}

TEST_F(GmTradeTest, AcceptingFlaggedItemsAsksFirst) {
    Open();
    Click(GMTRADE_CHILD_MODIFY);
    Answer();
    PartnerOffers({{kPartnerPlain, 1}, {kPartnerFlagged, 1}});
    Sent();
    Click(GMTRADE_CHILD_ACCEPT);
    EXPECT_TRUE(Sent().empty());
    const FrameId box = Child(GMTRADE_CHILD_CONFIRM);
    ASSERT_NE(box, 0u);
    FrameNotifyParent(box, DLG_MSG_NOTIFY_YES, nullptr, nullptr);
    EXPECT_EQ(Sent(), (std::vector<Words>{{7}}));
}

TEST_F(GmTradeTest, ACompletedTradeWritesALineForEachSideThatGaveSomething) {
    struct Case {
        const char* what;
        Entries partnerItems;
        bool playerGives;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"both sides", {{kPartnerStack, 3}}, true, {"[1100|Tam|", "[1101|Tam|"}},
        {"the partner only", {{kPartnerPlain, 1}}, false, {"[1100|Tam|"}},
        {"nothing", {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        ASSERT_NE(Trade(), 0u);
        if (c.playerGives)
            Offer(kSingles[0]);
        SetOfferedGold(c.playerGives ? 20 : 0);
        Click(GMTRADE_CHILD_MODIFY);
        Answer();
        PartnerOffers(c.partnerItems);
        ViewCalls();
        Serve("words 9");
        EXPECT_EQ(Trade(), 0u);
        const std::vector<std::string> calls = ViewCalls();
        ASSERT_EQ(calls.size(), c.lines.size() + 1);
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(calls[i].rfind("chat line 10 " + c.lines[i], 0), 0u) << calls[i];
        EXPECT_EQ(calls.back(), "sound 0x20efd 0x0");
        Sent();
    }
}

TEST_F(GmTradeTest, ARefusedAddTakesTheEntryBackAndAStaleWindowTakesTheClientsState) {
    Open();
    ASSERT_TRUE(Drop(kSingles[0]));
    Answer(1);
    EXPECT_TRUE(Cart(GMTRADE_CHILD_CART_PLAYER).empty());
    EXPECT_TRUE(Enabled(GMTRADE_CHILD_MODIFY));
    // The server marks the offer submitted behind the window's back: the submit the window
    // still allows is refused by the client, and the window takes the client's state.
    Serve("words 3 3");
    Sent();
    Click(GMTRADE_CHILD_MODIFY);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(ModifyText(), "[1102]");
    Click(GMTRADE_CHILD_MODIFY);
    EXPECT_EQ(Sent(), (std::vector<Words>{{6}}));
    Answer();
    // The server locks the trade; a click on modify then changes nothing and stops nothing.
    Serve("words 1 3");
    Sent();
    Click(GMTRADE_CHILD_MODIFY);
    EXPECT_TRUE(Sent().empty());
    ASSERT_NE(Trade(), 0u);
}

// The partner asks; the player views, offers, changes the offer, submits, accepts; the
// server completes the trade. Every request the window makes reaches the server in turn.
TEST_F(GmTradeTest, AWholeTradeFromTheInvitationToTheCompletion) {
    Open(true);
    FrameSendMsg(Trade(), GMTRADE_MSG_VIEW, nullptr, nullptr);
    ProbeButtonTexts(Child(GMTRADE_CHILD_MODIFY));
    Offer(kSingles[0]);
    Offer(kSingles[1]);
    DoubleClick(0);
    Answer();
    SetOfferedGold(30);
    Click(GMTRADE_CHILD_MODIFY);
    Answer();
    PartnerOffers({{kPartnerStack, 3}});
    Click(GMTRADE_CHILD_ACCEPT);
    Answer();
    EXPECT_EQ(Sent(), (std::vector<Words>{{0, kPartner},
                                          {2, kSingles[0], 1},
                                          {2, kSingles[1], 1},
                                          {5, kSingles[0], 1},
                                          {3, 30},
                                          {7}}));
    ViewCalls();
    Serve("words 9");
    EXPECT_EQ(Trade(), 0u);
    const std::vector<std::string> calls = ViewCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[0].find("[1100|Tam|"), std::string::npos) << calls[0];
    EXPECT_NE(calls[1].find("[1101|Tam|"), std::string::npos) << calls[1];
    EXPECT_FALSE(TrdCliIsPartner(u"Tam"));
}

// ---- The game view ------------------------------------------------------------------------

TEST_F(GmTradeTest, AnInvitationShowsThePromptAndViewingItOpensTheTrade) {
    ViewCalls();
    Open(true);
    EXPECT_EQ(Sent(), (std::vector<Words>{{0, kPartner}}));
    ASSERT_NE(Trade(), 0u);
    EXPECT_EQ(ViewCalls(), (std::vector<std::string>{"sound 0x20ef3 0x0"}));
    EXPECT_NE(Child(GMTRADE_CHILD_PROMPT), 0u);
    EXPECT_EQ(Child(GMTRADE_CHILD_CART_PLAYER), 0u);
    EXPECT_EQ(DialogGetFrame(View(), DLG_INVENTORY), 0u);
    uintptr_t trading = 1;
    FrameSendMsg(Trade(), GMTRADE_MSG_IS_TRADING, nullptr, &trading);
    EXPECT_EQ(trading, 0u);
    // A second opening while the window stands is the server's fault: ignored; so is a lock
    // before the trade was viewed.
    const FrameId trade = Trade();
    Serve("words 5 46;words 1 3;msg 2 0 1");
    EXPECT_EQ(Trade(), trade);
    EXPECT_NE(Child(GMTRADE_CHILD_VIEW), 0u);
    FrameSendMsg(Trade(), GMTRADE_MSG_VIEW, nullptr, nullptr);
    EXPECT_EQ(Child(GMTRADE_CHILD_PROMPT), 0u);
    EXPECT_NE(Child(GMTRADE_CHILD_CART_PLAYER), 0u);
    EXPECT_NE(DialogGetFrame(View(), DLG_INVENTORY), 0u);
    EXPECT_TRUE(TrdCliIsPartner(u"Tam"));
}

TEST_F(GmTradeTest, ARequestForTheSamePartnerRaisesTheWindowAndAnotherCancelsFirst) {
    // No window: the request goes to the character client; a target that is gone asks nothing.
    FrameBroadcast(UI_MSG_TRADE_REQUEST, reinterpret_cast<void*>(uintptr_t{kPartnerAgent}), nullptr);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{73}));
    FrameBroadcast(UI_MSG_TRADE_REQUEST, reinterpret_cast<void*>(uintptr_t{99}), nullptr);
    EXPECT_TRUE(Sent().empty());
    Open();
    const FrameId trade = Trade();
    FrameBroadcast(UI_MSG_TRADE_REQUEST, reinterpret_cast<void*>(uintptr_t{kPartnerAgent}), nullptr);
    EXPECT_EQ(Trade(), trade);
    EXPECT_TRUE(Sent().empty());
    FrameBroadcast(UI_MSG_TRADE_REQUEST, reinterpret_cast<void*>(uintptr_t{kOtherAgent}), nullptr);
    EXPECT_EQ(Trade(), 0u);
    EXPECT_EQ(SentIds(), (std::vector<uint32_t>{1, 73}));
}

TEST_F(GmTradeTest, TheItemBoxesAnswersBecomeTheirRequests) {
    struct Case {
        const char* what;
        int32_t child;
        uint32_t notifyId;
        GmItemSplitResult chosen;  // the split dialogs' answer
        uint32_t gold;             // the gold dialog's
        std::vector<uint32_t> sent;
    };
    const Case cases[] = {
        {"drop confirmed", 101, DLG_MSG_NOTIFY_YES, {}, 0, {44}},
        {"drop declined", 101, DLG_MSG_NOTIFY_NO, {}, 0, {}},
        {"expert salvage confirmed", 109, DLG_MSG_NOTIFY_YES, {}, 0, {122}},
        {"salvage confirmed", 110, DLG_MSG_NOTIFY_YES, {}, 0, {121}},
        {"salvage declined", 110, DLG_MSG_NOTIFY_NO, {}, 0, {120}},
        {"gold dropped", 116, GMGOLDSPLIT_NOTIFY_OK, {}, 25, {47}},
        {"part of a stack dropped", 117, GM_ITEM_SPLIT_NOTIFY_OK, {kStack, 2}, 0, {44}},
        {"part of a stack moved", 118, GM_ITEM_SPLIT_NOTIFY_OK, {kStack, 2}, 0, {117}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GmItemSplitParam ask{kStack, TextEncodeId(807), TextEncodeId(806)};
        const bool split = c.child == 118;
        const FrameId box = FrameCreate(View(), 0, c.child, split ? GmItemSplitProc : FrameDefProc,
                                        split ? const_cast<GmItemSplitParam*>(&ask) : nullptr, nullptr);
        FrameSetUserData(box, kSingles[0]);
        const GmItemSplitTarget target{1, 3};
        FrameSendMsg(box, GMITEMSPLIT_MSG_SET_TARGET, const_cast<GmItemSplitTarget*>(&target), nullptr);
        GmItemSplitResult chosen = c.chosen;
        void* data = c.gold ? reinterpret_cast<void*>(uintptr_t{c.gold}) : c.chosen.itemId ? &chosen : nullptr;
        FrameNotifyParent(box, c.notifyId, data, nullptr);
        EXPECT_EQ(SentIds(), c.sent);
        if (FrameIsValid(box))
            FrameDestroy(box);
    }
}

// A merchant window that keeps the records it is given.
std::vector<uint32_t> s_merchantRecords;
uintptr_t MerchantProbe(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == GM_VIEW_MERCHANT_MSG_RECORD && data)
        s_merchantRecords.push_back(static_cast<const CharUiServiceHead*>(data)->service);
    return FrameCallBaseProc(hdr, data, result);
}

TEST_F(GmTradeTest, TheMerchantWindowGrowsFromSmallToBigButNeverBack) {
    s_merchantRecords.clear();
    const uint32_t kinds[] = {1, 8, 1};
    const uint32_t big[] = {0, 1, 1};
    FrameId vendor = 0;
    for (uint32_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE(i);
        CharUiServiceWords record{{kinds[i], kPartnerAgent, 0, i == 0}, {}};
        GmViewMerchantShow(View(), record.head);
        const FrameId now = DialogGetFrame(View(), DLG_VENDOR);
        ASSERT_NE(now, 0u);
        if (!vendor) {
            vendor = now;
            FrameAddClass(vendor, MerchantProbe, 0);
        }
        EXPECT_EQ(now, vendor);
        EXPECT_EQ(FrameGetUserData(now), big[i]);
    }
    EXPECT_EQ(s_merchantRecords, (std::vector<uint32_t>{8, 1}));
    // The NPC merchant kind has its own window.
    // (a record as the character module makes it: the head and its words)
    const CharUiServiceWords npc{{GM_VIEW_MERCHANT_KIND_NPC, kPartnerAgent, 0, 0}, {}};
    GmViewMerchantShow(View(), npc.head);
    EXPECT_NE(DialogGetFrame(View(), DLG_NPC_MERCHANT), 0u);
}

// ---- The party frames and the notification texts ----------------------------------------

class GmViewWindowsTest : public GmUiTest {
protected:
    static constexpr uint32_t kPrefShowParty = 36;
    bool PartyChoice() const { return UiGetOps()->prefFlag(kPrefShowParty) != 0; }
    FrameId Frame(int32_t code) { return FrameCreate(View(), 0, code, FrameDefProc, nullptr, nullptr); }
    static void Close(FrameId frame) { FrameNotifyParent(frame, PT_FRAME_NOTIFY_CLOSE, nullptr, nullptr); }
};

TEST_F(GmViewWindowsTest, ObservingTheLastPartyFrameClosedWhileThePartyWindowIsHiddenForgetsToShowIt) {
    SetMap(11, 2);
    EnterGame(11, MISSION_MAP_GAME, 1);
    UiGetOps()->prefSetFlag(kPrefShowParty, 1);
    const FrameId party = Frame(CONTROL_PARTY_MAIN);
    const FrameId first = Frame(CONTROL_PARTY_SPAWNED), second = Frame(CONTROL_PARTY_SPAWNED);
    Close(first);
    EXPECT_FALSE(FrameIsValid(first) && !FrameIsDestroying(first));
    Close(party);  // the window hides; a spawned frame is still open
    EXPECT_FALSE(FrameIsShown(party));
    EXPECT_TRUE(PartyChoice());
    Close(second);
    EXPECT_FALSE(PartyChoice());
    // The start menu's party item shows the window again and keeps the choice.
    EXPECT_TRUE(GmViewStartMenuActivate(View(), START_MENU_ITEM_PARTY));
    EXPECT_TRUE(FrameIsShown(party));
    EXPECT_TRUE(PartyChoice());
}

uint32_t s_quits;

TEST_F(GmViewWindowsTest, OnlyTheNotificationQueueItselfAsksToQuit) {
    SetMap(11, 2);
    EnterGame(11, MISSION_MAP_GAME);
    UiSvcOps svc = *UiSvcGetOps();
    svc.requestQuit = [] { ++s_quits; };
    UiSvcSetOps(&svc);
    s_quits = 0;
    const FrameId queue = ViewChild(GM_VIEW_CHILD_NOTIFY_TEXT);
    ASSERT_NE(queue, 0u);
    UiPlacementItemMsg entry{0, 5, FrameDefProc, nullptr};
    const auto text = static_cast<FrameId>(FrameSendMsg(queue, UI_QUEUE_MSG_ENQUEUE, &entry, nullptr));
    ASSERT_NE(text, 0u);
    // A text asks its queue whether others wait (the same number as the confirmation).
    bool waits = true;
    FrameNotifyParent(text, UI_QUEUE_NOTIFY_SIBLING_WAITS, nullptr, &waits);
    EXPECT_FALSE(waits);
    EXPECT_EQ(s_quits, 0u);
    FrameNotifyParent(queue, UI_QUEUE_NOTIFY_SIBLING_WAITS, nullptr, nullptr);
    EXPECT_EQ(s_quits, 1u);
    UiSvcSetOps(nullptr);
}

}  // namespace

}  // namespace GmTradeTest_cpp
