// The store's browsing pages on the tests' own items: tile order, the category page's slide
// and refills, tile clicks and marks, banner tiles, the start page's banner and featured row,
// the showcase's pages and flying tile, the tabs and the promotion poster.
#include "StorePagesFixture.h"

#include <algorithm>
#include <numeric>
#include <random>

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/Store/StoreDetails.h"
#include "Ui/Store/StoreShowcase.h"
#include "Ui/Store/StoreStart.h"
#include "Ui/Store/StoreStartPage.h"
#include "Ui/Store/StoreTiles.h"

namespace StoreBrowseTest_cpp {

namespace {

// Items the tests' cart offers to the pages.
std::vector<uint32_t> s_browseOffers;
bool BrowseOffers(uint32_t id) {
    return std::find(s_browseOffers.begin(), s_browseOffers.end(), id) != s_browseOffers.end();
}

// Hears the pages' requests to the store, and answers the showcase's question for the cart
// panel's rectangle with {100, 50, 160, 90}.
uintptr_t BrowseOwnerProc(const FrameMsgHdr* hdr, void* data, void* result) {
    auto id = [&] { return std::to_string(*static_cast<const uint32_t*>(data)); };
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            for (uint32_t msg : {STORE_MSG_SET_CATEGORY, STORE_MSG_ITEM_SHOW_DETAILS, STORE_MSG_SHOWCASE_RESET})
                FrameRegisterBroadcast(hdr->frameId, msg);
            break;
        case STORE_MSG_SET_CATEGORY: StoreTest::s_state->heard.push_back("set-category " + id()); return 0;
        case STORE_MSG_ITEM_SHOW_DETAILS: StoreTest::s_state->heard.push_back("show " + id()); return 0;
        case STORE_MSG_SHOWCASE_RESET: StoreTest::s_state->heard.push_back("reset"); return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *static_cast<const FrameNotifyMsg*>(data);
            if (n.notifyId == 7 && n.result) {
                const float rect[4] = {100, 50, 160, 90};
                std::copy(rect, rect + 4, static_cast<float*>(n.result));
            }
            break;
        }
        default: break;
    }
    return StoreTest::CartOwnerProc(hdr, data, result);
}

class StoreBrowseTest : public StoreTest::PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        FrameDestroy(m_owner);
        m_owner = Make(BrowseOwnerProc, nullptr, 0, {0, 0}, {800, 600});
        s_browseOffers.clear();
        m_cart.m_offers = BrowseOffers;
    }
    void TearDown() override {
        s_browseOffers.clear();
        PagesTest::TearDown();
    }
    // Ticks of the frames' own animations by the elapsed seconds given (no clock), each
    // after a layout pass as in the program's ticks.
    static void Prepare(float dt, int steps = 1) {
        for (int i = 0; i < steps; ++i) {
            FrameLayoutPass();
            FrMsgBroadcast(FRAME_MSG_PREPARE, &dt, nullptr);
        }
    }
    static void Broadcast(uint32_t msg, uint32_t word) { FrameBroadcast(msg, &word, nullptr); }
    static void LeftDown(FrameId frameId, float x = 1, float y = 1) {
        FrameMouseMsg mouse{0, 0, x, y, 1, 1, 0};
        FrMsgSend(FrameFromId(frameId), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    }
    // The item ids of a frame list's items, in order.
    static std::vector<uint32_t> Items(FrameId list) {
        std::vector<uint32_t> ids;
        FrameId item = 0;
        int32_t code = 0;
        CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            ids.push_back(static_cast<uint32_t>(code));
            CtlFrameListGetRelativeItem(list, CTL_FRAMELIST_REL_AFTER, code, &item, &code);
        }
        return ids;
    }
    static Coord2f Where(FrameId frameId) {
        FrameLayoutPass();
        Coord2f offset{};
        FrameGetPlacement(frameId, &offset, nullptr, nullptr, nullptr);
        return offset;
    }
    static std::string Coded(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMsg(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return UiTestCoded(coded.Ptr());
    }
    // A list of tiles of the ids in that order, then sorted by the tiles' handler.
    FrameId SortedList(const std::vector<uint32_t>& ids) {
        const FrameId list = Page(CtlFrameListProc);
        for (uint32_t id : ids)
            Add(list, id);
        FrameSendMsg(list, CTL_FRAMELIST_MSG_SET_SORT_HANDLER, reinterpret_cast<void*>(&StoreTileSortAfter), nullptr);
        return list;
    }
    static void Add(FrameId list, uint32_t id) {
        CtlFrameListAddItem(list, 0, static_cast<int32_t>(id), StoreItemTileProc,
                            reinterpret_cast<void*>(uintptr_t{id}));
    }
    static FrameId CategoryList(FrameId page) {
        return CtlViewGetPage(FrameGetChild(page, STORE_CATEGORY_CHILD_VIEW));
    }
};

