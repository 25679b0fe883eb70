/*
 * Loads the ground textures of a terrain into its atlas, one record per name. Each file is read
 * through one path: without a trailer it is first converted in memory and perhaps written back,
 * and then converted and ready-made data pass the same checks. A failure at any point ends in
 * opaque white images, so a record leaves loading with both images and a colour. The conversion
 * derives the mask image from level 2 of the full image, by turning, composing and reordering its
 * variants, and the average colour from the last level.
 */
#include "Engine/Map/Terrain/TrnTile.h"

#include <algorithm>

#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Terrain/TrnAtlas.h"
#include "Engine/Map/Terrain/TrnTex.h"

// The index is the set of covered corners as bits. Entry 12 (corners 2 and 3) is variant 0 as
// stored, and entry 3 (corners 0 and 1) is the same variant turned. Entry 7 needs two: variant 2
// covers corners 0 and 2, variant 1 adds corner 1.
const TrnMaskVariants TRN_MASK_VARIANTS[16] = {
    {0x8000, 0}, {0x8003, -1}, {1, -1},      {0x8000, -1}, {0x8001, -1}, {2, -1},     {0x8001, 1}, {2, 1},
    {3, -1},     {0x8003, 3},  {0x8002, -1}, {0x8000, 3},  {0, -1},      {0, 0x8003}, {0, 1},      {0x8002, 2},
};

