/*
 * Checks the rewriting of image alpha by ImgUnpack, and the modification of textures: when an
 * adjust, unpack, blit or level removal runs at once, waits or is refused. Work waits when a
 * texture's data has not arrived, when an earlier record is queued ahead of it, or when the
 * frame's units are spent. Waiting work runs when Arrive delivers the bits, or in
 * IGrTextureModifyPass after the count is reset. The tests follow this through global pending,
 * modify and copy counts, so each must start from a known budget and leave nothing queued.
 */
#include "Engine/Gr/GrTexMod.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgUnpack.h"
#include "GrTexFixture.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <cstring>
#include <vector>

namespace GrTexModTest_cpp {

namespace {

class GrTexModTest : public GrTexTest {
protected:
    void SetUp() override {
        GrTexTest::SetUp();
        GrTextureSetModifyBudget(1);
        IGrTextureResetModifyCount();
    }
    void TearDown() override {
        GrTexTest::TearDown();
        // Checked after the base class has closed the kept textures, so a record that outlives its
        // texture fails the test here.
        EXPECT_EQ(IGrTextureGetPendingCount(), 0u);
        // The budget is global and one test sets it to 0, so it is put back for whatever runs
        // next.
        GrTextureSetModifyBudget(1);
    }
    HGrTexture MakeModifiable(Coord2u dims, uint32_t colour) {
        // Without mips there is one level, so tests can check level 0 alone and a removal finds
        // nothing below it.
        return MakeArgb(dims, colour, GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_NO_MIPS);
    }
    // Delivers a texture's bits (as a finished file read does).
    static void Arrive(CIGrTexture2dData* data, Coord2u dims, uint32_t colour) {
        // These pixels die on return while the tests read the texture later, so Arrive relies on
        // SetBits not keeping the pointer.
        std::vector<uint32_t> pixels(dims.x * dims.y, colour);
        void* levels[1] = {pixels.data()};
        data->SetBits(levels, GR_FORMAT_ARGB8888, dims, 1, 1, false, nullptr);
    }
};

TEST(ImgUnpackTest, ArgbRulesOnEveryAlpha) {
    struct Case {
        uint32_t key, alpha, expected;
    };
    // Key 1 doubles alpha and caps it: 0x7F gives 0xFE, 0x80 would give 0x100 and stays at 0xFF.
    // Key 0 doubles what lies above 0x80 and floors the rest at 0: 0xC0 gives 2 x 0x40 = 0x80.
    // Colour bits must survive in both.
    for (const Case& c : {Case{1, 0x40, 0x80}, Case{1, 0x7F, 0xFE}, Case{1, 0x80, 0xFF}, Case{1, 0xFF, 0xFF},
                          Case{0, 0x7F, 0x00}, Case{0, 0x80, 0x00}, Case{0, 0xC0, 0x80}, Case{0, 0xFF, 0xFE}}) {
        // Two levels of 2 x 1 and 1 x 1: the second level is rewritten too.
        uint32_t level0[2] = {c.alpha << 24 | 0x123456, c.alpha << 24};
        uint32_t level1[1] = {c.alpha << 24 | 0xABCDEF};
        void* levels[2] = {level0, level1};
        ImgUnpack(levels, GR_FORMAT_ARGB8888, {2, 1}, 2, c.key);
        EXPECT_EQ(level0[0], c.expected << 24 | 0x123456) << c.key << " " << c.alpha;
        EXPECT_EQ(level1[0], c.expected << 24 | 0xABCDEF) << c.key << " " << c.alpha;
    }
    uint32_t untouched[1] = {0x40000000};
    void* levels[1] = {untouched};
    // A level count of 0 rewrites nothing; otherwise key 1 would turn alpha 0x40 into 0x80.
    ImgUnpack(levels, GR_FORMAT_ARGB8888, {1, 1}, 0, 1);
    EXPECT_EQ(untouched[0], 0x40000000u);
}

TEST(ImgUnpackTest, Dxt5BlocksKeepColourAndSkipZeroAlpha0) {
    // 8 x 4 level: a uniform alpha 200 block, then one whose alpha0 is 0 with stray indices.
    uint8_t blocks[32] = {};
    // Equal alpha endpoints with all indices 0 make each of the 16 pixels decode to 200.
    blocks[0] = blocks[1] = 200;
    std::memset(blocks + 8, 0x5A, 8);  // colour part
    blocks[16] = 0;
    blocks[17] = 99;
    std::memset(blocks + 18, 0xB6, 6);
    uint8_t before[32];
    std::memcpy(before, blocks, sizeof(blocks));
    void* levels[1] = {blocks};
    ImgUnpack(levels, GR_FORMAT_DXT5, {8, 4}, 1, 0);
    uint32_t pixels[16] = {};
    ImgDxtDecodeAlpha8(pixels, blocks);
    for (uint32_t p : pixels)
        EXPECT_EQ(p >> 24, 144u);  // 2 x (200 - 128)
    EXPECT_EQ(std::memcmp(blocks + 8, before + 8, 8), 0);
    // Compared as raw bytes, since a block with alpha0 of 0 must be left exactly as it was, stray
    // indices included.
    EXPECT_EQ(std::memcmp(blocks + 16, before + 16, 16), 0);
    // Works on the result of the first call: 2 x 144 = 288, capped at 255.
    ImgUnpack(levels, GR_FORMAT_DXT5, {8, 4}, 1, 1);
    ImgDxtDecodeAlpha8(pixels, blocks);
    EXPECT_EQ(pixels[0] >> 24, 255u);
}

TEST(ImgUnpackTest, OtherFormatsAreRefused) {
    uint8_t block[16] = {};
    void* levels[1] = {block};
    EXPECT_FATAL(ImgUnpack(levels, GR_FORMAT_DXT3, {4, 4}, 1, 1), "unpack");
    // The format is a supported one here, so it is the key of 2 that is refused.
    EXPECT_FATAL(ImgUnpack(levels, GR_FORMAT_ARGB8888, {1, 1}, 1, 2), "unpack");
}

TEST_F(GrTexModTest, AdjustOnALoadingTextureAppliesWhenItsDataArrives) {
    CIGrTexture2dData* data;
    HGrTexture texture = MakeLoading(&data);
    GrTextureAdjust(texture, 0, 1, 0, 0, 1);  // saturation 0: grey
    EXPECT_EQ(IGrTextureGetPendingCount(), 1u);
    EXPECT_FALSE(IGrTextureIsLoaded(IGrTextureFromHandle(texture)));
    Arrive(data, {4, 4}, 0xFFFF0000);
    EXPECT_EQ(IGrTextureGetPendingCount(), 0u);
    uint32_t pixel = Pixel(texture, 0, 0, 0);
    // Pure red has unequal channels, so equal ones prove that the queued adjust ran during Arrive.
    EXPECT_EQ(pixel & 0xFF, (pixel >> 8) & 0xFF);
    EXPECT_EQ(pixel & 0xFF, (pixel >> 16) & 0xFF);
    EXPECT_EQ(IGrTextureGetModifyCount(), 1u);
}

TEST_F(GrTexModTest, ChainedBlitsKeepTheirOrder) {
    CIGrTexture2dData* aData;
    HGrTexture a = MakeLoading(&aData);
    HGrTexture b = MakeModifiable({4, 4}, 0xFF0000FF);
    HGrTexture c = MakeModifiable({4, 4}, 0xFF00FF00);
    const uint32_t origin[2] = {0, 0};
    GrTextureBltWhole(b, origin, a, 0);  // waits for A
    GrTextureBltWhole(c, origin, b, 0);  // waits behind it in B's queue
    EXPECT_EQ(Pixel(c, 0, 0, 0), 0xFF00FF00u);
    // Two blits give a count of 3 because textures with waiting records are counted, not records:
    // A, B and C each take part in one.
    EXPECT_EQ(IGrTextureGetPendingCount(), 3u);
    Arrive(aData, {4, 4}, 0xFFFF0000);
    EXPECT_EQ(Pixel(b, 0, 0, 0), 0xFFFF0000u);
    // Were C's blit to run before B's, C would show B's old 0xFF0000FF.
    EXPECT_EQ(Pixel(c, 0, 3, 3), 0xFFFF0000u);
    EXPECT_EQ(IGrTextureGetPendingCount(), 0u);
}

TEST_F(GrTexModTest, TheBudgetDefersTheSixtyFirstUnit) {
    HGrTexture texture = MakeModifiable({4, 4}, 0xFF808080);
    // A budget of 1 allows 60 units a frame and each unpack costs one, so these all apply at once.
    for (int i = 0; i < 60; ++i)
        GrTextureUnpack(texture, 1);
    EXPECT_EQ(IGrTextureGetModifyCount(), 60u);
    EXPECT_EQ(IGrTextureGetPendingCount(), 0u);
    GrTextureUnpack(texture, 1);
    GrTextureAdjust(texture, 0, 1, 0, 1, 1);
    // Two records wait, but on one texture, so the count is 1.
    EXPECT_EQ(IGrTextureGetPendingCount(), 1u);
    // The next frame's pass applies both.
    IGrTextureResetModifyCount();
    IGrTextureModifyPass();
    EXPECT_EQ(IGrTextureGetPendingCount(), 0u);
    EXPECT_EQ(IGrTextureGetModifyCount(), 2u);
    // No limit.
    GrTextureSetModifyBudget(0);
    for (int i = 0; i < 100; ++i)
        GrTextureUnpack(texture, 0);
    EXPECT_EQ(IGrTextureGetPendingCount(), 0u);
    // With budget 0 the units are still counted, just not limited: 2 + 100.
    EXPECT_EQ(IGrTextureGetModifyCount(), 102u);
}

TEST_F(GrTexModTest, BlendedBlitsCostByTheSourceSize) {
    struct Case {
        Coord2u source;
        uint32_t mode, cost;
    };
    HGrTexture dest = MakeModifiable({128, 128}, 0xFF000000);
    const uint32_t origin[2] = {0, 0};
    // Blending 128 x 64 costs 10 units and 64 x 64 costs 1, into the same target, so the source
    // decides the price. An unblended copy of the larger size is free.
    for (const Case& c : {Case{{128, 64}, GR_BLT_BLEND, 10}, Case{{64, 64}, GR_BLT_BLEND, 1},
                          Case{{128, 64}, 0, 0}}) {
        HGrTexture source = MakeArgb(c.source, 0x80FFFFFF, GR_TEXTURE_NO_MIPS);
        IGrTextureResetModifyCount();
        GrTextureBltWhole(dest, origin, source, c.mode);
        EXPECT_EQ(IGrTextureGetModifyCount(), c.cost) << c.source.x << " mode " << c.mode;
    }
}

TEST_F(GrTexModTest, BltWholeClipsToTheTarget) {
    HGrDevice device = Create();
    HGrTexture dest = MakeModifiable({32, 32}, 0xFF000000);
    HGrTexture source = MakeArgb({64, 64}, 0xFF112233, GR_TEXTURE_NO_MIPS);
    uint32_t dims[2], levels, flags;
    m_callbacks->IGrTextureQuery(Id(dest), dims, &levels, &flags);  // fetched by a back end
    // The update is expected for a texture the device already holds, so the test puts it in that
    // state before the blit.
    IGrIdMarkHeld(IdOf(device), DDI_TYPE_TEXTURE, Id(dest));
    const uint32_t origin[2] = {0, 0};
    GrTextureBltWhole(dest, origin, source, 0);
    EXPECT_EQ(Pixel(dest, 0, 31, 31), 0xFF112233u);
    // Drops earlier records, so the one update found below comes from the flush.
    m_fake.Clear();
    GrDevFlush(device);
    std::vector<FakeGrRecord> updates = m_fake.Records(DDI_CMD_UPDATE_TEXTURE);
    ASSERT_EQ(updates.size(), 1u);
    auto update = updates[0].As<DdiCmdUpdateTexture>();
    EXPECT_EQ((std::vector<uint32_t>{update.left, update.top, update.right, update.bottom}),
              (std::vector<uint32_t>{0, 0, 32, 32}));
}

TEST_F(GrTexModTest, RefusedBlitsAndLevelRemovalsAreLogged) {
    CLogCapture log;
    HGrTexture dest = MakeModifiable({16, 16}, 0);
    HGrTexture source = MakeArgb({16, 16}, 0, GR_TEXTURE_NO_MIPS);
    const uint32_t origin[2] = {0, 0}, outside[2] = {16, 0}, rect[4] = {0, 0, 4, 4};
    // Asks for level 1 where both textures have only level 0.
    GrTextureBlt(dest, origin, source, rect, 1, 0);
    // The target is 16 wide, so x = 16 is the first column past its edge.
    GrTextureBlt(dest, outside, source, rect, 0, 0);
    // Writing only alpha has no way into ARGB 8888 (art of an unexpected format): refused, untouched.
    HGrTexture lit = MakeArgb({16, 16}, 0x80FFFFFF, GR_TEXTURE_NO_MIPS);
    GrTextureBltWhole(dest, origin, lit, GR_BLT_PRESERVE_DEST_RGB);
    EXPECT_EQ(Pixel(dest, 0, 3, 3), 0u);
    GrTextureRemoveLevel(dest, true);  // one level
    std::vector<uint8_t> dxt(8, 0);
    void* dxtLevels[1] = {dxt.data()};
    HGrTexture small = Keep(GrTextureCreate(dxtLevels, GR_FORMAT_DXT1, {4, 4}, 1, GR_TEXTURE_ENABLE_MODIFICATION));
    GrTextureRemoveLevel(small, true);
    // Each refused call logs one line, in call order; a refusal is not fatal.
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{
                                            "ProcessBlt(): Level offset beyond available level data",
                                            "ProcessBlt(): Rectangle entirely outside bounds",
                                            "ProcessBlt(): No conversion from format 0 to format 0 with mode 4",
                                            "ProcessRemoveLevel(): Attempted to remove last level",
                                            "ProcessRemoveLevel(): Attempted to remove last level",
                                        }));
    // A full chain loses its top level: 16 x 16 becomes 8 x 8 with the old level 1 on top.
    HGrTexture chain = MakeArgb({16, 16}, 0xFF445566, GR_TEXTURE_ENABLE_MODIFICATION);
    GrTextureRemoveLevel(chain, true);
    EXPECT_EQ(Data(chain)->m_dims.x, 8u);
    // 16 x 16 has five levels (16, 8, 4, 2, 1), so four remain.
    EXPECT_EQ(Data(chain)->m_levels, 4u);
    EXPECT_EQ(Pixel(chain, 0, 7, 7), 0xFF445566u);
}