TEST_F(StoreBrowseTest, TilesFollowTheirKeysAndEqualKeysKeepTheirOrder) {
    // Items 0 and 31 share a key: whichever came first stays first.
    for (auto order : {std::vector<uint32_t>{31, 0, 1}, std::vector<uint32_t>{0, 1, 31}}) {
        const FrameId list = SortedList(order);
        EXPECT_EQ(Items(list), (std::vector<uint32_t>{order[0] == 31 ? 31u : 0u, order[0] == 31 ? 0u : 31u, 1}));
        FrameDestroy(list);
    }
    // All 100 shuffled: keys never fall, and equal keys keep the order they were added in.
    std::vector<uint32_t> ids(STORE_ITEMS);
    std::iota(ids.begin(), ids.end(), 0u);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(35100));
    const FrameId list = SortedList(ids);
    const std::vector<uint32_t> shown = Items(list);
    ASSERT_EQ(shown.size(), STORE_ITEMS);
    std::vector<uint32_t> expected = ids;
    std::stable_sort(expected.begin(), expected.end(),
                     [](uint32_t a, uint32_t b) { return StoreTileSortKey(a) < StoreTileSortKey(b); });
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(StoreTileSortKey(70), 0u);
    EXPECT_EQ(StoreTileSortKey(20), 99u);
}

TEST_F(StoreBrowseTest, TilePicturesShowTheirItemsPartOfTheFile) {
    m_state.items[10].word[5] = STORE_KIND_SKILL_PACK;
    m_state.items[12].word[5] = STORE_KIND_BANNER;
    m_state.items[56].word[5] = STORE_KIND_BANNER;
    m_state.items[14].word[5] = STORE_KIND_TEXT;
    const struct {
        uint32_t item;
        float w, h;
    } cases[] = {{54, 230, 230}, {56, 256, 256}, {37, 185, 256}, {42, 185, 256},
                 {10, 185, 256}, {12, 185, 256}, {14, 256, 256}, {43, 256, 256}};
    for (const auto& c : cases) {
        const Coord2f size = StoreTilePictureSize(c.item);
        EXPECT_EQ(size.x, c.w) << c.item;
        EXPECT_EQ(size.y, c.h) << c.item;
    }
}

