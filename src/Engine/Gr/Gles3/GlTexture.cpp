// Textures and render targets: each texture DDI id used by a device gets a GL texture in
// a format the back end supports (the renderer core converts every level into it), a
// kept copy for rectangle updates, framebuffer binding as a render target with shared
// depth textures, and the read-back of the bound target.
#include "Base/Os/Assert.h"
#include "Base/Os/Exe/ExeHeapCliRelease.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Gles3/GlInt.h"
#include "Engine/Gr/Img/ImgFlip.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <vector>

using IGles3::GlDepthTexture;
using IGles3::GlTexture;

namespace {

// Bits of GlFormat::flags. The table spells the render target bit as a plain 4 in its uncompressed
// rows, so changing FORMAT_RENDER_TARGET means changing those rows too.
constexpr uint32_t FORMAT_COMPRESSED = 2;
constexpr uint32_t FORMAT_RENDER_TARGET = 4;
constexpr uint32_t DDI_TEXTURE_VOLUME = 1;
// Unlike the two format bits above, this one and TEXTURE_FLAG_RESIDENT are tested against
// GlTexture::flags, which IGrTextureQuery fills in.
constexpr uint32_t TEXTURE_FLAG_DETAIL_SKIP = 8;
constexpr uint32_t TEXTURE_FLAG_RESIDENT = 0x200;

// How one DDI format maps to GL. The bits field counts per pixel even for block formats, so a 4 x
// 4 block takes bits * 16 / 8 bytes: 8 for DXT1, 16 for DXT5.
struct GlFormat {
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    uint32_t bits;
    uint32_t flags;
};

// Marks a missing GL equivalent. An internalFormat of NO alone makes a format unsupported,
// whatever the other columns hold.
constexpr GLenum NO = GL_INVALID_ENUM;
// Indexed directly by DDI format number, so the row order must follow that numbering. The extra
// last row keeps GR_FORMATS, the "none chosen" value, a valid index. Only R32F, INTZ, ABGR8888,
// BGR888 and UV88 have an internal format. A texture whose first candidate is another format needs
// one of these among its later candidates, or it ends up with the placeholder.
constexpr GlFormat kFormats[GR_FORMATS + 1] = {
    {NO, GL_RGBA, GL_UNSIGNED_BYTE, 32, 4},                              // ARGB8888
    {NO, GL_RGBA, GL_UNSIGNED_BYTE, 32, 4},                              // XRGB8888
    {NO, NO, NO, 16, 4},                                                 // ARGB4444
    {NO, NO, NO, 16, 4},                                                 // ARGB1555
    {NO, GL_RGB, GL_UNSIGNED_BYTE, 24, 4},                               // RGB888
    {NO, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, 4},                        // RGB565
    {NO, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, 4},                     // RGB555
    {GL_R32F, GL_RED, GL_FLOAT, 32, 0},                                  // R32F
    {NO, NO, NO, 16, 0},                                                 // AL88
    {NO, NO, NO, 8, 0},                                                  // AL44
    {NO, NO, NO, 8, 0},                                                  // AL8
    {NO, NO, NO, 8, 0},                                                  // L8
    {NO, NO, NO, 8, 0},                                                  // A8
    {NO, NO, NO, 8, 0},                                                  // P8
    {NO, NO, NO, 16, 0},                                                 // VU88
    {NO, GL_RGB, NO, 4, FORMAT_COMPRESSED},                              // DXT1
    {NO, GL_RGBA, NO, 8, FORMAT_COMPRESSED},                             // DXT2
    {NO, GL_RGBA, NO, 8, FORMAT_COMPRESSED},                             // DXT3
    {NO, GL_RGBA, NO, 8, FORMAT_COMPRESSED},                             // DXT4
    {NO, GL_RGBA, NO, 8, FORMAT_COMPRESSED},                             // DXT5
    {NO, NO, NO, 8, FORMAT_COMPRESSED},                                  // DXTA
    {NO, GL_RGBA, NO, 8, FORMAT_COMPRESSED},                             // DXTL
    {NO, GL_RGBA, NO, 8, FORMAT_COMPRESSED},                             // DXTN
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 32, 4},  // INTZ
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 32, 4},                        // ABGR8888
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 24, 4},                          // BGR888
    {GL_RG8_SNORM, GL_RG, GL_BYTE, 16, 0},                               // UV88
    {NO, NO, NO, 0, 0},                                                  // none
};

// Halves per level and stops at 1, as GL sizes its mip levels: a width of 5 gives 5, 2, 1, and
// then 1 again where the shift reaches 0.
uint32_t LevelDim(uint32_t dim, uint32_t level) {
    return std::max<uint32_t>(1, dim >> level);
}

