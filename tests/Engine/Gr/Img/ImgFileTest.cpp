// BMP, TGA, PSD, RAW and JPEG files: files built field by field read to the same pixels as
// stb_image reads them; our writers' files read back through our readers and stb_image.
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgPsd.h"
#include "Engine/Gr/Img/ImgRaw.h"
#include "Engine/Gr/Img/ImgTga.h"
#include "Support/Memory.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace ImgFileTest_cpp {

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint32_t v) {
    ImgPut16(b.data() + at, v);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    ImgPut32(b.data() + at, v);
}
// Appends the bytes one by one: gcc 12 at -O3 takes a range insert at the end of a
// header-sized vector for a copy out of its bounds (-Warray-bounds, a false positive).
void Append(Bytes& b, const Bytes& more) {
    for (uint8_t byte : more)
        b.push_back(byte);
}

// Decoded through GrImageReadMemory as ARGB 8888 words (converted when the file's format differs).
struct Decoded {
    bool ok = false;
    uint32_t format = GR_FORMATS;
    Coord2u dims{};
    std::vector<uint32_t> argb;
};
Decoded Ours(const Bytes& file) {
    Decoded d;
    void** bits = nullptr;
    uint32_t levels;
    d.ok = GrImageReadMemory(static_cast<uint32_t>(file.size()), file.data(), &bits, nullptr, &d.format, &d.dims,
                             &levels);
    if (!d.ok)
        return d;
    d.argb.resize(size_t{d.dims.x} * d.dims.y);
    void* out[1] = {d.argb.data()};
    ImgBlt(out, nullptr, GR_FORMAT_ARGB8888, nullptr, bits, nullptr, d.format, nullptr, d.dims, 1, 0, nullptr);
    MemFree(bits);
    return d;
}
// stb_image's reading as ARGB 8888 words.
std::vector<uint32_t> Stb(const Bytes& file, Coord2u* dims = nullptr) {
    int w = 0, h = 0, n = 0;
    stbi_uc* rgba = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 4);
    std::vector<uint32_t> argb;
    if (!rgba)
        return argb;
    for (int i = 0; i < w * h; ++i)
        argb.push_back(uint32_t{rgba[4 * i + 3]} << 24 | rgba[4 * i] << 16 | rgba[4 * i + 1] << 8 | rgba[4 * i + 2]);
    stbi_image_free(rgba);
    if (dims)
        *dims = {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    return argb;
}

// A BMP: 14 + 40 header bytes (+ masks), palette, rows bottom-up padded to 4.
Bytes Bmp(uint32_t w, uint32_t h, uint32_t bitCount, uint32_t compression, const Bytes& extra, const Bytes& pixels,
          uint32_t colorsUsed = 0) {
    Bytes b(54);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 14, 40);
    Put32(b, 18, w);
    Put32(b, 22, h);
    Put16(b, 26, 1);
    Put16(b, 28, bitCount);
    Put32(b, 30, compression);
    Put32(b, 46, colorsUsed);
    Append(b, extra);
    Put32(b, 10, static_cast<uint32_t>(b.size()));
    Append(b, pixels);
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

