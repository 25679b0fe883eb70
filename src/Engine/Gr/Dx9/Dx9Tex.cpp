// Textures: creation from the renderer core's candidates, uploads (through a staging copy
// for default-pool ones), re-creation after a reset, binding, preloads, partial updates,
// levels of detail and the per-frame budget.
#include "Engine/Gr/Dx9/Dx9Tex.h"

#include "Base/Os/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Int.h"
#include "Engine/Gr/Dx9/DxShared.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Doubles as the no-format mark in Dx9Texture::format: being one past the last table index, it
// makes D3dFormat return 0, which leads CreateObjects to the placeholder texture.
constexpr uint32_t FORMAT_NONE = GR_FORMATS;
constexpr uint32_t MIB = 1u << 20;
// At 60 frames a second this is ten seconds without a reduction before Dx9TexBudget gives detail
// back, which keeps textures from flickering between two levels.
constexpr uint32_t BUDGET_GROW_FRAMES = 600;
// Limits how many textures lose a level in one call, so a large overshoot is worked off over
// several frames.
constexpr uint32_t BUDGET_MAX_REDUCTIONS = 4;

// One row per GR_FORMAT value. The row's index is also its bit in texSupportedFormats and
// texSupportedRenderTargets, so rows must stay in enum order and number no more than 32.
struct FormatEntry {
    uint32_t d3d;  // 0: none
    // Read only by the format tests, to decide whether a renderable format also earns
    // DEVCAPS_RT_ALPHA.
    bool alpha;
};
// A row with 0 is skipped by the format tests, so its support bit stays clear and ChooseFormat
// passes over it.
constexpr FormatEntry FORMATS[GR_FORMATS] = {
    {D3DFMT_A8R8G8B8, true}, {D3DFMT_X8R8G8B8, false}, {D3DFMT_A4R4G4B4, true}, {D3DFMT_A1R5G5B5, true},
    {D3DFMT_R8G8B8, false},  {D3DFMT_R5G6B5, false},   {D3DFMT_X1R5G5B5, false}, {D3DFMT_R32F, false},
    {D3DFMT_A8L8, true},     {D3DFMT_A4L4, true},      {0, false},               {D3DFMT_L8, false},
    {D3DFMT_A8, true},       {0, false},               {D3DFMT_V8U8, false},     {D3DFMT_DXT1, true},
    {D3DFMT_DXT2, true},     {D3DFMT_DXT3, true},      {D3DFMT_DXT4, true},      {D3DFMT_DXT5, true},
    {0, true},               {D3DFMT_DXT5, false},     {D3DFMT_DXT5, false},     {D3DFMT_INTZ, false},
    {0, true},               {0, false},               {0, false},
};

// Kept between calls to reuse its storage. The pointers in it may dangle once a call ends, so
// Dx9TexBudget clears it before filling it.
std::vector<Dx9Texture*> s_candidates;  // the budget's scratch list

// Entries of this table may be null, so test one before calling it.
const GrDdiCallbacks& Cb() {
    return Dx9Callbacks();
}

bool IsRenderTarget(const Dx9Texture* t) {
    return (t->flags & DDI_TEXTURE_RENDER_TARGET) != 0;
}

uint32_t D3dFormat(uint32_t grFormat) {
    return grFormat < GR_FORMATS ? FORMATS[grFormat].d3d : 0;
}

// Drops the Direct3D objects but keeps the Dx9Texture itself. The pointers must end up null,
// because Dx9TexRecreate finds its work by a null texture.
void ReleaseObjects(Dx9Texture* t) {
    if (t->texture)
        D3d9TextureRelease(t->texture);
    if (t->staging)
        D3d9TextureRelease(t->staging);
    t->texture = t->staging = nullptr;
}

// Call after a change to bits, size, levels or lod. Use and Dx9TexBudget add and subtract the
// stored count and don't work it out again.
void Recount(Dx9Texture* t) {
    t->bytes = DxTexGetLevelSize(t->bits, t->width, t->height, t->levels, t->lod);
}

// Default-pool render targets can't be locked for writing, so their pixels are written to a
// system-memory twin and copied across. Needs a non-null t->texture, whose description supplies
// the matching size, levels and format that D3d9DeviceUpdateTexture asks for.
bool MakeStaging(Dx9Texture* t) {
    if (t->staging)
        return true;
    const D3d9TextureDesc d = D3d9TextureDescribe(t->texture);
    return !D3dFailed(D3d9DeviceCreateTexture(t->context->device, d.width, d.height, d.levels, 0, d.format,
                                              D3DPOOL_SYSTEMMEM, d.cube, &t->staging));
}

