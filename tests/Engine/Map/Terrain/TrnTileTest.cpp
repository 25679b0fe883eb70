// Tile texture files: plain sources converted once and written back to the
// archive, read back without conversion; the mask cells composed from the
// variants; the white substitute for everything that is missing or does not
// fit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTile.h"
#include "MapWriter/TrnWriter.h"
#include "Support/FilesIdle.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

namespace TrnTileTest_cpp {

namespace {

using Bytes = std::vector<uint8_t>;

// A 256 × 256 source image file ("dds"): the writer's tile levels, or a DXT1
// image.
Bytes SourceFile(uint32_t format = GR_FORMAT_DXT3) {
    // The writer's level l goes unchanged into bits[l], so the copied size comes from the writer's
    // own vector. Tests that compare against TrnWriterTileLevels() rely on this: no encoder runs
    // between those levels and the file.
    std::vector<Bytes> levels = TrnWriterTileLevels();
    // Nine levels are the whole chain from 256 down to 1 (256, 128, 64, 32, 16, 8, 4, 2, 1). The
    // DXT1 image has level 0 alone: 64 × 64 blocks of 8 bytes, filled with one byte value because
    // its content is not looked at.
    uint32_t count = format == GR_FORMAT_DXT3 ? 9 : 1;
    void** bits = GrImageAlloc(format, {256, 256}, count, nullptr);
    for (uint32_t l = 0; l < count; ++l) {
        if (format == GR_FORMAT_DXT3)
            std::memcpy(bits[l], levels[l].data(), levels[l].size());
        else
            std::memset(bits[l], 0x5A, 64 * 64 * 8);
    }
    TArray<uint8_t> out;
    EXPECT_TRUE(GrImageWriteMemory(&out, u"dds", bits, nullptr, format, {256, 256}, count));
    GrImageFree(bits);
    return Bytes(out.begin(), out.end());
}

// Expects a DXT3 block of 16 bytes. The first 8 hold explicit alpha, all ones for opaque. The word
// at 8 holds both end colours, 0xFFFF first and 0 second, and the zero index word at 12 makes all
// 16 texels pick the first one, which is white.
bool IsWhiteBlock(const uint8_t* b) {
    return ImgGet32(b) == 0xFFFFFFFF && ImgGet32(b + 4) == 0xFFFFFFFF && ImgGet32(b + 8) == 0xFFFF && !ImgGet32(b + 12);
}

// Levels smaller than a block still take one whole block, hence the lower bound of 1. For side
// 256, level 2 gives 64 / 4 = 16, so 256 blocks; level 8 gives 1 / 4 = 0, raised to 1 block.
uint32_t LevelBlocks(uint32_t side, uint32_t level) {
    uint32_t n = std::max(1u, (side >> level) / 4);
    return n * n;
}

// Every block of lo (4 levels) and hi (9 levels) opaque white, colour 0xFFFF.
void ExpectWhite(const CTrnTileTexture& record) {
    // The ASSERT lines below end this helper alone, not the test that called it, so the caller
    // goes on with its own checks after a failure here.
    EXPECT_EQ(record.color, 0xFFFF);
    ASSERT_NE(record.lo, nullptr);
    ASSERT_NE(record.hi, nullptr);
    for (uint32_t l = 0; l < 4; ++l)
        for (uint32_t b = 0; b < LevelBlocks(128, l); ++b)
            ASSERT_TRUE(IsWhiteBlock(static_cast<uint8_t*>(record.lo[l]) + 16 * b)) << l << " " << b;
    for (uint32_t l = 0; l < 9; ++l)
        for (uint32_t b = 0; b < LevelBlocks(256, l); ++b)
            ASSERT_TRUE(IsWhiteBlock(static_cast<uint8_t*>(record.hi[l]) + 16 * b)) << l << " " << b;
}

// Compares the compressed bytes, 16 per block, without decoding them. Both images must be DXT3
// with the given side and have at least that many levels.
bool SameLevels(void* const* a, void* const* b, uint32_t side, uint32_t levels) {
    for (uint32_t l = 0; l < levels; ++l)
        if (std::memcmp(a[l], b[l], 16 * LevelBlocks(side, l)))
            return false;
    return true;
}

// A temporary archive made the default one, closed after the test.
class TrnTileTest : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    // The archive is closed first and then the file work is waited for, all before the members are
    // destroyed. m_temp is declared first and so destroyed last, after nothing uses its folder any
    // more.
    void TearDown() override {
        Close();
        EXPECT_TRUE(WaitFilesIdle());
    }
    // The path is the same on every call, so a Close() followed by Open() finds what was written
    // before. A failed assertion here during SetUp() makes gtest skip the test body.
    void Open() {
        uint32_t error = 0;
        m_archive =
            FileArchiveOpen(m_temp.Sub(u"content.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
    }
    // Clearing the handle makes a second call do nothing. This matters when a test has closed the
    // archive itself and the reopening failed, because TearDown() calls Close() again.
    void Close() {
        if (m_archive)
            HandleClose(m_archive);
        m_archive = nullptr;
    }
    // The returned string copies the characters out of the local buffer, so callers may use
    // c_str() for as long as they hold the string.
    static std::u16string IdPath(uint32_t fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileMakeIdPath(fileId, path);
        return path;
    }
    // The handle is closed before returning, so a later Load() or Contents() opens the file on its
    // own. An empty vector is allowed and writes zero bytes, which one of the misfit cases uses.
    static void Store(uint32_t fileId, const Bytes& bytes) {
        HandleRec* file = FileOpen(IdPath(fileId).c_str(), FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(file);
    }
    static Bytes Contents(uint32_t fileId) {
        HandleRec* file = FileOpen(IdPath(fileId).c_str(), FILE_OPEN_READ, nullptr);
        // EXPECT and an explicit return are used because the ASSERT macros need a function that
        // returns void. The caller then gets an empty vector along with the recorded failure.
        EXPECT_NE(file, nullptr);
        if (!file)
            return {};
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        // The bytes are copied while the lock is held, since the pointer belongs to the lock and
        // is given back on the next line.
        Bytes copy(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
        FileUnlock(file, data);
        HandleClose(file);
        return copy;
    }
    // Loads a record from the archive file (or from the name alone when it does
    // not open).
    static void Load(CTrnTileTexture* record, const std::u16string& name) {
        // A null handle is passed on deliberately: the loader must then fill the record with the
        // white substitute, and it still has the name for its message. The record holds images
        // afterwards, so each caller ends with TrnTileTextureFree().
        HandleRec* file = FileOpen(name.c_str(), FILE_OPEN_READ, nullptr);
        TrnTileTextureLoad(record, name.c_str(), file);
        HandleCloseSafe(file);
    }

    CTempFolder m_temp;
    HArchive m_archive = nullptr;
    CLogCapture m_log;
};

TEST_F(TrnTileTest, AConvertedFileIsWrittenBackAndReadsBackWithoutConversion) {
    // The stored file is a bare image without container or trailer, so the first load has to
    // convert it. The record from that load is kept to the end of the test as the reference for
    // the later reads.
    Store(0x1234, SourceFile());
    CTrnTileTexture first;
    Load(&first, IdPath(0x1234));
    EXPECT_EQ(m_log.Take(LOG_TYPE_PERF), std::vector<std::string>{"Bloating terrain texture: '0x001234'"});
    EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR), std::vector<std::string>{});
    EXPECT_EQ(first.color,
              0xA80A);  // texel 0 of the 1 × 1 level: (2·red + blue + 1) / 3

    // The file now holds the image, the container right after it, and the
    // trailer.
    Bytes file = Contents(0x1234);
    // Guards the unsigned subtractions below, which would wrap for a file shorter than its 12-byte
    // trailer. The trailer's three words are the container's offset, a zero and the magic.
    ASSERT_GT(file.size(), 12u);
    uint32_t offset = ImgGet32(&file[file.size() - 12]);
    EXPECT_EQ(ImgGet32(&file[file.size() - 8]), 0u);
    EXPECT_EQ(ImgGet32(&file[file.size() - 4]), TRN_TILE_TRAILER_MAGIC);
    // The container must start in front of the trailer, otherwise the length computed on the next
    // line would be zero or wrap. That length runs from offset up to the trailer.
    ASSERT_LT(offset, file.size() - 12);
    EXPECT_EQ(RiffGetType(uint32_t(file.size() - 12 - offset), &file[offset]), TRN_TILE_RIFF_TYPE);
    // The full image fills exactly the bytes in front of the container.
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    EXPECT_TRUE(GrImageReadMemory(offset, file.data(), nullptr, nullptr, &format, &dims, &levels));
    EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT3));
    EXPECT_EQ(dims.x, 256u);
    EXPECT_EQ(levels, 9u);
    // With one byte less the image no longer fits. Together with the successful read of exactly
    // offset bytes, this pins the end of the image to the start of the container.
    EXPECT_FALSE(GrImageReadMemory(offset - 1, file.data(), nullptr, nullptr, &format, &dims, &levels));

