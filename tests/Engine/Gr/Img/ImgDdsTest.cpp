/*
 * Exercises reading and writing of DDS images, with files built in memory and nothing touching
 * disk. Header cases patch single 32-bit fields of a hand-made file, then check whether
 * ImgDdsReadHeader returns 1 or 0 and what format, size, level count and kind it reports. Level
 * data is checked through ImgDdsRead and the general GrImage calls, which pick a writer from the
 * file name's extension and hand back pixel memory that the caller releases with MemFree. Round
 * trips write into a TArray sink, inspect the header fields there, then read the same bytes back
 * and compare them with the source.
 */
#include "Engine/Gr/Img/ImgDds.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Support/Fatal.h"

#include <bit>
#include <cstring>
#include <vector>

namespace ImgDdsTest_cpp {

namespace {

// A DDS file built field by field: 128 header bytes, then dataBytes of level data.
struct DdsFile {
    std::vector<uint8_t> bytes;
    // A null fourCc leaves the pixel flags at offset 80 zero, so the caller must describe the
    // pixels through the mask fields. A mips of 0 leaves bit 0x20000 clear as well as the count at
    // offset 28 zero, and such a header is accepted as one level.
    explicit DdsFile(uint32_t width, uint32_t height, size_t dataBytes, const char* fourCc = "DXT1",
                     uint32_t mips = 0) {
        bytes.assign(128 + dataBytes, 0);
        std::memcpy(bytes.data(), "DDS ", 4);
        Set(4, 124);
        Set(8, 0x1007 | (mips ? 0x20000 : 0));
        Set(12, height);
        Set(16, width);
        Set(28, mips);
        Set(76, 32);
        if (fourCc) {
            Set(80, 0x4);
            std::memcpy(bytes.data() + 84, fourCc, 4);
        }
        // 7 is odd, so byte values repeat only after 256 bytes and a read from a slightly wrong
        // offset shows up in memcmp.
        for (size_t i = 128; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7);
    }
    void Set(size_t offset, uint32_t value) { ImgPut32(bytes.data() + offset, value); }
    uint32_t Header(uint32_t* format, Coord2u* dims, uint32_t* levels, uint32_t* kind) const {
        return ImgDdsReadHeader(bytes.data(), static_cast<uint32_t>(bytes.size()), format, dims, levels, kind);
    }
};

TEST(ImgDdsTest, HeaderSizesAndLengths) {
    uint32_t format, levels, kind;
    Coord2u dims;
    DdsFile file(4, 4, 8);
    // The stated length of 100 is below the 128 header bytes, so the reader must refuse by length
    // although the buffer itself is larger.
    EXPECT_EQ(ImgDdsReadHeader(file.bytes.data(), 100, &format, &dims, &levels, &kind), 0u);
    file.Set(4, 122);
    EXPECT_EQ(file.Header(&format, &dims, &levels, &kind), 0u);
    // Size 120: the data starts at 124.
    file.Set(4, 120);
    // Data starts at 4 + the size field, here 4 + 120 = 124. The file has 136 bytes, so the 8-byte
    // DXT1 block still fits.
    ASSERT_EQ(file.Header(&format, &dims, &levels, &kind), 1u);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT1));
    EXPECT_EQ(kind, IMG_DDS_2D);
    void** bits = ImgMemAlloc(format, dims, 0, nullptr);
    ImgDdsRead(file.bytes.data(), static_cast<uint32_t>(file.bytes.size()), format, dims, 1, bits, nullptr);
    EXPECT_EQ(std::memcmp(bits[0], file.bytes.data() + 124, 8), 0);
    MemFree(bits);
}

