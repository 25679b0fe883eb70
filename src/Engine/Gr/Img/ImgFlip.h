// Image flips: mirrors an image with all its levels in place, horizontally, vertically or
// both (a half turn). Whole levels are flipped by a routine registered for the format's
// pixel size or DXT block kind and the direction; DXT levels move whole blocks and permute
// the indices inside each block without decoding. A DXT level inside one block permutes
// only the pixels that exist; a DXT level that is neither (not whole blocks, larger than
// one) goes to ARGB 8888 and back through the blit driver, so it is re-encoded. DXTN
// cannot be flipped (fatal).
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// One whole-level flip for one (kind, flipX, flipY): kind is the bit count of a pixel
// format (8, 16, 24, 32) or the DXT block kind (0 DXT1, 1 explicit alpha, 2 interpolated
// alpha, 3 DXTA).
class CImgFlipper {
public:
    virtual ~CImgFlipper() = default;
    // Flips one level in place; pitch is the bytes from one row (row of blocks) to the next.
    virtual void Flip(void* bits, const Coord2u* dims, uint32_t pitch) const = 0;

    uint32_t m_kind = 0;
    uint32_t m_flipX = 0;
    uint32_t m_flipY = 0;
};

// Flips levels 0 .. levelCount-1 of an image whose level 0 has dims.
void ImgFlip(void* const* levels, uint32_t format, Coord2u dims, uint32_t levelCount, uint32_t flipX, uint32_t flipY);
// Adds a flipper under its key (once per key).
void ImgFlipRegister(CImgFlipper* flipper, uint32_t kind, uint32_t flipX, uint32_t flipY);
// Registers all 24 flippers afresh; runs on the first lookup, tests may run it again.
void ImgFlipRegisterAll();
// The flipper for exactly this key, or null.
const CImgFlipper* ImgFlipFind(uint32_t kind, uint32_t flipX, uint32_t flipY);
// Flips the pixels of a level of at most 4 x 4 inside its only block; the fields of
// pixels outside dims and the endpoints stay.
void ImgFlipSubBlockDxt1(void* block, const Coord2u& dims, uint32_t flipX, uint32_t flipY);
void ImgFlipSubBlockAlpha4(void* block, const Coord2u& dims, uint32_t flipX, uint32_t flipY);
void ImgFlipSubBlockAlpha8(void* block, const Coord2u& dims, uint32_t flipX, uint32_t flipY);
void ImgFlipSubBlockDxta(void* block, const Coord2u& dims, uint32_t flipX, uint32_t flipY);
