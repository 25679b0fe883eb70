// The store cart's lines, lead item and purchase rules, and the catalogue's prices and
// price texts, on the tests' own item rows and account.
#include "StoreTestRows.h"
#include "../UiTest.h"

#include <bit>
#include <cstring>
#include <memory>
#include <utility>

#include "Net/Cli/GcApi.h"
#include "Support/Fatal.h"
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreStart.h"

namespace StoreCartTest_cpp {

namespace {

using Lines = std::vector<std::string>;

// Each test drives m_cart directly and reads back two things: the cart's own fields and the log of
// messages that the listener frame leaves in m_state.heard. The item rows and the account are
// answered out of m_state, so a test changes the rules by writing to m_state before it calls the
// cart.
class StoreCartTest : public UiFrameTest {
protected:
    // s_state is set before the rows, the account and the listener go in, so that anything they
    // run during setup finds this test's state.
    void SetUp() override {
        UiFrameTest::SetUp();
        StoreTest::s_state = &m_state;
        UiConstRowsSet(&StoreTest::kRows);
        StoreAccountSetOps(&StoreTest::kAccount);
        StoreCartInit(&m_cart);
        Make(StoreTest::ListenerProc, nullptr, 0, {0, 0}, {1, 1});
    }
    // m_state dies with the fixture, so the account, the rows and s_state are all unhooked here; a
    // pointer left behind would dangle into the next test.
    void TearDown() override {
        StoreAccountSetOps(nullptr);
        UiConstRowsSet(nullptr);
        StoreTest::s_state = nullptr;
        UiFrameTest::TearDown();
    }
    void Add(std::initializer_list<uint32_t> items) {
        for (uint32_t item : items)
            StoreCartAdd(&m_cart, item);
    }
    // Taking the log also empties it: each call gives just the messages since the last one, and a
    // call whose result is dropped discards what the preparation said.
    Lines Heard() { return std::exchange(m_state.heard, {}); }
    // The ids come in line order, not sorted, because a removal reorders the lines and tests check
    // the result.
    std::vector<uint32_t> Items() const {
        std::vector<uint32_t> ids;
        for (const StoreCartEntry& line : m_cart.m_lines)
            ids.push_back(StoreItemId(line.item));
        return ids;
    }

