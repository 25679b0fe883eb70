/*
 * Packs terrain tile images into one atlas texture and works out which parts of it the four
 * vertices of a high-detail tile sample. TrnTileAtlasReset fixes the grid and its fractions and
 * places the blank tile; records are then added one at a time into the slot that m_advTilePos,
 * nextU and nextV describe together. For drawing, a tile's corners are grouped by priority, the
 * groups become packed layer entries, and those become coordinates. The generator in the texture
 * object is shared state, so repeatable variants need the same seed and the same tile order.
 */
#include "Engine/Map/Terrain/TrnAtlas.h"

#include <cstddef>

#include "Base/Os/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgBytes.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Terrain/TrnTile.h"

namespace {

static_assert(offsetof(CTrnTileTexture, name) == HASH_STR_KEY_OFFSET);

// Fully transparent mid grey: the blank tile's every block.
void FillBlank(void** bits, uint32_t side) {
    for (uint32_t level = 0; bits[level] && level < GrImageCalcLevelCount({side, side}); ++level) {
        // A level smaller than 4 texels still occupies one whole block: with a side of 256, level
        // 6 is 4 texels wide, and levels 7 and 8 also get one block.
        uint32_t blocks = side >> level >= 4 ? (side >> level) / 4 : 1;
        auto* p = static_cast<uint8_t*>(bits[level]);
        for (uint32_t i = 0; i < blocks * blocks; ++i, p += 16) {
            ImgPut32(p, 0);
            ImgPut32(p + 4, 0);
            // In a DXT3 block the first eight bytes are alpha, here 0. Both 565 end colours are
            // 0x8410 (red 16, green 32, blue 16), and the zero indices after them pick the first.
            ImgPut32(p + 8, 0x84108410);
            ImgPut32(p + 12, 0);
        }
    }
}

}  // namespace

void TrnTileAtlasInit(CTrnTileAtlas* atlas) {
    atlas->atlasTexture = nullptr;
    atlas->nextU = atlas->nextV = 0.0f;
    atlas->m_advTilePos = {0, 0};
    atlas->blankU = atlas->blankV = 0.0f;
    atlas->m_tileDims = {0, 0};
    atlas->tileU = atlas->tileV = atlas->texelU = atlas->texelV = 0.0f;
    atlas->blankPoint = {0.0f, 0.0f};
    atlas->extentU = atlas->extentV = 0.0f;
    for (Coord2f& offset : atlas->variantOffset)
        offset = {0.0f, 0.0f};
    atlas->tiles.SetCount(0, 0);
    HashTableInit(&atlas->table, uint32_t(offsetof(CTrnTileTexture, tableLink)), HASH_MAX_SLOTS_DEFAULT);
}

void TrnTileAtlasDestroy(CTrnTileAtlas* atlas) {
    // Takes the head anew each time, so the loop relies on a record leaving the table when it is
    // freed and deleted.
    while (CTrnTileTexture* record = atlas->table.Head()) {
        TrnTileTextureFree(record);
        delete record;
    }
    HashTableDestroy(&atlas->table);
    atlas->tiles.Release();
    HandleCloseSafe(atlas->atlasTexture);
    atlas->atlasTexture = nullptr;
}

CTrnTileTexture* TrnTileAtlasFind(const CTrnTileAtlas* atlas, const char16_t* name) {
    return atlas->table.FindStrI(name);
}

// Existing records keep the coordinates of the previous atlas until TrnTileAtlasAdd places them
// again.
void TrnTileAtlasReset(CTrnTileAtlas* atlas, uint32_t count) {
    HandleCloseSafe(atlas->atlasTexture);
    atlas->atlasTexture = nullptr;
    atlas->nextU = atlas->nextV = 0.0f;
    atlas->m_advTilePos = {0, 0};
    ASSERTMSG(count <= MAP_TILE_MAX_COUNT, "count <= MAP_TILE_MAX_COUNT");
    uint32_t slots = 1;
    uint32_t n = 0;
    // Finds the smallest power of two that holds the tiles and the blank one; an odd exponent
    // gives the extra doubling to the width. For count 5, slots ends at 8 and n at 3, so the grid
    // is 4 by 2; for count 0 it is 1 by 1.
    while (slots < count + 1) {
        slots <<= 1;
        ++n;
    }
    uint32_t tilesX = 1u << (n - n / 2), tilesY = 1u << (n / 2);
    atlas->m_tileDims = {tilesX, tilesY};
    float texelsX = float(tilesX * HTILE_TEXEL_CX), texelsY = float(tilesY * HTILE_TEXEL_CY);
    atlas->tileU = 1.0f / float(tilesX);
    atlas->tileV = 1.0f / float(tilesY);
    atlas->texelU = 1.0f / texelsX;
    atlas->texelV = 1.0f / texelsY;
    // Half a tile less 8.5 texels at either end. For a tile 256 texels wide that leaves 128 - 17 =
    // 111 texels.
    atlas->extentU = 0.5f * atlas->tileU - 17.0f * atlas->texelU;
    atlas->extentV = 0.5f * atlas->tileV - 17.0f * atlas->texelV;
    // Bit 0 of the variant picks the right half and bit 1 the lower half, so variant 2 is the
    // lower left quadrant.
    for (uint32_t v = 0; v < 4; ++v)
        atlas->variantOffset[v] = {8.5f * atlas->texelU + float(v & 1) * 0.5f * atlas->tileU,
                                   8.5f * atlas->texelV + float(v >> 1) * 0.5f * atlas->tileV};
    atlas->atlasTexture = GrTextureCreateEmpty(GR_FORMAT_DXT3, {tilesX * HTILE_TEXEL_CX, tilesY * HTILE_TEXEL_CY},
                                               TRN_ATLAS_LEVELS, TRN_ATLAS_TEXTURE_FLAGS);
    // Has to come last: it reads the tile fractions and grid size set above and copies into the
    // new texture.
    TrnTileAtlasAddBlank(atlas);
}