TEST(ImgDdsTest, LevelsShrinkToTheData) {
    struct Case {
        size_t dataBytes;
        uint32_t levels;
    };
    // Level 0 of 256 x 256 DXT1 takes 64 * 64 blocks * 8 = 32768 bytes, and all nine levels take
    // 43704. With 32768 bytes the claimed 9 levels shrink to 1; one byte less and not even level 0
    // fits, so the header is refused.
    for (const Case& c : {Case{43704, 9}, Case{32768, 1}, Case{32767, 0}}) {
        DdsFile file(256, 256, c.dataBytes, "DXT1", 9);
        uint32_t format, levels = 99, kind;
        Coord2u dims;
        EXPECT_EQ(file.Header(&format, &dims, &levels, &kind), c.levels ? 1u : 0u) << c.dataBytes;
        if (c.levels) {
            EXPECT_EQ(levels, c.levels) << c.dataBytes;
        }
    }
    // A claimed count far above the chain is capped before the fit.
    DdsFile huge(4, 4, 24, "DXT1", 0xFFFFFFFF);
    uint32_t format, levels, kind;
    Coord2u dims;
    ASSERT_EQ(huge.Header(&format, &dims, &levels, &kind), 1u);
    // The 4 x 4, 2 x 2 and 1 x 1 levels take one 8-byte block each, which is exactly the 24 bytes
    // given.
    EXPECT_EQ(levels, 3u);
}

TEST(ImgDdsTest, RefusedHeaders) {
    struct Case {
        size_t offset;
        uint32_t value;
    };
    // Each case spoils one field: required flag bits missing, a level count of 0 while its flag is
    // set, a wrong pixel format size, no pixel flags, zero height, a huge width, and a cube that
    // names five of its six faces (0x7C00 against 0xFC00).
    for (const Case& c : {Case{8, 0x1004}, Case{28, 0}, Case{76, 31}, Case{80, 0}, Case{12, 0},
                          Case{16, 100000}, Case{112, 0x200 | 0x7C00}}) {
        DdsFile file(4, 4, 8 * 6 * 3);
        // The base header with flag 0x20000 and a count of 1 must be in place before the case is
        // applied, or it would overwrite the cases at offsets 8 and 28.
        file.Set(8, 0x21007);
        file.Set(28, 1);
        file.Set(c.offset, c.value);
        uint32_t format, levels, kind;
        Coord2u dims;
        EXPECT_EQ(file.Header(&format, &dims, &levels, &kind), 0u) << c.offset;
    }
    DdsFile unknown(4, 4, 8, "DXT9");
    uint32_t format, levels, kind;
    Coord2u dims;
    EXPECT_EQ(unknown.Header(&format, &dims, &levels, &kind), 0u);
}

TEST(ImgDdsTest, CubesAndMasks) {
    DdsFile cube(4, 4, 8 * 6, "DXT1");
    cube.Set(112, 0x200 | 0xFC00);
    uint32_t format, levels, kind;
    Coord2u dims;
    ASSERT_EQ(cube.Header(&format, &dims, &levels, &kind), 1u);
    EXPECT_EQ(kind, IMG_DDS_CUBE);
    void*** faces = nullptr;
    ASSERT_TRUE(GrImageReadCube(static_cast<uint32_t>(cube.bytes.size()), cube.bytes.data(), &faces, &format, &dims,
                                &levels));
    // Faces lie one after another, 8 bytes each at this size, so face 5 starts 5 * 8 = 40 bytes
    // into the data.
    EXPECT_EQ(std::memcmp(faces[5][0], cube.bytes.data() + 128 + 40, 8), 0);
    MemFree(faces);
    // Truncated: five faces of data.
    DdsFile truncated(4, 4, 8 * 5, "DXT1");
    truncated.Set(112, 0x200 | 0xFC00);
    EXPECT_FALSE(GrImageReadCube(static_cast<uint32_t>(truncated.bytes.size()), truncated.bytes.data(), &faces,
                                 &format, &dims, &levels));
    // A 2D file is no cube.
    DdsFile flat(4, 4, 8);
    EXPECT_FALSE(GrImageReadCube(static_cast<uint32_t>(flat.bytes.size()), flat.bytes.data(), &faces, &format, &dims,
                                 &levels));
    // Masks of RGB 565.
    DdsFile packed(4, 4, 32, nullptr);
    // Pixel flags 0x40 replace the four-character code: the format must come from the bit count at
    // 88 and the three masks that follow.
    packed.Set(80, 0x40);
    packed.Set(88, 16);
    packed.Set(92, 0xF800);
    packed.Set(96, 0x07E0);
    packed.Set(100, 0x001F);
    ASSERT_EQ(packed.Header(&format, &dims, &levels, &kind), 1u);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_RGB565));
}