// Row bytes and rows of one level in a format.
void LevelLayout(const GlFormat& format, uint32_t width, uint32_t height, uint32_t* rowBytes, uint32_t* rows) {
    // Block formats count rows of 4 x 4 blocks, with partial blocks rounded up. A 5 x 5 DXT1 level
    // is 2 blocks wide and 2 high: 2 * 4 * 16 / 8 = 16 bytes per row and 2 rows.
    if (format.flags & FORMAT_COMPRESSED) {
        *rowBytes = std::max<uint32_t>(1, (width + 3) / 4) * format.bits * 16 / 8;
        *rows = std::max<uint32_t>(1, (height + 3) / 4);
    } else {
        *rowBytes = width * format.bits / 8;
        *rows = height;
    }
}

// Size of the kept copy: all levels packed one after another from level 0, without padding. It
// must add up the levels just as LevelOffset does, or the last levels would run past the
// allocation.
uint32_t ChainBytes(const GlTexture* t) {
    const GlFormat& format = kFormats[t->format];
    uint32_t total = 0;
    for (uint32_t level = 0; level < t->levels; ++level) {
        uint32_t rowBytes, rows;
        LevelLayout(format, LevelDim(t->width, level), LevelDim(t->height, level), &rowBytes, &rows);
        total += rowBytes * rows;
    }
    return total;
}

// Byte position of a level in the kept copy, found by summing the levels before it. For a 4 x 4
// texture at 32 bits, level 0 starts at 0, level 1 at 64 and level 2 at 64 + 16 = 80.
uint32_t LevelOffset(const GlTexture* t, uint32_t wanted) {
    const GlFormat& format = kFormats[t->format];
    uint32_t offset = 0;
    for (uint32_t level = 0; level < wanted; ++level) {
        uint32_t rowBytes, rows;
        LevelLayout(format, LevelDim(t->width, level), LevelDim(t->height, level), &rowBytes, &rows);
        offset += rowBytes * rows;
    }
    return offset;
}

// The target chosen here must be the same for each bind of a texture, since GL fixes a texture
// name to the target it is first bound to.
GLenum TargetOf(uint32_t type) {
    switch (type) {
    case DDI_TEXTURE_2D: return GL_TEXTURE_2D;
    case DDI_TEXTURE_VOLUME: return GL_TEXTURE_3D;
    case DDI_TEXTURE_CUBE: return GL_TEXTURE_CUBE_MAP;
    default: FATAL("No valid case for switch variable 'type'");
    }
}

// Stamps the texture with the current frame and moves it to the back of texList, which so runs
// from least to most recently used. The texture must already be in the list, because erase is
// given the result of find unchecked. The search is linear in the number of textures.
void Touch(GlContext* context, GlTexture* t) {
    t->lastUse = context->frame;
    auto& list = context->texList;
    list.erase(std::find(list.begin(), list.end(), t));
    list.push_back(t);
}

// Depends on firstLevel, so it has to run again whenever the detail setting moves that level.
void UpdateSizeEstimate(GlTexture* t) {
    t->sizeEstimate = DxTexGetLevelSize(t->bits, t->width, t->height, t->levels, t->firstLevel);
}

// Fills all levels of one face, asking the renderer core for each level in the chosen format and
// passing the bits to GL. The texture must already be bound on the active unit with its storage
// allocated, since only sub-image calls are used.
void Upload(GlContext* context, GlTexture* t, GLenum target, uint32_t face) {
    const GrDdiCallbacks& cb = GlCallbacks();
    const GlFormat& format = kFormats[t->format];
    uint8_t* scratch = nullptr;
    // Without a kept copy, one scratch block sized for level 0 serves all levels in turn, as no
    // later level is larger.
    if (!t->buffer) {
        uint32_t rowBytes, rows;
        LevelLayout(format, t->width, t->height, &rowBytes, &rows);
        scratch = static_cast<uint8_t*>(MEMALLOC(size_t{rowBytes} * rows, 0));
    }
    // Rows are packed without padding. A BGR888 level 5 pixels wide has 15-byte rows, and with
    // GL's default alignment of 4 it would be read as 16 bytes per row, skewing the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (uint32_t level = 0; level < t->levels; ++level) {
        uint32_t width = LevelDim(t->width, level), height = LevelDim(t->height, level);
        uint32_t rowBytes, rows;
        LevelLayout(format, width, height, &rowBytes, &rows);
        uint8_t* bits = t->buffer ? t->buffer + LevelOffset(t, level) : scratch;
        if (t->type == DDI_TEXTURE_CUBE) {
            if (cb.DdiTextureCubeBlt)
                cb.DdiTextureCubeBlt(t->id, face, bits, t->format, rowBytes, level);
        } else {
            cb.DdiTextureBlt(t->id, bits, t->format, rowBytes, level);
        }
        // The six cube face targets are consecutive GL constants, so the face number can be added
        // to the first. The texture itself is bound as GL_TEXTURE_CUBE_MAP, but uploads must name
        // a face.
        GLenum upload = t->type == DDI_TEXTURE_CUBE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
        if (format.flags & FORMAT_COMPRESSED)
            glCompressedTexSubImage2D(upload, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(width),
                                      static_cast<GLsizei>(height), format.internalFormat,
                                      static_cast<GLsizei>(rowBytes * rows), bits);
        else
            glTexSubImage2D(upload, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(width),
                            static_cast<GLsizei>(height), format.format, format.type, bits);
    }
    MemFree(scratch);
    (void)context;
}