TEST(ImgBmpTest, FilesReadAsStbReadsThem) {
    // 3 x 2, 32-bit BI_RGB: the fourth byte is dropped (RGB 888).
    Bytes rgb32 = {1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9, 10, 11, 12, 9, 13, 14, 15, 9, 16, 17, 18, 9};
    Bytes file = Bmp(3, 2, 32, 0, {}, rgb32);
    Decoded d = Ours(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.format, uint32_t(GR_FORMAT_RGB888));
    std::vector<uint32_t> stb = Stb(file);
    for (uint32_t& pixel : stb)
        pixel |= 0xFF000000;  // stb_image keeps the fourth byte as alpha
    EXPECT_EQ(d.argb, stb);
    EXPECT_EQ(d.argb[0], 0xFF0C0B0Au);  // the top-left pixel is the second stored row

    // Bit fields of RGB 565 (2 x 2, rows padded to 4 bytes).
    Bytes masks(12);
    Put32(masks, 0, 0xF800);
    Put32(masks, 4, 0x07E0);
    Put32(masks, 8, 0x001F);
    Bytes pixels565 = {0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8, 0xFF, 0xFF};
    Bytes fields = Bmp(2, 2, 16, 3, masks, pixels565);
    d = Ours(fields);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.format, uint32_t(GR_FORMAT_RGB565));
    EXPECT_EQ(d.argb, Stb(fields));
    Put32(masks, 0, 0x7001);
    EXPECT_FALSE(Ours(Bmp(2, 2, 16, 3, masks, pixels565)).ok);

    // 16 palette entries: the rest of the palette is opaque black.
    Bytes palette(16 * 4);
    for (uint32_t i = 0; i < 16; ++i)
        palette[4 * i + 2] = static_cast<uint8_t>(i * 16);
    Bytes indexed = Bmp(4, 1, 8, 0, palette, {0, 5, 15, 3}, 16);
    void** bits = nullptr;
    uint32_t* pal = nullptr;
    ASSERT_TRUE(GrImageReadMemory(static_cast<uint32_t>(indexed.size()), indexed.data(), &bits, &pal, nullptr,
                                  nullptr, nullptr));
    EXPECT_EQ(pal[15], 0xFFF00000u);
    EXPECT_EQ(pal[16], 0xFF000000u);
    EXPECT_EQ(pal[255], 0xFF000000u);
    MemFree(bits);  // the palette lives in the same block
    EXPECT_EQ(Ours(indexed).argb, Stb(indexed));
}

TEST(ImgBmpTest, RunLengthStreams) {
    Bytes palette(256 * 4);
    for (uint32_t i = 0; i < 256; ++i)
        palette[4 * i] = static_cast<uint8_t>(i);  // blue = index
    struct Case {
        const char* name;
        Bytes codes;
        std::vector<uint8_t> top, bottom;  // 4 x 2 indices, top row then bottom row
    };
    const Case cases[] = {
        {"runs", {4, 7, 0, 0, 2, 1, 2, 2, 0, 1}, {1, 1, 2, 2}, {7, 7, 7, 7}},
        {"literal and end of row", {0, 3, 5, 6, 7, 0, 0, 0}, {255, 255, 255, 255}, {5, 6, 7, 255}},
        {"literal after a full row skipped", {4, 9, 0, 3, 1, 2, 3, 0, 0, 0, 4, 8, 0, 1}, {8, 8, 8, 8}, {9, 9, 9, 9}},
        {"delta", {0, 2, 1, 1, 2, 3, 0, 1}, {0, 3, 3, 255}, {0, 0, 0, 0}},
        {"data runs out", {2, 4}, {255, 255, 255, 255}, {4, 4, 255, 255}},  // missing bytes are end-of-row codes
    };
    for (const Case& c : cases) {
        Bytes file = Bmp(4, 2, 8, 1, palette, c.codes, 256);
        Decoded d = Ours(file);
        ASSERT_TRUE(d.ok) << c.name;
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(d.argb[x] & 0xFF, c.top[x]) << c.name << " top " << x;
            EXPECT_EQ(d.argb[4 + x] & 0xFF, c.bottom[x]) << c.name << " bottom " << x;
        }
    }
}

TEST(ImgBmpTest, RefusedHeaders) {
    Bytes good = Bmp(2, 2, 24, 0, {}, Bytes(16, 1));
    ASSERT_TRUE(Ours(good).ok);
    struct Case {
        size_t offset;
        uint32_t value;
    };
    for (const Case& c : {Case{22, 0xFFFFFFFE}, Case{2, 999}, Case{6, 1}, Case{26, 2}, Case{28, 4}, Case{30, 2},
                          Case{34, 999}, Case{18, 20000}}) {
        Bytes bad = good;
        Put32(bad, c.offset, c.value);
        if (c.offset == 26 || c.offset == 28)
            Put16(bad, c.offset, c.value), bad[c.offset + 2] = good[c.offset + 2], bad[c.offset + 3] = good[c.offset + 3];
        EXPECT_FALSE(Ours(bad).ok) << c.offset;
    }
    // Image size 0 with rows missing.
    Bytes shortRows = Bmp(2, 4, 24, 0, {}, Bytes(16, 1));
    EXPECT_FALSE(Ours(shortRows).ok);
}

