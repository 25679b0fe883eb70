// Item records and inventories: creation, completion and re-creation keep an item's
// placement; bags replace bags of the same id; every move broadcasts its exact sequence
// of UI messages; weapon sets follow the hands and leave storage; other players'
// inventories have no sets; the search for room; deleting an item lets go of it.
#include "Item/Cli/ItCliItem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/FrMsgIds.h"

namespace ItCliItemTest_cpp {

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;
using Lines = std::vector<std::string>;

namespace {

std::vector<std::string> g_heard;

void Broadcast(uint32_t msgId, void* data) {
    char line[96];
    if (msgId == UI_MSG_ITEM_CHANGED) {
        snprintf(line, sizeof(line), "changed %u", static_cast<const UiMsgItemChanged*>(data)->itemId);
    } else {
        const auto* msg = static_cast<const UiMsgInventory*>(data);
        snprintf(line, sizeof(line), "%X %u %u %u %u", msgId - FRAME_UI_MSG, msg->owner, msg->word[0], msg->word[1],
                 msg->word[2]);
    }
    g_heard.push_back(line);
}

const ItCliOps kOps = {.broadcast = Broadcast};

constexpr uint32_t kOwner = 7;

constexpr uint32_t W647(uint32_t book) {
    return ITEM_MOD_BOOK_INDEX << 20 | book;
}

class ItCliItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_heard.clear();
        ItCliSetOps(&kOps);
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_NO_CREATE);
        PropContextSet(m_context);
        PropSet(PROP_ID_ITEM, ItCliCreate());
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        ItCliSetOps(nullptr);
    }
    Lines Take() { return std::exchange(g_heard, {}); }
    static CItem* Make(uint32_t id, uint32_t type, uint32_t flags = 0) {
        ItCliItemParams params{};
        params.id = id;
        params.fileId = 0x1234;
        params.type = type;
        params.flags = flags;
        return ItCliItemCreate(params);
    }
    // The player's inventory with an equipped-items bag and a carried bag in slot 0.
    CInventory* Player() {
        CInventory* inventory = ItCliInventoryCreate(kOwner, false);
        ItCliBagAdd(inventory, ITEM_BAG_EQUIPPED, 0, 50, ITEM_EQUIP_SLOTS, nullptr);
        ItCliBagAdd(inventory, ITEM_BAG_CARRIED, 0, 51, 10, nullptr);
        Take();
        return inventory;
    }
    PropContext* m_context = nullptr;
};

}  // namespace

TEST_F(ItCliItemTest, CompletingOrRecreatingAnItemKeepsItsPlacement) {
    CInventory* inventory = Player();
    CItem* sword = Make(5, 2);
    EXPECT_EQ(sword->formula, ITEM_FORMULAS);
    EXPECT_EQ(sword->profession, ITEM_PROFESSION_NONE);
    EXPECT_EQ(Take(), Lines{});  // a new id is not announced as changed
    ItCliItemPut(inventory->bags[0], sword, 3);
    ItCliWeaponSetSet(inventory, 2, sword, nullptr);
    sword->secondPrice = 900;
    Take();
    // The full-detail message completes it.
    ItCliItemParams params{5, 0x80000777, 2, 1, 2, 30, 0x40, 8, 2};
    const uint32_t words[] = {0x25800005, 0x2580040A};
    CItem* again = ItCliItemCreateFull(params, 4242, 3, words, 2, u"[5]");
    ASSERT_EQ(again, sword);
    EXPECT_EQ(Take(), Lines{"changed 5"});
    EXPECT_TRUE(sword->internalFlags & ITEM_FLAG_INTERNAL_DETAIL_HIGH);
    EXPECT_TRUE(sword->internalFlags & ITEM_FLAG_INTERNAL_INVENTORY);
    EXPECT_EQ(sword->code, (std::vector<uint32_t>{0x25800005, 0x2580040A, ITEM_CODE_TERMINATOR}));
    EXPECT_EQ(ItemCodeFindArg(ItCliItemGetCode(sword), 600, 14), 5u);
    EXPECT_EQ(sword->baseName, u"[5]");
    EXPECT_EQ(sword->holdingBag, inventory->bags[0]);
    EXPECT_EQ(sword->slot, 3u);
    EXPECT_EQ(sword->setMask, 1u << 2);
    EXPECT_EQ(sword->secondPrice, 900u);
    EXPECT_EQ(sword->fileId, 0x777u);
    EXPECT_EQ(sword->formula, 7u);
    EXPECT_EQ(sword->formulaCount, 2u);
    EXPECT_EQ(sword->quantity, 3u);
    // Low detail again: the code and detail go, the placement stays.
    Make(5, 2);
    EXPECT_FALSE(sword->internalFlags & ITEM_FLAG_INTERNAL_DETAIL_HIGH);
    EXPECT_TRUE(sword->code.empty());
    EXPECT_EQ(sword->slot, 3u);
    EXPECT_EQ(sword->setMask, 1u << 2);
    // An item outside every inventory loses its old placement on re-creation.
    CItem* loose = Make(6, 2);
    loose->setMask = 3;
    loose->slot = 4;
    Make(6, 2);
    EXPECT_EQ(loose->setMask, 0u);
    EXPECT_EQ(loose->slot, 0u);
}