// Undoes GlTextureCreate and frees t, so callers must copy whatever they still need from it first.
// The array entry becomes null but the array keeps its length, which lets GlTextureDestroyAll call
// this while iterating over it.
void DestroyObject(GlContext* context, GlTexture* t) {
    ASSERTMSG(t->id < context->texArray.size() && t == context->texArray[t->id],
              "this == m_context->texArray[m_textureId]");
    context->texArray[t->id] = nullptr;
    if (t->name)
        glDeleteTextures(1, &t->name);
    MemFree(t->buffer);
    if (GlDepthTexture* depth = t->depth) {
        ASSERTMSG(depth->refCount, "m_refCount.count");
        // Textures of equal size share one depth texture, so it goes only with its last user. It
        // must leave depthCache at the same time, or GlTextureGetView would hand out a deleted GL
        // name.
        if (!--depth->refCount) {
            glDeleteTextures(1, &depth->name);
            auto& cache = context->depthCache;
            cache.erase(std::find(cache.begin(), cache.end(), depth));
            // GL may give a deleted name to a new texture, so the remembered render target depth
            // must not keep it.
            if (context->rtDepthTexture == depth->name)
                context->rtDepthTexture = 0;
            delete depth;
        }
    }
    auto& list = context->texList;
    list.erase(std::find(list.begin(), list.end(), t));
    delete t;
}

// Creating or updating a texture binds it. Binding it on a unit a draw samples would replace
// that unit's texture behind the bound-slot tracking (a batch creates its textures as it binds
// them, one unit after another), so every edit binds on a unit no draw reads.
void BindForEdit(GlContext* context, GLenum target, GLuint name) {
    constexpr uint32_t kEditUnit = GL_SAMPLERS + 1;
    // activeUnit mirrors GL's active texture unit to save redundant calls. Code that calls
    // glActiveTexture must update it as well, or later binds land on the wrong unit.
    if (context->activeUnit != kEditUnit) {
        glActiveTexture(GL_TEXTURE0 + kEditUnit);
        context->activeUnit = kEditUnit;
    }
    glBindTexture(target, name);
}

// Returns null both for an id beyond the array and for one whose texture was never created or has
// been destroyed.
GlTexture* ObjectOf(GlContext* context, uint32_t id) {
    return id < context->texArray.size() ? context->texArray[id] : nullptr;
}

// Creates the texture on first use. The array is read again after creation because GlTextureCreate
// may have resized it.
GlTexture* MakeObject(GlContext* context, uint32_t id) {
    if (!ObjectOf(context, id))
        GlTextureCreate(context, id);
    return context->texArray[id];
}

}  // namespace

// Rebuilds both masks from kFormats, with bit f standing for format f, so GR_FORMATS may not
// exceed 32. Render target formats are a subset of the supported ones.
void GlTextureComputeMasks(GlContext* context) {
    context->texSupported = context->texSupportedRenderTargets = 0;
    for (uint32_t f = 0; f < GR_FORMATS; ++f) {
        if (kFormats[f].internalFormat == GL_INVALID_ENUM)
            continue;
        context->texSupported |= 1u << f;
        if (kFormats[f].flags & FORMAT_RENDER_TARGET)
            context->texSupportedRenderTargets |= 1u << f;
    }
}