// Every header field is checked to lie inside the data before it is read: each case is
// read from a copy of exactly its size, so a read past it is caught.
TEST(ImgBmpTest, HeaderFieldsOutsideTheDataAreNeverRead) {
    auto exact = [](const Bytes& b) { return Ours(Bytes(b.begin(), b.end())); };
    // 30 bytes whose information header claims 16 MB: its fields past byte 30 are not there.
    const Bytes claimsMore = {0x42, 0x4d, 0x1e, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x73, 0x74, 0x65, 0x0a, 0x00,
                              0x00, 0x00, 0x01, 0x09, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_FALSE(exact(claimsMore).ok);
    // A 40-byte header cut off after its bit count.
    Bytes cut = Bmp(2, 2, 24, 0, {}, Bytes(16, 1));
    cut.resize(30);
    Put32(cut, 2, 30);
    EXPECT_FALSE(exact(cut).ok);

    // A 16-byte header has no compression, image size or colour count: the pixel bytes
    // behind it are not taken for them.
    Bytes shortHeader(30);
    shortHeader[0] = 'B';
    shortHeader[1] = 'M';
    Put32(shortHeader, 10, 30);
    Put32(shortHeader, 14, 16);
    Put32(shortHeader, 18, 1);
    Put32(shortHeader, 22, 2);
    Put16(shortHeader, 26, 1);
    Put16(shortHeader, 28, 24);
    Append(shortHeader, {2, 0, 0, 0, 0x30, 0x20, 0x10, 0});  // bottom row first; 2 would be a refused compression
    Put32(shortHeader, 2, static_cast<uint32_t>(shortHeader.size()));
    Decoded d = exact(shortHeader);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.format, uint32_t(GR_FORMAT_RGB888));
    EXPECT_EQ(d.argb, (std::vector<uint32_t>{0xFF102030u, 0xFF000002u}));
}

TEST(ImgBmpTest, WritersReadBack) {
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | i << 8;
    std::vector<uint8_t> flat(300 * 2, 42);
    void* flatBits[1] = {flat.data()};
    TArray<uint8_t> sink;
    ASSERT_TRUE(GrImageWriteMemory(&sink, u"flat.rle", flatBits, palette, GR_FORMAT_P8, {300, 2}, 1));
    Bytes file(sink.Ptr(), sink.Ptr() + sink.Count());
    EXPECT_EQ(ImgGet32(file.data() + 30), 1u);  // coded
    // Runs of 255 and 45, then the end of the row; the last row ends the bitmap.
    size_t h = ImgGet32(file.data() + 10);
    EXPECT_EQ(Bytes(file.begin() + h, file.begin() + h + 6), (Bytes{255, 42, 45, 42, 0, 0}));
    EXPECT_EQ(Bytes(file.end() - 2, file.end()), (Bytes{0, 1}));
    Decoded d = Ours(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.argb[299], 0xFF002A00u);
    // Noise falls back to a plain file.
    std::vector<uint8_t> noise(64);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>(i * 37 + 11);
    void* noiseBits[1] = {noise.data()};
    ASSERT_TRUE(GrImageWriteMemory(&sink, u"noise.rle", noiseBits, palette, GR_FORMAT_P8, {8, 8}, 1));
    EXPECT_EQ(ImgGet32(sink.Ptr() + 30), 0u);
    // XRGB 8888 with bit fields, read back by both readers.
    std::vector<uint32_t> xrgb = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    void* xrgbBits[1] = {xrgb.data()};
    ASSERT_TRUE(GrImageWriteMemory(&sink, u"x.BMP", xrgbBits, nullptr, GR_FORMAT_XRGB8888, {2, 2}, 1));
    file.assign(sink.Ptr(), sink.Ptr() + sink.Count());
    EXPECT_EQ(Ours(file).argb, xrgb);
    // A plain paletted file reads the same through stb_image (which wants the pixel data right
    // after the header when there is no palette, where ours is 4-byte aligned).
    ASSERT_TRUE(GrImageWriteMemory(&sink, u"n.bmp", noiseBits, palette, GR_FORMAT_P8, {8, 8}, 1));
    file.assign(sink.Ptr(), sink.Ptr() + sink.Count());
    EXPECT_EQ(Ours(file).argb, Stb(file));
    EXPECT_EQ(Ours(file).argb[0], palette[noise[0]]);
    EXPECT_FALSE(GrImageWriteMemory(&sink, u"x.bmp", xrgbBits, nullptr, GR_FORMAT_ARGB8888, {2, 2}, 1));
}

