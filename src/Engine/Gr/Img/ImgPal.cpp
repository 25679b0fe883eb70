/*
 * Builds the 65537-byte colour-to-index table in three passes that share one grid of candidate
 * lists. Palette entries with alpha 128 or more go into each RGB cell that contains them, cells
 * left empty get the entry nearest their centre, and then each 565 key is compared with the list
 * of a single cell. The empty cells must be filled before the lookup, which has no other fallback.
 * The caller owns the returned array.
 */
#include "Engine/Gr/Img/ImgPal.h"

#include "Base/Os/Assert.h"
#include "Engine/Gr/Img/ImgPrec.h"

#include <vector>

namespace {

// RGB space is split into 15 x 15 x 15 overlapping cells, 32 values wide, 16 apart; each
// cell lists the candidate entries, so a lookup compares only a handful of colours.
constexpr uint32_t CELLS = 15;

inline uint32_t Channel(uint32_t argb, uint32_t shift) {
    return (argb >> shift) & 0xFF;
}

inline uint32_t Sq(uint32_t x, uint32_t y) {
    int d = static_cast<int>(x) - static_cast<int>(y);
    return static_cast<uint32_t>(d * d);
}

// Sum of squared channel differences between an entry and a colour.
inline uint32_t Dist(uint32_t argb, uint32_t r, uint32_t g, uint32_t b) {
    return Sq(Channel(argb, 16), r) + Sq(Channel(argb, 8), g) + Sq(Channel(argb, 0), b);
}

// Cell i spans values 16 * i to 16 * i + 31, so a value lies in two cells except near the ends of
// the range. For 40 the low cell is 1 (16 to 47) and the high cell 2 (32 to 63); for 250 both are
// 14.
inline uint32_t CellLow(uint32_t v) {
    return v / 16 - (v > 15 ? 1 : 0);
}
inline uint32_t CellHigh(uint32_t v) {
    return v / 16 - (v >= 240 ? 1 : 0);
}
// Takes the cell whose centre is nearest, which leaves at least 8 values of margin on both sides
// except near 0 and 255: 40 goes to cell 2 (32 to 63), 39 to cell 1 (16 to 47).
inline uint32_t CellOf(uint32_t v) {
    return (v + 8) / 16 - (v > 247 ? 1 : 0) - (v > 7 ? 1 : 0);
}

}  // namespace

uint8_t* ImgPalBuildInverse(const uint32_t* palette) {
    ASSERT(palette);
    uint8_t* inverse = new uint8_t[IMG_PAL_INVERSE_BYTES];

    std::vector<std::vector<uint8_t>> cells(CELLS * CELLS * CELLS);
    bool anyOpaque = false;
    for (uint32_t e = 0; e < 256; ++e) {
        uint32_t c = palette[e];
        if ((c >> 24) < 128)
            continue;
        anyOpaque = true;
        uint32_t r = Channel(c, 16), g = Channel(c, 8), b = Channel(c, 0);
        for (uint32_t i = CellLow(r); i <= CellHigh(r); ++i)
            for (uint32_t j = CellLow(g); j <= CellHigh(g); ++j)
                for (uint32_t k = CellLow(b); k <= CellHigh(b); ++k)
                    cells[(i * CELLS + j) * CELLS + k].push_back(static_cast<uint8_t>(e));
    }

    if (!anyOpaque) {
        // Nothing to match against: every colour takes entry 0.
        for (uint32_t k = 0; k < 65536; ++k)
            inverse[k] = 0;
    } else {
        for (uint32_t i = 0; i < CELLS; ++i)
            for (uint32_t j = 0; j < CELLS; ++j)
                for (uint32_t k = 0; k < CELLS; ++k) {
                    std::vector<uint8_t>& list = cells[(i * CELLS + j) * CELLS + k];
                    if (!list.empty())
                        continue;
                    // A distance is at most 3 * 255 * 255 = 195075, so the first opaque entry
                    // replaces the starting maximum.
                    uint32_t best = 0, bestDist = UINT32_MAX;
                    for (uint32_t e = 0; e < 256; ++e) {
                        if ((palette[e] >> 24) < 128)
                            continue;
                        uint32_t d = Dist(palette[e], 16 * i + 16, 16 * j + 16, 16 * k + 16);
                        if (d <= bestDist) {  // a later entry wins a tie
                            bestDist = d;
                            best = e;
                        }
                    }
                    list.push_back(static_cast<uint8_t>(best));
                }
        for (uint32_t key = 0; key < 65536; ++key) {
            uint32_t r = g_imgPrecTable[IMG_PREC_UP_8_5 + (key >> 11)];
            uint32_t g = g_imgPrecTable[IMG_PREC_UP_8_6 + ((key >> 5) & 0x3F)];
            uint32_t b = g_imgPrecTable[IMG_PREC_UP_8_5 + (key & 0x1F)];
            const std::vector<uint8_t>& list = cells[(CellOf(r) * CELLS + CellOf(g)) * CELLS + CellOf(b)];
            uint32_t best = 0, bestDist = UINT32_MAX;
            for (uint8_t e : list) {
                uint32_t d = Dist(palette[e], r, g, b);
                if (d < bestDist || (d == bestDist && e < best)) {
                    bestDist = d;
                    best = e;
                }
            }
            inverse[key] = static_cast<uint8_t>(best);
        }
    }

    // Looks at all 256 entries, also those that matching skips; the strict comparison keeps the
    // first of equals, so a fully opaque palette gives entry 0.
    uint32_t lowest = 0;
    for (uint32_t e = 1; e < 256; ++e)
        if ((palette[e] >> 24) < (palette[lowest] >> 24))
            lowest = e;
    inverse[IMG_PAL_TRANSPARENT] = static_cast<uint8_t>(lowest);
    return inverse;
}

void ImgPalFreeInverse(uint8_t* inverse) {
    ASSERT(inverse);
    delete[] inverse;
}

// Tests for 255, not the matching threshold: an entry of alpha 200 is matched as a colour and
// still gives 1 here.
uint32_t ImgPalHasAlpha(const uint32_t* palette) {
    for (uint32_t e = 0; e < 256; ++e)
        if ((palette[e] >> 24) != 255)
            return 1;
    return 0;
}
