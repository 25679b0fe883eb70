// The PvP equipment window over the test game server: the character (or hero) seeded with
// its profession and inventory, the equipment record and the account's unlocks served, the
// window made as the game view makes it, its requests read back at the server end.
// Constant rows used: PvP items 330 (profession 9), 331 and 332 (profession 2), 333 (any),
// all of type 2 (the second weapon page, slot 0); unlocks 380 (profession 2) and 381 (any),
// upgrades of the first kind for type 2.
#include <gtest/gtest.h>

#include "../Templates/TemplatesTest.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrFrame.h"
#include "Mission/Cli/MsCliApi.h"
#include "Ui/Game/GmViewDialog.h"
#include "Ui/Game/PvpItem/PvpItemCreate.h"
#include "Ui/Game/PvpItem/PvpItemList.h"

namespace {

constexpr uint32_t kWeaponPage = 1;

class PvpItemTest : public TemplatesTest {
protected:
    // Enters as a PvP character (or not) of the profession, owning the unlocks, with the
    // equipment records of both inventories served, and opens the window on the weapon page.
    void Open(bool pvp, uint32_t profession, const std::vector<uint32_t>& owned, uint32_t heroProfession = 9) {
        TplCharacter who;
        who.pvp = pvp;
        who.primary = profession;
        who.heroPrimary = heroProfession;
        Enter(MISSION_MAP_OUTPOST, who);
        std::string unlocks;
        for (uint32_t unlock : owned)
            unlocks += "words 26 " + std::to_string(unlock) + " 0;";
        Serve(unlocks + "words 27");
        GmViewDialogShow(View(), DLG_PVP_ITEM_CREATE, true, nullptr);
        Tick();
        m_window = DialogGetFrame(View(), DLG_PVP_ITEM_CREATE);
        Serve("words 347 7 0;words 347 9 0");
        if (const FrameId pages = FrameGetChild(m_window, PVP_CHILD_PAGES))
            CtlSendMsgArg(pages, CTL_PAGE_MSG_SELECT_PAGE, kWeaponPage);
        Tick();
        Sent();
    }
    FrameId List(int32_t code, uint32_t page = kWeaponPage) const {
        const FrameId pages = FrameGetChild(m_window, PVP_CHILD_PAGES);
        const auto frame = static_cast<FrameId>(CtlSendMsgArgGet(pages, CTL_PAGE_MSG_GET_PAGE_FRAME, page));
        return FrameGetChild(frame, code);
    }
    // The codes of a list's shown rows, in order.
    std::vector<int32_t> Rows(int32_t list) const {
        const FrameId rows = FrameGetChild(List(list), PVP_LIST_CHILD_ROWS);
        std::vector<int32_t> codes;
        FrameId frame = 0;
        int32_t code = -1;
        CtlFrameListGetRelativeShownItem(rows, CTL_FRAMELIST_REL_FIRST, 0, &frame, &code);
        while (frame && codes.size() < 400) {
            codes.push_back(code);
            const int32_t last = code;
            frame = 0;
            CtlFrameListGetRelativeShownItem(rows, CTL_FRAMELIST_REL_AFTER, last, &frame, &code);
        }
        return codes;
    }
    intptr_t Selected(int32_t list) const {
        return static_cast<intptr_t>(CtlSendMsgGet(List(list), PVP_LIST_MSG_GET_SELECTED));
    }

    FrameId m_window = 0;
};

struct ProfessionCase {
    uint32_t profession;
    std::vector<int32_t> items;
};
class PvpItemProfessionTest : public PvpItemTest, public ::testing::WithParamInterface<ProfessionCase> {};

TEST_P(PvpItemProfessionTest, TheItemListOffersTheItemsOfTheCharactersProfession) {
    Open(true, GetParam().profession, {});
    ASSERT_NE(m_window, 0u);
    EXPECT_EQ(Rows(PVP_PAGE_CHILD_ITEMS), GetParam().items);
    // No PvP item is worn: the first offered one is chosen.
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_ITEMS), GetParam().items[0]);
}
INSTANTIATE_TEST_SUITE_P(Professions, PvpItemProfessionTest,
                         ::testing::Values(ProfessionCase{9, {330, 333}}, ProfessionCase{2, {331, 332, 333}}));

TEST_F(PvpItemTest, ACharacterNotMadeForPvpSeesAnEmptyWindow) {
    Open(false, 9, {});
    ASSERT_NE(m_window, 0u);
    for (int32_t code : {PVP_CHILD_ROSTER, PVP_CHILD_CREATE, PVP_CHILD_EQUIP, PVP_CHILD_PAGES, PVP_CHILD_TEXT})
        EXPECT_EQ(FrameGetChild(m_window, code), 0u) << code;
    EXPECT_TRUE(Sent().empty());
}

TEST(PvpItemRows, UpgradesFitTheirItemTypes) {
    struct Case {
        uint32_t itemType;
        std::vector<uint32_t> fits, misses;
    };
    const Case cases[] = {
        {12, {39, 40, 12}, {37, 38, 41, 0}},  // a shield
        {2, {37, 38, 40, 2}, {39, 41, 0}},
        {22, {37, 40, 41, 22}, {38, 39}},
        {7, {0, 7}, {37, 40}},
        {PVP_ITEM_TYPE_ANY, {0, 12, 41}, {}},
        {11, {11}, {0, 40}},
    };
    for (const Case& c : cases) {
        for (uint32_t d : c.fits)
            EXPECT_TRUE(PvpUpgradeFitsType(c.itemType, d)) << c.itemType << " " << d;
        for (uint32_t d : c.misses)
            EXPECT_FALSE(PvpUpgradeFitsType(c.itemType, d)) << c.itemType << " " << d;
    }
}

TEST(PvpItemRows, TheEquippedRowLeadsThenUsableItemsThenTheRest) {
    std::vector<uint32_t> rows{333, 12, 0, 331, 40};
    PvpItemListSort(&rows, [](uint32_t index) { return index == 331 || index == 40; });
    EXPECT_EQ(rows, (std::vector<uint32_t>{0, 40, 331, 12, 333}));
}

}  // namespace