TEST(ImgDdsTest, WriterFlagsAndReadBack) {
    struct Case {
        uint32_t format;
        uint32_t levels;
        uint32_t pixelFlags;
        uint32_t flags;
        uint32_t caps;
    };
    // The one-level cases expect 0x100F; the three-level DXT5 case expects 0x20000 in the flags
    // too, the bit that DdsFile sets along with a level count.
    for (const Case& c : {Case{GR_FORMAT_A8, 1, 0x2, 0x100F, 0x1000}, Case{GR_FORMAT_AL88, 1, 0x20001, 0x100F, 0x1000},
                          Case{GR_FORMAT_XRGB8888, 1, 0x40, 0x100F, 0x1000},
                          Case{GR_FORMAT_DXT5, 3, 0x4, 0xA1007, 0x401008}}) {
        Coord2u dims = {8, 8};
        void** bits = ImgMemAlloc(c.format, dims, 0, nullptr);
        // Each of the four levels (8, 4, 2, 1) gets its own fill value, so a level read from
        // another level's place fails the comparison.
        for (uint32_t level = 0; level < 4; ++level)
            std::memset(bits[level], 0x5A + level, ImgCalcFormatLevelSize(c.format, dims, level));
        TArray<uint8_t> sink;
        ASSERT_TRUE(GrImageWriteMemory(&sink, u"out.DDS", bits, nullptr, c.format, dims, c.levels));
        EXPECT_EQ(ImgGet32(sink.Ptr() + 80), c.pixelFlags) << c.format;
        EXPECT_EQ(ImgGet32(sink.Ptr() + 8), c.flags) << c.format;
        EXPECT_EQ(ImgGet32(sink.Ptr() + 108), c.caps) << c.format;
        void** read = nullptr;
        uint32_t format, levels;
        Coord2u readDims;
        ASSERT_TRUE(GrImageReadMemory(sink.Count(), sink.Ptr(), &read, nullptr, &format, &readDims, &levels));
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(levels, c.levels);
        // Comparing the last written level also proves the offsets of the levels before it; for
        // DXT5 that is level 2.
        EXPECT_EQ(std::memcmp(read[c.levels - 1], bits[c.levels - 1],
                              ImgCalcFormatLevelSize(c.format, dims, c.levels - 1)),
                  0);
        MemFree(read);
        MemFree(bits);
    }
}

// A channel of a little-endian pixel of bytes bytes, by its mask.
uint32_t Channel(const uint8_t* pixel, uint32_t bytes, uint32_t mask) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v |= uint32_t{pixel[i]} << (8 * i);
    // A zero mask has to be caught first, since countr_zero would give 32, an invalid shift. For
    // bytes 07 24 41 and mask 0xFF00, v is 0x412407 and the result 0x24.
    return mask ? (v & mask) >> std::countr_zero(mask) : 0xFF;
}