    // Read again, and again after the archive was closed and reopened: no
    // conversion, same images and colour.
    for (int round = 0; round < 2; ++round) {
        // The first round reads through the archive that is still open; the second closes it,
        // waits for the file work and reopens it, so the result must have reached the file on
        // disk.
        if (round == 1) {
            Close();
            ASSERT_TRUE(WaitFilesIdle());
            Open();
        }
        CTrnTileTexture again;
        Load(&again, IdPath(0x1234));
        EXPECT_EQ(m_log.TakeAll(), std::vector<std::string>{}) << round;
        EXPECT_EQ(again.color, first.color);
        EXPECT_TRUE(SameLevels(again.lo, first.lo, 128, 4)) << round;
        EXPECT_TRUE(SameLevels(again.hi, first.hi, 256, 9)) << round;
        TrnTileTextureFree(&again);
    }
    TrnTileTextureFree(&first);
}

TEST_F(TrnTileTest, APlainPathIsConvertedButNeverWrittenBack) {
    // The same file is named twice: by a system path for fopen() here and by the engine's path
    // from m_temp.Sub() for Load(). It lies beside the archive, not in it.
    std::string sys = m_temp.SysSub("tile.dds");
    Bytes source = SourceFile();
    FILE* f = fopen(sys.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(source.data(), 1, source.size(), f);
    fclose(f);
    // Both rounds must log a conversion. If the first had saved its result, the second would read
    // it back without a message.
    for (int round = 0; round < 2; ++round) {
        CTrnTileTexture record;
        Load(&record, m_temp.Sub(u"tile.dds"));
        EXPECT_EQ(m_log.Take(LOG_TYPE_PERF).size(), 1u) << round;
        EXPECT_EQ(record.color, 0xA80A);
        TrnTileTextureFree(&record);
    }
    // This overload reports a failure through error instead of throwing and then returns the
    // largest value, so a vanished file fails the comparison too.
    std::error_code error;
    EXPECT_EQ(std::filesystem::file_size(sys, error), source.size());
}

TEST_F(TrnTileTest, FilesThatDoNotFitGiveTheWhiteSubstitute) {
    // A real conversion supplies the well-formed file that the cases below damage. Its messages
    // are dropped afterwards so that they do not mix with those of the cases.
    Store(0x100, SourceFile());
    CTrnTileTexture converted;
    Load(&converted, IdPath(0x100));
    TrnTileTextureFree(&converted);
    const Bytes good = Contents(0x100);
    const uint32_t offset = ImgGet32(&good[good.size() - 12]);
    m_log.TakeAll();

    // Changes the offset word alone; container, zero word and magic stay intact. The trailer is
    // therefore still recognised, and a bad offset must lead to the white substitute instead of a
    // new conversion of the image in front.
    auto withOffset = [&](uint32_t value) {
        Bytes b = good;
        // Through at(), whose bound check shows gcc 12 that the copy is not empty: it takes
        // a store through a copy's subscript for one past an empty allocation
        // (-Wstringop-overflow, a false positive).
        ImgPut32(&b.at(b.size() - 12), value);
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        bool converted;  // converted afresh from its image (and written back)
    };
    // A nonzero second word means the trailer does not count as one. The file is then taken as a
    // plain image followed by extra bytes, which are ignored, and converted again.
    Bytes secondWord = good;
    ImgPut32(&secondWord[secondWord.size() - 8], 1);
    Bytes secondWordOfSource = SourceFile();
    secondWordOfSource.insert(secondWordOfSource.end(), good.end() - 12, good.end());
    ImgPut32(&secondWordOfSource[secondWordOfSource.size() - 8], 7);
    // The offsets probe both ends of the allowed range. The one at the trailer leaves a container
    // of zero bytes, and 0xFFFFFFF0 is so close to the 32-bit limit that adding 16 wraps to 0.
    const Case cases[] = {
        {"a DXT1 source", SourceFile(GR_FORMAT_DXT1), false},
        {"an empty file", {}, false},
        {"a trailer with a nonzero second word", secondWord, true},
        {"a source with a foreign trailer", secondWordOfSource, true},
        {"cut inside the image", Bytes(good.begin(), good.begin() + offset / 2), false},
        // Without its trailer the file is a plain image with bytes after it.
        {"cut inside the container", Bytes(good.begin(), good.begin() + offset + 40), true},
        {"offset 0", withOffset(0), false},
        {"offset at the trailer", withOffset(uint32_t(good.size() - 12)), false},
        {"offset past the end", withOffset(0xFFFFFFF0), false},
        {"offset inside the image", withOffset(offset / 2), false},
        {"offset one byte late", withOffset(offset + 1), false},
    };
    uint32_t fileId = 0x200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a file of its own, from 0x201 upwards, so a result written back by one
        // case cannot be read by another.
        ++fileId;
        Store(fileId, c.bytes);
        CTrnTileTexture record;
        Load(&record, IdPath(fileId));
        char name[16];
        // The width of 8 includes the "0x" prefix, so 0x201 prints as "0x000201", the form in
        // which the loader's messages name the file.
        std::snprintf(name, sizeof(name), "%#08x", fileId);
        if (c.converted) {
            EXPECT_EQ(record.color, 0xA80A);
            EXPECT_EQ(m_log.TakeAll(),
                      std::vector<std::string>{"Bloating terrain texture: '" + std::string(name) + "'"});
            // Written back: the next read converts nothing.
            CTrnTileTexture again;
            Load(&again, IdPath(fileId));
            EXPECT_EQ(m_log.TakeAll(), std::vector<std::string>{});
            EXPECT_EQ(again.color, 0xA80A);
            EXPECT_TRUE(SameLevels(again.lo, record.lo, 128, 4));
            TrnTileTextureFree(&again);
        } else {
            ExpectWhite(record);
            EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR),
                      std::vector<std::string>{"Terrain texture '" + std::string(name) +
                                               "' failed to load.Solid texture substituted."});
        }
        TrnTileTextureFree(&record);
        // Drops messages of other types, which the substitute branch does not take, so the next
        // case's exact comparison starts from an empty log.
        m_log.TakeAll();
    }
    // A missing file, and a plain name that names nothing.
    for (const std::u16string& name : {IdPath(0x7777), std::u16string(u"no such tile.dds")}) {
        CTrnTileTexture record;
        Load(&record, name);
        ExpectWhite(record);
        EXPECT_EQ(m_log.Take(LOG_TYPE_ERROR).size(), 1u);
        TrnTileTextureFree(&record);
    }
    CTrnTileTexture white;
    TrnTileTextureSolidWhite(&white);
    EXPECT_EQ(std::u16string(white.name), u"SolidWhite");
    ExpectWhite(white);
    TrnTileTextureFree(&white);
}

