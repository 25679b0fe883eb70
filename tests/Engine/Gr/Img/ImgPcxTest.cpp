// PCX and DCX files: round trips of every written format, the run coding, DCX pages as
// levels, and malformed files refused (short data, bad tables, wrong page sizes).
#include "Engine/Gr/Img/ImgPcx.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ImgPcxTest_cpp {

namespace {

std::vector<uint8_t> ImgPcxBytes(const TArray<uint8_t>& a) {
    return std::vector<uint8_t>(a.begin(), a.end());
}

// Writes one image level and returns the file bytes. The EXPECT only records a failed write, so a
// test goes on with whatever the sink holds. Without a palette it serves the grey tests.
std::vector<uint8_t> WritePcx(uint32_t format, Coord2u dims, const std::vector<uint8_t>& pixels,
                              const uint32_t* palette = nullptr) {
    TArray<uint8_t> sink;
    const void* bits[1] = {pixels.data()};
    EXPECT_EQ(ImgPcxWrite(bits, palette, format, dims, 1, &sink), 1u);
    return ImgPcxBytes(sink);
}

// Mixes short runs with changing bytes: i = 0 to 2, 15 to 17 and so on give three times 200, the
// bytes between step by 7 modulo 256. As 200 is 0xC8, it has both top bits set and cannot stand in
// the file as a plain byte. The seed makes the images of different formats or levels differ.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((i / 3) % 5 == 0 ? 200 : seed + i * 7);
    return v;
}

}  // namespace

TEST(ImgPcx, RoundTripsEveryFormat) {
    uint32_t palette[256];
    // Red, green and blue grow at different rates, so a swapped channel or a shifted entry fails
    // the comparison below. Alpha is 0xFF throughout because the file stores three bytes per entry
    // and the reader has to supply the fourth.
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | (i * 0x010203u & 0xFFFFFF);
    struct Case {
        uint32_t format, bytesPerPixel;
    };
    for (Case c : {Case{GR_FORMAT_RGB888, 3}, Case{GR_FORMAT_L8, 1}, Case{GR_FORMAT_P8, 1}}) {
        // An odd width shows that rows are not padded to an even length: the header check accepts
        // a file only when its bytes per line equal the width.
        Coord2u dims = {13, 5};
        std::vector<uint8_t> pixels = Pattern(dims.x * dims.y * c.bytesPerPixel, c.format);
        std::vector<uint8_t> file = WritePcx(c.format, dims, pixels, palette);
        uint32_t format = 0, levels = 0;
        Coord2u got = {};
        ASSERT_EQ(ImgPcxReadHeader(file.data(), uint32_t(file.size()), &format, &got, &levels), 1u);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(got.x, 13u);
        EXPECT_EQ(got.y, 5u);
        EXPECT_EQ(levels, 1u);
        // The filler makes pixels that the reader leaves out show up as differences.
        std::vector<uint8_t> back(pixels.size(), 0xEE);
        uint32_t readPalette[256] = {};
        void* bits[1] = {back.data()};
        ImgPcxRead(file.data(), uint32_t(file.size()), format, got, 1, bits, readPalette);
        EXPECT_EQ(back, pixels);
        if (c.format == GR_FORMAT_P8) {
            EXPECT_EQ(0, std::memcmp(readPalette, palette, sizeof(palette)));
            // The header palette starts at byte 16 with red first. Entry 240 is 240 * 0x010203 =
            // 0xF1E2D0, so the byte is 0xF1.
            EXPECT_EQ(file[16], palette[240] >> 16 & 0xFF);  // entries 240-255 in the header
        }
        if (c.format == GR_FORMAT_L8) {
            // The last byte is the blue of footer entry 255. The palette passed in has 0x0100FD
            // there, which would end the file in 253, so 255 shows that a grey file gets its own
            // ramp.
            EXPECT_EQ(file[file.size() - 1], 255);  // the grey ramp
        }
    }
    TArray<uint8_t> sink;
    // The level pointer is null, so both refusals have to come before a pixel is read.
    const void* bits[1] = {nullptr};
    EXPECT_EQ(ImgPcxWrite(bits, nullptr, GR_FORMAT_ARGB8888, {1, 1}, 1, &sink), 0u);
    EXPECT_EQ(ImgPcxWrite(bits, nullptr, GR_FORMAT_L8, {1, 1}, 2, &sink), 0u);
}

