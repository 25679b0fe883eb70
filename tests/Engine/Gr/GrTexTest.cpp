#include "Engine/Gr/GrTex.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "GrTexFixture.h"
#include "Support/Fatal.h"
#include "Support/LogCapture.h"

#include <cstring>
#include <vector>

namespace GrTexTest_cpp {

namespace {

TEST_F(GrTexTest, ClonesOfAFixedTextureShareOneHandleObject) {
    HGrTexture first = MakeArgb({8, 8}, 0xFF102030);
    HGrTexture second = GrTextureClone(first);
    HGrTexture third = GrTextureClone(first);
    EXPECT_EQ(IGrTextureFromHandle(second), IGrTextureFromHandle(first));
    EXPECT_EQ(IGrTextureFromHandle(third), IGrTextureFromHandle(first));
    uint32_t id = Id(first);
    // Closing two of the three handles must not end the shared object: the id stays present for as
    // long as the third is open.
    HandleClose(first);
    HandleClose(second);
    // The handle made by MakeArgb was closed by hand above, so it must not stay in the list.
    m_textures.clear();
    Keep(third);
    EXPECT_TRUE(m_callbacks->IGrTextureIdIsPresent(id));
    EXPECT_EQ(Id(third), id);
}

// A modifiable texture gets a separate object for each clone, yet both start with the same id
// because they share contents. IGrTextureMakeUnique ends the sharing: it copies the pixels and the
// clone's id changes.
TEST_F(GrTexTest, ModifyingACloneCopiesOnce) {
    HGrTexture first = MakeArgb({8, 8}, 0xFF102030, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture clone = Keep(GrTextureClone(first));
    CIGrTexture* cloneObject = IGrTextureFromHandle(clone);
    EXPECT_NE(cloneObject, IGrTextureFromHandle(first));
    EXPECT_EQ(Id(clone), Id(first));
    // The counter is read first and compared as a difference, so copies made earlier do not
    // matter.
    uint32_t copies = IGrTextureGetCopyCount();
    IGrTextureMakeUnique(cloneObject);
    EXPECT_EQ(IGrTextureGetCopyCount(), copies + 1);
    EXPECT_NE(Id(clone), Id(first));
    void* bits;
    uint32_t format;
    Coord2u dims;
    IGrTextureGetLevel(cloneObject, 0, &bits, &format, &dims);
    EXPECT_EQ(*static_cast<uint32_t*>(bits), 0xFF102030u);  // contents copied
    // Nothing is shared any more, so a second call must not copy again.
    IGrTextureMakeUnique(cloneObject);
    EXPECT_EQ(IGrTextureGetCopyCount(), copies + 1);
}

// Asks for candidate 0, 1, 2 and so on and compares each answer with the expected order. The walk
// ends when the call returns false, with GR_FORMATS as the format and 0 as the bit count.
TEST_F(GrTexTest, DdiFormatWalksTheFallbackOrder) {
    struct Case {
        uint32_t format;
        std::vector<uint32_t> expected;
    };
    // One 4 x 4 DXT1 block takes 8 bytes; the 4 x 4 VU88 image below needs 16 texels of 16 bits.
    std::vector<uint8_t> dxt1(8, 0xFF);
    std::vector<uint16_t> vu(16, 0);
    for (const Case& c : {Case{GR_FORMAT_DXT1, {15, 17, 3, 2, 0, 24, 27}}, Case{GR_FORMAT_VU88, {14, 26, 27}}}) {
        void* levels[1] = {c.format == GR_FORMAT_DXT1 ? static_cast<void*>(dxt1.data()) : vu.data()};
        HGrTexture texture = Keep(GrTextureCreate(levels, c.format, {4, 4}, 1, GR_TEXTURE_NO_MIPS));
        for (uint32_t i = 0; i < c.expected.size(); ++i) {
            // 99 is neither an expected format nor an expected bit count, so an output left
            // unwritten shows up.
            uint32_t format = 99, bits = 99;
            bool ok = m_callbacks->IGrTextureGetDdiFormat(Id(texture), i, &format, &bits);
            EXPECT_EQ(format, c.expected[i]) << c.format << " candidate " << i;
            EXPECT_EQ(ok, format != GR_FORMATS);
            EXPECT_EQ(bits, ok ? ImgFmtGetBitCount(format) : 0u);
        }
    }
    EXPECT_EQ(IGrTextureFallbackFormat(GR_FORMAT_UV88, 1), 27u);
    EXPECT_EQ(IGrTextureFallbackFormat(GR_FORMAT_L8, 10), 24u);
    EXPECT_EQ(IGrTextureFallbackFormat(GR_FORMAT_L8, 11), 27u);
}

TEST_F(GrTexTest, ReleasedIdIsAbsentWithoutAStop) {
    HGrTexture texture = MakeArgb({4, 4}, 0);
    uint32_t id = Id(texture);
    EXPECT_EQ(m_callbacks->IGrTextureGetTypeById(id), DDI_TEXTURE_2D);
    HandleClose(texture);
    m_textures.clear();
    EXPECT_FALSE(m_callbacks->IGrTextureIdIsPresent(id));
}

TEST_F(GrTexTest, DimensionRule) {
    MakeArgb({4, 4}, 0);
    CLogCapture log;
    // 2 is too small a side although it is a power of two; 12 is large enough but not a power of
    // two. Each failure logs its own text before the same check stops it.
    EXPECT_FATAL(MakeArgb({2, 8}, 0), "!CIGrTexture2dData::CheckDimsError(dims)");
    EXPECT_FATAL(MakeArgb({12, 16}, 0), "!CIGrTexture2dData::CheckDimsError(dims)");
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), (std::vector<std::string>{"Texture '' dimensions too small",
                                                                  "Texture '' dimensions not a power of two"}));
}

TEST_F(GrTexTest, TransferredBlocks) {
    CLogCapture log;
    // A full chain is taken as it is.
    void** full = ImgMemAlloc(GR_FORMAT_ARGB8888, {8, 8}, 0, nullptr);
    std::memset(full[0], 0x11, 8 * 8 * 4);
    // An 8 x 8 chain has sides 8, 4, 2 and 1, so 4 levels are complete and the block can be
    // adopted without a copy. The equal pointers below prove that.
    HGrTexture taken = Keep(GrTextureCreate(full, GR_FORMAT_ARGB8888, {8, 8}, 4, GR_TEXTURE_TRANSFER_OWNERSHIP));
    void* bits;
    uint32_t format;
    Coord2u dims;
    IGrTextureGetLevel(IGrTextureFromHandle(taken), 0, &bits, &format, &dims);
    EXPECT_EQ(bits, full[0]);
    // One level only: copied, missing levels made, the caller's block freed (the sanitizer
    // reports a leak otherwise).
    void** partial = ImgMemAlloc(GR_FORMAT_ARGB8888, {8, 8}, 1, nullptr);
    std::memset(partial[0], 0x22, 8 * 8 * 4);
    HGrTexture copied = Keep(GrTextureCreate(partial, GR_FORMAT_ARGB8888, {8, 8}, 1, GR_TEXTURE_TRANSFER_OWNERSHIP));
    // Level 3 did not come with the block. Averaging texels that are all 0x22222222 gives the same
    // value, so the result does not depend on how the levels are filtered.
    IGrTextureGetLevel(IGrTextureFromHandle(copied), 3, &bits, &format, &dims);
    EXPECT_EQ(dims.x, 1u);
    EXPECT_EQ(*static_cast<uint32_t*>(bits), 0x22222222u);
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());
}