    // This lasts for the whole test while tables of cases start the cart afresh for each row, so a
    // loop has to set again every right or count that its cases vary.
    StoreTest::State m_state;
    StoreCart m_cart;
};

TEST_F(StoreCartTest, LinesAndTheLeadItemAnnounceEveryChange) {
    Add({31});
    EXPECT_EQ(m_cart.m_leadItem, 31u);
    Add({7, 7, 16});
    EXPECT_EQ(m_cart.m_leadItem, 7u);  // first of the lead list with a line, not the newest
    // The second 7 makes no new line: it raises the quantity and is heard as "update 7 2".
    EXPECT_EQ(Heard(), (Lines{"add 31", "add 7", "update 7 2", "add 16"}));
    EXPECT_EQ(StoreCartGetQuantity(&m_cart, 7), 2u);
    // Asking for the quantity of an item without a line gives 0, whereas removing it or setting
    // its quantity is fatal, as checked below.
    EXPECT_EQ(StoreCartGetQuantity(&m_cart, 8), 0u);
    EXPECT_TRUE(StoreCartIsReady(&m_cart));

    // A quantity is held to what the account may buy; 0 makes the cart not ready.
    StoreCartSetQuantity(&m_cart, 16, 40);
    EXPECT_EQ(StoreCartGetQuantity(&m_cart, 16), 26u);
    StoreCartSetQuantity(&m_cart, 16, 0);
    EXPECT_FALSE(StoreCartIsReady(&m_cart));
    // The message carries the quantity as stored: the 40 asked for is heard as 26.
    EXPECT_EQ(Heard(), (Lines{"update 16 26", "update 16 0"}));

    // The last line takes a removed one's place; the lead moves to the next in list order.
    StoreCartRemove(&m_cart, 7);
    // The lines were 31, 7, 16; 16 moves from index 2 to index 1.
    EXPECT_EQ(Items(), (std::vector<uint32_t>{31, 16}));
    EXPECT_EQ(m_cart.m_leadItem, 31u);
    EXPECT_EQ(Heard(), Lines{"remove 7"});
    EXPECT_FATAL(StoreCartRemove(&m_cart, 7), "index != (unsigned)-1");
    EXPECT_FATAL(StoreCartSetQuantity(&m_cart, 8, 1), "index != (unsigned)-1");

    // Clearing without a purchase: one message per line, then the end, and discount mode 2.
    m_cart.m_discount = 1;
    StoreCartClear(&m_cart);
    // 4294967295 is 0xFFFFFFFF, the end mark that follows the last line's message and stands for
    // no item.
    EXPECT_EQ(Heard(), (Lines{"remove 31", "remove 16", "remove 4294967295"}));
    EXPECT_EQ(m_cart.m_leadItem, STORE_ITEM_NONE);
    EXPECT_EQ(m_cart.m_discount, 2u);
    // After a purchase (a positive amount charged) the mode stays.
    Add({14});
    // Word 6 holds the amount as the bits of a float, hence the bit_cast; a plain conversion would
    // store the integer 9.
    const uint32_t reply[9] = {0, 5, 0, 0, 0, 0, std::bit_cast<uint32_t>(9.99f), 0, 0};
    StoreCartMarkPurchased(&m_cart, reply, sizeof reply);
    // The clear above left the mode at 2, so it is put back to 1 first; otherwise an unchanged
    // mode and a newly set one would look alike.
    m_cart.m_discount = 1;
    StoreCartClear(&m_cart);
    EXPECT_EQ(m_cart.m_discount, 1u);
}

// Adding a line does not ask the purchase rules: 88 goes in although it cannot be added, and 31
// goes in later with its base already owned. That lets the test build carts the rules would
// refuse.
TEST_F(StoreCartTest, RemovingABaseTakesOnlyTheDependantsItNoLongerAllows) {
    // No rights: 19, 50 and 88 lean on base 31; 88 answers "cannot" (1) without it.
    Add({31, 19, 50, 88, 61});
    StoreCartRemove(&m_cart, 31);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{88}));
    // The order of messages shows the swaps. Taking 31 out puts 61 first: 61, 19, 50, 88. Removing
    // 61 brings 88 to the front, where it stays; then 19 goes, 50 takes its place at index 1 and
    // goes too.
    EXPECT_EQ(Heard(), (Lines{"add 31", "add 19", "add 50", "add 88", "add 61", "remove 31", "remove 61",
                              "remove 19", "remove 50"}));
    // With a base owned nothing depends on the cart.
    StoreCartClear(&m_cart);
    m_state.rights = 1;
    Add({31, 19});
    StoreCartRemove(&m_cart, 31);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{19}));
}