// A run is stored as 0xC0 plus its length, then the value. The length has six bits, so 63 equal
// bytes fit in 0xFF, 7 and a 64th starts anew as a plain 7. A lone byte from 0xC0 up would read as
// a run length, so 0xC5 becomes a run of one: 0xC1, 0xC5.
TEST(ImgPcx, RunCoding) {
    struct Case {
        std::vector<uint8_t> row, coded;
    };
    const Case cases[] = {
        {std::vector<uint8_t>(63, 7), {0xFF, 7}},
        {std::vector<uint8_t>(64, 7), {0xFF, 7, 7}},
        {{0xC5}, {0xC1, 0xC5}},
        {{1, 2, 2}, {1, 0xC2, 2}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = WritePcx(GR_FORMAT_L8, {uint32_t(c.row.size()), 1}, c.row);
        // Strips the 128 header bytes and the 769 footer bytes, which are one signature byte and
        // 256 entries of three bytes.
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + 128, file.end() - 769), c.coded);
    }
}

TEST(ImgPcx, RefusesMalformedFiles) {
    // Each row of four ones is coded as 0xC4, 1, so the file has 128 + 4 * 2 + 769 = 905 bytes,
    // just above the lower limit for P8. The temporary palette lives until the call has returned.
    std::vector<uint8_t> good = WritePcx(GR_FORMAT_P8, {4, 4}, std::vector<uint8_t>(16, 1),
                                         std::vector<uint32_t>(256, 0xFF000000).data());
    uint32_t format, levels;
    Coord2u dims;
    ASSERT_EQ(ImgPcxReadHeader(good.data(), uint32_t(good.size()), &format, &dims, &levels), 1u);
    auto refused = [&](std::vector<uint8_t> file) {
        return ImgPcxReadHeader(file.data(), uint32_t(file.size()), &format, &dims, &levels) == 0;
    };
    // Each case starts again from the good file, so that a refusal can be put down to the one
    // defect just made.
    std::vector<uint8_t> f = good;
    f[0] = 11;
    EXPECT_TRUE(refused(f));
    f = good;
    f[1] = 4;
    EXPECT_TRUE(refused(f));
    f = good;
    f[66] = 5;  // bytes per line differs from the width
    EXPECT_TRUE(refused(f));
    f = good;
    // Byte 65 is the number of colour planes; the written formats use one or three.
    f[65] = 2;
    EXPECT_TRUE(refused(f));
    f = good;
    f[good.size() - 769] = 13;  // no footer signature
    EXPECT_TRUE(refused(f));
    // A P 8 file needs more than 896 bytes and one byte per row besides the footer.
    f.assign(good.begin(), good.begin() + 128);
    // Total 128 + 3 + 769 = 900 bytes, which passes the 896 limit, but three data bytes cannot
    // cover four rows. The footer is intact, so the row rule alone has to refuse the file.
    f.resize(128 + 3, 0);
    f.insert(f.end(), good.end() - 769, good.end());
    EXPECT_TRUE(refused(f));
    f = good;
    f[8] = 0xFF;
    f[9] = 0x7F;  // wider than any image
    // The last column 0x7FFF means a width of 0x8000, and bytes per line is set to the same
    // 0x8000, low byte first. The two agree, which leaves the size limit as the reason to refuse.
    f[66] = 0;
    f[67] = 0x80;
    EXPECT_TRUE(refused(f));
    EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.begin() + 127)));
}