TEST_F(GrTexTest, TexturesWithoutBitsDescribeTheFallbackBlock) {
    HGrTexture empty = Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {64, 32}, 0, 0));
    uint32_t dims[2], levels, flags, format, bitCount;
    // The query reports the 4 x 4 block with one level, not the 64 x 32 asked for, because there
    // are no bits to upload.
    m_callbacks->IGrTextureQuery(Id(empty), dims, &levels, &flags);
    EXPECT_EQ(dims[0], 4u);
    EXPECT_EQ(dims[1], 4u);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(flags, GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_BLIT_SOURCE);
    m_callbacks->IGrTextureGetDdiFormat(Id(empty), 0, &format, &bitCount);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT1));

    // A render target describes itself even without bits.
    HGrTexture target = Keep(GrTextureCreateRenderTargetFormat({128, 64}, GR_FORMAT_RGB565, true));
    m_callbacks->IGrTextureQuery(Id(target), dims, &levels, &flags);
    EXPECT_EQ(dims[0], 128u);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(flags, 0x10330u);  // the no-mips flag joins every render target
    // The size and the format change under the same handle, and the next query must show both.
    GrTextureSetRenderTargetSize(target, {256, 256}, GR_FORMAT_ARGB8888);
    m_callbacks->IGrTextureQuery(Id(target), dims, &levels, &flags);
    EXPECT_EQ(dims[1], 256u);
    m_callbacks->IGrTextureGetDdiFormat(Id(target), 0, &format, &bitCount);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_ARGB8888));
}

TEST_F(GrTexTest, CursorTexturesMustBe32By32) {
    CLogCapture log;
    HGrTexture cursor = Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {16, 16}, 0, GR_TEXTURE_CURSOR));
    // Take also empties the log, so the check after the 32 x 32 cursor sees only later errors.
    EXPECT_EQ(log.Take(LOG_TYPE_ERROR), std::vector<std::string>{"Cursor dimensions must be 32x32"});
    EXPECT_FALSE(IGrTextureIsLoaded(IGrTextureFromHandle(cursor)));
    Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {32, 32}, 0, GR_TEXTURE_CURSOR));
    EXPECT_TRUE(log.Take(LOG_TYPE_ERROR).empty());
}