TEST_F(GrTexModTest, BlitsIntoAnEmptyTextureZeroWhatTheyDoNotCover) {
    HGrTexture source = MakeArgb({16, 16}, 0xFFABCDEF, GR_TEXTURE_NO_MIPS);
    const uint32_t origin[2] = {0, 0}, corner[2] = {8, 8}, rect[4] = {0, 0, 8, 8};
    HGrTexture partial = Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {16, 16}, 0, 0));
    GrTextureBlt(partial, corner, source, rect, 0, 0);
    EXPECT_EQ(Pixel(partial, 0, 8, 8), 0xFFABCDEFu);
    EXPECT_EQ(Pixel(partial, 0, 0, 0), 0u);
    // The opaque 8 x 8 corner shrinks to one pixel of the 2 x 2 level beside three zero ones; 255
    // / 4 = 63.75 is cut to 0x3F.
    EXPECT_EQ(Pixel(partial, 4, 0, 0) >> 24, 0x3Fu);  // last level regenerated from a quarter
    HGrTexture whole = Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {16, 16}, 0, 0));
    GrTextureBltWhole(whole, origin, source, 0);
    // The blit writes level 0 only, so the right colour further down shows that the chain was
    // rebuilt.
    for (uint32_t level = 0; level < 5; ++level)
        EXPECT_EQ(Pixel(whole, level, 0, 0), 0xFFABCDEFu) << level;
}

