// The PvP equipment window's rows: clicks choose them, the agent's attribute ranks order and
// grey the items, locked upgrades come last and cannot be chosen; the lists' titles and the
// chosen row scrolled into view.
#include "PvpItemTest.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTexFile.h"
#include "Item/Cli/ItCliPvp.h"
#include "Ui/Game/PvpItem/PvpItemCreate.h"
#include "Ui/Game/PvpItem/PvpItemList.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/PvpItem/PvpItemListEntry.h"
#include "Ui/UiArt.h"
#include "Ui/UiTest.h"

namespace PvpItemListTest_cpp {

namespace {

using PvpItemListTest = PvpItemTest;

uint32_t PvpDescriptionColour(FrameId row) {
    return static_cast<uint32_t>(CtlSendMsgGet(FrameGetChild(row, PVP_ROW_CHILD_DESCRIPTION), CTL_TEXT_MSG_GET_COLOR));
}

// What a row's item image draws: slot backgrounds, and whether its icon is the art that
// stands in for an unlock the account lacks.
struct PvpRowImage {
    size_t backgrounds;
    bool lockedArt;
    bool operator==(const PvpRowImage&) const = default;
};
std::ostream& operator<<(std::ostream& out, const PvpRowImage& image) {
    return out << image.backgrounds << " backgrounds, " << (image.lockedArt ? "locked art" : "own icon");
}

PvpRowImage PvpRowImageOf(FrameId row) {
    constexpr uint32_t kLockedUnlockArt = 197730;
    const Frame* image = FrameFromId(FrameGetChild(row, PVP_ROW_CHILD_IMAGE));
    const auto models = [image](uint32_t layer) {
        return layer < FrContentGetLayerCount(image) ? FrContentGetLayer(image, layer) : std::vector<HGrModel>{};
    };
    PvpRowImage shown{models(GM_CTL_ITEM_LAYER_BACKGROUND).size(), false};
    const std::vector<HGrModel> icons = models(GM_CTL_ITEM_LAYER_ICON);
    if (icons.size() == 1) {
        HGrTexture locked = GrTextureCreateFromFile(UiArtName(kLockedUnlockArt), 0);
        const GrSubmodel* sub = IGrModelGetSubmodel(IGrModelFromHandle(icons[0]), 0);
        shown.lockedArt = sub && sub->material && sub->material->m_collage &&
                          !sub->material->m_collage->m_texture.empty() &&
                          sub->material->m_collage->m_texture[0] == static_cast<CIGrTexture*>(locked->object);
        HandleClose(locked);
    }
    return shown;
}

TEST_F(PvpItemListTest, ClickedRowsChooseTheItemItsUpgradesAndWhatIsCreated) {
    Open(true, 2, {kPvpUnlockAny}, 9, kPvpPageAxe);
    // Nothing is worn: the first usable item stands chosen, the items asking ranks the
    // character lacks after it.
    ASSERT_EQ(Rows(PVP_PAGE_CHILD_ITEMS, kPvpPageAxe), (std::vector<int32_t>{336, 334, 335}));
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_ITEMS, kPvpPageAxe), kPvpItemAxe);

    ClickOn(Row(PVP_PAGE_CHILD_ITEMS, kPvpItemNeeds41, kPvpPageAxe));
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_ITEMS, kPvpPageAxe), kPvpItemNeeds41);
    // The upgrades of the first kind that fit an axe: none, the owned one, the locked one.
    EXPECT_EQ(Rows(PVP_PAGE_CHILD_UPGRADE_1, kPvpPageAxe),
              (std::vector<int32_t>{0, kPvpUnlockAny, kPvpUnlockMartial}));
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_UPGRADE_1, kPvpPageAxe), 0);
    EXPECT_FALSE(FrameIsShown(List(PVP_PAGE_CHILD_UPGRADE_2, kPvpPageAxe)));
    EXPECT_FALSE(FrameIsShown(List(PVP_PAGE_CHILD_UPGRADE_3, kPvpPageAxe)));

    ClickOn(Row(PVP_PAGE_CHILD_UPGRADE_1, kPvpUnlockMartial, kPvpPageAxe));
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_UPGRADE_1, kPvpPageAxe), 0);
    ClickOn(Row(PVP_PAGE_CHILD_UPGRADE_1, kPvpUnlockAny, kPvpPageAxe));
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_UPGRADE_1, kPvpPageAxe), kPvpUnlockAny);

    ClickOn(FrameGetChild(m_window, PVP_CHILD_CREATE));
    // Inventory, item, one upgrade (and no bytes), no dye chosen, equipped into the weapon
    // slot at once.
    EXPECT_EQ(Creations(), (std::vector<std::vector<uint32_t>>{
                               {134, TPL_INVENTORY, kPvpItemNeeds41, 1, kPvpUnlockAny, 0, 0, 0, 0}}));
}

