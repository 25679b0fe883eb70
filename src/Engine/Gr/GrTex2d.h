// 2D textures: pixel format, dims, mip levels and the image bits in system memory, plus the
// bookkeeping that tells the back ends what changed. A texture made from bits keeps a copy
// (or takes the caller's block when it is exactly a full-chain image block); empty textures
// and render targets start without bits. While a texture has no bits the back ends see a
// 4 x 4 DXT1 block of all-ones bytes. A whole-texture change releases the device copy; partial ones
// collect in the dirty list, sent by IGrTextureFlushDirty at each device flush.
#pragma once

#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrTex.h"

#include <cstdint>

// A texture of format and dims from levels of bits (copied unless ownership is transferred).
HGrTexture GrTextureCreate(const void* bits, uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t flags);
// As GrTextureCreate, returning the handle object with one reference for the caller.
CIGrTexture* IGrTextureCreate(const void* bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                              uint32_t flags);
// A modifiable texture without bits (the first write allocates them).
HGrTexture GrTextureCreateEmpty(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t flags);
// A one-level render target, ARGB 8888 with alpha, else XRGB 8888.
HGrTexture GrTextureCreateRenderTarget(const Coord2u& dims, bool alpha);
HGrTexture GrTextureCreateRenderTargetFormat(const Coord2u& dims, uint32_t format, bool resident);
// Changes a render target's dims and format (its device copy is released).
void GrTextureSetRenderTargetSize(HGrTexture texture, const Coord2u& dims, uint32_t format);

// Alpha 0-255 of a DXT5 texture at uv (each in [0, 1]) on a level (past the chain: the last).
uint32_t GrTextureSampleAlpha(HGrTexture texture, const float* uv, uint32_t level);

// Sends every pending dirty rectangle to the devices; called by each device flush.
void IGrTextureFlushDirty();
// Live 2D texture data objects.
uint32_t IGrTextureGetCount();

// Level of a 2D texture as the back ends read it (no bits: null, GR_FORMATS, 4 >> level).
void IGrTextureGetLevel(CIGrTexture* object, uint32_t level, void** bits, uint32_t* format, Coord2u* dims);
// Marks a rectangle (left, top, right, bottom) of a 2D texture changed.
void IGrTextureAddDirtyRect(CIGrTexture* object, const uint32_t rect[4]);

// Callback slot 31: one whole level converted into a back end's memory (the all-ones block
// while the texture has no bits).
void DdiTextureBlt(uint32_t textureId, void* dest, uint32_t destFormat, uint32_t destPitch, uint32_t level);
// Callback slot 32: a rectangle (left, top, right, bottom) of the levels converted into a
// back end's levels; nothing for a texture that is gone or has no bits.
void DdiTextureBltRect(uint32_t textureId, void* const* destLevels, uint32_t destFormat, const uint32_t* destPos,
                       const uint32_t* destDims, const uint32_t* destPitches, const uint32_t* sourceRect,
                       uint32_t levels);