TEST_F(StoreBrowseTest, TheCategoryPageSlidesOutRefillsAndMarksTheOpenItem) {
    s_browseOffers = {30, 4, 0, 2, 7};
    const FrameId page = Page(StoreCategoryPageProc);
    const FrameId view = FrameGetChild(page, STORE_CATEGORY_CHILD_VIEW);
    Broadcast(STORE_MSG_ITEM_SHOW_DETAILS, 4);
    Broadcast(STORE_MSG_CATEGORY_CHANGED, 0);
    Prepare(0.016f);
    // Category 0's offered items by key; the open item's tile alone is marked.
    const FrameId list = CategoryList(page);
    EXPECT_EQ(Items(list), (std::vector<uint32_t>{0, 2, 4, 30}));
    for (uint32_t id : {0u, 2u, 4u, 30u})
        EXPECT_EQ(FrameGetChild(FrameGetChild(list, static_cast<int32_t>(id)), STORE_TILE_CHILD_MARK) != 0, id == 4)
            << id;
    EXPECT_EQ(Coded(FrameGetChild(CtlViewGetHeader(view), STORE_HEADER_CHILD_TITLE)), "[32943]");
    Prepare(0.05f, 40);
    const float rootHeight = [] {
        Coord2f size{};
        FrameGetPlacement(FRAME_ID_ROOT, nullptr, &size, nullptr, nullptr);
        return size.y;
    }();
    EXPECT_NEAR(Where(view).y, 0, 0.01f * rootHeight);

    // Another category slides the list out; a change back meanwhile neither restarts the
    // slide nor refills before the list is out.
    Broadcast(STORE_MSG_CATEGORY_CHANGED, 1);
    Prepare(0.02f, 3);
    const float leaving = Where(view).y;
    EXPECT_LT(leaving, -0.05f * rootHeight);
    Broadcast(STORE_MSG_CATEGORY_CHANGED, 0);
    const FrameId tile = FrameGetChild(list, 4);
    Prepare(0.02f);
    EXPECT_LT(Where(view).y, leaving);
    EXPECT_EQ(FrameGetChild(list, 4), tile);
    Prepare(0.02f, 40);
    EXPECT_NE(FrameGetChild(list, 4), tile);  // refilled once out
    EXPECT_EQ(Items(list), (std::vector<uint32_t>{0, 2, 4, 30}));

    // Cart messages and remaps refill in place with what is offered now.
    s_browseOffers = {2, 7};
    Broadcast(STORE_MSG_ITEMS_REMAPPED, 0);
    EXPECT_EQ(Items(list), (std::vector<uint32_t>{2}));
    s_browseOffers = {2, 6};
    Broadcast(STORE_MSG_ADD_TO_CART, 6);
    EXPECT_EQ(Items(list), (std::vector<uint32_t>{2, 6}));
}

TEST_F(StoreBrowseTest, ATileClickAsksForItsCategoryFirstAndPlainTilesAreNeverMarked) {
    const FrameId tile = Page(StoreItemTileProc, 0, reinterpret_cast<void*>(uintptr_t{7}));
    const FrameId plain = Page(StoreItemTileProc, STORE_TILE_STYLE_PLAIN, reinterpret_cast<void*>(uintptr_t{7}));
    EXPECT_EQ(FrameSendMsg(tile, STORE_ITEM_MSG_GET_ID, nullptr, nullptr), 7u);
    EXPECT_EQ(FrameGetChild(plain, STORE_TILE_CHILD_BULLET), 0u);
    Heard();
    LeftDown(tile);
    // The click's own details broadcast marks both tiles' item: only the plain one stays bare.
    EXPECT_EQ(Heard(), (std::vector<std::string>{"set-category 1", "show 7"}));
    EXPECT_NE(FrameGetChild(tile, STORE_TILE_CHILD_MARK), 0u);
    EXPECT_EQ(FrameGetChild(plain, STORE_TILE_CHILD_MARK), 0u);
    uint32_t other = 9;
    FrameSendMsg(tile, STORE_ITEM_MSG_SET_SELECTED, &other, nullptr);
    EXPECT_EQ(FrameGetChild(tile, STORE_TILE_CHILD_MARK), 0u);
    uint32_t own = 7;
    FrameSendMsg(plain, STORE_ITEM_MSG_SET_SELECTED, &own, nullptr);
    EXPECT_EQ(FrameGetChild(plain, STORE_TILE_CHILD_MARK), 0u);
}

