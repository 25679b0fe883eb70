// Fonts: a font turns a wide string into a model that draws it. Glyphs come from character
// ranges, each backed by a glyph file (run-length glyph records of consecutive characters)
// loaded on first use and purged after five minutes unused, or from the built-in font.
// Measuring places glyphs with the quarter-height ink profiles (optical kerning); building
// renders the visible part of the string into glyph bands, converts them with the text's
// colour and effects into ARGB 4444 pages kept in shared 256 x 256 texture sheets, and
// draws each page as textured quads of one model. Glyph files are outside data: a file that
// cannot be opened or holds malformed records is logged once and its characters draw as
// blanks. Units: a font measures in its own pixels (the cell height is its pixel height);
// callers give widths and heights in their units and get widths back in them.
// Device thread only; bad arguments are fatal.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

using HGrFont = HandleRec*;

// Text flags. Measuring reads the low 8 bits; building passes the whole word to the glyph
// converters as their effects (0x01 thickens as well).
inline constexpr uint32_t GR_FONT_EXTRA_SPACING = 0x1;     // one more pixel between glyphs
inline constexpr uint32_t GR_FONT_UNDERSCORE_MARKS = 0x2;  // "_x" underlines x; "__" draws one underscore
inline constexpr uint32_t GR_FONT_STRIKE = 0x80;
inline constexpr uint32_t GR_FONT_UNDERLINE = 0x100;

// Font effect bits carried by text styles and used by the glyph converters.
inline constexpr uint32_t FONT_EFFECT_THICKEN = 0x01;
inline constexpr uint32_t FONT_EFFECT_INVERT = 0x04;
inline constexpr uint32_t FONT_EFFECT_OUTLINE = 0x08;
inline constexpr uint32_t FONT_EFFECT_SHADOW = 0x10;
inline constexpr uint32_t FONT_EFFECT_SHADOW_REVERSE = 0x20;
inline constexpr uint32_t FONT_EFFECT_HALO = 0x40;

// A font without ranges; deriveAll (0 in every use) derives the grey levels from the glyphs.
HGrFont GrFontCreate(uint32_t deriveAll, const Coord2u& cellDims);
// A font over the built-in glyphs (0x21..0x7E).
HGrFont GrFontCreateDefault();
// Adds the characters first..termChar - 1 from a glyph file, loaded on first use.
void GrFontAddRange(HGrFont font, uint32_t first, uint32_t termChar, const char16_t* fileName);
// Cell width and cell height (the line height in pixels).
Coord2u GrFontGetMetrics(HGrFont font);
// How many of the first length characters (stopping at a NUL) fit in maxWidth when drawn at
// height, and their width; either output may be null, not both.
void GrFontMeasureText(HGrFont font, const char16_t* text, uint32_t length, float maxWidth, float height,
                       uint32_t flags, uint32_t* chars, float* width);
// A model drawing the text at height with its bottom-left corner at origin, clipped to rect
// (x0, y0, x1, y1; y grows upward), in colour (ARGB). The caller owns the handle.
HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, uint32_t length, float height, const float origin[2],
                          const float rect[4], uint32_t colour, uint32_t flags);
// Frees the glyph data of loaded ranges unused for more than 300000 ms (font clock).
void GrFontPurgeRanges();
// Once per present and at device destruction: counts the glyph sheets, reads the clock.
void GrFontFrameUpdate();

// ---- Internal ----
// Live fonts.
uint32_t IGrFontGetCount();
// Sheets of the glyph-page cache (0 when there is none).
uint32_t IGrFontGetSheetCount();
// Kind of a font's range (0 loaded, 1 failed, 2 not loaded yet, 3 built-in, 4 purged).
uint32_t IGrFontGetRangeKind(HGrFont font, uint32_t range);
// Spacing and blank advance after the metrics are brought up to date.
void IGrFontGetSpacing(HGrFont font, uint32_t* spacing, uint32_t* blankAdvance);