TEST_F(TrnTileTest, AListLongerThanTheAtlasKeepsItsFirstTilesAndSaysSo) {
    // Names from map data: more than the atlas holds are cut with one Error line, not fatal.
    std::vector<std::u16string> names;
    // The bound is inclusive, which makes one name more than fits: 64 for a limit of 63. The two
    // letters keep the names distinct, from "Aa" for 0 to "Lc" for 63 (63 % 26 = 11, 63 / 26 = 2).
    for (uint32_t i = 0; i <= MAP_TILE_MAX_COUNT; ++i)
        names.push_back(u"missing tile " + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'a' + i / 26) +
                        u".dds");
    // The pointers are collected in a second loop, once names has stopped growing, because a
    // reallocation could move the strings and leave earlier pointers dangling.
    std::vector<const char16_t*> list;
    for (const std::u16string& name : names)
        list.push_back(name.c_str());
    CTrnTex tex;
    TrnTexInit(&tex);
    TrnTexLoadTiles(&tex, list.data(), uint32_t(list.size()));
    // Missing files still take their places in the atlas and the colour list, so tile indices from
    // the map stay aligned with both.
    EXPECT_EQ(tex.atlas.tiles.Count(), MAP_TILE_MAX_COUNT);
    EXPECT_EQ(tex.tileColors.Count(), MAP_TILE_MAX_COUNT);
    const std::vector<std::string> errors = m_log.Take(LOG_TYPE_ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "Terrain: 64 tile textures, only the first 63 are used.");
    EXPECT_EQ(errors.size(), 1u + MAP_TILE_MAX_COUNT);  // and one for each missing file
    TrnTexDestroy(&tex);
}

