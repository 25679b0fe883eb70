/*
 * Checks an image list that places equally sized images on texture pages and returns each one as a
 * material plus a rectangle in fractions of the texture. A test makes a list, allocates an index,
 * writes a solid image there and only then asks for it; a list made from art has its first images
 * without a write. Handles the tests receive are held by the fixture and closed in teardown.
 * Misuse is checked through fatal errors, matched by part of the failed condition's text.
 */
#include "Engine/Frame/FrImgList.h"

#include "Base/Rtl/Exe/FileTestSupport.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/GrTexFixture.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <bit>

namespace FrameImgListTests_cpp {

namespace {

class FrameImgListTest : public GrTexTest {
protected:
    // The held handles go first, while the base fixture's state is still up. Both checks come
    // last, so that work started by closing is counted too.
    void TearDown() override {
        for (HandleRec* handle : m_handles)
            HandleClose(handle);
        GrTexTest::TearDown();
        EXPECT_EQ(IGrTextureFileGetPendingCount(), 0u);
        EXPECT_TRUE(FileTestDir::WaitIdle());
    }
    // Takes over the closing of a handle and returns it, so a creating call can be wrapped in
    // place. A test must not close a held handle itself.
    HandleRec* Hold(HandleRec* handle) {
        m_handles.push_back(handle);
        return handle;
    }
    HFrameImageList Empty(Coord2u imgDims) {
        return Hold(FrameImageListCreate(GR_FORMAT_ARGB8888, 2, 0, imgDims));
    }
    // Writes a solid image into index of list (layer by flags).
    void Write(HFrameImageList list, uint32_t index, uint32_t colour, uint32_t flags = 0) {
        // Rounds the image size up to powers of two for the source texture: 20 x 20 gives 32 x 32,
        // and 300 x 100 gives 512 x 128. The source therefore covers the whole image.
        Coord2f dims = FrameImageListGetImageDims(list);
        Coord2u side = {std::bit_ceil(static_cast<uint32_t>(dims.x)), std::bit_ceil(static_cast<uint32_t>(dims.y))};
        HGrTexture source = MakeArgb(side, colour, GR_TEXTURE_BLIT_SOURCE);
        FrameImageListSetImage(list, index, source, {0, 0}, 0, flags);
    }
    // The material of an image (the test's handle) and its rectangle.
    HGrMaterial Image(HFrameImageList list, uint32_t index, Coord2f* texDims, Coord2f* texPos) {
        return Hold(FrameImageListGetImage(list, index, texDims, texPos));
    }
    static size_t Layers(HGrMaterial material) { return IGrMaterialFromHandle(material)->m_collage->m_texture.size(); }

    std::vector<HandleRec*> m_handles;
    CLogCapture m_log;
};

TEST_F(FrameImgListTest, EmptyListsHoldOneImagePerPowerOfTwoPage) {
    struct Case {
        Coord2u img;
        uint32_t index;
        Coord2f texDims, texPos;
    };
    // The rectangle runs from the centre of the first texel to the centre of the last. For a
    // 20-wide image on a 32-wide page it starts at 0.5/32 = 1/64 and is (20 - 1)/32 wide.
    const Case cases[] = {
        {{20, 20}, 3, {19.0f / 32, 19.0f / 32}, {1.0f / 64, 1.0f / 64}},
        {{300, 100}, 0, {299.0f / 512, 99.0f / 128}, {1.0f / 1024, 1.0f / 256}},
        {{5, 3}, 1, {4.0f / 8, 2.0f / 4}, {1.0f / 16, 1.0f / 8}},
    };
    for (const Case& c : cases) {
        HFrameImageList list = Empty(c.img);
        // The bound is inclusive, so c.index itself is allocated: index 3 needs four calls.
        for (uint32_t i = 0; i <= c.index; ++i)
            EXPECT_EQ(FrameImageListAllocIndex(list), i);
        Write(list, c.index, 0xFF00FF00);
        Coord2f texDims, texPos;
        HGrMaterial material = Image(list, c.index, &texDims, &texPos);
        EXPECT_FLOAT_EQ(texDims.x, c.texDims.x);
        EXPECT_FLOAT_EQ(texDims.y, c.texDims.y);
        EXPECT_FLOAT_EQ(texPos.x, c.texPos.x);
        EXPECT_FLOAT_EQ(texPos.y, c.texPos.y);
        EXPECT_EQ(Layers(material), 1u);
        if (c.index) {  // every image has its own page, so an earlier image needs its own write
            // Image 0 is allocated but its page has no layer yet; writing image 3 did nothing for
            // it.
            EXPECT_FATAL(FrameImageListGetImage(list, 0, &texDims, &texPos), "layerCount");
            Write(list, 0, 0xFFFF0000);
            HGrMaterial first = Image(list, 0, &texDims, &texPos);
            EXPECT_FLOAT_EQ(texPos.x, c.texPos.x);
            // The rectangles are equal, so the different collages are what tells the pages apart.
            EXPECT_NE(IGrMaterialFromHandle(first)->m_collage, IGrMaterialFromHandle(material)->m_collage);
        }
    }
}

TEST_F(FrameImgListTest, ImagesThatCannotFitAreRefusedAtCreation) {
    // One side that is too long is enough for a refusal. In the art case the size is at fault: 200
    // is neither a power of two nor a multiple of the 64-wide cell.
    EXPECT_EQ(FrameImageListCreate(GR_FORMAT_ARGB8888, 2, 0, {513, 20}), nullptr);
    EXPECT_EQ(FrameImageListCreate(GR_FORMAT_ARGB8888, 2, 0, {20, 600}), nullptr);
    EXPECT_EQ(FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 2, 0, {64, 64}, {200, 256}, u"icons.tga", 4), nullptr);
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR).size(), 3u);
}

