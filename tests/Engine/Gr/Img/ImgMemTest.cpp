// Image memory: layout of the level table, palette and levels, resizing and validation.
#include "Engine/Gr/Img/ImgMem.h"

#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Support/Fatal.h"

#include <cstring>

namespace ImgMemTest_cpp {

namespace {

// Expected offsets are written in pointer sizes, so they hold for 32-bit and 64-bit builds alike.
constexpr size_t P = sizeof(void*);

// Measures from the start of the table to a level's bytes, which is meaningful because both lie in
// one allocation.
size_t Offset(void* const* bits, uint32_t level) {
    return static_cast<const uint8_t*>(bits[level]) - reinterpret_cast<const uint8_t*>(bits);
}

// The table is null-terminated, so at least one slot after the last level has to stay null or this
// runs on into the pixel data.
uint32_t CountLevels(void* const* bits) {
    uint32_t n = 0;
    while (bits[n])
        ++n;
    return n;
}

// The smallest level starts right behind the table, so its offset divided by the pointer size is
// the slot count. This holds only without a palette, whose 1024 bytes would be counted as slots,
// and needs at least one level.
uint32_t CountSlots(void* const* bits) {
    return static_cast<uint32_t>(Offset(bits, CountLevels(bits) - 1) / P);
}

// Fills each level with bytes derived from its level number.
void FillLevels(void** bits, uint32_t format, const Coord2u& dims, uint32_t levels, uint8_t salt) {
    // The level number shifts the pattern by 31, so levels can be told apart after a resize. With
    // salt 3, byte 5 of level 2 is 3 + 62 + 5 = 70.
    for (uint32_t i = 0; i < levels; ++i) {
        size_t n = ImgCalcFormatLevelSize(format, dims, i);
        for (size_t k = 0; k < n; ++k)
            static_cast<uint8_t*>(bits[i])[k] = static_cast<uint8_t>(salt + i * 31 + k);
    }
}

// The level is where the bytes are now, filledLevel the number they had when FillLevels wrote
// them; a resize makes the two differ.
bool LevelHolds(void* const* bits, uint32_t level, size_t bytes, uint32_t filledLevel, uint8_t salt) {
    for (size_t k = 0; k < bytes; ++k) {
        if (static_cast<const uint8_t*>(bits[level])[k] != static_cast<uint8_t>(salt + filledLevel * 31 + k))
            return false;
    }
    return true;
}

// A copy of image bits in a block `extra` bytes larger, its pointers moved along.
void** CopyWithSpare(void** bits, size_t extra) {
    // The original block is left alone, so the caller frees both it and the copy.
    size_t size = MemSize(bits);
    uint8_t* copy = static_cast<uint8_t*>(MEMALLOC(size + extra, MEM_FLAG_ZERO));
    MemCopy(copy, bits, size);
    void** table = reinterpret_cast<void**>(copy);
    // The copied pointers still aim into the old block. Each is rebuilt from its offset there, up
    // to the null that ends the table.
    for (uint32_t i = 0; table[i]; ++i)
        table[i] = copy + Offset(bits, i);
    return table;
}

}  // namespace

// A level count of 0 asks for the full chain, and a count beyond it is cut: 14 levels for 4096 x
// 4096 become 13. The slot counts in the cases fit max(12, levels + 5), for example 13 + 5 = 18
// and 8 + 5 = 13.
TEST(ImgMem, LevelTableLayout) {
    struct Case {
        uint32_t format;
        Coord2u dims;
        uint32_t levels;
        uint32_t wantLevels, wantSlots;
    };
    const Case cases[] = {
        {GR_FORMAT_ARGB8888, {1, 1}, 0, 1, 12},     {GR_FORMAT_ARGB8888, {4096, 4096}, 0, 13, 18},
        {GR_FORMAT_DXT1, {4096, 4096}, 14, 13, 18}, {GR_FORMAT_RGB888, {256, 16}, 3, 3, 12},
        {GR_FORMAT_L8, {100, 30}, 8, 8, 13},
    };
    for (const Case& c : cases) {
        void** bits = ImgMemAlloc(c.format, c.dims, c.levels, nullptr);
        EXPECT_EQ(CountLevels(bits), c.wantLevels) << c.dims.x;
        EXPECT_EQ(CountSlots(bits), c.wantSlots) << c.dims.x;
        for (uint32_t i = c.wantLevels; i < c.wantSlots; ++i)
            EXPECT_EQ(bits[i], nullptr);
        // Smallest level first, each on a 4-byte boundary, level 0 last and ending the block.
        size_t offset = c.wantSlots * P;
        // Counts down because the highest level number is the smallest image and comes first in
        // memory.
        for (uint32_t i = c.wantLevels; i-- > 0;) {
            EXPECT_EQ(Offset(bits, i), offset) << i;
            // Rounds up to a multiple of 4, so a level of 1 byte advances the offset by 4.
            offset += (ImgCalcFormatLevelSize(c.format, c.dims, i) + 3) & ~size_t{3};
        }
        EXPECT_GE(MemSize(bits), offset);
        // The count is passed as the caller requested it, even 0 or 14; validation has to resolve
        // it in the same way as allocation.
        EXPECT_TRUE(ImgMemIsValid(bits, c.format, c.dims, c.levels, false));
        MEMFREE(bits);
    }
}

TEST(ImgMem, Palette) {
    // A non-null start value proves that the call writes the pointer, here and again for the
    // format without a palette.
    uint32_t* palette = reinterpret_cast<uint32_t*>(1);
    void** bits = ImgMemAlloc(GR_FORMAT_P8, {16, 16}, 0, &palette);
    ASSERT_NE(palette, nullptr);
    // 16 x 16 has five levels and a 12-slot table. The palette follows the table, and level 4, the
    // smallest, follows the palette's 256 * 4 = 1024 bytes.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(palette), reinterpret_cast<uint8_t*>(bits) + 12 * P);
    EXPECT_EQ(Offset(bits, 4), 12 * P + 1024);
    palette[255] = 0xFFFFFFFF;  // the whole palette is ours
    EXPECT_TRUE(ImgMemIsValid(bits, GR_FORMAT_P8, {16, 16}, 0, true));
    // The flag must match how the block was allocated, since a palette moves the levels by 1024
    // bytes.
    EXPECT_FALSE(ImgMemIsValid(bits, GR_FORMAT_P8, {16, 16}, 0, false));
    MEMFREE(bits);

    // Passing no palette pointer leaves the palette out of the block, even for P 8.
    bits = ImgMemAlloc(GR_FORMAT_P8, {16, 16}, 0, nullptr);
    EXPECT_EQ(Offset(bits, 4), 12 * P);
    EXPECT_TRUE(ImgMemIsValid(bits, GR_FORMAT_P8, {16, 16}, 0, false));
    EXPECT_FALSE(ImgMemIsValid(bits, GR_FORMAT_P8, {16, 16}, 0, true));
    MEMFREE(bits);

    palette = reinterpret_cast<uint32_t*>(1);
    bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {16, 16}, 0, &palette);
    // A format without a palette sets the caller's pointer to null instead of leaving it as it
    // was.
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(Offset(bits, 4), 12 * P);
    EXPECT_TRUE(ImgMemIsValid(bits, GR_FORMAT_ARGB8888, {16, 16}, 0, true));  // the flag counts only for P 8
    MEMFREE(bits);
}