namespace {

constexpr uint32_t HTILE_LEVELS = 9;
// Level 3 is the last one where a 32-texel mask cell still fills a whole 4 × 4 block (32 >> 3 =
// 4), which the reordering by blocks depends on.
constexpr uint32_t LTILE_LEVELS = 4;
constexpr uint32_t DXT_BLOCK_BYTES = 16;
constexpr uint32_t CHUNK_MASKS = 1;
constexpr uint32_t CHUNK_COLOR = 2;
// Level 2 of the full image: the four variants at quarter size.
constexpr uint32_t MASK_SOURCE_LEVEL = 2;
constexpr uint32_t MASK_SOURCE_SIDE = HTILE_TEXEL_CX >> MASK_SOURCE_LEVEL;
constexpr uint32_t CELL_SIDE = 32;

// Levels smaller than a block still take one: side 256 at level 8 is 1 texel, 1 / 4 gives 0, and
// the maximum makes it 1.
uint32_t BlocksPerSide(uint32_t side, uint32_t level) {
    return std::max(1u, (side >> level) / 4);
}

// Every block of every level: opaque white.
void** MakeWhite(uint32_t side, uint32_t levels) {
    void** bits = GrImageAlloc(GR_FORMAT_DXT3, {side, side}, levels, nullptr);
    for (uint32_t level = 0; level < levels; ++level) {
        uint32_t blocks = BlocksPerSide(side, level);
        auto* p = static_cast<uint8_t*>(bits[level]);
        for (uint32_t i = 0; i < blocks * blocks; ++i, p += DXT_BLOCK_BYTES) {
            // Eight bytes of full 4-bit alpha, then the colours 0xFFFF and 0, then indices that
            // are all 0 and so pick the first colour, white.
            ImgPut32(p, 0xFFFFFFFF);
            ImgPut32(p + 4, 0xFFFFFFFF);
            ImgPut32(p + 8, 0x0000FFFF);
            ImgPut32(p + 12, 0);
        }
    }
    return bits;
}

// The pointers are cleared because a record can come here more than once: a read that failed
// halfway is followed by the white substitute, and later by the final free.
void FreeImages(CTrnTileTexture* record) {
    GrImageFree(record->lo);
    GrImageFree(record->hi);
    record->lo = record->hi = nullptr;
}

// A DXT3 block turned by 180°: texel t becomes texel 15 − t in both the alpha
// and the index bits; the colours stay.
void TurnBlock(const uint8_t* in, uint8_t* out) {
    uint64_t alpha = uint64_t(ImgGet32(in)) | uint64_t(ImgGet32(in + 4)) << 32;
    uint32_t indices = ImgGet32(in + 12);
    uint64_t turnedAlpha = 0;
    uint32_t turnedIndices = 0;
    for (uint32_t t = 0; t < 16; ++t) {
        // Alpha has 4 bits per texel and the index 2: texel 0 moves from alpha bits 0–3 to 60–63
        // and from index bits 0–1 to 30–31.
        turnedAlpha |= ((alpha >> (4 * t)) & 15) << (4 * (15 - t));
        turnedIndices |= ((indices >> (2 * t)) & 3) << (2 * (15 - t));
    }
    ImgPut32(out, uint32_t(turnedAlpha));
    ImgPut32(out + 4, uint32_t(turnedAlpha >> 32));
    ImgPut32(out + 8, ImgGet32(in + 8));
    ImgPut32(out + 12, turnedIndices);
}

// Level 2 of the full image with each 32 × 32 variant quadrant turned in place,
// all levels.
void** MakeTurned(void* const* hi) {
    constexpr uint32_t blocks = MASK_SOURCE_SIDE / 4;  // 16 per row, 8 per variant
    void** turned = GrImageAlloc(GR_FORMAT_DXT3, {MASK_SOURCE_SIDE, MASK_SOURCE_SIDE}, 0, nullptr);
    auto* source = static_cast<const uint8_t*>(hi[MASK_SOURCE_LEVEL]);
    auto* dest = static_cast<uint8_t*>(turned[0]);
    for (uint32_t by = 0; by < blocks; ++by)
        for (uint32_t bx = 0; bx < blocks; ++bx) {
            // The block position is mirrored within its own quadrant of 8 blocks: bx 2 goes to 5
            // and bx 10 to 13. Together with the turn inside each block this rotates the variant
            // without moving it to another quadrant, so one source rectangle fits both images.
            uint32_t tx = 8 * (bx / 8) + 7 - bx % 8, ty = 8 * (by / 8) + 7 - by % 8;
            TurnBlock(source + (by * blocks + bx) * DXT_BLOCK_BYTES, dest + (ty * blocks + tx) * DXT_BLOCK_BYTES);
        }
    // The loop filled level 0 only; the smaller levels are made from the turned result.
    GrImageGenerateMips(turned, nullptr, GR_FORMAT_DXT3, {MASK_SOURCE_SIDE, MASK_SOURCE_SIDE}, 1, 0, 0.0f);
    return turned;
}

// Repeats the top bits in the low ones so that the full range is reached: 31 gives 248 + 7 = 255
// and 16 gives 128 + 4 = 132.
uint32_t Expand5(uint32_t v) {
    return v * 8 + v / 4;
}
uint32_t Expand6(uint32_t v) {
    return v * 4 + v / 16;
}

// A file that claims to be converted: the trailer's offset, the container and
// both images must be what the conversion writes.
bool ReadConverted(CTrnTileTexture* record, const uint8_t* data, uint32_t bytes) {
    // Needs at least the 12 trailer bytes. Both ways into this function provide them: HasTrailer
    // has checked the size, or the conversion has appended the trailer.
    uint32_t end = bytes - TRN_TILE_TRAILER_BYTES;
    uint32_t offset = ImgGet32(data + end);
    // The offset comes from the file, so it is checked before it is used as a position; that also
    // keeps end - offset from wrapping. Zero would leave no room for the full image in front.
    if (!offset || offset >= end || RiffGetType(end - offset, data + offset) != TRN_TILE_RIFF_TYPE)
        return false;
    HandleRec* riff = RiffOpen(RIFF_OPEN_NO_COPY, end - offset, data + offset);
    if (!riff)
        return false;
    bool ok = false;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    uint32_t chunkBytes = 0;
    if (const void* chunk = RiffChunkLock(riff, CHUNK_MASKS, &chunkBytes)) {
        // More than four mask levels are accepted here, while the full image below must have
        // exactly nine, since the average colour and the masks count on that layout.
        ok = GrImageReadMemory(chunkBytes, chunk, &record->lo, nullptr, &format, &dims, &levels) &&
             format == GR_FORMAT_DXT3 && dims.x == LTILE_TEXEL_CX && dims.y == LTILE_TEXEL_CY && levels >= LTILE_LEVELS;
        RiffChunkUnlock(riff, CHUNK_MASKS);
    }
    if (ok) {
        const void* chunk = RiffChunkLock(riff, CHUNK_COLOR, &chunkBytes);
        // The colour is stored before the full image has been read. If that read fails, the
        // caller's white substitute overwrites it along with the images.
        ok = chunk && chunkBytes == 2;
        if (ok)
            record->color = uint16_t(ImgGet16(static_cast<const uint8_t*>(chunk)));
        if (chunk)
            RiffChunkUnlock(riff, CHUNK_COLOR);
    }
    HandleClose(riff);
    // The full image is the file's part in front of the container.
    return ok && GrImageReadMemory(offset, data, &record->hi, nullptr, &format, &dims, &levels) &&
           format == GR_FORMAT_DXT3 && dims.x == HTILE_TEXEL_CX && dims.y == HTILE_TEXEL_CY && levels == HTILE_LEVELS;
}

// Looks only at the zero word and the magic of the last 12 bytes; the offset word is left to
// ReadConverted. Files shorter than a trailer count as plain images.
bool HasTrailer(const uint8_t* data, uint32_t bytes) {
    if (bytes < TRN_TILE_TRAILER_BYTES)
        return false;
    const uint8_t* trailer = data + bytes - TRN_TILE_TRAILER_BYTES;
    return ImgGet32(trailer + 4) == 0 && ImgGet32(trailer + 8) == TRN_TILE_TRAILER_MAGIC;
}

void WriteBack(const char16_t* name, const TArray<uint8_t>& bytes) {
    // A name from the map data may be any path: only archive files are replaced.
    if (!name || !ExtractArchiveFileId(name, nullptr))
        return;
    // A file that cannot be opened for writing is passed over silently: the converted bytes are
    // already in memory, so this load goes on and the next one converts again.
    HandleRec* file = FileOpen(name, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return;
    FileWrite(file, bytes.Ptr(), bytes.Count());
    HandleClose(file);
}

}  // namespace

void TrnTileTextureLoad(CTrnTileTexture* record, const char16_t* name, HandleRec* file) {
    // The name must be set before the read, which uses it for the log line and for writing back.
    record->name = StrDup(name);
    if (TrnTileTextureRead(record, file))
        return;
    FileDisplayName display;
    FileDisplayNameInit(&display, name);
    LogMsg(LOG_TYPE_ERROR, u"Terrain texture '%s' failed to load.Solid texture substituted.", display.text);
}

void TrnTileTextureSolidWhite(CTrnTileTexture* record) {
    record->name = StrDup(u"SolidWhite");
    TrnTileTextureMakeSolid(record);
}

bool TrnTileTextureRead(CTrnTileTexture* record, HandleRec* file) {
    if (!file) {
        TrnTileTextureMakeSolid(record);
        return false;
    }
    uint32_t bytes = 0;
    const void* locked = FileLock(file, &bytes);
    auto* data = static_cast<const uint8_t*>(locked);
    TArray<uint8_t> converted;
    bool ok = true;
    // Data that could not be locked also goes this way; the conversion refuses null, and the
    // record ends up white.
    if (!data || !HasTrailer(data, bytes)) {
        FileDisplayName display;
        FileDisplayNameInit(&display, record->name ? record->name : u"");
        LogMsg(LOG_TYPE_PERF, u"Bloating terrain texture: '%s'", display.text);
        ok = TrnTileTextureBloat(bytes, data, &converted);
        // The lock is released before WriteBack opens the same name for writing. Clearing locked
        // keeps the unlock below from running a second time.
        FileUnlock(file, locked);
        locked = nullptr;
        if (ok) {
            WriteBack(record->name, converted);
            // From here data points into converted, which therefore is declared outside this block
            // and lives until the function returns.
            data = converted.Ptr();
            bytes = converted.Count();
        }
    }
    // The lock is still held here for a ready-made file, because ReadConverted works directly on
    // the locked bytes.
    ok = ok && ReadConverted(record, data, bytes);
    if (locked)
        FileUnlock(file, locked);
    if (!ok)
        TrnTileTextureMakeSolid(record);
    return ok;
}

bool TrnTileTextureBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    output->SetCount(output->Alloc(), 0);
    void** hi = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    if (!data || !GrImageReadMemory(bytes, data, &hi, nullptr, &format, &dims, &levels) || format != GR_FORMAT_DXT3 ||
        dims.x != HTILE_TEXEL_CX || dims.y != HTILE_TEXEL_CY) {
        // Reached with hi still null as well as with an image of the wrong format or size, which
        // has to be freed.
        GrImageFree(hi);
        return false;
    }
    // Levels that came with the image are kept and generation starts after them; an image with a
    // single level gets levels 1 to 8.
    GrImageGenerateMips(hi, nullptr, GR_FORMAT_DXT3, dims, std::max(1u, levels), 0, 0.0f);
    bool ok = GrImageWriteMemory(output, u"attx", hi, nullptr, GR_FORMAT_DXT3, dims, HTILE_LEVELS);
    if (ok) {
        // Taken between writing the image and the container, so it is both the length of the image
        // and the start of the container. ReadConverted splits the file at this point.
        uint32_t offset = output->Count();
        HandleRec* riff = RiffCreate(TRN_TILE_RIFF_TYPE);
        TrnTileBuildMasks(riff, hi);
        TrnTileAverageColor(riff, hi);
        RiffWrite(riff, output);
        HandleClose(riff);
        uint8_t trailer[TRN_TILE_TRAILER_BYTES];
        ImgPut32(trailer, offset);
        ImgPut32(trailer + 4, 0);
        ImgPut32(trailer + 8, TRN_TILE_TRAILER_MAGIC);
        output->AppendRun(trailer, TRN_TILE_TRAILER_BYTES);
    }
    GrImageFree(hi);
    return ok;
}