TEST_F(StoreCartTest, CanAddAnswersWhatIsMissing) {
    struct Case {
        uint32_t item;
        // Two separate masks of the account's rights, 64 bits wide because cases use bits 32 and
        // 33 of the second.
        uint64_t rights, rightsEx;
        std::initializer_list<uint32_t> cart;
        uint32_t answer;
    };
    // Neighbouring rows differ in one input to show what decides. Item 37 is refused with rights 2
    // and allowed with rights 1, so one particular base counts; item 50 is refused beside 7 and
    // allowed beside 31.
    const Case cases[] = {
        {0, 0, 0, {}, STORE_CAN_ADD},
        {0, 1, 0, {}, STORE_CANNOT_ADD},  // owned
        {20, 0, 0, {}, STORE_CANNOT_ADD},  // no product row
        {17, 0, 0, {}, STORE_NEEDS_BASE},
        {17, 0, 0, {31}, STORE_CAN_ADD},
        {56, 0, 0, {}, STORE_NEEDS_BASE},
        {57, 0, 0, {}, STORE_NEEDS_BASE},
        {19, 0, 0, {}, STORE_NEEDS_BASE},
        {19, 0x10, 0, {}, STORE_CAN_ADD},
        {90, 0, 0, {}, STORE_NEEDS_BASE},
        {37, 0, 0, {}, STORE_NEEDS_BASE_1},
        {37, 2, 0, {}, STORE_NEEDS_BASE_1},
        {37, 1, 0, {}, STORE_CAN_ADD},
        {49, 0, 0, {}, STORE_NEEDS_MATCHING_BASE},
        {49, 0, 0, {54}, STORE_CAN_ADD},
        {50, 0, 0, {7}, STORE_NEEDS_MATCHING_BASE},  // group 4 is not group 2
        {50, 0, 0, {31}, STORE_CAN_ADD},
        {51, 0x10, 0, {}, STORE_CAN_ADD},
        {52, 0, 0, {14}, STORE_CAN_ADD},
        {53, 0, 0, {}, STORE_NEEDS_MATCHING_BASE},
        {53, 0, 1ull << 32, {}, STORE_CAN_ADD},
        {88, 0, 0, {}, STORE_CANNOT_ADD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.item << " rights " << c.rights);
        // A fresh cart per case keeps the lines of one row from satisfying the base needed by the
        // next.
        StoreCartInit(&m_cart);
        m_state.rights = c.rights;
        m_state.rightsEx = c.rightsEx;
        Add(c.cart);
        EXPECT_EQ(StoreCartCanAdd(&m_cart, c.item), c.answer);
    }
    // 128 units fill the cart for every item, even one otherwise allowed.
    StoreCartInit(&m_cart);
    m_state.rights = 0;
    // Item 0 may now be bought 250 times, so the cart's limit of 128 units is reached before the
    // item's own 26.
    m_state.Set(0, 250, 0);
    for (int i = 0; i < 127; ++i)
        StoreCartAdd(&m_cart, 0);
    // At 127 units there is still room for one; the next add closes the cart.
    EXPECT_EQ(StoreCartCanAdd(&m_cart, 0), STORE_CAN_ADD);
    StoreCartAdd(&m_cart, 0);
    // Items 19 and 37 lack a base and 20 has no product row, yet all answer "full", so the unit
    // limit is tested before those rules.
    for (uint32_t item : {0u, 19u, 20u, 37u, 99u})
        EXPECT_EQ(StoreCartCanAdd(&m_cart, item), STORE_CART_FULL) << item;
}