TEST_F(StoreBrowseTest, BannerTilesCarryTheirTextsLinkAndClick) {
    const struct {
        uint32_t banner;
        const char* title;
        const char* subtitle;
        bool link;
    } cases[] = {{1, "[78769]", "[78771]", false},
                 {2, "[80948]", "[80949]", true},
                 {10, "[93367]", "[92304]", false},
                 {17, "[94704]", "[94699]", false},
                 {12, "", "[94066]", false}};
    for (const auto& c : cases) {
        const FrameId tile = Page(StoreBannerTileProc, 0, reinterpret_cast<void*>(uintptr_t{c.banner}), {600, 150});
        EXPECT_EQ(Coded(FrameGetChild(tile, STORE_BANNER_CHILD_TITLE)), c.title) << c.banner;
        EXPECT_EQ(Coded(FrameGetChild(tile, STORE_BANNER_CHILD_SUBTITLE)), c.subtitle) << c.banner;
        EXPECT_EQ(FrameGetChild(tile, STORE_BANNER_CHILD_LINK) != 0, c.link) << c.banner;
        Heard();
        LeftDown(tile);
        EXPECT_EQ(Heard(), (std::vector<std::string>{"notify 5 7 " + std::to_string(c.banner)}));
        FrameDestroy(tile);
    }
    const uint32_t orange = 0xFFFFB900;
    EXPECT_EQ(StoreBannerGetTexts(14).subtitleColor, orange);
    EXPECT_EQ(StoreBannerGetTexts(22).subtitle, 0u);
    // Banner 1's texts end 5% of the picture's width from its right edge.
    const StoreBannerPlacement p = StoreBannerGetPlacement(1, 1000);
    EXPECT_FLOAT_EQ(p.g + p.e, 950);
    EXPECT_EQ(StoreBannerArt(3), 0u);
}

TEST_F(StoreBrowseTest, TheStartBannerAndItsClickFollowTheOpenFlagsInTheirOwnOrders) {
    const struct {
        uint32_t flags;
        uint64_t rightsEx;
        uint32_t banner, item;
    } cases[] = {
        {0x24, 0, 1, 73},          {0x100, 0, 10, 17},         {0x100, 0x20000, 10, STORE_ITEM_NONE},
        {0, 0, 12, STORE_ITEM_NONE}, {0x8 | 0x80, 0, 4, 61},     {0x180, 0x20000, 9, 79},
        {0x20000, 0, 19, 92},      {0x8000, 0, 17, STORE_ITEM_NONE},
    };
    for (const auto& c : cases) {
        StoreCartSetFlags(&m_cart, c.flags);
        EXPECT_EQ(StoreStartBannerFor(&m_cart, c.rightsEx), c.banner) << std::hex << c.flags;
        EXPECT_EQ(StoreStartBannerItem(&m_cart, c.rightsEx), c.item) << std::hex << c.flags;
    }
    // On the page: flags 0x24 show banner 1 and its click opens item 73 in its category.
    StoreCartSetFlags(&m_cart, 0x24);
    const FrameId page = Page(StoreStartPageProc);
    const FrameId banner = FrameGetChild(page, STORE_START_CHILD_BANNER);
    EXPECT_EQ(Coded(FrameGetChild(banner, STORE_BANNER_CHILD_TITLE)), "[78769]");
    Heard();
    LeftDown(banner);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"set-category 1", "show 73"}));
    // Rights bit 0x20000 set: the 0x100 banner's click does nothing.
    StoreCartSetFlags(&m_cart, 0x100);
    m_state.rightsEx = 0x20000;
    LeftDown(banner);
    EXPECT_TRUE(Heard().empty());
}