// Builds the texture object for an id: queries its properties, picks a format, allocates GL
// storage and uploads the contents, then registers it in texArray and texList. The id must not
// have an object yet. If GL refuses the storage, the object is still registered, with name 0.
void GlTextureCreate(GlContext* context, uint32_t id) {
    // Ids index the array directly, so gaps below a new highest id are filled with null.
    if (context->texArray.size() <= id)
        context->texArray.resize(size_t{id} + 1, nullptr);
    ASSERTMSG(!context->texArray[id], "!context->texArray[textureId]");
    const GrDdiCallbacks& cb = GlCallbacks();
    if (!context->texSupported)
        GlTextureComputeMasks(context);
    auto* t = new GlTexture{};
    // GR_FORMATS means that no format is chosen yet; the fallback below tests for it.
    t->format = GR_FORMATS;
    t->lastUse = context->frame;
    t->id = id;
    t->type = cb.IGrTextureGetTypeById(id);
    uint32_t dims[2];
    cb.IGrTextureQuery(id, dims, &t->levels, &t->flags);
    t->width = dims[0];
    t->height = dims[1];
    // GL keeps at most the levels down to 1 x 1; asking for more fails the storage and
    // would leave the texture without a GL texture.
    uint32_t chain = 1;
    // Counts the levels of a full chain: for 256 x 64 the shift first gives 0 at 9, which matches
    // the sizes 256 down to 1.
    while ((std::max(t->width, t->height) >> chain) > 0)
        ++chain;
    t->levels = std::clamp<uint32_t>(t->levels, 1, chain);
    bool renderTarget = (t->flags & DDI_TEXTURE_RENDER_TARGET) != 0;

    // The first candidate the back end supports; without one the first candidate,
    // which gets the placeholder.
    uint32_t mask = renderTarget ? context->texSupportedRenderTargets : context->texSupported;
    uint32_t first = GR_FORMATS, candidate, bits;
    for (uint32_t attempt = 0; cb.IGrTextureGetDdiFormat(id, attempt, &candidate, &bits); ++attempt) {
        // Recorded before the 16-bit test below, so a skipped candidate can still become the
        // fallback.
        if (first == GR_FORMATS)
            first = candidate;
        // Render targets pass over 16-bit candidates even when the mask would accept them.
        if (renderTarget && bits == 16)
            continue;
        // The range test comes first because shifting by 32 or more is undefined.
        if (candidate < GR_FORMATS && (mask & (1u << candidate))) {
            t->format = candidate;
            break;
        }
    }
    if (t->format == GR_FORMATS)
        t->format = first;
    ASSERTMSG(t->format != GR_FORMATS, "m_format != GR_FORMATS");
    t->bits = kFormats[t->format].bits;
    bool supported = (context->texSupported & (1u << t->format)) != 0;
    // Can fail when no candidate suited a render target and the fallback is a format that can only
    // be sampled, such as R32F.
    if (renderTarget && supported)
        ASSERTMSG(context->texSupportedRenderTargets & (1u << t->format),
                  "context->texSupportedRenderTargets & (1 << m_format)");

    if (supported) {
        const GlFormat& format = kFormats[t->format];
        // Only plain 2D textures keep a copy of their contents, and GlTextureUpdate relies on it.
        // Render targets get their contents from drawing, and the other kinds upload through
        // scratch memory.
        if (t->type == DDI_TEXTURE_2D && !renderTarget && !(t->flags & DDI_TEXTURE_TRANSFER_DEVICE))
            t->buffer = static_cast<uint8_t*>(MEMALLOC(ChainBytes(t), 0));
        GLenum target = TargetOf(t->type);
        // Takes off an error left by earlier calls, so that the check after glTexStorage2D speaks
        // for this texture alone.
        glGetError();
        glGenTextures(1, &t->name);
        BindForEdit(context, target, t->name);
        glTexStorage2D(target, static_cast<GLsizei>(t->levels), format.internalFormat, static_cast<GLsizei>(t->width),
                       static_cast<GLsizei>(t->height));
        // A name of 0 marks the failure for the other functions: GlTextureGetView reports status
        // 8, GlTextureUpdate does nothing, and GlTextureRebuildAll tries the creation again.
        if (glGetError() != GL_NO_ERROR) {
            BindForEdit(context, target, 0);
            glDeleteTextures(1, &t->name);
            t->name = 0;
        } else if (!renderTarget) {
            uint32_t faces = t->type == DDI_TEXTURE_CUBE ? 6 : 1;
            for (uint32_t face = 0; face < faces; ++face)
                Upload(context, t, target, face);
        }
        // Runs after the upload, so GL has the contents by the time the callback is told.
        if (t->name && !renderTarget && (t->flags & DDI_TEXTURE_TRANSFER_DEVICE) && cb.IGrTextureCallback)
            cb.IGrTextureCallback(id);
    } else {
        // The placeholder cannot be drawn into, so dropping the flag makes GlTextureGetTarget
        // refuse it with status 7 when a target is required.
        t->flags &= ~DDI_TEXTURE_RENDER_TARGET;
        ASSERTMSG(t->type != DDI_TEXTURE_VOLUME, "m_type != DDI_TEXTURE_VOLUME");
        GLenum target = TargetOf(t->type);
        glGenTextures(1, &t->name);
        BindForEdit(context, target, t->name);
        uint32_t faces = t->type == DDI_TEXTURE_CUBE ? 6 : 1;
        // Each face gets a 4 x 4 image without data. The object's width and height stay as
        // queried, so GlTextureGetSize still reports the real size. Having a GL name, the
        // placeholder is not picked up by GlTextureRebuildAll.
        for (uint32_t face = 0; face < faces; ++face)
            glTexImage2D(t->type == DDI_TEXTURE_CUBE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D, 0,
                         GL_RGBA4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, nullptr);
    }
    UpdateSizeEstimate(t);
    context->texArray[id] = t;
    context->texList.push_back(t);
    if (cb.IGrIdMarkHeld)
        cb.IGrIdMarkHeld(context->deviceIndex, DDI_TYPE_TEXTURE, id);
}