// Has the core write the pixels straight into locked memory, one face and level at a time, in the
// format ChooseFormat settled on. Levels are locked by their full-chain number, whatever lod is
// set.
void Upload(Dx9Texture* t) {
    Dx9Context* context = t->context;
    if (t->pool == 0 && !MakeStaging(t))
        return;
    D3d9Texture* target = t->staging ? t->staging : t->texture;
    const uint32_t faces = t->type == DDI_TEXTURE_CUBE ? 6 : 1;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < t->levels; ++level) {
            void* bits = nullptr;
            uint32_t pitch = 0;
            // Flags of 0 mark the locked level dirty, which is what makes Direct3D carry the new
            // pixels over to video memory.
            DX9_CHECK(D3d9TextureLockRect(target, face, level, &bits, &pitch, 0));
            if (t->type == DDI_TEXTURE_CUBE) {
                if (Cb().DdiTextureCubeBlt)
                    Cb().DdiTextureCubeBlt(t->textureId, face, bits, t->format, pitch, level);
            } else if (Cb().DdiTextureBlt) {
                Cb().DdiTextureBlt(t->textureId, bits, t->format, pitch, level);
            }
            D3d9TextureUnlockRect(target, face, level);
        }
    }
    if (t->staging) {
        DX9_CHECK(D3d9DeviceUpdateTexture(context->device, t->staging, t->texture));
        D3d9TextureRelease(t->staging);
        t->staging = nullptr;
    }
    // Comes last, so the core hears of the texture only after its pixels have been handed over.
    if ((t->flags & DDI_TEXTURE_TRANSFER_DEVICE) && Cb().IGrTextureCallback)
        Cb().IGrTextureCallback(t->textureId);
}

// Whether the display is one of the 16-bit formats a 16-bit render target may go with.
bool Display16(uint32_t format) {
    return format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 ||
           format == D3DFMT_A4R4G4B4 || format == D3DFMT_X4R4G4B4;
}

// Asks the core for its candidates in order of attempt and takes the first that the adapter
// supports for this use. The loop has no bound of its own: it ends on a match or when the core
// returns false, and a missing callback counts as false.
void ChooseFormat(Dx9Texture* t) {
    Dx9Context* context = t->context;
    const uint32_t compat = context->adapterInfo.compatFlags;
    for (uint32_t attempt = 0;; ++attempt) {
        uint32_t format = FORMAT_NONE, bits = 0;
        if (!Cb().IGrTextureGetDdiFormat || !Cb().IGrTextureGetDdiFormat(t->textureId, attempt, &format, &bits)) {
            t->format = FORMAT_NONE;
            t->bits = 0;
            return;
        }
        // Must come before the shift below, which needs a valid bit index.
        if (format >= GR_FORMATS)
            continue;
        if (format == GR_FORMAT_DXT1 && (t->flags & DX9_TEX_NO_DXT1) && (compat & COMPAT_NO_FLAGGED_DXT1))
            continue;
        // With this adapter rule, a 16-bit target on a 32-bit display is passed over and the core
        // is asked for its next candidate.
        if (IsRenderTarget(t) && bits == 16 && (compat & COMPAT_RT16_ON_16BIT_DISPLAY) &&
            !Display16(context->displayMode.format))
            continue;
        // The two masks are separate because a format may be sampled without being renderable.
        // INTZ, for one, is entered only in the render-target mask.
        const uint32_t supported = IsRenderTarget(t) ? context->texSupportedRenderTargets : context->texSupportedFormats;
        if (supported & (1u << format)) {
            t->format = format;
            t->bits = bits;
            return;
        }
    }
}