// Dirty rectangles are gathered per texture and sent as one update each at the next flush, but
// only once the texture has been queried and is marked as held by a device.
TEST_F(GrTexTest, DirtyRectanglesGoToTheDevicesThatHoldTheTexture) {
    HGrDevice device = Create();
    HGrTexture a = MakeArgb({16, 16}, 0);
    HGrTexture b = MakeArgb({16, 16}, 0);
    // Not yet fetched by a back end: the whole texture is out of date, nothing is collected.
    const uint32_t early[4] = {0, 0, 4, 4};
    // If this were kept, the top edge of the update for a would be 0 instead of 8.
    IGrTextureAddDirtyRect(IGrTextureFromHandle(a), early);
    uint32_t dims[2], levels, flags;
    for (HGrTexture texture : {a, b}) {
        m_callbacks->IGrTextureQuery(Id(texture), dims, &levels, &flags);  // fetched again
        IGrIdMarkHeld(IdOf(device), DDI_TYPE_TEXTURE, Id(texture));
    }
    const uint32_t r1[4] = {4, 8, 8, 12}, r2[4] = {0, 10, 6, 16}, r3[4] = {1, 1, 2, 2};
    // b is marked dirty before a although it was created later, so the order of the updates shows
    // that they follow the first dirty rectangle.
    IGrTextureAddDirtyRect(IGrTextureFromHandle(b), r3);
    IGrTextureAddDirtyRect(IGrTextureFromHandle(a), r1);
    IGrTextureAddDirtyRect(IGrTextureFromHandle(a), r2);
    m_fake.Clear();
    ASSERT_TRUE(GrDevFlush(device));
    std::vector<FakeGrRecord> updates = m_fake.Records(DDI_CMD_UPDATE_TEXTURE);
    ASSERT_EQ(updates.size(), 2u);
    const auto& first = updates[0].As<DdiCmdUpdateTexture>();
    EXPECT_EQ(first.textureId, Id(b));
    const auto& second = updates[1].As<DdiCmdUpdateTexture>();
    EXPECT_EQ(second.textureId, Id(a));
    // The union of {4, 8, 8, 12} and {0, 10, 6, 16}: the smaller left and top, 0 and 8, and the
    // larger right and bottom, 8 and 16.
    EXPECT_EQ((std::vector<uint32_t>{second.left, second.top, second.right, second.bottom}),
              (std::vector<uint32_t>{0, 8, 8, 16}));
    m_fake.Clear();
    // The first flush used up the rectangles, so a second one has nothing to send.
    ASSERT_TRUE(GrDevFlush(device));
    EXPECT_TRUE(m_fake.Records(DDI_CMD_UPDATE_TEXTURE).empty());
}

TEST_F(GrTexTest, BackEndRebuildsTexturesThroughTheCallbacks) {
    // Level 3 of a texture without bits: 1 x 1 from the all-ones DXT1 block (equal endpoints
    // make index 3 the transparent entry).
    HGrTexture empty = Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {64, 64}, 0, 0));
    uint32_t pixel = 0;
    // The destination holds one pixel. The level size must come from the 4 x 4 block, which is 1 x
    // 1 at level 3; the 64 x 64 asked for would give 8 x 8 and write past it.
    m_callbacks->DdiTextureBlt(Id(empty), &pixel, GR_FORMAT_ARGB8888, 4, 3);
    EXPECT_EQ(pixel, 0x00FFFFFFu);

    // A 256 x 256 DXT5 texture of opaque white, converted at the back end's wider pitch.
    void** bits = ImgMemAlloc(GR_FORMAT_DXT5, {256, 256}, 0, nullptr);
    // DXT5 stores 16 bytes per 4 x 4 block, so 64 * 64 blocks fill exactly 256 * 256 bytes.
    std::memset(bits[0], 0xFF, 256 * 256);
    HGrTexture dxt5 = Keep(GrTextureCreate(bits, GR_FORMAT_DXT5, {256, 256}, 9, GR_TEXTURE_TRANSFER_OWNERSHIP));
    constexpr uint32_t PITCH = 256 * 4 + 16;
    std::vector<uint8_t> dest(PITCH * 256, 0xAB);
    m_callbacks->DdiTextureBlt(Id(dxt5), dest.data(), GR_FORMAT_ARGB8888, PITCH, 0);
    // The last row sits at the right offset only if the 1040-byte pitch is used for stepping
    // rather than the 1024 bytes of pixels.
    for (uint32_t row : {0u, 255u}) {
        EXPECT_EQ(dest[row * PITCH], 0xFF);
        EXPECT_EQ(dest[row * PITCH + 256 * 4 - 1], 0xFF);
        EXPECT_EQ(dest[row * PITCH + 256 * 4], 0xAB);  // padding untouched
    }

    // A rectangle of the levels; nothing once the texture is gone.
    HGrTexture argb = MakeArgb({8, 8}, 0xFF405060);
    uint32_t target[8 * 8] = {};
    void* targetLevels[1] = {target};
    const uint32_t pos[2] = {4, 0}, dims[2] = {8, 8}, pitches[1] = {32}, rect[4] = {0, 0, 4, 4};
    // The 4 x 4 rectangle lands at column 4, row 0 of an 8 x 8 target with 32-byte rows. It fills
    // columns 4 to 7 of rows 0 to 3, so index 31 is its last texel and index 36 lies just below
    // it.
    m_callbacks->DdiTextureBltRect(Id(argb), targetLevels, GR_FORMAT_ARGB8888, pos, dims, pitches, rect, 1);
    EXPECT_EQ(target[0], 0u);
    EXPECT_EQ(target[4], 0xFF405060u);
    EXPECT_EQ(target[3 * 8 + 7], 0xFF405060u);
    EXPECT_EQ(target[4 * 8 + 4], 0u);
    uint32_t id = Id(argb);
    HandleClose(argb);
    m_textures.pop_back();
    // Cleared so that a write made through the stale id would be seen.
    target[4] = 0;
    m_callbacks->DdiTextureBltRect(id, targetLevels, GR_FORMAT_ARGB8888, pos, dims, pitches, rect, 1);
    EXPECT_EQ(target[4], 0u);
}