TEST_F(PvpItemListTest, TheRanksOfTheAgentOrderTheItemsAndGreyWhatItCannotUse) {
    Open(true, 2, {}, 9, kPvpPageAxe);
    struct Case {
        uint32_t attribute, rank;
        std::vector<int32_t> rows;
        std::vector<int32_t> grey;
    };
    const Case cases[] = {
        {TPL_ATTR_B, 5, {335, 336, 334}, {334}},
        {TPL_ATTR_A, 9, {334, 335, 336}, {}},
        {TPL_ATTR_B, 2, {334, 336, 335}, {335}},
    };
    for (const Case& c : cases) {
        Serve(Ranks(TPL_OWN, {{c.attribute, c.rank}}));
        Tick();
        EXPECT_EQ(Rows(PVP_PAGE_CHILD_ITEMS, kPvpPageAxe), c.rows) << c.attribute << " " << c.rank;
        for (int32_t item : c.rows) {
            const bool grey = std::find(c.grey.begin(), c.grey.end(), item) != c.grey.end();
            EXPECT_EQ(PvpDescriptionColour(Row(PVP_PAGE_CHILD_ITEMS, item, kPvpPageAxe)),
                      grey ? PVP_ROW_UNUSABLE_COLOUR : PVP_ROW_TEXT_COLOUR)
                << item;
        }
    }
}

TEST_F(PvpItemListTest, AShieldsLockedUpgradeComesLastAndCannotBeChosen) {
    // The record names the shield with the locked upgrade.
    Open(true, 2, {kPvpUnlockShield, kPvpUnlockAny}, 9, kPvpPageShield,
         "words 347 7 1 1 337 1 383 0 0 0;words 347 9 0");
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_ITEMS, kPvpPageShield), kPvpItemShield);
    // Classes 39 and 40 and the shield's own type fit; the hidden one and class 37 do not.
    EXPECT_EQ(Rows(PVP_PAGE_CHILD_UPGRADE_1, kPvpPageShield),
              (std::vector<int32_t>{0, kPvpUnlockAny, kPvpUnlockShield, kPvpUnlockFocus}));
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_UPGRADE_1, kPvpPageShield), 0);
    const FrameId locked = Row(PVP_PAGE_CHILD_UPGRADE_1, kPvpUnlockFocus, kPvpPageShield);
    EXPECT_FALSE(FrameIsEnabled(locked));
    // Upgrade pictures stand without a slot; the one the account lacks shows the locked art.
    EXPECT_EQ(PvpRowImageOf(locked), (PvpRowImage{0, true}));
    EXPECT_EQ(PvpRowImageOf(Row(PVP_PAGE_CHILD_UPGRADE_1, kPvpUnlockShield, kPvpPageShield)), (PvpRowImage{0, false}));
    ClickOn(locked);
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_UPGRADE_1, kPvpPageShield), 0);
    ClickOn(Row(PVP_PAGE_CHILD_UPGRADE_1, kPvpUnlockShield, kPvpPageShield));
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_UPGRADE_1, kPvpPageShield), kPvpUnlockShield);

    // Unlocking it brings it among the owned ones, by its sort key.
    Serve("words 25 383 0");
    Tick();
    EXPECT_EQ(Rows(PVP_PAGE_CHILD_UPGRADE_1, kPvpPageShield),
              (std::vector<int32_t>{0, kPvpUnlockFocus, kPvpUnlockAny, kPvpUnlockShield}));
    EXPECT_TRUE(FrameIsEnabled(locked));
    EXPECT_EQ(PvpRowImageOf(locked), (PvpRowImage{0, false}));
}

