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
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Support/Fatal.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Ui/UiArt.h"
#include "Ui/UiIcon.h"

#include <algorithm>
#include <set>
#include <string>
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

// Layer 0 takes the variant's format; the overlay layer keeps full colour so that a border can
// be blended over another (no compressed format takes a blend).
TEST_F(UiIconTest, IconListsHoldFiftySixPixelIconsUnderAFullColourOverlayLayerThatTakesBlends) {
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
        FrameImageListSetImage(list, index, overlay, Coord2u{0, 0}, 0, FRAME_IMAGE_LIST_LAYER_1 | FRAME_IMAGE_LIST_BLEND);
        Coord2f texDims{}, texPos{};
        HGrMaterial material = FrameImageListGetImage(list, index, &texDims, &texPos);
        ASSERT_NE(material, nullptr);
        const std::vector<CIGrTexture*>& pages = IGrMaterialFromHandle(material)->m_collage->m_texture;
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(IGrTexture2dData(pages[0])->m_format, c.format);
        EXPECT_EQ(IGrTexture2dData(pages[1])->m_format, static_cast<uint32_t>(GR_FORMAT_ARGB8888));
        for (HandleRec* handle : {material, overlay, icon, list})
            HandleClose(handle);
    }
}

// A 64 x 64 skill art whose texel (x, y) has green 4x and blue 4y, so where a copy came from
// can be read off.
HGrTexture UiIconTestSkillArt(uint32_t) {
    constexpr uint32_t side = 64;
    std::vector<uint32_t> pixels(side * side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            pixels[y * side + x] = 0xFF000000 | (4 * x) << 8 | (4 * y);
    void* levels[1] = {pixels.data()};
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, Coord2u{side, side}, 1,
                           GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_ENABLE_MODIFICATION);
}
uint32_t UiIconTestArtTexel(uint32_t x, uint32_t y) {
    return 0xFF000000 | (4 * x) << 8 | (4 * y);
}

const UiIconOps kSkillArtOps = {MakeTexture, kUiIconOps.pvpItemTexture, MakeTexture, UiIconTestSkillArt};

// The skill images over the interface's own overlay art, in a two-layer list of plain texels.
class UiIconSkillImageTest : public UiIconTest {
protected:
    UiIconSkillImageTest() { m_withContent = true; }
    void SetUp() override {
        UiIconTest::SetUp();
        UiIconSetOps(&kSkillArtOps);
        UiIconCreateOverlays();
        m_list = FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, Coord2u{56, 56});
        FrameImageListAddLayer(m_list, GR_FORMAT_ARGB8888, 7, 0);
    }
    void TearDown() override {
        for (HandleRec* handle : m_textures)
            HandleClose(handle);
        HandleClose(m_list);
        UiIconTest::TearDown();
        EXPECT_TRUE(WaitFilesIdle(1));
    }
    // Until the art has loaded and every queued copy has run.
    static void Finish() {
        for (int i = 0; i < 200 && (IGrTextureFileGetPendingCount() || IGrTextureGetPendingCount()); ++i) {
            WaitFilesIdle(1);
            IGrTextureResetModifyCount();
            IGrTextureFrameUpdate();
        }
        ASSERT_EQ(IGrTextureFileGetPendingCount(), 0u);
        ASSERT_EQ(IGrTextureGetPendingCount(), 0u);
    }
    // The page textures of an image's material, one per layer that has been written.
    std::vector<CIGrTexture*> Pages(uint32_t index) {
        Coord2f texDims{}, texPos{};
        HGrMaterial material = FrameImageListGetImage(m_list, index, &texDims, &texPos);
        std::vector<CIGrTexture*> pages = IGrMaterialFromHandle(material)->m_collage->m_texture;
        HandleClose(material);
        return pages;
    }
    // A texel of the image's page of the material (page 1 is the overlay layer's when both
    // layers have been written).
    uint32_t Texel(uint32_t index, uint32_t page, uint32_t x, uint32_t y) {
        const std::vector<CIGrTexture*> pages = Pages(index);
        EXPECT_LT(page, pages.size());
        if (page >= pages.size())
            return 0;
        CIGrTexture2dData* data = IGrTexture2dData(pages[page]);
        return static_cast<const uint32_t*>(data->m_bits[0])[y * data->LevelDims(0).x + x];
    }
    // A texel of an overlay image as its art has it.
    uint32_t Overlay(uint32_t overlay, uint32_t x, uint32_t y) {
        Coord2f texDims{}, texPos{};
        HGrTexture cell = FrameImageListCreateImageTexture(UiIconGetOverlays(), overlay, &texDims, &texPos);
        m_textures.push_back(cell);
        Finish();
        return static_cast<const uint32_t*>(IGrTexture2dData(IGrTextureFromHandle(cell))->m_bits[0])[y * 64 + x];
    }
    uint32_t Image(uint32_t skill, uint32_t flags) {
        const uint32_t index = FrameImageListAllocIndex(m_list);
        UiIconSetSkillImage(m_list, index, skill, flags);
        Finish();
        return index;
    }

    HFrameImageList m_list = nullptr;
    std::vector<HandleRec*> m_textures;
};