void TrnTileTextureMakeSolid(CTrnTileTexture* record) {
    // The old images go first, since a failed read may have left one or both in the record.
    FreeImages(record);
    record->lo = MakeWhite(LTILE_TEXEL_CX, LTILE_LEVELS);
    record->hi = MakeWhite(HTILE_TEXEL_CX, HTILE_LEVELS);
    record->color = 0xFFFF;
}

void TrnTileTextureFree(CTrnTileTexture* record) {
    FreeImages(record);
    // A record that was never added to a table can be freed too; a linked one has to leave the
    // table before its name and memory go.
    if (record->tableLink.m_fullLink.IsLinked())
        HashUnlinkNode(&record->tableLink);
    MEMFREE(record->name);
    record->name = nullptr;
}

void TrnTileBuildMasks(HandleRec* riff, void* const* hi) {
    void** turned = MakeTurned(hi);
    void** composite = TrnTileComposeMasks(hi, turned);
    void** masks = TrnTileMaskRelayout(composite);
    GrImageFree(composite);
    GrImageFree(turned);
    TArray<uint8_t>* chunk = RiffChunkLockWrite(riff, CHUNK_MASKS);
    // Sixteen masks of 64 blocks make 1024, as many as a 128 × 128 image has, so the reordered
    // blocks can be stored as an ordinary image although they no longer form a picture.
    GrImageWriteMemory(chunk, u"dds", masks, nullptr, GR_FORMAT_DXT3, {LTILE_TEXEL_CX, LTILE_TEXEL_CY}, LTILE_LEVELS);
    RiffChunkUnlockWrite(riff, CHUNK_MASKS);
    GrImageFree(masks);
}