TEST(ImgBmpTest, TwentyFourBitWritersReadBackUnchanged) {
    // 3 x 2: rows of 9 bytes padded to 12. Every byte differs, so a swap of red and blue shows.
    for (uint32_t format : {GR_FORMAT_BGR888, GR_FORMAT_RGB888}) {
        std::vector<uint8_t> pixels(3 * 2 * 3);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 13 + 5);
        void* bits[1] = {pixels.data()};
        TArray<uint8_t> sink;
        ASSERT_TRUE(GrImageWriteMemory(&sink, u"c.bmp", bits, nullptr, format, {3, 2}, 1));
        Bytes file(sink.Ptr(), sink.Ptr() + sink.Count());
        const bool fields = ImgGet32(file.data() + 30) == 3;
        EXPECT_EQ(fields, format == GR_FORMAT_BGR888);
        // Another reader: plain 24-bit files are blue, green, red; bit-field files say where
        // each channel sits. Rows run bottom-up.
        const uint32_t red = fields ? ImgGet32(file.data() + 54) : 0xFF0000;
        const uint32_t green = fields ? ImgGet32(file.data() + 58) : 0xFF00;
        const uint32_t blue = fields ? ImgGet32(file.data() + 62) : 0xFF;
        const uint8_t* data = file.data() + ImgGet32(file.data() + 10);
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 3; ++x) {
                const uint8_t* p = data + (1 - y) * 12 + x * 3;
                const uint32_t v = p[0] | p[1] << 8 | p[2] << 16;
                const uint8_t* mine = pixels.data() + (y * 3 + x) * 3;
                const uint32_t argb =
                    ImgFmtConvertPixel(GR_FORMAT_ARGB8888, format, mine[0] | mine[1] << 8 | mine[2] << 16);
                auto channel = [v](uint32_t mask) { return (v & mask) >> std::countr_zero(mask); };
                EXPECT_EQ(0xFF000000 | channel(red) << 16 | channel(green) << 8 | channel(blue), argb)
                    << format << " " << x << "," << y;
            }
        }
        void** read = nullptr;
        uint32_t readFormat, levels;
        Coord2u dims;
        ASSERT_TRUE(GrImageReadMemory(static_cast<uint32_t>(file.size()), file.data(), &read, nullptr, &readFormat,
                                      &dims, &levels))
            << format;
        EXPECT_EQ(readFormat, format);
        EXPECT_EQ(std::memcmp(read[0], pixels.data(), pixels.size()), 0) << format;
        MemFree(read);
    }
}

// A TGA: 18-byte header, optional map, pixels.
Bytes Tga(uint32_t type, uint32_t w, uint32_t h, uint32_t depth, uint32_t descriptor, const Bytes& map,
          uint32_t mapBits, const Bytes& pixels) {
    Bytes b(18);
    b[1] = map.empty() ? 0 : 1;
    b[2] = static_cast<uint8_t>(type);
    if (!map.empty()) {
        Put16(b, 5, static_cast<uint32_t>(map.size() / (mapBits / 8)));
        b[7] = static_cast<uint8_t>(mapBits);
    }
    Put16(b, 12, w);
    Put16(b, 14, h);
    b[16] = static_cast<uint8_t>(depth);
    b[17] = static_cast<uint8_t>(descriptor);
    Append(b, map);
    Append(b, pixels);
    return b;
}

