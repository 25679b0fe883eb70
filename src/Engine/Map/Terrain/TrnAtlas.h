// The tile atlas and the high-quality blend. Every tile texture's full image is
// copied into one DXT3 atlas texture of 6 levels (slot 0: a transparent grey
// blank tile; tile i: slot i + 1; slots fill rows of tilesX), and each tile of
// a high-detail chunk draws up to three atlas layers over one another, each a
// tile's variant sampled 8.5 texels inside its quadrant so the atlas's small
// levels never mix neighbours. A layer entry holds the tile in bits 0..15 and
// the variant (0..3, plus TRN_VARIANT_TURNED) in bits 16..31. The atlas owns
// the tile records, in a table keyed by the case-insensitive hash of their
// names.
#pragma once

#include <cstdint>

#include "Engine/Map/Terrain/TrnTerrain.h"

inline constexpr uint32_t TRN_LAYER_NONE = 0xFFFF0000;
inline constexpr uint32_t TRN_ATLAS_LEVELS = 6;
inline constexpr uint32_t TRN_ATLAS_TEXTURE_FLAGS = 0x350;

void TrnTileAtlasInit(CTrnTileAtlas* atlas);
// Frees every record and the table, the tile array and the atlas texture.
void TrnTileAtlasDestroy(CTrnTileAtlas* atlas);
// The record of a name (ignoring case), or null.
CTrnTileTexture* TrnTileAtlasFind(const CTrnTileAtlas* atlas, const char16_t* name);
// A new atlas texture sized for count tiles plus the blank one, with the blank
// tile in slot 0.
void TrnTileAtlasReset(CTrnTileAtlas* atlas, uint32_t count);
// Copies the record's full image into the next slot; the atlas texture then
// owns its pixels.
void TrnTileAtlasAdd(CTrnTileAtlas* atlas, CTrnTileTexture* record);
void TrnTileAtlasBlit(CTrnTileAtlas* atlas, CTrnTileTexture* record);
// Moves to the next free slot.
void TrnTileAtlasAdvance(CTrnTileAtlas* atlas);
void TrnTileAtlasAddBlank(CTrnTileAtlas* atlas);
// Seeds the texture object's generator for a chunk: (x << 16) xor y.
void TrnTexReseed(CTrnTex* tex, Coord2u chunk);
// Layers of one tile from its corner tiles (corners 0..3), corner-order byte
// and fixed variant (0: drawn from the generator, which advances once per tile
// either way); writes their coordinates into the tile's four vertices.
void TrnTexBlendHiCell(CTrnTex* tex, const CTerrain* terrain, const uint8_t cornerTiles[4], uint8_t cornerOrder,
                       uint32_t fixedVariant, CTrnHiVertex* vertices);

// A tile's corners as the blends of both qualities layer them: the base variant
// of the lowest-priority tile, then each further run of equal priority (in
// rising priority) as the set of its corners with the tile of its first corner.
struct TrnCornerGroups {
    uint32_t variant = 0;
    uint32_t baseTile = 0;
    uint32_t count = 0;
    uint32_t tile[3] = {};
    uint32_t mask[3] = {};
};
// Groups a tile's corners (corner-order byte: bits 2j..2j+1 the corner of
// rising priority j) and draws the one generator value every tile takes.
void TrnTexGroupCorners(CTrnTex* tex, const CTerrain* terrain, const uint8_t cornerTiles[4], uint8_t cornerOrder,
                        uint32_t fixedVariant, TrnCornerGroups* groups);
// Writes coordinate pair L of the four vertices for layer L = 0..2.
void TrnTileAtlasWriteUvs(const CTrnTileAtlas* atlas, const uint32_t layers[3], CTrnHiVertex* vertices);