TEST_F(PvpItemListTest, RefillingForTheSameAgentSlotAndProfessionKeepsTheChoice) {
    Open(true, 2, {}, 9, kPvpPageAxe);
    const FrameId items = List(PVP_PAGE_CHILD_ITEMS, kPvpPageAxe);
    ClickOn(Row(PVP_PAGE_CHILD_ITEMS, kPvpItemNeeds40, kPvpPageAxe));
    const FrameId row = Row(PVP_PAGE_CHILD_ITEMS, kPvpItemNeeds40, kPvpPageAxe);
    const PvpListFill same{TPL_OWN, kPvpPageAxe, PVP_ITEM_TYPE_ANY, 2, 0};
    FrameSendMsg(items, PVP_LIST_MSG_FILL, const_cast<PvpListFill*>(&same), nullptr);
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_ITEMS, kPvpPageAxe), kPvpItemNeeds40);
    EXPECT_EQ(Row(PVP_PAGE_CHILD_ITEMS, kPvpItemNeeds40, kPvpPageAxe), row);
    // Another profession is another list.
    const PvpListFill other{TPL_OWN, kPvpPageAxe, PVP_ITEM_TYPE_ANY, 9, 0};
    FrameSendMsg(items, PVP_LIST_MSG_FILL, const_cast<PvpListFill*>(&other), nullptr);
    EXPECT_EQ(Rows(PVP_PAGE_CHILD_ITEMS, kPvpPageAxe), (std::vector<int32_t>{336}));
}

TEST(PvpItemRecords, TheRequirementWordEndsTheSearchAnAttributeWordOnlyStandsIn) {
    struct Case {
        uint32_t item;
        bool asksRank;
        uint32_t attribute, rank;
    };
    const Case cases[] = {
        {kPvpItemNeeds40, true, 40, 9},
        {kPvpItemNeeds41, true, 41, 3},
        {kPvpItemAxe, false, 51, 0},  // no words at all
        {338, false, 41, 2},          // an attribute word alone
        {339, true, 40, 4},           // an attribute word, then the requirement
    };
    for (const Case& c : cases) {
        uint32_t attribute = 0, rank = 0;
        EXPECT_EQ(ItemCliPvpItemGetRequirement(c.item, &attribute, &rank), c.asksRank) << c.item;
        EXPECT_EQ(attribute, c.attribute) << c.item;
        EXPECT_EQ(rank, c.rank) << c.item;
    }
}

}  // namespace

namespace {

// Item 8, built here (flags 0x10000010), a type-2 weapon worn in the weapon slot.
constexpr const char* kPvpBuiltWeapon = "words 352 8 256 2 0 0 0 0 268435472 10 4006 1;words 317 7 8 60 0";

TEST_F(PvpItemListTest, AWornPvpItemLeadsTheListUntilItIsTakenOff) {
    Open(true, 2, {}, 9, kPvpPageSword,
         std::string(kPvpBuiltWeapon) + ";words 347 7 1 0 331 0 0 0 0 0;words 347 9 0");
    // The record names item 331 for the slot, but what is worn there stays chosen.
    EXPECT_EQ(Rows(PVP_PAGE_CHILD_ITEMS), (std::vector<int32_t>{0, 331, 332, 333}));
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_ITEMS), 0);

    Serve("words 332 7 8");
    Tick();
    EXPECT_EQ(Rows(PVP_PAGE_CHILD_ITEMS), (std::vector<int32_t>{331, 332, 333}));
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_ITEMS), 331);
    // The choice was told: the upgrades of the new item are offered, none chosen.
    EXPECT_EQ(Rows(PVP_PAGE_CHILD_UPGRADE_1), (std::vector<int32_t>{0, kPvpUnlockMartial, kPvpUnlockAny, 380, 381}));
    EXPECT_EQ(Selected(PVP_PAGE_CHILD_UPGRADE_1), 0);
}

}  // namespace