void** TrnTileComposeMasks(void* const* hi, void* const* turned) {
    const Coord2u dims = {LTILE_TEXEL_CX, LTILE_TEXEL_CY};
    const Coord2u sourceDims = {MASK_SOURCE_SIDE, MASK_SOURCE_SIDE};
    void** composite = GrImageAlloc(GR_FORMAT_DXT3, dims, 0, nullptr);
    for (uint32_t m = 0; m < 16; ++m) {
        // Cells run along rows of four: mask 6 starts at (64, 32).
        const Coord2u cell = {CELL_SIDE * (m % 4), CELL_SIDE * (m / 4)};
        // The first variant is copied into the cell; the second is blended over it, so that the
        // first stays visible where the second does not cover.
        uint32_t mode = 0;
        for (int32_t variant : {TRN_MASK_VARIANTS[m].first, TRN_MASK_VARIANTS[m].second}) {
            if (variant == TRN_VARIANT_NONE)
                continue;
            uint32_t v = uint32_t(variant);
            // Stepping the level array by 2 makes the 64 × 64 level the first one of the source,
            // matching turned, whose level 0 has that size.
            void* const* source = v & TRN_VARIANT_TURNED ? turned : hi + MASK_SOURCE_LEVEL;
            // The variant number gives the quadrant once the turned bit is masked off: 0x8002 has
            // column 0 and row 1, so (0, 32).
            uint32_t x = CELL_SIDE * (v & 1), y = CELL_SIDE * ((v & 0x7FFF) >> 1);
            GrImageBlt(composite, nullptr, GR_FORMAT_DXT3, cell, dims, source, nullptr, GR_FORMAT_DXT3,
                       {x, y, x + CELL_SIDE, y + CELL_SIDE}, sourceDims, 0, mode);
            mode = GR_BLT_BLEND;
        }
    }
    return composite;
}

void** TrnTileMaskRelayout(void* const* composite) {
    void** masks = GrImageAlloc(GR_FORMAT_DXT3, {LTILE_TEXEL_CX, LTILE_TEXEL_CY}, LTILE_LEVELS, nullptr);
    for (uint32_t level = 0; level < LTILE_LEVELS; ++level) {
        uint32_t a = 8 >> level, row = 4 * a;
        auto* source = static_cast<const uint8_t*>(composite[level]);
        auto* dest = static_cast<uint8_t*>(masks[level]);
        for (uint32_t m = 0; m < 16; ++m)
            for (uint32_t by = 0; by < a; ++by)
                for (uint32_t bx = 0; bx < a; ++bx) {
                    // From a row-by-row image to one mask after another. At level 1, a is 4 and
                    // row 16: block (3, 2) of mask 5 moves from (4 + 2) · 16 + 4 + 3 = 103 to 5 ·
                    // 16 + 2 · 4 + 3 = 91.
                    uint32_t from = (a * (m / 4) + by) * row + a * (m % 4) + bx;
                    uint32_t to = m * a * a + by * a + bx;
                    std::copy_n(source + from * DXT_BLOCK_BYTES, DXT_BLOCK_BYTES, dest + to * DXT_BLOCK_BYTES);
                }
    }
    return masks;
}

