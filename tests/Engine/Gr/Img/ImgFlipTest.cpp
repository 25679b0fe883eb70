// Image flips: pixel levels in every direction, DXT levels by whole blocks, inside one
// block and through the buffered pass, and the formats that cannot be flipped.
#include "Engine/Gr/Img/ImgFlip.h"

#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Support/Fatal.h"

#include <cstring>
#include <vector>

namespace ImgFlipTest_cpp {

namespace {

std::vector<uint32_t> Decode(uint32_t format, const void* bits, Coord2u dims) {
    std::vector<uint32_t> out(dims.x * dims.y);
    void* d[1] = {out.data()};
    const void* s[1] = {bits};
    ImgBlt(d, nullptr, GR_FORMAT_ARGB8888, nullptr, s, nullptr, format, nullptr, dims, 1, 0, nullptr);
    return out;
}

// A DXT1 level whose every texel decodes to a distinct grey (whole blocks of 4 x 4).
std::vector<uint8_t> Dxt1Level(Coord2u dims, uint32_t seed) {
    std::vector<uint8_t> bytes(((dims.x + 3) / 4) * ((dims.y + 3) / 4) * 8);
    for (size_t b = 0; b < bytes.size() / 8; ++b) {
        uint32_t c0 = 0xF800 | (seed + b * 97) % 0x7FF, c1 = (seed * 7 + b * 13) % 0x7FF;
        uint32_t idx = static_cast<uint32_t>((seed + b) * 2654435761u);
        std::memcpy(bytes.data() + 8 * b, &c0, 2);
        std::memcpy(bytes.data() + 8 * b + 2, &c1, 2);
        std::memcpy(bytes.data() + 8 * b + 4, &idx, 4);
    }
    return bytes;
}

// The pixels of a level mirrored as asked.
std::vector<uint32_t> Mirror(const std::vector<uint32_t>& px, Coord2u dims, bool fx, bool fy) {
    std::vector<uint32_t> out(px.size());
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x)
            out[(fy ? dims.y - 1 - y : y) * dims.x + (fx ? dims.x - 1 - x : x)] = px[y * dims.x + x];
    return out;
}

}  // namespace

TEST(ImgFlip, RegistryHoldsEveryKindAndDirection) {
    for (uint32_t kind : {0u, 1u, 2u, 3u, 8u, 16u, 24u, 32u})
        for (uint32_t d = 1; d < 4; ++d) {
            const CImgFlipper* f = ImgFlipFind(kind, d & 1, d >> 1);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->m_kind, kind);
        }
    EXPECT_FALSE(ImgFlipFind(32, 0, 0));
    EXPECT_FALSE(ImgFlipFind(4, 1, 0));
    ImgFlipRegisterAll();
    EXPECT_TRUE(ImgFlipFind(24, 1, 1));
}

TEST(ImgFlip, PixelLevels) {
    // 3 x 3 ARGB 8888 both ways: (x, y) to (2 - x, 2 - y), the middle row mirrored.
    std::vector<uint32_t> px(9);
    for (uint32_t i = 0; i < 9; ++i)
        px[i] = i + 1;
    for (uint32_t dir = 0; dir < 4; ++dir) {
        std::vector<uint32_t> img = px;
        void* levels[1] = {img.data()};
        ImgFlip(levels, GR_FORMAT_ARGB8888, {3, 3}, 1, dir & 1, dir >> 1);
        EXPECT_EQ(img, Mirror(px, {3, 3}, dir & 1, dir >> 1)) << dir;
    }
    // RGB 888 rows of 3-byte pixels, 2 levels, horizontally.
    std::vector<uint8_t> l0 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, l1 = {20, 21, 22};
    void* levels[2] = {l0.data(), l1.data()};
    ImgFlip(levels, GR_FORMAT_RGB888, {2, 2}, 2, 1, 0);
    EXPECT_EQ(l0, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3, 10, 11, 12, 7, 8, 9}));
    EXPECT_EQ(l1, (std::vector<uint8_t>{20, 21, 22}));
    // A level one pixel high: mirrored when flipped both ways, unchanged vertically.
    std::vector<uint16_t> row = {1, 2, 3};
    void* rowLevel[1] = {row.data()};
    ImgFlip(rowLevel, GR_FORMAT_RGB565, {3, 1}, 1, 0, 1);
    EXPECT_EQ(row, (std::vector<uint16_t>{1, 2, 3}));
    ImgFlip(rowLevel, GR_FORMAT_RGB565, {3, 1}, 1, 1, 1);
    EXPECT_EQ(row, (std::vector<uint16_t>{3, 2, 1}));
}

TEST(ImgFlip, Dxt1ChainHorizontally) {
    // 8 x 8: levels 8 x 8 and 4 x 4 by whole blocks, 2 x 2 and 1 x 1 inside their block.
    std::vector<std::vector<uint8_t>> chain = {Dxt1Level({8, 8}, 1), Dxt1Level({4, 4}, 2), Dxt1Level({2, 2}, 3),
                                               Dxt1Level({1, 1}, 4)};
    std::vector<std::vector<uint32_t>> before;
    Coord2u dims[4] = {{8, 8}, {4, 4}, {2, 2}, {1, 1}};
    for (uint32_t l = 0; l < 4; ++l)
        before.push_back(Decode(GR_FORMAT_DXT1, chain[l].data(), dims[l]));
    std::vector<uint8_t> tiny = chain[3];
    void* levels[4] = {chain[0].data(), chain[1].data(), chain[2].data(), chain[3].data()};
    ImgFlip(levels, GR_FORMAT_DXT1, {8, 8}, 4, 1, 0);
    for (uint32_t l = 0; l < 4; ++l)
        EXPECT_EQ(Decode(GR_FORMAT_DXT1, chain[l].data(), dims[l]), Mirror(before[l], dims[l], true, false)) << l;
    EXPECT_EQ(chain[3], tiny);
}

