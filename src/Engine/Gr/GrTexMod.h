// Changes to modifiable 2D textures (GR_TEXTURE_ENABLE_MODIFICATION): colour adjustment,
// blits from another texture, level removal and alpha unpacking. A request is applied at
// once when both textures involved are ready, nothing is queued ahead of it and the frame's
// work budget allows; otherwise it is queued on every texture it touches and applied later
// in order, by the frame update or by whoever needs the result now. The colour work of one
// frame is bounded by a budget of 60 units (adjust and unpack 1, a blended blit from a source
// above 64 texels 10, else 1; other operations nothing). Device thread only.
#pragma once

#include "Engine/Gr/GrTex.h"

#include <cstdint>

inline constexpr uint32_t GR_TEXTURE_MODIFY_BUDGET = 60;

// Colour adjustment (identity 0, 1, 0, 1, 1; hue in radians).
void GrTextureAdjust(HGrTexture texture, float brightness, float contrast, float hue, float saturation, float value);
// Copies a rectangle (left, top, right, bottom) of source's level levelOffset to (x, y) of
// dest, with the blit mode (GR_BLT_*); clipped to both textures.
void GrTextureBlt(HGrTexture dest, const uint32_t destPos[2], HGrTexture source, const uint32_t sourceRect[4],
                  uint32_t levelOffset, uint32_t mode);
// GrTextureBlt of the whole source at level 0.
void GrTextureBltWhole(HGrTexture dest, const uint32_t destPos[2], HGrTexture source, uint32_t mode);
// Drops level 0 (the next level becomes the top); release: the device copy is released.
void GrTextureRemoveLevel(HGrTexture texture, bool release);
// Alpha unpacking with key 0 or 1 (ImgUnpack).
void GrTextureUnpack(HGrTexture texture, uint32_t key);
// Nonzero: the budget of 60 units per frame; 0: no limit.
void GrTextureSetModifyBudget(uint32_t flag);
// Starts a frame's count of work units (once per frame, before the pass).
void IGrTextureResetModifyCount();
// Units spent since the last reset.
uint32_t IGrTextureGetModifyCount();
// The frame's budgeted pass over the textures with queued records; textures that wait for
// data are set aside and put back at the front afterwards.
void IGrTextureModifyPass();
// Textures with queued records.
uint32_t IGrTextureGetPendingCount();