void TrnTileAtlasAdd(CTrnTileAtlas* atlas, CTrnTileTexture* record) {
    record->atlasU = atlas->nextU;
    record->atlasV = atlas->nextV;
    TrnTileAtlasBlit(atlas, record);
    TrnTileAtlasAdvance(atlas);
    // The blit gave these pixels to its source texture, which is closed by now, so the record must
    // not keep the pointer.
    record->hi = nullptr;
}

void TrnTileAtlasBlit(CTrnTileAtlas* atlas, CTrnTileTexture* record) {
    HandleRec* texture = GrTextureCreate(record->hi, GR_FORMAT_DXT3, {HTILE_TEXEL_CX, HTILE_TEXEL_CY}, 9,
                                         GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_BLIT_SOURCE);
    // The integer slot gives the texel position, while nextU and nextV hold the same slot as
    // fractions; the two must move in step.
    const uint32_t pos[2] = {HTILE_TEXEL_CX * atlas->m_advTilePos.x, HTILE_TEXEL_CY * atlas->m_advTilePos.y};
    GrTextureBltWhole(atlas->atlasTexture, pos, texture, 0);
    HandleClose(texture);
}

// Steps along a row, then to the start of the next: in a 4 by 2 grid, (3, 0) is followed by (0, 1)
// with nextU 0 and nextV 0.5. Filling the last slot leaves y equal to the grid height, and a
// further advance trips the assert.
void TrnTileAtlasAdvance(CTrnTileAtlas* atlas) {
    ASSERTMSG(atlas->m_advTilePos.x < atlas->m_tileDims.x, "m_advTilePos.x < m_tileDims.x");
    ASSERTMSG(atlas->m_advTilePos.y < atlas->m_tileDims.y, "m_advTilePos.y < m_tileDims.y");
    ++atlas->m_advTilePos.x;
    atlas->nextU += atlas->tileU;
    if (atlas->m_advTilePos.x == atlas->m_tileDims.x) {
        atlas->m_advTilePos.x = 0;
        atlas->nextU = 0.0f;
        ++atlas->m_advTilePos.y;
        atlas->nextV += atlas->tileV;
    }
}

void TrnTileAtlasAddBlank(CTrnTileAtlas* atlas) {
    void** bits = GrImageAlloc(GR_FORMAT_DXT3, {HTILE_TEXEL_CX, HTILE_TEXEL_CY}, 0, nullptr);
    // One side length serves both axes, so this relies on the tile image being square.
    FillBlank(bits, HTILE_TEXEL_CX);
    HandleRec* texture =
        GrTextureCreate(bits, GR_FORMAT_DXT3, {HTILE_TEXEL_CX, HTILE_TEXEL_CY}, 9, GR_TEXTURE_BLIT_SOURCE);
    const uint32_t pos[2] = {HTILE_TEXEL_CX * atlas->m_advTilePos.x, HTILE_TEXEL_CY * atlas->m_advTilePos.y};
    const uint32_t rect[4] = {0, 0, HTILE_TEXEL_CX, HTILE_TEXEL_CY};
    GrTextureBlt(atlas->atlasTexture, pos, texture, rect, 0, 0);
    // The texture was created without taking ownership of the pixels, so they are freed here,
    // after the texture that was built on them is closed.
    HandleClose(texture);
    GrImageFree(bits);
    atlas->blankU = atlas->nextU;
    atlas->blankV = atlas->nextV;
    // The centre of the blank tile, which TrnTileAtlasWriteUvs uses for absent layers. It must be
    // taken before the advance below moves nextU and nextV.
    atlas->blankPoint = {atlas->nextU + 0.5f * atlas->tileU, atlas->nextV + 0.5f * atlas->tileV};
    TrnTileAtlasAdvance(atlas);
}

void TrnTexReseed(CTrnTex* tex, Coord2u chunk) {
    // The shift binds before the xor: chunk (2, 5) seeds with 0x20005.
    RandGenSeed(&tex->random, chunk.x << 16 ^ chunk.y);
}