// Makes the Direct3D side of a texture object whose fields are set.
void CreateObjects(Dx9Texture* t) {
    Dx9Context* context = t->context;
    const bool cube = t->type == DDI_TEXTURE_CUBE;
    ASSERTMSG(t->type == DDI_TEXTURE_2D || cube, "m_type == DDI_TEXTURE_2D || m_type == DDI_TEXTURE_CUBE");
    ChooseFormat(t);
    if (IsRenderTarget(t) && t->format != FORMAT_NONE && !(context->texSupportedRenderTargets & (1u << t->format))) {
        LogMsgAnsi(LOG_TYPE_ERROR, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x",
                   t->format, context->displayMode.format, context->texSupportedFormats,
                   context->texSupportedRenderTargets, context->adapterInfo.devCaps);
        FATAL("context->texSupportedRenderTargets & (1 << m_format)");
    }
    const uint32_t d3dFormat = D3dFormat(t->format);
    if (!d3dFormat) {
        // A stand-in the size of a block, so that draws still find a texture.
        t->flags &= ~DDI_TEXTURE_RENDER_TARGET;
        // With the render-target flag gone and the pool managed, the rest of the file treats the
        // placeholder as an ordinary texture: it survives a reset, and Dx9TexGetSurface refuses it
        // as a render target.
        t->pool = 1;
        t->levels = 1;
        D3d9DeviceCreateTexture(context->device, 4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, cube, &t->texture);
        return;
    }
    uint32_t usage = 0, pool = D3DPOOL_MANAGED;
    if (IsRenderTarget(t)) {
        pool = D3DPOOL_DEFAULT;
        // INTZ is a depth format that shaders can sample, so it is created for depth-stencil use
        // and not as a colour target.
        usage = t->format == GR_FORMAT_INTZ ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
    }
    t->pool = pool == D3DPOOL_MANAGED ? 1 : 0;
    auto create = [&] {
        return D3d9DeviceCreateTexture(context->device, t->width, cube ? t->width : t->height, t->levels, usage,
                                       d3dFormat, pool, cube, &t->texture);
    };
    // Only default-pool textures need video memory at once, so only they get a second try, after
    // managed resources are evicted and, outside a batch, the buffers are destroyed.
    if (D3dFailed(create()) && IsRenderTarget(t)) {
        D3d9DeviceEvictManagedResources(context->device);
        if (!context->drawInBatch)
            Dx9BufferDestroyAll(context);
        create();
    }
    if (!t->texture)
        return;
    if (t->flags & DX9_TEX_HIGH_PRIORITY) {
        D3d9TextureSetPriority(t->texture, 1);
        D3d9TexturePreLoad(t->texture);
    }
    // Applies the global bias at birth. With a bias of 2, a texture flagged for less bias starts
    // at level 1 and others at 2, capped at the last level, so one with a single level stays at 0.
    // The test for a nonzero bias keeps the subtraction from wrapping.
    if (context->textureLodBias && t->pool == 1 && !(t->flags & DX9_TEX_NEVER_REDUCE) && (t->width > 4 || t->height > 4)) {
        uint32_t lod = context->textureLodBias - ((t->flags & DX9_TEX_LESS_BIAS) ? 1 : 0);
        t->lod = std::min(lod, t->levels - 1);
        D3d9TextureSetLOD(t->texture, t->lod);
        if (t->lod > context->textureLodBias)
            ++context->reducedTextureCount;
    }
    // A render target gets its contents from drawing, so there is nothing to fetch from the core.
    if (!IsRenderTarget(t))
        Upload(t);
}

// Expects the id's slot to be empty. Type, size, levels and flags are asked of the core afresh, so
// a texture that is made again picks up changes such as a new render-target size.
Dx9Texture* Create(Dx9Context* context, uint32_t textureId) {
    if (context->texArray.size() <= textureId)
        context->texArray.resize(size_t{textureId} + 1, nullptr);
    ASSERTMSG(!context->texArray[textureId], "!context->texArray[textureId]");
    auto* t = new Dx9Texture;
    t->context = context;
    t->textureId = textureId;
    // Neutral for the minimum in Use: as the texture is stamped with the current frame, its first
    // bind this frame replaces infinity with the caller's priority.
    t->priority = std::numeric_limits<float>::infinity();
    t->lastUsedFrame = context->frameNumber;
    t->type = Cb().IGrTextureGetTypeById ? Cb().IGrTextureGetTypeById(textureId) : DDI_TEXTURE_2D;
    uint32_t dims[2] = {1, 1};
    if (Cb().IGrTextureQuery)
        Cb().IGrTextureQuery(textureId, dims, &t->levels, &t->flags);
    t->width = dims[0];
    t->height = dims[1];
    // Zero would make Direct3D build a full mip chain, and levels - 1 would wrap in the lod
    // clamps.
    t->levels = std::max<uint32_t>(t->levels, 1);
    if (t->type == DDI_TEXTURE_CUBE && !(context->adapterInfo.devCaps & 0x1))
        t->levels = 1;
    CreateObjects(t);
    Recount(t);
    context->texArray[textureId] = t;
    context->textureList.LinkTail(t);
    if (Cb().IGrIdMarkHeld)
        Cb().IGrIdMarkHeld(context->deviceIndex, DDI_TYPE_TEXTURE, textureId);
    return t;
}

