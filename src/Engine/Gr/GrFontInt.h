// Font internals shared by the font module's sources: the font object, its ranges, glyph
// lookup and the glyph placement that measuring and model building share.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Fnt/FntGlyph.h"
#include "Engine/Gr/GrFont.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CIGrTextureSheet;

enum : uint32_t {
    FONT_RANGE_LOADED = 0,
    FONT_RANGE_FAILED = 1,
    FONT_RANGE_NOT_LOADED = 2,
    FONT_RANGE_BUILT_IN = 3,
    FONT_RANGE_PURGED = 4,
};

struct FontRange {
    uint32_t kind = FONT_RANGE_NOT_LOADED;
    std::u16string fileName;
    uint32_t first = 0;
    uint32_t lastUse = 0;  // font clock at the last lookup
    uint32_t termChar = 0;
    std::vector<uint8_t> bytes;  // the whole glyph file
    FntHash table;
};

class CGrFont : public CRefObject {
public:
    CGrFont(const Coord2u& cellDims, bool deriveAll);
    ~CGrFont() override;

    bool m_dirty = true;  // the metrics must be recomputed
    uint32_t m_serial = 0;
    uint32_t m_rangeCache[2] = {0xFFFFFFFF, 0xFFFFFFFF};  // most recent, the one before
    Coord2u m_cellDims;
    uint32_t m_descFlags = 0;
    uint8_t m_levels[4] = {};
    uint32_t m_spacing = 0;
    uint32_t m_blankAdvance = 0;
    uint32_t m_threshold = 0;
    std::vector<std::unique_ptr<FontRange>> m_ranges;
};

// A glyph and its record's bytes (glyph null: none).
struct FontGlyphRef {
    const FntGlyph* glyph = nullptr;
    const uint8_t* data = nullptr;
    const uint8_t* end = nullptr;
};

// A glyph placed by the layout walk.
struct FontPlaced {
    uint32_t x;  // pixel column of the glyph's origin
    FontGlyphRef ref;
    bool underline;
};

CGrFont* IGrFontFromHandle(HGrFont font);
// The glyph of a character, loading its range (a space has none).
FontGlyphRef IGrFontLookup(CGrFont* font, uint32_t ch);
// Derived levels, threshold, profiles, spacing and blank advance (m_dirty must be set).
void IGrFontUpdateMetrics(CGrFont* font);
// Places the characters (flags: the low 8 bits) until one would end past limit pixels;
// returns how many were walked, with the pixel width and, when asked, the glyphs placed.
uint32_t IGrFontLayout(CGrFont* font, const char16_t* text, uint32_t length, uint32_t limit, uint32_t flags,
                       uint32_t* pixelWidth, std::vector<FontPlaced>* placed);
// The sheets of the glyph-page cache (which exists while a font lives).
std::vector<CIGrTextureSheet*>& IGrFontPageSheets();
