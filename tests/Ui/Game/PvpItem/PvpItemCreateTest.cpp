// The PvP equipment window's create request: into the page's slot or the inventory, for the
// character or a hero, asking before it replaces an item not built here, refusing another
// item over a kept PvP item; the shared dye.
#include "PvpItemTest.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/Game/Controls/GmCtlColorPick.h"
#include "Ui/Game/GmPosseRoster.h"
#include "Ui/Game/PvpItem/PvpItemCreate.h"
#include "Ui/Game/PvpItem/PvpItemList.h"

namespace PvpItemCreateTest_cpp {

namespace {

using PvpItemCreateTest = PvpItemTest;

constexpr uint32_t kPvpCreateSlotNone = 9, kPvpCreateIntoInventory = 255;

TEST_F(PvpItemCreateTest, WithTheEquipCheckOffTheItemGoesIntoTheInventory) {
    Open(true, 2, {});
    const FrameId check = FrameGetChild(m_window, PVP_CHILD_EQUIP);
    ASSERT_TRUE(FrameIsShown(check));
    ClickOn(check);
    EXPECT_EQ(CtlSendMsgGet(check, CTL_BTN_MSG_GET_CHECKED), 0u);
    ClickOn(FrameGetChild(m_window, PVP_CHILD_CREATE));
    const auto creations = Creations();
    ASSERT_EQ(creations.size(), 1u);
    EXPECT_EQ(creations[0][2], 331u);
    EXPECT_EQ(creations[0][creations[0].size() - 2], kPvpCreateSlotNone);
    EXPECT_EQ(creations[0].back(), kPvpCreateIntoInventory);
    // The button waits for the next record.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_window, PVP_CHILD_CREATE)));
    Serve("words 347 7 0");
    Tick();
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(m_window, PVP_CHILD_CREATE)));
}

TEST_F(PvpItemCreateTest, AHeroHasNoEquipCheckAndItsItemIsEquippedAtOnce) {
    Open(true, 2, {}, 2);
    FrameSendMsg(FrameGetChild(m_window, PVP_CHILD_ROSTER), POSSE_MSG_SELECT, reinterpret_cast<void*>(uintptr_t{TPL_HERO}),
                 nullptr);
    // The hero's record is asked for.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{133, TPL_HERO_INVENTORY}}));
    Serve("words 347 9 0");
    ShowPage(kPvpPageSword);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(m_window, PVP_CHILD_EQUIP)));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(m_window, PVP_CHILD_TEXT)));
    ClickOn(FrameGetChild(m_window, PVP_CHILD_CREATE));
    const auto creations = Creations();
    ASSERT_EQ(creations.size(), 1u);
    EXPECT_EQ(creations[0][1], TPL_HERO_INVENTORY);
    EXPECT_EQ(creations[0][creations[0].size() - 2], 0u);  // the weapon slot
    EXPECT_EQ(creations[0].back(), 0u);
}

TEST_F(PvpItemCreateTest, ReplacingAnItemNotBuiltHereAsksFirst) {
    // The page of slot 3, where the ordinary item is worn.
    Open(true, 2, {}, 9, 6);
    ClickOn(FrameGetChild(m_window, PVP_CHILD_CREATE));
    EXPECT_TRUE(Creations().empty());
    const FrameId box = FrameGetChild(m_window, PVP_CHILD_BOX_REPLACE);
    ASSERT_NE(box, 0u);
    ClickOn(FrameGetChild(box, DLG_MSG_CHILD_YES));
    const auto creations = Creations();
    ASSERT_EQ(creations.size(), 1u);
    EXPECT_EQ(creations[0][creations[0].size() - 2], TPL_ORDINARY_SLOT);
    EXPECT_EQ(creations[0].back(), 0u);
}

