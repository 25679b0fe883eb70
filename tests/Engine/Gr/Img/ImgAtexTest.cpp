#include "Engine/Gr/Img/ImgAtex.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ImgAtexTest_cpp {

namespace {

using Bytes = std::vector<uint8_t>;

// A file header and records built field by field.
Bytes Header(const char* magic, const char* fourCc, uint32_t w, uint32_t h) {
    Bytes b(12);
    std::memcpy(b.data(), magic, 4);
    std::memcpy(b.data() + 4, fourCc, 4);
    ImgPut16(b.data() + 8, w);
    ImgPut16(b.data() + 10, h);
    return b;
}
void Record(Bytes& file, uint32_t flags, const std::vector<uint32_t>& words) {
    size_t at = file.size();
    file.resize(at + 8 + 4 * words.size());
    ImgPut32(file.data() + at, static_cast<uint32_t>(8 + 4 * words.size()));
    ImgPut32(file.data() + at + 4, flags);
    for (size_t i = 0; i < words.size(); ++i)
        ImgPut32(file.data() + at + 8 + 4 * i, words[i]);
}

// A copy of a file with the 32-bit field at `at` set to v. Stored through at(), whose
// bound check shows gcc 12 at -O3 that the copy is not empty: through data() it takes the
// stores for stores past an empty allocation (-Wstringop-overflow, a false positive).
Bytes With32(Bytes file, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        file.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
    return file;
}

struct Image {
    uint32_t format;
    Coord2u dims;
    void** bits;
    explicit Image(uint32_t f, Coord2u d) : format(f), dims(d), bits(ImgMemAlloc(f, d, 0, nullptr)) {
        for (uint32_t level = 0; level < ImgCalcLevelCount(d); ++level)
            std::memset(bits[level], 0, ImgCalcFormatLevelSize(f, d, level));
    }
    ~Image() { MemFree(bits); }
    uint32_t* Block(uint32_t level, uint32_t index) {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits[level]) +
                                           index * (format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA ? 8 : 16));
    }
    Bytes Write(const char* name, uint32_t levels) {
        TArray<uint8_t> sink;
        std::u16string wide(name, name + std::strlen(name));
        EXPECT_TRUE(GrImageWriteMemory(&sink, wide.c_str(), bits, nullptr, format, dims, levels));
        return Bytes(sink.Ptr(), sink.Ptr() + sink.Count());
    }
};

// Decodes a file; the bits (full chain) are the caller's to free.
void** Read(const Bytes& file, uint32_t* levels, uint32_t* format = nullptr) {
    void** bits = nullptr;
    uint32_t f;
    Coord2u dims;
    EXPECT_TRUE(GrImageReadMemory(static_cast<uint32_t>(file.size()), file.data(), &bits, nullptr, &f, &dims, levels));
    if (format)
        *format = f;
    return bits;
}

TEST(ImgAtexTest, RunsOfTransparentBlocks) {
    // 19 transparent DXT1 blocks: a run of 18 (01, class 1) then one of 1 (1, class 1).
    Image image(GR_FORMAT_DXT1, {76, 4});
    for (uint32_t b = 0; b < 19; ++b) {
        image.Block(0, b)[0] = 0xFFFFFFFE;
        image.Block(0, b)[1] = 0xFFFFFFFF;
    }
    Bytes file = image.Write("t.atex", 1);
    ASSERT_EQ(file.size(), 12u + 8 + 4);
    EXPECT_EQ(ImgGet32(file.data() + 16), ATEX_FLAG_TRANSPARENT);
    EXPECT_EQ(ImgGet32(file.data() + 20), 0x78000000u);  // 01 1 1 1, then zero padding
    // A hand-made stream of 18 blocks: one code 01 and its class.
    Bytes made = Header("ATEX", "DXT1", 72, 4);
    Record(made, ATEX_FLAG_TRANSPARENT, {0x60000000});
    uint32_t levels;
    void** bits = Read(made, &levels);
    ASSERT_TRUE(bits);
    for (uint32_t b = 0; b < 18; ++b) {
        EXPECT_EQ(static_cast<uint32_t*>(bits[0])[2 * b], 0xFFFFFFFEu);
        EXPECT_EQ(static_cast<uint32_t*>(bits[0])[2 * b + 1], 0xFFFFFFFFu);
    }
    MemFree(bits);
}

