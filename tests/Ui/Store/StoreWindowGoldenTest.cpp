// The store window itself drawn on the OpenGL ES 3 device, made as the game frame makes it
// (its screen child with the normalized style) under the interface's forms: once the session
// has opened and an empty catalogue arrived it shows the display state — the backdrop in
// that state's colour with its model, the top bar, the start page and the cart bar along the
// bottom; a category chosen, the shopping state with the category tabs.
#include "StoreGoldenFixture.h"

#include <memory>

#include "Base/Rtl/File.h"
#include "Engine/Frame/FrFrame.h"
#include "Engine/Sound/SndMain.h"
#include "Net/Cli/GcApi.h"
#include "Ui/Store/Store.h"
#include "Ui/UiGame.h"
#include "Ui/UiGameOps.h"
#include "ModelWriter/StageWriter.h"

namespace StoreWindowGoldenTest_cpp {

namespace {

using namespace IUi::Store;

class StoreWindowGoldenTest : public StoreTest::StoreGoldenFixture {
protected:
    void SetUp() override {
        StoreGoldenFixture::SetUp();
        if (IsSkipped())
            return;
        // The game frame's language check reads the mission client, not started here: the
        // text language may be used.
        m_savedOps = UiGameGetOps();
        m_ops = *m_savedOps;
        m_ops.languageRecheck = [](uint32_t*) { return true; };
        UiGameSetOps(&m_ops);
        // The backdrop's models, our own, in the archive as the content would hold them.
        for (const auto& [id, bytes] : StageWriterStoreBackdrop(STORE_SCENE_MODEL_FILES)) {
            HFile file = FileOpenById(id, FILE_OPEN_WRITE, nullptr);
            ASSERT_NE(file, nullptr) << id;
            FileWrite(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
            HandleClose(file);
        }
    }
    void TearDown() override {
        if (FrameIsValid(FRAME_ID_ROOT))
            FrameShutdown();  // the store leaves while the game's operations are still ours
        if (m_savedOps)
            UiGameSetOps(m_savedOps);
        SndShutdown();  // the store's music state left named values
        StoreGoldenFixture::TearDown();
    }
    // A reply of the authentication server as the connection layer posts it.
    static void Reply(uint32_t msgId, const void* record, uint32_t bytes) {
        FrameEventMessageMsg msg{0, msgId, bytes, record};
        FrMsgBroadcast(FRAME_MSG_EVENT_MESSAGE, &msg, nullptr);
    }

    // The store made as the game frame makes it, taken through its opening to the display
    // state: the session opened and an empty catalogue arrived.
    FrameId OpenToDisplay() {
        LoadForms();
        const FrameId ground = StartGround();
        const UiGameStoreOpen open{{0, 0, 0}};
        const FrameId store = Make(ground, CStore::FrameProc, &open, FRAME_STYLE_NORMALIZED, {0, 0},
                                   {kWidth, kHeight}, UI_GAME_CHILD_STORE);
        EXPECT_NE(CStore::Find(store), nullptr);
        const uint32_t initOk = 0;
        Reply(GC_EVENT_SHOP_INIT, &initOk, sizeof initOk);
        auto catalogue = std::make_unique<GcShopCatalogRecord>();
        memset(catalogue.get(), 0, sizeof *catalogue);
        catalogue->currency = 1;
        Reply(GC_EVENT_SHOP_CATALOG, catalogue.get(), sizeof *catalogue);
        return store;
    }
    // The pages fade in and the backdrop's colour settles on the state's.
    static void Fade() {
        for (int i = 0; i < 30; ++i)
            Tick();
        Settle();
    }

    const UiGameOps* m_savedOps = nullptr;
    UiGameOps m_ops{};
};

TEST_F(StoreWindowGoldenTest, TheDisplayStateMatchesItsGolden) {
    const FrameId store = OpenToDisplay();
    ASSERT_NE(CStore::Find(store), nullptr);
    ASSERT_EQ(CStore::Find(store)->m_state.GetCurrentState(), STORE_STATE_DISPLAY);
    Fade();
    // The logo, made while the session opened and hidden now, keeps its title over itself.
    FrameRect logo{}, title{};
    FrameGetOuterRect(FrameGetChild(store, STORE_CHILD_LOGO), &logo);
    FrameGetOuterRect(FrameGetChild(FrameGetChild(store, STORE_CHILD_LOGO), 0), &title);
    EXPECT_TRUE(title.x0 >= logo.x0 && title.x1 <= logo.x1 && title.y0 >= logo.y0 && title.y1 <= logo.y1)
        << "title " << title.x0 << " " << title.y0 << " " << title.x1 << " " << title.y1;
    Check("Ui/StoreDisplay", SteadyPicture());
}

// A category chosen: the shopping state with the category tabs along the top beside the
// logo, the backdrop showing above the background picture (whose top edge stands 105 units
// below the store's), the showcase (empty: the store offers no item as a tile) and the cart
// bar.
TEST_F(StoreWindowGoldenTest, ACategoryStateWithItsTabsMatchesItsGolden) {
    const FrameId store = OpenToDisplay();
    ASSERT_NE(CStore::Find(store), nullptr);
    uint32_t category = 0;
    FrMsgBroadcast(STORE_MSG_SET_CATEGORY, &category, nullptr);
    ASSERT_EQ(CStore::Find(store)->m_state.GetCurrentState(), STORE_STATE_STORE_CAMPAIGN);
    Fade();
    for (int32_t code : {STORE_CHILD_CATEGORIES, STORE_CHILD_SHOWCASE, STORE_CHILD_NAV_BAR})
        EXPECT_TRUE(FrameIsVisible(FrameGetChild(store, code))) << code;
    Check("Ui/StoreCategoryTabs", SteadyPicture());
}

}  // namespace

}  // namespace StoreWindowGoldenTest_cpp