TEST_F(ItCliItemTest, ABagWithAnExistingIdReplacesTheOld) {
    CInventory* inventory = Player();
    CItem* potion = Make(9, 20);
    ItCliItemPut(inventory->bags[0], potion, 1);
    EXPECT_EQ(Take(), Lines{"EC 7 9 0 1"});
    CItem* pack = Make(10, ITEM_TYPE_BAG);
    ItCliBagAdd(inventory, ITEM_BAG_CARRIED, 2, 51, 5, pack);
    EXPECT_EQ(Take(), Lines{"E1 7 2 10 0"});
    EXPECT_FALSE(potion->internalFlags & ITEM_FLAG_INTERNAL_INVENTORY);
    EXPECT_EQ(potion->holdingBag, nullptr);
    EXPECT_EQ(inventory->bags[0], nullptr);  // the old bag left its slot
    ASSERT_NE(inventory->bags[2], nullptr);
    EXPECT_EQ(ItCliBagFind(51), inventory->bags[2]);
    EXPECT_EQ(pack->carriedBag, inventory->bags[2]);
    // Storage, special and unknown bags take their slots by type.
    EXPECT_EQ(ItCliBagAdd(inventory, ITEM_BAG_STORAGE, 9, 60, 20, nullptr)->slot, 9u);
    EXPECT_EQ(inventory->storageCount, 1u);
    EXPECT_EQ(ItCliBagAdd(inventory, ITEM_BAG_SPECIAL_3, 0, 61, 1, nullptr)->slot, 6u);
    EXPECT_EQ(ItCliBagAdd(inventory, ITEM_BAG_SPECIAL_5, 0, 62, 1, nullptr)->slot, 5u);
    EXPECT_EQ(ItCliBagAdd(inventory, 9, 3, 63, 1, nullptr)->slot, ITEM_BAG_SLOTS);
    EXPECT_EQ(Take(), Lines{});
}

TEST_F(ItCliItemTest, EquippedItemsFollowTheHeldItemAndTheHands) {
    CInventory* inventory = Player();
    CItem* held = Make(20, 6);
    ItCliInventorySetHeld(inventory, held);
    EXPECT_EQ(Take(), Lines{"ED 7 20 0 1"});
    CItem* shield = Make(21, 12);
    ItCliItemPut(inventory->equipped, shield, 1);
    // Not visible behind the held item; the hands become the active set.
    EXPECT_EQ(Take(), (Lines{"ED 7 21 1 0", "EE 7 21 1 0", "E9 7 0 0 0"}));
    ItCliInventorySetHeld(inventory, nullptr);
    EXPECT_EQ(Take(), Lines{"ED 7 21 1 1"});
    CItem* staff = Make(22, 2, ITEM_FLAG_TWO_HANDED);
    ItCliItemPut(inventory->equipped, staff, 0);
    EXPECT_EQ(Take(), (Lines{"ED 7 22 0 1", "ED 7 21 1 0", "EE 7 22 1 0", "E9 7 0 0 0"}));
    uint32_t main = 0, offHand = 0;
    ItCliWeaponSetGet(inventory, 0, &main, &offHand);
    EXPECT_EQ(main, 22u);
    EXPECT_EQ(offHand, 0u);  // the main item takes both hands
    ItCliItemTake(staff);
    EXPECT_EQ(Take(), (Lines{"F0 7 22 0 0", "ED 7 21 1 1", "EF 7 22 21 0", "EE 7 22 0 0", "E9 7 0 0 0"}));
}