// Hands out the GL name and, if depthName is not null, a depth texture of the same size. Status 8
// means there is no GL texture, 7 that a render target was asked for as a source; in both cases
// the outputs are left unwritten.
int32_t GlTextureGetView(GlContext* context, GlTexture* t, bool asSource, GLuint* name, GLuint* depthName) {
    if (!t->name)
        return 8;
    if (asSource && (t->flags & DDI_TEXTURE_RENDER_TARGET))
        return 7;
    *name = t->name;
    if (depthName) {
        ASSERTMSG(t->type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
        if (!t->depth) {
            GlDepthTexture* found = nullptr;
            // A new depth texture is made only when no entry has this size, so there is at most
            // one per size and the loop needs no break.
            for (GlDepthTexture* depth : context->depthCache)
                if (depth->width == t->width && depth->height == t->height)
                    found = depth;
            if (!found) {
                found = new GlDepthTexture{t->width, t->height, 0, 0};
                glGenTextures(1, &found->name);
                BindForEdit(context, GL_TEXTURE_2D, found->name);
                glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(t->width),
                               static_cast<GLsizei>(t->height));
                context->depthCache.push_back(found);
            }
            // Counted once per texture, since t->depth is remembered and later calls skip this
            // block. Two 512 x 512 targets share one depth texture with a count of 2, and
            // DestroyObject gives each count back.
            ++found->refCount;
            t->depth = found;
        }
        *depthName = t->depth->name;
    }
    return DDI_STATUS_OK;
}

// Creates the texture if needed. The name is zeroed first, so callers can take a zero name as
// failure and return the status. Format and dims may already be written when GlTextureGetView then
// fails.
int32_t GlTextureGetTarget(GlContext* context, uint32_t id, bool asSource, bool mustBeTarget, uint32_t* format,
                           uint32_t* dims, GLuint* name, GLuint* depthName) {
    GlTexture* t = MakeObject(context, id);
    *name = 0;
    if (mustBeTarget && !(t->flags & DDI_TEXTURE_RENDER_TARGET))
        return 7;
    if (format)
        *format = t->format;
    if (dims) {
        dims[0] = t->width;
        dims[1] = t->height;
    }
    return GlTextureGetView(context, t, asSource, name, depthName);
}