TEST(ImgAtexTest, AStageIsWrittenOnlyWhenItSaves) {
    struct Case {
        uint32_t keep;
        uint32_t flags;
    };
    // One transparent block costs a 2-bit run; 361 kept blocks cost 20 runs of 18 (3 bits)
    // and one of 1 (2 bits): 64 bits, the saving of one block: not written. 360 cost 60.
    for (const Case& c : {Case{361, 0}, Case{360, ATEX_FLAG_TRANSPARENT}}) {
        Image image(GR_FORMAT_DXT1, {4 * (c.keep + 1), 4});
        image.Block(0, 0)[0] = 0xFFFFFFFE;
        image.Block(0, 0)[1] = 0xFFFFFFFF;
        for (uint32_t b = 1; b <= c.keep; ++b) {
            image.Block(0, b)[0] = 0x12345678 + b;
            image.Block(0, b)[1] = 0x1B1B1B1B;
        }
        Bytes file = image.Write("s.atex", 1);
        EXPECT_EQ(ImgGet32(file.data() + 16), c.flags) << c.keep;
        uint32_t levels;
        void** bits = Read(file, &levels);
        EXPECT_EQ(std::memcmp(bits[0], image.bits[0], 8 * (c.keep + 1)), 0) << c.keep;
        MemFree(bits);
    }
}

TEST(ImgAtexTest, EveryFormatRoundTrips) {
    for (uint32_t format = GR_FORMAT_DXT1; format <= GR_FORMAT_DXTN; ++format) {
        Image image(format, {32, 16});
        uint32_t blockWords = format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA ? 2 : 4;
        for (uint32_t level = 0; level < 6; ++level) {
            Coord2u dims = {std::max(1u, 32u >> level), std::max(1u, 16u >> level)};
            uint32_t count = ((dims.x + 3) / 4) * ((dims.y + 3) / 4);
            for (uint32_t b = 0; b < count; ++b) {
                uint32_t* block = image.Block(level, b);
                for (uint32_t w = 0; w < blockWords; ++w)
                    block[w] = 0x9E3779B9u * (b + 1) * (w + 3) + level;
                // A few uniform blocks of every kind, in their canonical forms.
                if (b % 3 == 0 && blockWords == 4) {
                    block[0] = block[1] = 0;
                    if (format >= GR_FORMAT_DXT4 && format != GR_FORMAT_DXTN)
                        block[0] = 0x8080 * (b % 2);
                }
                if (b % 4 == 1 && format != GR_FORMAT_DXTA)
                    ImgDxtSolidBlock(block + blockWords - 2, 0x336699, format == GR_FORMAT_DXT1);
                if (b % 5 == 2 && format == GR_FORMAT_DXT1) {
                    block[0] = 0xFFFFFFFE;
                    block[1] = 0xFFFFFFFF;
                }
            }
        }
        Bytes file = image.Write("all.atex", 6);
        uint32_t levels, readFormat;
        void** bits = Read(file, &levels, &readFormat);
        ASSERT_TRUE(bits) << format;
        EXPECT_EQ(readFormat, format);
        EXPECT_EQ(levels, 6u);
        for (uint32_t level = 0; level < 6; ++level)
            EXPECT_EQ(std::memcmp(bits[level], image.bits[level], ImgCalcFormatLevelSize(format, image.dims, level)),
                      0)
                << format << " level " << level;
        MemFree(bits);
    }
}

TEST(ImgAtexTest, TerrainBorders) {
    for (uint32_t format : {GR_FORMAT_DXT5, GR_FORMAT_DXT3}) {
        Image image(format, {256, 256});
        for (uint32_t b = 0; b < 64 * 64; ++b)
            for (uint32_t w = 0; w < 4; ++w)
                image.Block(0, b)[w] = 0x9E3779B9u * (b + 7) * (w + 1);
        Bytes attx = image.Write("tile.attx", 2);
        uint32_t firstFlags = ImgGet32(attx.data() + 16);
        EXPECT_EQ(firstFlags & ATEX_FLAG_BORDERS, format == GR_FORMAT_DXT3 ? ATEX_FLAG_BORDERS : 0u);
        size_t second = 12 + ImgGet32(attx.data() + 12);
        EXPECT_EQ(ImgGet32(attx.data() + second + 4) & ATEX_FLAG_BORDERS, 0u);
        Bytes atex = image.Write("tile.atex", 2);
        EXPECT_EQ(ImgGet32(atex.data() + 16) & ATEX_FLAG_BORDERS, 0u);
        if (format != GR_FORMAT_DXT3)
            continue;
        uint32_t levels;
        void** bits = Read(attx, &levels);
        auto block = [&](uint32_t x, uint32_t y) { return static_cast<uint32_t*>(bits[0]) + 4 * (y * 64 + x); };
        // Inside blocks as written; block (0, 5) mirrors (3, 5) horizontally.
        EXPECT_EQ(std::memcmp(block(10, 10), image.Block(0, 10 * 64 + 10), 16), 0);
        const uint32_t* source = image.Block(0, 5 * 64 + 3);
        const uint32_t* mirrored = block(0, 5);
        EXPECT_EQ(mirrored[2], source[2]);  // endpoints unchanged
        for (int row = 0; row < 4; ++row)
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ((mirrored[3] >> (8 * row + 2 * i)) & 3, (source[3] >> (8 * row + 2 * (3 - i))) & 3);
                uint32_t word = row / 2, shift = 16 * (row % 2);
                EXPECT_EQ((mirrored[word] >> (shift + 4 * i)) & 15, (source[word] >> (shift + 4 * (3 - i))) & 15);
            }
        // Block (40, 31) mirrors (40, 28) vertically: alpha rows swap, index bytes reverse.
        const uint32_t* below = image.Block(0, 28 * 64 + 40);
        EXPECT_EQ(block(40, 31)[0], below[1] << 16 | below[1] >> 16);
        EXPECT_EQ(block(40, 31)[3], __builtin_bswap32(below[3]));
        MemFree(bits);
    }
}

