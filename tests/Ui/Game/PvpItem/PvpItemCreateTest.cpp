// The PvP equipment window's create request: into the page's slot or the inventory, for the
// character or a hero, asking before it replaces an item not built here; the shared dye.
#include "PvpItemTest.h"

#include <gtest/gtest.h>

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

}  // namespace

}  // namespace PvpItemCreateTest_cpp