// Marks a texture as used this frame. Its bytes enter the frame total on the first use alone,
// while later uses can only lower the priority: binds at 5 and then 2 leave 2. The smallest value
// of the frame is the one the budget protects.
void Use(Dx9Texture* t, float priority) {
    Dx9Context* context = t->context;
    if (t->lastUsedFrame == context->frameNumber) {
        t->priority = std::min(t->priority, priority);
    } else {
        t->lastUsedFrame = context->frameNumber;
        context->frameTextureBytes += t->bytes;
        t->priority = priority;
    }
    // Moving it to the tail keeps the least recently used texture at the head.
    context->textureList.LinkTail(t);
}

}  // namespace

uint32_t Dx9FormatBits(uint32_t format) {
    switch (format) {
        case D3DFMT_R8G8B8: return 24;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_G16R16:
        case D3DFMT_V16U16: return 32;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8P8:
        case D3DFMT_V8U8: return 16;
        case D3DFMT_R3G3B2:
        case D3DFMT_A8: return 8;
        // Block formats hold 4x4 pixels: 8 bytes for DXT1 make 4 bits a pixel, 16 bytes for the
        // others make 8.
        case D3DFMT_DXT1: return 4;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return 8;
        default: return 0;
    }
}

// Creating may resize texArray, so don't hold a reference into it across this call.
Dx9Texture* Dx9TexGet(Dx9Context* context, uint32_t textureId) {
    if (textureId < context->texArray.size() && context->texArray[textureId])
        return context->texArray[textureId];
    return Create(context, textureId);
}