TEST(ImgTgaTest, FilesReadAsStbReadsThem) {
    Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2 RGB 888, bottom row first
    Bytes bottomUp = Tga(2, 2, 2, 24, 0, {}, 0, pixels);
    Bytes topDown = Tga(2, 2, 2, 24, 0x20, {}, 0, {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6});
    Decoded a = Ours(bottomUp), b = Ours(topDown);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.argb, b.argb);
    EXPECT_EQ(a.argb, Stb(bottomUp));
    EXPECT_EQ(Stb(topDown), a.argb);
    // Right to left: each row mirrored, read bottom-up as the plain file.
    Decoded mirrored = Ours(Tga(2, 2, 2, 24, 0x10, {}, 0, pixels));
    ASSERT_TRUE(mirrored.ok);
    EXPECT_EQ(mirrored.argb, (std::vector<uint32_t>{a.argb[1], a.argb[0], a.argb[3], a.argb[2]}));
    // 17 bytes refused; an uncoded 2 x 2 RGB 888 file needs 30.
    EXPECT_FALSE(Ours(Bytes(bottomUp.begin(), bottomUp.begin() + 17)).ok);
    EXPECT_FALSE(Ours(Bytes(bottomUp.begin(), bottomUp.begin() + 29)).ok);
    // Colour-mapped, and a true-colour file with a map reads its pixels after the map.
    Bytes map = {0, 0, 255, 0, 255, 0, 255, 0, 0};  // red, green, blue (B, G, R)
    Bytes mapped = Tga(1, 3, 1, 8, 0, map, 24, {2, 1, 0});
    EXPECT_EQ(Ours(mapped).argb, Stb(mapped));
    Bytes withMap = Tga(2, 2, 2, 24, 0, map, 24, pixels);
    EXPECT_EQ(Ours(withMap).argb, a.argb);
    // Run-length coded 32-bit: one run packet and one raw packet across rows.
    Bytes coded = Tga(10, 3, 2, 32, 8, {}, 0, {0x83, 1, 2, 3, 255, 0x01, 9, 9, 9, 128, 7, 7, 7, 7});
    Decoded c = Ours(coded);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.argb, Stb(coded));
    // Coded data that ends early: the rest is zero.
    Bytes cut = Tga(10, 3, 2, 32, 8, {}, 0, {0x81, 1, 2, 3, 255});
    c = Ours(cut);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.argb[3], 0xFF030201u);  // bottom row first
    EXPECT_EQ(c.argb[0], 0u);
}

TEST(ImgTgaTest, WriterAndFooter) {
    std::vector<uint32_t> one(300, 0x80112233);
    void* bits[1] = {one.data()};
    TArray<uint8_t> sink;
    ASSERT_TRUE(GrImageWriteMemory(&sink, u"a.tga", bits, nullptr, GR_FORMAT_ARGB8888, {150, 2}, 1));
    Bytes file(sink.Ptr(), sink.Ptr() + sink.Count());
    EXPECT_EQ(file[2], 10);
    EXPECT_EQ(file[18], 0xFF);  // runs of 128 pixels
    EXPECT_EQ(file[18 + 5], 0xFF);
    EXPECT_EQ(file[18 + 10], 0x80 | 43);
    EXPECT_EQ(std::string(file.end() - 18, file.end() - 1), "TRUEVISION-XFILE.");
    EXPECT_EQ(file.size(), 18u + 15 + 26);
    EXPECT_EQ(Ours(file).argb, one);
    EXPECT_EQ(Stb(file), one);
    // A footer whose extension offset points into the pixel data is refused.
    std::vector<uint32_t> noise = {1, 2, 3, 4};
    void* noiseBits[1] = {noise.data()};
    ASSERT_TRUE(GrImageWriteMemory(&sink, u"n.tga", noiseBits, nullptr, GR_FORMAT_ARGB8888, {2, 2}, 1));
    file.assign(sink.Ptr(), sink.Ptr() + sink.Count());
    EXPECT_EQ(file[2], 2);
    ASSERT_TRUE(Ours(file).ok);
    Put32(file, file.size() - 26, 20);
    EXPECT_FALSE(Ours(file).ok);
    // An opaque palette gets a 24-bit map.
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | i;
    std::vector<uint8_t> indices = {0, 1, 2, 3};
    void* indexBits[1] = {indices.data()};
    ASSERT_TRUE(GrImageWriteMemory(&sink, u"p.tga", indexBits, palette, GR_FORMAT_P8, {2, 2}, 1));
    EXPECT_EQ(sink[7], 24);
    EXPECT_EQ(sink.Count(), 18u + 768 + 4 + 26);  // four different pixels are not worth a packet
}