TEST_F(StoreCartTest, PurchasableUnitsFollowTheProductRules) {
    struct Case {
        const char* what;
        uint32_t item;
        uint64_t rights, rightsEx;
        // Owned counts by feature id; an id that is absent counts as none owned.
        std::map<uint32_t, uint32_t> features;
        std::initializer_list<uint32_t> cart;
        uint32_t units;
    };
    // In the 118 and 119 rows, n is the count of 118 plus three times the count of 119. Two of 118
    // and one of 119 make 5, leaving 26 - 5 = 21 of item 87. For item 88, n = 2 leaves 2, n = 4
    // leaves 1 and n = 6 leaves none.
    const Case cases[] = {
        {"base", 7, 0, 0, {}, {}, 26},
        {"base owned", 7, 2, 0, {}, {}, 0},
        {"base beside its group", 8, 0, 0, {}, {9}, 0},
        {"bundle with one base", 63, 4, 0, {}, {}, 26},
        {"bundle with two bases", 63, 5, 0, {}, {}, 0},
        {"bundle beside a base", 67, 0, 0, {}, {14}, 0},
        {"edition of base 1", 31, 0, 0, {}, {}, 26},
        {"edition, base owned", 31, 1, 0, {}, {}, 0},
        {"upgrade to base 1", 43, 0, 0, {}, {18}, 0},
        {"upgrade without base", 37, 0, 0, {}, {}, 0},
        {"upgrade already had", 37, 1, 0x100, {}, {}, 0},
        {"upgrade", 37, 1, 0, {}, {}, 26},
        {"second mask owned", 16, 0, 0x10000, {}, {}, 0},
        {"second mask free", 16, 0, 0, {}, {}, 26},
        {"base-any pack", 17, 1, 0, {}, {}, 26},
        {"base-any pack beside 64", 17, 1, 0, {}, {64}, 0},
        {"base-any pack without base", 17, 0, 0, {}, {}, 0},
        {"pack of base 1 beside 17", 18, 0, 0, {}, {17}, 0},
        {"pack 64 beside its group", 64, 0, 0, {}, {31}, 0},
        {"pack 64", 64, 0, 0, {}, {7}, 26},
        {"bit 33", 56, 0, 0, {}, {7}, 26},
        {"bit 33 owned", 56, 1, 1ull << 33, {}, {}, 0},
        {"57 without base", 57, 0, 0, {}, {}, 0},
        {"57 owned", 57, 1, 0, {{87, 1}}, {}, 0},
        {"57", 57, 1, 0, {}, {}, 26},
        {"feature 1: two bases, three owned", 19, 3, 0, {{1, 3}}, {}, 25},
        {"feature 1: one base, all bought", 19, 1, 0, {{1, 26}}, {}, 0},
        {"feature 1: no base", 19, 0, 0, {}, {}, 0},
        {"one-time", 27, 0, 0, {}, {}, 1},
        {"one-time owned", 27, 0, 0, {{15, 1}}, {}, 0},
        {"28 beside an owned 15", 49, 1, 0, {{15, 1}}, {}, 0},
        {"29 with its right", 50, 8, 0, {}, {}, 1},
        {"29 without", 50, 1, 0, {}, {}, 0},
        {"32 by bit 32", 53, 0, 1ull << 32, {}, {}, 1},
        {"88 complete", 54, 0, 0, {{15, 1}, {17, 1}, {31, 1}, {32, 1}}, {}, 0},
        {"88", 54, 0, 0, {{15, 1}, {17, 1}, {31, 1}}, {}, 1},
        {"89: some left", 60, 1, 0, {{89, 3}}, {}, 23},
        {"89: none left", 60, 1, 0, {{89, 26}}, {}, 0},
        {"118", 87, 1, 0, {{118, 2}, {119, 1}}, {}, 21},
        {"118 beside 120", 87, 1, 0, {}, {89}, 0},
        {"119, n = 2", 88, 1, 0, {{118, 2}}, {}, 2},
        {"119, n = 4", 88, 1, 0, {{118, 1}, {119, 1}}, {}, 1},
        {"119, n = 6", 88, 1, 0, {{119, 2}}, {}, 0},
        {"120", 89, 1, 0, {}, {}, 1},
        {"120 beside 118", 89, 1, 0, {}, {87}, 0},
        {"part", 68, 1, 0, {}, {}, 1},
        {"part, set in cart", 68, 1, 0, {}, {70}, 0},
        {"part, set of sets", 68, 1, 0, {{132, 1}}, {}, 0},
        {"part, no base", 68, 0, 0, {}, {}, 0},
        {"set, one part free", 70, 1, 0, {{99, 1}}, {}, 1},
        {"set, both parts taken", 70, 1, 0, {{99, 1}}, {68}, 0},
        {"pair set, one part taken", 73, 1, 0, {{102, 1}}, {}, 0},
        {"pair set", 73, 1, 0, {}, {}, 1},
        {"triple set, one part", 83, 1, 0, {{112, 1}}, {}, 1},
        {"triple set, two parts", 83, 1, 0, {{112, 1}}, {81}, 0},
        {"set of sets", 99, 1, 0, {{101, 1}, {108, 1}, {98, 1}}, {}, 1},
        {"set of sets, too many", 99, 1, 0, {{101, 1}, {110, 1}, {98, 1}, {99, 1}}, {}, 0},
        {"set of sets beside a part", 99, 1, 0, {}, {68}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreCartInit(&m_cart);
        m_state.rights = c.rights;
        m_state.rightsEx = c.rightsEx;
        // The whole map is replaced, so counts from an earlier row cannot leak into this one.
        m_state.features = c.features;
        Add(c.cart);
        EXPECT_EQ(StoreCartGetPurchasable(&m_cart, c.item, false), c.units);
    }
    // The cart's own units count only when asked.
    StoreCartInit(&m_cart);
    // The last row of the table leaves rights at 1, so the account is emptied again before the
    // next check.
    m_state.rights = 0;
    m_state.features = {};
    Add({16, 16, 16});
    EXPECT_EQ(StoreCartGetPurchasable(&m_cart, 16, false), 26u);
    // Three units on one line: 26 - 3 = 23.
    EXPECT_EQ(StoreCartGetPurchasable(&m_cart, 16, true), 23u);
}

TEST_F(StoreCartTest, DiscountsByOpenFlagsAndLeadItem) {
    struct Case {
        uint32_t flags, discount;
        std::initializer_list<uint32_t> cart;
        uint32_t item;
        bool strict, discounted;
    };
    // The strict rows turn on the lead item. With 31 leading, mode 0 denies 31 and discounts 7,
    // while mode 2 does the reverse. Adding 8 takes the lead from 31, so under mode 0 it is 31
    // that is discounted and 8 that is not. The last row opens every flag and item 20 still gets
    // nothing.
    const Case cases[] = {
        {0x10, 0, {}, 7, true, true},      {0x4, 0, {}, 7, false, true},  {0, 0, {}, 7, false, false},
        {0x4, 2, {}, 7, true, true},       {0x4, 2, {31}, 31, true, true}, {0x4, 2, {31}, 7, true, false},
        {0x4, 0, {31}, 31, true, false},   {0x4, 0, {31}, 7, true, true},  {0x4, 0, {31, 8}, 31, true, true},
        {0x4, 0, {31, 8}, 8, true, false}, {0x10, 0, {}, 17, true, true},  {0x2000, 0, {}, 19, true, true},
        {0x800, 0, {}, 87, true, true},    {0x8, 0, {}, 61, true, true},   {0x1000, 0, {}, 98, true, true},
        {0xFFFFFFFF, 0, {}, 20, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " item " << c.item);
        StoreCartInit(&m_cart);
        // Flags and mode are set after StoreCartInit, so that its reset cannot undo them.
        StoreCartSetFlags(&m_cart, c.flags);
        m_cart.m_discount = c.discount;
        Add(c.cart);
        EXPECT_EQ(StoreCartIsDiscounted(&m_cart, c.item, c.strict), c.discounted);
    }
}

TEST_F(StoreCartTest, RepliesFillThePricesOfEveryRegionVariant) {
    // Builds a reply whose four price columns differ by one: a price of 1.5 is stored as 1.5, 2.5,
    // 3.5 and 4.5, so reading the wrong column shows up.
    auto reply = [](std::initializer_list<std::pair<uint32_t, float>> entries) {
        auto r = std::make_unique<GcShopCatalogRecord>();
        // Zeroing matters beyond tidiness: the loop below counts itemCount up from 0.
        memset(r.get(), 0, sizeof *r);
        r->currency = 2;
        r->discountFlag = 3;
        for (const auto& [code, price] : entries) {
            const uint32_t i = r->itemCount++;
            r->itemIds[i] = code;
            for (uint32_t k = 0; k < 4; ++k)
                r->values[k][i] = price + static_cast<float>(k);
        }
        return r;
    };
    StoreSetPrices(&m_cart, *reply({{1, 1.5f}, {17, 4.0f}}));
    EXPECT_EQ(m_cart.m_currency, 2u);
    EXPECT_EQ(m_cart.m_discount, 3u);
    float prices[4];
    // Three items share one product code, so a single entry of the reply prices all of them.
    for (uint32_t item : {0u, 3u, 5u}) {  // code 1
        StorePriceGet(item, prices);
        EXPECT_EQ(prices[2], 3.5f) << item;
    }
    StorePriceGet(15, prices);  // code 17
    EXPECT_EQ(prices[0], 4.0f);
    StorePriceGetHalf(15, prices);
    // Column 3 holds 4 + 3 = 7, and half of that is 3.5.
    EXPECT_EQ(prices[3], 3.5f);
    StorePriceGet(6, prices);  // code 15, not listed
    // A code the reply does not list reads as price 0 and is no error.
    EXPECT_EQ(prices[2], 0.0f);
    // The next reply starts from a cleared table.
    StoreSetPrices(&m_cart, *reply({{17, 2.0f}}));
    StorePriceGet(0, prices);
    EXPECT_EQ(prices[2], 0.0f);
    EXPECT_EQ(StoreCatalogCode(99), 77u);
    // Ids run from 0 to 99; anything beyond gets code 31 instead of reading past the table.
    EXPECT_EQ(StoreCatalogCode(100), 31u);
    EXPECT_EQ(StoreCatalogCode(0xFFFFFFFF), 31u);
}

TEST_F(StoreCartTest, ListPricesAndPriceTexts) {
    struct Case {
        uint32_t currency;
        float price, list;
    };
    // The same price can mean different things by currency: 7.49 has a list price of 9.99 in
    // currency 1 and none in currency 2. An answer of 0 means there is none.
    for (const Case& c : {Case{1, 7.49f, 9.99f}, Case{1, 5.00f, 0}, Case{0, 4.95f, 9.95f}, Case{0, 4.99f, 9.99f},
                          Case{2, 6.74f, 8.99f}, Case{2, 7.49f, 0}, Case{3, 4.49f, 5.99f}, Case{4, 4.99f, 0}}) {
        m_cart.m_currency = c.currency;
        EXPECT_EQ(StoreGetListPrice(&m_cart, c.price), c.list) << c.currency << " " << c.price;
    }
    // Currency 2 is written with a decimal comma, the others here with a point.
    EXPECT_EQ(UiTestCoded(StorePriceFormat(2, 1.5f)), "[34889|1,50]");
    EXPECT_EQ(UiTestCoded(StorePriceFormat(1, 1.5f)), "[33142|1.50]");
    EXPECT_EQ(UiTestCoded(StorePriceFormat(3, 12.345f)), "[34891|12.35]");
    // A currency outside the known ones falls back to the text of currency 1.
    EXPECT_EQ(UiTestCoded(StorePriceFormat(7, 2)), "[33142|2.00]");
    // The last field is the list price. Being above 0 it adds the struck-through 9.99 before the
    // price; the record below has 0 there and shows plain prices.
    const StorePriceRecord struck = {{0, 4.99f, 0, 0}, 1, 9.99f};
    EXPECT_EQ(UiTestCoded(StorePriceGetText(struck)), "[78936|[33142|9.99]|[33142|4.99]]");
    // Currency 0 joins the currency 2 and 3 prices, whatever 0 and 1 hold.
    const StorePriceRecord both = {{8, 9, 2.5f, 3}, 0, 0};
    EXPECT_EQ(UiTestCoded(StorePriceGetText(both)), "[34889|2,50][2][34891|3.00]");
}

TEST_F(StoreCartTest, StartListsByOpenFlagsAndRegion) {
    StoreCartSetFlags(&m_cart, 0x800 | 0x1000);
    EXPECT_EQ(StoreStartFeatured(&m_cart)[0], 87u);  // the first flag of the table wins
    StoreCartSetFlags(&m_cart, 0x1000);
    // A featured list may hold empty slots, marked STORE_ITEM_NONE, which callers have to skip.
    EXPECT_EQ(StoreStartFeatured(&m_cart)[5], STORE_ITEM_NONE);
    StoreCartSetFlags(&m_cart, 0);
    EXPECT_EQ(StoreStartFeatured(&m_cart)[0], 61u);
    // The cart offers no item, so both lists come out empty.
    EXPECT_TRUE(StoreStartListItems(&m_cart, STORE_LIST_FEATURED).empty());
    EXPECT_TRUE(StoreStartListItems(&m_cart, STORE_LIST_FULL).empty());
    // List 2 is neither of the two kinds and stops the program instead of coming back empty.
    EXPECT_FATAL(StoreStartListItems(&m_cart, 2), "itemCurrent && itemTerm");
}

}  // namespace