// Makes units 0 to count - 1 hold the given ids and empties the units above. boundSlots remembers
// the id on each unit so unchanged units cost no GL calls. With slots {5, 7, 9} and the single id
// 5, units 2 and 1 are emptied and unit 0 is left alone.
void GlTextureBindSet(GlContext* context, uint32_t count, const uint32_t* ids) {
    ASSERTMSG(count <= SHADER_MAX_STAGES, "samplerCount <= SHADER_MAX_STAGES");
    auto& slots = context->boundSlots;
    if (slots.size() < count)
        slots.resize(count, DDI_INVALID_ID);
    for (uint32_t i = static_cast<uint32_t>(slots.size()); i-- > 0;) {
        // Slots about to receive another id are skipped, since the second loop replaces them
        // anyway.
        if (slots[i] == DDI_INVALID_ID || (i < count && ids[i] != DDI_INVALID_ID))
            continue;
        if (context->activeUnit != i) {
            glActiveTexture(GL_TEXTURE0 + i);
            context->activeUnit = i;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        slots[i] = DDI_INVALID_ID;
    }
    for (uint32_t i = count; i-- > 0;) {
        if (ids[i] == slots[i])
            continue;
        // Holds because the first loop has set each slot with an invalid id to DDI_INVALID_ID, so
        // such entries compare equal above and never get here.
        ASSERTMSG(ids[i] != DDI_INVALID_ID, "textureId[index] != DDI_INVALID_ID");
        GlTexture* t = MakeObject(context, ids[i]);
        Touch(context, t);
        if (t->name) {
            // This test must follow MakeObject, because creating a texture moves the active unit
            // to the edit unit.
            if (context->activeUnit != i) {
                glActiveTexture(GL_TEXTURE0 + i);
                context->activeUnit = i;
            }
            glBindTexture(TargetOf(t->type), t->name);
        }
        slots[i] = ids[i];
    }
}

void GlTextureUnbindAll(GlContext* context) {
    auto& slots = context->boundSlots;
    for (uint32_t i = static_cast<uint32_t>(slots.size()); i-- > 0;) {
        if (slots[i] == DDI_INVALID_ID)
            continue;
        if (context->activeUnit != i) {
            glActiveTexture(GL_TEXTURE0 + i);
            context->activeUnit = i;
        }
        // The object may have been released since it was bound, in which case its type is no
        // longer known and the 2D target is used.
        GlTexture* t = ObjectOf(context, slots[i]);
        glBindTexture(t ? TargetOf(t->type) : GL_TEXTURE_2D, 0);
    }
    slots.clear();
}

// Never creates the texture. On false, dims is left untouched, so callers can preset a default
// such as the surface size.
bool GlTextureGetSize(GlContext* context, uint32_t id, uint32_t* dims) {
    GlTexture* t = ObjectOf(context, id);
    if (!t)
        return false;
    dims[0] = t->width;
    dims[1] = t->height;
    return true;
}

// The current render target may not be released. An id without an object is ignored.
void GlTextureRelease(GlContext* context, uint32_t id) {
    ASSERTMSG(id != IGlDeviceGetRenderTarget(context), "textureId != IGlDeviceGetRenderTarget(context)");
    if (GlTexture* t = ObjectOf(context, id))
        DestroyObject(context, t);
}

void GlTextureDestroyAll(GlContext* context) {
    for (GlTexture* t : context->texArray)
        if (t)
            DestroyObject(context, t);
    context->texArray.clear();
    context->texArray.shrink_to_fit();
    context->boundSlots.clear();
}

// Recreates the textures that have no GL name; those that have one are kept. They are gathered
// into a list first because destroying and creating them changes texArray.
void GlTextureRebuildAll(GlContext* context) {
    GlTextureComputeMasks(context);
    std::vector<GlTexture*> missing;
    for (GlTexture* t : context->texArray)
        if (t && !t->name)
            missing.push_back(t);
    // Render targets come first, then resident textures, then larger before smaller by estimated
    // size. Ties keep their id order, since the sort is stable and texArray is indexed by id.
    std::stable_sort(missing.begin(), missing.end(), [](const GlTexture* a, const GlTexture* b) {
        bool ra = a->flags & DDI_TEXTURE_RENDER_TARGET, rb = b->flags & DDI_TEXTURE_RENDER_TARGET;
        if (ra != rb)
            return ra;
        bool pa = a->flags & TEXTURE_FLAG_RESIDENT, pb = b->flags & TEXTURE_FLAG_RESIDENT;
        if (pa != pb)
            return pa;
        return a->sizeEstimate > b->sizeEstimate;
    });
    for (GlTexture* t : missing) {
        // DestroyObject frees t, so the id has to be saved before.
        uint32_t id = t->id;
        DestroyObject(context, t);
        GlTextureCreate(context, id);
    }
}

// Sets how many top levels the size estimates leave out. Only firstLevel and the estimate change
// here; the GL storage stays as it is.
void GlTextureSetDetail(GlContext* context, uint32_t value) {
    if (value == context->texDetail)
        return;
    context->texDetail = value;
    for (GlTexture* t : context->texList) {
        // Flagged textures skip one level fewer: value 2 gives firstLevel 1 instead of 2. Testing
        // value keeps 0 - 1 from wrapping, and creation clamps levels to at least 1, so levels - 1
        // cannot wrap either.
        if ((t->flags & TEXTURE_FLAG_DETAIL_SKIP) && value)
            t->firstLevel = std::min(value - 1, t->levels - 1);
        else
            t->firstLevel = std::min(value, t->levels - 1);
        UpdateSizeEstimate(t);
    }
}

int32_t GlTextureSetRenderTarget(GlContext* context, const DdiCmdSetRenderTarget* cmd) {
    if (context->devSurface == EGL_NO_SURFACE)
        return GlNoSurfaceStatus(context);
    context->devRenderTarget = cmd->colorId;
    if (cmd->colorId == DDI_INVALID_ID) {
        context->depthDisabled = false;
        if (context->boundFramebuffer) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            context->boundFramebuffer = 0;
        }
        // The remembered depth texture is kept only if it matches the surface in size.
        if (context->rtDepthWidth != static_cast<uint32_t>(context->surfaceWidth) ||
            context->rtDepthHeight != static_cast<uint32_t>(context->surfaceHeight)) {
            context->rtDepthTexture = 0;
            context->rtDepthWidth = context->rtDepthHeight = 0;
        }
        GlDeviceApplyViewport(context);
        return DDI_STATUS_OK;
    }
    uint32_t format, dims[2];
    GLuint name = 0, depthName = 0;
    int32_t status = GlTextureGetTarget(context, cmd->colorId, false, true, &format, dims, &name,
                                        cmd->useDepthBuffer ? &depthName : nullptr);
    if (!name)
        return status;
    // Set only once the texture is known to be usable, so a failed call leaves the depth state and
    // framebuffer as they were.
    context->depthDisabled = !cmd->useDepthBuffer;
    if (!context->rtFramebuffer)
        glGenFramebuffers(1, &context->rtFramebuffer);
    if (context->boundFramebuffer != context->rtFramebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, context->rtFramebuffer);
        context->boundFramebuffer = context->rtFramebuffer;
    }
    // One framebuffer serves all render targets, so its attachments are replaced on each call. A
    // depthName of 0 detaches the depth left by the previous target.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depthName, 0);
    if (cmd->useDepthBuffer) {
        context->rtDepthTexture = depthName;
        context->rtDepthWidth = dims[0];
        context->rtDepthHeight = dims[1];
    }
    // A new target starts with a viewport over its whole area.
    const int32_t whole[4] = {0, 0, static_cast<int32_t>(dims[0]), static_cast<int32_t>(dims[1])};
    GlDeviceSetViewportRect(context, whole, dims[0], dims[1]);
    return status;
}