TEST(ImgMem, Validation) {
    void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {64, 32}, 0, nullptr);
    // 64 x 32 has 7 levels, from 64 down to 1 on the longer side, so 7 and 0 mean the same chain
    // and 6 does not.
    EXPECT_TRUE(ImgMemIsValid(bits, GR_FORMAT_ARGB8888, {64, 32}, 7, false));
    EXPECT_TRUE(ImgMemIsValid(bits, GR_FORMAT_ARGB8888, {64, 32}, 0, false));
    EXPECT_FALSE(ImgMemIsValid(bits, GR_FORMAT_ARGB8888, {64, 32}, 6, false));
    EXPECT_FALSE(ImgMemIsValid(bits, GR_FORMAT_ARGB8888, {64, 64}, 7, false));
    EXPECT_FALSE(ImgMemIsValid(bits, GR_FORMAT_ARGB4444, {64, 32}, 7, false));
    EXPECT_TRUE(ImgMemIsValid(bits, GR_FORMAT_XRGB8888, {64, 32}, 7, false));  // the same layout
    EXPECT_FALSE(ImgMemIsValid(nullptr, GR_FORMAT_ARGB8888, {64, 32}, 7, false));

    // Some unused room at the end is accepted, but not without limit: 2000 extra bytes pass and
    // 4097 fail.
    void** roomy = CopyWithSpare(bits, 2000);
    EXPECT_TRUE(ImgMemIsValid(roomy, GR_FORMAT_ARGB8888, {64, 32}, 7, false));
    MEMFREE(roomy);
    void** tooRoomy = CopyWithSpare(bits, 4097);
    EXPECT_FALSE(ImgMemIsValid(tooRoomy, GR_FORMAT_ARGB8888, {64, 32}, 7, false));
    MEMFREE(tooRoomy);

    // Levels fill slots 0 to 6 and slot 7 ends the list, so counting up to the null would miss
    // slot 8. Validation has to look at the spare slots too.
    bits[8] = bits[0];  // a spare slot that is not null
    EXPECT_FALSE(ImgMemIsValid(bits, GR_FORMAT_ARGB8888, {64, 32}, 7, false));
    bits[8] = nullptr;
    // Still on a 4-byte boundary, but no longer where the packed layout puts level 2, so alignment
    // alone is not enough to pass.
    bits[2] = static_cast<uint8_t*>(bits[2]) + 4;
    EXPECT_FALSE(ImgMemIsValid(bits, GR_FORMAT_ARGB8888, {64, 32}, 7, false));
    MEMFREE(bits);

    // Sixteen bytes cannot hold even the 12-slot table, so the size has to rule the block out
    // before its slots are trusted.
    uint8_t* small = static_cast<uint8_t*>(MEMALLOC(16, MEM_FLAG_ZERO));
    EXPECT_FALSE(ImgMemIsValid(small, GR_FORMAT_ARGB8888, {64, 32}, 7, false));
    MEMFREE(small);
}