TEST_F(GrTexTest, TransferDeviceTextureDropsItsBitsOnceUploaded) {
    HGrTexture texture = MakeArgb({16, 8}, 0xFF000000, DDI_TEXTURE_TRANSFER_DEVICE);
    uint32_t dims[2], levels, flags;
    m_callbacks->IGrTextureQuery(Id(texture), dims, &levels, &flags);
    EXPECT_EQ(dims[0], 16u);
    EXPECT_EQ(levels, 5u);
    // This reports the upload as done. From then on the texture has no bits and is described as 4
    // x 4 with one level, but it keeps its transfer flag.
    m_callbacks->IGrTextureCallback(Id(texture));
    m_callbacks->IGrTextureQuery(Id(texture), dims, &levels, &flags);
    EXPECT_EQ(dims[0], 4u);
    EXPECT_EQ(dims[1], 4u);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(flags & DDI_TEXTURE_TRANSFER_DEVICE, DDI_TEXTURE_TRANSFER_DEVICE);
}

TEST_F(GrTexTest, SampleAlphaReadsTheNearestTexelAndClampsTheLevel) {
    // 8 x 8 DXT5: level 0 has four blocks, level 1 one, levels 2 and 3 one each.
    void** bits = ImgMemAlloc(GR_FORMAT_DXT5, {8, 8}, 0, nullptr);
    for (uint32_t level = 0; level < 4; ++level) {
        uint32_t blocks = level == 0 ? 4 : 1;
        std::memset(bits[level], 0, blocks * 16);
        for (uint32_t b = 0; b < blocks; ++b) {
            uint8_t* block = static_cast<uint8_t*>(bits[level]) + b * 16;
            // Gives each block its own alpha: 10 to 13 on level 0, then 60, 110 and 160 on levels
            // 1 to 3. The memset has left alpha1 and the codes at 0, and code 0 selects alpha0.
            block[0] = uint8_t(10 + level * 50 + b);  // alpha0 > alpha1 = 0
            // The 3-bit codes start at byte 2, so texel 15 has bits 45 to 47, the top three of
            // byte 7. 0x20 sets the lowest of them.
            block[7] = 0x20;                          // texel 15: code 1 (alpha1)
        }
    }
    HGrTexture texture =
        Keep(GrTextureCreate(bits, GR_FORMAT_DXT5, {8, 8}, 4, GR_TEXTURE_TRANSFER_OWNERSHIP));
    struct Case {
        float u, v;
        uint32_t level, alpha;
    } cases[] = {
        {0, 0, 0, 10},     // first texel, block 0, code 0
        {1, 0, 0, 11},     // last column: block 1
        {0, 1, 0, 12},     // last row: block 2
        {1, 1, 0, 0},      // last texel of block 3: code 1
        {0, 0, 1, 60},
        {0, 0, 9, 160},    // past the chain: the last level
    };
    for (const Case& c : cases) {
        // A coordinate of exactly 1 must give the last column or row. Wrapping would read block 0
        // and return 10.
        const float uv[2] = {c.u, c.v};
        EXPECT_EQ(GrTextureSampleAlpha(texture, uv, c.level), c.alpha) << c.u << "," << c.v << " level " << c.level;
    }
}

}  // namespace

}  // namespace GrTexTest_cpp