TEST_F(StoreBrowseTest, TheFeaturedRowSkipsEmptySlotsOtherRegionsAndWhatIsNotOffered) {
    const uint32_t mine = StorePlayerRegion();
    const uint32_t other = mine == 3 ? 1 : 3;
    m_state.Set(70, 26, 0);      // every region
    m_state.Set(79, 26, other);  // another region's
    m_state.Set(98, 26, mine);
    s_browseOffers = {70, 79, 98, 87, 49};
    StoreCartSetFlags(&m_cart, 0x1000);
    EXPECT_EQ(StoreStartListItems(&m_cart, STORE_LIST_FEATURED), (std::vector<uint32_t>{70, 98}));
    // 0x800 comes first; 50..53 are not offered.
    StoreCartSetFlags(&m_cart, 0x1800);
    EXPECT_EQ(StoreStartListItems(&m_cart, STORE_LIST_FEATURED), (std::vector<uint32_t>{87, 49}));
    // The start page's row holds those tiles, featured style, and its category tile opens 1.
    const FrameId page = Page(StoreStartPageProc);
    const FrameId row = CtlFrameListGetItemFrameId(
        CtlViewGetPage(FrameGetChild(page, STORE_START_CHILD_VIEW)), STORE_START_ROW_CODE);
    ASSERT_NE(row, 0u);
    const FrameId list = FrameGetChild(row, STORE_START_CHILD_LIST);
    EXPECT_EQ(Items(list), (std::vector<uint32_t>{87, 49}));
    EXPECT_NE(FrameTestStyles(FrameGetChild(list, 87), STORE_TILE_STYLE_PLAIN), 0u);
    Heard();
    LeftDown(FrameGetChild(row, STORE_ROW_CHILD_TILE));
    EXPECT_EQ(Heard(), (std::vector<std::string>{"set-category 1"}));
}

TEST_F(StoreBrowseTest, TheShowcaseSwapsPagesOnlyForANewItem) {
    const FrameId showcase = Page(StoreShowcaseProc, 0, nullptr, {800, 600});
    const FrameId list = FrameGetChild(showcase, STORE_SHOWCASE_CHILD_LIST);
    const FrameId page1 = FrameGetChild(showcase, STORE_SHOWCASE_CHILD_PAGE1);
    const FrameId page2 = FrameGetChild(showcase, STORE_SHOWCASE_CHILD_PAGE2);
    // Nothing of category 0 is offered: the list stays out and no item shows.
    Heard();
    Broadcast(STORE_MSG_CATEGORY_CHANGED, 0);
    Prepare(0.05f, 40);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"category 0"}));
    EXPECT_FLOAT_EQ(Where(list).x, -340);
    EXPECT_NEAR(Where(page1).x, 800 + 315, 1);
    EXPECT_NEAR(Where(page2).x, 800 + 315, 1);
    // A later details request slides page 1 in; the same item again swaps nothing.
    Broadcast(STORE_MSG_ITEM_SHOW_DETAILS, 5);
    Prepare(0.05f, 40);
    EXPECT_NEAR(Where(page1).x, 315, 1);
    EXPECT_NEAR(Where(page2).x, 800 + 315, 1);
    Broadcast(STORE_MSG_ITEM_SHOW_DETAILS, 5);
    Prepare(0.05f, 40);
    EXPECT_NEAR(Where(page1).x, 315, 1);
    Broadcast(STORE_MSG_ITEM_SHOW_DETAILS, 6);
    Prepare(0.05f, 40);
    EXPECT_NEAR(Where(page1).x, 800 + 315, 1);
    EXPECT_NEAR(Where(page2).x, 315, 1);
    // Category 1 with offers: the first offered item of its list shows and the list slides in.
    s_browseOffers = {19, 87, 91};
    Heard();
    Broadcast(STORE_MSG_CATEGORY_CHANGED, 1);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"category 1", "show 91"}));
    Prepare(0.05f, 40);
    EXPECT_NEAR(Where(list).x, -10, 1);
    EXPECT_NEAR(Where(page1).x, 315, 1);
    // Start over slides the list out and resets the cart panel.
    CtlSendMsg84(showcase);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"reset"}));
    Prepare(0.05f, 40);
    EXPECT_NEAR(Where(list).x, -340, 1);
}

