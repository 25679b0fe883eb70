// The store's browsing pages drawn on the OpenGL ES 3 device with the interface's own art and
// texts, under a frame standing for the store that owns the cart: the start page with its
// banner and category tile, the promotion poster, and a category page of tiles.
#include "StoreGoldenFixture.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrFrame.h"
#include "Ui/Store/StoreShowcase.h"
#include "Ui/Store/StoreStartPage.h"
#include "Ui/Store/StoreTiles.h"

namespace StoreBrowseGoldenTest_cpp {

namespace {

std::vector<uint32_t> s_browseGoldenOffers;

class StoreBrowseGoldenTest : public StoreTest::StoreGoldenFixture {
protected:
    void SetUp() override {
        StoreGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        m_cart.m_offers = [](uint32_t id) {
            return std::find(s_browseGoldenOffers.begin(), s_browseGoldenOffers.end(), id) !=
                   s_browseGoldenOffers.end();
        };
    }
    void TearDown() override {
        s_browseGoldenOffers.clear();
        StoreGoldenFixture::TearDown();
    }
};

TEST_F(StoreBrowseGoldenTest, TheStartPageMatchesItsGolden) {
    Make(Owner(), StoreStartPageProc, nullptr, 0, {10, 10}, {300, 220});
    Settle();
    Check("Ui/StoreStartPage", SteadyPicture());
}

TEST_F(StoreBrowseGoldenTest, ThePromotionPosterMatchesItsGolden) {
    m_cart.m_currency = 1;
    Make(Owner(), StorePromoProc, nullptr, 0, {10, 10}, {300, 220});
    Settle();
    Check("Ui/StorePromoPoster", SteadyPicture());
}

TEST_F(StoreBrowseGoldenTest, ACategoryPageOfTilesMatchesItsGolden) {
    // Three items of category 0 with tile texts; the open item's tile is marked.
    s_browseGoldenOffers = {2, 4, 6};
    const uint32_t texts[3] = {32948, 32947, 54218};
    for (uint32_t i = 0; i < 3; ++i)
        m_rows.items[2 + 2 * i].word[3] = texts[i];
    Make(Owner(), StoreCategoryPageProc, nullptr, 0, {10, 10}, {300, 220});
    uint32_t item = 4, category = 0;
    FrameBroadcast(STORE_MSG_ITEM_SHOW_DETAILS, &item, nullptr);
    FrameBroadcast(STORE_MSG_CATEGORY_CHANGED, &category, nullptr);
    // The list slides in on the page's own steps, not the clock.
    for (int i = 0; i < 60; ++i) {
        float dt = 0.05f;
        FrMsgBroadcast(FRAME_MSG_PREPARE, &dt, nullptr);
    }
    Settle();
    Check("Ui/StoreCategoryPage", SteadyPicture());
}

}  // namespace

}  // namespace StoreBrowseGoldenTest_cpp