namespace {

// Files of the store cache: asked ids, whether the archive has them, whether they are in.
struct Files {
    // The close operation is given a handle and not an id, so closed gets a 1 per call and just
    // its size means something.
    std::vector<uint32_t> requested, closed;
    bool present = false, loaded = false;
};
// The operations are plain function pointers and cannot capture, so they reach the test's Files
// through this pointer; it must be set for as long as they can be called.
Files* s_files = nullptr;
HandleRec* const kHandle = reinterpret_cast<HandleRec*>(uintptr_t{0x1000});
const StoreFileOps kFileOps = {
    [](uint32_t id) { s_files->requested.push_back(id); },
    [](uint32_t) { return s_files->present ? kHandle : nullptr; },
    [](HandleRec*) { return s_files->loaded; },
    [](HandleRec*) { s_files->closed.push_back(1); },
};

TEST_F(StoreCartTest, EachFileIsAskedForAndAnnouncedOnce) {
    Files files;
    s_files = &files;
    StoreFileSetOps(&kFileOps);
    // File 0 answers false and is not asked for, as the list of requests below confirms.
    EXPECT_FALSE(StoreFileRequest(0, false));
    EXPECT_FALSE(StoreFileRequestAndClose(77));  // not in the archive yet
    files.present = true;
    EXPECT_FALSE(StoreFileRequestAndClose(77));  // still loading
    files.loaded = true;
    EXPECT_TRUE(StoreFileRequestAndClose(77));
    EXPECT_TRUE(StoreFileRequestAndClose(77));
    // Four calls made one request: the retries while the file is absent or loading do not ask
    // again.
    EXPECT_EQ(files.requested, std::vector<uint32_t>{77});
    // The file is closed once, on the call that finds it loaded; the call after that answers true
    // without closing anything.
    EXPECT_EQ(files.closed.size(), 1u);
    EXPECT_EQ(Heard(), Lines{"file 77"});
    // Preloading asks for the pictures of the player's region and region 0 only, and keeps
    // them open until the cache is emptied.
    m_state.items[2].word[7] = 200;
    m_state.items[2].word[10] = 203;
    m_state.items[4].word[7] = 400;
    m_state.items[4].word[2] = 3;
    StoreFilePreload(&m_state.categories[0]);
    // 400 belongs to item 4, which is set to region 3, so it is missing here.
    EXPECT_EQ(files.requested, (std::vector<uint32_t>{77, 200, 203}));
    EXPECT_EQ(Heard(), (Lines{"file 200", "file 203"}));
    StoreFileFreeAll();
    // One close from file 77 and two from the preloaded pictures; 77 is not closed a second time.
    EXPECT_EQ(files.closed.size(), 3u);
    EXPECT_TRUE(StoreFileRequestAndClose(77));  // a new cache asks again
    EXPECT_EQ(files.requested.back(), 77u);
    // The order counts: emptying the cache may close handles through the operations, and these
    // read s_files, so the cache goes first and the pointer last.
    StoreFileFreeAll();
    StoreFileSetOps(nullptr);
    s_files = nullptr;
}

TEST_F(StoreCartTest, ARegionChangeSwapsTheCartsVariants) {
    // Items 0, 2 and 4 are one product (code 1) for regions 1, 3 and 1; 14 has no variant.
    m_state.Set(0, 26, 1);
    m_state.Set(2, 26, 3);
    m_state.Set(4, 26, 1);
    m_state.Set(14, 26, 1);
    Add({0, 14});
    // Drops the two "add" messages so that the checks below see only the remap.
    Heard();
    m_state.accountRegion = 2;  // with the test's text language: store region 2
    StoreCartRemapRegion(&m_cart);
    // No variant of code 1 is for region 2 yet, so both lines stay, though the end of the remap is
    // still announced.
    EXPECT_EQ(Items(), (std::vector<uint32_t>{0, 14}));
    EXPECT_EQ(Heard(), Lines{"remapped"});
    m_state.Set(2, 26, 2);
    m_state.Set(14, 26, 0);
    StoreCartRemapRegion(&m_cart);
    EXPECT_EQ(Items(), (std::vector<uint32_t>{2, 14}));
    EXPECT_EQ(m_cart.m_leadItem, 14u);
    // Item 14 is now for every region and becomes its own replacement, which is announced like a
    // real swap.
    EXPECT_EQ(Heard(), (Lines{"replace 0 2", "replace 14 14", "remapped"}));
    // Already in the region: nothing is said.
    StoreCartRemapRegion(&m_cart);
    // Here even "remapped" is left out, unlike in the first call, where the lines did not fit the
    // region.
    EXPECT_EQ(Heard(), Lines{});
}

}  // namespace

}  // namespace StoreCartTest_cpp
