// The blit driver: every conversion of pixels between formats, and every copy of a
// rectangle between images, runs through here. The driver converts nothing itself: it
// looks up a blitter registered for (destination, source, mode) and calls it once per
// level; without a direct blitter it converts in two passes through an ARGB 8888 buffer.
// ImgBltRect keeps the smaller levels consistent, regenerating from the level above the
// pixels that cannot be copied exactly. The 171 blitters are registered once, on first
// use, by ImgBltRegisterAll; the registry never changes afterwards. Broken preconditions
// (missing palettes, too many levels, a pair without a path, misaligned rectangles) are
// fatal: callers check rectangles first.
#pragma once

#include "Base/Rtl/RtlMath.h"

#include <cstdint>

// Blit flags; the registered modes are their combinations 0 to 5.
inline constexpr uint32_t GR_BLT_BLEND = 1;                // source over destination by source alpha
inline constexpr uint32_t GR_BLT_PRESERVE_DEST_ALPHA = 2;  // write colour only
inline constexpr uint32_t GR_BLT_PRESERVE_DEST_RGB = 4;    // write alpha only
inline constexpr uint32_t IMG_BLT_MODES = 6;

// levels must stay below this: the full chain of the largest image dims.
inline constexpr uint32_t MAX_LEVEL_COUNT = 16;

struct Rect2u {
    uint32_t x0, y0, x1, y1;  // x1, y1 exclusive
};

// One conversion routine for one (destination, source, mode) triple.
class CImgBlitter {
public:
    virtual ~CImgBlitter() = default;
    // Converts dims pixels (whole 4 x 4 blocks for block formats; decoders write only the
    // pixels inside dims). destPaletteMatch is the inverse of destPalette (ImgPal).
    virtual void Blt(void* destBits, const uint32_t* destPalette, const uint8_t* destPaletteMatch,
                     uint32_t destPitch, const void* sourceBits, const uint32_t* sourcePalette,
                     uint32_t sourcePitch, const Coord2u* dims) const = 0;

    uint32_t m_destFormat = 0;
    uint32_t m_sourceFormat = 0;
    uint32_t m_mode = 0;
};

struct ImgBltIdentity {
    uint32_t destFormat;
    uint32_t sourceFormat;
    uint32_t mode;
};

// Adds a blitter to the registry under its triple (once per triple).
void ImgBltRegister(CImgBlitter* blitter, uint32_t destFormat, uint32_t sourceFormat, uint32_t mode);
// Registers every blitter afresh; runs on the first lookup, tests may run it again.
void ImgBltRegisterAll();
// The blitter registered for exactly this triple, or null.
const CImgBlitter* ImgBltFind(const ImgBltIdentity& identity);
// The blitter(s) a conversion uses: one direct blitter (passTwo null), or source to ARGB
// 8888 then ARGB 8888 to destination. A pair without either is fatal.
void ImgBltChoose(uint32_t destFormat, uint32_t sourceFormat, uint32_t mode, bool samePalette,
                  const CImgBlitter** passOne, const CImgBlitter** passTwo);
// Whether ImgBltChoose finds a conversion, for callers that take formats from outside.
bool ImgBltHasPath(uint32_t destFormat, uint32_t sourceFormat, uint32_t mode, bool samePalette);
// Row pitch of each level of a packed image (rows of blocks for block formats).
void ImgBltCalcPitches(uint32_t format, uint32_t width, uint32_t levels, uint32_t* pitches);

// Converts levels 0 .. levels-1 of an image into another of the same dims. Pitch arrays
// may be null (packed). passes (may be null) receives 1 (direct) or 2 (through ARGB 8888).
void ImgBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat, const uint32_t* destPitches,
            const void* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
            const uint32_t* sourcePitches, const Coord2u& dims, uint32_t levels, uint32_t bltFlags,
            uint32_t* passes);
// Copies sourceRect of the source to destPos of the destination on levels 0 .. levels-1
// (level-0 pixels; power-of-two dims, block-aligned rectangles, clipped to destDims).
void ImgBltRect(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat, const Coord2u& destPos,
                const Coord2u& destDims, const uint32_t* destPitches, const void* const* sourceBits,
                const uint32_t* sourcePalette, uint32_t sourceFormat, const Rect2u& sourceRect,
                const Coord2u& sourceDims, const uint32_t* sourcePitches, uint32_t levels, uint32_t bltFlags,
                uint32_t* passes);
