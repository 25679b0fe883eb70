// The bitmap font's rasteriser: strike choice, measuring and drawing UTF-8 text.
#include "Base/Os/OsFont.h"

#include "Base/Rtl/StrUtf8.h"

#include <algorithm>
#include <cstdlib>

// Takes the nearest height within the exact style, and the smaller one on a tie: with strikes of
// 12 and 16, a request for 14 gets 12. Returns null when no strike has the style.
const OsFontStrike* OsFontFindStrike(uint32_t pixelHeight, uint8_t style) {
    const OsFontStrike* best = nullptr;
    for (uint32_t i = 0; i < g_osFontStrikeCount; ++i) {
        const OsFontStrike* s = &g_osFontStrikes[i];
        if (s->style != style)
            continue;
        if (!best) {
            best = s;
            continue;
        }
        uint32_t d = static_cast<uint32_t>(std::abs(static_cast<int>(s->pixelHeight) - static_cast<int>(pixelHeight)));
        uint32_t bd = static_cast<uint32_t>(std::abs(static_cast<int>(best->pixelHeight) - static_cast<int>(pixelHeight)));
        if (d < bd || (d == bd && s->pixelHeight < best->pixelHeight))
            best = s;
    }
    return best;
}

// The binary search needs the glyphs sorted by code. A missing character falls back to '?', then
// to the strike's first glyph, so callers use the result without a null check.
const OsFontGlyph* OsFontGlyphOf(const OsFontStrike* strike, char16_t ch) {
    const OsFontGlyph* end = strike->glyphs + strike->glyphCount;
    for (char16_t c : {ch, u'?'}) {
        const OsFontGlyph* at = std::lower_bound(strike->glyphs, end, c,
                                                 [](const OsFontGlyph& g, char16_t v) { return g.code < v; });
        if (at != end && at->code == c)
            return at;
    }
    return strike->glyphs;
}

namespace {

// Walks UTF-8 text; malformed bytes count as '?'.
template <class F>
void ForEachChar(const char* text, uint32_t bytes, F f) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    size_t left = bytes;
    for (;;) {
        char16_t ch = 0;
        // The loop relies on the decoder moving p and left forward; only its end result stops the
        // walk.
        IStr::Utf8Step step = IStr::Utf8Decode(p, left, ch);
        if (step == IStr::UTF8_END)
            return;
        f(step == IStr::UTF8_SKIP ? u'?' : ch);
    }
}

}  // namespace

uint32_t OsFontTextWidth(const OsFontStrike* strike, const char* text, uint32_t bytes) {
    uint32_t width = 0;
    // Uses the same walk and glyph fallback as OsFontDraw, so the width equals the distance its
    // pen moves.
    ForEachChar(text, bytes, [&](char16_t ch) { width += OsFontGlyphOf(strike, ch)->advance; });
    return width;
}

void OsFontDraw(const OsFontTarget& t, const OsFontStrike* strike, int32_t x, int32_t baseline, const char* text,
                uint32_t bytes, uint32_t colour, bool underline) {
    // The clip box is cut down to the bitmap, so the single test in plot also keeps writes inside
    // the pixel memory.
    int32_t clipL = std::max(t.clipLeft, 0), clipT = std::max(t.clipTop, 0);
    int32_t clipR = std::min(t.clipRight, static_cast<int32_t>(t.width));
    int32_t clipB = std::min(t.clipBottom, static_cast<int32_t>(t.height));
    // Blue is the lowest byte and is stored first: 0x112233 is written as 33, 22, 11.
    uint8_t b = colour & 0xFF, g = (colour >> 8) & 0xFF, r = (colour >> 16) & 0xFF;
    auto plot = [&](int32_t px, int32_t py) {
        if (px < clipL || px >= clipR || py < clipT || py >= clipB)
            return;
        uint8_t* p = t.bits + static_cast<size_t>(py) * t.stride + static_cast<size_t>(px) * 3;
        p[0] = b;
        p[1] = g;
        p[2] = r;
    };
    int32_t pen = x;
    ForEachChar(text, bytes, [&](char16_t ch) {
        const OsFontGlyph* gl = OsFontGlyphOf(strike, ch);
        const uint8_t* rows = g_osFontBits + gl->offset;
        // Glyph rows start on whole bytes with the leftmost pixel in the top bit: a 12-pixel row
        // takes 2 bytes, and its pixel 10 is mask 0x20 of the second.
        uint32_t rowBytes = (gl->width + 7u) / 8u;
        for (uint32_t yy = 0; yy < gl->height; ++yy)
            for (uint32_t xx = 0; xx < gl->width; ++xx)
                if (rows[yy * rowBytes + xx / 8] & (0x80 >> (xx & 7)))
                    plot(pen + gl->left + static_cast<int32_t>(xx), baseline - gl->top + static_cast<int32_t>(yy));
        pen += gl->advance;
    });
    if (underline) {
        // Both values scale with the strike but stay at least one pixel: height 28 gives 2 rows
        // starting 2 below the baseline. The line runs from x to the final pen position, blanks
        // included.
        int32_t thick = std::max(1, strike->pixelHeight / 14);
        int32_t y0 = baseline + std::max(1, strike->pixelHeight / 10);
        for (int32_t yy = y0; yy < y0 + thick; ++yy)
            for (int32_t xx = x; xx < pen; ++xx)
                plot(xx, yy);
    }
}