constexpr uint32_t kPlainSkill = 3300, kEliteSkill = 3362;

TEST_F(UiIconSkillImageTest, TheIconSitsUnderTheBorderAndTheEliteBorderOrTheEmptySlotShowInstead) {
    struct Case {
        uint32_t skill;
        bool icon;
        uint32_t edgeOverlay;  // the overlay whose texel shows at the image's edge
    };
    const Case cases[] = {
        {kPlainSkill, true, UI_ICON_OVERLAY_BORDER},
        {kEliteSkill, true, UI_ICON_OVERLAY_ELITE},
        {0, false, UI_ICON_OVERLAY_EMPTY},
        {3434, false, UI_ICON_OVERLAY_EMPTY},  // not a skill: logged, an empty slot
    };
    CLogCapture log;
    ASSERT_NE(Overlay(UI_ICON_OVERLAY_BORDER, 1, 1), Overlay(UI_ICON_OVERLAY_ELITE, 1, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        const uint32_t index = Image(c.skill, 0);
        // Without an icon only the overlay layer has been written.
        ASSERT_EQ(Pages(index).size(), c.icon ? 2u : 1u);
        const uint32_t overlayPage = c.icon ? 1 : 0;
        // The middle 56 x 56 of the art: image texel (x, y) is art texel (x + 4, y + 4).
        if (c.icon) {
            for (const auto& [x, y] : {std::pair{0u, 0u}, {30u, 12u}, {55u, 55u}})
                EXPECT_EQ(Texel(index, 0, x, y), UiIconTestArtTexel(x + 4, y + 4)) << x << "," << y;
        }
        EXPECT_EQ(Texel(index, overlayPage, 1, 1), Overlay(c.edgeOverlay, 1, 1));
        EXPECT_EQ(Texel(index, overlayPage, 28, 40),
                  Overlay(c.skill == kEliteSkill ? UI_ICON_OVERLAY_BORDER : c.edgeOverlay, 28, 40));
    }
    const std::vector<std::string> lines = log.Take(2);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("skill 3434") != std::string::npos; }));
    EXPECT_FATAL(UiIconCreateOverlays(), "!s_overlaysSkills");
}

TEST_F(UiIconSkillImageTest, StateMarksGoOverTheBorderTheThirdLastAndDimmingDesaturatesTheIcon) {
    // A texel both marks cover with different colours.
    uint32_t mx = 0, my = 0;
    for (uint32_t y = 0; y < 56 && !mx; ++y)
        for (uint32_t x = 0; x < 56 && !mx; ++x) {
            const uint32_t a = Overlay(UI_ICON_OVERLAY_STATE_3, x, y), b = Overlay(UI_ICON_OVERLAY_STATE_4, x, y);
            if (a >> 24 == 0xFF && b >> 24 == 0xFF && a != b)
                mx = x, my = y;
        }
    ASSERT_NE(mx, 0u);
    const uint32_t both = Image(kPlainSkill, UI_ICON_SKILL_STATE_3 | UI_ICON_SKILL_STATE_4);
    EXPECT_EQ(Texel(both, 1, mx, my), Overlay(UI_ICON_OVERLAY_STATE_3, mx, my));
    EXPECT_EQ(Texel(both, 1, 1, 1), Overlay(UI_ICON_OVERLAY_BORDER, 1, 1));  // marks blend over the border
    const uint32_t fourth = Image(kPlainSkill, UI_ICON_SKILL_STATE_4);
    EXPECT_EQ(Texel(fourth, 1, mx, my), Overlay(UI_ICON_OVERLAY_STATE_4, mx, my));
    // Dimmed: the icon's colours move towards grey (the spread of its channels shrinks).
    const uint32_t dimmed = Image(kPlainSkill, UI_ICON_SKILL_DIMMED);
    auto spread = [](uint32_t c) {
        const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return std::max({r, g, b}) - std::min({r, g, b});
    };
    const uint32_t plain = UiIconTestArtTexel(36, 20);
    EXPECT_LT(spread(Texel(dimmed, 0, 32, 16)), spread(plain) / 2);
    EXPECT_EQ(Texel(dimmed, 0, 32, 16) >> 24, 0xFFu);
}

TEST_F(UiIconSkillImageTest, ALockedSlotAndAFileShowTheirPictureFromTheTopLeftUnderTheBorder) {
    const uint32_t locked = Image(kPlainSkill, UI_ICON_SKILL_LOCKED);
    const uint32_t index = FrameImageListAllocIndex(m_list);
    UiIconSetImageFromFile(m_list, index, UiArtName(122685));
    Finish();
    for (uint32_t image : {locked, index}) {
        SCOPED_TRACE(image);
        EXPECT_EQ(Texel(image, 0, 20, 20), 0xC0101010u);  // the art's fill (tools/uicontent/art.txt)
        EXPECT_EQ(Texel(image, 1, 1, 1), Overlay(UI_ICON_OVERLAY_BORDER, 1, 1));
    }
    EXPECT_FATAL(UiIconSetImageFromFile(m_list, index, u""), "filename && filename[0]");
}

}  // namespace

}  // namespace UiIconTest_cpp