// A PSD: header, empty sections, raw or coded planes.
Bytes Psd(uint32_t channels, uint32_t mode, uint32_t w, uint32_t h, const Bytes& colorMode, uint32_t compression,
          const Bytes& data) {
    Bytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(channels)};
    for (uint32_t v : {h, w})
        for (int i = 3; i >= 0; --i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    b.insert(b.end(), {0, 8, 0, static_cast<uint8_t>(mode)});
    uint32_t n = static_cast<uint32_t>(colorMode.size());
    b.insert(b.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                       static_cast<uint8_t>(n)});
    b.insert(b.end(), colorMode.begin(), colorMode.end());
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(compression)});
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(ImgPsdTest, PlanesAndPackets) {
    // 2 x 1 RGB, raw planes red, green, blue.
    Bytes rgb = Psd(3, 3, 2, 1, {}, 0, {10, 20, 30, 40, 50, 60});
    Decoded d = Ours(rgb);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.argb, (std::vector<uint32_t>{0xFF0A1E32, 0xFF14283C}));
    EXPECT_EQ(Stb(rgb), d.argb);
    // Five channels read as ARGB from the first four planes.
    Bytes five = Psd(5, 3, 1, 1, {}, 0, {1, 2, 3, 4, 5});
    d = Ours(five);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.argb[0], 0x04010203u);
    // Indexed files need exactly one channel.
    EXPECT_FALSE(Ours(Psd(2, 2, 1, 1, Bytes(0x300), 0, {1, 2})).ok);
    // Packets: 0x81 repeats 128 times, 0x80 129 times (row lengths 2 + 2 of one plane, 257 wide).
    Bytes coded = {0, 2, 0x80, 7};
    Bytes row = Psd(1, 1, 129, 1, {}, 1, coded);
    d = Ours(row);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.argb[128], 0xFF070707u);
    // A coded row that decodes past the width, and raw planes past the data, are refused.
    EXPECT_FALSE(Ours(Psd(1, 1, 128, 1, {}, 1, coded)).ok);
    EXPECT_FALSE(Ours(Psd(3, 3, 2, 1, {}, 0, {10, 20, 30, 40, 50})).ok);
    // A grey file of two channels reads its first plane only.
    d = Ours(Psd(2, 1, 2, 1, {}, 0, {9, 8, 200, 200}));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.argb, (std::vector<uint32_t>{0xFF090909, 0xFF080808}));
}

TEST(ImgPsdTest, WriterReadsBack) {
    std::vector<uint32_t> pixels = {0x80102030, 0xFF405060};
    void* bits[1] = {pixels.data()};
    TArray<uint8_t> sink;
    ASSERT_TRUE(GrImageWriteMemory(&sink, u"a.psd", bits, nullptr, GR_FORMAT_ARGB8888, {2, 1}, 1));
    ASSERT_EQ(sink.Count(), 48u);
    EXPECT_EQ(Bytes(sink.Ptr() + 40, sink.Ptr() + 48), (Bytes{0x10, 0x40, 0x20, 0x50, 0x30, 0x60, 0x80, 0xFF}));
    Bytes file(sink.Ptr(), sink.Ptr() + sink.Count());
    Decoded d = Ours(file);
    EXPECT_EQ(d.format, uint32_t(GR_FORMAT_ARGB8888));
    EXPECT_EQ(d.argb, pixels);
    EXPECT_EQ(Stb(file)[1], pixels[1]);  // stb_image takes partly transparent colour as matted on white
}