TEST(ImgFlip, Dxt1BufferedPass) {
    // 16 x 4 vertically: level 0 by whole blocks, 8 x 2 and below through ARGB 8888.
    // 4 x 16: level 0 by whole blocks; 2 x 8 is neither and takes the buffered pass.
    for (Coord2u dims : {Coord2u{16, 4}, Coord2u{4, 16}}) {
        std::vector<std::vector<uint8_t>> chain;
        std::vector<Coord2u> levelDims;
        for (Coord2u d = dims;; d = {std::max(1u, d.x / 2), std::max(1u, d.y / 2)}) {
            levelDims.push_back(d);
            // Solid blocks survive the re-encoding of the buffered pass exactly.
            std::vector<uint8_t> level = Dxt1Level(d, 5);
            for (size_t b = 0; b < level.size() / 8; ++b) {
                uint32_t words[2] = {0xFFFF0000u | static_cast<uint32_t>(b * 0x0841), 0};
                std::memcpy(level.data() + 8 * b, words, 8);
            }
            chain.push_back(level);
            if (d.x == 1 && d.y == 1)
                break;
        }
        std::vector<void*> levels;
        std::vector<std::vector<uint32_t>> before;
        for (size_t l = 0; l < chain.size(); ++l) {
            levels.push_back(chain[l].data());
            before.push_back(Decode(GR_FORMAT_DXT1, chain[l].data(), levelDims[l]));
        }
        std::vector<uint8_t> first = chain[0];
        ImgFlip(levels.data(), GR_FORMAT_DXT1, dims, uint32_t(levels.size()), 0, 1);
        for (size_t l = 0; l < chain.size(); ++l)
            EXPECT_EQ(Decode(GR_FORMAT_DXT1, chain[l].data(), levelDims[l]), Mirror(before[l], levelDims[l], false, true))
                << dims.x << "x" << dims.y << " level " << l;
        if (dims.x == 16) {
            // The blocks stay where they are; only their rows are reversed.
            EXPECT_EQ(0, std::memcmp(chain[0].data(), first.data(), 4));
        }
    }
}

TEST(ImgFlip, InBlockCases) {
    // DXT5 2 x 2 horizontally: columns 0 and 1 of rows 0 and 1 exchange, the rest stays.
    uint8_t dxt5[16] = {200, 10, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0x78, 0x56, 0, 0, 0, 0};
    // Alpha indices: pixel 0 = 1, pixel 1 = 2, pixel 4 = 3, pixel 5 = 4, pixel 2 = 5, pixel 8 = 6.
    uint64_t a = 1 | 2ull << 3 | 5ull << 6 | 3ull << 12 | 4ull << 15 | 6ull << 24;
    for (int i = 0; i < 6; ++i)
        dxt5[2 + i] = static_cast<uint8_t>(a >> (8 * i));
    dxt5[12] = 0b00'10'00'01;  // row 0: pixel 0 = 1, pixel 2 = 2
    dxt5[13] = 0b11'00'11'00;  // row 1: pixel 1 = 3, pixel 3 = 3
    uint8_t flipped[16];
    std::memcpy(flipped, dxt5, 16);
    ImgFlipSubBlockAlpha8(flipped, {2, 2}, 1, 0);
    uint64_t want = 2 | 1ull << 3 | 5ull << 6 | 4ull << 12 | 3ull << 15 | 6ull << 24;
    uint64_t got = 0;
    for (int i = 7; i >= 2; --i)
        got = got << 8 | flipped[i];
    EXPECT_EQ(got, want);
    EXPECT_EQ(flipped[12], 0b00'10'01'00);
    EXPECT_EQ(flipped[13], 0b11'00'00'11);
    EXPECT_EQ(0, std::memcmp(flipped, dxt5, 2));
    EXPECT_EQ(0, std::memcmp(flipped + 8, dxt5 + 8, 4));
    // DXT3 4 x 2 vertically: rows 0 and 1 exchange nibbles and indices, rows 2 and 3 stay.
    uint8_t dxt3[16] = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F, 1, 2, 3, 4, 0x11, 0x22, 0x33, 0x44};
    uint8_t out3[16];
    std::memcpy(out3, dxt3, 16);
    void* level[1] = {out3};
    ImgFlip(level, GR_FORMAT_DXT3, {4, 2}, 1, 0, 1);
    const uint8_t want3[16] = {0x65, 0x87, 0x21, 0x43, 0xA9, 0xCB, 0xED, 0x0F, 1, 2, 3, 4, 0x22, 0x11, 0x33, 0x44};
    EXPECT_EQ(0, std::memcmp(out3, want3, 16));
    EXPECT_FATAL(ImgFlipSubBlockDxt1(out3, {0, 1}, 1, 0), "dims.x");
}

TEST(ImgFlip, NothingToDoAndRefusedFormats) {
    std::vector<uint8_t> bytes = Dxt1Level({8, 8}, 9), copy = bytes;
    void* levels[1] = {bytes.data()};
    ImgFlip(levels, GR_FORMAT_DXT1, {8, 8}, 1, 0, 0);
    EXPECT_EQ(bytes, copy);
    EXPECT_FATAL(ImgFlip(levels, GR_FORMAT_DXTN, {8, 8}, 1, 1, 0), "No valid case for switch variable 'format'");
}

}  // namespace ImgFlipTest_cpp