TEST_F(GrTexModTest, CloneOfALoadingTextureCopiesWhenTheDataArrives) {
    CIGrTexture2dData* data;
    HGrTexture original = MakeLoading(&data);
    HGrTexture clone = Keep(GrTextureClone(original));
    // Read after the clone is made, so the rise by one belongs to the adjust.
    uint32_t copies = IGrTextureGetCopyCount();
    GrTextureAdjust(clone, 0, 1, 0, 1, 1);  // the clone moves to data of its own, a queued copy
    EXPECT_EQ(IGrTextureGetCopyCount(), copies + 1);
    EXPECT_FALSE(IGrTextureIsLoaded(IGrTextureFromHandle(clone)));
    Arrive(data, {8, 8}, 0xFF010203);
    EXPECT_TRUE(IGrTextureIsLoaded(IGrTextureFromHandle(clone)));
    // The adjust uses neutral values, so the colour must come through the copy unchanged.
    EXPECT_EQ(Pixel(clone, 0, 7, 7), 0xFF010203u);
    EXPECT_NE(Id(clone), Id(original));
}

TEST_F(GrTexModTest, ClosingATextureDropsItsQueuedRecords) {
    CIGrTexture2dData* data;
    HGrTexture loading = MakeLoading(&data);
    HGrTexture target = MakeModifiable({4, 4}, 0);
    const uint32_t origin[2] = {0, 0};
    GrTextureBltWhole(target, origin, loading, 0);
    GrTextureAdjust(loading, 0.1f, 1, 0, 1, 1);
    // Both textures count: the target waits for the source, and the source has its own adjust
    // queued.
    EXPECT_EQ(IGrTextureGetPendingCount(), 2u);
    // Closing the target drops the blit (its tail record); the adjust stays on the source.
    HandleClose(target);
    // TearDown closes every handle still in m_textures, so one closed here must leave the list or
    // it would be closed twice.
    std::erase(m_textures, target);
    EXPECT_EQ(IGrTextureGetPendingCount(), 1u);
    // The data never arrives, so closing must discard the adjust; TearDown then expects a pending
    // count of 0.
    HandleClose(loading);
    std::erase(m_textures, loading);
}

}  // namespace

}  // namespace GrTexModTest_cpp