// ARGB pixels of a DXT3 image level, row by row.
std::vector<uint32_t> Pixels(const void* level, uint32_t side) {
    // Blocks are stored row by row, and so are the 16 texels in each. For side 64, block (2, 1) is
    // number 18, and its texel 5 lands at column 9, row 5. The side must be a multiple of 4.
    std::vector<uint32_t> out(side * side);
    auto* blocks = static_cast<const uint8_t*>(level);
    for (uint32_t by = 0; by < side / 4; ++by)
        for (uint32_t bx = 0; bx < side / 4; ++bx) {
            uint32_t px[16];
            ImgDxtDecodeBlock(px, blocks + 16 * (by * side / 4 + bx), IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_STRAIGHT);
            for (uint32_t t = 0; t < 16; ++t)
                out[(4 * by + t / 4) * side + 4 * bx + t % 4] = px[t];
        }
    return out;
}

// Level 0 of mask m's cell, 32 × 32 pixels, from the mask-major mask image.
std::vector<uint32_t> Cell(void* const* lo, uint32_t m) {
    // A cell is 8 × 8 consecutive blocks, 1024 bytes, so mask 12 starts at byte 12288. The 16
    // cells fill the 128 × 128 level exactly. Within a cell, block 9 has its first texel at (4,
    // 4).
    std::vector<uint32_t> out(32 * 32);
    auto* blocks = static_cast<const uint8_t*>(lo[0]) + m * 64 * 16;
    for (uint32_t b = 0; b < 64; ++b) {
        uint32_t px[16];
        ImgDxtDecodeBlock(px, blocks + 16 * b, IMG_DXT_ALPHA_EXPLICIT, IMG_DXT_COLOR_STRAIGHT);
        for (uint32_t t = 0; t < 16; ++t)
            out[(4 * (b / 8) + t / 4) * 32 + 4 * (b % 8) + t % 4] = px[t];
    }
    return out;
}

