// The icon caches: least recently used textures go first, lookups refresh, forgetting an
// item's icon always tells the windows.
#include "UiChDlgTest.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrImgList.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTex2dInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Support/Fatal.h"
#include "Ui/UiIcon.h"

#include <set>
#include <vector>

namespace UiIconTest_cpp {

namespace {

std::set<uint32_t> g_closedKeys;  // keys whose texture is gone
std::vector<uintptr_t> g_changed;

struct Icon : CRefObject {
    explicit Icon(uint32_t k) : key(k) {}
    ~Icon() override { g_closedKeys.insert(key); }
    uint32_t key;
};

HGrTexture MakeTexture(uint32_t key) {
    return HandleCreate(new Icon(key), "HGrTexture", 0, nullptr, nullptr);
}
uint32_t KeyOf(HGrTexture texture) {
    return static_cast<Icon*>(HandleGetObject(texture, 0))->key;
}

const UiIconOps kUiIconOps = {
    MakeTexture,
    [](uint32_t index, uint32_t variant) { return MakeTexture(index * UI_ICON_KEY_PARTS + variant); },
    MakeTexture,
    MakeTexture,
};

uintptr_t RecordChanged(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterBroadcast(hdr->frameId, UI_MSG_ITEM_ICON_CHANGED);
    if (hdr->msgId == UI_MSG_ITEM_ICON_CHANGED)
        g_changed.push_back(reinterpret_cast<uintptr_t>(data));
    return FrameCallBaseProc(hdr, data, result);
}

class UiIconTest : public UiChDlgTest {
protected:
    void SetUp() override {
        UiChDlgTest::SetUp();
        g_closedKeys.clear();
        g_changed.clear();
        UiIconSetOps(&kUiIconOps);
    }
    void TearDown() override {
        UiIconShutdown();
        UiIconSetOps(nullptr);
        UiChDlgTest::TearDown();
    }
};

TEST_F(UiIconTest, TheNinetiethItemEvictsTheLeastRecentAndALookupRefreshes) {
    for (uint32_t item = 1; item <= UI_ICON_CACHE_ITEMS; ++item)
        HandleClose(UiIconGetItemTexture(item));
    EXPECT_EQ(UiIconItemCount(), UI_ICON_CACHE_ITEMS);
    EXPECT_TRUE(g_closedKeys.empty());
    HandleClose(UiIconGetItemTexture(1));  // item 1 becomes the most recent
    HandleClose(UiIconGetItemTexture(90));
    EXPECT_EQ(UiIconItemCount(), UI_ICON_CACHE_ITEMS);
    EXPECT_EQ(g_closedKeys, std::set<uint32_t>{2});
    EXPECT_TRUE(UiIconIsItemCached(1));
    EXPECT_FALSE(UiIconIsItemCached(2));
    HandleClose(UiIconGetItemTexture(91));
    EXPECT_EQ(g_closedKeys, (std::set<uint32_t>{2, 3}));
    // The caller's handle outlives the entry.
    HGrTexture kept = UiIconGetItemTexture(4);
    UiIconDropItem(4);
    EXPECT_EQ(g_closedKeys.count(4), 0u);
    EXPECT_EQ(KeyOf(kept), 4u);
    HandleClose(kept);
    EXPECT_FATAL(UiIconGetItemTexture(0), "itemId");
}

TEST_F(UiIconTest, ForgettingAnItemAlwaysBroadcastsAndDroppingNever) {
    Make(RecordChanged, nullptr, 0, {0, 0}, {10, 10});
    HandleClose(UiIconGetItemTexture(7));
    UiIconDropItem(7);
    EXPECT_FALSE(UiIconIsItemCached(7));
    EXPECT_TRUE(g_changed.empty());
    HandleClose(UiIconGetItemTexture(8));
    UiIconForgetItem(8);
    UiIconForgetItem(9);  // never cached
    EXPECT_FALSE(UiIconIsItemCached(8));
    EXPECT_EQ(g_changed, (std::vector<uintptr_t>{8, 9}));
}

TEST_F(UiIconTest, SkillsKeepSixtyFourAndPvpItemsCombineTheirKeys) {
    for (uint32_t skill = 1; skill <= UI_ICON_CACHE_SKILLS + 1; ++skill)
        UiIconGetSkillTexture(skill);
    EXPECT_EQ(g_closedKeys, std::set<uint32_t>{1});
    g_closedKeys.clear();
    HGrTexture icon = UiIconGetPvpItemTexture(3, 5);
    EXPECT_EQ(KeyOf(icon), 3 * UI_ICON_KEY_PARTS + 5);
    HandleClose(icon);
    UiIconShutdown();
    EXPECT_EQ(g_closedKeys.count(3 * UI_ICON_KEY_PARTS + 5), 1u);
    EXPECT_EQ(g_closedKeys.size(), UI_ICON_CACHE_SKILLS + 1);
}

// A 64 x 64 ARGB texture of one colour.
HGrTexture UiIconTestTexture(uint32_t colour) {
    constexpr uint32_t side = 64;
    std::vector<uint32_t> pixels(side * side, colour);
    void* levels[1] = {pixels.data()};
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, Coord2u{side, side}, 1, GR_TEXTURE_BLIT_SOURCE);
}

TEST_F(UiIconTest, IconListsHoldFiftySixPixelIconsWithAnOverlayLayerInTheVariantsFormat) {
    struct Case {
        uint32_t flags, format;
    };
    const Case cases[] = {{0, GR_FORMAT_DXTL}, {UI_ICON_LIST_ALPHA, GR_FORMAT_DXT1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        HFrameImageList list = UiIconCreateImageList(1, c.flags);
        const Coord2f dims = FrameImageListGetImageDims(list);
        EXPECT_EQ(dims.x, 56.0f);
        EXPECT_EQ(dims.y, 56.0f);
        EXPECT_FATAL(FrameImageListAddLayer(list, c.format, 7, 0), "layer < LAYERS");  // both layers are there
        const uint32_t index = FrameImageListAllocIndex(list);
        HGrTexture icon = UiIconTestTexture(0xFF808080);
        HGrTexture overlay = UiIconTestTexture(0xFFFFFFFF);
        FrameImageListSetImage(list, index, icon, Coord2u{0, 0}, 0, 0);
        FrameImageListSetImage(list, index, overlay, Coord2u{0, 0}, 0, FRAME_IMAGE_LIST_LAYER_1);
        Coord2f texDims{}, texPos{};
        HGrMaterial material = FrameImageListGetImage(list, index, &texDims, &texPos);
        ASSERT_NE(material, nullptr);
        const std::vector<CIGrTexture*>& pages = IGrMaterialFromHandle(material)->m_collage->m_texture;
        ASSERT_EQ(pages.size(), 2u);
        for (CIGrTexture* page : pages)
            EXPECT_EQ(IGrTexture2dData(page)->m_format, c.format);
        for (HandleRec* handle : {material, overlay, icon, list})
            HandleClose(handle);
    }
}

}  // namespace

}  // namespace UiIconTest_cpp