TEST_F(PvpItemCreateTest, ADyeChosenOnOnePageIsChosenOnEvery) {
    Open(true, 2, {});
    FrameSendMsg(FrameGetChild(Page(kPvpPageSword), PVP_PAGE_CHILD_DYE), GM_CTL_COLOR_MSG_SET_SELECTION,
                 reinterpret_cast<void*>(uintptr_t{3}), nullptr);
    for (uint32_t page = 0; page < PVP_PAGES; ++page)
        EXPECT_EQ(CtlSendMsgGet(FrameGetChild(Page(page), PVP_PAGE_CHILD_DYE), GM_CTL_COLOR_MSG_GET_SELECTION), 3u)
            << page;
    ClickOn(FrameGetChild(m_window, PVP_CHILD_CREATE));
    const auto creations = Creations();
    ASSERT_EQ(creations.size(), 1u);
    EXPECT_EQ(creations[0][creations[0].size() - 3], 4u);  // the palette's fourth dye
}

TEST_F(PvpItemCreateTest, AnotherItemOverAWornPvpItemThatIsKeptIsRefusedWithANotice) {
    struct Case {
        uint32_t wornFlags;
        bool refused;
    };
    // Item 8 built here, a type-2 weapon worn in the weapon slot, kept (0x10) or not.
    const Case cases[] = {{0x10000010, true}, {0x10000000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wornFlags);
        Open(true, 2, {}, 9, kPvpPageSword,
             "words 352 8 256 2 0 0 0 0 " + std::to_string(c.wornFlags) +
                 " 10 4006 1;words 317 7 8 60 0;words 347 7 0;words 347 9 0");
        ClickOn(Row(PVP_PAGE_CHILD_ITEMS, 331));
        ASSERT_EQ(Selected(PVP_PAGE_CHILD_ITEMS), 331);
        ClickOn(FrameGetChild(m_window, PVP_CHILD_CREATE));
        const FrameId box = FrameGetChild(m_window, PVP_CHILD_BOX_PVP_ITEM);
        EXPECT_EQ(box != 0, c.refused);
        EXPECT_EQ(FrameGetChild(m_window, PVP_CHILD_BOX_REPLACE), 0u);
        const auto creations = Creations();
        if (!c.refused) {
            ASSERT_EQ(creations.size(), 1u);
            EXPECT_EQ(creations[0][2], 331u);
            EXPECT_EQ(creations[0].back(), 0u);  // equipped at once
            LeaveGame();
            continue;
        }
        EXPECT_TRUE(creations.empty());
        ASSERT_NE(box, 0u);
        // The notice only tells: its answer sends nothing and leaves the window usable.
        ClickOn(FrameGetChild(box, DLG_MSG_CHILD_OK));
        EXPECT_FALSE(FrameIsValid(box) && !FrameIsDestroying(box));
        EXPECT_TRUE(Creations().empty());
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(m_window, PVP_CHILD_CREATE)));
        LeaveGame();
    }
}

TEST_F(PvpItemCreateTest, AHeroWithoutAKnownProfessionKeepsTheListsWhenAnItemIsClicked) {
    // The hero's profession record names none (11).
    Open(true, 2, {kPvpUnlockAny}, PVP_PROFESSION_ANY);
    const std::vector<int32_t> upgrades = Rows(PVP_PAGE_CHILD_UPGRADE_1);
    FrameSendMsg(FrameGetChild(m_window, PVP_CHILD_ROSTER), POSSE_MSG_SELECT, reinterpret_cast<void*>(uintptr_t{TPL_HERO}),
                 nullptr);
    Serve("words 347 9 0");
    ShowPage(kPvpPageSword);
    // The rows shown before stay; choosing one offers no upgrades for an unknown profession.
    ClickOn(Row(PVP_PAGE_CHILD_ITEMS, 332));
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_ITEMS), 332);
    EXPECT_EQ(Rows(PVP_PAGE_CHILD_UPGRADE_1), upgrades);
}

}  // namespace

}  // namespace PvpItemCreateTest_cpp
