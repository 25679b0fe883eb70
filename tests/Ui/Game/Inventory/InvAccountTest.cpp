// The account storage window, opened by the storage report over the test game server.
#include "InvStorageTest.h"

#include <gmock/gmock.h>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Frame/FrMsgIds.h"
#include "Item/Cli/ItCliApi.h"
#include "Pref/PrIds.h"
#include "Support/LogCapture.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/Inventory/InvAccount.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/UiOps.h"

namespace InvAccountTest_cpp {

namespace {

class InvAccountTest : public InvStorageTest {
protected:
    static constexpr uint32_t kDialog = 18;  // the window's row in the view's dialog table

    // The storage report (130: agent, kind 0, flags; flag 1 offers the material storage).
    FrameId Open(uint32_t flags) {
        Serve("words 130 40 0 " + std::to_string(flags));
        Tick();
        const FrameId window = DialogGetFrame(View(), kDialog);
        if (window)
            Over(window);
        Tick();
        return window;
    }
    static FrameId Pages(FrameId window) { return FrameGetChild(window, INV_ACCOUNT_CHILD_PAGES); }
    static FrameId Tab(FrameId window, int32_t page) { return FrameGetChild(Pages(window), ~page); }
    static uintptr_t Ask(FrameId frame, uint32_t msg, uintptr_t data = 0) {
        uintptr_t result = 0;
        FrameSendMsg(frame, msg, reinterpret_cast<void*>(data), &result);
        return result;
    }
    static uint32_t Selected(FrameId window) {
        return static_cast<uint32_t>(Ask(Pages(window), CTL_PAGE_MSG_GET_PAGE));
    }
    void Click(FrameId window, int32_t button) {
        FrameSendMsg(FrameGetChild(window, button), CTL_BTN_MSG_CLICK, nullptr, nullptr);
        Tick();
    }
};

TEST_F(InvAccountTest, AStorageReportOpensTheWindowWithItsBags) {
    const FrameId window = Open(1);
    ASSERT_NE(window, 0u);
    // Storage bags 0 and 1 are pages of bag slots 7 and 8; 2 to 13 are disabled placeholders;
    // the material storage is page 14.
    std::vector<uint32_t> enabled;
    for (int32_t page = 0; page <= INV_ACCOUNT_PAGE_MATERIALS; ++page)
        if (Ask(Pages(window), CTL_PAGE_MSG_IS_PAGE_ENABLED, static_cast<uintptr_t>(page)))
            enabled.push_back(static_cast<uint32_t>(page));
    EXPECT_EQ(enabled, (Words{0, 1, 14}));
    EXPECT_EQ(Selected(window), 0u);
    // The first page shows storage bag 0's stack.
    const FrameId page0 = FrameGetChild(Pages(window), 0);
    uintptr_t shown = 0;
    FrameSendMsg(FrameGetChild(page0, INV_BAG_CHILD_FIRST_SLOT), GM_CTL_ITEM_MSG_GET_ITEM_ID, nullptr, &shown);
    EXPECT_EQ(shown, kStored);
    // Selecting a page remembers it.
    Ask(Tab(window, 1), CTL_BTN_MSG_CLICK);
    EXPECT_EQ(UiGetOps()->prefValue(PREF_VALUE_STORAGE_BAG_PAGE), 1u);
}

TEST_F(InvAccountTest, AStorageBagNotBoughtIsADisabledBagPageOfBagSlotZero) {
    const FrameId window = Open(0);
    ASSERT_NE(window, 0u);
    for (int32_t page : {2, 13}) {
        SCOPED_TRACE(page);
        const FrameId placeholder = FrameGetChild(Pages(window), page);
        ASSERT_NE(placeholder, 0u);
        EXPECT_EQ(Ask(Pages(window), CTL_PAGE_MSG_IS_PAGE_ENABLED, static_cast<uintptr_t>(page)), 0u);
        // A bag page with create parameter 0: the slots of bag slot 0, under the title rule of
        // the bought pages (two storage bags: no title panel).
        uintptr_t shown = 0;
        FrameSendMsg(FrameGetChild(placeholder, INV_BAG_CHILD_FIRST_SLOT), GM_CTL_ITEM_MSG_GET_ITEM_ID, nullptr,
                     &shown);
        EXPECT_EQ(shown, kIron);
        EXPECT_TRUE(FrameTestStyles(placeholder, INV_BAG_STYLE_NO_TITLE));
    }
    // Its disabled tab takes no drop, so nothing moves into bag slot 0 through it.
    Sent();
    DropOn(Tab(window, 2), INV_DRAG_ITEM, kSword);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(InvAccountTest, TheRememberedPageIsSelectedWhenItIsThere) {
    struct Case {
        const char* what;
        uint32_t remembered, flags, selected;
    };
    const Case cases[] = {
        {"storage bag 1", 1, 0, 1},
        {"the material storage offered", 14, 1, 14},
        {"the material storage not offered", 14, 0, 0},
        {"a placeholder", 5, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiGetOps()->prefSetValue(PREF_VALUE_STORAGE_BAG_PAGE, c.remembered);
        const FrameId window = Open(c.flags);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(Selected(window), c.selected);
        EXPECT_EQ(UiGetOps()->prefValue(PREF_VALUE_STORAGE_BAG_PAGE), c.remembered);
        FrameDestroy(window);
        Tick();
    }
}

TEST_F(InvAccountTest, GoldButtonsFollowTheLimits) {
    struct Case {
        const char* what;
        uint32_t carried, stored;
        bool deposit, withdraw, goldDragTaken;
    };
    const Case cases[] = {
        {"nothing anywhere", 0, 0, false, false, false},
        {"gold carried", 500, 0, true, false, true},
        {"storage full", 500, 1000000, false, true, false},
        {"hands full", 100000, 20, true, false, true},
        {"both", 10, 999999, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 319 and 320 add carried and stored gold, 334 and 335 take it away.
        Serve("words 334 7 " + std::to_string(ItemCliGetGold()) + ";words 335 7 " +
              std::to_string(ItemCliGetGoldStorage()) + ";words 319 7 " + std::to_string(c.carried) +
              ";words 320 7 " + std::to_string(c.stored));
        const FrameId window = Open(0);
        ASSERT_NE(window, 0u);
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(window, INV_ACCOUNT_CHILD_DEPOSIT)) != 0, c.deposit);
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(window, INV_ACCOUNT_CHILD_WITHDRAW)) != 0, c.withdraw);
        // Over the gold display, which leaves drops to the window.
        EXPECT_EQ(Answer(FrameGetChild(window, INV_ACCOUNT_CHILD_GOLD), INV_DRAG_GOLD, 0) == INV_ANSWER_TAB,
                  c.goldDragTaken);
        FrameDestroy(window);
        Tick();
    }
}

TEST_F(InvAccountTest, OneGoldMovesAtOnceMoreAsksHowMuch) {
    Serve("words 319 7 1;words 320 7 300");
    FrameId window = Open(0);
    ASSERT_NE(window, 0u);
    Click(window, INV_ACCOUNT_CHILD_DEPOSIT);
    EXPECT_EQ(Sent(), (std::vector<Words>{{124, 0, 301}}));
    EXPECT_EQ(FrameGetChild(window, INV_ACCOUNT_CHILD_DEPOSIT_DIALOG), 0u);
    // Withdrawing 300 asks for the amount; the dialog's answer moves it.
    Click(window, INV_ACCOUNT_CHILD_WITHDRAW);
    const FrameId dialog = FrameGetChild(window, INV_ACCOUNT_CHILD_WITHDRAW_DIALOG);
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(Sent().empty());
    FrameNotifyParent(dialog, 7, reinterpret_cast<void*>(uintptr_t{120}), nullptr);
    EXPECT_EQ(Sent(), (std::vector<Words>{{124, 121, 180}}));
    // A gold drop on the window deposits through the same button.
    FrameDestroy(dialog);
    Tick();
    DropOn(FrameGetChild(window, INV_ACCOUNT_CHILD_GOLD), INV_DRAG_GOLD, 0);
    EXPECT_EQ(Sent(), (std::vector<Words>{{124, 0, 301}}));
}

TEST_F(InvAccountTest, TabsTakeItemsAndOpenWhenHeldOver) {
    const FrameId window = Open(1);
    ASSERT_NE(window, 0u);
    struct Case {
        const char* what;
        int32_t tab;
        uint32_t item, answer;
    };
    const Case cases[] = {
        {"a sword on a bag tab", 1, kSword, INV_ANSWER_TAB},
        {"a sword on the material tab", INV_ACCOUNT_PAGE_MATERIALS, kSword, INV_ANSWER_REFUSE},
        {"iron on the material tab", INV_ACCOUNT_PAGE_MATERIALS, kIron, INV_ANSWER_TAB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Answer(Tab(window, c.tab), INV_DRAG_ITEM, c.item), c.answer);
    }
    // Held over tab 1 for half a second, its page opens.
    HoldOver(Tab(window, 1), INV_DRAG_ITEM, kSword);
    Run(0.3f);
    EXPECT_EQ(Selected(window), 0u);
    Run(0.3f);
    EXPECT_EQ(Selected(window), 1u);
    EXPECT_EQ(UiGetOps()->prefValue(PREF_VALUE_STORAGE_BAG_PAGE), 1u);
    FrameDragCancel();
    Tick();
    // Dropped on the material tab, iron goes to its element's slot.
    DropOn(Tab(window, INV_ACCOUNT_PAGE_MATERIALS), INV_DRAG_ITEM, kIron);
    EXPECT_EQ(Sent(), (std::vector<Words>{{114, kIron, kMaterials, kElementIron}}));
    // Dropped on tab 0, the sword goes to any free slot of storage bag 0.
    DropOn(Tab(window, 0), INV_DRAG_ITEM, kSword);
    EXPECT_EQ(Sent(), (std::vector<Words>{{114, kSword, kStorage0, 255}}));
}

TEST_F(InvAccountTest, AReportWithoutStorageBagsIsLoggedAndShowsNoBag) {
    // A fresh player inventory without storage bags.
    Serve("words 321 7;words 323 8 0");
    CLogCapture log;
    const FrameId window = Open(0);
    ASSERT_NE(window, 0u);
    // (The fixture's text system holds no string files: the texts log as undecodable.)
    EXPECT_THAT(log.Take(LOG_TYPE_ERROR),
                ::testing::Contains(std::string("InvAccount: the storage report came without storage bags")));
    EXPECT_EQ(Ask(Pages(window), CTL_PAGE_MSG_IS_PAGE_ENABLED, 0), 0u);
}

}  // namespace

}  // namespace InvAccountTest_cpp
