// Composite textures: the blit textures of a composite character model, into which the
// textures of its parts are copied region by region, each part tinted by its own colour;
// the team and guild tabard drawn into blit 2; and the small pictures the interface shows
// for items and models. Every change to a blit texture is queued on the renderer (blit,
// adjust, unpack); pixels are touched here only to build an upscaled substitute (CpsCache).
// The renderer's texture operations arrive through one table, so tests can watch them.
// Interactive thread only.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrTex.h"
#include "Item/Cli/ItCliCode.h"

#include <cstdint>

using HModel = HandleRec*;

inline constexpr uint32_t MODEL_TEX_BLITID_SKIN = 0;
inline constexpr uint32_t CPS_TEX_BLITID_TABARD = 2;
// Resolutions: 0 full, 1 half (every size and position divided by 2).
inline constexpr uint32_t CPS_TEX_RESOLUTIONS = 2;
// Added to the texture flags of half-resolution blit textures.
inline constexpr uint32_t CPS_TEX_FLAG_HALF = 0x8;
inline constexpr uint32_t CPS_UI_DEFAULT_TEXTURE = 54560;
inline constexpr uint32_t CPS_UI_DEFAULT_MASK = 54561;
inline constexpr uint32_t CPS_UI_CHUNK_PICTURE = 4003;

// The renderer's operations the composite textures use (default: the renderer's own).
struct CpsTexOps {
    HGrTexture (*createEmpty)(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t flags);
    HGrTexture (*create)(const void* bits, uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t flags);
    HGrTexture (*createFromFile)(const char16_t* path, uint32_t flags);
    HGrTexture (*createSolid)(uint32_t colour);
    HGrTexture (*clone)(HGrTexture texture);
    void (*blt)(HGrTexture dest, const uint32_t destPos[2], HGrTexture source, const uint32_t sourceRect[4],
                uint32_t levelOffset, uint32_t mode);
    void (*bltWhole)(HGrTexture dest, const uint32_t destPos[2], HGrTexture source, uint32_t mode);
    void (*adjust)(HGrTexture texture, float p0, float p1, float p2, float p3, float p4);
    void (*unpack)(HGrTexture texture, uint32_t key);
    void (*removeLevel)(HGrTexture texture, bool release);
    // A new reference to the model's current texture of a blit id, or null.
    HGrTexture (*getBlitTexture)(HModel model, uint32_t blitId);
};
// Installs a table (null: the renderer's).
void CpsTexSetOps(const CpsTexOps* ops);
const CpsTexOps& CpsTexGetOps();

// A colour change applied to a texture: the five parameters of GrTextureAdjust.
class CpsTint {
public:
    explicit CpsTint(const float params[5]);
    // From a 5-byte skin or hair colour entry.
    explicit CpsTint(const uint8_t colour[5]);
    virtual ~CpsTint() = default;
    virtual void Apply(HGrTexture texture) const;
    float m_param[5];
};

// Tabard of a guild (seven words from the guild's data).
struct CpsTabard {
    uint32_t backgroundColor, patternColor, emblemColor;  // packed guild colours
    uint32_t shape, pattern, emblem, effect;
};
// The tabard of a guild emblem record (its seven words in the order above).
inline CpsTabard CpsTabardFromEmblem(const uint32_t* emblem) {
    return {emblem[0], emblem[1], emblem[2], emblem[3], emblem[4], emblem[5], emblem[6]};
}
// The resolution a blit texture was made at: 1 when it carries the half-resolution flag.
uint32_t CpsTexGetResolution(HGrTexture texture);

// An empty modifiable texture of a blit id's format and size at a resolution.
HGrTexture CpsTexCreateBlitTexture(uint32_t blitId, uint32_t resolution, uint32_t flags);
// Copies a component texture into the model's blit texture, rectangle by rectangle.
void CpsTexBlit(HModel model, HGrTexture texture, uint32_t profession, uint32_t sex, uint32_t blitId,
                uint32_t component, uint32_t resolution, uint32_t bltFlags);
// The temporary a masked tint is built in for a box of width x height texels: each side
// rounded up to a power of two, the width at least the height.
Coord2u CpsTexMaskTemporaryDims(uint32_t width, uint32_t height);
namespace Composite {
// CpsTexBlit tinted, through a mask (or null) that limits the tint to the mask's alpha.
void ITextureBlit(HModel model, HGrTexture texture, uint32_t profession, uint32_t sex, uint32_t blitId,
                  uint32_t component, uint32_t resolution, uint32_t bltFlags, const CpsTint* tint, HGrTexture mask);
}  // namespace Composite
// Draws a team colour (0 none) and/or a guild tabard (null none) into a blit-2 texture.
void CpsTexDrawTabard(HGrTexture texture, uint32_t resolution, uint32_t teamColorId, const CpsTabard* tabard);

// The interface picture of a model file id, or with ITEM_FLAG_COMPOSITE of a composite item,
// tinted by the item colour where the picture has a mask.
HGrTexture LoadUiTexture(uint32_t id, uint32_t itemFlags, uint32_t colour, uint32_t colourIndex);
// The interface picture and mask stored with a model file (a coded archive path or a file's
// path); either output may stay null.
void CpsLoadUiTextureFiles(const char16_t* path, HGrTexture* texture, uint32_t textureFlags, HGrTexture* mask,
                           uint32_t maskFlags);