int32_t Dx9TexGetSurface(Dx9Context* context, uint32_t textureId, bool readBack, bool renderTargetOnly,
                         Dx9TexSurface* out) {
    *out = {};
    Dx9Texture* t = Dx9TexGet(context, textureId);
    ASSERTMSG(t, "texture");
    ASSERTMSG(t->type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
    if (renderTargetOnly && !IsRenderTarget(t))
        return DDI_STATUS_NULL;
    if (!t->texture)
        return DDI_STATUS_OUT_OF_VIDEO_MEMORY;
    out->format = t->format;
    out->width = t->width;
    out->height = t->height;
    D3d9Surface* surface = nullptr;
    D3d9TextureGetSurfaceLevel(t->texture, 0, &surface);
    ASSERTMSG(surface, "textureSurface");
    // Textures that aren't render targets live in the managed pool and need no copy, so readBack
    // makes no difference to them.
    if (!readBack || !IsRenderTarget(t)) {
        out->surface = surface;
        return DDI_STATUS_OK;
    }
    // The copy needs a system-memory surface of the same size and format. It stays with the
    // texture, so a later readback reuses it.
    if (!t->staging && D3dFailed(D3d9DeviceCreateTexture(context->device, t->width, t->height, 1, 0,
                                                         D3dFormat(t->format), D3DPOOL_SYSTEMMEM, false,
                                                         &t->staging))) {
        D3d9SurfaceRelease(surface);
        return DDI_STATUS_OUT_OF_VIDEO_MEMORY;
    }
    D3d9Surface* staging = nullptr;
    D3d9TextureGetSurfaceLevel(t->staging, 0, &staging);
    ASSERTMSG(staging, "stagingSurface");
    const D3dResult result = D3d9DeviceGetRenderTargetData(context->device, surface, staging);
    // Both surface references are counted. The target's is dropped here whatever the outcome,
    // while the staging one passes to the caller on success and is released below on failure.
    D3d9SurfaceRelease(surface);
    if (!D3dFailed(result)) {
        out->surface = staging;
        return DDI_STATUS_OK;
    }
    D3d9SurfaceRelease(staging);
    if (result == D3DERR_DRIVERINTERNALERROR) {
        context->driverError = 1;
        return DDI_STATUS_SKIPPED;
    }
    if (result == D3DERR_DEVICELOST)
        return DDI_STATUS_DEVICE_LOST;
    if (result == D3DERR_NOTAVAILABLE)
        return DDI_STATUS_NULL;
    Dx9CheckFailed(result, __FILE__, __LINE__);
}

// Unlike Dx9TexGet, this never creates the texture, and it leaves the outputs untouched when it
// returns false.
bool Dx9TexGetSize(Dx9Context* context, uint32_t textureId, uint32_t* width, uint32_t* height) {
    if (textureId >= context->texArray.size() || !context->texArray[textureId])
        return false;
    *width = context->texArray[textureId]->width;
    *height = context->texArray[textureId]->height;
    return true;
}

void Dx9TexDestroy(Dx9Texture* t) {
    Dx9Context* context = t->context;
    ASSERTMSG(t == context->texArray[t->textureId], "this == m_context->texArray[m_textureId]");
    // The slot is emptied before the object goes, so Create may fill the same id again straight
    // away, as Dx9TexRecreate does.
    context->texArray[t->textureId] = nullptr;
    if (t->lod > context->textureLodBias)
        --context->reducedTextureCount;
    ReleaseObjects(t);
    delete t;  // its link leaves the list
}

void Dx9TexReleaseAll(Dx9Context* context, bool all) {
    if (all) {
        // Each destroy unlinks the head, so the loop ends on an empty list. The array is cleared
        // afterwards because Dx9TexDestroy still indexes it.
        while (Dx9Texture* t = context->textureList.Head())
            Dx9TexDestroy(t);
        context->texArray.clear();
        context->texArray.shrink_to_fit();
        context->boundTextureCount = 0;
        return;
    }
    for (Dx9Texture* t = context->textureList.Head(); t; t = context->textureList.Next(t)) {
        // Direct3D 9 refuses a reset while default-pool resources exist, but restores managed ones
        // by itself. The emptied objects keep their ids and places in the list for Dx9TexRecreate.
        if (t->pool == 0)
            ReleaseObjects(t);
    }
}

// Fills the two masks ChooseFormat reads, so it must run before textures are created. Needs a
// bound depth buffer, since a render target counts as supported only if it works with that
// buffer's format.
void Dx9TexFormatTests(Dx9Context* context) {
    D3d9Object* d3d = Dx9BindGet();
    ASSERTMSG(d3d, "d3d");
    D3d9Surface* depth = nullptr;
    D3d9DeviceGetDepthStencilSurface(context->device, &depth);
    ASSERTMSG(depth, "depthBuffer");
    D3dSurfaceDesc depthDesc;
    D3d9SurfaceGetDesc(depth, &depthDesc);
    D3d9SurfaceRelease(depth);
    Dx9AdapterInfo& a = context->adapterInfo;
    a.devCaps &= ~(DEVCAPS_RT_TEXTURES | DEVCAPS_RT_ALPHA);
    context->texSupportedFormats = context->texSupportedRenderTargets = 0;
    const uint32_t adapterFormat = context->displayMode.format;
    // Not available is an ordinary no, while a different failure means the question itself was
    // wrong and asserts.
    auto check = [](D3dResult r) {
        ASSERTMSG(r == D3D_OK || r == D3DERR_NOTAVAILABLE, "(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)");
        return r == D3D_OK;
    };
    for (uint32_t f = 0; f < GR_FORMATS; ++f) {
        const uint32_t d3dFormat = FORMATS[f].d3d;
        if (!d3dFormat)
            continue;
        if ((a.compatFlags & COMPAT_NO_32BIT_TEXTURES) &&
            (f == GR_FORMAT_ARGB8888 || f == GR_FORMAT_XRGB8888 || f == GR_FORMAT_RGB888))
            continue;
        if (f == GR_FORMAT_INTZ) {
            if (check(D3d9CheckDeviceFormat(d3d, a.adapter, a.deviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                            D3DRTYPE_TEXTURE, d3dFormat))) {
                a.devCaps |= DEVCAPS_INTZ;
                context->texSupportedRenderTargets |= 1u << f;
            }
            continue;
        }
        if (check(D3d9CheckDeviceFormat(d3d, a.adapter, a.deviceType, adapterFormat, 0, D3DRTYPE_TEXTURE, d3dFormat)))
            context->texSupportedFormats |= 1u << f;
        if (a.compatFlags & COMPAT_NO_RT_TEXTURES)
            continue;
        if (check(D3d9CheckDeviceFormat(d3d, a.adapter, a.deviceType, adapterFormat, D3DUSAGE_RENDERTARGET,
                                        D3DRTYPE_TEXTURE, d3dFormat)) &&
            check(D3d9CheckDepthStencilMatch(d3d, a.adapter, a.deviceType, adapterFormat, d3dFormat,
                                             depthDesc.format))) {
            context->texSupportedRenderTargets |= 1u << f;
            a.devCaps |= DEVCAPS_RT_TEXTURES | (FORMATS[f].alpha ? DEVCAPS_RT_ALPHA : 0u);
        }
    }
}

// Run after a reset. The textures are gathered first because destroying and creating them relinks
// the list, which would upset a walk in progress.
void Dx9TexRecreate(Dx9Context* context) {
    Dx9TexFormatTests(context);
    std::vector<Dx9Texture*> released;
    for (Dx9Texture* t = context->textureList.Head(); t; t = context->textureList.Next(t)) {
        if (!t->texture)
            released.push_back(t);
    }
    // Render targets come first, then high-priority textures, then larger before smaller: a 1 MiB
    // render target precedes a 4 MiB managed texture. Big video-memory requests are thus made
    // before others take up the space.
    std::stable_sort(released.begin(), released.end(), [](const Dx9Texture* a, const Dx9Texture* b) {
        if (IsRenderTarget(a) != IsRenderTarget(b))
            return IsRenderTarget(a);
        const bool ha = a->flags & DX9_TEX_HIGH_PRIORITY, hb = b->flags & DX9_TEX_HIGH_PRIORITY;
        if (ha != hb)
            return ha;
        return a->bytes > b->bytes;
    });
    for (Dx9Texture* t : released) {
        // Read before the destroy, which deletes the object.
        const uint32_t id = t->textureId;
        Dx9TexDestroy(t);
        Create(context, id);
    }
}

// Brings the sampler stages in line with ids while skipping those that already match. With 5, 7, 9
// bound and 5, 8 asked for, stage 2 is cleared, stage 1 gets 8 and stage 0 is left alone.
void Dx9TexBind(Dx9Context* context, uint32_t count, const uint32_t* ids, float priority) {
    ASSERTMSG(count <= SHADER_MAX_STAGES, "samplerCount <= SHADER_MAX_STAGES");
    for (uint32_t stage = context->boundTextureCount; stage-- > 0;) {
        if ((stage >= count || ids[stage] == DDI_INVALID_ID) && context->boundTextureIds[stage] != DDI_INVALID_ID) {
            DX9_CHECK(D3d9DeviceSetTexture(context->device, stage, nullptr));
            context->boundTextureIds[stage] = DDI_INVALID_ID;
        }
    }
    // Slots at or past boundTextureCount hold leftovers, as after Dx9TexUnbindAll, which resets
    // only the count. They must be invalidated before the comparison below, or an old id could
    // pass for a bound one.
    for (uint32_t stage = std::min(context->boundTextureCount, count); stage < count; ++stage)
        context->boundTextureIds[stage] = DDI_INVALID_ID;
    for (uint32_t stage = count; stage-- > 0;) {
        if (ids[stage] == context->boundTextureIds[stage])
            continue;
        // Holds because an invalid id already equals its slot after the two loops above, and was
        // skipped.
        ASSERTMSG(ids[stage] != DDI_INVALID_ID, "textureId[index] != DDI_INVALID_ID");
        Dx9Texture* t = Dx9TexGet(context, ids[stage]);
        Use(t, priority);
        if (t->texture)
            DX9_CHECK(D3d9DeviceSetTexture(context->device, stage, t->texture));
        context->boundTextureIds[stage] = ids[stage];
    }
    // A high-water mark of stages touched, not the number of textures bound: the example above
    // leaves it at 3.
    context->boundTextureCount = std::max(context->boundTextureCount, count);
}

void Dx9TexUnbindAll(Dx9Context* context) {
    for (uint32_t stage = context->boundTextureCount; stage-- > 0;)
        D3d9DeviceSetTexture(context->device, stage, nullptr);
    context->boundTextureCount = 0;
}

// Each set bit names a texture id, 32 to a word, taken from the highest bit down: 0x80000001 in
// word 1 gives ids 63 and 32. Textures are created and counted as used this frame, but their
// priority is left as it was.
int32_t Dx9TexPreload(Dx9Context* context, const DdiCmdPreload* cmd) {
    const uint32_t* words = DdiCmdPreloadWords(cmd);
    // Grown once up front to cover the highest possible id, so Create need not resize again and
    // again.
    if (context->texArray.size() < size_t{cmd->count} * 32 + 1)
        context->texArray.resize(size_t{cmd->count} * 32 + 1, nullptr);
    for (uint32_t w = 0; w < cmd->count; ++w) {
        for (uint32_t bits = words[w]; bits;) {
            const uint32_t bit = 31u - static_cast<uint32_t>(std::countl_zero(bits));
            bits &= ~(1u << bit);
            Dx9Texture* t = Dx9TexGet(context, 32 * w + bit);
            if (t->lastUsedFrame != context->frameNumber) {
                t->lastUsedFrame = context->frameNumber;
                context->frameTextureBytes += t->bytes;
            }
            context->textureList.LinkTail(t);
        }
    }
    return DDI_STATUS_OK;
}

// An id without a texture succeeds quietly. The current render target must be switched away first.
int32_t Dx9TexRelease(Dx9Context* context, uint32_t textureId) {
    if (textureId >= context->texArray.size() || !context->texArray[textureId])
        return DDI_STATUS_OK;
    ASSERTMSG(textureId != IDxDeviceGetRenderTarget(context), "textureId != IDxDeviceGetRenderTarget(context)");
    Dx9TexDestroy(context->texArray[textureId]);
    ASSERTMSG(!context->texArray[textureId], "!context->texArray[textureId]");
    return DDI_STATUS_OK;
}

int32_t Dx9TexUpdate(Dx9Context* context, const DdiCmdUpdateTexture* cmd) {
    if (cmd->textureId >= context->texArray.size() || !context->texArray[cmd->textureId])
        return DDI_STATUS_OK;
    Dx9Texture* t = context->texArray[cmd->textureId];
    ASSERTMSG(t->type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
    if (!t->texture || (t->pool == 0 && !MakeStaging(t)))
        return DDI_STATUS_OK;
    // Right and bottom are exclusive and clipped to the texture: on one 256 wide, 200 to 300
    // becomes 200 to 256. An update starting at 256 leaves nothing and is dropped.
    const uint32_t x1 = std::min(cmd->right, t->width), y1 = std::min(cmd->bottom, t->height);
    if (!(cmd->left < x1 && cmd->top < y1))
        return DDI_STATUS_OK;
    D3d9Texture* target = t->staging ? t->staging : t->texture;
    // Asked of the texture about to be locked, as a staging copy left by a readback has a single
    // level.
    const uint32_t levels = D3d9TextureDescribe(target).levels;
    std::vector<void*> bits(levels);
    std::vector<uint32_t> pitches(levels);
    for (uint32_t level = 0; level < levels; ++level) {
        // The levels stay locked together because the core writes them in one call. The flag stops
        // each lock from marking its whole level dirty, so the changed area has to be declared by
        // D3d9TextureAddDirtyRect below.
        D3d9TextureLockRect(target, 0, level, &bits[level], &pitches[level], D3DLOCK_NO_DIRTY_UPDATE);
        ASSERTMSG(bits[level], "lock.pBits");
    }
    const uint32_t rect[4] = {cmd->left, cmd->top, x1, y1};
    const uint32_t pos[2] = {cmd->left, cmd->top};
    const uint32_t dims[2] = {t->width, t->height};
    if (Cb().DdiTextureBltRect)
        Cb().DdiTextureBltRect(t->textureId, bits.data(), t->format, pos, dims, pitches.data(), rect, levels);
    for (uint32_t level = 0; level < levels; ++level)
        D3d9TextureUnlockRect(target, 0, level);
    DX9_CHECK(D3d9TextureAddDirtyRect(target, rect));
    if (t->staging)
        DX9_CHECK(D3d9DeviceUpdateTexture(context->device, t->staging, t->texture));
    return DDI_STATUS_OK;
}

// Skips or restores top mip levels on managed textures and silently ignores the rest, so a caller
// that needs to know must compare t->lod afterwards, as Dx9TexBudget does.
void Dx9TexSetLod(Dx9Texture* t, uint32_t lod) {
    Dx9Context* context = t->context;
    if (!t->texture || (t->flags & DX9_TEX_NEVER_REDUCE) || t->pool != 1 || (t->width <= 4 && t->height <= 4) ||
        lod == t->lod)
        return;
    lod = std::min(lod, t->levels - 1);
    const uint32_t bias = context->textureLodBias;
    // With a bias of 1, going from level 1 to 2 counts the texture as reduced, 2 to 3 changes
    // nothing, and 2 back to 1 takes it off the count.
    if (lod > bias && t->lod <= bias)
        ++context->reducedTextureCount;
    else if (lod == bias && t->lod > bias)
        --context->reducedTextureCount;
    t->lod = lod;
    D3d9TextureSetLOD(t->texture, lod);
    Recount(t);
}

void Dx9TexSetLevelBias(Dx9Context* context, uint32_t bias) {
    if (bias == context->textureLodBias)
        return;
    context->textureLodBias = bias;
    context->reducedTextureCount = 0;
    if (context->devLost)
        return;
    // The test for a nonzero bias matters: a bias of 2 gives flagged textures 1, but a bias of 0
    // must stay 0 and not wrap.
    for (Dx9Texture* t = context->textureList.Head(); t; t = context->textureList.Next(t))
        Dx9TexSetLod(t, bias && (t->flags & DX9_TEX_LESS_BIAS) ? bias - 1 : bias);
}

// Compares the frame's surface and texture bytes with video memory. Over the limit, it drops a
// level from up to four textures; well under it for long enough, it gives one level back to one
// texture.
void Dx9TexBudget(Dx9Context* context, uint32_t frameBytes) {
    // Widened to 64 bits so that the sums and v * 7 can't overflow.
    const uint64_t v = context->videoMemory, f = frameBytes;
    // When surfaces alone fill seven eighths of the memory, 224 of 256 MiB say, shrinking textures
    // is not attempted.
    if (!v || f >= v * 7 / 8)
        return;
    uint64_t t = context->frameTextureBytes;
    auto candidate = [&](const Dx9Texture* x) {
        // Textures not used this frame aren't in the frame total, so reducing them would not lower
        // it.
        return x->lastUsedFrame == context->frameNumber && x->pool == 1 &&
               !(x->flags & (DX9_TEX_NEVER_REDUCE | DX9_TEX_NO_BUDGET));
    };
    s_candidates.clear();
    if (f + t > v) {
        // Set on every call that is over the limit, even if nothing can be reduced, so the wait
        // before growing starts over each time.
        context->lastReduceFrame = context->frameNumber;
        for (Dx9Texture* x = context->textureList.Head(); x; x = context->textureList.Next(x)) {
            if (candidate(x) && x->lod + 1 < x->levels)
                s_candidates.push_back(x);
        }
        // Least reduced textures go first, and among equals the largest priority value. This
        // spreads the loss and spares textures whose lowest bind value was small.
        std::stable_sort(s_candidates.begin(), s_candidates.end(), [](const Dx9Texture* a, const Dx9Texture* b) {
            return a->lod != b->lod ? a->lod < b->lod : a->priority > b->priority;
        });
        uint32_t reduced = 0;
        for (Dx9Texture* x : s_candidates) {
            if (f + t <= v || reduced >= BUDGET_MAX_REDUCTIONS)
                break;
            const uint32_t before = x->bytes, lod = x->lod;
            Dx9TexSetLod(x, lod + 1);
            // Dx9TexSetLod refuses textures without a Direct3D object or no larger than 4x4. Those
            // don't use up one of the four reductions.
            if (x->lod == lod)
                continue;
            ++reduced;
            // Lowers the local estimate only, and the clamp keeps the unsigned total from
            // wrapping.
            t -= std::min<uint64_t>(t, before - x->bytes);
        }
        return;
    }
    // Growing needs a reduced texture, more than 600 frames since the last overshoot and over 1
    // MiB to spare. That also ensures v - MIB below can't wrap.
    if (!context->reducedTextureCount || context->frameNumber - context->lastReduceFrame <= BUDGET_GROW_FRAMES ||
        f + t + MIB >= v)
        return;
    for (Dx9Texture* x = context->textureList.Head(); x; x = context->textureList.Next(x)) {
        if (candidate(x) && x->lod > context->textureLodBias)
            s_candidates.push_back(x);
    }
    // The reverse of the order above: the most reduced texture first, then the smallest priority
    // value.
    std::stable_sort(s_candidates.begin(), s_candidates.end(), [](const Dx9Texture* a, const Dx9Texture* b) {
        return a->lod != b->lod ? a->lod > b->lod : a->priority < b->priority;
    });
    for (Dx9Texture* x : s_candidates) {
        // The candidate test guarantees a lod of at least 1, so the subtraction holds.
        const uint32_t grown = DxTexGetLevelSize(x->bits, x->width, x->height, x->levels, x->lod - 1);
        // Swaps the texture's present size for its size one level up and keeps 1 MiB free. One
        // that doesn't fit is passed over for the next, and the first that fits ends the call.
        if (f + t - x->bytes + grown < v - MIB) {
            Dx9TexSetLod(x, x->lod - 1);
            return;
        }
    }
}
