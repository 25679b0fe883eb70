/*
 * Checks a texture sheet, one large texture that hands out rectangles as texture objects. Two
 * tests work through handles and look up the sheet object to read its free texel and node counts,
 * which show whether space was split, merged or left alone. The third calls the object functions
 * directly, uploads pixels and destroys the sheet while a rectangle is still in use.
 */
#include "Engine/Gr/GrTexSheet.h"

#include "GrTexFixture.h"
#include "Support/Fatal.h"

#include <vector>

namespace GrTexSheetTest_cpp {

namespace {

class GrTexSheetTest : public GrTexTest {
protected:
    void TearDown() override {
        for (HGrTextureSheet sheet : m_sheets)
            HandleClose(sheet);
        GrTexTest::TearDown();
    }
    HGrTextureSheet MakeSheet(Coord2u dims) {
        m_sheets.push_back(GrTextureSheetCreate(dims));
        return m_sheets.back();
    }
    // Copies the edges into a vector so that they compare as a whole. The order is left, top,
    // right, bottom: {64, 0, 128, 32} is a 64 x 32 area.
    static std::vector<uint32_t> Rect(const uint32_t* r) { return {r[0], r[1], r[2], r[3]}; }
    std::vector<HGrTextureSheet> m_sheets;
};

TEST_F(GrTexSheetTest, RectanglesSplitAndMergeTheTree) {
    HGrTextureSheet sheet = MakeSheet({256, 256});
    CIGrTextureSheet* ptr = IGrTextureSheetFromHandle(sheet);
    uint32_t first[4], second[4];
    HGrTexture a = GrTextureSheetAlloc(sheet, {64, 32}, first);
    ASSERT_TRUE(a);
    EXPECT_EQ(Rect(first), (std::vector<uint32_t>{0, 0, 64, 32}));
    // 65536 texels less 64 * 32 = 2048.
    EXPECT_EQ(IGrTextureSheetGetFreeTexels(ptr), 63488u);
    HGrTexture b = GrTextureSheetAlloc(sheet, {64, 32}, second);
    EXPECT_EQ(Rect(second), (std::vector<uint32_t>{64, 0, 128, 32}));
    // Both rectangles are texture objects over the one sheet texture.
    EXPECT_EQ(Id(a), Id(b));
    HandleClose(a);
    HandleClose(b);
    EXPECT_EQ(IGrTextureSheetGetFreeTexels(ptr), 65536u);
    // One node means that the splits were folded back, so a full-size rectangle would fit again.
    EXPECT_EQ(IGrTextureSheetGetNodeCount(ptr), 1u);
    // The released record is reused and the tree splits the same way again.
    HGrTexture c = Keep(GrTextureSheetAlloc(sheet, {64, 32}, first));
    EXPECT_EQ(Rect(first), (std::vector<uint32_t>{0, 0, 64, 32}));
    (void)c;
}

TEST_F(GrTexSheetTest, FullSizeAndFitQuestions) {
    HGrTextureSheet sheet = MakeSheet({256, 256});
    CIGrTextureSheet* ptr = IGrTextureSheetFromHandle(sheet);
    // A quarter or more answers yes without a trial; a small one is probed without a trace.
    EXPECT_TRUE(GrTextureSheetCanFit(sheet, {128, 128}));
    EXPECT_TRUE(GrTextureSheetCanFit(sheet, {16, 16}));
    EXPECT_EQ(IGrTextureSheetGetNodeCount(ptr), 1u);
    EXPECT_EQ(IGrTextureSheetGetFreeTexels(ptr), 65536u);
    EXPECT_FALSE(GrTextureSheetCanFit(sheet, {512, 256}));
    uint32_t rect[4];
    // The area, 512 * 16 = 8192 texels, is below the 65536 free; the width alone rules it out.
    EXPECT_FALSE(GrTextureSheetAlloc(sheet, {512, 16}, rect));
    EXPECT_EQ(IGrTextureSheetGetNodeCount(ptr), 1u);  // a failed placement splits nothing
    HGrTexture whole = Keep(GrTextureSheetAlloc(sheet, {256, 256}, rect));
    ASSERT_TRUE(whole);
    EXPECT_EQ(Rect(rect), (std::vector<uint32_t>{0, 0, 256, 256}));
    EXPECT_TRUE(GrTextureSheetIsFull(sheet));
    EXPECT_FALSE(GrTextureSheetCanFit(sheet, {4, 4}));
    EXPECT_FALSE(GrTextureSheetAlloc(sheet, {4, 4}, rect));
}

TEST_F(GrTexSheetTest, DestroyedSheetLeavesLiveRectanglesValid) {
    CIGrTextureSheet* sheet = IGrTextureSheetCreate({64, 64}, GR_FORMAT_ARGB8888, GR_TEXTURE_NO_MIPS);
    std::vector<uint32_t> glyph(8 * 8, 0xFF00FF00);
    const void* levels[1] = {glyph.data()};
    uint32_t rect[4];
    GrSheetRect* record = nullptr;
    CIGrTexture* first = IGrTextureSheetAllocData(sheet, {8, 4}, levels, GR_FORMAT_ARGB8888, {8, 8}, 1, rect, &record);
    ASSERT_TRUE(first);
    CIGrTexture2dData* data = IGrTexture2dData(first);
    const auto* pixels = static_cast<const uint32_t*>(data->m_bits[0]);
    EXPECT_EQ(pixels[0], 0xFF00FF00u);
    // Rows are 64 texels apart, so this is column 7 of row 3, the far corner of the 8 x 4
    // rectangle.
    EXPECT_EQ(pixels[3 * 64 + 7], 0xFF00FF00u);
    EXPECT_EQ(pixels[4 * 64], 0u);  // the sheet's bits start zeroed
    EXPECT_EQ(pixels[8], 0u);
    // This overwrites rect, so the read after the sheet is destroyed looks at the second
    // rectangle.
    CIGrTexture* second = IGrTextureSheetAllocData(sheet, {8, 8}, levels, GR_FORMAT_ARGB8888, {8, 8}, 1, rect, nullptr);
    // 8 * 4 + 8 * 8 = 96 texels are taken. Freeing the record below gives back 32 of them while
    // the first texture object is still held.
    EXPECT_EQ(IGrTextureSheetGetFreeTexels(sheet), 64u * 64 - 96);
    IGrTextureSheetFreeRect(record);
    EXPECT_EQ(IGrTextureSheetGetFreeTexels(sheet), 64u * 64 - 64);
    IGrTextureSheetDestroy(sheet);
    // The live rectangle still reads its pixels; its release now only frees the record.
    EXPECT_EQ(static_cast<const uint32_t*>(IGrTexture2dData(second)->m_bits[0])[rect[1] * 64 + rect[0]],
              0xFF00FF00u);
    RefObjectRelease(first);
    RefObjectRelease(second);
}

}  // namespace

}  // namespace GrTexSheetTest_cpp
