/*
 * Copies part textures into a model's blit textures, draws tabards and loads tinted interface
 * pictures, with the texture operations going through the table s_ops points to. The blit
 * functions fetch the model's target texture, look up the component's full-resolution rectangles,
 * scale them and copy region by region. Tabards and item pictures are stacked in layers: a mask
 * goes into a layer's alpha, then the tinted colour is blended over what is below. Tints land on
 * clones, temporaries or the destination, so source textures keep their pixels. References taken
 * on the way are closed before returning, and a returned texture is the caller's to close.
 */
#include "Char/Composite/CpsTex.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"
#include "Char/Composite/CpsApi.h"
#include "Char/Composite/CpsCache.h"
#include "Const/ConstApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexFile.h"
#include "Engine/Gr/GrTexMod.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Model/ModelBloat.h"
#include "Engine/Model/ModelIface.h"

#include <algorithm>
#include <cstring>

namespace {

// Divisor for sizes and positions, indexed by resolution: an edge at texel 128 stays at 128 for
// resolution 0 and lands at 64 for resolution 1.
constexpr uint32_t s_scaleR[CPS_TEX_RESOLUTIONS] = {1, 2};
constexpr uint32_t UI_TEXTURE_FLAGS = 0x70;
constexpr uint32_t UI_MASK_FLAGS = 2;
constexpr uint32_t UI_PICTURE_SIDE = 64;
constexpr uint8_t UI_STREAM_TEXTURE = 1;
constexpr uint8_t UI_STREAM_MASK = 12;
// Counts row 0 as well, so valid effect numbers are 0 to 13; CpsTexDrawTabard compares against
// this before it indexes s_effect.
constexpr uint32_t TABARD_EFFECTS = 14;

// Tabard effect presets 1..13 (GrTextureAdjust parameters); 0 draws no effect.
constexpr float s_effect[TABARD_EFFECTS][5] = {
    {0, 1, 0, 1, 1},
    {0.15f, 0.6f, 0, 0, 1.0f},
    {0.15f, 1.0f, 0.8f, 0.65f, 1.0f},
    {0.15f, 1.0f, 0.6f, 0.9f, 0.4f},
    {0.15f, 0.9f, 0, 0.9f, 0.35f},
    {0.15f, 1.0f, 3.8f, 0.8f, 0.5f},
    {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5.0f, 1.0f, 0.2f},
    {0.15f, 1.0f, 0.5f, 0.8f, 0.7f},
    {0.15f, 0, 0, 0, 0},
    {0.3f, 0.8f, 0, 0, 1.0f},
    {0.15f, 1.0f, 5.8f, 0.7f, 0.6f},
    {0.3f, 1.0f, 0, 0, 1.0f},
    {0.9f, 1.0f, 2.8f, 0.9f, 1.0f},
};

// The model hands out two references, current and default. The default one is closed here and the
// current one passes to the caller, who must close it. Both start null, so a lookup that sets
// neither yields null.
HGrTexture DefaultGetBlitTexture(HModel model, uint32_t blitId) {
    HGrTexture current = nullptr;
    HGrTexture defaultTexture = nullptr;
    ModelGetBlitTextures(model, blitId, &current, &defaultTexture);
    HandleCloseSafe(defaultTexture);
    return current;
}

// Filled by position, so the entries must follow the member order of CpsTexOps.
constexpr CpsTexOps s_rendererOps = {
    GrTextureCreateEmpty, GrTextureCreate, GrTextureCreateFromFile, GrTextureCreateSolid,
    GrTextureClone,       GrTextureBlt,    GrTextureBltWhole,       GrTextureAdjust,
    GrTextureUnpack,      GrTextureRemoveLevel, DefaultGetBlitTexture,
};
// Not null at any time, since CpsTexSetOps turns null into the renderer's table; the calls below
// therefore don't test it. Only the pointer is kept, so an installed table must outlive its use.
const CpsTexOps* s_ops = &s_rendererOps;

// Runs before the resolution indexes s_scaleR and before the other values reach the rectangle
// lookup.
void CheckBlitArgs(uint32_t blitId, uint32_t component, uint32_t profession, uint32_t resolution) {
    ASSERTMSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitId < MODEL_NUM_TEX_BLITIDS");
    ASSERTMSG(component < COMPOSITE_COMPONENTS, "component < COMPOSITE_COMPONENTS");
    ASSERTMSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    ASSERTMSG(resolution < CPS_TEX_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
}

// The bounding box of a component's rectangles, in full-resolution texels.
struct Bounds {
    uint32_t left, top, right, bottom;
};
// Left and top start at the blit's full size and right and bottom at 0, so the first rectangle
// replaces all four. Rectangles {0, 0, 64, 32} and {64, 32, 128, 96} give {0, 0, 128, 96}. With no
// rectangles the box stays inverted, left at the width and right at 0, and must not be used as a
// size.
Bounds ComponentBounds(uint32_t blitId, const ConstBlitRect* rects, uint32_t count) {
    Bounds bounds{};
    ConstCompositeGetBlitDims(blitId, &bounds.left, &bounds.top);
    for (uint32_t i = 0; i < count; ++i) {
        bounds.left = std::min(bounds.left, rects[i].left);
        bounds.top = std::min(bounds.top, rects[i].top);
        bounds.right = std::max(bounds.right, rects[i].right);
        bounds.bottom = std::max(bounds.bottom, rects[i].bottom);
    }
    return bounds;
}

// Copies source to every rectangle, the source holding the bounding box from its origin.
void BlitRects(HGrTexture target, HGrTexture source, const ConstBlitRect* rects, uint32_t count, uint32_t scale,
               uint32_t originX, uint32_t originY, uint32_t bltFlags) {
    for (uint32_t i = 0; i < count; ++i) {
        // Rectangles are in full-resolution texels, but originX and originY are already divided by
        // scale. With scale 2, rectangle {128, 64, 256, 128} and origin (64, 32), the target
        // position is (64, 32) and the source rectangle {0, 0, 64, 32}. The origin is the scaled
        // minimum of the same rectangles, so the unsigned subtractions can't go below 0.
        const ConstBlitRect& r = rects[i];
        const uint32_t pos[2] = {r.left / scale, r.top / scale};
        const uint32_t sourceRect[4] = {r.left / scale - originX, r.top / scale - originY, r.right / scale - originX,
                                        r.bottom / scale - originY};
        s_ops->blt(target, pos, source, sourceRect, 0, bltFlags);
    }
}

// Values 0 and 1 give 1, 5 gives 8, and an exact power such as 64 stays 64.
uint32_t RoundUpPow2(uint32_t value) {
    uint32_t pow2 = 1;
    while (pow2 < value)
        pow2 <<= 1;
    return pow2;
}

void Adjust(HGrTexture texture, const float p[5]) {
    s_ops->adjust(texture, p[0], p[1], p[2], p[3], p[4]);
}

// A guild colour from guild data; an unknown value leaves the colours as they are.
void GuildTint(uint32_t packed, float out[5]) {
    if (!ConstColorTryGetGuildColor(packed, out)) {
        LogMsg(LOG_TYPE_ERROR, u"Tabard colour %u is unknown", packed);
        // Row 0 of the effect table doubles as the neutral tint, so out is filled on this path too
        // and callers need no check.
        std::copy(s_effect[0], s_effect[0] + 5, out);
    }
}

// Copies a clone of source into the target's alpha, tints it, widens its alpha and blends
// its colour over the target (effects and emblems).
void BlendTinted(HGrTexture target, const uint32_t pos[2], HGrTexture source, const float tint[5]) {
    // The source comes from CpsCacheGetTexture, so the tint and the unpack are done on a clone.
    HGrTexture clone = s_ops->clone(source);
    // The alpha is copied before the tint and the unpack change the clone. The later colour blend
    // preserves the target's alpha, so what is written here survives it.
    s_ops->bltWhole(target, pos, clone, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB);
    Adjust(clone, tint);
    s_ops->unpack(clone, 1);
    s_ops->bltWhole(target, pos, clone, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
    HandleClose(clone);
}

// The picture of chunk 4003 of a model file's container: a header {1, any, 1, 16} and an
// image file. A header or image we cannot use gives the 4 x 4 stand-in.
HGrTexture ReadChunkPicture(uint32_t bytes, const void* data, uint32_t textureFlags) {
    HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, bytes, data);
    if (!riff)
        return nullptr;
    HGrTexture texture = nullptr;
    uint32_t chunkBytes = 0;
    const uint8_t* chunk = static_cast<const uint8_t*>(RiffChunkLock(riff, CPS_UI_CHUNK_PICTURE, &chunkBytes));
    if (chunk) {
        // A chunk shorter than 16 bytes leaves the header zeroed, which fails the test for 1
        // below.
        uint32_t header[4] = {};
        if (chunkBytes >= sizeof(header))
            std::memcpy(header, chunk, sizeof(header));
        // Only the image right after the header is known; other offsets are refused.
        if (header[0] == 1 && header[2] == 1 && header[3] == sizeof(header) && header[3] <= chunkBytes) {
            void** bits = nullptr;
            uint32_t format = 0;
            uint32_t levels = 0;
            Coord2u dims{};
            // The header test has already ensured that the subtraction can't wrap: a 1040-byte
            // chunk leaves 1024 image bytes. Ownership of the decoded bits goes to the new texture
            // through the transfer flag, so they aren't freed here.
            if (GrImageReadMemory(chunkBytes - header[3], chunk + header[3], &bits, nullptr, &format, &dims,
                                  &levels))
                texture = s_ops->create(bits, format, dims, levels, textureFlags | GR_TEXTURE_TRANSFER_OWNERSHIP);
        }
        RiffChunkUnlock(riff, CPS_UI_CHUNK_PICTURE);
    }
    HandleClose(riff);
    return texture ? texture : s_ops->createSolid(0xFFFFFFFF);
}

}  // namespace

void CpsTexSetOps(const CpsTexOps* ops) {
    s_ops = ops ? ops : &s_rendererOps;
}

const CpsTexOps& CpsTexGetOps() {
    return *s_ops;
}

// ---- Tints ----

CpsTint::CpsTint(const float params[5]) {
    std::copy(params, params + 5, m_param);
}

CpsTint::CpsTint(const uint8_t colour[5]) {
    ConstColorDecodeEntry(colour, m_param);
}

void CpsTint::Apply(HGrTexture texture) const {
    Adjust(texture, m_param);
}

// ---- Blits ----

HGrTexture CpsTexCreateBlitTexture(uint32_t blitId, uint32_t resolution, uint32_t flags) {
    ASSERTMSG(resolution < CPS_TEX_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    Coord2u dims{};
    ConstCompositeGetBlitDims(blitId, &dims.x, &dims.y);
    dims.x /= s_scaleR[resolution];
    dims.y /= s_scaleR[resolution];
    // Records the resolution in the texture itself, which is how CpsTexGetResolution can read it
    // back later. Blit dimensions of 512 x 256 become 256 x 128 with flag 0x8 added.
    if (resolution == 1)
        flags |= CPS_TEX_FLAG_HALF;
    return s_ops->createEmpty(ConstCompositeGetBlitFormat(blitId), dims, 0, flags);
}

uint32_t CpsTexGetResolution(HGrTexture texture) {
    return IGrTextureFromHandle(texture)->m_data->GetFlags() & CPS_TEX_FLAG_HALF ? 1 : 0;
}

void CpsTexBlit(HModel model, HGrTexture texture, uint32_t profession, uint32_t sex, uint32_t blitId,
                uint32_t component, uint32_t resolution, uint32_t bltFlags) {
    // Unlike Composite::ITextureBlit, a model without this blit texture is passed over silently.
    // The source must already be at the given resolution, with the component's bounding box
    // starting at its top left corner. A component with no rectangles copies nothing, because the
    // loop in BlitRects doesn't run.
    CheckBlitArgs(blitId, component, profession, resolution);
    HGrTexture target = s_ops->getBlitTexture(model, blitId);
    if (!target)
        return;
    uint32_t count = 0;
    const ConstBlitRect* rects = ConstCompositeGetBlitRects(profession, sex, blitId, component, &count);
    const uint32_t scale = s_scaleR[resolution];
    Bounds bounds = ComponentBounds(blitId, rects, count);
    BlitRects(target, texture, rects, count, scale, bounds.left / scale, bounds.top / scale, bltFlags);
    HandleClose(target);
}

Coord2u CpsTexMaskTemporaryDims(uint32_t width, uint32_t height) {
    // A 100 x 40 box gives 128 x 64. A 30 x 100 box rounds to 32 x 128, and the width is then
    // raised to the height, giving 128 x 128.
    width = RoundUpPow2(width);
    height = RoundUpPow2(height);
    return {std::max(width, height), height};
}

void Composite::ITextureBlit(HModel model, HGrTexture texture, uint32_t profession, uint32_t sex, uint32_t blitId,
                             uint32_t component, uint32_t resolution, uint32_t bltFlags, const CpsTint* tint,
                             HGrTexture mask) {
    CheckBlitArgs(blitId, component, profession, resolution);
    HGrTexture target = s_ops->getBlitTexture(model, blitId);
    if (!target) {
        LogMsg(LOG_TYPE_ERROR, u"Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed", blitId);
        return;
    }
    uint32_t count = 0;
    const ConstBlitRect* rects = ConstCompositeGetBlitRects(profession, sex, blitId, component, &count);
    if (!count) {
        // Nothing of this component shows in the blit (the box of no rectangles is empty).
        HandleClose(target);
        return;
    }
    const uint32_t scale = s_scaleR[resolution];
    Bounds full = ComponentBounds(blitId, rects, count);
    // Scaled once here, so the temporary's size and the source origin passed to BlitRects use the
    // same units.
    Bounds bounds = {full.left / scale, full.top / scale, full.right / scale, full.bottom / scale};

    HGrTexture temporary;
    if (mask) {
        ASSERTMSG(bounds.right >= bounds.left && bounds.bottom >= bounds.top, "MathRectIsValid(rect)");
        // The mask becomes the temporary's alpha, so the tint shows only where it is set.
        temporary = s_ops->createEmpty(
            GR_FORMAT_DXT5, CpsTexMaskTemporaryDims(bounds.right - bounds.left, bounds.bottom - bounds.top), 0, 0);
        const uint32_t origin[2] = {0, 0};
        // The colour copy has to come first: it uses no preserve flag, so running it after the
        // mask copy would overwrite the mask in the alpha.
        s_ops->bltWhole(temporary, origin, texture, 0);
        s_ops->bltWhole(temporary, origin, mask, GR_BLT_PRESERVE_DEST_RGB);
    } else {
        // Without a mask the whole texture is tinted, on a clone so that the caller's texture is
        // unchanged.
        temporary = s_ops->clone(texture);
    }
    if (tint)
        tint->Apply(temporary);
    if (mask) {
        // The untinted part goes down first and the tinted copy is blended over it by the mask.
        // Where the mask is clear, the original colours show. The second pass preserves the
        // target's alpha, leaving the one the first pass wrote.
        BlitRects(target, texture, rects, count, scale, bounds.left, bounds.top, bltFlags);
        BlitRects(target, temporary, rects, count, scale, bounds.left, bounds.top,
                  GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
    } else {
        BlitRects(target, temporary, rects, count, scale, bounds.left, bounds.top, bltFlags);
    }
    HandleClose(temporary);
    HandleClose(target);
}

// ---- Tabards ----

void CpsTexDrawTabard(HGrTexture texture, uint32_t resolution, uint32_t teamColorId, const CpsTabard* tabard) {
    // Layers are drawn in the order background, pattern, effect, emblem. A team colour replaces
    // the guild's background and pattern colours but not the emblem's. With a team colour alone,
    // shape 0 is used and drawing stops after the background.
    ASSERTMSG(teamColorId || tabard, "teamColorId || tabard");
    ASSERTMSG(resolution < CPS_TEX_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    const uint32_t cacheFlags = resolution == 1 ? CPS_CACHE_HALF | CPS_CACHE_SUBSTITUTE : 0;
    const uint32_t origin[2] = {0, 0};
    const uint32_t* shapeFiles = ConstGuildGetTabardPatternFiles(tabard ? tabard->shape : 0);

    HGrTexture background = CpsCacheGetTexture(shapeFiles[0], cacheFlags, nullptr);
    s_ops->bltWhole(texture, origin, background, 0);
    float tint[5];
    if (teamColorId)
        ConstColorGetTint(teamColorId, tint);
    else
        GuildTint(tabard->backgroundColor, tint);
    // Tints the entire target, so it must run while the background is the only layer in it.
    Adjust(texture, tint);
    if (!tabard) {
        HandleClose(background);
        return;
    }

    if (uint32_t patternFile = ConstGuildGetTabardFile(tabard->pattern)) {
        HGrTexture pattern = CpsCacheGetTexture(patternFile, cacheFlags, nullptr);
        // The pattern layer takes its colours from the untinted background and its alpha from the
        // pattern file. The tint thus colours the background's own shading, limited to the
        // pattern's shape.
        HGrTexture clone = s_ops->clone(background);
        s_ops->bltWhole(clone, origin, pattern, GR_BLT_PRESERVE_DEST_RGB);
        if (teamColorId) {
            ConstColorGetTint(teamColorId, tint);
            // Background and pattern share the team tint. Lowering the first parameter by 0.25,
            // for example from 0.15 to -0.1, gives the pattern different parameters from the
            // background.
            tint[0] -= 0.25f;
        } else {
            GuildTint(tabard->patternColor, tint);
        }
        Adjust(clone, tint);
        s_ops->bltWhole(texture, origin, clone, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
        HandleClose(clone);
        HandleClose(pattern);
    }
    HandleClose(background);

    if (tabard->effect >= TABARD_EFFECTS) {
        // Guild data we do not know: the tabard is shown without its effect.
        LogMsg(LOG_TYPE_ERROR, u"Tabard effect %u is unknown; drawn without it", tabard->effect);
    } else if (tabard->effect) {
        // The two tests above leave effects 1 to 13 here, so the row index is in range.
        HGrTexture effect = CpsCacheGetTexture(shapeFiles[1], cacheFlags, nullptr);
        BlendTinted(texture, origin, effect, s_effect[tabard->effect]);
        HandleClose(effect);
    }

    if (uint32_t emblemFile = ConstGuildGetEmblemFileId(tabard->emblem)) {
        uint32_t width = 0;
        uint32_t height = 0;
        ConstCompositeGetBlitDims(CPS_TEX_BLITID_TABARD, &width, &height);
        // The division truncates before the multiplication: a width of 256 gives 42 * 4 - 64 =
        // 104, halved to 52 at resolution 1. The arithmetic is unsigned, so the width must be at
        // least 96, which gives 0.
        const uint32_t pos[2] = {((width & 0x7FFFFFFF) / 6 * 4 - 64) / s_scaleR[resolution], 0};
        HGrTexture emblem = CpsCacheGetTexture(emblemFile, cacheFlags, nullptr);
        GuildTint(tabard->emblemColor, tint);
        BlendTinted(texture, pos, emblem, tint);
        HandleClose(emblem);
    }
}

// ---- Interface pictures ----

void CpsLoadUiTextureFiles(const char16_t* path, HGrTexture* texture, uint32_t textureFlags, HGrTexture* mask,
                           uint32_t maskFlags) {
    // Both outputs are cleared first, so each early return leaves null instead of a stale handle.
    if (texture)
        *texture = nullptr;
    if (mask)
        *mask = nullptr;
    if (uint32_t fileId = ExtractArchiveFileId(path, nullptr)) {
        // Unpacking is tried only when the texture stream is absent. Each stream is then looked up
        // on its own, so a picture can come back without a mask.
        if (!FileIdExists(nullptr, fileId, UI_STREAM_TEXTURE) && !IMdlDecompUnpackUiImpostor(fileId))
            return;
        char16_t streamPath[FILE_ID_PATH_STREAM_CHARS];
        FileMakeIdPathStream(fileId, UI_STREAM_TEXTURE, streamPath);
        if (texture && FileIdPathExists(nullptr, streamPath))
            *texture = s_ops->createFromFile(streamPath, textureFlags);
        FileMakeIdPathStream(fileId, UI_STREAM_MASK, streamPath);
        if (mask && FileIdPathExists(nullptr, streamPath))
            *mask = s_ops->createFromFile(streamPath, maskFlags);
        return;
    }
    // A plain file supplies a picture but no mask, so without a texture output there is nothing to
    // load.
    if (!texture)
        return;
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return;
    uint32_t bytes = 0;
    if (const void* data = FileLock(file, &bytes)) {
        uint32_t type = RiffGetType(bytes, data);
        // Other container types leave the output null. The file is unlocked after the call because
        // the picture is read straight from the locked bytes.
        if (type == 2 || type == 5)
            *texture = ReadChunkPicture(bytes, data, textureFlags);
        FileUnlock(file, data);
    }
    HandleClose(file);
}

HGrTexture LoadUiTexture(uint32_t id, uint32_t itemFlags, uint32_t colour, uint32_t colourIndex) {
    // For a composite item the id is first turned into its geometry file, since the picture is
    // stored with the model file.
    uint32_t fileId = id;
    if (itemFlags & ITEM_FLAG_COMPOSITE) {
        fileId = CpsGetItemGeometry(id);
        if (!fileId) {
            LogMsg(LOG_TYPE_ERROR, u"LoadUiTexture(): Composite %u does not have geometry.", id);
            return s_ops->createSolid(0xFFFFFFFF);
        }
    }
    char16_t path[FILE_ID_PATH_CHARS];
    FileMakeIdPath(fileId, path);
    HGrTexture texture = nullptr;
    HGrTexture mask = nullptr;
    CpsLoadUiTextureFiles(path, &texture, UI_TEXTURE_FLAGS, &mask, UI_MASK_FLAGS);
    ASSERTMSG(texture || !mask, "texture || !maskTexture");
    if (!texture) {
        LogMsg(LOG_TYPE_ERROR, u"LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", fileId);
        // The assertion above holds mask to null here, so replacing it drops no reference. The
        // default picture brings its own mask and can be tinted like any other.
        FileMakeIdPath(CPS_UI_DEFAULT_TEXTURE, path);
        texture = s_ops->createFromFile(path, UI_TEXTURE_FLAGS);
        FileMakeIdPath(CPS_UI_DEFAULT_MASK, path);
        mask = s_ops->createFromFile(path, UI_TEXTURE_FLAGS);
    }
    if (!mask)
        return texture;
    // An identity colour would change nothing, so the stored picture is returned at its own size
    // and the mask is released.
    if (ConstItemColorIsIdentity(colour, itemFlags)) {
        HandleClose(mask);
        return texture;
    }
    float tint[5];
    // Item colours come from the server: one we cannot decode shows the picture untinted.
    if (!ConstItemColorTryDecode(colour, itemFlags, colourIndex, tint)) {
        HandleClose(mask);
        return texture;
    }
    const uint32_t origin[2] = {0, 0};
    HGrTexture tinted = s_ops->clone(texture);
    // The tint is applied before the mask is copied in, so the alpha used for blending is the mask
    // exactly as stored.
    Adjust(tinted, tint);
    s_ops->bltWhole(tinted, origin, mask, GR_BLT_PRESERVE_DEST_RGB);
    // The tinted result is built in a fresh 64 x 64 texture: the original first, then the tinted
    // clone blended over it by the mask. The three inputs are closed afterwards and the caller
    // gets the new texture.
    HGrTexture picture = s_ops->createEmpty(GR_FORMAT_DXT3, {UI_PICTURE_SIDE, UI_PICTURE_SIDE}, 0, UI_TEXTURE_FLAGS);
    s_ops->bltWhole(picture, origin, texture, 0);
    s_ops->bltWhole(picture, origin, tinted, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
    HandleClose(tinted);
    HandleClose(mask);
    HandleClose(texture);
    return picture;
}