namespace {

std::string PvpTitleOf(FrameId list) {
    const FrameId title = FrameGetChild(list, PVP_LIST_CHILD_TITLE);
    if (!FrameIsShown(title))
        return "hidden";
    TArray<char16_t> coded;
    FrameSendMsg(title, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    return coded.Count() ? UiTestCoded(coded.Ptr()) : "";
}

TEST_F(PvpItemListTest, TheItemListAndEachUpgradeListAreTitledByWhatTheyOffer) {
    // The record names an axe (type 5) for the weapon slot and the shield (type 12), whose
    // name only the second kind of upgrade has, for the shield slot.
    Open(true, 2, {kPvpUnlockShield, kPvpUnlockAny}, 9, kPvpPageAxe,
         "words 347 7 2 1 337 0 0 0 0 0 0 335 0 0 0 0 0;words 347 9 0");
    struct Case {
        uint32_t page;
        int32_t list;
        std::string title;
    };
    const Case cases[] = {
        {kPvpPageAxe, PVP_PAGE_CHILD_ITEMS, "[394]"},
        {kPvpPageAxe, PVP_PAGE_CHILD_UPGRADE_1, "[54505|[8625]]"},
        {kPvpPageAxe, PVP_PAGE_CHILD_UPGRADE_2, "[54505|[8637]]"},
        {kPvpPageAxe, PVP_PAGE_CHILD_UPGRADE_3, "[54505|[39906]]"},
        {kPvpPageShield, PVP_PAGE_CHILD_ITEMS, "[394]"},
        {kPvpPageShield, PVP_PAGE_CHILD_UPGRADE_1, "hidden"},
        {kPvpPageShield, PVP_PAGE_CHILD_UPGRADE_2, "[54505|[39659]]"},
    };
    ASSERT_EQ(Selected(PVP_PAGE_CHILD_ITEMS, kPvpPageAxe), kPvpItemNeeds41);
    ASSERT_EQ(Selected(PVP_PAGE_CHILD_ITEMS, kPvpPageShield), kPvpItemShield);
    for (const Case& c : cases)
        EXPECT_EQ(PvpTitleOf(List(c.list, c.page)), c.title) << c.page << " " << c.list;
}

TEST_F(PvpItemListTest, TheChosenRowComesIntoViewAQuarterSecondAfterEveryRowHasItsTexts) {
    // A window so low that the item list shows about one row; the record names the last item.
    m_windowSize = Coord2f{760, 330};
    Open(true, 2, {}, 9, kPvpPageSword, "words 347 7 1 0 333 0 0 0 0 0;words 347 9 0");
    ASSERT_EQ(Rows(PVP_PAGE_CHILD_ITEMS), (std::vector<int32_t>{331, 332, 333}));
    ASSERT_EQ(Selected(PVP_PAGE_CHILD_ITEMS), 333);
    const FrameId view = FrameGetChild(List(PVP_PAGE_CHILD_ITEMS), PVP_LIST_CHILD_ROWS);
    const auto inView = [&] {
        FrameRect shown{}, row{};
        FrameGetOuterRect(view, &shown);
        FrameGetOuterRect(Row(PVP_PAGE_CHILD_ITEMS, 333), &row);
        return row.y0 >= shown.y0 - 0.5f && row.y1 <= shown.y1 + 0.5f;
    };
    const auto scrolled = [&] {
        CtlScrollData scroll{};
        CtlViewGetScrollV(view, &scroll);
        return scroll.position;
    };
    ASSERT_FALSE(inView());
    Tick(150);
    EXPECT_EQ(scrolled(), 0);
    EXPECT_FALSE(inView());
    Tick(150);
    EXPECT_GT(scrolled(), 0);
    EXPECT_TRUE(inView());
}

}  // namespace

}  // namespace PvpItemListTest_cpp