int32_t GlTextureCopyToTexture(GlContext* context, const DdiCmdCopyToTexture* cmd) {
    if (context->devSurface == EGL_NO_SURFACE)
        return GlNoSurfaceStatus(context);
    // Copying a target into itself leaves it as it is.
    if (cmd->textureId == context->devRenderTarget)
        return DDI_STATUS_OK;
    uint32_t dims[2];
    GLuint name = 0;
    int32_t status = GlTextureGetTarget(context, cmd->textureId, false, true, nullptr, dims, &name, nullptr);
    if (!name)
        return status;
    // The source is the bound target, or the window surface if none is set. Only the overlap is
    // copied, unscaled and from GL's origin: a 256 x 256 texture takes 256 x 256 pixels of a 1280
    // x 720 surface.
    uint32_t source[2] = {static_cast<uint32_t>(context->surfaceWidth), static_cast<uint32_t>(context->surfaceHeight)};
    if (context->devRenderTarget != DDI_INVALID_ID)
        GlTextureGetSize(context, context->devRenderTarget, source);
    auto w = static_cast<GLint>(std::min(dims[0], source[0])), h = static_cast<GLint>(std::min(dims[1], source[1]));
    // A blit rather than glCopyTexSubImage2D: it converts between a back buffer without
    // alpha and an RGBA texture, which the copy refuses.
    if (!context->copyFramebuffer)
        glGenFramebuffers(1, &context->copyFramebuffer);
    // Only the draw binding changes. The read binding stays on the current target, which is what
    // the blit reads from.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context->copyFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // A texture deleted while attached to an unbound framebuffer keeps its storage, so it is
    // detached straight after the blit.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // Puts the draw binding back to what boundFramebuffer records, since GlTextureSetRenderTarget
    // skips the bind when that value matches.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, context->boundFramebuffer);
    return status;
}

int32_t GlTextureReadPixels(GlContext* context, const DdiCmdReadPixels* cmd) {
    if (context->devSurface == EGL_NO_SURFACE)
        return DDI_STATUS_NO_DEVICE;  // a read that reads nothing fails, window or not
    uint32_t dims[2] = {static_cast<uint32_t>(context->surfaceWidth), static_cast<uint32_t>(context->surfaceHeight)};
    if (context->devRenderTarget != DDI_INVALID_ID)
        GlTextureGetSize(context, context->devRenderTarget, dims);
    // Widened to size_t before multiplying, so large sizes do not overflow 32 bits. The allocation
    // below is at least 4 bytes, even for an empty target.
    size_t bytes = size_t{dims[0]} * dims[1] * 4;
    auto* pixels = static_cast<uint8_t*>(MEMALLOC(std::max<size_t>(bytes, 4), 0));
    // At 4 bytes per pixel, rows always meet this alignment and so have no padding, which fits the
    // dims[0] * 4 pitch given to convert.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, static_cast<GLsizei>(dims[0]), static_cast<GLsizei>(dims[1]), GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels);
    // GL's rows go bottom-up; callers get them top-down.
    if (dims[0] && dims[1]) {
        void* levels[1] = {pixels};
        ImgFlip(levels, GR_FORMAT_ABGR8888, Coord2u{dims[0], dims[1]}, 1, 0, 1);
    }
    if (cmd->convert)
        cmd->convert(cmd->bits, cmd->format, cmd->dims, pixels, GR_FORMAT_ABGR8888, dims, dims[0] * 4);
    MemFree(pixels);
    return DDI_STATUS_OK;
}