TEST(ImgDdsTest, PixelSizedAndRedLowFilesReadBackUnchanged) {
    for (uint32_t format : {GR_FORMAT_RGB888, GR_FORMAT_BGR888, GR_FORMAT_XRGB8888, GR_FORMAT_ABGR8888}) {
        const uint32_t bpp = ImgFmtGetBitCount(format) / 8;
        const Coord2u dims = {4, 4};
        void** bits = ImgMemAlloc(format, dims, 1, nullptr);
        auto* pixels = static_cast<uint8_t*>(bits[0]);
        for (uint32_t i = 0; i < 16 * bpp; ++i)
            pixels[i] = static_cast<uint8_t>(i * 29 + 7);
        TArray<uint8_t> sink;
        ASSERT_TRUE(GrImageWriteMemory(&sink, u"p.dds", bits, nullptr, format, dims, 1)) << format;
        const uint8_t* file = sink.Ptr();
        ASSERT_EQ(ImgGet32(file + 88), bpp * 8);
        // Another reader takes each channel where the header's masks say it is.
        for (uint32_t i = 0; i < 16; ++i) {
            const uint8_t* p = file + 128 + i * bpp;
            // Zeroed first because the 24-bit formats copy just three bytes and would leave the
            // top one undefined.
            uint32_t argb = 0;
            std::memcpy(&argb, pixels + i * bpp, bpp);
            argb = ImgFmtConvertPixel(GR_FORMAT_ARGB8888, format, argb);
            // Formats without alpha count as opaque, whatever their spare byte holds, to match the
            // converted pixel.
            const bool alpha = ImgFmtClassify(format) & IMG_FMT_ALPHA;
            const uint32_t a = alpha ? Channel(p, bpp, ImgGet32(file + 104)) : 0xFF;
            const uint32_t r = Channel(p, bpp, ImgGet32(file + 92)), g = Channel(p, bpp, ImgGet32(file + 96)),
                           b = Channel(p, bpp, ImgGet32(file + 100));
            EXPECT_EQ(a << 24 | r << 16 | g << 8 | b, argb) << format << " pixel " << i;
        }
        void** read = nullptr;
        uint32_t readFormat, levels;
        Coord2u readDims;
        ASSERT_TRUE(GrImageReadMemory(sink.Count(), sink.Ptr(), &read, nullptr, &readFormat, &readDims, &levels))
            << format;
        EXPECT_EQ(readFormat, format);
        // All 16 * bpp bytes must survive, including the fourth byte of XRGB8888 that carries no
        // channel.
        EXPECT_EQ(std::memcmp(read[0], pixels, 16 * bpp), 0) << format;
        MemFree(read);
        MemFree(bits);
    }
}

TEST(GrImageTest, WritersByExtension) {
    uint8_t pixel[4] = {1, 2, 3, 4};
    void* bits[1] = {pixel};
    TArray<uint8_t> sink;
    // Three bytes already in the sink show what a write does to old content: a refused name leaves
    // them, a successful write replaces them.
    uint8_t* before = sink.AllocTail(3);
    before[0] = 9;
    EXPECT_FALSE(GrImageWriteMemory(&sink, u"picture.gif", bits, nullptr, GR_FORMAT_ARGB8888, {1, 1}, 1));
    EXPECT_EQ(sink.Count(), 3u);
    EXPECT_TRUE(GrImageWriteMemory(&sink, u"dds", bits, nullptr, GR_FORMAT_ARGB8888, {1, 1}, 1));
    // 128 header bytes + one 4-byte pixel = 132, not 135. The name is a bare extension without a
    // dot.
    EXPECT_EQ(sink.Count(), 132u);
    EXPECT_FATAL(GrImageWriteMemory(&sink, u"a.pcx", bits, nullptr, GR_FORMAT_P8, {1, 1}, 1),
                 "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    void** out = nullptr;
    uint32_t format = 0;
    EXPECT_FALSE(GrImageReadMemory(0, pixel, &out, nullptr, &format, nullptr, nullptr));
    // On failure the format output is set to GR_FORMATS, one past the last valid format.
    EXPECT_EQ(format, uint32_t(GR_FORMATS));
    EXPECT_FALSE(GrImageReadMemory(4, pixel, &out, nullptr, &format, nullptr, nullptr));
    uint32_t* palette = nullptr;
    EXPECT_FATAL(GrImageReadMemory(4, pixel, nullptr, &palette, nullptr, nullptr, nullptr), "bits || !palette");
}

}  // namespace

namespace {

TEST(ImgDdsTest, EveryUncompressedFormatWrites) {
    // Formats with a full 32-bit channel (R 32F, INTZ) included: their masks stop at 32 bits.
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        // Paletted formats are left out because writing them without a palette is fatal, as
        // WritersByExtension shows.
        if (ImgFmtClassify(format) & (IMG_FMT_COMPRESSED | IMG_FMT_PALETTED))
            continue;
        void** bits = ImgMemAlloc(format, {4, 4}, 1, nullptr);
        std::memset(bits[0], 0x11, ImgCalcFormatLevelSize(format, {4, 4}, 0));
        TArray<uint8_t> sink;
        EXPECT_TRUE(GrImageWriteMemory(&sink, u"f.dds", bits, nullptr, format, {4, 4}, 1)) << format;
        MemFree(bits);
    }
}

}  // namespace

}  // namespace ImgDdsTest_cpp