TEST_F(StoreBrowseTest, AnAddedItemFliesFromThePagePointToTheCartPanelsCentre) {
    const FrameId showcase = Page(StoreShowcaseProc, 0, nullptr, {800, 600});
    const FrameId view = FrameGetChild(showcase, STORE_SHOWCASE_CHILD_PAGE1);
    const FrameId details = CtlViewGetPage(view);
    StoreDetailsAdded added{0x01031376, 10, 20, 64, 48};
    FrameNotifyParent(details, STORE_DETAILS_NOTIFY_ADDED, &added, nullptr);
    const FrameId fly = FrameGetChild(showcase, STORE_SHOWCASE_CHILD_FLY);
    ASSERT_NE(fly, 0u);
    Coord2f start{};
    FrameMapPoint(&start, details, {10, 20}, showcase);
    // The first step leaves it near the page point; then it loops round onto the panel's
    // top centre (x 130, y 50) at the panel's height, fading only once nearly there.
    Prepare(0.001f);
    EXPECT_NEAR(Where(fly).x, start.x, 1);
    EXPECT_NEAR(Where(fly).y, start.y + 0, 1);
    float before = 0, v = 0;
    for (int i = 0; i < 1000 && FrameGetOpacity(fly) == 1; ++i) {
        before = v;
        Prepare(0.01f);
        Tick(1);
        Coord2f size{};
        FrameGetPlacement(fly, nullptr, &size, nullptr, nullptr);
        v = (size.x - 64) / (40 - 64);  // the size follows v
    }
    EXPECT_LE(before, 0.98f);
    EXPECT_GT(v, 0.98f);
    // Within the last 2% of its way and of its loop (radius 32 x 24).
    EXPECT_NEAR(Where(fly).x, 130, 4.5f);
    EXPECT_NEAR(Where(fly).y, 50, 4.5f);
    // The loop: a quarter of the way the tile is half its start size left of and above the line.
    StoreFlyRecord record{0, {0, 0}, {64, 48}, {100, 0}, 0, 40};
    Coord2f position{}, size{};
    StoreFlyTilePlace(record, 0.25f, &position, &size);
    EXPECT_NEAR(position.x, 25 - 32, 1e-3f);
    EXPECT_NEAR(position.y, 24, 1e-3f);
    EXPECT_FLOAT_EQ(size.x, 58);
    StoreFlyTilePlace(record, 0.5f, &position, &size);
    EXPECT_NEAR(position.x, 50, 1e-3f);
    EXPECT_NEAR(position.y, 0, 1e-3f);
}

TEST_F(StoreBrowseTest, TabsCheckTheirButtonAndAskForTheirCategory) {
    const FrameId tabs = Page(StoreCategoryTabsProc);
    for (int32_t tab : {0, 1}) {
        Heard();
        CtlSendMsg84(FrameGetChild(tabs, tab));
        EXPECT_EQ(Heard(), (std::vector<std::string>{"set-category " + std::to_string(tab == 0 ? 1 : 0)}));
    }
    EXPECT_EQ(Coded(FrameGetChild(FrameGetChild(tabs, 0), 0)), "[32944]");
}

TEST_F(StoreBrowseTest, ThePosterShowsTheCurrencysLinesAndLine0LeadsBack) {
    m_cart.m_currency = 2;
    const FrameId poster = Page(StorePromoProc, 0, nullptr, {800, 600});
    EXPECT_EQ(Coded(FrameGetChild(poster, STORE_PROMO_CHILD_LINE0 + 2)), "[75241]");
    EXPECT_EQ(Coded(FrameGetChild(poster, STORE_PROMO_CHILD_LINE0 + 8)), "[63732]");
    EXPECT_EQ(StorePromoLineText(8, 3), 63733u);
    EXPECT_EQ(StorePromoLineText(2, 0), 75240u);
    FrameLayoutPass();
    Coord2f offset{}, size{};
    FrameGetPlacement(FrameGetChild(poster, STORE_PROMO_CHILD_LINE0), &offset, &size, nullptr, nullptr);
    FrameRect inner{};
    FrameGetInnerRect(poster, &inner);
    EXPECT_FLOAT_EQ(offset.x, 720 * (inner.x1 - inner.x0) / 1024);
    Heard();
    LeftDown(poster, offset.x + 1, offset.y + 1);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"notify 5 7 0"}));
    LeftDown(poster, 2, 2);
    EXPECT_TRUE(Heard().empty());
}

}  // namespace

}  // namespace StoreBrowseTest_cpp