void TrnTileAverageColor(HandleRec* riff, void* const* hi) {
    // The ninth level is a single texel in one block, so its texel 0 already is the average of the
    // whole image.
    auto* block = static_cast<const uint8_t*>(hi[HTILE_LEVELS - 1]);
    uint32_t c0 = ImgGet16(block + 8), c1 = ImgGet16(block + 10);
    uint32_t p[4][3] = {{Expand5(c0 >> 11), Expand6((c0 >> 5) & 63), Expand5(c0 & 31)},
                        {Expand5(c1 >> 11), Expand6((c1 >> 5) & 63), Expand5(c1 & 31)}};
    for (uint32_t ch = 0; ch < 3; ++ch) {
        // The two middle colours lie a third of the way between the ends, rounded to nearest: 255
        // and 0 give 170 and 85. DXT3 uses this four-colour form whatever the order of the two
        // colours.
        p[2][ch] = (2 * p[0][ch] + p[1][ch] + 1) / 3;
        p[3][ch] = (p[0][ch] + 2 * p[1][ch] + 1) / 3;
    }
    const uint32_t* c = p[block[12] & 3];
    // Undoes the expansion with rounding. For 255 the red field is (255 − 7 + 4) / 8 = 31; without
    // the subtraction it would be 32 and spill out of its five bits.
    uint32_t r = (c[0] - c[0] / 32 + 4) / 8, g = (c[1] - c[1] / 64 + 2) / 4, b = (c[2] - c[2] / 32 + 4) / 8;
    TArray<uint8_t>* chunk = RiffChunkLockWrite(riff, CHUNK_COLOR);
    uint8_t color[2];
    ImgPut16(color, r << 11 | g << 5 | b);
    chunk->AppendRun(color, 2);
    RiffChunkUnlockWrite(riff, CHUNK_COLOR);
}

void TrnTexLoadTiles(CTrnTex* tex, const char16_t* const* names, uint32_t count) {
    CTrnTileAtlas& atlas = tex->atlas;
    // A list loaded again replaces the previous records.
    TrnTileAtlasDestroy(&atlas);
    TrnTileAtlasInit(&atlas);
    if (count > MAP_TILE_MAX_COUNT) {
        LogMsg(LOG_TYPE_ERROR, u"Terrain: %u tile textures, only the first %u are used.", count, MAP_TILE_MAX_COUNT);
        count = MAP_TILE_MAX_COUNT;
    }
    TArray<HandleRec*> files;
    files.SetCount(count, count);
    for (uint32_t i = 0; i < count; ++i)
        files[i] = FileOpen(names[i], FILE_OPEN_READ, nullptr);
    // At least one tile, so that the atlas has a texture even for an empty list.
    uint32_t tiles = std::max(1u, count);
    atlas.tiles.SetCount(tiles, tiles);
    TrnTileAtlasReset(&atlas, tiles);
    // No file was opened in this case, so returning early leaves nothing to close. tileColors
    // stays empty although the atlas holds the white record.
    if (!count) {
        auto* record = new CTrnTileTexture;
        TrnTileTextureSolidWhite(record);
        atlas.table.Add(record, StrHashI(record->name, STR_COUNT_ALL));
        atlas.tiles[0] = record;
        TrnTileAtlasAdd(&atlas, record);
        tex->tileColors.SetCount(0, 0);
        return;
    }
    tex->tileColors.SetCount(count, count);
    // A file that fails to load still takes its place as a white record, so tiles, tileColors and
    // the caller's names keep the same index.
    for (uint32_t i = 0; i < count; ++i) {
        auto* record = new CTrnTileTexture;
        TrnTileTextureLoad(record, names[i], files[i]);
        atlas.table.Add(record, StrHashI(record->name, STR_COUNT_ALL));
        atlas.tiles[i] = record;
        TrnTileAtlasAdd(&atlas, record);
        tex->tileColors[i] = record->color;
    }
    // Entries are null for files that could not be opened, hence the safe close.
    for (HandleRec* file : files)
        HandleCloseSafe(file);
}