TEST_F(ItCliItemTest, WeaponSetsChangeOnlyWhatChangedAndLeaveStorage) {
    CInventory* inventory = Player();
    CItem* axe = Make(30, 2);
    CItem* buckler = Make(31, 12);
    ItCliItemPut(inventory->bags[0], axe, 0);
    ItCliItemPut(inventory->bags[0], buckler, 1);
    Take();
    ItCliWeaponSetSet(inventory, 2, axe, buckler);
    EXPECT_EQ(Take(), (Lines{"EE 7 30 4 0", "EE 7 31 4 0", "E9 7 2 0 0"}));
    ItCliWeaponSetSet(inventory, 2, axe, buckler);
    EXPECT_EQ(Take(), Lines{"E9 7 2 0 0"});
    ItCliWeaponSetSetActive(inventory, 2);
    ItCliWeaponSetSetActive(inventory, 2);
    EXPECT_EQ(Take(), Lines{"E7 7 2 0 0"});
    // Into storage: out of the bag, into storage, out of set 2 (the off-hand stays).
    CBag* storage = ItCliBagAdd(inventory, ITEM_BAG_STORAGE, 8, 70, 20, nullptr);
    ItCliItemMove(axe, storage, 4);
    EXPECT_EQ(Take(), (Lines{"EF 7 30 0 0", "EC 7 30 8 4", "EE 7 30 0 0", "E9 7 2 0 0"}));
    EXPECT_EQ(inventory->sets[2][1], buckler);
    // A swap with an item in storage takes the other one out of its sets.
    ItCliItemSwap(axe, buckler);
    EXPECT_EQ(Take(), (Lines{"EE 7 31 0 0", "E9 7 2 0 0", "EF 7 30 8 4", "EF 7 31 0 1", "EC 7 30 0 1",
                             "EC 7 31 8 4"}));
}

TEST_F(ItCliItemTest, AnotherPlayersInventoryHasNoWeaponSets) {
    CInventory* other = ItCliInventoryCreate(8, true);
    ItCliBagAdd(other, ITEM_BAG_EQUIPPED, 0, 80, ITEM_EQUIP_SLOTS, nullptr);
    CItem* sword = Make(40, 2);
    ItCliItemPut(other->equipped, sword, 0);
    ItCliWeaponSetSet(other, 1, sword, nullptr);
    ItCliWeaponSetSetActive(other, 3);
    EXPECT_EQ(Take(), Lines{"ED 8 40 0 1"});
    EXPECT_EQ(sword->setMask, 0u);
    EXPECT_EQ(ItCliInventoryGetPlayer(), nullptr);
}

TEST_F(ItCliItemTest, TheSearchForRoomSkipsFullAndMissingBags) {
    CInventory* inventory = ItCliInventoryCreate(kOwner, false);
    EXPECT_EQ(ItCliInventoryFindRoom(inventory), ITEM_BAG_SLOTS);
    uint32_t id = 100;
    for (uint32_t slot = 0; slot <= ITEM_BAG_SLOT_BASIC_LAST; ++slot) {
        CBag* bag = ItCliBagAdd(inventory, ITEM_BAG_CARRIED, slot, 90 + slot, 2, nullptr);
        for (uint32_t i = 0; i < 2; ++i)
            ItCliItemPut(bag, Make(id++, 20), i);
    }
    EXPECT_EQ(ItCliInventoryFindRoom(inventory), ITEM_BAG_SLOTS);
    ItCliItemTake(ItCliItemFind(106));  // slot 3's first item
    EXPECT_EQ(ItCliInventoryFindRoom(inventory), 3u);
    ItCliBagSwap(inventory, 3, 0);
    EXPECT_EQ(ItCliInventoryFindRoom(inventory), 0u);
    ItCliBagResize(inventory->bags[1], 1);  // the item of the lost slot loses its place
    EXPECT_EQ(ItCliItemFind(103)->holdingBag, nullptr);
    EXPECT_EQ(ItCliInventoryFindRoom(inventory), 0u);
    Take();
    ItCliBagCompact(inventory->bags[0]);
    EXPECT_EQ(ItCliItemFind(107)->slot, 0u);
    ItCliInventoryAddGold(inventory, 500, false);
    ItCliInventoryAddGold(inventory, -200, false);
    ItCliInventoryAddGold(inventory, 70, true);
    EXPECT_EQ(Take(), (Lines{"E2 7 0 0 0", "EA 7 500 0 0", "EA 7 300 0 0", "EB 7 70 0 0"}));
}