TEST(TrnTileMasks, CellsAreTheVariantsCompositedInMaskOrder) {
    Bytes source = SourceFile();
    TArray<uint8_t> file;
    ASSERT_TRUE(TrnTileTextureBloat(uint32_t(source.size()), source.data(), &file));
    uint32_t offset = ImgGet32(file.Ptr() + file.Count() - 12);
    // The container is opened inside the file buffer, which must stay alive until the handle is
    // closed. Chunk 1 holds the mask image and chunk 2 the 2-byte colour.
    HandleRec* riff = RiffOpen(RIFF_OPEN_NO_COPY, file.Count() - 12 - offset, file.Ptr() + offset);
    ASSERT_NE(riff, nullptr);
    uint32_t bytes = 0;
    const void* chunk = RiffChunkLock(riff, 1, &bytes);
    void** lo = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    ASSERT_TRUE(GrImageReadMemory(bytes, chunk, &lo, nullptr, &format, &dims, &levels));
    RiffChunkUnlock(riff, 1);
    EXPECT_EQ(levels, 4u);
    EXPECT_EQ(dims.x, 128u);
    const void* color = RiffChunkLock(riff, 2, &bytes);
    ASSERT_EQ(bytes, 2u);
    EXPECT_EQ(ImgGet16(static_cast<const uint8_t*>(color)), 0xA80Au);
    RiffChunkUnlock(riff, 2);
    HandleClose(riff);

    std::vector<Bytes> tileLevels = TrnWriterTileLevels();
    // Level 2 is 64 pixels wide and holds four variants of 32 × 32, two per row. Variant 2
    // therefore starts at column 0, row 32, which is index 2048. Turned means rotated by 180
    // degrees, so (0, 0) reads (31, 31).
    std::vector<uint32_t> quarter = Pixels(tileLevels[2].data(), 64);
    auto variant = [&](uint32_t v, uint32_t x, uint32_t y, bool turned) {
        if (turned)
            x = 31 - x, y = 31 - y;
        return quarter[(32 * (v >> 1) + y) * 64 + 32 * (v & 1) + x];
    };
    std::vector<uint32_t> m12 = Cell(lo, 12), m3 = Cell(lo, 3), m15 = Cell(lo, 15);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            ASSERT_EQ(m12[y * 32 + x], variant(0, x, y, false)) << x << "," << y;
            ASSERT_EQ(m3[y * 32 + x], variant(0, x, y, true)) << x << "," << y;
            // Variant 2 covers the left half and, turned, the right half.
            uint32_t want = variant(2, x, y, x >= 16);
            // Mask 15 is compared channel by channel with a tolerance of 8, unlike the exact match
            // for 12 and 3, and the alpha byte is left out.
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(int((m15[y * 32 + x] >> (8 * ch)) & 255), int((want >> (8 * ch)) & 255), 8)
                    << x << "," << y;
        }
    GrImageFree(lo);
}

}  // namespace

}  // namespace TrnTileTest_cpp