TEST(ImgPcx, RowsStopAtTheEndOfTheData) {
    // A grey file whose runs stop after one row: the rest reads as zeros, nothing past the data.
    std::vector<uint8_t> file = WritePcx(GR_FORMAT_L8, {4, 3}, std::vector<uint8_t>(12, 9));
    std::vector<uint8_t> cut(file.begin(), file.begin() + 128 + 2);  // one run: 0xC4, 9
    // The reader must not fetch the value of this run, since it would lie one byte past the data.
    cut.push_back(0xC4);  // a run announced as the very last byte
    // Filled with 0xEE so that the expected zeros prove the reader cleared the missing rows
    // instead of leaving them alone.
    std::vector<uint8_t> out(12, 0xEE);
    void* bits[1] = {out.data()};
    uint32_t format, levels;
    Coord2u dims;
    // The cut file has lost its footer and is still accepted, because a grey file needs no palette
    // to be read.
    ASSERT_EQ(ImgPcxReadHeader(cut.data(), uint32_t(cut.size()), &format, &dims, &levels), 1u);
    ImgPcxRead(cut.data(), uint32_t(cut.size()), format, dims, 1, bits, nullptr);
    EXPECT_EQ(out, (std::vector<uint8_t>{9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ImgDcx, PagesAreLevels) {
    uint32_t* palette = nullptr;
    void** image = ImgMemAlloc(GR_FORMAT_L8, {64, 64}, 3, &palette);
    for (uint32_t l = 0; l < 3; ++l) {
        // Level sides are 64, 32 and 16, and the seed differs per level, so pages stored in the
        // wrong order would not compare equal.
        uint32_t side = 64 >> l;
        std::vector<uint8_t> px = Pattern(side * side, l);
        std::memcpy(image[l], px.data(), px.size());
    }
    TArray<uint8_t> sink;
    ASSERT_EQ(ImgDcxWrite(image, nullptr, GR_FORMAT_L8, {64, 64}, 3, &sink), 1u);
    std::vector<uint8_t> file = ImgPcxBytes(sink);
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    ASSERT_EQ(ImgDcxReadHeader(file.data(), uint32_t(file.size()), &format, &dims, &levels), 1u);
    EXPECT_EQ(format, GR_FORMAT_L8);
    EXPECT_EQ(levels, 3u);
    EXPECT_EQ(dims.x, 64u);
    void** back = ImgMemAlloc(GR_FORMAT_L8, dims, levels, nullptr);
    ImgDcxRead(file.data(), uint32_t(file.size()), format, dims, levels, back, nullptr);
    for (uint32_t l = 0; l < 3; ++l) {
        uint32_t side = 64 >> l;
        EXPECT_EQ(0, std::memcmp(back[l], image[l], side * side)) << l;
    }
    MemFree(back);

    // Two pages of 64 x 64 are not levels of one image.
    std::vector<uint8_t> page = WritePcx(GR_FORMAT_L8, {64, 64}, std::vector<uint8_t>(64 * 64, 3));
    // Four signature bytes, then page offsets with the low byte first, closed by a 0 entry. Two
    // offsets and the 0 make the table end at byte 16, where the first page starts; the second
    // offset is filled in below.
    std::vector<uint8_t> twin = {0xB1, 0x68, 0xDE, 0x3A, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t second = uint32_t(16 + page.size());
    std::memcpy(twin.data() + 8, &second, 4);
    twin.insert(twin.end(), page.begin(), page.end());
    twin.insert(twin.end(), page.begin(), page.end());
    EXPECT_EQ(ImgDcxReadHeader(twin.data(), uint32_t(twin.size()), &format, &dims, &levels), 0u);

    // A table that runs to the end of the data without its 0 entry.
    std::vector<uint8_t> open = {0xB1, 0x68, 0xDE, 0x3A, 16, 0, 0, 0, 20, 0, 0, 0};
    EXPECT_EQ(ImgDcxReadHeader(open.data(), uint32_t(open.size()), &format, &dims, &levels), 0u);
    // A page that would start past the end of the data.
    std::vector<uint8_t> far = {0xB1, 0x68, 0xDE, 0x3A, 0, 0, 0x10, 0, 0, 0, 0, 0};
    // The offset is 0x100000 in a file of 12 bytes. The table itself is closed by its 0 entry, so
    // the offset is what gets refused.
    EXPECT_EQ(ImgDcxReadHeader(far.data(), uint32_t(far.size()), &format, &dims, &levels), 0u);
    // Offsets that do not increase.
    std::vector<uint8_t> back2 = file;
    // Copies the first offset over the second: equal offsets count as not increasing.
    std::memcpy(back2.data() + 8, back2.data() + 4, 4);
    EXPECT_EQ(ImgDcxReadHeader(back2.data(), uint32_t(back2.size()), &format, &dims, &levels), 0u);

    EXPECT_EQ(ImgDcxWrite(image, nullptr, GR_FORMAT_L8, {64, 64}, 0, &sink), 0u);
    // The image has three levels, so the count has to be refused before the level pointers are
    // followed.
    EXPECT_EQ(ImgDcxWrite(image, nullptr, GR_FORMAT_L8, {64, 64}, 1025, &sink), 0u);
    EXPECT_EQ(ImgDcxWrite(image, nullptr, GR_FORMAT_ARGB8888, {64, 64}, 1, &sink), 0u);
    MemFree(image);
}

}  // namespace ImgPcxTest_cpp
