// Frame fonts: which renderer font draws the interface's text. Fonts are registered once
// at start-up by font set (a language that needs its own glyphs), size level and font slot
// (the font of a text style). The screen level (from the screen scale), the player's text
// size step and a level offset choose the level; a small cache keeps, per slot, the font
// built for the current choice, and any change of set, step, offset or screen level
// empties it. The same table gives the text scale factor the screen's pixel size comes from.
// Policies:
// - Frame thread only. Registration errors and lookups of unregistered slots are fatal.
// - The renderer's font module is reached through one table of operations, so tests can
//   lay text out with a font of known advances.
#pragma once

#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrFont.h"

#include <cstdint>

// What the frame system asks of the renderer's font module.
struct FrFontOps {
    HGrFont (*create)(Coord2u cellDims);
    HGrFont (*createDefault)();
    // Glyph file name for the characters first .. termChar - 1.
    void (*addRange)(HGrFont font, uint32_t first, uint32_t termChar, const char16_t* name);
    // Cell width, and the line height in pixels.
    Coord2u (*getMetrics)(HGrFont font);
    // The characters of text that fit in maxWidth at height; *width gets their width.
    uint32_t (*measureText)(HGrFont font, const char16_t* text, uint32_t length, float maxWidth, float height,
                            uint32_t effects, float* width);
    // A model of count characters at origin, clipped to rect; the caller owns it.
    HGrModel (*buildModel)(HGrFont font, const char16_t* text, uint32_t count, float height, Coord2f origin,
                           const FrameRect& rect, uint32_t color, uint32_t effects);
};

// Null restores the renderer's font module. Empties the cache.
void FrFontSetOps(const FrFontOps* ops);
const FrFontOps* FrFontGetOps();

// One character range of a registered font. The constant font table's ranges end one past
// their last character, as the font module takes them, and are passed on as they stand.
struct FrFontRange {
    uint32_t first, last;
};

// Registers the font of (set, level, slot); fileNames (an empty name: no file) and ranges
// hold fileCount entries; fileCount 0 uses the renderer's built-in font.
void FrameRegisterFont(uint32_t fontSet, uint32_t level, uint32_t slot, uint32_t flags, Coord2u extents,
                       uint32_t fileCount, const char16_t* const* fileNames, const FrFontRange* ranges,
                       int32_t yOffset);
// Forgets every registered font (process exit; tests).
void FrFontReset();

// Picks the screen level whose slot-0 height ratio is nearest scale.
void FrFontSetScreenScale(float scale);
int32_t FrFontGetScreenLevel();
float FrFontGetScaleFactor();
void FrFontSetTextSize(int32_t step);
int32_t FrFontGetTextSize();
void FrFontSetFontSet(uint32_t fontSet);
// Empties the cache only when the offset changes.
void FrFontSetLevelOffset(int32_t offset);
void FrFontRefresh();

struct FrFontData {
    uint32_t flags;
    uint32_t width, height;
    uint32_t fileCount;
    uint32_t firstFile;
    uint32_t firstRange;
    int32_t yOffset;
};
// The slot array of one level (null when none) and its count; levels past the set's last
// scale by 1.15 per step.
const FrFontData* FrFontGetLevelFonts(uint32_t fontSet, int32_t level, float* extraScale, uint32_t* slotCount);

// The font of a slot for the current choice, each output optional: font is a new handle
// the caller closes; height in frame units; yOffset snapped to whole pixels.
void FrFontGet(uint32_t slot, HGrFont* font, float* height, uint32_t* flags, float* yOffset);