TEST_F(FrameImgListTest, ArtListsLayCellsOverTheArtAndAddEmptyPages) {
    // Art of 256 x 256 holds 4 x 4 cells of 64 x 64, so the 16 images use indices 0 to 15 from the
    // start.
    HFrameImageList list =
        Hold(FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 2, 0, {64, 64}, {256, 256}, u"missing-art.tga", 16));
    Coord2f texDims, texPos;
    HGrMaterial art = Image(list, 5, &texDims, &texPos);  // the art is page 0 already
    // Index 5 is column 5 % 4 = 1 and row 5 / 4 = 1, so both offsets are 64/256 plus half a texel.
    EXPECT_FLOAT_EQ(texPos.x, 64.0f / 256 + 1.0f / 512);
    EXPECT_FLOAT_EQ(texPos.y, 64.0f / 256 + 1.0f / 512);
    EXPECT_FLOAT_EQ(texDims.x, 63.0f / 256);
    EXPECT_FATAL(FrameImageListGetImage(list, 16, &texDims, &texPos), "index < m_nextIndex");
    EXPECT_EQ(FrameImageListAllocIndex(list), 16u);
    Write(list, 16, 0xFF0000FF);
    HGrMaterial second = Image(list, 16, &texDims, &texPos);
    // Index 16 is the first cell of the next page, which leaves only the half texel.
    EXPECT_FLOAT_EQ(texPos.x, 1.0f / 512);
    EXPECT_FLOAT_EQ(texPos.y, 1.0f / 512);
    EXPECT_NE(IGrMaterialFromHandle(second)->m_collage, IGrMaterialFromHandle(art)->m_collage);
}

TEST_F(FrameImgListTest, FreedIndicesComeBackLastInFirstOut) {
    HFrameImageList list = Empty({16, 16});
    for (uint32_t i = 0; i < 8; ++i)
        FrameImageListAllocIndex(list);
    FrameImageListFreeIndex(list, 4);
    FrameImageListFreeIndex(list, 7);
    Coord2f texDims, texPos;
    // A freed index is refused for reading and for a second free by the same check against the
    // free indices. Index 8 was never handed out, so it fails the range check instead.
    EXPECT_FATAL(FrameImageListGetImage(list, 7, &texDims, &texPos), "index != *ptr");
    EXPECT_FATAL(FrameImageListFreeIndex(list, 4), "index != *ptr");
    EXPECT_FATAL(FrameImageListFreeIndex(list, 8), "index < m_nextIndex");
    // 7 was freed last and returns first. Once 7 and 4 are used up, numbering goes on at 8.
    EXPECT_EQ(FrameImageListAllocIndex(list), 7u);
    EXPECT_EQ(FrameImageListAllocIndex(list), 4u);
    EXPECT_EQ(FrameImageListAllocIndex(list), 8u);
}

TEST_F(FrameImgListTest, WritingLayerOneReplacesThePageMaterial) {
    HFrameImageList list = Empty({20, 20});
    FrameImageListAllocIndex(list);
    Write(list, 0, 0xFFFF0000);
    Coord2f texDims, texPos;
    // This handle keeps the old material alive, so it can still be compared and its layers counted
    // after the page has a new one.
    HGrMaterial before = Image(list, 0, &texDims, &texPos);
    EXPECT_EQ(Layers(before), 1u);
    FrameImageListAddLayer(list, GR_FORMAT_ARGB8888, 2, 0);
    // The list begins with one layer and the call above added the second, which is the limit.
    EXPECT_FATAL(FrameImageListAddLayer(list, GR_FORMAT_ARGB8888, 2, 0), "layer < LAYERS");
    Write(list, 0, 0x800000FF, FRAME_IMAGE_LIST_LAYER_1);
    HGrMaterial after = Image(list, 0, &texDims, &texPos);
    EXPECT_EQ(Layers(after), 2u);
    EXPECT_NE(IGrMaterialFromHandle(after), IGrMaterialFromHandle(before));  // a new material, not a changed one
    EXPECT_EQ(Layers(before), 1u);
    // Values apply to materials made later only.
    FrameImageListSetValues(list, 0x4, 7);
    // The page already has a material, so the same one is returned with its old sort order.
    HGrMaterial again = Image(list, 0, &texDims, &texPos);
    EXPECT_EQ(IGrMaterialFromHandle(again), IGrMaterialFromHandle(after));
    EXPECT_NE(IGrMaterialFromHandle(after)->m_sortOrder, 7u);
}

TEST_F(FrameImgListTest, ImageTexturesCombineTheLayersOnAPowerOfTwoTexture) {
    HFrameImageList list = Empty({20, 20});
    HFrameImageList other = Empty({20, 20});
    FrameImageListAllocIndex(list);
    FrameImageListAllocIndex(other);
    Write(other, 0, 0xFF112233);
    FrameImageListCopyImage(list, 0, other, 0, 0);
    Coord2f texDims, texPos;
    HGrTexture texture = Keep(FrameImageListCreateImageTexture(list, 0, &texDims, &texPos));
    EXPECT_FLOAT_EQ(texPos.x, 1.0f / 64);
    EXPECT_FLOAT_EQ(texDims.y, 19.0f / 32);
    EXPECT_EQ(Data(texture)->LevelDims(0).x, 32u);
    // (19, 19) is the last pixel of the 20 x 20 image, so the copy reached the far corner.
    EXPECT_EQ(Pixel(texture, 0, 19, 19), 0xFF112233u);
    HFrameImageList small = Empty({10, 10});
    FrameImageListAllocIndex(small);
    EXPECT_FATAL(FrameImageListCopyImage(small, 0, other, 0, 0), "m_imgDims == srcList.m_imgDims");
}

}  // namespace

}  // namespace FrameImgListTests_cpp