TEST(ImgAtexTest, HeadersAndRecordChains) {
    Bytes tiny = Header("ATEX", "DXT1", 4, 4);
    Record(tiny, 0, {});  // bytes = 8
    EXPECT_EQ(tiny.size(), 20u);
    uint32_t format, levels;
    Coord2u dims;
    EXPECT_EQ(ImgAtexReadHeader(tiny.data(), 20, &format, &dims, &levels), 0u);
    // 3 of 9 levels.
    Bytes partial = Header("ATEX", "DXT1", 256, 256);
    for (uint32_t level = 0; level < 3; ++level)
        Record(partial, 0, std::vector<uint32_t>(2 * (64 >> level) * (64 >> level), 0x11111111));
    ASSERT_EQ(ImgAtexReadHeader(partial.data(), static_cast<uint32_t>(partial.size()), &format, &dims, &levels), 1u);
    EXPECT_EQ(levels, 3u);
    // Fewer than 8 bytes after a record, a record past the end, flags of 32, a bad FourCC.
    Bytes trailing = partial;
    trailing.insert(trailing.end(), {1, 2, 3});
    const Bytes past = With32(partial, 12, 1u << 30);
    const Bytes flags = With32(partial, 16, 32);
    Bytes fourCc = partial;
    std::memcpy(fourCc.data() + 4, "DXT9", 4);
    for (const Bytes& bad : {trailing, past, flags, fourCc})
        EXPECT_EQ(ImgAtexReadHeader(bad.data(), static_cast<uint32_t>(bad.size()), &format, &dims, &levels), 0u);
    // A record with flags 0 is raw from its ninth byte; a short payload reads zeros.
    Bytes raw = Header("ATEX", "DXT1", 8, 4);
    Record(raw, 0, {0xAAAA5555, 0x12345678, 0x0F0F0F0F});
    void** bits = Read(raw, &levels);
    const auto* words = static_cast<const uint32_t*>(bits[0]);
    // Planar: colour words of both blocks, then index words of both.
    EXPECT_EQ(words[0], 0xAAAA5555u);
    EXPECT_EQ(words[2], 0x12345678u);
    EXPECT_EQ(words[1], 0x0F0F0F0Fu);
    EXPECT_EQ(words[3], 0u);
    MemFree(bits);
}

TEST(ImgAtexTest, MipCompletionOneStepPerCall) {
    Image image(GR_FORMAT_DXT1, {8, 8});
    for (uint32_t b = 0; b < 4; ++b)
        ImgDxtSolidBlock(image.Block(0, b), 0x808080, true);
    Bytes file = image.Write("one.atex", 1);
    TArray<uint8_t> sink;
    ImgAtexMipState* state = nullptr;
    uint32_t calls = 0, result;
    while ((result = GrImageAtexBuildMips(static_cast<uint32_t>(file.size()), file.data(), &sink, &state)) && state)
        ++calls;
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(calls, 7u);  // set-up, three scalings, three conversions; the eighth call writes
    uint32_t format, levels;
    Coord2u dims;
    ASSERT_EQ(ImgAtexReadHeader(sink.Ptr(), sink.Count(), &format, &dims, &levels), 1u);
    EXPECT_EQ(levels, 4u);
    // Several levels of a format other than DXTN are refused, the state released.
    Bytes two = image.Write("two.atex", 2);
    EXPECT_EQ(GrImageAtexBuildMips(static_cast<uint32_t>(two.size()), two.data(), &sink, &state), 0u);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(GrImageAtexBuildMips(3, "ATE", &sink, &state), 0u);
}

}  // namespace

}  // namespace ImgAtexTest_cpp