// Creates the textures named by a bit set, so that later draws need not. Bit b of word w stands
// for id 32 * w + b, so bit 3 of word 1 is texture 35. Each one also counts as used in this frame.
int32_t GlTexturePreload(GlContext* context, const DdiCmdPreload* cmd) {
    if (context->devContext == EGL_NO_CONTEXT || context->devSurface == EGL_NO_SURFACE)
        return DDI_STATUS_OK;
    const uint32_t* words = DdiCmdPreloadWords(cmd);
    for (uint32_t w = 0; w < cmd->count; ++w) {
        for (uint32_t b = 32; b-- > 0;) {
            if (!(words[w] & (1u << b)))
                continue;
            GlTexture* t = MakeObject(context, 32 * w + b);
            Touch(context, t);
        }
    }
    return DDI_STATUS_OK;
}

int32_t GlTextureUpdate(GlContext* context, const DdiCmdUpdateTexture* cmd) {
    GlTexture* t = ObjectOf(context, cmd->textureId);
    // Nothing needs updating without a GL texture, because creating one fetches the full contents.
    if (!t || !t->name)
        return DDI_STATUS_OK;
    ASSERTMSG(t->buffer, "m_buffer");
    ASSERTMSG(t->type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
    const GlFormat& format = kFormats[t->format];
    ASSERTMSG(!(format.flags & FORMAT_COMPRESSED), "!(format.flags & FORMAT_COMPRESSED)");
    uint32_t left = cmd->left, top = cmd->top;
    // The far edges are cut to the texture. A rectangle that starts outside it then fails the test
    // below and is ignored.
    uint32_t right = std::min(cmd->right, t->width), bottom = std::min(cmd->bottom, t->height);
    if (left >= right || top >= bottom)
        return DDI_STATUS_OK;
    const GrDdiCallbacks& cb = GlCallbacks();
    // The callback gets the address and pitch of each level in the kept copy, so one call can
    // refresh the rectangle throughout the chain before GL is given the new bits.
    std::vector<void*> levels(t->levels);
    std::vector<uint32_t> pitches(t->levels);
    for (uint32_t level = 0; level < t->levels; ++level) {
        levels[level] = t->buffer + LevelOffset(t, level);
        pitches[level] = LevelDim(t->width, level) * t->bits / 8;
    }
    uint32_t rect[4] = {left, top, right, bottom};
    uint32_t pos[2] = {left, top};
    uint32_t dims[2] = {t->width, t->height};
    if (cb.DdiTextureBltRect)
        cb.DdiTextureBltRect(t->id, levels.data(), t->format, pos, dims, pitches.data(), rect, t->levels);
    BindForEdit(context, GL_TEXTURE_2D, t->name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (uint32_t level = 0; level < t->levels; ++level) {
        uint32_t levelWidth = LevelDim(t->width, level);
        uint32_t x = left >> level, y = top >> level;
        uint32_t levelHeight = LevelDim(t->height, level);
        // Keeps at least one texel and stays inside the level, since GL rejects a rectangle that
        // crosses its edge. For width 5 and left 4, level 1 is 2 wide but 4 >> 1 = 2 is already
        // past its end, so x becomes 1 and w is 1.
        uint32_t w = std::min(std::max<uint32_t>(1, (right - left) >> level), levelWidth - std::min(x, levelWidth - 1));
        uint32_t h = std::min(std::max<uint32_t>(1, (bottom - top) >> level), levelHeight - std::min(y, levelHeight - 1));
        x = std::min(x, levelWidth - 1);
        y = std::min(y, levelHeight - 1);
        // The source points into a full level, so GL must step by the level's width from row to
        // row rather than by the width of the rectangle.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(levelWidth));
        const uint8_t* source = static_cast<const uint8_t*>(levels[level]) + (size_t{y} * levelWidth + x) * t->bits / 8;
        glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                        static_cast<GLsizei>(w), static_cast<GLsizei>(h), format.format, format.type, source);
    }
    // Back to GL's default, because Upload does not set the row length and expects GL to derive it
    // from the image width.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    Touch(context, t);
    return DDI_STATUS_OK;
}