void TrnTexGroupCorners(CTrnTex* tex, const CTerrain* terrain, const uint8_t cornerTiles[4], uint8_t cornerOrder,
                        uint32_t fixedVariant, TrnCornerGroups* groups) {
    const TArray<uint8_t>& priorities = terrain->mapMgr.tilePriorities;
    ASSERTMSG(priorities.Count(), "tileType");
    uint32_t corner[4], tile[4], priority[4];
    for (uint32_t j = 0; j < 4; ++j) {
        // Order byte 0xE4 reads as corners 0, 1, 2, 3 from lowest to highest priority.
        corner[j] = (cornerOrder >> (2 * j)) & 3;
        tile[j] = cornerTiles[corner[j]];
        ASSERTMSG(tile[j] < priorities.Count(), "tile < tileCount");
        priority[j] = priorities[tile[j]];
    }
    // Drawn even when a fixed variant is given; otherwise fixing one tile would change the
    // variants of the tiles after it.
    uint32_t drawn = RandGenNext(&tex->random);
    groups->variant = fixedVariant ? fixedVariant : drawn & 3;
    groups->baseTile = tile[0];
    groups->count = 0;
    // Corners sharing the lowest priority need no mask, as the base layer lies under the whole
    // tile.
    uint32_t j = 1;
    while (j < 4 && priority[j] == priority[0])
        ++j;
    // Relies on the order byte putting equal priorities side by side. With corners in order 0, 1,
    // 2, 3 and priorities 0, 1, 1, 2, the groups are mask 6 (corners 1 and 2) and mask 8 (corner
    // 3). The lowest corner is left out, so there are at most three groups.
    while (j < 4) {
        uint32_t first = j, mask = 0;
        for (; j < 4 && priority[j] == priority[first]; ++j)
            mask |= 1u << corner[j];
        groups->tile[groups->count] = tile[first];
        groups->mask[groups->count] = mask;
        ++groups->count;
    }
}

void TrnTexBlendHiCell(CTrnTex* tex, const CTerrain* terrain, const uint8_t cornerTiles[4], uint8_t cornerOrder,
                       uint32_t fixedVariant, CTrnHiVertex* vertices) {
    TrnCornerGroups groups;
    TrnTexGroupCorners(tex, terrain, cornerTiles, cornerOrder, fixedVariant, &groups);
    // Tile types without a tile texture (map data naming fewer textures than types) draw no
    // layer; tile data needing more than three layers keeps the lower ones.
    uint32_t count = tex->atlas.tiles.Count();
    uint32_t layers[3] = {groups.baseTile < count ? groups.baseTile | groups.variant << 16 : TRN_LAYER_NONE,
                          TRN_LAYER_NONE, TRN_LAYER_NONE};
    uint32_t used = 1;
    // A mask may need two variants, and each takes its own layer. A tile type without a texture
    // still uses up its place, so later groups do not move down into it.
    for (uint32_t g = 0; g < groups.count; ++g) {
        const TrnMaskVariants& variants = TRN_MASK_VARIANTS[groups.mask[g]];
        for (int32_t variant : {variants.first, variants.second})
            if (variant != TRN_VARIANT_NONE && used < 3)
                layers[used++] = groups.tile[g] < count ? groups.tile[g] | uint32_t(variant) << 16 : TRN_LAYER_NONE;
    }
    TrnTileAtlasWriteUvs(&tex->atlas, layers, vertices);
}

void TrnTileAtlasWriteUvs(const CTrnTileAtlas* atlas, const uint32_t layers[3], CTrnHiVertex* vertices) {
    for (uint32_t l = 0; l < 3; ++l) {
        float c[4][2];
        if (layers[l] == TRN_LAYER_NONE) {
            // An absent layer samples a one-texel square at the blank tile's centre, which adds
            // nothing to the picture.
            float bu = atlas->blankPoint.x, bv = atlas->blankPoint.y;
            const float blank[4][2] = {
                {bu, bv}, {bu + atlas->texelU, bv}, {bu, bv + atlas->texelV}, {bu + atlas->texelU, bv + atlas->texelV}};
            for (uint32_t k = 0; k < 4; ++k)
                vertices[k].layerUv[l][0] = blank[k][0], vertices[k].layerUv[l][1] = blank[k][1];
            continue;
        }
        uint32_t tile = layers[l] & 0xFFFF, variant = layers[l] >> 16;
        ASSERTMSG(tile < atlas->tiles.Count(), "index < m_count");
        const Coord2f& offset = atlas->variantOffset[variant & 3];
        float u = offset.x + atlas->tiles[tile]->atlasU, v = offset.y + atlas->tiles[tile]->atlasV;
        // Corner k has bit 0 for right and bit 1 for lower, the same numbering as the variants'
        // quadrants.
        c[0][0] = u, c[0][1] = v;
        c[1][0] = u + atlas->extentU, c[1][1] = v;
        c[2][0] = u, c[2][1] = v + atlas->extentV;
        c[3][0] = u + atlas->extentU, c[3][1] = v + atlas->extentV;
        bool turned = variant & TRN_VARIANT_TURNED;
        for (uint32_t k = 0; k < 4; ++k) {
            // Reversing the index is a half turn: corner 0 swaps with 3, and 1 with 2.
            uint32_t from = turned ? 3 - k : k;
            vertices[k].layerUv[l][0] = c[from][0];
            vertices[k].layerUv[l][1] = c[from][1];
        }
    }
}