TEST(ImgRawJpegTest, Writers) {
    std::vector<uint16_t> rgb565(8, 0x1234);
    void* bits[1] = {rgb565.data()};
    TArray<uint8_t> sink;
    ASSERT_TRUE(GrImageWriteMemory(&sink, u"a.raw", bits, nullptr, GR_FORMAT_RGB565, {4, 2}, 1));
    EXPECT_EQ(sink.Count(), 16u);
    // ARGB or mipped input fails before the encoder starts.
    std::vector<uint32_t> xrgb(64 * 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            xrgb[y * 64 + x] = 0xFF000000 | (x * 4) << 16 | (y * 4) << 8 | 0x40;
    void* xBits[1] = {xrgb.data()};
    uint32_t starts = ImgJpegGetStartCount();
    EXPECT_FALSE(GrImageWriteMemory(&sink, u"a.jpg", xBits, nullptr, GR_FORMAT_ARGB8888, {64, 64}, 1));
    EXPECT_FALSE(ImgJpegWrite(xBits, nullptr, GR_FORMAT_XRGB8888, {64, 64}, 2, &sink));
    EXPECT_EQ(ImgJpegGetStartCount(), starts);
    ASSERT_TRUE(GrImageWriteMemory(&sink, u"a.JPG", xBits, nullptr, GR_FORMAT_XRGB8888, {64, 64}, 1));
    EXPECT_LE(ImgJpegGetStartCount(), 1u);
    Coord2u dims;
    std::vector<uint32_t> decoded = Stb(Bytes(sink.Ptr(), sink.Ptr() + sink.Count()), &dims);
    ASSERT_EQ(decoded.size(), xrgb.size());
    double squared = 0;
    for (size_t i = 0; i < xrgb.size(); ++i)
        for (int shift : {0, 8, 16}) {
            double e = double((decoded[i] >> shift) & 0xFF) - double((xrgb[i] >> shift) & 0xFF);
            squared += e * e;
        }
    double psnr = 10 * std::log10(255.0 * 255.0 / (squared / (xrgb.size() * 3)));
    EXPECT_GT(psnr, 35.0);
}

// Sizes off the encoder's 16-pixel blocks, and a sink that already holds bytes: the file is
// appended whole after them and decodes at its size, each pixel near its colour.
TEST(ImgRawJpegTest, OddSizesAppendAfterWhatTheSinkHolds) {
    const Coord2u sizes[] = {{1, 1}, {17, 9}, {3, 40}, {0, 5}};
    for (const Coord2u& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        std::vector<uint32_t> flat(size_t{size.x} * size.y + 1, 0xFF5080C0);
        void* bits[1] = {flat.data()};
        TArray<uint8_t> sink;
        const uint8_t prefix[3] = {1, 2, 3};
        sink.AppendRun(prefix, 3);
        const bool empty = !size.x || !size.y;
        ASSERT_EQ(ImgJpegWrite(bits, nullptr, GR_FORMAT_XRGB8888, size, 1, &sink), empty ? 0u : 1u);
        ASSERT_EQ(std::memcmp(sink.Ptr(), prefix, 3), 0);
        if (empty) {
            EXPECT_EQ(sink.Count(), 3u);
            continue;
        }
        Coord2u dims;
        std::vector<uint32_t> decoded = Stb(Bytes(sink.Ptr() + 3, sink.Ptr() + sink.Count()), &dims);
        ASSERT_EQ(dims.x, size.x);
        ASSERT_EQ(dims.y, size.y);
        for (uint32_t pixel : decoded)
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(double(pixel >> shift & 0xFF), double(flat[0] >> shift & 0xFF), 3.0);
    }
}

TEST(GrImageTest, DepalettizingByPaletteAlpha) {
    Bytes opaque(256 * 4, 0), clear(256 * 4, 0);
    for (uint32_t i = 0; i < 256; ++i)
        opaque[4 * i + 3] = clear[4 * i + 3] = 255;
    clear[3 + 4 * 7] = 0;
    // TGA colour maps carry alpha; 32-bit entries.
    for (const auto& [map, format] : {std::pair{opaque, GR_FORMAT_RGB888}, std::pair{clear, GR_FORMAT_ARGB8888}}) {
        Bytes file = Tga(1, 2, 1, 8, 8, map, 32, {7, 1});
        uint32_t got = 0;
        void** bits = nullptr;
        ASSERT_TRUE(GrImageReadMemory(static_cast<uint32_t>(file.size()), file.data(), nullptr, nullptr, &got,
                                      nullptr, nullptr));
        EXPECT_EQ(got, uint32_t(format));
        ASSERT_TRUE(GrImageReadMemory(static_cast<uint32_t>(file.size()), file.data(), &bits, nullptr, &got, nullptr,
                                      nullptr));
        EXPECT_EQ(got, uint32_t(format));
        MemFree(bits);
    }
}

// Files of a few bytes that declare huge images are refused before anything is allocated
// for them, while files that do fill their images at the formats' densest coding read.
TEST(GrImageTest, SmallFilesClaimingHugeImagesAreRefusedWithinBoundedMemory) {
    constexpr uint32_t BIG = 16384;
    auto written = [](const char16_t* name, uint32_t format, Coord2u dims, const void* pixels,
                      const uint32_t* palette) {
        TArray<uint8_t> sink;
        void* bits[1] = {const_cast<void*>(pixels)};
        EXPECT_TRUE(GrImageWriteMemory(&sink, name, bits, palette, format, dims, 1));
        return Bytes(sink.Ptr(), sink.Ptr() + sink.Count());
    };
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | i;
    const std::vector<uint32_t> solid(1024 * 1024, 0xFF203040);
    const std::vector<uint8_t> solidIndices(2048 * 1024, 42);
    std::vector<uint8_t> solidRgb;
    for (int i = 0; i < 1024 * 1024; ++i)
        solidRgb.insert(solidRgb.end(), {0x40, 0x30, 0x20});
    // A run-length BMP of 1 KB: 4 palette entries and runs of 255.
    Bytes runs;
    while (runs.size() < 1024 - 54 - 16)
        runs.insert(runs.end(), {255, 1});
    // A coded PSD whose row-length table says every row is empty.
    Bytes emptyRows(size_t{BIG} * 2, 0);
    // A coded PSD whose rows are runs of 128 (two bytes each) filling 1024 pixels.
    Bytes packedRows;
    for (uint32_t y = 0; y < 1024; ++y)
        packedRows.insert(packedRows.end(), {0, 16});
    for (uint32_t y = 0; y < 1024; ++y)
        for (int k = 0; k < 8; ++k)
            packedRows.insert(packedRows.end(), {0x81, 99});
    // A PCX header declaring BIG x BIG RGB followed by one byte per row and plane.
    Bytes pcx = written(u"a.pcx", GR_FORMAT_RGB888, {1, 1}, solid.data(), nullptr);
    pcx.resize(128);
    Put16(pcx, 8, BIG - 1);
    Put16(pcx, 10, BIG - 1);
    Put16(pcx, 66, BIG);
    pcx.resize(128 + 3 * size_t{BIG}, 0x11);
    struct Case {
        const char* name;
        Bytes file;
        bool reads;
        uint32_t rgb;  // of every pixel, when it reads
    };
    const Case cases[] = {
        {"23-byte coded TGA", Tga(10, BIG, BIG, 32, 8, {}, 0, {0xFF, 1, 2, 3, 4}), false, 0},
        {"1 KB run-length BMP", Bmp(BIG, BIG, 8, 1, Bytes(16, 7), runs, 4), false, 0},
        {"PSD of empty rows", Psd(1, 1, BIG, BIG, {}, 1, emptyRows), false, 0},
        {"PCX of a byte per row", pcx, false, 0},
        {"TGA of runs of 128", written(u"a.tga", GR_FORMAT_ARGB8888, {1024, 1024}, solid.data(), nullptr), true,
         0x203040},
        {"BMP of runs of 255", written(u"a.rle", GR_FORMAT_P8, {2048, 1024}, solidIndices.data(), palette), true, 42},
        {"PSD of runs of 128", Psd(1, 1, 1024, 1024, {}, 1, packedRows), true, 0x636363},
        {"PCX of runs of 63", written(u"a.pcx", GR_FORMAT_RGB888, {1024, 1024}, solidRgb.data(), nullptr), true,
         0x203040},
    };
    ASSERT_EQ(cases[0].file.size(), 23u);
    ASSERT_EQ(cases[1].file.size(), 1024u);
    for (const Case& c : cases) {
        Decoded d;
        size_t peak = PeakBytesDuring([&] { d = Ours(c.file); });
        EXPECT_EQ(d.ok, c.reads) << c.name;
        if (PEAK_BYTES_MEASURED) {
            EXPECT_LT(peak, size_t{64} << 20) << c.name;
        }
        if (c.reads && d.ok) {
            EXPECT_TRUE(std::all_of(d.argb.begin(), d.argb.end(), [&](uint32_t v) { return (v & 0xFFFFFF) == c.rgb; }))
                << c.name;
        }
    }
}

}  // namespace

}  // namespace ImgFileTest_cpp