TEST(ImgMem, GrowingKeepsTheOldLevelsAsTheSmallOnes) {
    void** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, {256, 256}, 9, nullptr);
    FillLevels(bits, GR_FORMAT_ARGB8888, {256, 256}, 9, 3);
    // Resizing takes over the old block; from here on only the returned pointer is used and freed.
    void** grown = ImgMemResizeLevels(bits, GR_FORMAT_ARGB8888, {512, 512}, 10);
    ASSERT_EQ(CountLevels(grown), 10u);
    // Starts at 1 because level 0 is new and has no old bytes to compare. Old level 0 of 256 x 256
    // is now level 1, so level i holds what was filled as i - 1.
    for (uint32_t i = 1; i < 10; ++i)
        EXPECT_TRUE(LevelHolds(grown, i, ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, {512, 512}, i), i - 1, 3)) << i;
    EXPECT_TRUE(ImgMemIsValid(grown, GR_FORMAT_ARGB8888, {512, 512}, 10, false));
    // A count of 0 resolves to the 10 levels already there, so nothing changes and the same block
    // comes back.
    EXPECT_EQ(ImgMemResizeLevels(grown, GR_FORMAT_ARGB8888, {512, 512}, 0), grown);

    // Shrinking keeps the old smaller levels' bytes and hands the large levels' memory
    // back: the result is a block of its own size that validates.
    void** shrunk = ImgMemResizeLevels(grown, GR_FORMAT_ARGB8888, {128, 128}, 8);
    ASSERT_EQ(CountLevels(shrunk), 8u);
    // Going from 512 to 128 drops two levels. Growing had already moved the filled levels up by
    // one, so level i now holds the bytes filled as i + 1.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_TRUE(LevelHolds(shrunk, i, ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, {128, 128}, i), i + 1, 3)) << i;
    for (uint32_t i = 8; i < CountSlots(shrunk); ++i)
        EXPECT_EQ(shrunk[i], nullptr);
    EXPECT_TRUE(ImgMemIsValid(shrunk, GR_FORMAT_ARGB8888, {128, 128}, 8, false));
    // Table plus levels without padding, which is exact here because ARGB 8888 level sizes are
    // multiples of 4.
    size_t chain = CountSlots(shrunk) * sizeof(void*);
    for (uint32_t i = 0; i < 8; ++i)
        chain += ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, {128, 128}, i);
    EXPECT_LE(MemSize(shrunk), chain + 4096);

    // A shrink that frees less than the spare a block may hold stays where it is.
    void** small = ImgMemAlloc(GR_FORMAT_ARGB8888, {16, 16}, 5, nullptr);
    FillLevels(small, GR_FORMAT_ARGB8888, {16, 16}, 5, 7);
    void* level0 = small[0];
    void** trimmed = ImgMemResizeLevels(small, GR_FORMAT_ARGB8888, {8, 8}, 4);
    // Dropping the 16 x 16 level frees 16 * 16 * 4 = 1024 bytes. Both chains use a 12-slot table,
    // so the remaining levels already lie at the right offsets and the block can stay, with
    // trimmed[0] pointing at the former level 1.
    EXPECT_EQ(trimmed, small);
    ASSERT_EQ(CountLevels(trimmed), 4u);
    EXPECT_NE(trimmed[0], level0);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(LevelHolds(trimmed, i, ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, {8, 8}, i), i + 1, 7)) << i;
    EXPECT_TRUE(ImgMemIsValid(trimmed, GR_FORMAT_ARGB8888, {8, 8}, 4, false));
    MEMFREE(trimmed);

    // A table without room for the new levels takes the copy path.
    void** tiny = ImgMemAlloc(GR_FORMAT_DXT5, {1, 1}, 0, nullptr);
    FillLevels(tiny, GR_FORMAT_DXT5, {1, 1}, 1, 9);
    // Twelve levels need 17 slots and the old table has 12. The single old level, one 16-byte DXT5
    // block, ends up as level 11.
    void** big = ImgMemResizeLevels(tiny, GR_FORMAT_DXT5, {2048, 2048}, 0);
    ASSERT_EQ(CountLevels(big), 12u);
    EXPECT_EQ(CountSlots(big), 17u);
    EXPECT_TRUE(LevelHolds(big, 11, 16, 0, 9));
    EXPECT_TRUE(ImgMemIsValid(big, GR_FORMAT_DXT5, {2048, 2048}, 12, false));
    MEMFREE(big);
    MEMFREE(shrunk);

    void** paletted = ImgMemAlloc(GR_FORMAT_P8, {4, 4}, 0, nullptr);
    EXPECT_FATAL(ImgMemResizeLevels(paletted, GR_FORMAT_P8, {8, 8}, 0), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    // The refused call leaves the block with the caller, who still has to free it.
    MEMFREE(paletted);
}

