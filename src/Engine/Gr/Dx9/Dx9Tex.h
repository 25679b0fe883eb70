// Textures of the Direct3D 9 device: one per DDI texture id, made on demand from the
// renderer core's texture in a format the adapter takes, kept least recently used first,
// bound to sampler stages, updated in part, and held to the video-memory budget by
// skipping top levels.
#pragma once

#include "Base/Rtl/List.h"

#include <cstdint>

struct Dx9Context;
struct D3d9Texture;
struct D3d9Surface;
struct DdiCmdPreload;
struct DdiCmdUpdateTexture;

// Texture flags of the renderer core the back end reads.
enum : uint32_t {
    DX9_TEX_LESS_BIAS = 0x8,       // one level less of the global level bias
    DX9_TEX_NEVER_REDUCE = 0x10,
    DX9_TEX_NO_BUDGET = 0x20,
    DX9_TEX_NO_DXT1 = 0x80,        // with the adapter's rule for it
    DX9_TEX_HIGH_PRIORITY = 0x200,
};

// Capability-word bits the format tests set.
enum : uint32_t {
    DEVCAPS_RT_TEXTURES = 0x100000,
    DEVCAPS_RT_ALPHA = 0x200000,
    DEVCAPS_INTZ = 0x400000,
};

struct Dx9Texture {
    D3d9Texture* texture = nullptr;  // null while released
    D3d9Texture* staging = nullptr;
    Dx9Context* context = nullptr;
    float priority = 0.0f;
    uint32_t pool = 1;  // 1 managed, 0 default (render targets)
    uint32_t width = 0, height = 0;
    uint32_t flags = 0;
    uint32_t format = 27;  // GR_FORMAT; 27: none
    uint32_t bits = 0;
    uint32_t lastUsedFrame = 0;
    uint32_t levels = 0;
    uint32_t lod = 0;
    uint32_t textureId = 0;
    uint32_t type = 0;  // DDI_TEXTURE_2D or DDI_TEXTURE_CUBE
    uint32_t bytes = 0;  // budget size: the top level left after lod, four thirds with mips
    TLink listLink;
};

// Bits per pixel of a Direct3D format as the memory counts take them (0 for others).
uint32_t Dx9FormatBits(uint32_t format);

// The texture of an id, made when it has none (null only for an id the core does not know).
Dx9Texture* Dx9TexGet(Dx9Context* context, uint32_t textureId);
void Dx9TexDestroy(Dx9Texture* texture);
// Format tests, then every texture without its Direct3D texture made again.
void Dx9TexRecreate(Dx9Context* context);
// Before a reset (all false: default-pool textures lose their Direct3D objects) or at
// destroy (all true: every texture goes).
void Dx9TexReleaseAll(Dx9Context* context, bool all);
void Dx9TexFormatTests(Dx9Context* context);
void Dx9TexBind(Dx9Context* context, uint32_t count, const uint32_t* ids, float priority);
void Dx9TexUnbindAll(Dx9Context* context);
int32_t Dx9TexPreload(Dx9Context* context, const DdiCmdPreload* cmd);
int32_t Dx9TexRelease(Dx9Context* context, uint32_t textureId);
int32_t Dx9TexUpdate(Dx9Context* context, const DdiCmdUpdateTexture* cmd);
void Dx9TexSetLevelBias(Dx9Context* context, uint32_t bias);
void Dx9TexSetLod(Dx9Texture* texture, uint32_t lod);
// Level 0 of a 2D texture (made on demand) as a surface the caller releases, with its
// GR_FORMAT and size. renderTargetOnly refuses other textures (7); no Direct3D texture: 8.
// readBack gives a render target's pixels copied into system memory (2 lost, 3 driver
// error with `driverError` set, 7 not available).
struct Dx9TexSurface {
    D3d9Surface* surface = nullptr;
    uint32_t format = 0;
    uint32_t width = 0, height = 0;
};
int32_t Dx9TexGetSurface(Dx9Context* context, uint32_t textureId, bool readBack, bool renderTargetOnly,
                         Dx9TexSurface* out);
// The size of an id's texture object; false when it has none.
bool Dx9TexGetSize(Dx9Context* context, uint32_t textureId, uint32_t* width, uint32_t* height);
// The budget at present with the frame's surface bytes.
void Dx9TexBudget(Dx9Context* context, uint32_t frameBytes);