TEST_F(ItCliItemTest, DeletingAnItemLetsEveryHolderGo) {
    CInventory* inventory = Player();
    CItem* axe = Make(30, 2);
    ItCliItemPut(inventory->bags[0], axe, 2);
    ItCliWeaponSetSet(inventory, 1, axe, nullptr);
    ItCliInventorySetHeld(inventory, axe);
    ItCliItemDelete(30);
    EXPECT_EQ(ItCliItemFind(30), nullptr);
    EXPECT_EQ(inventory->bags[0]->items[2], nullptr);
    EXPECT_EQ(inventory->bags[0]->occupied, 0u);
    EXPECT_EQ(inventory->sets[1][0], nullptr);
    EXPECT_EQ(inventory->held, nullptr);
    // Bags: unequipping puts the bag item into a bag; removing a bag frees its slot.
    CItem* pack = Make(31, ITEM_TYPE_BAG);
    ItCliItemPut(inventory->bags[0], pack, 0);
    Take();
    ItCliBagEquip(inventory, pack, 1, 52, 4);
    EXPECT_EQ(Take(), (Lines{"EF 7 31 0 0", "E1 7 1 31 0"}));
    ItCliBagUnequip(pack, inventory->bags[0], 5);
    EXPECT_EQ(Take(), (Lines{"E4 7 1 0 0", "EC 7 31 0 5"}));
    ItCliBagRemove(inventory->bags[0]);
    EXPECT_EQ(Take(), (Lines{"EF 7 31 0 5", "E4 7 0 0 0"}));
    EXPECT_EQ(inventory->bags[0], nullptr);
    // An item of the removed bag re-created outside every inventory leaves its listing,
    // so deleting it and then replacing the bag touches nothing freed.
    CBag* removed = ItCliBagFind(51);
    ASSERT_NE(removed, nullptr);
    ASSERT_EQ(removed->items[5], pack);
    Make(31, ITEM_TYPE_BAG);
    EXPECT_EQ(removed->items[5], nullptr);
    ItCliItemDelete(31);
    ItCliBagAdd(inventory, ITEM_BAG_CARRIED, 0, 51, 10, nullptr);
    ItCliInventoryDestroy(kOwner);
    EXPECT_EQ(ItCliInventoryFind(kOwner), nullptr);
    ItCliReset();
    EXPECT_EQ(ItCliItemCount(), 0u);
}

namespace {

uint32_t g_builds;
std::vector<std::vector<uint32_t>> g_files;

void CountingBuild(CItem* item) {
    ++g_builds;
    ItCliItemBuildTexts(item);
}
uint32_t RecordFiles(uint32_t count, const uint32_t* fileIds, uint32_t) {
    g_files.emplace_back(fileIds, fileIds + count);
    return 1;
}
// Book 4 has three pages (item, position, flags, picture), one without a picture, and a
// cover of its own.
const uint32_t kPages[] = {7, 0, 0, 0x501, 8, 1, 0, 0, 9, 2, 0, 0x502};
const ConstItemBookRec kBook = {{4, 0, 0, 100298, 0x500}, {kPages, kPages + 12}};
const ConstItemBookRec kEmptyBook = {{33, 4, 0, 100298, 0}, {nullptr, nullptr}};
const ConstItemBookRec* GetBook(uint32_t book) {
    return book == 4 ? &kBook : &kEmptyBook;
}
const ItCliOps kBuildOps = {
    .broadcast = Broadcast, .buildTexts = CountingBuild, .getBook = GetBook, .requestFiles = RecordFiles};

}  // namespace

TEST_F(ItCliItemTest, FullDetailBuildsTheTextsOnceAndAsksForABooksFiles) {
    ItCliSetOps(&kBuildOps);
    g_builds = 0;
    g_files.clear();
    const uint32_t words[] = {W647(4)};
    ItCliItemParams book{30, 0x80000900, ITEM_TYPE_BOOK, 0, 0, 0, 0, 0, 0};
    CItem* item = ItCliItemCreateFull(book, 1, 1, words, 1, u"\x1F5\x0");
    EXPECT_EQ(g_builds, 1u);
    EXPECT_FALSE(item->name.empty());
    EXPECT_EQ(item->name, item->fullName);
    // The model file first (the item's own), then the pages with files and the book.
    EXPECT_EQ(g_files, (std::vector<std::vector<uint32_t>>{{0x900}, {0x501, 0x502, 0x500}}));
    // Re-creation rebuilds once more; known files, a code without a book index or with
    // "no book" ask for nothing more.
    g_files.clear();
    const uint32_t noBook[] = {W647(ITEM_BOOKS)};
    ItCliItemCreateFull({30, 0x900, ITEM_TYPE_BOOK, 0, 0, 0, 0, 0, 0}, 1, 1, noBook, 1, u"\x1F5\x0");
    ItCliItemCreateFull({31, 0x900, ITEM_TYPE_BOOK, 0, 0, 0, 0, 0, 0}, 1, 1, nullptr, 0, u"\x1F5\x0");
    EXPECT_EQ(g_builds, 3u);
    EXPECT_EQ(g_files, (std::vector<std::vector<uint32_t>>{}));
    // Another type with a book index is no book.
    ItCliItemCreateFull({32, 0x900, 2, 0, 0, 0, 0, 0, 0}, 1, 1, words, 1, u"\x1F5\x0");
    EXPECT_EQ(g_files, (std::vector<std::vector<uint32_t>>{}));
}

}  // namespace ItCliItemTest_cpp