TEST(ImgMem, CubeFaces) {
    // One allocation holds six face pointers followed by the six faces, each with its own level
    // table, so a single MEMFREE releases the whole cube.
    void*** cube = ImgMemAllocCube(GR_FORMAT_RGB565, {8, 8}, 0);
    const uint8_t* block = reinterpret_cast<const uint8_t*>(cube);
    // Each face: 12 slots, then 1x1 (2 -> 4 bytes), 2x2 (8), 4x4 (32), 8x8 (128); 172 bytes
    // of levels, the face rounded up to pointer alignment.
    size_t faceBytes = (12 * P + 172 + P - 1) & ~(P - 1);
    for (size_t f = 0; f < 6; ++f) {
        // With 8-byte pointers a face takes 96 + 172 = 268 bytes, rounded up to 272; with 4-byte
        // pointers 48 + 172 = 220 needs no rounding.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(cube[f]), block + 6 * P + f * faceBytes) << f;
        EXPECT_EQ(CountLevels(cube[f]), 4u);
        EXPECT_EQ(CountSlots(cube[f]), 12u);
        // A face begins with a table of pointers, which is why its start has to be
        // pointer-aligned.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cube[f]) % alignof(void*), 0u);
    }
    EXPECT_TRUE(ImgMemIsValidCube(cube, GR_FORMAT_RGB565, {8, 8}, 0));
    EXPECT_FALSE(ImgMemIsValidCube(cube, GR_FORMAT_RGB565, {8, 8}, 3));
    EXPECT_FALSE(ImgMemIsValidCube(cube, GR_FORMAT_RGB565, {16, 16}, 0));
    // Face 3 has levels in slots 0 to 3 and its null in slot 4, so slot 5 is a spare. The check
    // has to go beyond the first face to notice it.
    cube[3][5] = cube[3][0];
    EXPECT_FALSE(ImgMemIsValidCube(cube, GR_FORMAT_RGB565, {8, 8}, 0));
    EXPECT_FALSE(ImgMemIsValidCube(nullptr, GR_FORMAT_RGB565, {8, 8}, 0));
    MEMFREE(cube);
    EXPECT_FATAL(ImgMemAllocCube(GR_FORMAT_P8, {8, 8}, 0), "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    EXPECT_FATAL(ImgMemAlloc(GR_FORMATS, {8, 8}, 0, nullptr), "format < GR_FORMATS");
}

}  // namespace ImgMemTest_cpp
